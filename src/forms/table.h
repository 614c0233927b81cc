// The standard scrolling table: every table of the program is one TablePlan
// (its screen, its file and key order, its locator, its rows, its form and
// its own keys) run by run_table().
//
// ACTION on entry: 0 browse; 4 pick (the table positions on the record in the
// record buffer; Enter returns ACTION 0 with the chosen record in the buffer,
// leaving otherwise keeps 4); 100 and more re-enter (honoured while
// TABLE_REENTRY is set: position as for a pick, then ACTION - 100).
//
// The screen's stops: 1 and 2 hidden, 3 the bar (a point field over a repeat
// group of R rows). Screen strings and display variables in the group show a
// row's columns (show_row assigns them, the group's index variable picking
// the row); a display variable outside the group shows the locator.
//
// Keys on the bar: Ins add, Ctrl-C copy-add, Ctrl-M multi-add, Enter change
// (or pick), Del delete, Ctrl-S query, PgUp/PgDn pages, Ctrl-PgUp/Ctrl-PgDn
// first/last page, Up/Down one row (waiting Downs and Ups taken together),
// typed characters the locator; Tab, Shift-Tab and Ctrl-O leave (the bar row
// kept in TABLE_REENTRY); Esc and the cancel key close; F8, F6, F5 the
// calendar, the calculator and the command prompt.
#pragma once
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "forms/files.h"
#include "forms/history.h"
#include "forms/page.h"
#include "forms/stops.h"
#include "platform/keys.h"
#include "screen/colour.h"
#include "screen/definition.h"

namespace kova::forms {

enum class LocatorKind { none, numeric, text };

// How an add starts: Ins, Ctrl-C, or one record of a multi-add run.
enum class AddKind { single, copy, multi };

class TableRun;

struct TablePlan {
    const screen::ScreenDef* screen = nullptr;
    const FileDecl* file = nullptr;
    const Key* key = nullptr;              // the key order
    bool descending = false;
    std::vector<FileUse> files;            // opened in order, closed in reverse
    // Further resources of the table (the tag file): opened after the files,
    // closed before them.
    std::function<void()> open_more, close_more;

    // The locator: a display variable outside the repeat group, its width in
    // characters (digits for a numeric locator), and where its value goes:
    // put_locator receives the typed text (text locator) or the number
    // (numeric locator) and puts it into the first key field of the buffer.
    LocatorKind locator = LocatorKind::none;
    screen::ScreenText* locator_display = nullptr;
    int locator_width = 0;
    std::function<void(std::string_view text, double number)> put_locator;

    // The row's columns: assign the group's screen texts from the row (the
    // record image, row.extra). The group's index variable is already set.
    std::function<void(const PageRow& row)> show_row;
    // The row's own text (row.extra), from the record just read (the buffer).
    std::function<void(PageRow& row)> build_row;

    // Corner marks (window rows and columns) and their colour (0: as on screen).
    int mark_top = 0, mark_bottom = 0, mark_left = 0, mark_right = 0;
    screen::Attr mark_colour = 0;
    // The table's counter (drawn with the corner marks).
    std::function<void(TableRun&)> draw_counter;

    bool allow_add = true, allow_change = true, allow_delete = true;
    std::function<void()> form;            // the form the table calls with ACTION
    TableLocations loc;

    // The filter list (0: none; every table of the program passes 0 for now)
    // and, while a filter is active, whether a record is shown.
    SHORT filter_list = 0;
    std::function<bool(SHORT list, LONG recno)> filter_keeps;

    // A table limited to a range of its key (the administrators of the
    // client file): put_range puts the range value into the buffer's key
    // fields before every positioning; in_range tells whether the record in
    // the buffer lies inside the range. Reading stops at the first record
    // outside, as at the end of the file.
    std::function<void()> put_range;
    std::function<bool()> in_range;

    // At the start, after the screen opened (the search leftovers). ACTION
    // is still the request as it came: a re-entry shows as 100 and more.
    std::function<void(TableRun&)> on_start;
    // Adding differently (the problem tables): returns true when a record was
    // stored (the table then positions on the buffer's record).
    std::function<bool(TableRun&, AddKind)> add;
    // The table's own keys on the bar (tags, reports, a table's own Enter or
    // Del), seen before the standard keys: true when handled.
    std::function<bool(TableRun&, key::Code)> on_key;
    // Is the record just read one of the table's rows? false passes it over
    // (the query table drops a tag whose problem is gone). Unlike the
    // filter it is always on.
    std::function<bool()> keeps;
    // After the highlighted row's record was read into the buffer: the
    // table's own reading (the query table reads the problem its tag names);
    // false when that is gone (the page is positioned again around it).
    std::function<bool(TableRun&)> after_read;
    // What the bar does on an empty page instead of adding: a key to act on
    // as if typed on the bar, or 0 to leave the table.
    std::function<key::Code(TableRun&)> on_empty;
    // The query key; by default the form is asked for a search (ACTION 8)
    // and the page redisplayed, or, when the search tagged records (-1) and
    // the table has a filter list, the filter is turned on (with the
    // "Searching" box) and its first page shown.
    std::function<void(TableRun&)> query;
};

// What the table's hooks see and may do.
class TableRun {
public:
    const TablePlan& cfg() const { return plan_; }
    Page& page() { return *page_; }
    int bar() const;
    bool pick_mode() const { return pick_; }
    bool& first_time() { return first_time_; }
    bool& filter_active();
    BYTE& show_searching();                 // the "Searching" box while the table reads
    // The copy source: the last record added or changed (or the one copied).
    std::optional<RecordCopy>& copy_source() { return copy_source_; }
    // Reads the highlighted row's record into the buffer; false when the page
    // is empty or the record is gone (the page is positioned again then).
    bool read_highlighted();
    // Calls the table's form with the request; returns the ACTION it left.
    SHORT call_form(SHORT action);
    void display_page();                    // the whole page from the page table
    void show_page(Drawn d);                // what a move changed
    void position_on_buffer();              // on the buffer's record, CONTEXT_ROWS above
    void redisplay_from_first();
    void first_page();
    void draw_row(int i);                   // row i again from the page table
    void down();                            // the bar one row down, scrolling at the last row
    void up();                              // the bar one row up, scrolling at the first row
    // Runs fn (a report, a calendar) with the screen under the bar saved and
    // ACTION 0 around it, then shows the page again.
    void around(const std::function<void()>& fn);
    bool ask_add(AddKind kind);             // the add routine; true when stored

private:
    friend class TableCycle;
    explicit TableRun(const TablePlan& s) : plan_(s) {}
    const TablePlan& plan_;
    Page* page_ = nullptr;
    class TableCycle* cycle_ = nullptr;
    bool pick_ = false;
    bool first_time_ = true;
    std::optional<RecordCopy> copy_source_;
};

void run_table(const TablePlan& cfg);

}  // namespace kova::forms
