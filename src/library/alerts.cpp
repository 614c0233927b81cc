/*
 * Sets which keys hand control back to menus, forms and tables, and turns the key just pressed
 * into field jumps and locator values. It also draws the busy box and the status items. Nearly
 * everything goes through the one screen handler, while HOT_TARGET, FIELD_JUMP and the SHOW_ flags
 * carry state between calls. A forward jump takes two routines: HOT_ starts the run and HOTSTOP_,
 * called on later passes of the form's loop, ends it. Status drawing runs from the handler's idle
 * callback once register_idle_ has been called, and the flags decide at each call what appears.
 */
#include "library/alerts.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "library/messages.h"
#include "library/progress.h"
#include "platform/clock.h"
#include "platform/memory_info.h"
#include "screen/handler.h"

namespace kova {

// ---- Alert sets --------------------------------------------------------------------

void MENUALERT_(BYTE arrows) {
    auto& h = screen::handler();
    // Clearing first keeps keys alerted for an earlier screen from staying active on this one. In
    // the calls below, two arguments are the first and last code of a range.
    h.alert_clear();
    h.alert_add(key::BACKSPACE);
    h.alert_add(key::KP_STAR);
    h.alert_add(key::PGUP, key::KP_MINUS);
    h.alert_add(key::KP_PLUS);
    h.alert_add(key::PGDN, key::SHIFT_BACKSPACE);
    h.alert_add(key::SHIFT_KP_MINUS, key::shift_f(12));
    if (arrows) {
        h.alert_add(key::LEFT);
        h.alert_add(key::RIGHT);
    }
}

void FORMALERT_(BYTE up, BYTE tab) {
    auto& h = screen::handler();
    h.alert_clear();
    h.alert_add(key::SHIFT_ESC, key::CTRL_PRTSC);
    h.alert_add(key::CTRL_PGUP);
    h.alert_add(key::CTRL_PGDN);
    h.alert_add(key::CTRL_SPACE, key::ctrl('['));
    h.alert_add(key::ctrl(']'), key::shift_f(12));
    if (up) h.alert_add(key::UP);
    if (tab) {
        h.alert_add(key::TAB);
        h.alert_add(key::SHIFT_TAB);
    }
    // ACTION is read at the moment of the call, so it must already hold the request when the alert
    // set is built.
    if (ACTION == act::SEARCH) {   // the form takes search criteria
        h.alert_add(key::ENTER);
        h.alert_add(key::DOWN);
    }
}

void TABLEALERT_(BYTE updown) {
    auto& h = screen::handler();
    h.alert_clear();
    h.alert_add(key::BACKSPACE, key::KP_STAR);
    h.alert_add(key::PGUP, key::KP_PLUS);
    h.alert_add(key::PGDN, key::shift_f(12));
    if (updown) {
        h.alert_add(key::DOWN);
        h.alert_add(key::UP);
    }
}

// ---- Key mapping ---------------------------------------------------------------------

void EXTRAKEYS_(std::optional<key::Code> accept, std::optional<key::Code> cancel,
                std::optional<key::Code> escape) {
    auto& h = screen::handler();
    auto slot = [&](std::optional<key::Code> k, key::Code& held, key::Code to) {
        if (!k) return;
        if (held != 0) {
            // The old pair goes before the new one is made, so giving a slot the key it already
            // holds works: in the other order the removal would undo the fresh mapping. An absent
            // argument leaves the slot alone, while 0 only clears it.
            h.map_key(held, held);   // mapping a key to itself removes its pair
            held = 0;
        }
        if (*k != 0) {
            h.map_key(*k, to);
            held = *k;
        }
    };
    slot(accept, EXTRAKEY_ACCEPT, KEY_CTRLENTER);
    slot(cancel, EXTRAKEY_CANCEL, KEY_CTRLESC);
    slot(escape, EXTRAKEY_ESCAPE, key::ESC);
}

// ---- Hot keys ------------------------------------------------------------------------------

void HOT_(key::Code k, int field) {
    auto& h = screen::handler();
    if (h.last_key() != k) return;
    const int ended = h.current_stop();
    // Acts only when the handler is about to move forward; otherwise its own choice of stop stands
    // and just FIELD_JUMP is set. With stop 5 just ended, field 3 is selected at once, while field
    // 8 starts a run with HOT_TARGET 8.
    if (h.next_stop() > ended) {
        if (field <= ended) {
            h.select(field);
        } else {
            // Run forward through the stops in between so that each one's
            // checks run; HOTSTOP_ ends the run on the target.
            h.select_all();
            HOT_TARGET = field;
        }
    }
    FIELD_JUMP = 1;
}

void HOTSTOP_() {
    if (HOT_TARGET == 0) return;
    auto& h = screen::handler();
    const int ended = h.current_stop();
    const int next = h.next_stop();
    // With target 8: ending stop 8 selects 8 again so that input stays there, and ending stop 9
    // goes back to 8. Ending stop 6 with 6 or less coming next stays with that next stop and gives
    // up the jump. Ending 6 with 7 next leaves the target set while the handler is still
    // completing fields.
    if (ended == HOT_TARGET) {
        h.select(ended);
        HOT_TARGET = 0;
        // The hot key must not be acted on a second time: the last key
        // becomes a blank (without disturbing keys typed ahead).
        h.set_last_key(' ');
    } else if (ended > HOT_TARGET) {
        h.select(HOT_TARGET);
        HOT_TARGET = 0;
    } else if (next <= ended) {
        h.select(next);
        HOT_TARGET = 0;
    } else if (!h.completing()) {
        // The handler ended the run itself (a stop that has to be filled in,
        // or the end of the screen): input stays where it is.
        HOT_TARGET = 0;
    }
}

// ---- Locators ------------------------------------------------------------------------------

key::Code last_key_code() { return screen::handler().last_key(); }

int LOCATEBREAK_(const LONG& active) {
    if (active == 0) return 0;
    key::Code k = screen::handler().peek_key();
    return ((k >= 32 && k <= 254) || k == key::BACKSPACE) ? 1 : 0;
}

double rjust_locate(double value, key::Code k) {
    if (k >= '0' && k <= '9') {
        // The limit keeps the number at 14 digits or fewer, which a double holds exactly. From
        // 1e13 on, further digits are ignored.
        if (value < 1e13) return value * 10 + (k - '0');
        return value;
    }
    // Truncation drops the last digit: 1234 becomes 123, and 7 becomes 0.
    if (k == key::BACKSPACE) return std::trunc(value / 10);
    // Starts at 33, so a blank clears the number, unlike in the text locator, where it is a
    // character like the others.
    if (k >= 33 && k <= 127) return value;
    return 0;
}

double RJUSTLOCATE_(double value, double& result) {
    result = rjust_locate(value, last_key_code());
    return result;
}

void ljust_locate(char* text, std::size_t defined_length, int& length, key::Code k) {
    const int n = static_cast<int>(defined_length);
    // Brings a length from outside into 0..n before it is used as an index. The text has no
    // terminator: the unused tail is kept blank, so in a field of 5, "AB" plus C gives "ABC", two
    // blanks and length 3. A character typed into a full field changes nothing.
    if (length < 0) length = 0;
    if (length > n) length = n;
    if (k >= 32 && k <= 254) {
        if (length < n) {
            text[length] = static_cast<char>(k);
            ++length;
            std::memset(text + length, ' ', static_cast<std::size_t>(n - length));
        }
    } else if (k == key::BACKSPACE) {
        if (length != 0) {
            --length;
            std::memset(text + length, ' ', static_cast<std::size_t>(n - length));
        }
    } else {
        length = 0;
        std::memset(text, ' ', defined_length);
    }
}

// ---- The spinner ------------------------------------------------------------------------------

char spin_next(char c) {
    // The cast matters where char is signed: 196 would then be negative and never match its case.
    switch (static_cast<unsigned char>(c)) {
    case '/': return static_cast<char>(196);
    case 196: return '\\';
    case '\\': return '|';
    case '|': return '/';
    default: return static_cast<char>(196);
    }
}

void SPIN_(Str<1>& mark) { mark[0] = spin_next(mark[0]); }

namespace {
// Shared by the constructor and spin(), which writes straight to the screen at row 12, column 34.
// That cell must stay the one where the box places its spinner string, row 2 and column 3 of the
// box.
constexpr int SEARCHING_ROW = 11, SEARCHING_COL = 32;
constexpr screen::Attr SEARCHING_COLOUR = 0x74;   // red on light grey
}  // namespace

// Members are destroyed in reverse order: the shadow goes first, then the window, and only then
// the definition and the spinner text it refers to.
struct SearchingBox::Impl {
    screen::ScreenText spinner;
    screen::ScreenDef def;
    screen::Window win;
    ShadowHold shadow;
};

SearchingBox::SearchingBox() : impl_(new Impl) {
    constexpr int ROW = SEARCHING_ROW, COL = SEARCHING_COL, ROWS = 3, WIDTH = 19;
    constexpr screen::Attr COLOUR = SEARCHING_COLOUR;
    auto& d = impl_->def;
    d.colour = COLOUR;
    d.rows = ROWS;
    d.cols = WIDTH;
    d.row = ROW;
    d.col = COL;
    d.elements = {
        screen::frame(1, 1, ROWS, WIDTH, screen::HALF_BLOCK_FRAME),
        screen::screen_string(2, 3, 1, impl_->spinner),
        screen::text(2, 5, "Searching"),
    };
    // A constructor that throws never gets its destructor run, so impl_ has to be freed here.
    try {
        impl_->win = screen::handler().open(d);
        impl_->shadow.on(ROW, COL, ROWS, WIDTH);
        impl_->spinner = mark.view();
    } catch (...) {
        delete impl_;
        throw;
    }
}

SearchingBox::~SearchingBox() { delete impl_; }

void SearchingBox::spin() {
    SPIN_(mark);
    // Once a record read: the mark goes straight into its cell (where the
    // box's screen string shows it), without the screen string's general
    // path, so that a search over a million records pays next to nothing
    // for it; shown now and then while the reading goes on.
    screen::handler().write(SEARCHING_ROW + 1, SEARCHING_COL + 2, mark.view(), SEARCHING_COLOUR);
    screen::handler().present_progress();
}

// ---- Status display ---------------------------------------------------------------------------

std::function<int64_t(int kind)> free_memory_source = [](int kind) -> int64_t {
    return kind == 1 ? platform::system_available_bytes() : platform::heap_free_bytes();
};

std::string status_date_text() {
    auto t = platform::now();
    char b[16];
    std::snprintf(b, sizeof b, "%2d/%02d/%02d", t.month % 100, t.day % 100, t.year % 100);
    return b;
}

std::string status_time_text() {
    auto t = platform::now();
    // Hours 0 and 12 both show as 12: 0:05 gives "12:05AM" and 15:05 gives " 3:05PM".
    int h12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
    char b[16];
    std::snprintf(b, sizeof b, "%2d:%02d%s", h12, t.minute % 60, t.hour < 12 ? "AM" : "PM");
    return b;
}

std::string status_path_text() {
    std::error_code ec;
    auto p = std::filesystem::current_path(ec);
    return ec ? std::string() : p.string();
}

std::string status_memory_text() {
    // An empty source or a negative figure counts as 0, and a divisor below 1 as 1. With the
    // default divisor and unit, 655360 bytes give "640K Free"; figures over three digits widen the
    // text.
    int64_t bytes = free_memory_source ? free_memory_source(MEMORY_KIND) : -1;
    if (bytes < 0) bytes = 0;
    int64_t div = MEMORY_DIVISOR > 0 ? MEMORY_DIVISOR : 1;
    char b[32];
    std::snprintf(b, sizeof b, "%3lld", static_cast<long long>(bytes / div));
    return std::string(b) + MEMORY_UNIT.str();
}

void CLOCK_() {
    if (!SHOW_DATE && !SHOW_TIME && !SHOW_PATH && !SHOW_MEMORY) return;
    auto& h = screen::handler();
    // Drawing may happen while the user is typing in a field, so the cursor's place and shape are
    // taken here and put back after the last item.
    const platform::CursorState cursor = h.cursor();
    auto item = [&](const StatusItem& it, const std::string& value) {
        if (it.fg < 0 || it.bg < 0) h.reset_colour();
        else h.set_colour(it.fg, it.bg);
        h.show(it.row, it.column, std::string(STATUS_LEFT.view()) + value + std::string(STATUS_RIGHT.view()));
        h.reset_colour();
    };
    if (SHOW_DATE) item(DATE_ITEM, status_date_text());
    if (SHOW_TIME) item(TIME_ITEM, status_time_text());
    if (SHOW_PATH) item(PATH_ITEM, status_path_text());
    if (SHOW_MEMORY) item(MEMORY_ITEM, status_memory_text());
    h.set_cursor(cursor.row, cursor.col);
    h.set_cursor_shape(cursor.shape);
}

void IDLE_() { CLOCK_(); }

void register_idle_() {
    if (!IDLE_ON) return;
    // The interval is passed in milliseconds, with 0 seconds raised to 1. IDLE_ON and IDLE_SECONDS
    // are read only here, so a later change needs another registration to take effect.
    screen::handler().set_idle(IDLE_, (IDLE_SECONDS > 0 ? IDLE_SECONDS : 1) * 1000);
}

StatusDisplaySuspended::StatusDisplaySuspended()
    : saved_{SHOW_DATE, SHOW_TIME, SHOW_PATH, SHOW_MEMORY} {
    // The flags were copied before this line clears them. Suspensions can nest: an inner one saves
    // and restores zeros, and the outermost brings the real settings back.
    SHOW_DATE = SHOW_TIME = SHOW_PATH = SHOW_MEMORY = 0;
}

StatusDisplaySuspended::~StatusDisplaySuspended() {
    // Overwrites whatever was assigned to the flags during the suspension.
    SHOW_DATE = saved_[0];
    SHOW_TIME = saved_[1];
    SHOW_PATH = saved_[2];
    SHOW_MEMORY = saved_[3];
}

}  // namespace kova
