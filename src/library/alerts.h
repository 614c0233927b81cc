// The shared input discipline of menus, forms and tables: the alert sets
// (keys that hand control back to the procedure), the start-up key mapping,
// hot keys that jump to a field of a form, the locators of tables, the
// "Searching" spinner, and the status display drawn while the program waits.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keys.h"
#include "records/fields.h"

namespace kova {

// ---- Alert sets ------------------------------------------------------------------
// Each empties the current alert set and adds its ranges.
void MENUALERT_(BYTE arrows = 0);
void FORMALERT_(BYTE up, BYTE tab);
void TABLEALERT_(BYTE updown);

// ---- Key mapping -------------------------------------------------------------------
inline key::Code XKEY_ACCEPT = key::F10;     // mapped to Ctrl-Enter
inline key::Code XKEY_CANCEL = key::F2;      // mapped to Ctrl-Esc
inline key::Code XKEY_ESCAPE = key::KP_STAR; // mapped to Esc
// The key EXTRAKEYS_ mapped in each slot (0: none).
inline key::Code EXTRAKEY_ACCEPT = 0;
inline key::Code EXTRAKEY_CANCEL = 0;
inline key::Code EXTRAKEY_ESCAPE = 0;

// For each given key: removes the slot's old mapping, then maps the new key
// (unless 0) to Ctrl-Enter, Ctrl-Esc and Esc respectively.
void EXTRAKEYS_(std::optional<key::Code> accept = std::nullopt,
                std::optional<key::Code> cancel = std::nullopt,
                std::optional<key::Code> escape = std::nullopt);

// ---- Hot keys ------------------------------------------------------------------------
inline int HOT_TARGET = 0;     // field a pending jump heads for, 0 = none
inline BYTE FIELD_JUMP = 0;    // set by HOT_ when its key was pressed

// When the last key is `key`: jump to `field` of the current form (directly
// when it lies behind, by completing the fields in between when ahead).
void HOT_(key::Code key, int field);
// At the top of a form's input loop: ends a jump that has arrived (or passed
// its target, or reached the end of the screen).
void HOTSTOP_();

// ---- Locators ----------------------------------------------------------------------------

// 1 when active is non-zero and the key waiting (looked at, not taken) is a
// character 32..254 or Backspace; else 0.
int LOCATEBREAK_(const LONG& active);

// The numeric locator after the last key: a digit appends, Backspace drops
// the last digit, another printable character leaves it, any other key
// clears it. Stores the result in result and returns it.
double RJUSTLOCATE_(double value, double& result);
// The same for an explicit key (the last key code is what RJUSTLOCATE_ uses).
double rjust_locate(double value, key::Code k);

// The text locator after the last key: a character 32..254 appends while
// there is room, Backspace drops the last one, any other key clears it.
void ljust_locate(char* text, std::size_t defined_length, int& length, key::Code k);
template <std::size_t N, class Number>
void LJUSTLOCATE_(Str<N>& text, Number& length);

// ---- The "Searching" box ---------------------------------------------------------------
// Advances the spinner: "/", horizontal line, "\", "|", "/"...; anything else
// (a blank at first) becomes the horizontal line.
void SPIN_(Str<1>& mark);
char spin_next(char c);

// The shared box: 3 rows by 19 at row 11, column 32, red on light grey, the
// spinner at box column 3 of row 2 and "Searching" after it. Open while the
// object lives (with its shadow); spin() advances and shows the spinner.
class SearchingBox {
public:
    SearchingBox();
    ~SearchingBox();
    void spin();
    Str<1> mark;
    SearchingBox(const SearchingBox&) = delete;
    SearchingBox& operator=(const SearchingBox&) = delete;
private:
    struct Impl;
    Impl* impl_;
};

// ---- Status display ---------------------------------------------------------------------
inline BYTE SHOW_DATE = 0;
inline BYTE SHOW_TIME = 0;
inline BYTE SHOW_PATH = 0;
inline BYTE SHOW_MEMORY = 0;   // the start-up procedure switches it on

struct StatusItem {
    int row, column, fg, bg;   // fg or bg negative: the default colour
};
inline StatusItem DATE_ITEM{1, 3, 15, 5};
inline StatusItem TIME_ITEM{1, 70, 15, 5};
inline StatusItem PATH_ITEM{25, 3, 15, 5};
inline StatusItem MEMORY_ITEM{25, 68, 15, 5};
inline Str<1> STATUS_LEFT{" "};    // framing texts around every value
inline Str<1> STATUS_RIGHT{" "};
inline LONG MEMORY_DIVISOR = 1024;
inline Str<6> MEMORY_UNIT{"K Free"};
// Which memory is measured: 0 the free space held in the program's own heap
// (the memory the program can still allocate without asking the system);
// 1 the memory the system still has available for programs.
inline int MEMORY_KIND = 0;

inline BYTE IDLE_ON = 1;
inline BYTE IDLE_SECONDS = 1;

// Where the memory figure comes from (bytes); tests replace it.
extern std::function<int64_t(int kind)> free_memory_source;

// The texts of the status items (without the framing blanks).
std::string status_date_text();    // m/dd/yy, 8 characters
std::string status_time_text();    // h:mmAM, 7 characters
std::string status_path_text();
std::string status_memory_text();  // 3 places right-aligned, then the unit

// Draws the items whose flags are on; the cursor stays where it was.
void CLOCK_();
// The idle procedure: CLOCK_.
void IDLE_();
// Registers IDLE_ with the screen handler, every IDLE_SECONDS seconds, when
// IDLE_ON is set (the start-up procedure calls it).
void register_idle_();

// Saves the four status flags and switches them off; the destructor puts
// them back (also on an exception).
class StatusDisplaySuspended {
public:
    StatusDisplaySuspended();
    ~StatusDisplaySuspended();
    StatusDisplaySuspended(const StatusDisplaySuspended&) = delete;
    StatusDisplaySuspended& operator=(const StatusDisplaySuspended&) = delete;
private:
    BYTE saved_[4];
};

// ---- template definitions ------------------------------------------------------------
key::Code last_key_code();
template <std::size_t N, class Number>
void LJUSTLOCATE_(Str<N>& text, Number& length) {
    int len = static_cast<int>(length);
    ljust_locate(text.data(), N, len, last_key_code());
    length = static_cast<Number>(len);
}

}  // namespace kova
