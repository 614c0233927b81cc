// What the terminfo database says about a terminal: its key sequences and
// the few output controls the real terminal uses. Only terminfo is read
// (tigetstr/tigetnum); curses does no output for us.
#pragma once
#include <string>
#include <vector>

#include "platform/key_decoder.h"

namespace kova::platform {

struct TermCaps {
    bool found = false;     // the entry exists
    int colors = -1;        // colors#, -1 unknown
    std::vector<KeySequence> keys;
    std::string smkx, rmkx;       // keypad transmit (application keypad) on/off
    std::string smcup, rmcup;     // alternate screen on/off
    std::string civis, cnorm, cvvis;
    std::string cursor_underline, cursor_block, cursor_reset;   // DECSCUSR (Ss/Se)
    bool scroll_by_count = false; // indn/rin
};

// Reads the entry of term (nullptr: $TERM). A missing entry gives found ==
// false and empty strings; callers fall back to xterm's sequences.
TermCaps load_terminfo(const char* term);

}  // namespace kova::platform
