// Messages and short questions: the one way the program tells the user
// something or asks Yes/No. Every look (justification, beeps, colours) comes
// from the settings below when a parameter is omitted, so it changes in one
// place.
//
// Boxes are centred at screen row 11 in one of five widths chosen by the
// length of the text; the message line is screen row 25. Every box is closed,
// with its shadow, before the procedure returns, also when an exception
// (ScriptEnded, ProgramExit) passes through.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "records/fields.h"

namespace kova {

// The request code between tables and forms (the values in act:: below).
// Defined here, the lowest layer that reads it (the action prompt, the form
// alert set); the form cycle sets it.
inline SHORT ACTION = 0;

// The values of ACTION. A caller of a form asks ADD ... FOUND; a caller of a
// table asks BROWSE, PICK or REENTRY plus a bar row; a form or table answers
// DONE when it stored, deleted or picked a record (or took search criteria),
// a search TAGGED when it tagged or untagged the records it found. Any other
// value on return means nothing was done.
namespace act {
constexpr SHORT NONE = 0;         // no request of its own: a prompt, a tool called from a table
constexpr SHORT DONE = 0;         // on return: stored, deleted, picked
constexpr SHORT BROWSE = 0;       // a table: browse normally
constexpr SHORT ADD = 1;          // a form: add a new record
constexpr SHORT CHANGE = 2;       // a form: change the current record
constexpr SHORT DELETE = 3;       // a form: delete the current record (shown first)
constexpr SHORT VIEW = 4;         // a form: show the current record only
constexpr SHORT PICK = 4;         // a table: position on the buffer's record, Enter returns it
constexpr SHORT COMPLETE = 5;     // a form: complete a record the table already added
constexpr SHORT NOT_SAVED = 6;    // the action prompt only: "Record Will NOT Be Saved"
constexpr SHORT SEARCH = 8;       // a form: take search criteria
constexpr SHORT FOUND = 9;        // a form: show a record a search found
constexpr SHORT REENTRY = 100;    // a table, 100 and more: re-enter as for PICK, then subtract 100
constexpr SHORT TAGGED = -1;      // on return from a search: it tagged or untagged records
}  // namespace act

// ---- Settings (read whenever a parameter is omitted) ----------------------
inline Str<1> MSG_JUSTIFY{"C"};     // PAUSEMSG_, PAUSECHOICE_, SETMESSAGE_, CHKADDEMPTY_
inline Str<1> ACTION_JUSTIFY{"C"};  // ACTIONMSG_
inline BYTE MSG_BEEP = 1;           // PAUSEMSG_ and the CHKADDEMPTY_ question
inline BYTE ASK_BEEP = 0;           // PAUSEYN_, PAUSECHOICE_
inline BYTE LINE_BEEP = 0;          // SETMESSAGE_
inline BYTE MSG_FG = 0;             // message-line text: black ...
inline BYTE MSG_BG = 7;             // ... on light grey
inline BYTE ALERT_FG = 31;          // urgent message-line text: bright white blinking ...
inline BYTE ALERT_BG = 4;           // ... on red

// ---- Shared texts of the tables and forms ----------------------------------
inline Str<30> TXT_NORECORDS{"There are no records available"};
inline Str<19> TXT_DELETED{"Record was Deleted!"};
inline Str<50> TXT_ASKADD{"This Table is empty.  Do you wish to add a record?"};
inline Str<24> TXT_NOADD{"You may not Add records!"};
inline Str<27> TXT_NODELETE{"You may not Delete records!"};
inline Str<44> TXT_ASKDELETE{"Are you sure you want to delete this record?"};

// Optional parameters: std::nullopt (or leaving them off) means "omitted".
using OptJust = std::optional<std::string_view>;  // "L", "C" or "R"
using OptByte = std::optional<int>;

// Text attribute of a message colour pair: foreground 0..15 plus 16 for
// blinking, background 0..7.
constexpr BYTE message_attr(int fg, int bg) {
    return static_cast<BYTE>((fg & 0x0F) | ((bg & 0x07) << 4) | ((fg & 0x10) ? 0x80 : 0));
}

// The text justified in exactly `width` characters. "L": leading blanks
// moved to the end; "C": centred (an odd spare blank goes to the right);
// "R": trailing blanks moved to the front. A text longer than the width is
// cut at the width. Any other letter leaves the text as it is (padded/cut).
std::string justify_text(std::string_view text, int width, std::string_view how);

// ---- The message line -------------------------------------------------------
// Screen row 25, 80 columns, white on red when opened. Opening saves the row
// underneath, closing puts it back. Opens nest: each close restores what its
// own open saved. Prefer MessageLineOpen, which closes even on an exception.
class MessageLine {
public:
    void open();
    void close();               // ignored when not open
    bool is_open() const;
    int depth() const;
};
extern MessageLine MESSAGE_LINE;

class MessageLineOpen {
public:
    MessageLineOpen() { MESSAGE_LINE.open(); }
    ~MessageLineOpen() { MESSAGE_LINE.close(); }
    MessageLineOpen(const MessageLineOpen&) = delete;
    MessageLineOpen& operator=(const MessageLineOpen&) = delete;
};

// ---- The procedures ---------------------------------------------------------

// Shows text (up to 80 characters) and waits for one key, which is consumed
// and stays the last key code. With neither colour given: in a centred box;
// with either colour given: on the message line (the other from MSG_FG /
// MSG_BG). The status display is suspended while it waits.
void PAUSEMSG_(std::string_view text, OptJust justify = std::nullopt,
               OptByte beep = std::nullopt, OptByte foreground = std::nullopt,
               OptByte background = std::nullopt);

// Writes text justified in 80 columns on the message line in (foreground,
// background) and returns at once. The message line should be open.
void SETMESSAGE_(std::string_view text = {}, OptJust justify = std::nullopt,
                 OptByte beep = std::nullopt, OptByte foreground = std::nullopt,
                 OptByte background = std::nullopt);

// Yes/No question in a centred box: "Y", "N", or blank when cancelled (Esc,
// Ctrl-Esc). justify omitted: "C"; beep omitted: ASK_BEEP; default_letter:
// the answer highlighted first ("Y" or "N"), omitted: Yes. Ctrl-Enter takes
// the highlighted answer.
Str<1> PAUSEYN_(std::string_view text, OptJust justify = std::nullopt,
                OptByte beep = std::nullopt,
                std::optional<std::string_view> default_letter = std::nullopt);

// Question whose answers are letters marked in the text with a caret
// ("Do you want to ^Unselect or ^Delete?", letters "UD"). Returns the letter
// typed (either case), or blank on Esc / Ctrl-Esc. A missing text or letters,
// blank letters, or a letter found nowhere in the text is an invalid call:
// a message, then the program ends with code 1.
Str<1> PAUSECHOICE_(std::optional<std::string_view> text,
                    std::optional<std::string_view> letters,
                    OptJust justify = std::nullopt, OptByte beep = std::nullopt);

// "Save Changes?" with Yes, No and Cancel: "Y", "N", or blank (Cancel, Esc).
Str<1> ABORTEDITYN_();

// The prompt for the current form action (ACTION), justified in 30 by
// ACTION_JUSTIFY. name: what is being edited (up to 12 characters).
Str<30> ACTIONMSG_(std::string_view name = {});

// Appends the "REPORT CANCELLED" banner to the report destination Mem.Device
// (creating the file when it does not exist); Mem.Device is left as it was.
void SHOWCANCEL_();

// Asked by a table that holds no entries. may_add false: 1 at once, nothing
// shown. Otherwise asks TXT_ASKADD; on No or Cancel sets choice to 0, moves
// input on the caller's screen back two stops and returns 0; on Yes 1.
int chkaddempty_ask(BYTE may_add);
template <class Number>
int CHKADDEMPTY_(BYTE may_add, Number& choice) {
    int r = chkaddempty_ask(may_add);
    if (r == 0) choice = 0;
    return r;
}

}  // namespace kova
