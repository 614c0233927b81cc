// The query table (TASKQBE, " Tasks - QBE "): the problems of tag list 1 in
// the order of their tag values, on the standard scrolling table over the
// tag file. Searches started here tag what they select with the problem's
// date, so the list is in date order; problems added here are tagged with a
// blank value and come first. A tag whose problem is gone (deleted at
// another station) is removed when the table meets it.
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "forms/history.h"
#include "forms/locations.h"
#include "forms/settings.h"
#include "forms/table.h"
#include "library/files.h"
#include "library/messages.h"
#include "problems/problem_tables.h"
#include "problems/problems.h"
#include "problems/qbe.h"
#include "problems/tags.h"
#include "screen/handler.h"

namespace kova {

namespace {

using namespace kova::screen;
using namespace kova::forms;

constexpr Attr BAND = attr(LIGHTCYAN, BLUE);
constexpr Attr HEADING = attr(WHITE, BLACK);
constexpr Attr ROWS = attr(BLACK, LIGHTGREY);
constexpr Attr CORNERS = attr(WHITE, RED);
constexpr Attr BAR = attr(WHITE, BLACK);
constexpr Attr COUNTER_LABEL = attr(YELLOW, BLUE);
constexpr Attr COUNTER = attr(WHITE, LIGHTGREY);

constexpr AddLocations TASKQBE_ADD{"KOVA25/961", "KOVA25/1002", "KOVA25/1003"};
constexpr std::string_view NONE_SELECTED = "There are no selected records.  Search or Exit?";
constexpr std::string_view UNSELECT_OR_DELETE = "Do you want to ^Unselect or ^Delete?";
constexpr std::string_view NOT_AVAILABLE = "Not available yet";

struct Texts {
    ScreenText locator, doc, admin, client, date, priority, lan, fixed, counter;
    LONG bar = 1;
} t;

// The copy source of the adds: a problem (the table's own copy source is a tag).
std::optional<RecordCopy> copy_source;

ScreenDef build_screen() {
    ScreenDef d;
    d.save_screen = true;
    d.colour = HEADING;
    d.rows = 23;
    d.cols = 80;
    d.row = 2;
    d.col = 1;
    d.help = "SDOC";
    auto& el = d.elements;
    el.push_back(colour_area(1, 1, 1, 80, BAND));
    el.push_back(colour_area(3, 2, 15, 78, ROWS));
    el.push_back(colour_area(3, 1, 15, 1, CORNERS));
    el.push_back(colour_area(3, 80, 15, 1, CORNERS));
    el.push_back(colour_area(18, 1, 6, 80, LEGEND_TEXT));

    // Row 1: the locator (shown, but typed digits do not locate) and the title.
    el.push_back(text(1, 1, "Locate", BAND));
    el.push_back(display(1, 10, num(6), t.locator, attr(WHITE, BLUE)));
    el.push_back(text(1, 16, "<---DOC", BAND));
    el.push_back(text(1, 53, "Show Problems by DOC Number", BAND));
    // Row 2: the headings.
    el.push_back(text(2, 4, "DOC No.", HEADING));
    el.push_back(text(2, 12, "Administrator", HEADING));
    el.push_back(text(2, 28, "Client", HEADING));
    el.push_back(text(2, 51, "Date", HEADING));
    el.push_back(text(2, 60, "Priority", HEADING));
    el.push_back(text(2, 69, "LAN", HEADING));
    el.push_back(text(2, 73, "Fixed", HEADING));
    el.push_back(text(18, 1, std::string(80, '\xC4'), BAND));

    add_legend(el, {
        {19, 2, {{"^", true}, {"=Ctrl-Key", false}}},
        {20, 2, {{"@", true}, {"=Alt-Key", false}}},
        {21, 2, {{"Ins ", true}, {"to Add", false}}},
        {22, 2, {{"Del ", true}, {"to Delete", false}}},
        {23, 2, {{"Enter ", true}, {"to Change", false}}},
        {19, 22, {{"^M ", true}, {"to Multi-Add", false}}},
        {20, 22, {{"^C ", true}, {"to Copy a Record", false}}},
        {21, 22, {{"^PgUp ", true}, {"Goto First Record", false}}},
        {22, 22, {{"^PgDn ", true}, {"Goto Last Record", false}}},
        {23, 22, {{"^S    ", true}, {"to Query", false}}},
        {19, 61, {{"Esc ", true}, {"or", false}, {" F2", true}, {"=Quit", false}}},
        {20, 61, {{"F1", true}, {"=Help", false}}},
    });
    // The counter box, columns 61 to 78 of rows 21 to 23.
    el.push_back(frame(21, 61, 3, 18, DOUBLE_FRAME, COUNTER_LABEL));
    el.push_back(text(21, 64, "Total Record", COUNTER_LABEL));
    el.push_back(text(23, 64, "Records Found", COUNTER_LABEL));
    el.push_back(screen_string(22, 64, 13, t.counter, COUNTER));

    // The stops and the rows.
    el.push_back(hidden(1, 10));                                                  // 1
    el.push_back(hidden(1, 10));                                                  // 2
    el.push_back(repeat(15, 1, 1, 0, &t.bar));
    el.push_back(point(3, 3, 1, 76, &t.bar, 0, BAR).in(1));                       // 3
    for (int c : {3, 11, 27, 50, 59, 68, 72, 78}) el.push_back(text(3, c, "\xB3", ROWS).in(1));
    el.push_back(display(3, 4, num_bz(6), t.doc, ROWS).in(1));
    el.push_back(screen_string(3, 12, 15, t.admin, ROWS).in(1));
    el.push_back(screen_string(3, 28, 22, t.client, ROWS).in(1));
    el.push_back(display(3, 51, date_fmt(true), t.date, ROWS).in(1));
    el.push_back(display(3, 62, num_bz(2), t.priority, ROWS).in(1));
    el.push_back(display(3, 69, num_bz(3), t.lan, ROWS).in(1));
    el.push_back(screen_string(3, 75, 3, t.fixed, ROWS).in(1));
    return d;
}

// The problem the tag in the buffer names, into the TRA buffer. A problem
// that is gone takes its tag with it: false.
bool read_problem() {
    const LONG problem = TF_.PTR;
    file(decl::TRA).get(problem);
    if (errorcode() == err::RECORD_NOT_FOUND) {
        CLRERR();
        CLRTAG_(PROBLEM_TAG_LIST, problem);
        return false;
    }
    CHKERR(locations::TASKQBE.get_highlighted);
    return true;
}


// Adds a problem as the problem tables do; a stored one is tagged with a
// blank value, so it comes first in the list, and the table positions on
// its tag.
bool add(TableRun& run, AddKind kind) {
    DataFile& f = file(decl::TRA);
    if (kind == AddKind::copy) copy_source = copy_of(f);   // the highlighted problem
    if (!add_problem(run, kind, TASKQBE_ADD, copy_source)) return false;
    copy_source = copy_of(f);
    SETTAG_(PROBLEM_TAG_LIST, f.pointer());
    return true;
}

bool own_key(TableRun& run, key::Code k) {
    DataFile& f = file(decl::TRA);
    if (k == key::ENTER || k == KEY_CTRLENTER) {
        const bool picks = (run.pick_mode() && k == key::ENTER) || (k == KEY_CTRLENTER && CTRLENTER_PICKS);
        if (picks) return false;   // the standard pick
        if (!run.read_highlighted()) return true;
        if (run.call_form(act::CHANGE) == act::DONE) copy_source = copy_of(f);
        run.redisplay_from_first();
        return true;
    }
    if (k == key::DEL) {
        if (!run.read_highlighted()) return true;
        const LONG problem = f.pointer();
        const Str<1> answer = PAUSECHOICE_(UNSELECT_OR_DELETE, "UD");
        if (answer == "D") {
            if (run.call_form(act::DELETE) != act::DONE) return true;
        } else if (answer != "U") {
            return true;
        }
        CLRTAG_(PROBLEM_TAG_LIST, problem);
        run.redisplay_from_first();
        return true;
    }
    if (k == key::F9) {
        run.around([] {
            if (tagged_reports) tagged_reports();
            else PAUSEMSG_(NOT_AVAILABLE);
        });
        run.redisplay_from_first();
        return true;
    }
    if (k == key::ctrl_f(12)) {
        if (!run.read_highlighted()) return true;
        run.call_form(act::NONE);
        run.redisplay_from_first();
        return true;
    }
    return false;
}

void query(TableRun& run) {
    TRA.clear();
    handler().update();
    const SHORT result = run.call_form(act::SEARCH);
    if (result == act::DONE || result == act::TAGGED) run.first_page();
    else run.redisplay_from_first();
}

TablePlan build_plan() {
    TablePlan s;
    s.screen = &taskqbe_screen();
    s.file = &decl::TF_;
    s.key = &TF__Buffer::VALKEY;
    s.files = {{&decl::TRA, &FILEOPEN_TRA, "TRACK"}};
    auto here = std::make_shared<BYTE>(0);
    s.open_more = [here] { OPENTF_(*here); };
    s.close_more = [here] { CLOSETF_(*here); };
    s.put_range = [] {
        TF_.USR = TAG_USER;
        TF_.TBL = PROBLEM_TAG_LIST;
    };
    s.in_range = [] { return LONG{TF_.USR} == TAG_USER && SHORT{TF_.TBL} == PROBLEM_TAG_LIST; };
    s.keeps = read_problem;
    s.after_read = [](TableRun&) { return read_problem(); };
    s.build_row = [](PageRow& r) {
        const char* img = reinterpret_cast<const char*>(&TRA.RECORD);
        r.more.assign(img, img + sizeof(TRA_Record));
    };
    s.show_row = [](const PageRow& r) {
        TRA_Record rec;
        std::memcpy(&rec, r.more.data(), std::min(r.more.size(), sizeof rec));
        t.doc.set(static_cast<double>(LONG{rec.DOC_NUMBER}));
        t.admin = rec.REASSIGN.view();
        t.client = rec.CLIENT_LN.view();
        t.date.set(static_cast<double>(LONG{rec.DATE}));
        t.priority.set(static_cast<double>(LONG{rec.PRIORITY}));
        t.lan.set(static_cast<double>(LONG{rec.LAN}));
        t.fixed = rec.FIXED.view();
    };
    s.mark_top = 3;
    s.mark_bottom = 17;
    s.mark_left = 1;
    s.mark_right = 80;
    s.mark_colour = CORNERS;
    s.draw_counter = [](TableRun&) { t.counter = tag_counter_text(); };
    s.form = [] { SHODOCU(SearchTagValue::date); };
    s.loc = locations::TASKQBE;
    s.add = add;
    s.on_start = [](TableRun&) {
        copy_source.reset();
        t.locator.set(0.0);
        QBEWIPE_(PROBLEM_TAG_LIST, QBE_AT_START);
    };
    s.on_key = own_key;
    s.on_empty = [](TableRun&) -> key::Code {
        return PAUSECHOICE_(NONE_SELECTED, "SE") == "S" ? KEY_QUERY : 0;
    };
    s.query = query;
    return s;
}

}  // namespace

const ScreenDef& taskqbe_screen() {
    static const ScreenDef d = build_screen();
    return d;
}

void TASKQBE() {
    static const TablePlan cfg = build_plan();
    run_table(cfg);
}

}  // namespace kova
