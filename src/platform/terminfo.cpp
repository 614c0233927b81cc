#include "platform/terminfo.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// ncurses' terminfo level only; its header defines many short macros, so it
// stays confined to this file.
#include <curses.h>
#include <term.h>

namespace kova::platform {
namespace {

std::string cap(const char* name) {
    char* s = tigetstr(const_cast<char*>(name));
    if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
    return s;
}

std::string cap1(const char* name, int param) {
    char* s = tigetstr(const_cast<char*>(name));
    if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
    char* r = tiparm(s, param);
    return r ? std::string(r) : std::string();
}

}  // namespace

TermCaps load_terminfo(const char* term) {
    TermCaps caps;
    int err = 0;
    TERMINAL* previous = cur_term;
    if (setupterm(const_cast<char*>(term), STDOUT_FILENO, &err) != OK) {
        set_curterm(previous);
        return caps;
    }
    caps.found = true;
    caps.colors = tigetnum(const_cast<char*>("colors"));

    using namespace kova::key;
    auto add = [&](const char* name, Code code) {
        std::string s = cap(name);
        if (!s.empty()) caps.keys.push_back({s, code});
    };
    add("kbs", BACKSPACE);
    add("kcuu1", UP);
    add("kcud1", DOWN);
    add("kcub1", LEFT);
    add("kcuf1", RIGHT);
    add("khome", HOME);
    add("kend", END);
    add("kpp", PGUP);
    add("knp", PGDN);
    add("kich1", INS);
    add("kdch1", DEL);
    add("kcbt", SHIFT_TAB);
    add("kent", ENTER);
    add("kpMUL", KP_STAR);
    add("kpADD", KP_PLUS);
    add("kpSUB", KP_MINUS);
    add("kHOM5", CTRL_HOME);
    add("kEND5", CTRL_END);
    add("kPRV5", CTRL_PGUP);
    add("kNXT5", CTRL_PGDN);
    add("kLFT5", CTRL_LEFT);
    add("kRIT5", CTRL_RIGHT);
    // Function keys: kf1-12 plain, 13-24 Shift, 25-36 Ctrl, 37-48 Ctrl-Shift,
    // 49-60 Alt. rxvt numbers them its own way: its Shift-F1 and Shift-F2
    // send F11 and F12, so kf13-20 are Shift-F3..F10, kf21-22 Shift-F11 and
    // F12, kf23-34 Ctrl-F1..F12 and kf35-44 Ctrl-Shift-F3..F12 (Ctrl-Shift
    // counts as Ctrl).
    const char* name_used = term ? term : std::getenv("TERM");
    const bool rxvt = name_used && std::strncmp(name_used, "rxvt", 4) == 0;
    char name[8];
    for (int i = 1; i <= 60; ++i) {
        std::snprintf(name, sizeof name, "kf%d", i);
        int n = (i - 1) % 12 + 1;
        Code code = i <= 12 ? f(n) : i <= 24 ? shift_f(n) : i <= 48 ? ctrl_f(n) : alt_f(n);
        if (rxvt) {
            if (i > 44) break;
            code = i <= 12 ? f(i) : i <= 22 ? shift_f(i - 10) : i <= 34 ? ctrl_f(i - 22) : ctrl_f(i - 32);
        }
        add(name, code);
    }

    // The Linux console's application keypad (which its terminfo entry does
    // not describe) sends * - + / as SS3 R S l Q, where xterm has F3 and F4;
    // its own F1-F5 are CSI [ A..E, so nothing is lost.
    if (name_used && std::strncmp(name_used, "linux", 5) == 0) {
        caps.keys.push_back({"\x1bOR", KP_STAR});
        caps.keys.push_back({"\x1bOS", KP_MINUS});
        caps.keys.push_back({"\x1bOl", KP_PLUS});
        caps.keys.push_back({"\x1bOQ", '/'});
        caps.keys.push_back({"\x1bOM", ENTER});
    }

    caps.smkx = cap("smkx");
    caps.rmkx = cap("rmkx");
    caps.smcup = cap("smcup");
    caps.rmcup = cap("rmcup");
    caps.civis = cap("civis");
    caps.cnorm = cap("cnorm");
    caps.cvvis = cap("cvvis");
    caps.cursor_underline = cap1("Ss", 4);   // steady underline
    caps.cursor_block = cap1("Ss", 2);       // steady block
    caps.cursor_reset = cap("Se");
    caps.scroll_by_count = !cap("indn").empty() && !cap("rin").empty();

    TERMINAL* loaded = cur_term;
    if (previous) set_curterm(previous);
    del_curterm(loaded);
    return caps;
}

}  // namespace kova::platform
