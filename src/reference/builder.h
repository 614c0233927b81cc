// One builder for the reference tables and their forms. Every reference
// table is the same window: a title on row 2, the locator on the row below
// ("Locate" at column 3, the locator after it), a rule under it with the
// column captions on it, eight rows under a bar from column 3, and, when it
// has one, a footer under a second rule; every reference form is a framed
// window with labels, the hidden first stop, its data stops, and the hidden
// completion stop and the pause stop at one place. A module gives what
// differs as data (a TableLayout or FormLayout) together with the plan of
// the standard table or form cycle for what is not screen (files, key,
// checks, locations); the builder makes the screen, owns its screen texts
// and fills the plan's screen fields.
//
// A ReferenceTable or ReferenceForm is built once and kept (a function-local
// static): the plan points into it.
#pragma once
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "forms/form.h"
#include "forms/table.h"
#include "records/fields.h"
#include "reference/windows.h"
#include "screen/definition.h"

namespace kova::reference {

// One column of a table's rows: its window column, its format (str(n): a
// text; a numeric format: a number) and what it shows of the row's record.
struct Column {
    int col = 0;
    screen::Format format{};
    std::function<std::string(const forms::PageRow&)> text{};   // text columns
    std::function<double(const forms::PageRow&)> number{};      // numeric columns
};

// A text column: get gives the field of the row's record (a Str).
template <class Record, class Get>
Column text_column(int col, int width, Get get) {
    return {col, screen::str(width),
            [get](const forms::PageRow& r) { return std::string(get(r.record<Record>()).view()); }, nullptr};
}
// A number column, blank when zero.
template <class Record, class Get>
Column number_column(int col, int width, Get get) {
    return {col, screen::num_bz(width), nullptr,
            [get](const forms::PageRow& r) { return static_cast<double>(get(r.record<Record>())); }};
}

struct TableLayout {
    // The window (at a fixed place) and its help name.
    int rows = 0, cols = 0, row = 0, col = 0;
    screen::Attr colour = 0;
    std::string help{};
    std::string title{};                          // row 2, centred
    int locate_row = 3;
    std::string locate_label = "Locate : ";     // at column 3; the locator just after it
    screen::Format locator{};                   // str(n): a text locator; numeric: a number
    std::vector<std::pair<int, std::string>> captions{};   // (column, text) on the rule
    std::vector<std::string> footer{};            // lines under a rule after the rows
    int bar_width = 0;
    std::vector<Column> columns{};
};
inline constexpr int TABLE_ROWS = 8;

// The locator's value into a key field: the typed characters at its start,
// the rest of the field as it is (the key's lowest values).
template <std::size_t N>
auto typed_into(Str<N>& field) {
    return [&field](std::string_view typed, double) { put_typed(field.data(), N, typed); };
}

class ReferenceTable {
public:
    // plan: file, key, files, put_locator, range, form, allowed actions,
    // locations. The builder sets the screen, the locator (kind, display,
    // width), the rows and the corner marks.
    ReferenceTable(TableLayout layout, forms::TablePlan plan);
    ReferenceTable(const ReferenceTable&) = delete;
    ReferenceTable& operator=(const ReferenceTable&) = delete;

    const forms::TablePlan& plan() const { return plan_; }
    const screen::ScreenDef& screen() const { return screen_; }

private:
    TableLayout layout_;
    screen::ScreenText locator_;
    std::deque<screen::ScreenText> cells_;   // one per column; a deque never moves them
    LONG bar_row_ = 1;
    screen::ScreenDef screen_;
    forms::TablePlan plan_;
};

// A data stop of a form: the stop number it must get (the module's stop
// constant, checked when the screen is built), or 0 for a choice's item.
struct Field {
    int stop = 0;
    screen::Element element{};
};

struct FormLayout {
    // The window: at (row, col), or placed by the screen handler when 0.
    int rows = 0, cols = 0, row = 0, col = 0;
    screen::Attr colour = 0;
    std::string help{};
    screen::FrameChars frame = screen::SINGLE_FRAME;
    int slot_col = 0;                         // the message slot (30 characters) on row 2; 0: none
    std::vector<screen::Element> labels{};    // texts and display values
    int first_row = 0, first_col = 0;         // the hidden first stop
    std::vector<Field> fields{};              // the data stops from stop 2 on; selected colour
                                              // left 0 becomes the highlighted window colour
    int completion = 0;                       // the completion stop's number; the pause stop follows
    int end_row = 0, end_col = 0;             // where both stand
};

class ReferenceForm {
public:
    // plan: file, files, checks and hooks, locations. The builder sets the
    // screen and the message slot.
    ReferenceForm(FormLayout layout, forms::FormPlan plan);
    ReferenceForm(const ReferenceForm&) = delete;
    ReferenceForm& operator=(const ReferenceForm&) = delete;

    const forms::FormPlan& plan() const { return plan_; }
    const screen::ScreenDef& screen() const { return screen_; }

private:
    screen::ScreenText slot_;
    screen::ScreenDef screen_;
    forms::FormPlan plan_;
};

}  // namespace kova::reference
