// What a report pays per record for the progress bar, and what a Yes/No
// question costs from open to answer (box, shadow, menu, close), on the
// headless terminal. Goal: the bar in a few microseconds (reports draw it for
// every record read), a question well under a millisecond.
#include <chrono>
#include <cstdio>

#include "library/messages.h"
#include "library/progress.h"
#include "platform/headless_terminal.h"
#include "screen/handler.h"

using namespace kova;

int main() {
    platform::HeadlessTerminal term;
    screen::Handler h(term);
    screen::UseHandler use(h);
    using clock = std::chrono::steady_clock;

    constexpr LONG RECORDS = 200000;
    auto t0 = clock::now();
    {
        ProgressWindowOpen win("Running Report", "printed");
        LONG n = 0;
        for (LONG i = 0; i < RECORDS; ++i) PROGRESS_(n, RECORDS);
    }
    double bar_us = std::chrono::duration<double, std::micro>(clock::now() - t0).count() / RECORDS;

    constexpr int QUESTIONS = 5000;
    for (int i = 0; i < QUESTIONS; ++i) term.key(i % 2 ? key::ENTER : key::ESC);
    t0 = clock::now();
    int yes = 0;
    for (int i = 0; i < QUESTIONS; ++i) yes += PAUSEYN_("Are you sure you want to delete this record?") == "Y";
    double ask_us = std::chrono::duration<double, std::micro>(clock::now() - t0).count() / QUESTIONS;

    std::printf("progress bar: %.2f us per record (%d records)\n", bar_us, RECORDS);
    std::printf("Yes/No question: %.1f us from open to answer (%d questions, %d yes)\n", ask_us, QUESTIONS, yes);
    return 0;
}
