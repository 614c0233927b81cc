// The problem tables: TASK_VAN (plain) and SHO_DAT (with tags), fifteen
// problems a page in document-number order on the standard scrolling table.
//
// Both number new problems themselves. An add reserves the next document
// number by adding a nearly blank record (a copy of the copy source when
// copying) carrying it, retrying when another station took the number
// meanwhile; the form completes that record (ACTION 5). The record is the
// store's reservation: held by this station for as long as the form is open,
// so no other station changes or deletes it meanwhile, and removed by the
// others once this station is gone (killed outright). When the form stores
// nothing, and on every other way out (a fatal error, SIGTERM, SIGHUP), the
// reservation is taken back, so its number is used by the next add.
//
// SHO_DAT keeps tag list 1 of the tag file: a check mark in the first column
// of each tagged row, the count of tags and of problems in its counter box,
// and the tag keys (tag, untag, reverse; all three for every problem; the
// next and the previous tagged problem).
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "forms/files.h"
#include "forms/locations.h"
#include "forms/settings.h"
#include "forms/table.h"
#include "library/alerts.h"
#include "library/files.h"
#include "library/messages.h"
#include "problems/problem_tables.h"
#include "problems/problems.h"
#include "problems/tags.h"
#include "screen/handler.h"

namespace kova {

namespace {

using namespace kova::screen;
using namespace kova::forms;

enum class Variant { van, tag };

constexpr Attr WINDOW = attr(LIGHTGREY, BLACK);
constexpr Attr BAND = attr(LIGHTCYAN, BLUE);
constexpr Attr HEADING = attr(WHITE, BLACK);
constexpr Attr KEYS = LEGEND_KEY;
constexpr Attr LEGEND = LEGEND_TEXT;
constexpr Attr BAR = attr(WHITE, BLACK);
constexpr Attr COUNTER_LABEL = attr(YELLOW, BLUE);
constexpr Attr COUNTER = attr(WHITE, LIGHTGREY);
constexpr std::string_view NUMBERS_USED_UP = "No more document numbers: 999999 is the last!";

constexpr AddLocations SHO_DAT_ADD{"KOVA19/1208", "KOVA19/1248", "KOVA19/1249"};
constexpr AddLocations TASK_VAN_ADD{"KOVA27/1099", "KOVA27/1139", "KOVA27/1140"};
constexpr std::string_view TAG_ROW = "KOVA19/640", UNTAG_ROW = "KOVA19/650", FLIP_ROW = "KOVA19/664";
// Reading the next and the previous problem (the walks of the tag keys).
constexpr std::string_view READ_NEXT = "KOVA19/1382", READ_PREVIOUS = "KOVA19/1378";

// The texts of one table's screen.
struct TableTexts {
    ScreenText locator, mark, doc, admin, client, date, priority, lan, fixed, counter;
    LONG bar = 1;
};
TableTexts van_texts, tag_texts;

ScreenDef build_screen(Variant v) {
    const bool tag = v == Variant::tag;
    TableTexts& t = tag ? tag_texts : van_texts;
    ScreenDef d;
    d.save_screen = true;
    d.colour = WINDOW;
    d.rows = tag ? 24 : 23;
    d.cols = 80;
    d.row = tag ? 1 : 2;
    d.col = 1;
    d.help = "SDOC";
    auto& el = d.elements;
    const int legend_rows = tag ? 6 : 5;
    el.push_back(colour_area(1, 1, 1, 80, BAND));
    el.push_back(colour_area(19, 1, legend_rows, 80, LEGEND));

    // Row 1: the locator and the title.
    el.push_back(text(1, 1, "Locate", BAND));
    el.push_back(display(1, 11, num(6), t.locator, attr(WHITE, BLUE)));
    el.push_back(text(1, 17, "<--- D", BAND));
    if (tag) {
        el.push_back(text(1, 23, "OC   ", BAND));
        el.push_back(text(1, 47, "      Show ", BAND));
        el.push_back(text(1, 58, "Problem", BAND));
        el.push_back(text(1, 65, "s", BAND));
        el.push_back(text(1, 66, " by ", BAND));
        el.push_back(text(1, 70, "DOC Number ", BAND));
    } else {
        el.push_back(text(1, 23, "OC ", BAND));
        el.push_back(text(1, 52, "  Show ", BAND));
        el.push_back(text(1, 59, "Problem by ", BAND));
        el.push_back(text(1, 70, "D", BAND));
        el.push_back(text(1, 71, "OC Number ", BAND));
    }
    // Row 2: the headings.
    el.push_back(text(2, 4, "DOC No.", HEADING));
    el.push_back(text(2, 12, "Administrator", HEADING));
    el.push_back(text(2, 28, "Client", HEADING));
    el.push_back(text(2, 51, "Date", HEADING));
    el.push_back(text(2, 60, "Priority", HEADING));
    if (tag) {
        el.push_back(text(2, 69, "LAN Fixed   ", HEADING));
    } else {
        el.push_back(text(2, 69, "LAN", HEADING));
        el.push_back(text(2, 73, "Fixed ", HEADING));
    }
    // Row 18: a line across.
    el.push_back(text(18, 1, std::string(80, '\xC4')));

    // The legend.
    if (tag) {
        add_legend(el, {
            {19, 2, {{"^", true}, {"=Ctrl-Key", false}}},
            {20, 2, {{"@", true}, {"=Alt-Key", false}}},
            {21, 2, {{"Ins", true}, {" to Add", false}}},
            {22, 2, {{"Del", true}, {" to Delete", false}}},
            {23, 2, {{"Enter", true}, {" to Change", false}}},
            {19, 20, {{"^M", true}, {" to Multi-Add", false}}},
            {20, 20, {{"^C", true}, {" to Copy Record", false}}},
            {21, 20, {{"^PgUp", true}, {" Goto First Record", false}}},
            {22, 20, {{"^PgDn", true}, {" Goto Last Record", false}}},
            {23, 20, {{"^S", true}, {"    to Query", false}}},
            {19, 45, {{"^T", true}, {" Tag a Record", false}}},
            {20, 45, {{"^U", true}, {" Untag a Record", false}}},
            {21, 45, {{"^N ", true}, {"Next Tag", false}}},
            {22, 45, {{"^P ", true}, {"Previous Tag", false}}},
            {23, 45, {{"@", true}, {"T", true}, {" Tag All", false}}},
            {24, 45, {{"@", true}, {"U", true}, {" Untag All", false}}},
            {19, 65, {{"Esc ", true}, {"or", false}, {" F2", true}, {"=Quit", false}}},
            {20, 65, {{"F1", true}, {"=Help", false}}},
        });
        // The counter box, columns 62 to 79 of rows 21 to 23.
        el.push_back(frame(21, 62, 3, 18, DOUBLE_FRAME, COUNTER_LABEL));
        el.push_back(text(21, 65, "Total Records", COUNTER_LABEL));
        el.push_back(text(23, 65, "Records Found", COUNTER_LABEL));
        el.push_back(screen_string(22, 65, 13, t.counter, COUNTER));
    } else {
        add_legend(el, {
            {19, 5, {{"^", true}, {"=Ctrl-Key", false}}},
            {20, 5, {{"@", true}, {"=Alt-Key", false}}},
            {21, 5, {{"Ins", true}, {" to Add", false}}},
            {22, 5, {{"Del", true}, {" to Delete", false}}},
            {23, 5, {{"Enter", true}, {" to Change", false}}},
            {19, 29, {{"^M", true}, {" to Multi-Add", false}}},
            {20, 29, {{"^C", true}, {" to Copy a Record", false}}},
            {21, 29, {{"^PgUp", true}, {" Go to First Record", false}}},
            {22, 29, {{"^PgDn", true}, {" Go to Last Record", false}}},
            {19, 64, {{"Esc", true}, {" or ", false}, {"F2", true}, {"=Quit", false}}},
            {20, 64, {{"F1", true}, {"=Help", false}}},
        });
    }

    // The stops and the rows.
    add_stop(el, table_stop::FIRST, hidden(1, 11));
    add_stop(el, table_stop::SECOND, hidden(1, 11));
    el.push_back(repeat(15, 1, 1, 0, &t.bar));
    if (tag) add_stop(el, table_stop::BAR, point(3, 2, 1, 77, &t.bar, 0, BAR).in(1));
    else add_stop(el, table_stop::BAR, point(3, 3, 1, 76, &t.bar, 0, BAR).in(1));
    for (int c : {3, 11, 27, 50, 59, 68, 72, 78}) el.push_back(text(3, c, "\xB3").in(1));
    if (tag) el.push_back(screen_string(3, 2, 1, t.mark).in(1));
    el.push_back(display(3, 4, num_bz(6), t.doc).in(1));
    el.push_back(screen_string(3, 12, 15, t.admin).in(1));
    el.push_back(screen_string(3, 28, 22, t.client).in(1));
    el.push_back(display(3, 51, date_fmt(true), t.date).in(1));
    el.push_back(display(3, tag ? 63 : 62, num_bz(2), t.priority).in(1));
    el.push_back(display(3, 69, num_bz(3), t.lan).in(1));
    el.push_back(screen_string(3, 74, 3, t.fixed).in(1));
    return d;
}

// ---- Tags (SHO_DAT) ----------------------------------------------------------------

// The tag counter: the value given to the next tag.
LONG tag_counter = 0;
// Tags exist in list 1 (rows are looked up only then).
bool tags_exist = false;

Str<5> next_tag_value() { return TAGVALUE_(++tag_counter); }

void build_tag_row(PageRow& row) {
    if (!tags_exist) return;
    Str<5> mark = GETTAG_(PROBLEM_TAG_LIST, row.recno);
    row.extra.fill(' ');
    for (std::size_t i = 0; i < mark.size() && i < row.extra.size(); ++i) row.extra[i] = mark[i];
}

// The highlighted row rebuilt from the record in the buffer, drawn, and put
// back into the page (its mark changed).
void redraw_row(TableRun& run, std::string_view loc) {
    PageRow row;
    row.recno = file(decl::TRA).pointer();
    row.extra.fill(' ');
    build_tag_row(row);
    run.page().set_extra(run.bar(), row.extra_text());
    CHKERR(loc);
    run.draw_row(run.bar());
}

void after_tag_key(TableRun& run) {
    if (TAG_MOVES_DOWN) run.down();
}

// Every problem in document-number order, fn(record number) for each, in one
// bulk run of the tag file with the count on the message line.
void every_problem(std::string_view label, const std::function<void(LONG)>& fn) {
    DataFile& f = file(decl::TRA);
    MessageLineOpen line;
    TAG_(10);
    struct End {
        ~End() { TAG_(11); }
    } end;
    f.clear_buffer();
    f.set(TRA_Buffer::DOC_KEY);
    LONG done = 0;
    for (;;) {
        f.next();
        if (errorcode() != 0) {
            if (errorcode() != err::RECORD_NOT_AVAILABLE) CHKERR(READ_NEXT);
            CLRERR();
            break;
        }
        fn(f.pointer());
        ++done;
        SETMESSAGE_(std::string(label) + std::to_string(done));
        handler().present_progress();
    }
    f.clear_buffer();
}

// From the highlighted problem to the next (previous) tagged one, or to the
// end of the file; the table positions there.
void walk_to_tag(TableRun& run, bool forward) {
    if (!run.read_highlighted()) return;
    std::optional<MessageLineOpen> line;
    if (!forward) {
        line.emplace();
        SETMESSAGE_("Searching for Previous Tag");
    }
    {
        SearchingBox box;
        if (walk_to_tagged(forward, [&box] { box.spin(); }) == 0) return;
    }
    run.position_on_buffer();
}

bool tag_key(TableRun& run, key::Code k) {
    DataFile& f = file(decl::TRA);
    if (table_key_is(KEY_TAG, k)) {
        tags_exist = true;
        if (!run.read_highlighted()) return true;
        SETTAG_(PROBLEM_TAG_LIST, f.pointer(), next_tag_value());
        redraw_row(run, TAG_ROW);
        after_tag_key(run);
    } else if (table_key_is(KEY_UNTAG, k)) {
        if (!run.read_highlighted()) return true;
        CLRTAG_(PROBLEM_TAG_LIST, f.pointer());
        redraw_row(run, UNTAG_ROW);
        after_tag_key(run);
    } else if (table_key_is(KEY_FLIPTAG, k)) {
        if (!run.read_highlighted()) return true;
        RVSTAG_(PROBLEM_TAG_LIST, f.pointer(), TAGVALUE_(tag_counter + 1));
        tags_exist = true;
        redraw_row(run, FLIP_ROW);
        after_tag_key(run);
    } else if (table_key_is(KEY_TAGALL, k)) {
        tags_exist = true;
        every_problem("Tagging All: ", [](LONG recno) { SETTAG_(PROBLEM_TAG_LIST, recno, next_tag_value()); });
        run.redisplay_from_first();
    } else if (table_key_is(KEY_UNTAGALL, k)) {
        NEWTAG_(PROBLEM_TAG_LIST);
        tag_counter = 0;
        tags_exist = false;
        run.redisplay_from_first();
    } else if (table_key_is(KEY_FLIPALL, k)) {
        tags_exist = true;
        // Reversed tags share one value: the counter does not advance.
        every_problem("Toggling Tags: ", [](LONG recno) {
            TAG_(7, PROBLEM_TAG_LIST, recno, TAGVALUE_(tag_counter + 1));
        });
        run.redisplay_from_first();
    } else if (table_key_is(KEY_NEXTTAG, k)) {
        walk_to_tag(run, true);
    } else if (table_key_is(KEY_PREVTAG, k)) {
        walk_to_tag(run, false);
    } else if (k == key::F9) {
        if (tagged_reports) {
            run.around(tagged_reports);
            run.redisplay_from_first();
        }
    } else {
        return false;
    }
    return true;
}

// Ctrl-S: the search of the query by example (its tags get a blank value).
// When it tagged or untagged what it found, the first page, and unless the
// first row is tagged an offer to go to the first tag; when it changed a
// problem it found, the table positions on that problem.
void query(TableRun& run) {
    TRA.clear();
    handler().update();
    const SHORT result = run.call_form(act::SEARCH);
    if (result == act::TAGGED) {
        tags_exist = FSTTAG_(PROBLEM_TAG_LIST) != 0;
        if (!tags_exist) {
            run.redisplay_from_first();
            return;
        }
        run.first_page();
        if (run.read_highlighted() && GETTAG_(PROBLEM_TAG_LIST, file(decl::TRA).pointer()).blank() &&
            PAUSEYN_("Finished search.  Goto first tag?") == "Y")
            walk_to_tag(run, true);
    } else if (result == act::DONE) {
        run.position_on_buffer();
    } else {
        run.redisplay_from_first();
    }
}

void tags_at_start(TableRun&) {
    tag_counter = 0;   // every run of the table counts its tags from 0
    const bool any = FSTTAG_(PROBLEM_TAG_LIST) != 0;
    if (TAGS_AT_START == 1) {
        NEWTAG_(PROBLEM_TAG_LIST);
    } else if (TAGS_AT_START == 2 && any) {
        if (PAUSEYN_("Clear previous tags?") == "Y") NEWTAG_(PROBLEM_TAG_LIST);
    }
    tags_exist = FSTTAG_(PROBLEM_TAG_LIST) != 0;
}

void draw_counter(TableRun&) { tag_texts.counter = tag_counter_text(); }

// ---- Adding: reserve the next number, complete it, or take it back ---------------

}  // namespace

LONG walk_to_tagged(bool forward, const std::function<void()>& each_read) {
    DataFile& f = file(decl::TRA);
    // The walk asks the tag file about every problem it passes: one read
    // transaction per batch of problems on both files instead of one per
    // read (a walk over a million problems), renewed so that no snapshot
    // lasts long. No key is waited for inside the walk.
    constexpr int BATCH = 4096;
    ReadBatch reads({&f, &file(decl::TF_)});
    int in_batch = 0;
    f.set_at(TRA_Buffer::DOC_KEY, f.pointer());
    // The current problem itself is passed over.
    if (forward) f.next();
    else f.previous();
    CLRERR();
    LONG reached = 0;
    for (;;) {
        if (forward) f.next();
        else f.previous();
        if (errorcode() != 0) {
            if (errorcode() != err::RECORD_NOT_AVAILABLE) CHKERR(forward ? READ_NEXT : READ_PREVIOUS);
            CLRERR();
            break;
        }
        if (each_read) each_read();
        if (++in_batch == BATCH) {
            reads.renew();
            in_batch = 0;
        }
        reached = f.pointer();
        if (!GETTAG_(PROBLEM_TAG_LIST, reached).blank()) break;
    }
    if (reached == 0) return 0;
    reads.renew();   // the record reached is read as it stands now
    // The record reached back in the buffer (the last read may have failed).
    f.get(reached);
    if (errorcode() != 0) {
        CLRERR();
        return 0;
    }
    return reached;
}

std::string tag_counter_text() {
    LONG tagged = CNTTAG_(PROBLEM_TAG_LIST);
    LONG total = file(decl::TRA).records();
    CLRERR();
    return justify_text(std::to_string(tagged) + "/" + std::to_string(total), 13, "C");
}

void add_legend(std::vector<Element>& el, const std::vector<LegendItem>& items) {
    for (const LegendItem& it : items) {
        int col = it.col;
        for (const auto& [s, is_key] : it.parts) {
            el.push_back(text(it.row, col, s, is_key ? LEGEND_KEY : LEGEND_TEXT));
            col += static_cast<int>(s.size());
        }
    }
}

namespace {

// Takes a reservation still open back on every way out of an add: the form
// stored nothing, or the program is ending (a fatal error, a signal that
// ends the program through its normal path). Quiet: an error meanwhile is
// kept for whoever reports it, and a reservation that cannot be taken back
// here is removed by the other stations once this one is gone.
struct ReservationBack {
    DataFile& f;
    ~ReservationBack() {
        if (!f.is_open() || f.reservation() == 0) return;
        ErrorState keep = saved_error();
        f.cancel_reservation();
        restore_error(std::move(keep));
    }
};

}  // namespace

bool add_problem(TableRun& run, AddKind kind, const AddLocations& loc, std::optional<RecordCopy>& copy_source) {
    DataFile& f = file(decl::TRA);
    const bool from_copy = copy_source &&
                           (kind == AddKind::copy || (kind == AddKind::single && ADD_COPIES) ||
                            (kind == AddKind::multi && MULTIADD_COPIES));
    // Reservations left by stations that stopped go first: the highest
    // number may be one of them, and comes free again.
    f.drop_orphans();
    CHKERR(loc.reserve);
    for (;;) {
        ACTION = act::ADD;
        // The highest document number so far.
        f.clear_buffer();
        f.set(TRA_Buffer::DOC_KEY);
        f.previous();
        // Wider than LONG: a stored number may be the largest LONG (a number
        // stop takes "9e9"), and the next one must still compare past the limit.
        int64_t number = 1;
        if (errorcode() == 0) {
            number = int64_t{LONG{TRA.DOC_NUMBER}} + 1;
        } else {
            if (errorcode() != err::RECORD_NOT_AVAILABLE) CHKERR(loc.reserve);
            CLRERR();
        }
        if (number > LAST_DOC_NUMBER) {
            // A number past six digits could not be shown or typed on the
            // form: refuse before anything is written.
            f.clear_buffer();
            PAUSEMSG_(NUMBERS_USED_UP);
            return false;
        }
        if (from_copy) {
            restore(f, *copy_source);
        } else {
            f.clear_buffer();
            // A new problem is open until someone says it is fixed: with the
            // fixed choice blank the form would start on its first item,
            // "YES", and a problem stored in passing would count as fixed.
            TRA.FIXED = "NO";
        }
        TRA.DOC_NUMBER = static_cast<LONG>(number);
        ACTION = act::COMPLETE;
        f.reserve();
        if (errorcode() == err::DUPLICATE_KEY) {   // another station took the number
            CLRERR();
            continue;
        }
        CHKERR(loc.reserve);
        break;
    }
    ReservationBack back{f};
    handler().update();
    if (run.call_form(act::COMPLETE) == act::DONE) return true;

    // Nothing stored: the reservation goes again. One this station lost
    // meanwhile (its file was closed for a moment, and another station
    // found it left) is the others' now: removed if it is still an orphan,
    // kept if somebody stored it.
    if (f.reservation() != 0) {
        f.cancel_reservation();
        CHKERR(loc.remove);
    } else {
        f.drop_orphans();
        CHKERR(loc.reread);
    }
    f.clear_buffer();
    run.redisplay_from_first();
    return false;
}

namespace {

// ---- The configurations --------------------------------------------------------------

TablePlan build_plan(Variant v) {
    const bool tag = v == Variant::tag;
    TableTexts& t = tag ? tag_texts : van_texts;
    TablePlan s;
    s.screen = tag ? &sho_dat_screen() : &task_van_screen();
    s.file = &decl::TRA;
    s.key = &TRA_Buffer::DOC_KEY;
    s.files = {{&decl::TRA, &FILEOPEN_TRA, "TRACK"}};
    auto here = std::make_shared<BYTE>(0);
    s.open_more = [here] { OPENTF_(*here); };
    s.close_more = [here] { CLOSETF_(*here); };
    s.locator = LocatorKind::numeric;
    s.locator_display = &t.locator;
    s.locator_width = 6;
    s.put_locator = [](std::string_view, double number) { TRA.DOC_NUMBER = static_cast<LONG>(number); };
    s.show_row = [&t, tag](const PageRow& r) {
        const auto rec = r.record<TRA_Record>();
        if (tag) t.mark = std::string_view(r.extra.data(), 1);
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
    s.mark_colour = attr(WHITE, RED);
    s.form = tag ? +[] { SHODOCU(); } : TASKVANU;
    s.loc = tag ? locations::SHO_DAT : TableLocations{"KOVA27/836", "KOVA27/840", "KOVA27/857", "KOVA27/894",
                                                      "KOVA27/898", "KOVA27/915", "KOVA27/988", "KOVA27/993"};
    const AddLocations& add_loc = tag ? SHO_DAT_ADD : TASK_VAN_ADD;
    s.add = [add_loc](TableRun& run, AddKind kind) { return add_problem(run, kind, add_loc, run.copy_source()); };
    if (tag) {
        s.build_row = build_tag_row;
        s.on_start = tags_at_start;
        s.on_key = tag_key;
        s.draw_counter = draw_counter;
        s.query = query;
    }
    return s;
}

}  // namespace

const ScreenDef& sho_dat_screen() {
    static const ScreenDef d = build_screen(Variant::tag);
    return d;
}
const ScreenDef& task_van_screen() {
    static const ScreenDef d = build_screen(Variant::van);
    return d;
}

void TASK_VAN() {
    static const TablePlan cfg = build_plan(Variant::van);
    run_table(cfg);
}

void SHO_DAT() {
    static const TablePlan cfg = build_plan(Variant::tag);
    run_table(cfg);
}

}  // namespace kova
