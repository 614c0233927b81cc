/*
 * Edits the text of one entry field, key by key, in a buffer kept exactly as long as the field is
 * wide. key() first offers each key to code_key() when the field takes decimal codes, then handles
 * movement, deletion and leaving itself. Typed characters go through type(), which applies the
 * field's rules, and on to put(), which stores them. The Step returned tells the caller whether to
 * stay, leave forward, go back or refuse the key. The position may equal the width, one past the
 * last cell, so code that reads the cell there checks first.
 */
#include "screen/editor.h"

#include <algorithm>

namespace kova::screen {

namespace {

bool separator(char c) { return c == '/' || c == ':'; }

}  // namespace

// Keeps the length: "  12 " becomes "12   ", and an all-blank string stays blank.
std::string left_justified(const std::string& s) {
    std::size_t b = s.find_first_not_of(' ');
    std::string r = b == std::string::npos ? std::string() : s.substr(b);
    r.resize(s.size(), ' ');
    return r;
}

// Maps only the small letters that have a capital in code page 437; any other code comes back
// unchanged.
key::Code cp437_upper(key::Code c) {
    if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
    switch (c) {
        case 129: return 154;   // u diaeresis
        case 130: return 144;   // e acute
        case 132: return 142;   // a diaeresis
        case 134: return 143;   // a ring
        case 135: return 128;   // c cedilla
        case 145: return 146;   // ae
        case 148: return 153;   // o diaeresis
        case 164: return 165;   // n tilde
        default: return c;
    }
}

LineEditor::LineEditor(std::string_view shown, const EditorOptions& options)
    : opt_(options), buf_(shown), ins_(options.insert) {
    // A negative width must be raised to 0 before the cast below, which would turn it into a huge
    // size.
    opt_.width = std::max(opt_.width, 0);
    buf_.resize(static_cast<std::size_t>(opt_.width), ' ');
    if (opt_.numeric) buf_ = left_justified(buf_);
    // Taken after padding and justifying, so Esc brings back the text in the form the editor
    // started with.
    original_ = buf_;
}

// What a number field takes: digits; the sign first, where it may be
// negative; one point, where it has decimals.
bool LineEditor::number_key(key::Code ch) const {
    if (ch >= '0' && ch <= '9') return true;
    if (ch == '-') return opt_.sign && pos_ == 0 && buf_.find('-') == std::string::npos;
    if (ch == '.') return opt_.point && buf_.find('.') == std::string::npos;
    return false;
}

// Past the last cell the cursor is shown on the last column, while pos_ itself keeps the position
// after it.
int LineEditor::cursor() const { return std::min(pos_, std::max(opt_.width - 1, 0)); }

// Counts up to the last character that is not a blank, so blanks inside the text are included; a
// blank field gives 0.
int LineEditor::used() const {
    int n = opt_.width;
    while (n > 0 && buf_[static_cast<std::size_t>(n - 1)] == ' ') --n;
    return n;
}

// Numbers are edited from the left but rest at the right: "12   " in a field of 5 gives "   12".
// Other fields rest as typed.
std::string LineEditor::resting_text() const {
    if (!opt_.numeric) return buf_;
    const std::size_t b = buf_.find_first_not_of(' ');
    // An all-blank number has no first character, and substr would throw on npos.
    if (b == std::string::npos) return buf_;
    std::string t = buf_.substr(b, buf_.find_last_not_of(' ') - b + 1);
    std::string s(static_cast<std::size_t>(std::max(opt_.width - static_cast<int>(t.size()), 0)), ' ');
    s += t;
    s.resize(static_cast<std::size_t>(opt_.width), ' ');
    return s;
}

namespace {
// The range test, and the subtraction of key::alt('0') in code_key(), need the ten Alt digit codes
// to follow one another in order.
bool alt_digit(key::Code k) { return k >= key::alt('0') && k <= key::alt('9'); }
}  // namespace

// Answers whether code_key() would consume this key now, without changing any state, so the two
// must agree on which digits count in each mode.
bool LineEditor::takes_code_key(key::Code k) const {
    if (!opt_.codes) return false;
    switch (code_entry_) {
        case CodeEntry::none: return alt_digit(k) || k == key::ctrl('V');
        case CodeEntry::alt: return alt_digit(k);
        case CodeEntry::ctrl_v: return k >= '0' && k <= '9';
    }
    return false;
}

// Collects a decimal code over several calls. A third digit types the byte at once; after fewer,
// the next key that is not a digit of the same kind does so and is left unconsumed. Alt-6, Alt-5,
// Enter thus types byte 65 and then completes the field.
Step LineEditor::code_key(key::Code k, bool& consumed) {
    consumed = false;
    if (code_entry_ == CodeEntry::none) {
        if (alt_digit(k)) {
            code_entry_ = CodeEntry::alt;
            code_ = k - key::alt('0');
            code_digits_ = 1;
        } else if (k == key::ctrl('V')) {
            code_entry_ = CodeEntry::ctrl_v;
            code_ = code_digits_ = 0;
        } else {
            return Step::stay;
        }
        consumed = true;
        return Step::stay;
    }
    const bool with_alt = code_entry_ == CodeEntry::alt;
    const bool digit = with_alt ? alt_digit(k) : (k >= '0' && k <= '9');
    if (digit) {
        code_ = code_ * 10 + (with_alt ? k - key::alt('0') : k - '0');
        ++code_digits_;
        consumed = true;
        // The third digit falls through to type the byte, with consumed set so that key() does not
        // handle the digit again.
        if (code_digits_ < 3) return Step::stay;
    }
    code_entry_ = CodeEntry::none;
    if (code_digits_ == 0) return Step::stay;   // Ctrl-V and no digit: nothing typed
    // Codes above 255 wrap, so 300 types byte 44. Calling put() directly skips the number, capital
    // and separator rules of type(), which lets any byte in.
    return put(static_cast<char>(code_ % 256));
}

Step LineEditor::key(key::Code k) {
    if (opt_.codes) {
        bool consumed = false;
        const Step s = code_key(k, consumed);
        // A digit of a code is taken; a code ended by another key is typed
        // and the key acts as itself, unless the byte filled a
        // leave-when-full field.
        if (consumed || s == Step::complete) return s;
    }
    const int width = opt_.width;
    auto at = [this](int i) -> char& { return buf_[static_cast<std::size_t>(i)]; };
    switch (k) {
        case key::ENTER:
        case key::TAB:
        case key::DOWN:
        case key::CTRL_ENTER: return Step::complete;
        case key::UP:
        case key::SHIFT_TAB: return Step::back;
        case key::ESC:
            // The first Esc on a changed field only restores the text; the next one leaves.
            if (!changed()) return Step::back;
            buf_ = original_;
            pos_ = 0;
            return Step::stay;
        case key::HOME: pos_ = 0; return Step::stay;
        // Lands just after the last used character, ready to append; in a full field that is the
        // width, where put() refuses.
        case key::END: pos_ = std::min(used(), width); return Step::stay;
        case key::LEFT:
            if (pos_ > 0) --pos_;
            return Step::stay;
        case key::RIGHT:
            if (pos_ < width) ++pos_;
            return Step::stay;
        // Skips blanks, then the word before them: in "ab cd" position 5 goes to 3, then to 0.
        case key::CTRL_LEFT:
            while (pos_ > 0 && at(pos_ - 1) == ' ') --pos_;
            while (pos_ > 0 && at(pos_ - 1) != ' ') --pos_;
            return Step::stay;
        // Skips the rest of the word, then the blanks after it: in "ab cd" position 0 goes to 2
        // and on to 3.
        case key::CTRL_RIGHT:
            while (pos_ < width && at(pos_) != ' ') ++pos_;
            while (pos_ < width && at(pos_) == ' ') ++pos_;
            return Step::stay;
        case key::DEL:
            if (pos_ < width) {
                buf_.erase(static_cast<std::size_t>(pos_), 1);
                // The blank added at the end restores the length the erase took away.
                buf_.push_back(' ');
            }
            return Step::stay;
        case key::BACKSPACE:
            if (pos_ > 0) {
                --pos_;
                buf_.erase(static_cast<std::size_t>(pos_), 1);
                buf_.push_back(' ');
            }
            return Step::stay;
        case key::CTRL_HOME:
            buf_.assign(static_cast<std::size_t>(width), ' ');
            pos_ = 0;
            return Step::stay;
        case key::CTRL_END:
            for (int i = pos_; i < width; ++i) at(i) = ' ';
            return Step::stay;
        case key::INS: ins_ = !ins_; return Step::stay;
        case key::SHIFT_SPACE: return type(' ');
        // Keypad signs go through type() like other characters, so a number field refuses plus and
        // star and takes minus only where number_key() allows it.
        case key::KP_MINUS: return type('-');
        case key::KP_PLUS: return type('+');
        case key::KP_STAR: return type('*');
        default: return key::is_printable(k) ? type(k) : Step::refuse;
    }
}

Step LineEditor::type(key::Code ch) {
    const int width = opt_.width;
    if (opt_.numeric && !number_key(ch)) return Step::refuse;
    if (opt_.upper) ch = cp437_upper(ch);
    // Only overwriting steps over separators, since inserting shifts them along. The width test
    // comes before the cell is read.
    if (opt_.masked && !ins_ && pos_ < width) {
        const char here = buf_[static_cast<std::size_t>(pos_)];
        if (separator(here) && ch == here) {   // typing the separator steps over it
            ++pos_;
            return Step::stay;
        }
        // A digit typed on a separator goes into the cell after it: in "12/34" at position 2,
        // typing 5 gives "12/54".
        if (separator(here) && ch >= '0' && ch <= '9') ++pos_;
    }
    return put(static_cast<char>(ch));
}

Step LineEditor::put(char ch) {
    const int width = opt_.width;
    if (pos_ >= width) return Step::refuse;
    if (ins_) {
        // Inserting pushes the last cell out, so it must be blank or a character would be lost:
        // "abc  " takes two more and refuses the third.
        if (buf_[static_cast<std::size_t>(width - 1)] != ' ') return Step::refuse;
        buf_.insert(static_cast<std::size_t>(pos_), 1, static_cast<char>(ch));
        buf_.resize(static_cast<std::size_t>(width));
    } else {
        buf_[static_cast<std::size_t>(pos_)] = static_cast<char>(ch);
    }
    ++pos_;
    // Completion depends on the position, not on how full the buffer is: an insert in the middle
    // that fills the last cell still stays.
    return pos_ >= width && opt_.leave_full ? Step::complete : Step::stay;
}

}  // namespace kova::screen
