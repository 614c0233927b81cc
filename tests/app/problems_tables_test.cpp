// The problem tables: their screens, adding by reserving the next number,
// copy-add and multi-add, the locator, and the tag keys of SHO_DAT with its
// counter box; bad input (a tag whose problem is gone, a reservation deleted
// by another station).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <optional>

#include "problems_fixture.h"

namespace kova::test {
namespace {

using namespace kova::key;

const std::string MARK = "\xFB";

struct ProblemTables : ProblemsTest {
    static std::string counter(std::string_view s) { return justify_text(s, 13, "C"); }
    // What the mark column shows on rows 1..n.
    std::string marks(int n) const {
        std::string s;
        for (int r = 1; r <= n; ++r) s += tag_mark(r) == MARK ? 'x' : '.';
        return s;
    }
};

TEST_F(ProblemTables, BothTablesListTheProblemsInNumberOrder) {
    add_problems({{3, "Cy Client", "Bob Roe", "YES", 0}, {1, "Ann Client", "Cy Dee", "NO", 0},
                  {2, "Bo Client", "", "NO", 0}});
    change_problem(1, [this] {
        TRA.DATE = today;
        TRA.PRIORITY = 4;
        TRA.LAN = 12;
    });
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(tag_docs(4), (std::vector<std::string>{num6(1), num6(2), num6(3), "      "}));
    std::string row = at(3, 1, 80);
    EXPECT_EQ(row.substr(11, 16), std::string("Cy Dee") + std::string(9, ' ') + "\xB3");
    EXPECT_EQ(row.substr(27, 10), "Ann Client");
    EXPECT_EQ(row.substr(50, 8), "12/22/26");
    EXPECT_EQ(row.substr(62, 2), " 4");
    EXPECT_EQ(row.substr(68, 3), " 12");
    EXPECT_EQ(row.substr(73, 3), "NO ");
    for (int c : {3, 11, 27, 50, 59, 68, 72, 78}) EXPECT_EQ(row[static_cast<std::size_t>(c - 1)], '\xB3') << c;
    EXPECT_EQ(at(1, 1, 80), "Locate         0<--- DOC                            Show Problems by DOC Number ");
    EXPECT_EQ(at(2, 4, 7), "DOC No.");
    EXPECT_EQ(at(2, 12, 13), "Administrator");
    EXPECT_EQ(at(2, 28, 6), "Client");
    EXPECT_EQ(at(2, 51, 4), "Date");
    EXPECT_EQ(at(2, 60, 8), "Priority");
    EXPECT_EQ(at(2, 69, 12), "LAN Fixed   ");
    EXPECT_EQ(tag_counter(), counter("0/3"));
    EXPECT_EQ(tag_bar(), 1);
    EXPECT_EQ(attr_at(1, 1), 0x1B);    // light cyan on blue
    EXPECT_EQ(attr_at(3, 1), 0x4F);    // the corner marks: white on red
    EXPECT_EQ(attr_at(22, 66), 0x7F);  // the counter: white on light grey
    EXPECT_EQ(at(21, 65, 13), "Total Records");
    EXPECT_EQ(at(23, 65, 13), "Records Found");
    EXPECT_EQ(at(19, 2, 10), "^=Ctrl-Key");
    EXPECT_EQ(attr_at(19, 2), 0x1B);   // a key: light cyan on blue
    EXPECT_EQ(attr_at(19, 3), 0x1F);   // its text: white on blue
    EXPECT_EQ(at(23, 20, 14), "^S    to Query");
    EXPECT_EQ(at(23, 45, 10), "@T Tag All");
    EXPECT_EQ(at(24, 45, 12), "@U Untag All");
    EXPECT_EQ(at(19, 65, 14), "Esc or F2=Quit");

    ASSERT_TRUE(runs_out([] { TASK_VAN(); }));
    EXPECT_EQ(van_doc(1), num6(1));
    EXPECT_EQ(van_doc(3), num6(3));
    EXPECT_EQ(at(4, 62, 2), " 4");     // the priority one column further left
    EXPECT_EQ(at(4, 2, 1), " ");       // no mark column
    EXPECT_EQ(at(2, 1, 25), "Locate         0<--- DOC ");
    EXPECT_EQ(at(2, 52, 29), "  Show Problem by DOC Number ");
    EXPECT_EQ(at(3, 69, 10), "LAN Fixed ");
    EXPECT_EQ(at(21, 29, 19), "^C to Copy a Record");
    EXPECT_EQ(at(20, 64, 14), "Esc or F2=Quit");
}

// Every text of both legends and title rows at its place and in its
// colours: keys light cyan on blue, their texts white on blue, headings
// white on black, the counter's labels yellow on blue.
TEST_F(ProblemTables, TheLegendsAndTitlesOfBothTables) {
    numbered(2);
    constexpr uint8_t KEY = 0x1B, TEXT = 0x1F, BAND = 0x1B, HEADING = 0x0F, LABEL = 0x1E;
    struct Part {
        std::string text;
        uint8_t attr;
    };
    struct Item {
        int row, col;   // window row and column
        std::vector<Part> parts;
    };
    const std::vector<Item> tag_items = {
        {1, 1, {{"Locate", BAND}}}, {1, 17, {{"<--- DOC   ", BAND}}},
        {1, 47, {{"      Show Problems by DOC Number ", BAND}}},
        {2, 4, {{"DOC No.", HEADING}}}, {2, 12, {{"Administrator", HEADING}}}, {2, 28, {{"Client", HEADING}}},
        {2, 51, {{"Date", HEADING}}}, {2, 60, {{"Priority", HEADING}}}, {2, 69, {{"LAN Fixed   ", HEADING}}},
        {19, 2, {{"^", KEY}, {"=Ctrl-Key", TEXT}}}, {20, 2, {{"@", KEY}, {"=Alt-Key", TEXT}}},
        {21, 2, {{"Ins", KEY}, {" to Add", TEXT}}}, {22, 2, {{"Del", KEY}, {" to Delete", TEXT}}},
        {23, 2, {{"Enter", KEY}, {" to Change", TEXT}}},
        {19, 20, {{"^M", KEY}, {" to Multi-Add", TEXT}}}, {20, 20, {{"^C", KEY}, {" to Copy Record", TEXT}}},
        {21, 20, {{"^PgUp", KEY}, {" Goto First Record", TEXT}}},
        {22, 20, {{"^PgDn", KEY}, {" Goto Last Record", TEXT}}}, {23, 20, {{"^S", KEY}, {"    to Query", TEXT}}},
        {19, 45, {{"^T", KEY}, {" Tag a Record", TEXT}}}, {20, 45, {{"^U", KEY}, {" Untag a Record", TEXT}}},
        {21, 45, {{"^N ", KEY}, {"Next Tag", TEXT}}}, {22, 45, {{"^P ", KEY}, {"Previous Tag", TEXT}}},
        {23, 45, {{"@T", KEY}, {" Tag All", TEXT}}}, {24, 45, {{"@U", KEY}, {" Untag All", TEXT}}},
        {19, 65, {{"Esc ", KEY}, {"or", TEXT}, {" F2", KEY}, {"=Quit", TEXT}}},
        {20, 65, {{"F1", KEY}, {"=Help", TEXT}}},
        {21, 65, {{"Total Records", LABEL}}}, {23, 65, {{"Records Found", LABEL}}},
    };
    const std::vector<Item> van_items = {
        {1, 1, {{"Locate", BAND}}}, {1, 17, {{"<--- DOC ", BAND}}},
        {1, 52, {{"  Show Problem by DOC Number ", BAND}}},
        {2, 4, {{"DOC No.", HEADING}}}, {2, 12, {{"Administrator", HEADING}}}, {2, 28, {{"Client", HEADING}}},
        {2, 51, {{"Date", HEADING}}}, {2, 60, {{"Priority", HEADING}}}, {2, 69, {{"LAN", HEADING}}},
        {2, 73, {{"Fixed ", HEADING}}},
        {19, 5, {{"^", KEY}, {"=Ctrl-Key", TEXT}}}, {20, 5, {{"@", KEY}, {"=Alt-Key", TEXT}}},
        {21, 5, {{"Ins", KEY}, {" to Add", TEXT}}}, {22, 5, {{"Del", KEY}, {" to Delete", TEXT}}},
        {23, 5, {{"Enter", KEY}, {" to Change", TEXT}}},
        {19, 29, {{"^M", KEY}, {" to Multi-Add", TEXT}}}, {20, 29, {{"^C", KEY}, {" to Copy a Record", TEXT}}},
        {21, 29, {{"^PgUp", KEY}, {" Go to First Record", TEXT}}},
        {22, 29, {{"^PgDn", KEY}, {" Go to Last Record", TEXT}}},
        {19, 64, {{"Esc", KEY}, {" or ", TEXT}, {"F2", KEY}, {"=Quit", TEXT}}},
        {20, 64, {{"F1", KEY}, {"=Help", TEXT}}},
    };
    for (bool tag : {true, false}) {
        SCOPED_TRACE(tag ? "SHO_DAT" : "TASK_VAN");
        if (tag) ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
        else ASSERT_TRUE(runs_out([] { TASK_VAN(); }));
        const int top = tag ? 0 : 1;   // the window's first screen row, less one
        for (const Item& it : tag ? tag_items : van_items) {
            int col = it.col;
            for (const Part& p : it.parts) {
                SCOPED_TRACE(std::to_string(it.row) + "," + std::to_string(col) + " \"" + p.text + "\"");
                EXPECT_EQ(at(it.row + top, col, static_cast<int>(p.text.size())), p.text);
                for (int i = 0; i < static_cast<int>(p.text.size()); ++i)
                    EXPECT_EQ(attr_at(it.row + top, col + i), p.attr) << i;
                col += static_cast<int>(p.text.size());
            }
        }
        // The locator, white on blue; the line across row 18.
        EXPECT_EQ(attr_at(1 + top, 16), 0x1F);
        EXPECT_EQ(at(18 + top, 1, 80), std::string(80, '\xC4'));
        FILEOPEN_TRA = FILEOPEN_TF_ = 0;
    }
    EXPECT_EQ(sho_dat_screen().help, "SDOC");
    EXPECT_EQ(task_van_screen().help, "SDOC");
    EXPECT_EQ(sho_dat_screen().rows, 24);
    EXPECT_EQ(task_van_screen().rows, 23);
}

TEST_F(ProblemTables, AStoredProblemIsShownInBothTablesWithTheBarOnIt) {
    reference_data();
    numbered(20);
    term.key(INS).key(ENTER).key(ENTER).type("3").key(ENTER).type("5").key(ENTER).type("Ann Lee").key(ENTER);
    term.type("A01").type("x").key(ENTER).keys({ENTER, ENTER, ENTER}).type("Bob Roe").key(ENTER);
    term.key(KEY_CTRLENTER);
    ASSERT_TRUE(runs_out([] { TASK_VAN(); }));
    // Positioned on the new problem, 21, with three rows above it.
    EXPECT_EQ(van_doc(1), num6(18));
    EXPECT_EQ(van_doc(4), num6(21));
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(tag_doc(1), num6(1));
    term.key(CTRL_PGDN);
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(tag_doc(15), num6(21));
    EXPECT_EQ(tag_bar(), 15);
    EXPECT_EQ(at(17, 1, 1), " ");   // nothing more below
    EXPECT_EQ(at(3, 1, 1), "\x18");  // more above
}

TEST_F(ProblemTables, CopyAddTakesTheNextNumberAndEverythingElseFromTheRow) {
    reference_data();
    numbered(57);
    term.key(DOWN).key(ctrl('C')).pause_ms(50);
    std::vector<TRA_Record> while_open;
    at_pause([&while_open] { while_open = problems(); });
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(form(5, 14, 6), "58    ");   // being edited
    EXPECT_EQ(form(7, 14, 8), "Client 2");
    ASSERT_EQ(while_open.size(), 58u);
    EXPECT_EQ(LONG{while_open.back().DOC_NUMBER}, 58);
    EXPECT_EQ(while_open.back().CLIENT_LN.str(), "Client 2");   // the reservation is the copy
}

TEST_F(ProblemTables, MultiAddAddsUntilAFormIsAbandoned) {
    reference_data();
    numbered(2);
    auto one = [this] {
        term.key(ENTER).key(ENTER).type("1").key(ENTER).type("5").key(ENTER).type("Ann Lee").key(ENTER);
        term.type("A01").type("x").key(ENTER).keys({ENTER, ENTER, ENTER}).type("Bob Roe").key(ENTER);
        term.key(KEY_CTRLENTER);
    };
    term.key(ctrl('M')).pause_ms(50);
    std::vector<LONG> while_open;
    at_pause([&while_open] { while_open = doc_numbers(); });
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(at(25, 1, 80), justify_text("Multi-Add Mode", 80, "C"));
    EXPECT_EQ(while_open, (std::vector<LONG>{1, 2, 3}));   // the first reservation
    EXPECT_EQ(doc_numbers(), (std::vector<LONG>{1, 2}));     // taken back when the run ended

    term.key(ctrl('M'));
    one();
    one();
    term.key(KEY_CTRLESC);   // the third form: nothing changed, nothing asked
    term.key(ESC);
    run([] { SHO_DAT(); });
    EXPECT_EQ(doc_numbers(), (std::vector<LONG>{1, 2, 3, 4}));
    EXPECT_EQ(problems()[3].CLIENT_LN.str(), "Ann Lee");
}

TEST_F(ProblemTables, TypingANumberLocatesTheProblem) {
    numbered(40);
    struct Case {
        const char* typed;
        int first, bar;
    };
    for (const Case& c : std::vector<Case>{{"12", 9, 4}, {"2", 1, 2}, {"99", 37, 4}}) {
        SCOPED_TRACE(c.typed);
        term.type(c.typed);
        ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
        EXPECT_EQ(tag_doc(1), num6(c.first));
        EXPECT_EQ(tag_bar(), c.bar);
    }
}

// Document numbers are six digits wide on every screen: the tables reserve
// none past 999,999, since such a number shows as "######" and cannot be
// taken past the number stop. The refusal adds nothing and says why.
TEST_F(ProblemTables, NoDocumentNumberIsReservedPast999999) {
    const std::string refusal = "No more document numbers: 999999 is the last!";
    struct Case {
        const char* name;
        LONG highest;
        key::Code k;
        bool vanilla;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"Ins below the limit", 999998, INS, false, false},
        {"Ins at the limit", 999999, INS, false, true},
        {"copy-add at the limit", 999999, ctrl('C'), false, true},
        {"multi-add at the limit", 999999, ctrl('M'), false, true},
        {"a number already past the limit", 1000000, INS, false, true},
        {"vanilla Ins at the limit", 999999, INS, true, true},
        {"vanilla Ins below the limit", 999998, INS, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            Open o(decl::TRA, FILEOPEN_TRA, "TRACK");
            file(decl::TRA).set();
            for (file(decl::TRA).next(); errorcode() == 0; file(decl::TRA).next()) file(decl::TRA).del();
            CLRERR();
        }
        add_problems({{1, "Ann Lee", "Bob Roe"}, {c.highest, "Cy Dee", "Bob Roe"}});
        term.key(c.k);
        if (c.vanilla) ASSERT_TRUE(runs_out([] { TASK_VAN(); }));
        else ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
        EXPECT_EQ(shown(refusal), c.refused);
        if (c.refused) {
            EXPECT_EQ(doc_numbers(), (std::vector<LONG>{1, c.highest}));   // nothing reserved
            // The message is answered and the table goes on: Esc closes it.
            term.key(c.k).key(ENTER).key(ESC);
            if (c.vanilla) run([] { TASK_VAN(); });
            else run([] { SHO_DAT(); });
            EXPECT_EQ(doc_numbers(), (std::vector<LONG>{1, c.highest}));
        } else {
            EXPECT_EQ(form(5, 14, 6), "999999");   // reserved, and taken back when the keys ran out
            EXPECT_EQ(doc_numbers(), (std::vector<LONG>{1, 999998}));
        }
        FILEOPEN_TRA = 0;
        FILEOPEN_CLI = 0;
        FILEOPEN_SER = 0;
        FILEOPEN_TRC = 0;
        FILEOPEN_TF_ = 0;
    }
}

// ---- Tags -----------------------------------------------------------------------

TEST_F(ProblemTables, TagUntagAndTheCounter) {
    std::vector<LONG> ids = numbered(10);
    // Three tagged, the bar moving down after each; back up and untag one.
    term.keys({ctrl('T'), ctrl('T'), ctrl('T'), UP, UP, ctrl('U')});
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(marks(5), "x.x..");
    EXPECT_EQ(tag_counter(), counter("2/10"));
    EXPECT_EQ(tag_bar(), 3);
    EXPECT_EQ(tagged(), (std::vector<LONG>{ids[0], ids[2]}));
}

// Each tag takes the counter's next value, and tags are listed in the order
// of their values: the order in which the problems were tagged.
TEST_F(ProblemTables, TagsAreListedInTheOrderTheyWereSet) {
    std::vector<LONG> ids = numbered(6);
    auto in_value_order = [] {
        std::vector<LONG> v;
        BYTE here = 0;
        OPENTF_(here);
        for (LONG r = FSTTAG_(1); r != 0; r = NXTTAG_(1)) v.push_back(r);
        CLOSETF_(here);
        return v;
    };
    // Problem 5, then 2, then 4 (the bar moves down after each tag).
    term.keys({DOWN, DOWN, DOWN, DOWN, ctrl('T'), UP, UP, UP, UP, ctrl('T'), DOWN, ctrl('T')});
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(marks(6), ".x.xx.");
    EXPECT_EQ(in_value_order(), (std::vector<LONG>{ids[4], ids[1], ids[3]}));

    // Untag-all sets the counter back; tag-all then gives every problem the
    // next value in document-number order, problem 6 (tagged just before)
    // included: it takes its new, last value.
    TAGS_AT_START = 0;
    term.keys({alt('U'), END, ctrl('T'), alt('T')});
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(in_value_order(), ids);
}

TEST_F(ProblemTables, TaggingOnTheLastRowScrollsOneProblemOn) {
    numbered(20);
    term.keys({END, ctrl('T')});
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(tag_doc(1), num6(2));
    EXPECT_EQ(tag_doc(15), num6(16));
    EXPECT_EQ(tag_bar(), 15);
    EXPECT_EQ(tag_mark(14), MARK);   // problem 15, tagged, one row up now
    // F9 (the tagged reports, not part of the program yet) changes nothing.
    term.keys({END, ctrl('T'), F9});
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(tag_doc(15), num6(16));
    EXPECT_EQ(tag_bar(), 15);
}

TEST_F(ProblemTables, ARowScrolledInIsDrawnAsAFreshPageDrawsIt) {
    // A one-row scroll moves the page area and draws the row that came in:
    // that row, separators and colours included, must be what the table
    // shows when it opens on the same page, and stay so after a redraw.
    numbered(20);
    auto cells = [this] {
        std::string s;
        for (const platform::Cell& c : term.grid()) {
            s += static_cast<char>(c.ch);
            s += static_cast<char>(c.attr);
        }
        return s;
    };
    // The table opened with the bar on `row` over problem `doc` (as when it
    // is re-entered), its keys then pressed.
    auto shows = [&](void (*table)(), LONG doc, int row, std::initializer_list<key::Code> keys) {
        std::optional<Open> keep;   // a caller with the file open hands over its buffer
        if (doc != 0) {
            keep.emplace(decl::TRA, FILEOPEN_TRA, "TRACK");
            TRA.clear();
            TRA.DOC_NUMBER = doc;
            TABLE_REENTRY = static_cast<BYTE>(row);
            ACTION = 100;
        } else {
            ACTION = 0;
        }
        term.keys(keys);
        EXPECT_TRUE(runs_out(table));
        ACTION = 0;
        return cells();
    };
    struct Case {
        const char* name;
        std::initializer_list<key::Code> keys;   // from the first page
        LONG doc;                                // the same page opened afresh: bar on doc
        int row;
    };
    const Case cases[] = {
        {"Down on the last row", {END, DOWN}, 16, 15},
        {"Down on the last row, then a redraw", {END, DOWN, F8, ESC}, 16, 15},
        {"twice", {END, DOWN, DOWN}, 17, 15},
        {"Up on the first row", {END, DOWN, DOWN, HOME, UP}, 2, 1},
        {"Up on the first row, then a redraw", {END, DOWN, DOWN, HOME, UP, F8, ESC}, 2, 1},
    };
    for (auto [name, table] : {std::pair{"SHO_DAT", &SHO_DAT}, std::pair{"TASK_VAN", &TASK_VAN}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + ": " + c.name);
            std::string scrolled = shows(table, 0, 0, c.keys);
            std::string shown_scrolled = term.dump();
            std::string fresh = shows(table, c.doc, c.row, {});
            for (int r = 1; r <= 25; ++r) {
                auto row_of = [r](const std::string& g) { return g.substr((r - 1) * 160, 160); };
                EXPECT_EQ(row_of(scrolled), row_of(fresh)) << "screen row " << r << "\n" << shown_scrolled;
            }
        }
    }
}

TEST_F(ProblemTables, TheBarStaysWhenTagsDoNotMoveDown) {
    numbered(4);
    TAG_MOVES_DOWN = 0;
    term.keys({DOWN, ctrl('T'), ctrl('f')});   // a letter key matches in either case
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(marks(4), "....");   // tagged, then reversed again
    EXPECT_EQ(tag_bar(), 2);
    term.keys({DOWN, ctrl('F')});
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(marks(4), ".x..");
    EXPECT_EQ(tag_counter(), counter("1/4"));
}

TEST_F(ProblemTables, FlipAllReversesEveryTag) {
    std::vector<LONG> ids = numbered(10);
    TAGS_AT_START = 0;   // keep the tags set here
    tag({ids[1], ids[4], ids[7]});
    term.key(alt('F'));
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(marks(10), "x.xx.xx.xx");
    std::vector<LONG> want;
    for (int i : {0, 2, 3, 5, 6, 8, 9}) want.push_back(ids[static_cast<std::size_t>(i)]);
    EXPECT_EQ(tagged(), want);
    EXPECT_EQ(at(25, 1, 80), justify_text("", 80, "C"));   // the message line is closed again
}

TEST_F(ProblemTables, TagAllAndUntagAll) {
    numbered(10);
    term.key(alt('T'));
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(marks(10), "xxxxxxxxxx");
    EXPECT_EQ(tag_counter(), counter("10/10"));
    EXPECT_EQ(tagged().size(), 10u);

    TAGS_AT_START = 0;
    term.key(alt('U'));
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(marks(10), "..........");
    EXPECT_EQ(tag_counter(), counter("0/10"));
    EXPECT_TRUE(tagged().empty());
}

TEST_F(ProblemTables, NextAndPreviousTag) {
    std::vector<LONG> ids = numbered(40);
    TAGS_AT_START = 0;
    tag({ids[7], ids[29]});   // problems 8 and 30
    term.key(ctrl('N'));
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(tag_doc(tag_bar()), num6(8));
    EXPECT_EQ(tag_mark(tag_bar()), MARK);

    term.keys({ctrl('N'), ctrl('N')});
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(tag_doc(tag_bar()), num6(30));
    EXPECT_EQ(tag_doc(1), num6(27));   // three rows above it

    term.keys({ctrl('N'), ctrl('N'), ctrl('P')});
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(tag_doc(tag_bar()), num6(8));

    // No further tag: the walk ends on the last problem.
    term.keys({ctrl('N'), ctrl('N'), ctrl('N')});
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(tag_doc(tag_bar()), num6(40));
}

// A walk longer than the reads the table batches together (a few thousand
// problems a read transaction) reaches a tag past the batches, both ways.
TEST_F(ProblemTables, NextAndPreviousTagOverManyProblems) {
    constexpr LONG N = 9000;
    {
        Open o(decl::TRA, FILEOPEN_TRA, "TRACK");
        DataFile& f = file(decl::TRA);
        f.stream();
        for (LONG d = 1; d <= N; ++d) {
            TRA.clear();
            TRA.DOC_NUMBER = d;
            f.add();
        }
        f.flush();
        ASSERT_EQ(errorcode(), 0) << error_detail();
        TRA.clear();
    }
    TAGS_AT_START = 0;
    tag({N - 1, 2});   // record numbers are the document numbers here
    term.key(ctrl('N'));
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(tag_doc(tag_bar()), num6(2));
    term.keys({ctrl('N'), ctrl('N')});
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(tag_doc(tag_bar()), num6(N - 1));
    term.keys({CTRL_PGDN, ctrl('P')});
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(tag_doc(tag_bar()), num6(N - 1));
    term.keys({CTRL_PGDN, ctrl('P'), ctrl('P')});
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(tag_doc(tag_bar()), num6(2));
}

// The highlighted problem itself is passed over, its neighbour is not.
TEST_F(ProblemTables, NextAndPreviousTagReachTheNeighbouringProblem) {
    std::vector<LONG> ids = numbered(6);
    TAGS_AT_START = 0;
    tag({ids[1], ids[2]});   // problems 2 and 3
    term.keys({DOWN, DOWN, ctrl('P')});
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(tag_doc(tag_bar()), num6(2));
    term.keys({DOWN, ctrl('N')});
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(tag_doc(tag_bar()), num6(3));
}

TEST_F(ProblemTables, TagsLeftFromBeforeAtTheStart) {
    std::vector<LONG> ids = numbered(3);
    struct Case {
        BYTE setting;
        const char* answer;   // to "Clear previous tags?" (nullptr: not asked)
        std::string marks;
    };
    for (const Case& c : std::vector<Case>{{2, "N", "x.."}, {2, "Y", "..."}, {0, nullptr, "x.."},
                                           {1, nullptr, "..."}}) {
        SCOPED_TRACE(c.setting);
        tag({ids[0]});
        TAGS_AT_START = c.setting;
        if (c.answer) term.type(c.answer).key(ENTER);
        ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
        EXPECT_EQ(marks(3), c.marks);
        EXPECT_EQ(term.pending(), 0u);
    }
    // Asked only when there is a tag: the key goes to the table.
    BYTE here = 0;
    OPENTF_(here);
    NEWTAG_(1);
    CLOSETF_(here);
    TAGS_AT_START = 2;
    term.key(DOWN);
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(tag_bar(), 2);
}

TEST_F(ProblemTables, TheQuestionAboutPreviousTags) {
    std::vector<LONG> ids = numbered(3);
    tag({ids[1]});
    TAGS_AT_START = 2;
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_TRUE(shown("Clear previous tags?"));
}

// ---- Bad input ----------------------------------------------------------------------

TEST_F(ProblemTables, ATagWhoseProblemWasDeletedHarmsNothing) {
    std::vector<LONG> ids = numbered(20);
    TAGS_AT_START = 0;
    tag({ids[4], ids[11]});
    {
        Open o(decl::TRA, FILEOPEN_TRA, "TRACK");
        file(decl::TRA).get(ids[4]);
        file(decl::TRA).del();
        ASSERT_EQ(errorcode(), 0);
    }
    term.key(ctrl('N'));
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(tag_doc(tag_bar()), num6(12));   // the tag of the deleted problem is not met
    EXPECT_EQ(tag_counter(), counter("2/19"));   // but still counted, as the tag file holds it
}

TEST_F(ProblemTables, TablesFollowAnotherStationsAddsAndDeletesWhileTheyWait) {
    // This station waits on the last page; another adds a problem and later
    // deletes it. Without a key pressed here, the corner marks and the
    // counter follow the file.
    numbered(20);
    auto other_station = [](bool add) {
        int rc = wait_child(spawn([add] {
            FILEOPEN_TRA = 0;
            DataFile& f = file(decl::TRA);
            f.open_shared();
            TRA.clear();
            TRA.DOC_NUMBER = 21;
            if (add) {
                f.add();
            } else {
                f.get(TRA_Buffer::DOC_KEY);
                if (errorcode()) return 3;
                f.del();
            }
            return errorcode() ? 4 : 0;
        }));
        EXPECT_EQ(rc, 0);
    };
    const std::string UP_MARK = "\x18", DOWN_MARK = "\x19", NONE = " ";
    struct Look {
        std::string bottom_left, bottom_right, top, count;
    };
    struct Case {
        const char* name;
        void (*table)();
        int bottom_row;   // screen row of the bottom corner marks
        bool counter;
    };
    const Case cases[] = {{"SHO_DAT", &SHO_DAT, 17, true}, {"TASK_VAN", &TASK_VAN, 18, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto look = [&] {
            return Look{at(c.bottom_row, 1, 1), at(c.bottom_row, 80, 1), at(c.bottom_row - 14, 1, 1),
                        c.counter ? tag_counter() : std::string()};
        };
        Look before, added;
        bool adding = true;
        const long base = term.waited_ms();
        h.set_idle(
            [&] {
                if (adding) {   // the first look: on the last page, nothing below it
                    adding = false;
                    before = look();
                    other_station(true);
                } else if (term.waited_ms() - base >= 800 && added.top.empty()) {
                    added = look();
                    other_station(false);
                }
            },
            10);
        term.key(CTRL_PGDN).pause_ms(800).pause_ms(1000);
        ASSERT_TRUE(runs_out(c.table));
        h.clear_idle();
        const Look deleted = look();
        EXPECT_EQ(before.bottom_left, NONE);
        EXPECT_EQ(added.bottom_left, DOWN_MARK);
        EXPECT_EQ(added.bottom_right, DOWN_MARK);
        EXPECT_EQ(deleted.bottom_left, NONE);
        EXPECT_EQ(deleted.bottom_right, NONE);
        for (const Look* l : std::initializer_list<const Look*>{&before, &added, &deleted}) EXPECT_EQ(l->top, UP_MARK);
        if (c.counter) {
            EXPECT_EQ(before.count, counter("0/20"));
            EXPECT_EQ(added.count, counter("0/21"));
            EXPECT_EQ(deleted.count, counter("0/20"));
        }
    }
}

// While the form is open on the reserved number 4, another station can
// neither hold, change nor delete that record: it is this station's until
// it is stored or taken back.
TEST_F(ProblemTables, AReservationIsClosedToOtherStationsWhileItsFormIsOpen) {
    reference_data();
    numbered(3);
    enum class Try { hold, change, remove };
    struct Case {
        const char* name;
        Try attempt;
        bool complete;   // the form stores the problem (else Esc takes it back)
    };
    const Case cases[] = {
        {"hold, then Esc", Try::hold, false},
        {"change, then Esc", Try::change, false},
        {"delete, then Esc", Try::remove, false},
        {"delete, then complete", Try::remove, true},
        {"change, then complete", Try::change, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int other = -1;
        at_pause([&other, &c] {
            other = wait_child(spawn([&c] {
                FILEOPEN_TRA = 0;
                DataFile& f = file(decl::TRA);
                f.open_shared();
                TRA.clear();
                TRA.DOC_NUMBER = 4;
                f.get(TRA_Buffer::DOC_KEY);
                if (errorcode()) return 3;
                if (!f.reserved_elsewhere()) return 4;
                switch (c.attempt) {
                    case Try::hold: f.hold(0.1); f.get(f.pointer()); break;
                    case Try::change: TRA.CLIENT_LN = "Other Station"; f.put(); break;
                    case Try::remove: f.del(); break;
                }
                return errorcode() == err::RECORD_HELD ? 0 : 5;
            }));
        });
        term.key(INS).pause_ms(50);
        if (c.complete) {
            term.key(ENTER).key(ENTER).type("3").key(ENTER).type("5").key(ENTER).type("Ann Lee").key(ENTER);
            term.type("A01").type("x").key(ENTER).keys({ENTER, ENTER, ENTER}).type("Bob Roe").key(ENTER);
            term.key(KEY_CTRLENTER).key(ESC);
        } else {
            term.key(KEY_CTRLESC).key(ESC);
        }
        run([] { SHO_DAT(); });
        EXPECT_EQ(other, 0);
        if (c.complete) {
            ASSERT_EQ(doc_numbers(), (std::vector<LONG>{1, 2, 3, 4}));
            EXPECT_EQ(problems()[3].CLIENT_LN.str(), "Ann Lee");
            Open o(decl::TRA, FILEOPEN_TRA, "TRACK");
            TRA.DOC_NUMBER = 4;
            file(decl::TRA).get(TRA_Buffer::DOC_KEY);
            file(decl::TRA).del();   // for the next case
            ASSERT_EQ(errorcode(), 0) << error_detail();
        } else {
            EXPECT_EQ(doc_numbers(), (std::vector<LONG>{1, 2, 3}));
        }
        Reservations left = reservations_of(decl::TRA, path("TRACK.dat"));
        EXPECT_TRUE(left.held.empty() && left.orphaned.empty());
        EXPECT_FALSE(std::filesystem::exists(path("ERROR.LOG")));
    }
}

// Another station's table opening the problem being added says so at once.
TEST_F(ProblemTables, AProblemBeingAddedElsewhereIsNotOpenedForAChangeOrADelete) {
    reference_data();
    numbered(3);
    std::string change_said, delete_said;
    at_pause([&change_said, &delete_said] {
        auto at_other = [](key::Code k, std::string& said) {
            Pipe out;
            int rc = wait_child(station(
                [k](platform::HeadlessTerminal& t) { t.key(CTRL_PGDN).key(k).pause_ms(20).key(ENTER).key(ESC); },
                [&out] {
                    out.close_read();
                    // What the screen shows whenever it waits for a key.
                    screen::handler().set_idle([&out] {
                        for (int r = 1; r <= 25; ++r) {
                            for (char ch : screen::handler().row_text(r)) out.send(ch);
                            out.send('\n');
                        }
                    }, 10);
                    TAGS_AT_START = 0;
                    SHO_DAT();
                }));
            out.close_write();
            for (char ch; (ch = out.receive()) != 0;) said += ch;   // every wait's line
            EXPECT_EQ(rc, 0);
        };
        at_other(ENTER, change_said);
        at_other(DEL, delete_said);
    });
    term.key(INS).pause_ms(50).key(KEY_CTRLESC).key(ESC);
    run([] { SHO_DAT(); });
    EXPECT_NE(change_said.find("Being Added At Another Station!"), std::string::npos) << change_said;
    EXPECT_NE(delete_said.find("Being Added At Another Station!"), std::string::npos) << delete_said;
    EXPECT_EQ(doc_numbers(), (std::vector<LONG>{1, 2, 3}));
}

// The one way a reservation slips from its station: its file closed and
// opened again while the form is open (as a command from the form does),
// and another station storing the record it found left meanwhile. The
// completion then meets the change as a change does.
TEST_F(ProblemTables, ACompletionMeetsAChangeMadeWhileItsReservationWasLost) {
    reference_data();
    numbered(3);
    // The other station opens the file before this one does (a connection
    // must not be carried across fork), and changes number 4 when told.
    Pipe opened, go, done;
    pid_t other = spawn([&] {
        opened.close_read();
        go.close_write();
        done.close_read();
        FILEOPEN_TRA = 0;
        DataFile& f = file(decl::TRA);
        f.open_shared();
        if (errorcode()) return 3;
        opened.send('o');
        if (go.receive() != 'g') return 4;
        TRA.clear();
        TRA.DOC_NUMBER = 4;
        f.get(TRA_Buffer::DOC_KEY);
        if (errorcode()) return 5;
        TRA.CLIENT_LN = "Other Station";
        TRA.PRIORITY = 9;
        f.put();
        done.send('d');
        return errorcode() ? 6 : 0;
    });
    opened.close_write();
    go.close_read();
    done.close_write();
    ASSERT_EQ(opened.receive(), 'o');
    std::string msg, client;
    at_pause(
        [&] {
            DataFile& f = file(decl::TRA);
            f.close();
            go.send('g');
            EXPECT_EQ(done.receive(), 'd');
            f.open_shared();
            EXPECT_EQ(f.reservation(), 0);   // the other station stored it
        },
        [&] {
            msg = live(3, 24, 30);
            client = live(8, 20, 13);
        });
    term.key(INS).pause_ms(50);
    term.key(ENTER).key(ENTER).type("3").key(ENTER).type("5").key(ENTER).type("Ann Lee").key(ENTER);
    term.type("A01").type("x").key(ENTER).keys({ENTER, ENTER, ENTER}).type("Bob Roe").key(ENTER);
    term.key(KEY_CTRLENTER).pause_ms(50);
    term.key(ESC).key(ESC);   // the other version stays as it is
    run([] { SHO_DAT(); });
    EXPECT_EQ(wait_child(other), 0);
    EXPECT_EQ(msg, justify_text("Changed By Another Station!", 30, "C"));
    EXPECT_EQ(client, "Other Station");
    ASSERT_EQ(doc_numbers(), (std::vector<LONG>{1, 2, 3, 4}));
    EXPECT_EQ(problems()[3].CLIENT_LN.str(), "Other Station");   // nothing lost, nothing taken back
}

// A write the system refuses inside a table (here the file may grow no
// more) ends the program through the fatal window, and the window and the
// log name the file, although the table's own location names none.
TEST_F(ProblemTables, AWriteRefusedInsideATableNamesItsFile) {
    numbered(3);
    Pipe out;
    int rc = run_station(
        [](platform::HeadlessTerminal& t) { t.pause_ms(30).key(INS).pause_ms(30).key(KEY_CTRLENTER); },
        [&out] {
            out.close_read();
            signal(SIGXFSZ, SIG_IGN);
            bool limited = false;
            screen::handler().set_idle([&] {
                if (!limited) {
                    // From the first wait on no file may grow past 4 KB: the
                    // log of the next write cannot be written.
                    struct rlimit rl{4096, 4096};
                    setrlimit(RLIMIT_FSIZE, &rl);
                    limited = true;
                    return;
                }
                for (char ch : screen::handler().row_text(12)) out.send(ch);   // the File line's row
                out.send('\n');
            }, 10);
            TAGS_AT_START = 0;
            SHO_DAT();
        });
    out.close_write();
    std::string rows;
    for (char ch; (ch = out.receive()) != 0;) rows += ch;
    EXPECT_EQ(rc, 51);   // the fatal path: exit code 1
    EXPECT_NE(rows.find("File    : TRACK.dat"), std::string::npos) << rows;
    std::string log = read_bytes(path("ERROR.LOG"));
    ASSERT_GE(log.size(), 79u) << log;
    EXPECT_EQ(log.substr(55, 11), "KOVA19/1208");
    EXPECT_EQ(log.substr(70, 9), "TRACK.dat");
    EXPECT_EQ(doc_numbers(), (std::vector<LONG>{1, 2, 3}));
}

// One damaged record (an image of the wrong length) no longer ends the
// problem log in the fatal window: both tables list the others, and adding
// and changing go on.
TEST_F(ProblemTables, ADamagedRecordIsPassedOverAndTheTableWorks) {
    reference_data();
    numbered(5);
    with_lookups(4);
    kova::test::tamper(path("TRACK.dat"), "UPDATE records SET image = substr(image, 1, 300) WHERE recno = 3");
    for (bool vanilla : {false, true}) {
        SCOPED_TRACE(vanilla ? "TASK_VAN" : "SHO_DAT");
        term.pause_ms(20);
        std::vector<std::string> docs;
        // Down to number 4 (the third row): Enter opens it; Esc leaves it unchanged.
        std::string opened;
        term.keys({DOWN, DOWN, ENTER}).pause_ms(20).key(ESC).key(ESC);
        at_pause(
            [&] {
                for (int r = 1; r <= 5; ++r) docs.push_back(vanilla ? van_doc(r) : tag_doc(r));
            },
            [&] { opened = live(6, 20, 6); });
        if (vanilla) run([] { TASK_VAN(); });
        else run([] { SHO_DAT(); });
        EXPECT_EQ(docs, (std::vector<std::string>{num6(1), num6(2), num6(4), num6(5), "      "}));
        EXPECT_EQ(opened, "4     ");   // the form's document number (edited left-justified)
        EXPECT_FALSE(std::filesystem::exists(path("ERROR.LOG")));
        FILEOPEN_TRA = FILEOPEN_CLI = FILEOPEN_SER = FILEOPEN_TRC = FILEOPEN_TF_ = 0;
    }
    EXPECT_EQ(doc_numbers(), (std::vector<LONG>{1, 2, 4, 5}));
}

// ---- Two stations ------------------------------------------------------------------------

TEST_F(ProblemTables, TwoStationsAddingAtOnceGetDifferentNumbers) {
    reference_data();
    numbered(1);
    constexpr int EACH = 8;
    auto script = [](platform::HeadlessTerminal& t) {
        t.key(ctrl('M'));
        for (int i = 0; i < EACH; ++i) {
            t.key(ENTER).key(ENTER).type("1").key(ENTER).type("5").key(ENTER).type("Ann Lee").key(ENTER);
            t.type("A01").type("x").key(ENTER).keys({ENTER, ENTER, ENTER}).type("Bob Roe").key(ENTER);
            t.key(KEY_CTRLENTER);
        }
        t.key(KEY_CTRLESC).key(ESC);
    };
    // The tag file exists, as the start-up makes sure.
    BYTE here = 0;
    OPENTF_(here);
    CLOSETF_(here);
    Pipe go;
    auto proc = [&go] {
        go.close_write();
        go.receive();   // both start together
        TASK_VAN();
    };
    pid_t a = station(script, proc);
    pid_t b = station(script, proc);
    go.close_write();   // end of file for both: go
    EXPECT_EQ(wait_child(a), 0) << error_log();
    EXPECT_EQ(wait_child(b), 0) << error_log();
    // Every add stored under a number of its own. (The last reservation of
    // one station may have been taken back after the other reserved the
    // number after it: numbers may have a gap, never a repeat.)
    std::vector<LONG> docs = doc_numbers();
    EXPECT_EQ(docs.size(), static_cast<std::size_t>(1 + 2 * EACH));
    EXPECT_TRUE(std::adjacent_find(docs.begin(), docs.end()) == docs.end());
    EXPECT_LE(docs.back(), 2 + 2 * EACH);
    for (const TRA_Record& r : problems()) EXPECT_FALSE(r.CLIENT_LN.blank()) << LONG{r.DOC_NUMBER};
}

TEST_F(ProblemTables, TheSecondStationToChangeAProblemSeesTheFirstsVersion) {
    reference_data();
    add_problems({{1, "Ann Lee", "Bob Roe"}});
    with_lookups(1, [this] {
        TRA.DATE = today;
        TRA.PRIORITY = 1;
    });
    TAGS_AT_START = 0;
    // While this station edits, the other changes the priority to 9 and
    // stores; at the next pause this station's screen is looked at.
    std::string msg, priority;
    at_pause(
        [] {
            int rc = run_station(
                [](platform::HeadlessTerminal& t) {
                    t.key(ENTER).keys({ENTER, ENTER}).key(CTRL_HOME).type("9").key(KEY_CTRLENTER).key(ESC);
                },
                [] { SHO_DAT(); });
            EXPECT_EQ(rc, 0);
        },
        [this, &msg, &priority] {
            msg = live(3, 24, 30);
            priority = live(6, 55, 2);
        });
    term.key(ENTER).pause_ms(50).keys({ENTER, ENTER}).key(CTRL_HOME).type("7").key(KEY_CTRLENTER);
    term.pause_ms(50);
    // Storing again goes through.
    term.keys({ENTER, ENTER}).key(CTRL_HOME).type("7").key(KEY_CTRLENTER).key(ESC);
    run([] { SHO_DAT(); });
    EXPECT_EQ(msg, justify_text("Changed By Another Station!", 30, "C"));
    EXPECT_EQ(priority, " 9");   // the other station's version on the screen
    EXPECT_EQ(LONG{problems()[0].PRIORITY}, 7);
    EXPECT_EQ(LONG{problems()[0].LAN}, 5);
}

TEST_F(ProblemTables, TagsSetAtAnotherStationAreCountedOnceTheCacheIsDropped) {
    numbered(5);
    TAGS_AT_START = 0;
    at_pause(
        [] {
            int rc = run_station([](platform::HeadlessTerminal& t) { t.keys({ctrl('T'), ctrl('T'), ESC}); },
                                 [] { SHO_DAT(); });
            EXPECT_EQ(rc, 0);
        },
        [] { TAG_COUNT_LIST = 0; });   // this station drops its count
    term.pause_ms(50).key(DOWN);
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(tag_counter(), counter("0/5"));   // the count this station holds
    // No tags when the table started: the rows are not looked up (no marks).
    EXPECT_EQ(marks(2), "..");

    term.pause_ms(50).key(DOWN);
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(tag_counter(), counter("2/5"));
}

// The count this station holds went stale under another station's tags:
// untagging one of them counts the file again instead of showing less than
// nothing ("-1/5").
TEST_F(ProblemTables, UntaggingAnotherStationsTagKeepsTheCounterTrue) {
    numbered(5);
    TAGS_AT_START = 0;
    at_pause([] {
        int rc = run_station([](platform::HeadlessTerminal& t) { t.keys({ctrl('T'), ctrl('T'), ESC}); },
                             [] { SHO_DAT(); });
        EXPECT_EQ(rc, 0);
    });
    term.pause_ms(50).key(DOWN);
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(tag_counter(), counter("0/5"));   // the count this station holds

    at_pause([] {
        int rc = run_station([](platform::HeadlessTerminal& t) { t.keys({ctrl('T'), ctrl('T'), ESC}); },
                             [] { SHO_DAT(); });
        EXPECT_EQ(rc, 0);
    });
    term.pause_ms(50).key(ctrl('U'));   // problem 1, tagged by the other station
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(tag_counter(), counter("1/5"));
    EXPECT_EQ(tagged().size(), 1u);
}

}  // namespace
}  // namespace kova::test
