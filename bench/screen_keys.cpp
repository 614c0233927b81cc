// Keys per second through a form of 20 fields on the headless terminal:
// every key is read from the terminal (so the grid is presented before each
// one), edited by the line editor and, at Enter, converted into the field's
// variable. Goal: a key in well under a millisecond.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/headless_terminal.h"
#include "screen/handler.h"

using namespace kova;
using namespace kova::screen;

int main() {
    constexpr int FIELDS = 20;
    constexpr int ROUNDS = 2000;  // passes through the whole form
    std::vector<Str<20>> names(FIELDS / 2);
    std::vector<LONG> numbers(FIELDS / 2, 0);
    ScreenDef def{.colour = attr(WHITE, BLUE), .rows = 23, .cols = 78, .row = 2, .col = 2};
    def.elements.push_back(hidden(1, 1));
    for (int i = 0; i < FIELDS / 2; ++i) {
        def.elements.push_back(text(2 + 2 * i, 3, "Text field:"));
        def.elements.push_back(
            entry(2 + 2 * i, 15, str(20), names[static_cast<std::size_t>(i)], 0, attr(BLACK, LIGHTGREY))
                .upper()
                .left());
        def.elements.push_back(text(3 + 2 * i, 3, "Number    :"));
        def.elements.push_back(
            entry(3 + 2 * i, 15, num_bz(6), &numbers[static_cast<std::size_t>(i)], 0, attr(BLACK, LIGHTGREY))
                .insert());
    }
    {
        platform::HeadlessTerminal term;
        Handler h(term);
        UseHandler use(h);
        h.alert_clear();
        h.alert_add(key::F2, key::F10);
        Window w = h.open(def);

        long keys = 0;
        for (int r = 0; r < ROUNDS; ++r)
            for (int f = 0; f < FIELDS; ++f) {
                if (f % 2 == 0) {
                    term.key(key::CTRL_HOME).type("help desk ").key(key::HOME).key(key::DEL);
                    keys += 13;
                } else {
                    term.key(key::CTRL_HOME).type("12345");
                    keys += 6;
                }
                term.key(key::ENTER);
                ++keys;
            }

        auto t0 = std::chrono::steady_clock::now();
        long completed = 0;
        for (int r = 0; r < ROUNDS; ++r) {
            h.select(2);
            for (int f = 0; f < FIELDS; ++f) {
                h.accept();
                ++completed;
            }
        }
        auto t1 = std::chrono::steady_clock::now();
        double secs = std::chrono::duration<double>(t1 - t0).count();
        std::printf("form of %d fields, %d passes: %ld keys, %ld fields completed\n", FIELDS, ROUNDS, keys,
                    completed);
        std::printf("%.3f s, %.0f keys/s, %.2f us per key, %d presents\n", secs, keys / secs,
                    secs * 1e6 / keys, term.presents());
        std::printf("last field text: \"%s\", last number: %d\n", names.back().str().c_str(), numbers.back());
        if (term.pending() != 0 || numbers.back() != 12345) return 1;
    }
    return 0;
}
