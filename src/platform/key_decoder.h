// The key decoder: terminal input bytes in, the system's key codes out. Pure
// (no terminal, no clock): the caller feeds bytes as they arrive, takes keys
// with next(), and calls timeout() when no byte followed an unfinished
// sequence within the escape delay (that is how a lone Esc is told from an
// Alt prefix or the start of a key sequence).
//
// It knows the terminal's own key sequences from terminfo (passed in as a
// table) and, besides, the common encodings: xterm CSI/SS3 with modifier
// parameters, rxvt, Konsole and Linux console variants, xterm
// modifyOtherKeys (CSI 27;m;k~), CSI-u (kitty and tmux extended keys), Alt as
// an Esc prefix, the application keypad, UTF-8 text (mapped to code page
// 437). Terminal replies (DA1, DA2, the kitty flags, XTVERSION and other
// DCS/OSC strings) are swallowed and only noted.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/keys.h"

namespace kova::platform {

// A key sequence of the terminal's own (from terminfo) and its key code.
struct KeySequence {
    std::string bytes;
    key::Code code;
};

// What the terminal said about itself in replies that went by.
struct TerminalReplies {
    int da1 = 0;             // primary device attributes replies seen
    int kitty_flags = -1;    // kitty keyboard flags reported (CSI ? flags u), -1 none
    std::string version;     // XTVERSION text (DCS >| text ST), empty if none
};

class KeyDecoder {
public:
    // sequences: the terminal's own (terminfo), tried before the built-in
    // encodings. Sequences that do not start with Esc are ignored except the
    // terminal's Backspace (a single 0x08 or 0x7F).
    explicit KeyDecoder(std::vector<KeySequence> sequences = {});

    // Bytes as they came from the terminal.
    void feed(std::string_view bytes);

    // The next key, or 0 when the bytes so far hold no complete key.
    key::Code next();

    // True when the bytes left over are the start of a sequence that may
    // still be completed: wait up to the escape delay for more, then call
    // timeout().
    bool pending() const { return pos_ < buf_.size(); }

    // True when what is left is a sequence already begun past its
    // introducer (Esc [, Esc O; Esc P and Esc ] once a reply's first byte
    // came, as alone they are Alt-P and Alt-]) or a character begun in UTF-8:
    // the rest is on its way (a slow link may split it), so it is worth
    // waiting longer for than after a lone Esc.
    bool pending_sequence() const;

    // No more bytes came: what is left is decided as it stands (a lone Esc is
    // Esc, Esc and one character is Alt and the character, an unfinished
    // sequence or character is dropped). Keys it yields come from next().
    void timeout();

    const TerminalReplies& replies() const { return replies_; }

    // Bytes waiting (for tests and the fuzz check of the buffer bound).
    size_t buffered() const { return buf_.size() - pos_; }

private:
    enum class Result { key, none, incomplete };
    // Decodes at pos_: a key (stored in key_), a swallowed sequence (none),
    // or too few bytes. On key or none, pos_ has moved past the bytes used.
    Result decode_one(bool final);
    Result decode_escape(bool final);
    Result decode_csi(size_t at, bool final);
    Result decode_ss3(size_t at, bool final);
    Result decode_string(size_t at, bool final);   // DCS / OSC up to ST or BEL
    Result decode_utf8(bool final);
    // The terminal's own sequences: a key, or none with partial set when the
    // bytes so far begin one of them.
    Result match_table(bool final, bool& partial);

    std::vector<KeySequence> table_;   // Esc sequences of the terminal
    bool bs_is_backspace_ = false;     // 0x08 is the terminal's Backspace key
    std::string buf_;
    size_t pos_ = 0;
    bool timed_out_ = false;           // timeout(): decide the rest as final
    key::Code key_ = 0;
    TerminalReplies replies_;
};

// The key a base key gives with modifiers (bit 1 Shift, 2 Alt, 4 Ctrl, as in
// the xterm modifier parameter minus one). base: a Unicode character, or one
// of the named keys of kova::key (ESC .. DEL) or a function key f(n).
key::Code modified_key(key::Code base, int mods, bool unicode);

}  // namespace kova::platform
