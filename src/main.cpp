// KOVA: the help-desk program. Until the sign-on and the menus are in place
// this shows the title window with a small form on the real terminal and
// leaves on Esc (or F2). Every way out passes here: ProgramExit carries the
// exit code, and the terminal is given back by its owner's destructor before
// anything is printed.
#include <cstdio>
#include <exception>
#include <memory>

#include "platform/exit.h"
#include "platform/unix_terminal.h"
#include "records/dates.h"
#include "screen/handler.h"

namespace {

using namespace kova;
using namespace kova::screen;

int run() {
    std::unique_ptr<platform::Terminal> term = platform::open_unix_terminal();
    Handler h(*term);
    UseHandler use(h);
    h.set_help_file("PROB.HLP");
    h.map_key(key::F10, key::CTRL_ENTER);
    h.map_key(key::F2, key::CTRL_ESC);
    h.map_key(key::KP_STAR, key::ESC);

    const ScreenDef backdrop{
        .colour = attr(LIGHTGREY, BLACK),
        .elements = {
            ctext(7, 35, "\xDB\xFF\xDB\x24\xDB"),
            ctext(13, 35, "\xDB\xFF\xDB\x24\xDB"),
            text(9, 48, "K  O  V  A", attr(WHITE, BLACK)),
            text(11, 43, "Network Help Desk", attr(YELLOW, BLACK)),
            text(25, 2, "F1 Help   Esc or F2 Quit", attr(BLACK, LIGHTGREY)),
        }};
    Str<20> caller;
    LONG lan = 0;
    LONG date = today();
    Str<3> fixed{"NO"};
    ScreenText message;
    const Attr field_sel = attr(BLACK, LIGHTGREY);
    const ScreenDef form{
        .colour = attr(WHITE, BLUE), .rows = 10, .cols = 44, .row = 15, .col = 19,
        .help = "PROB_UPD",
        .elements = {
            ctext(1, 1, "\xC9\xFF\xCD\x2A\xBB"),
            ctext(10, 1, "\xC8\xFF\xCD\x2A\xBC"),
            repeat(8, 1, 1, 0, Var{}),
            text(2, 1, "\xBA").in(1),
            text(2, 44, "\xBA").in(1),
            text(1, 16, " Report a Problem ", attr(YELLOW, BLUE)),
            screen_string(2, 8, 30, message, attr(LIGHTCYAN, BLUE)),
            text(4, 4, "Customer:"),
            text(5, 4, "LAN     :"),
            text(6, 4, "Date    :"),
            text(7, 4, "Fixed   :"),
            hidden(9, 40),
            entry(4, 14, str(20), caller, 0, field_sel).left().required().with_help("CLIENT"),
            entry(5, 14, num_bz(3), &lan, 0, field_sel).insert().with_help("LAN"),
            entry(6, 14, date_fmt(), &date, 0, field_sel).overwrite().with_help("BEGIN"),
            choice(7, 14, str(3), fixed, 0, field_sel).with_help("FIXED"),
            item(7, 19, "YES", 0, field_sel),
            item(7, 23, "NO", 0, field_sel),
            hidden(9, 40),
            pause(9, 40, ""),
        }};

    Window back = h.open(backdrop);
    Window w = h.open(form);
    h.alert_clear();
    h.alert_add(key::CTRL_ESC);
    h.alert_add(key::CTRL_ENTER);
    for (;;) {
        message = "Enter: next field  F10: check";
        h.accept();
        const Code k = h.last_key();
        const int stop = h.current_stop();
        if (k == key::CTRL_ESC) break;
        if (k == key::CTRL_ENTER) {
            h.update();
            h.select(2);
            h.select_all();
            continue;
        }
        if (stop == 1) {
            if (k == key::ESC) break;
        } else if (stop == 6) {   // the completion stop: nothing is stored yet
            h.select(1);
        } else if (stop == 7) {
            h.select(2);
        }
    }
    return 0;
}

}  // namespace

int main() {
    try {
        return run();
    } catch (const kova::platform::ProgramExit& e) {
        return e.code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "KOVA: %s\n", e.what());
        return 1;
    }
}
