// The configuration hooks of the two patterns: a table limited to a key range
// (the administrators among the clients), the filter list, hot keys, the
// calendar typing into a form's field, the query key, the "Searching" box,
// the memo travelling with the record, completing a reserved record.
#include "forms_fixture.h"
#include "library/progress.h"
#include "platform/clock.h"
#include "records/dates.h"
#include "records/store_fixture.h"

namespace kova::forms::testing {
namespace {

using namespace kova::key;
using kova::test::spawn;
using kova::test::wait_child;

// Pads a message to 30 columns, the width of the message slot on these forms. slot_showed compares
// whole slot contents, so the expected text must carry the same padding.
std::string centred(std::string_view s) { return justify_text(s, 30, "C"); }

// ---- A range: administrators of the client file ---------------------------------

ScreenText adm_locator, adm_name, adm_phone;
LONG adm_bar = 1;
// Two hidden stops come before the bar, which makes the bar stop 3. The tests rely on that number
// to recognise a pass that waits on the list, so a stop added above it would shift every such
// check.
const ScreenDef& admin_screen() {
    // Built once on the first call. It holds the addresses of the slots and of adm_bar, which is
    // why those live at namespace scope and not inside a test.
    static const ScreenDef def{
        .colour = attr(LIGHTGREY, BLACK), .rows = 13, .cols = 38, .row = 6, .col = 24,
        .help = "CLIENTT",
        .elements = {
            text(2, 3, "Administrator Lookup"),
            text(3, 3, "Locate : "),
            display(3, 12, str(22), adm_locator),
            hidden(1, 1),
            hidden(1, 1),
            repeat(8, 1, 1, 0, &adm_bar),
            point(5, 2, 1, 34, &adm_bar).in(1),
            screen_string(5, 3, 22, adm_name).in(1),
            screen_string(5, 27, 10, adm_phone).in(1),
        }};
    return def;
}

// Sets up a client file and a plan whose range is the clients with ADDMINISTR at "YES". A test
// calls clients() first, because the base SetUp creates only the trouble-code file, then runs the
// plan from cfg() and compares what the screen showed in pages.
struct AdminTable : FormsTest {
    std::vector<std::vector<std::string>> pages;   // the names shown at every pass

    // The plan gets no form, and two tests depend on that. The draw_counter lambda captures this,
    // so the plan may not outlive the fixture object.
    TablePlan cfg() {
        TablePlan s;
        s.screen = &admin_screen();
        s.file = &decl::CLI;
        s.key = &CLI_Buffer::K_ADMIN;
        s.files = {{&decl::CLI, &FILEOPEN_CLI, "CLIENTS"}};
        s.locator = LocatorKind::text;
        s.locator_display = &adm_locator;
        s.locator_width = 22;
        s.put_locator = [](std::string_view t, double) { CLI.CLIENTFN = t; };
        // put_range writes the fixed part of the range into the buffer and in_range tests the
        // record in the buffer against it. Both must use the same value, or the table would
        // position on records that it then rejects.
        s.put_range = [] { CLI.ADDMINISTR = "YES"; };
        s.in_range = [] { return CLI.ADDMINISTR == "YES"; };
        s.show_row = [](const PageRow& r) {
            // The row is drawn from the copy held by the page, not from the global CLI buffer,
            // which may hold another record by then.
            const auto rec = r.record<CLI_Record>();
            adm_name = rec.CLIENTFN.view();
            adm_phone = rec.PHONE.view();
        };
        // The marks are in window rows and span the eight list rows: 5 to 12 matches repeat(8)
        // starting at row 5.
        s.mark_top = 5;
        s.mark_bottom = 12;
        s.mark_left = 2;
        s.mark_right = 37;
        s.loc = locations::GADMIN;
        // Serves as a probe here: it draws nothing and notes which names are on the screen each
        // time the bar is the next stop.
        s.draw_counter = [this](TableRun&) {
            if (h.next_stop() != 3) return;
            std::vector<std::string> names;
            for (int r = 0; r < 8; ++r) {
                // Turns window positions into screen positions. The window starts at row 6, column
                // 24, and the first name is at window row 5, column 3, so it is read at screen row
                // 6+5-1 = 10 and column 24+3-1 = 26.
                std::string n = at(6 + 4 + r, 24 + 2, 22);
                while (!n.empty() && n.back() == ' ') n.pop_back();
                // Blank rows are left out, so a page compares as a plain list of names. A gap
                // between two names would not show up in it.
                if (!n.empty()) names.push_back(n);
            }
            pages.push_back(names);
        };
        return s;
    }

    // Creates the client file and closes it again, so each test decides who opens it. A failed
    // ASSERT leaves only this helper; the calling test goes on.
    void clients(std::initializer_list<std::pair<const char*, const char*>> people) {
        DataFile& f = file(decl::CLI);
        f.create();
        ASSERT_EQ(errorcode(), 0);
        for (const auto& [name, admin] : people) {
            // Without this the fields of the person before would be carried into the next record.
            f.clear_buffer();
            CLI.CLIENTFN = name;
            CLI.ADDMINISTR = admin;
            f.add();
            ASSERT_EQ(errorcode(), 0);
        }
        f.close();
    }
    // The base class closes all files but resets only the open count of the trouble-code file. The
    // count for clients is zeroed here, so a test that stopped before its CLOSE_ does not leave a
    // stale count to the next one.
    void TearDown() override {
        FormsTest::TearDown();
        FILEOPEN_CLI = 0;
    }
};

// The file is held open by the test as a calling form would, so the picked record is still in CLI
// after the table returns. The administrators sort as Ann Lee, Cy Ray; Bob Roe and Al Bo must not
// appear, even though the search starts from "Bob".
TEST_F(AdminTable, ShowsOnlyTheRangeAndLocatesWithinIt) {
    clients({{"Ann Lee", "YES"}, {"Bob Roe", "NO"}, {"Cy Ray", "YES"}, {"Al Bo", "NO"}});
    TablePlan s = cfg();
    BYTE here = 0;
    OPEN_(file(decl::CLI), FILEOPEN_CLI, here, CLI, "CLIENTS");   // the calling form's
    CLI.clear();
    CLI.CLIENTFN = "Bob";
    ACTION = 4;
    term.type("B").pause_ms(5).type("Z").pause_ms(5).key(ENTER);
    run_table(s);
    EXPECT_EQ(term.pending(), 0u);
    // One pass before each of the three keys: B, Z and Enter.
    ASSERT_EQ(pages.size(), 3u);
    // The first fill stopped early: the user had typed on (B was waiting).
    EXPECT_EQ(pages[0], std::vector<std::string>{"Ann Lee"});
    EXPECT_EQ(pages[1], (std::vector<std::string>{"Ann Lee", "Cy Ray"}));   // B: Cy Ray
    EXPECT_EQ(pages[2], (std::vector<std::string>{"Ann Lee", "Cy Ray"}));
    // Past every administrator: the last one; Enter picks it.
    EXPECT_EQ(ACTION, 0);
    EXPECT_EQ(CLI.CLIENTFN.str(), "Cy Ray");
    // These are the screen cells of the corner marks: mark_top 5 gives row 6+5-1 = 10, mark_bottom
    // 12 gives row 17, and mark_left 2 gives column 24+2-1 = 25.
    EXPECT_EQ(h.cell(10, 25).ch, ' ');   // no corner marks: the range fits the page
    EXPECT_EQ(h.cell(17, 25).ch, ' ');
    CLOSE_(file(decl::CLI), FILEOPEN_CLI, here);
}

TEST_F(AdminTable, AnEmptyRangeAsksAndCloses) {
    clients({{"Bob Roe", "NO"}});
    TablePlan s = cfg();   // no form: nothing can be added
    ACTION = 4;
    term.key(ENTER);        // "yes" to adding: nothing is added all the same
    run_table(s);
    EXPECT_EQ(term.pending(), 0u);
    // A pick would have set ACTION to 0. The request left as it came tells the caller that nothing
    // was chosen.
    EXPECT_EQ(ACTION, 4);
    EXPECT_EQ(h.depth(), 0);
}

TEST_F(AdminTable, KeysThatNeedAFormChangeNothing) {
    clients({{"Ann Lee", "YES"}});
    TablePlan s = cfg();
    ACTION = 4;
    // The first five keys ask for something only a form can do, and this plan has none. Esc then
    // leaves the table.
    term.keys({INS, DEL, KEY_COPY, KEY_MULTIADD, KEY_QUERY, ESC});
    run_table(s);
    EXPECT_EQ(term.pending(), 0u);
    EXPECT_EQ(ACTION, 4);
    BYTE here = 0;
    // The test did not open the file before run_table, so it has to open it here to count the
    // records.
    OPEN_(file(decl::CLI), FILEOPEN_CLI, here, CLI, "CLIENTS");
    EXPECT_EQ(file(decl::CLI).records(), 1);
    CLOSE_(file(decl::CLI), FILEOPEN_CLI, here);
}

// ---- The filter list --------------------------------------------------------------

TEST_F(FormsTest, ActiveFilterShowsOnlyTheRecordsItKeeps) {
    add_numbered(10);   // record numbers 1..10, codes 000..009
    std::vector<std::vector<std::string>> pages;
    table_plan_in_use.filter_list = 1;
    // Record numbers start at 1 and codes at 000, so keeping the even records shows the odd codes:
    // record 2 is 001, record 10 is 009. The list number passed in is the filter_list of the plan.
    table_plan_in_use.filter_keeps = [](SHORT list, LONG recno) { return list == 1 && recno % 2 == 0; };
    table_plan_in_use.on_start = [](TableRun& run) { run.filter_active() = true; };
    table_plan_in_use.draw_counter = [&](TableRun&) {
        if (h.next_stop() == 3) pages.push_back(table_codes());
    };
    term.keys({END, DOWN, ESC});   // nothing kept after the last row: no scroll
    TESTTABLE();
    // Three keys but two passes: End only moves the bar within the page and brings no new pass.
    // The same holds for the other tests that count pages.
    ASSERT_EQ(pages.size(), 2u);
    for (const auto& p : pages)
        EXPECT_EQ(p, (std::vector<std::string>{"001", "003", "005", "007", "009", "   ", "   ", "   "}));
}

// The filter is on from the start but rejects each record. The table must fall back to the
// unfiltered list instead of showing an empty page, and the single pass shows that no empty page
// came before it.
TEST_F(FormsTest, AFilterThatLeavesNothingIsDropped) {
    add_numbered(3);
    std::vector<std::vector<std::string>> pages;
    table_plan_in_use.filter_list = 1;
    table_plan_in_use.filter_keeps = [](SHORT, LONG) { return false; };
    table_plan_in_use.on_start = [](TableRun& run) { run.filter_active() = true; };
    // The lambda refers to locals of this test while the plan is a global. That works because
    // SetUp builds a fresh plan before the next test uses it.
    table_plan_in_use.draw_counter = [&](TableRun&) {
        if (h.next_stop() == 3) pages.push_back(table_codes());
    };
    term.keys({ESC});
    TESTTABLE();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0], (std::vector<std::string>{"000", "001", "002", "   ", "   ", "   ", "   ", "   "}));
}

TEST_F(FormsTest, ASearchThatTaggedRecordsTurnsTheFilterOnWithTheSearchingBox) {
    add_numbered(10);   // record numbers 1..10, codes 000..009
    std::vector<std::vector<std::string>> pages;
    int depth_while_filtering = 0;
    table_plan_in_use.filter_list = 1;
    // The filter is called while the table is reading, so this is the place to see whether the box
    // is open. A look at the next input would come too late.
    table_plan_in_use.filter_keeps = [&](SHORT, LONG recno) {
        depth_while_filtering = std::max(depth_while_filtering, h.depth());
        return recno % 2 == 0;
    };
    // Plays the part of a search form. The table calls it with ACTION 8 for the query key, and the
    // answer -1 makes the table switch its filter on; other requests go to the normal form.
    table_plan_in_use.form = [] {
        if (ACTION == 8) ACTION = -1;   // the search tagged records
        else TESTFORM();
    };
    table_plan_in_use.draw_counter = [&](TableRun&) {
        if (h.next_stop() == 3) pages.push_back(table_codes());
    };
    term.keys({END, KEY_QUERY, ESC});
    TESTTABLE();
    EXPECT_EQ(term.pending(), 0u);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0], (std::vector<std::string>{"000", "001", "002", "003", "004", "005", "006", "007"}));
    // The first page of what the filter keeps, read with the box open.
    EXPECT_EQ(pages[1], (std::vector<std::string>{"001", "003", "005", "007", "009", "   ", "   ", "   "}));
    // Two windows: the table's own screen and the box on top of it.
    EXPECT_EQ(depth_while_filtering, 2);
    EXPECT_EQ(h.depth(), 0);
    EXPECT_EQ(ACTION, 0);
}

TEST_F(FormsTest, AReenteredTableStartsWithTheRequestAsItCame) {
    add_numbered(10);
    SHORT seen = 0;
    std::vector<std::vector<std::string>> pages;
    std::vector<int> bars;
    table_plan_in_use.filter_list = 1;
    table_plan_in_use.filter_keeps = [](SHORT, LONG recno) { return recno % 2 == 0; };
    // What the search leftovers do at the start: a re-entered table keeps its filter.
    table_plan_in_use.on_start = [&](TableRun& run) {
        // Copied at once, because ACTION has changed to 0 by the time the table returns.
        seen = ACTION;
        if (ACTION >= 100) run.filter_active() = true;
    };
    table_plan_in_use.draw_counter = [&](TableRun& run) {
        if (h.next_stop() != 3) return;
        pages.push_back(table_codes());
        bars.push_back(run.bar());
    };
    // Keeps the file open around the call, so the record read next is still the current one when
    // the table starts.
    Open caller;
    file(decl::TRC).get(6);   // "005"
    ASSERT_EQ(errorcode(), 0);
    TABLE_REENTRY = 2;
    ACTION = 100;
    term.keys({ESC});
    TESTTABLE();
    EXPECT_EQ(seen, 100);
    ASSERT_EQ(pages.size(), 1u);
    // Record 6 is code 005, and with TABLE_REENTRY at 2 it is expected on row 2. The page
    // therefore begins one kept record earlier, at 003, and not at the first kept code, 001.
    EXPECT_EQ(pages[0], (std::vector<std::string>{"003", "005", "007", "009", "   ", "   ", "   ", "   "}));
    EXPECT_EQ(bars[0], 2);
    EXPECT_EQ(ACTION, 0);
    // Both requests are used up, so the next ordinary call is not taken for a re-entry.
    EXPECT_EQ(TABLE_REENTRY, 0);
}

// ---- Forms: hot keys, the calendar --------------------------------------------------

TEST_F(FormsTest, HotKeyJumpsBackToItsField) {
    FormPlan cfg = trc_form_plan();
    // The number is a stop of the form: 1 is the hidden one, 2 the code, 3 the description. Alt-D
    // thus leads from the description back to the code.
    cfg.hot_keys = {{alt('D'), 2}};
    ACTION = 1;
    TRC.clear();
    term.type("H1").key(ENTER).type("x").key(alt('D')).key(CTRL_HOME).type("H2").key(KEY_CTRLENTER);
    run_form(cfg);
    EXPECT_EQ(ACTION, 0);
    // The "x" typed before the jump is kept, and is in capitals because the description field
    // converts to upper case.
    EXPECT_EQ(all_codes(), std::vector<std::string>{"H2|X"});
}

TEST_F(FormsTest, CalendarTypesThePickedDateIntoTheField) {
    // The clock is fixed so that the date the calendar offers, and with it the stored text, is the
    // same on each run.
    platform::set_clock(platform::LocalTime{2026, 7, 4, 12, 0, 0, 0, 6});
    ACTION = 1;
    TRC.clear();
    // F8 opens the calendar from the description, the first Enter after it picks the day, and the
    // second completes the field.
    term.type("F1").key(ENTER).key(F8).key(ENTER).key(ENTER);
    TESTFORM();
    // The clock is shared by the whole process, so it is released before the checks.
    platform::set_clock(std::nullopt);
    EXPECT_EQ(term.pending(), 0u);
    EXPECT_EQ(ACTION, 0);
    EXPECT_EQ(all_codes(), std::vector<std::string>{"F1|7/04/26"});
}

// ---- Tables: the query key, the "Searching" box --------------------------------------

TEST_F(FormsTest, QueryKeyAsksTheFormForASearch) {
    add_numbered(3);
    // Starts at a value that is not the expected request, so the test fails if the form is never
    // called.
    SHORT asked = -1;
    table_plan_in_use.form = [&] {
        asked = ACTION;
        TESTFORM();
    };
    term.keys({KEY_QUERY, ENTER, ESC});   // Enter closes "This form doesn't support searches!"
    TESTTABLE();
    EXPECT_EQ(asked, 8);
    EXPECT_EQ(term.pending(), 0u);
    EXPECT_EQ(ACTION, 0);
}

TEST_F(FormsTest, SearchingBoxIsOpenOnlyWhileTheTableReads) {
    // Thirty records are more than the eight rows of a page, so both paging keys have to read from
    // the file.
    add_numbered(30);
    SHOW_SEARCHING = 1;
    int depth_at_input = 0;
    // Keeps the deepest window stack seen at any pass, so a box left open even once would show.
    table_plan_in_use.draw_counter = [&](TableRun&) { depth_at_input = std::max(depth_at_input, h.depth()); };
    term.keys({PGDN, CTRL_PGDN, ESC});
    TESTTABLE();
    EXPECT_EQ(depth_at_input, 1);   // only the table's own screen while it waits
    EXPECT_EQ(h.depth(), 0);
    EXPECT_EQ(shadows_held(), 0);
}

// ---- The memo travels with the record ------------------------------------------------

ScreenText tra_slot;
// Same order of stops as the trouble-code form: 2 is the number and 3 is the problem text. The
// checks in the tests below act at stop 3.
const ScreenDef& problem_screen() {
    static const ScreenDef def{
        .colour = attr(WHITE, BLUE), .rows = 6, .cols = 60, .row = 10, .col = 10,
        .elements = {
            screen_string(2, 10, 30, tra_slot),
            hidden(6, 58),
            entry(4, 3, num(6), &TRA.DOC_NUMBER),
            entry(5, 3, str(48), &TRA.PROBLEM),
            hidden(6, 58),
            pause(6, 58, ""),
        }};
    return def;
}

// Starts each test with one stored record that has a number and a memo but no problem text, like
// one a table has reserved for a new entry. The file stays open from SetUp to TearDown, so tests
// can read the record and call run_form directly.
struct ProblemForm : FormsTest {
    std::vector<std::string> slots;
    FormPlan cfg() {
        FormPlan s;
        s.screen = &problem_screen();
        s.file = &decl::TRA;
        s.files = {{&decl::TRA, &FILEOPEN_TRA, "TRACK"}};
        s.message_slot = &tra_slot;
        s.loc = TRC_FORM_LOC;
        // The slot is overwritten as the form goes on, so its text is collected before each input
        // and searched afterwards.
        s.before_input = [this](FormRun&) { slots.push_back(tra_slot.get()); };
        return s;
    }
    BYTE here = 0;
    LONG reserved = 0;
    void SetUp() override {
        FormsTest::SetUp();
        DataFile& f = file(decl::TRA);
        f.create();
        ASSERT_EQ(errorcode(), 0);
        // Closed after creation so that OPEN_ below does the opening and keeps FILEOPEN_TRA and
        // here in step with it.
        f.close();
        OPEN_(f, FILEOPEN_TRA, here, TRA, "TRACK");   // as the problem table has it
        f.clear_buffer();
        TRA.DOC_NUMBER = 1;
        TRA.MEMO = "the memo";
        f.add();
        ASSERT_EQ(errorcode(), 0);
        reserved = f.pointer();
    }
    void TearDown() override {
        // Must come before the base TearDown, which closes whatever is still open and removes the
        // directory.
        CLOSE_(file(decl::TRA), FILEOPEN_TRA, here);
        FILEOPEN_TRA = 0;
        FormsTest::TearDown();
    }
    bool slot_showed(std::string_view t) const {
        return std::find(slots.begin(), slots.end(), centred(t)) != slots.end();
    }
};

ScreenText dated_slot;
const ScreenDef& dated_screen() {
    static const ScreenDef def{
        .colour = attr(WHITE, BLUE), .rows = 6, .cols = 60, .row = 10, .col = 10,
        .elements = {
            screen_string(2, 10, 30, dated_slot),
            hidden(6, 58),
            entry(4, 3, num(6), &TRA.DOC_NUMBER),
            entry(5, 3, date_fmt(), &TRA.DATE),
            hidden(6, 58),
            pause(6, 58, ""),
        }};
    return def;
}

TEST_F(ProblemForm, AKeyThatEndsAnEditTheCompletionStoppedAtCounts) {
    // The accept key over a date that is no date: the completion stops there
    // and the field is edited; the Enter that ends that edit goes on as an
    // Enter does, to the completion stop.
    FormPlan s = cfg();
    // The screen and its message slot are changed together, since the form writes to the slot that
    // the screen shows. The before-input step from cfg() still reads tra_slot, so slot_showed is
    // of no use in this test.
    s.screen = &dated_screen();
    s.message_slot = &dated_slot;
    // SetUp left the reserved record in the buffer; the add has to start from a blank one.
    file(decl::TRA).clear_buffer();
    ACTION = 1;
    term.key(CTRL_HOME).type("7").key(ENTER).type("99/99/99").key(KEY_CTRLENTER);
    term.key(CTRL_HOME).type("07/04/26").key(ENTER);
    run_form(s);
    EXPECT_EQ(term.pending(), 0u);
    EXPECT_EQ(ACTION, 0);
    // Copied into plain LONG values for the comparisons.
    LONG date = TRA.DATE, doc = TRA.DOC_NUMBER;
    EXPECT_EQ(doc, 7);
    EXPECT_EQ(date, date_from_ymd(2026, 7, 4));
    // The reserved record from SetUp and the one added here.
    EXPECT_EQ(file(decl::TRA).records(), 2);
}

// Only the memo differs in the other station's version, so the form can notice the change only if
// it compares the memo as well as the record.
TEST_F(ProblemForm, AMemoChangedElsewhereIsAChange) {
    FormPlan s = cfg();
    bool changed = false;
    s.check = [&](FormRun&, int stop) {
        // The change is made once. Otherwise the second attempt would meet a fresh change and be
        // refused too.
        if (stop != 3 || changed) return;
        changed = true;
        // The other station is a child process with its own record buffer and memo, so it does not
        // touch the TRA fields being edited here. Its exit value is the error code, hence the
        // expected 0.
        EXPECT_EQ(wait_child(spawn([&] {
                      TRA_Buffer rec;
                      DataFile other(decl::TRA, &rec.RECORD, rec.MEMO.data());
                      other.open_shared();
                      other.get(reserved);
                      rec.MEMO = "their memo";
                      other.put();
                      return errorcode();
                  })),
                  0);
    };
    file(decl::TRA).get(reserved);
    ACTION = 2;
    term.key(ENTER).type("printer jam").key(ENTER);    // refused: the memo changed
    term.key(ENTER).type("printer jam").key(ENTER);    // stored over their version
    run_form(s);
    EXPECT_EQ(ACTION, 0);
    EXPECT_TRUE(slot_showed("Changed By Another Station!"));
    file(decl::TRA).get(reserved);
    // Both sides survive: our problem text from the second attempt and their memo, which was read
    // in after the refusal.
    EXPECT_EQ(TRA.PROBLEM.str(), "printer jam");
    EXPECT_EQ(TRA.MEMO.str(), "their memo");   // the memo came with the record read
}

TEST_F(ProblemForm, CompletingAReservedRecordRewritesIt) {
    FormPlan s = cfg();
    file(decl::TRA).get(reserved);
    ACTION = 5;
    term.key(ENTER).type("no dial tone").key(ENTER);
    run_form(s);
    EXPECT_EQ(ACTION, 0);
    EXPECT_TRUE(slot_showed("Record will be Added"));   // treated as an add
    // Still one record: the form showed the messages of an add but wrote over the reserved record
    // instead of adding a second.
    EXPECT_EQ(file(decl::TRA).records(), 1);
    file(decl::TRA).get(reserved);
    EXPECT_EQ(TRA.PROBLEM.str(), "no dial tone");
}

// The counterpart of completing: the form gives the record back unchanged and does not delete it.
// The caller can tell the two apart by ACTION, 0 after storing and 1 here.
TEST_F(ProblemForm, AbandoningAReservedRecordLeavesItForTheTable) {
    FormPlan s = cfg();
    file(decl::TRA).get(reserved);
    ACTION = 5;
    // Typed, back up to the number, Esc out, "No" to "Save Changes?".
    term.key(ENTER).type("half typed").key(UP).key(ESC).key(RIGHT).key(ENTER);
    run_form(s);
    EXPECT_EQ(term.pending(), 0u);
    EXPECT_EQ(ACTION, 1);   // nothing stored: the table deletes its reserved record
    EXPECT_EQ(TRA.PROBLEM.str(), "");   // the stored version came back
    LONG doc = TRA.DOC_NUMBER;
    EXPECT_EQ(doc, 1);
}

TEST_F(ProblemForm, AReservedRecordDeletedMeanwhileIsStoredAnew) {
    // A check may also have read another problem of the file meanwhile (the
    // record being completed is then no longer the current one).
    for (bool read_another : {false, true}) {
        SCOPED_TRACE(read_another);
        DataFile& f = file(decl::TRA);
        // Empties the file, both of the record from SetUp and of what the first round of the loop
        // left behind.
        f.set();
        while (!f.eof()) {
            f.next();
            f.del();
        }
        // Drops any error left by the emptying loop, so that the ASSERT below judges only the two
        // adds.
        CLRERR();
        f.clear_buffer();
        TRA.DOC_NUMBER = 2;
        f.add();
        LONG another = f.pointer();
        f.clear_buffer();
        TRA.DOC_NUMBER = 3;
        f.add();
        reserved = f.pointer();
        ASSERT_EQ(errorcode(), 0);
        FormPlan s = cfg();
        s.check = [&](FormRun&, int stop) {
            if (stop != 3) return;
            // Deletes the record from another process while the form has it open, after the text
            // was typed and before it is stored.
            EXPECT_EQ(wait_child(spawn([&] {
                          TRA_Buffer rec;
                          DataFile other(decl::TRA, &rec.RECORD, rec.MEMO.data());
                          other.open_shared();
                          other.get(reserved);
                          other.del();
                          return errorcode();
                      })),
                      0);
            if (read_another) {
                // The typed values are set aside and put back around the read. The form then sees
                // its own data in the buffer although the file last read a different record.
                RecordCopy mine = copy_of(f);
                f.get(another);
                ASSERT_EQ(errorcode(), 0);
                restore(f, mine);
            }
        };
        ACTION = 5;
        term.key(ENTER).type("kept anyway").key(ENTER);
        run_form(s);
        EXPECT_EQ(ACTION, 0);
        // The other problem and the newly added one; the deleted record no longer counts.
        EXPECT_EQ(f.records(), 2);
        EXPECT_EQ(TRA.PROBLEM.str(), "kept anyway");
        // A new record number shows that the text was added, and not written over the record that
        // happened to be current.
        EXPECT_NE(f.pointer(), reserved);
        EXPECT_NE(f.pointer(), another);
        f.get(another);
        EXPECT_EQ(TRA.PROBLEM.str(), "");   // the other problem is untouched
    }
}

}  // namespace
}  // namespace kova::forms::testing

namespace kova::forms::testing {
namespace {

// ---- The table's own keys and a descending order ---------------------------------------

TEST_F(FormsTest, OwnKeyMarksTheRowAndMovesTheBarDown) {
    add_numbered(10);
    std::vector<std::string> marks;
    int bar_after = 0;
    // Gives each row a blank mark as it is read, so the strings below have one character per row.
    // A row that scrolls in later gets its blank here too.
    table_plan_in_use.build_row = [](PageRow& r) { r.extra.fill(' '); };
    table_plan_in_use.on_key = [&](TableRun& run, key::Code k) {
        // Returning false leaves the key to the table's normal handling; true says it is dealt
        // with.
        if (!table_key_is(KEY_TAG, k)) return false;
        // If the record can't be read, the key counts as handled but the row is not marked and the
        // bar stays.
        if (!run.read_highlighted()) return true;
        // Mark and redraw come before down(), because down() changes which row the bar is on and
        // may scroll the page.
        run.page().set_extra(run.bar(), "*");
        run.draw_row(run.bar());
        run.down();
        return true;
    };
    table_plan_in_use.draw_counter = [&](TableRun& run) {
        if (h.next_stop() != 3) return;
        std::string m;
        for (int i = 1; i <= run.page().count(); ++i) m += run.page().row(i)->extra[0];
        marks.push_back(m);
        bar_after = run.bar();
    };
    // Ctrl-T on rows 1 and 2, then on the last row (the page scrolls on).
    term.keys({KEY_TAG, key::ctrl('t'), END, KEY_TAG, ESC});
    TESTTABLE();
    EXPECT_EQ(term.pending(), 0u);
    // The first page and one pass after each of the three tag keys; End adds none.
    ASSERT_EQ(marks.size(), 4u);
    EXPECT_EQ(marks[1], "*       ");
    EXPECT_EQ(marks[2], "**      ");   // the lower-case letter matches too
    // Row 8 marked, then the page scrolled on by one: the marks move up a row.
    EXPECT_EQ(marks[3], "*     * ");
    EXPECT_EQ(bar_after, 8);
}

TEST_F(FormsTest, DescendingTableReadsFromTheHighestKey) {
    add_numbered(12);
    table_plan_in_use.descending = true;
    std::vector<std::vector<std::string>> pages;
    table_plan_in_use.draw_counter = [&](TableRun&) {
        if (h.next_stop() == 3) pages.push_back(table_codes());
    };
    term.keys({PGDN, CTRL_PGUP, END, DOWN, ESC});
    TESTTABLE();
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(pages[0], (std::vector<std::string>{"011", "010", "009", "008", "007", "006", "005", "004"}));
    // Only four records are left after the first page, yet the page stays full: it ends at the
    // lowest code, 000, and begins with four rows already seen.
    EXPECT_EQ(pages[1], (std::vector<std::string>{"007", "006", "005", "004", "003", "002", "001", "000"}));
    EXPECT_EQ(pages[2], pages[0]);
    // End puts the bar on row 8, so Down scrolls by one: 011 leaves at the top and 003 comes in at
    // the bottom.
    EXPECT_EQ(pages[3], (std::vector<std::string>{"010", "009", "008", "007", "006", "005", "004", "003"}));
}

}  // namespace
}  // namespace kova::forms::testing
