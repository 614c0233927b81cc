// The line editor of an entry field. Pure: it holds the field's text (always
// exactly the field's width, blank-padded), the cursor and the typing mode;
// key() takes one key and says what the stop does next. Drawing the text,
// placing the cursor and storing the completed text through the field's
// format are the field cycle's.
//
//   Enter, Tab, Down, Ctrl-Enter   complete (so does typing the last position
//                                  of a leave-when-full field)
//   Up, Shift-Tab                  back
//   Esc                            the text as the field was entered; when it
//                                  had not changed, back
//   Home, End                      to the start, to just after the last
//                                  character that is not a blank
//   Left, Right                    one position (Right as far as the width)
//   Ctrl-Left, Ctrl-Right          to the start of the word before, after
//   Del, Backspace                 the character at, before the cursor goes;
//                                  the rest closes up
//   Ctrl-Home, Ctrl-End            blank the whole text, from the cursor on
//   Ins                            insert and overwrite swap
//   printable, Shift-Space, keypad - + *   typed at the cursor
//
// Typing: numbers take only digits, a "." where the field has decimals (one)
// and a "-" where it may be negative (first, once); an upper-case
// field turns letters into capitals (the accented ones of code page 437
// too); insert refuses a character when the last position is taken;
// nothing is typed past the width. In overwrite mode a date or time field
// steps over its separators: typing the separator steps over it, a digit
// typed on one lands after it. Refused keys answer Step::refuse.
//
// Byte codes (EditorOptions::codes): a byte without a key is typed by its
// decimal code, with Alt held and the digits typed (Alt-2 Alt-7 is 27), or
// Ctrl-V and the digits, in terminals that do not send Alt with the keypad.
// The code is typed at the third digit, or at the first other key, which
// then acts as itself; a code above 255 is taken modulo 256. The byte goes
// in as it is: no capitals, no number check.
//
// Numbers are edited from the left: the text a number field shows
// right-aligned starts left-justified, and resting_text() aligns it right
// again for a field left without completing.
#pragma once
#include <string>
#include <string_view>

#include "platform/keys.h"
#include "screen/step.h"

namespace kova::screen {

struct EditorOptions {
    int width = 0;              // characters of the field
    bool numeric = false;       // a number: edited from the left, number characters only
    bool sign = false;          // a number that may be negative: a leading '-'
    bool point = false;         // a number with decimals: one '.'
    bool masked = false;        // a date or time: overwrite steps over '/' and ':'
    bool upper = false;         // letters typed become capitals
    bool leave_full = false;    // typing the last position completes
    bool insert = true;         // the typing mode editing starts in
    bool codes = false;         // any byte typed by its decimal code (below)
};

class LineEditor {
public:
    // shown: the text the field shows when it is entered.
    LineEditor(std::string_view shown, const EditorOptions& options);

    Step key(key::Code k);
    // Whether k is part of typing a byte code (its start, or a digit of one
    // begun): such a key is the editor's before any alert key.
    bool takes_code_key(key::Code k) const;

    const std::string& text() const { return buf_; }   // width characters
    int pos() const { return pos_; }                   // 0 .. width
    // Where the cursor shows, from the field's first column: past the last
    // position it stays on the last.
    int cursor() const;
    bool insert() const { return ins_; }
    bool changed() const { return buf_ != original_; }
    // The text as the field shows it when input leaves it without completing
    // (Up, Shift-Tab, Esc, an alert key): a number right-aligned again.
    std::string resting_text() const;

private:
    Step type(key::Code ch);
    bool number_key(key::Code ch) const;
    Step put(char ch);           // at the cursor, as the typing mode says
    Step code_key(key::Code k, bool& consumed);

    enum class CodeEntry { none, alt, ctrl_v };
    CodeEntry code_entry_ = CodeEntry::none;
    int code_ = 0, code_digits_ = 0;
    int used() const;   // up to the last character that is not a blank

    EditorOptions opt_;
    std::string buf_;
    std::string original_;
    int pos_ = 0;
    bool ins_ = true;
};

// The text without its leading blanks, blank-padded to the same width.
std::string left_justified(const std::string& s);
// The capital of a code page 437 letter (the accented lower-case letters
// that have a capital in the code page included); any other code as it is.
key::Code cp437_upper(key::Code c);

}  // namespace kova::screen
