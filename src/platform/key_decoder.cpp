#include "platform/key_decoder.h"

#include <algorithm>

#include "platform/cp437.h"

namespace kova::platform {
namespace {

using namespace kova::key;

constexpr char ESCB = 0x1b;
constexpr int SHIFT = 1, ALT = 2, CTRL = 4;

// Longest parameter run of a CSI sequence we wait for; anything longer is
// noise and is dropped.
constexpr size_t kMaxCsi = 64;
// Longest DCS/OSC string we wait for the end of.
constexpr size_t kMaxString = 4096;

int upper(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

// Modifier parameter of xterm and kitty (1 + bits) to our bits. Meta counts
// as Alt; Super, Hyper and the lock states are ignored.
int mods_from_param(long p) {
    if (p < 1) return 0;
    long m = p - 1;
    return int(m & 7) | ((m & 32) ? ALT : 0);
}

// Keys by the number of a CSI n ~ sequence (VT220 / xterm / rxvt / Linux).
Code tilde_key(long n) {
    switch (n) {
    case 1: case 7: return HOME;
    case 2: return INS;
    case 3: return DEL;
    case 4: case 8: return END;
    case 5: return PGUP;
    case 6: return PGDN;
    case 11: return f(1);
    case 12: return f(2);
    case 13: return f(3);
    case 14: return f(4);
    case 15: return f(5);
    case 17: return f(6);
    case 18: return f(7);
    case 19: return f(8);
    case 20: return f(9);
    case 21: return f(10);
    case 23: return f(11);
    case 24: return f(12);
    // VT220 F13-F20: Shift-F1..F8 on the Linux console and rxvt.
    case 25: return shift_f(1);
    case 26: return shift_f(2);
    case 28: return shift_f(3);
    case 29: return shift_f(4);
    case 31: return shift_f(5);
    case 32: return shift_f(6);
    case 33: return shift_f(7);
    case 34: return shift_f(8);
    default: return 0;
    }
}

// rxvt numbers Shift-F3..F10 25~..34~ (its Shift-F1 and F2 are F11 and F12),
// and sends Ctrl-Shift-F3..F10 as 25^..34^: the plain function key of such a
// number. Other numbers as tilde_key.
Code rxvt_key(long n) {
    switch (n) {
    case 25: return f(3);
    case 26: return f(4);
    case 28: return f(5);
    case 29: return f(6);
    case 31: return f(7);
    case 32: return f(8);
    case 33: return f(9);
    case 34: return f(10);
    default: return tilde_key(n);
    }
}

// Keys by the final byte of CSI 1;m X and SS3 [m] X.
Code letter_key(char c) {
    switch (c) {
    case 'A': return UP;
    case 'B': return DOWN;
    case 'C': return RIGHT;
    case 'D': return LEFT;
    case 'H': return HOME;
    case 'F': return END;
    case 'P': return f(1);
    case 'Q': return f(2);
    case 'R': return f(3);
    case 'S': return f(4);
    default: return 0;
    }
}

// Application keypad keys (SS3 x): the key code, or a character.
Code keypad_key(char c) {
    switch (c) {
    case 'j': return KP_STAR;
    case 'k': return KP_PLUS;
    case 'm': return KP_MINUS;
    case 'M': return ENTER;
    case 'o': return '/';
    case 'n': return '.';
    case 'l': return ',';
    case 'X': return '=';
    default: return c >= 'p' && c <= 'y' ? Code('0' + (c - 'p')) : 0;
    }
}

// kitty's private-use codes for keys that have no character.
Code kitty_functional(long code) {
    if (code >= 57399 && code <= 57408) return Code('0' + (code - 57399));
    switch (code) {
    case 57409: return '.';
    case 57410: return '/';
    case 57411: return KP_STAR;
    case 57412: return KP_MINUS;
    case 57413: return KP_PLUS;
    case 57414: return ENTER;
    case 57415: return '=';
    case 57416: return ',';
    case 57417: return LEFT;
    case 57418: return RIGHT;
    case 57419: return UP;
    case 57420: return DOWN;
    case 57421: return PGUP;
    case 57422: return PGDN;
    case 57423: return HOME;
    case 57424: return END;
    case 57425: return INS;
    case 57426: return DEL;
    case 57361: return CTRL_PRTSC;   // Print Screen; only Ctrl gives a code
    default: return 0;
    }
}

// Parameters of a CSI sequence: up to 4 fields of up to 3 sub-parameters;
// -1 where absent.
struct Params {
    long v[4][3];
    int count = 0;
    Params() {
        for (auto& f : v)
            for (auto& s : f) s = -1;
    }
    long get(int i, int sub = 0) const { return i < count ? v[i][sub] : -1; }
};

Params parse_params(std::string_view p) {
    Params out;
    if (p.empty()) return out;
    int field = 0, sub = 0;
    out.count = 1;
    for (char c : p) {
        if (c == ';') {
            if (++field >= 4) break;
            out.count = field + 1;
            sub = 0;
        } else if (c == ':') {
            if (sub < 2) ++sub;
        } else if (c >= '0' && c <= '9') {
            long& x = out.v[field][sub];
            if (x < 0) x = 0;
            if (x < 10000000) x = x * 10 + (c - '0');
        }
    }
    return out;
}

}  // namespace

Code modified_key(Code base, int mods, bool unicode) {
    const bool shift = mods & SHIFT, with_alt = mods & ALT, with_ctrl = mods & CTRL;
    if (unicode) {
        long c = base;
        switch (c) {
        case 13:
            if (with_ctrl || with_alt) return CTRL_ENTER;   // Alt-Enter: the legacy alias
            return shift ? SHIFT_ENTER : ENTER;
        case 27:
            if (with_ctrl) return CTRL_ESC;
            return shift ? SHIFT_ESC : ESC;
        case 9: return shift ? SHIFT_TAB : TAB;
        case 8:
        case 127:
            if (with_ctrl) return CTRL_BACKSPACE;
            return shift ? SHIFT_BACKSPACE : BACKSPACE;
        case 32:
            if (with_ctrl) return CTRL_SPACE;
            if (with_alt) return alt(' ');
            return shift ? SHIFT_SPACE : ' ';
        case 10: return CTRL_ENTER;
        case 0: return CTRL_SPACE;
        default: break;
        }
        if (c > 0 && c < 32) return modified_key(c + 64, mods | CTRL, true);
        if (c > 32 && c < 127) {
            int u = upper(int(c));
            if (with_ctrl) return u == 'J' ? CTRL_ENTER : ctrl(char(u));   // Ctrl-J: alias
            if (with_alt) return u == 'M' ? ctrl('M') : alt(char(u));      // Alt-M: alias
            return c >= 'a' && c <= 'z' && shift ? u : Code(c);
        }
        int cp = unicode_to_cp437(char32_t(c));
        return cp < 0 ? 0 : cp;
    }
    if (base >= f(1) && base <= f(12)) {
        int n = base - f(0);
        if (with_ctrl) return ctrl_f(n);
        if (with_alt) return alt_f(n);
        if (shift) return shift_f(n);
        return base;
    }
    switch (base) {
    case ESC: return modified_key(27, mods, true);
    case ENTER: return modified_key(13, mods, true);
    case TAB: return modified_key(9, mods, true);
    case BACKSPACE: return modified_key(127, mods, true);
    case HOME: return with_ctrl ? CTRL_HOME : HOME;
    case END: return with_ctrl ? CTRL_END : END;
    case PGUP: return with_ctrl ? CTRL_PGUP : PGUP;
    case PGDN: return with_ctrl ? CTRL_PGDN : PGDN;
    case LEFT: return with_ctrl ? CTRL_LEFT : LEFT;
    case RIGHT: return with_ctrl ? CTRL_RIGHT : RIGHT;
    case KP_MINUS: return shift ? SHIFT_KP_MINUS : KP_MINUS;
    case KP_PLUS: return shift ? SHIFT_KP_PLUS : KP_PLUS;
    case CTRL_PRTSC: return with_ctrl ? CTRL_PRTSC : 0;
    default:
        if (base > 0 && base < 256) return modified_key(base, mods, true);   // keypad characters
        return base;
    }
}

KeyDecoder::KeyDecoder(std::vector<KeySequence> sequences) {
    for (auto& s : sequences) {
        if (s.bytes.size() >= 2 && s.bytes[0] == ESCB && s.code != 0) {
            table_.push_back(std::move(s));
        } else if (s.bytes == "\x08" && s.code == BACKSPACE) {
            bs_is_backspace_ = true;
        }
    }
    // Longest first, so the first full match is the longest.
    std::stable_sort(table_.begin(), table_.end(), [](const KeySequence& a, const KeySequence& b) {
        return a.bytes.size() > b.bytes.size();
    });
}

void KeyDecoder::feed(std::string_view bytes) {
    if (bytes.empty()) return;
    if (pos_ == buf_.size()) {
        buf_.clear();
        pos_ = 0;
    } else if (pos_ > 4096) {
        buf_.erase(0, pos_);
        pos_ = 0;
    }
    buf_.append(bytes);
    timed_out_ = false;
}

bool KeyDecoder::pending_sequence() const {
    if (pos_ >= buf_.size()) return false;
    const auto b = static_cast<unsigned char>(buf_[pos_]);
    if (b >= 0xC2 && b <= 0xF4) return true;
    if (b != ESCB || buf_.size() - pos_ < 2) return false;
    const char c = buf_[pos_ + 1];
    // Esc P and Esc ] alone are Alt-P and Alt-] until a reply's first byte
    // follows (the report catalogue uses Alt-P).
    if (c == 'P' || c == ']') return buf_.size() - pos_ >= 3;
    return c == '[' || c == 'O';
}

void KeyDecoder::timeout() {
    if (pending()) timed_out_ = true;
}

Code KeyDecoder::next() {
    while (pos_ < buf_.size()) {
        Result r = decode_one(timed_out_);
        if (r == Result::key) return key_;
        if (r == Result::incomplete) return 0;
    }
    timed_out_ = false;
    return 0;
}

KeyDecoder::Result KeyDecoder::decode_one(bool final) {
    const auto b = static_cast<unsigned char>(buf_[pos_]);
    if (b == ESCB) return decode_escape(final);
    if (b >= 0x80) return decode_utf8(final);
    ++pos_;
    switch (b) {
    case 0x00: key_ = CTRL_SPACE; break;
    case 0x08: key_ = bs_is_backspace_ ? BACKSPACE : CTRL_BACKSPACE; break;
    case 0x09: key_ = TAB; break;
    case 0x0A: key_ = CTRL_ENTER; break;   // Ctrl-J; some terminals' Ctrl-Enter
    case 0x0D: key_ = ENTER; break;
    case 0x7F: key_ = BACKSPACE; break;
    default:
        if (b < 0x1B) key_ = ctrl(char('A' + b - 1));
        else if (b < 0x20) key_ = Code(512 + 0x40 + b);   // Ctrl-\ ] ^ _
        else key_ = b;
    }
    return Result::key;
}

KeyDecoder::Result KeyDecoder::match_table(bool final, bool& partial) {
    std::string_view rest(buf_.data() + pos_, buf_.size() - pos_);
    partial = false;
    for (const auto& s : table_) {
        if (rest.size() >= s.bytes.size()) {
            if (rest.compare(0, s.bytes.size(), s.bytes) == 0) {
                pos_ += s.bytes.size();
                key_ = s.code;
                return Result::key;
            }
        } else if (!final && s.bytes.compare(0, rest.size(), rest) == 0) {
            partial = true;
        }
    }
    return Result::none;
}

KeyDecoder::Result KeyDecoder::decode_escape(bool final) {
    const size_t n = buf_.size() - pos_;
    if (n == 1) {
        if (!final) return Result::incomplete;
        ++pos_;
        key_ = ESC;
        return Result::key;
    }
    bool partial = false;
    if (match_table(final, partial) == Result::key) return Result::key;

    const auto c = static_cast<unsigned char>(buf_[pos_ + 1]);
    const size_t start = pos_;
    if (c == '[') return decode_csi(pos_ + 2, final);
    if (c == 'O' || c == 'P' || c == ']') {
        Result r = c == 'O' ? decode_ss3(pos_ + 2, final) : decode_string(pos_ + 2, final);
        // none without moving: no sequence starts here, so Alt and the letter.
        if (r != Result::none || pos_ != start) return r;
    } else if (partial) {
        return Result::incomplete;
    }

    // Esc as the Alt prefix of one key.
    switch (c) {
    case ESCB:
        // Two Escs: the first stands alone; the second starts afresh.
        ++pos_;
        key_ = ESC;
        return Result::key;
    case 0x0D:
    case 0x0A: key_ = CTRL_ENTER; break;   // Alt-Enter: the Ctrl-Enter alias
    case 0x09: key_ = SHIFT_TAB; break;    // the Linux console's Shift-Tab
    case 0x08:
    case 0x7F: key_ = BACKSPACE; break;
    case 0x00: key_ = CTRL_SPACE; break;
    default:
        if (c >= 0x80) {
            // Alt with a non-ASCII character: the character alone.
            ++pos_;
            return Result::none;
        }
        if (c < 0x20) key_ = modified_key(c, CTRL, true);
        else key_ = modified_key(c, ALT, true);
    }
    pos_ += 2;
    return Result::key;
}

KeyDecoder::Result KeyDecoder::decode_csi(size_t at, bool final) {
    const size_t size = buf_.size();
    const size_t start = pos_;
    if (at >= size) {
        if (!final) return Result::incomplete;
        pos_ = size;
        key_ = alt('[');   // Alt-[ alone
        return Result::key;
    }
    if (buf_[at] == '[') {
        // Linux console F1-F5: Esc [ [ A..E.
        if (at + 1 >= size) {
            if (!final) return Result::incomplete;
            pos_ = size;
            return Result::none;
        }
        char c = buf_[at + 1];
        pos_ = at + 2;
        if (c >= 'A' && c <= 'E') {
            key_ = f(c - 'A' + 1);
            return Result::key;
        }
        return Result::none;
    }
    size_t i = at;
    while (i < size && buf_[i] >= 0x30 && buf_[i] <= 0x3F) ++i;
    const size_t pend = i;
    if (pend < size && buf_[pend] == '$' && pend > at && buf_[at] >= '0' && buf_[at] <= '9') {
        // rxvt's Shift variants of the numbered keys end in "$", which would
        // otherwise stand as an intermediate byte and take the next key as
        // the final one. No reply the program asks for has this form.
        pos_ = pend + 1;
        const Params prm = parse_params(std::string_view(buf_.data() + at, pend - at));
        if (prm.count != 1) return Result::none;
        Code base = tilde_key(prm.get(0));
        if (!base) return Result::none;
        key_ = modified_key(base, SHIFT, false);
        return key_ ? Result::key : Result::none;
    }
    while (i < size && buf_[i] >= 0x20 && buf_[i] <= 0x2F) ++i;
    if (i >= size) {
        if (!final && i - start < kMaxCsi) return Result::incomplete;
        pos_ = size;   // an unfinished sequence is dropped whole
        return Result::none;
    }
    const auto fin = static_cast<unsigned char>(buf_[i]);
    if (fin < 0x40 || fin > 0x7E) {
        pos_ = i;   // broken off by another byte: drop what came so far
        return Result::none;
    }
    pos_ = i + 1;
    std::string_view p(buf_.data() + at, pend - at);
    const bool intermediates = pend != i;
    char priv = 0;
    if (!p.empty() && p[0] >= '<' && p[0] <= '?') {
        priv = p[0];
        p.remove_prefix(1);
    }
    const Params prm = parse_params(p);

    if (priv == '?') {
        if (fin == 'u') replies_.kitty_flags = int(std::max(0L, prm.get(0)));
        else if (fin == 'c') ++replies_.da1;
        return Result::none;
    }
    if (priv || intermediates) return Result::none;   // DA2, mouse, other reports

    const int mods = mods_from_param(prm.get(1));
    Code k = 0;
    switch (fin) {
    case '~': {
        long n = prm.get(0);
        if (n == 27 && prm.get(2) >= 0) {   // xterm modifyOtherKeys
            k = modified_key(Code(prm.get(2)), mods_from_param(prm.get(1)), true);
        } else if (Code base = tilde_key(n)) {
            k = modified_key(base, mods, false);
        }
        break;
    }
    case '^':
    case '@': {   // rxvt: Ctrl and Ctrl-Shift variants of the numbered keys
        if (Code base = fin == '^' ? rxvt_key(prm.get(0)) : tilde_key(prm.get(0)))
            k = modified_key(base, fin == '^' ? CTRL : CTRL | SHIFT, false);
        break;
    }
    case 'u': {   // CSI-u: kitty, tmux extended keys, xterm formatOtherKeys
        if (prm.get(1, 1) == 3) return Result::none;   // key release
        long code = prm.get(0);
        long shifted = prm.get(0, 1);
        int m = mods_from_param(prm.get(1));
        if (code >= 57344 && code <= 63743) {
            if (Code base = kitty_functional(code)) k = modified_key(base, m, false);
        } else if (code >= 0 && code <= 0x10FFFF) {
            if ((m & SHIFT) && shifted > 0 && !(m & (CTRL | ALT))) {
                code = shifted;
                m &= ~SHIFT;
            }
            k = modified_key(Code(code), m, true);
        }
        break;
    }
    case 'Z': k = SHIFT_TAB; break;
    case 'a': k = UP; break;      // rxvt Shift-arrows
    case 'b': k = DOWN; break;
    case 'c': k = RIGHT; break;
    case 'd': k = LEFT; break;
    case 'j': case 'k': case 'm': case 'M': case 'o': case 'n': case 'l': case 'X':
        if (prm.get(0) == 1 && prm.count == 2) k = modified_key(keypad_key(char(fin)), mods, false);
        break;
    default:
        if (Code base = letter_key(char(fin))) {
            // A cursor position report (CSI row;col R) would look like F3
            // with a modifier; only accept the key forms 1;m and bare.
            long p0 = prm.get(0);
            if (prm.count <= 1 ? p0 <= 1 : (p0 == 1 && prm.get(1) <= 256))
                k = modified_key(base, prm.count <= 1 ? 0 : mods, false);
        }
        break;
    }
    if (!k) return Result::none;
    key_ = k;
    return Result::key;
}

KeyDecoder::Result KeyDecoder::decode_ss3(size_t at, bool final) {
    const size_t size = buf_.size();
    size_t i = at;
    while (i < size && buf_[i] >= '0' && buf_[i] <= '9' && i - at < 3) ++i;
    if (i >= size) {
        if (!final) return Result::incomplete;
        if (i == at) return Result::none;   // Esc O alone: Alt-O
        pos_ = size;
        return Result::none;
    }
    const char fin = buf_[i];
    int mods = 0;
    if (i > at) {
        long m = 0;
        for (size_t d = at; d < i; ++d) m = m * 10 + (buf_[d] - '0');
        mods = mods_from_param(m);
    }
    Code base = letter_key(fin);
    if (!base) base = keypad_key(fin);
    if (!base) {
        switch (fin) {   // rxvt Ctrl-arrows
        case 'a': base = UP; mods |= CTRL; break;
        case 'b': base = DOWN; mods |= CTRL; break;
        case 'c': base = RIGHT; mods |= CTRL; break;
        case 'd': base = LEFT; mods |= CTRL; break;
        default: break;
        }
    }
    if (!base) {
        if (i == at) return Result::none;   // Esc O then something else: Alt-O
        pos_ = i;                           // broken sequence: dropped
        return Result::none;
    }
    pos_ = i + 1;
    key_ = modified_key(base, mods, false);
    return key_ ? Result::key : Result::none;
}

KeyDecoder::Result KeyDecoder::decode_string(size_t at, bool final) {
    const size_t size = buf_.size();
    const char intro = buf_[at - 1];
    if (at >= size) return final ? Result::none : Result::incomplete;
    // Only what replies look like starts a string; Esc P or Esc ] followed
    // by anything else is Alt-P or Alt-].
    const char first = buf_[at];
    bool looks = intro == 'P' ? (first == '>' || first == '!' || first == '$' || first == '+' ||
                                 first == '|' || (first >= '0' && first <= '9'))
                              : (first >= '0' && first <= '9');
    if (!looks) return Result::none;
    for (size_t i = at; i < size; ++i) {
        char c = buf_[i];
        if (c == '\a' || (c == ESCB && i + 1 < size && buf_[i + 1] == '\\')) {
            std::string_view body(buf_.data() + at, i - at);
            if (intro == 'P' && body.substr(0, 2) == ">|") replies_.version = std::string(body.substr(2));
            pos_ = c == '\a' ? i + 1 : i + 2;
            return Result::none;
        }
    }
    if (!final && size - at < kMaxString) return Result::incomplete;
    pos_ = size;
    return Result::none;
}

KeyDecoder::Result KeyDecoder::decode_utf8(bool final) {
    const size_t size = buf_.size();
    const auto b = static_cast<unsigned char>(buf_[pos_]);
    int len;
    char32_t cp;
    if (b >= 0xC2 && b <= 0xDF) len = 2, cp = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF) len = 3, cp = b & 0x0F;
    else if (b >= 0xF0 && b <= 0xF4) len = 4, cp = b & 0x07;
    else {
        ++pos_;   // not a lead byte
        return Result::none;
    }
    for (int k = 1; k < len; ++k) {
        if (pos_ + k >= size) {
            if (!final) return Result::incomplete;
            pos_ = size;   // cut off: dropped
            return Result::none;
        }
        const auto cb = static_cast<unsigned char>(buf_[pos_ + k]);
        if ((cb & 0xC0) != 0x80) {
            pos_ += k;   // broken: drop the lead and what followed it
            return Result::none;
        }
        cp = (cp << 6) | (cb & 0x3F);
    }
    pos_ += len;
    int code = unicode_to_cp437(cp);
    if (code < 0) return Result::none;
    key_ = code;
    return Result::key;
}

}  // namespace kova::platform
