// The real program in tmux, reaching the problem table with tags through its
// menus: a problem added through Ins with every lookup, seen in the table,
// changed, and tagged; a problem fixed with a solution (a trouble code picked
// through F3 on the way) and then deleted; an abandoned add whose number the
// next Ins offers again; the tag keys; two stations on one tag list,
// whose counts meet once a station's count is dropped; and the reservation
// of an add, closed to other stations while its form is open, taken back
// when the program is ended by SIGTERM or a hang-up, and removed by the
// others (and by the check's repair) when its station is killed outright.
// The files are read back as another station reads them.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "e2e/station.h"
#include "records/dates.h"
#include "records/store.h"

namespace kova::test {
namespace {

// The check mark of a tagged row (code page 437, 251), as tmux gives it back.
const std::string CHECK = "\u221A";

// A station on the problem log: the common station and the ways into and
// out of the problem table with tags.
struct ProblemStation : Station {
    using Station::Station;

    // The cursor on a stop of the problem form, given in window rows and
    // columns (the window stands at screen row 2, column 7).
    void on_form_stop(int row, int col, int line = __builtin_LINE()) const { cursor_at(col + 6, row + 1, line); }

    // Into " Tasks - Tag " from the data menu with tags left from before:
    // the question whether to clear them answered No. The menu's bar is
    // where it was left: on the item itself when coming back from it.
    void into_tag_table_keeping_tags(bool bar_on_item) const {
        if (bar_on_item) keys({"Enter"});
        else keys({"Down", "Down", "Enter"});
        expect("Clear previous tags?");
        keys({"Right"});
        keys({"Enter"});
        gone("Clear previous tags?");
        expect("Show Problems by DOC Number");
    }
    // From the table out of the program through the menus.
    void leave_from_table() const {
        keys({"Escape"});
        gone("Show Problems by DOC Number");
        keys({"Escape"});
        gone("Tasks - Vanilla");
        keys({"End", "Enter"});
    }
    long form_doc_number() const { return kova::test::form_doc_number(screen()); }
    // The document numbers of the table's rows that carry the check mark:
    // a list row is the mark column, then the document number between the
    // first two separators.
    std::vector<long> marked() const {
        std::vector<long> out;
        for (const ListRow& r : list_rows(screen(), 3, 17))
            if (r.before.find(CHECK) != std::string::npos) out.push_back(r.doc);
        return out;
    }
    // Waits until exactly these documents show the mark.
    void expect_marked(const std::vector<long>& docs, int line = __builtin_LINE()) const {
        EXPECT_TRUE(Tmux::wait_until([&] { return marked() == docs; }, 15000))
            << name << ", line " << line << ": marks on the wrong rows; the screen:\n" << screen();
    }
};

struct ProblemsE2E : StationsTest<ProblemStation> {
    void SetUp() override {
        make_dir("kova-e2e-prob");
        if (IsSkipped() || HasFatalFailure()) return;
        make_files();
    }

    // The reference files and problem 1 (LAN 5, Cy Dee, code A01, handled by
    // Di Fox, not fixed), made before any station starts.
    void make_files() {
        set_data_directory(dir);
        {
            SER_Buffer rec;
            DataFile f(decl::SER, &rec.RECORD, nullptr);
            f.create();
            rec.clear();
            rec.LAN_NUM = 5;
            rec.LANNAME = "SALES";
            f.add();
            f.close();
        }
        {
            CLI_Buffer rec;
            DataFile f(decl::CLI, &rec.RECORD, nullptr);
            f.create();
            for (auto [first, last, admin] : {std::tuple{"Ann", "Lee", "NO"}, std::tuple{"Bob", "Roe", "YES"},
                                              std::tuple{"Cy", "Dee", "NO"}, std::tuple{"Di", "Fox", "YES"}}) {
                rec.clear();
                rec.FIRST_NAME = first;
                rec.CLIENT_LN = last;
                rec.CLIENTFN = std::string(first) + " " + last;
                rec.ADDMINISTR = admin;
                rec.MAIL_ST = "MS12";
                rec.PHONE = "555-0101";
                f.add();
            }
            f.close();
        }
        {
            TRC_Buffer rec;
            DataFile f(decl::TRC, &rec.RECORD, nullptr);
            f.create();
            for (auto [code, describe] : {std::pair{"A01", "PRINTER"}, std::pair{"B10", "NETWORK"}}) {
                rec.clear();
                rec.TRCODE = code;
                rec.TRDESCRIBE = describe;
                f.add();
            }
            f.close();
        }
        {
            TRA_Buffer rec;
            DataFile f(decl::TRA, &rec.RECORD, rec.MEMO.data());
            f.create();
            rec.clear();
            rec.DOC_NUMBER = 1;
            rec.DATE = date_from_ymd(2026, 11, 30);
            rec.LAN = 5;
            rec.LAN_NAME = "SALES";
            rec.CLIENT_LN = "Cy Dee";
            rec.TR_CODE = "A01";
            rec.TRDESCRIBE = "PRINTER";
            rec.PROBLEM = "No paper";
            rec.REASSIGN = "Di Fox";
            rec.FIXED = "NO";
            f.add();
            f.close();
        }
        EXPECT_EQ(errorcode(), 0) << error_detail();
        set_data_directory("");
    }
    // Problems 2 .. last (client "Client n", not fixed) beside problem 1.
    void more_problems(int last) {
        set_data_directory(dir);
        TRA_Buffer rec;
        DataFile f(decl::TRA, &rec.RECORD, rec.MEMO.data());
        f.open_shared();
        for (int n = 2; n <= last; ++n) {
            rec.clear();
            rec.DOC_NUMBER = n;
            rec.CLIENT_LN = "Client " + std::to_string(n);
            rec.FIXED = "NO";
            f.add();
        }
        f.close();
        EXPECT_EQ(errorcode(), 0) << error_detail();
        set_data_directory("");
    }

    std::vector<long> doc_numbers() {
        std::vector<long> v;
        for (const TRA_Record& r : problems()) v.push_back(LONG{r.DOC_NUMBER});
        return v;
    }
    // The document numbers of the problems tagged in list 1, in number order.
    std::vector<long> tagged_docs() {
        std::vector<LONG> recnos;
        {
            set_data_directory(dir);
            TF__Buffer rec;
            DataFile f(decl::TF_, &rec.RECORD, nullptr);
            f.open_shared();
            EXPECT_EQ(errorcode(), 0) << error_detail();
            f.set(TF__Buffer::PTRKEY);
            while (!f.eof()) {
                f.next();
                if (errorcode()) break;
                if (SHORT{rec.TBL} == 1) recnos.push_back(LONG{rec.PTR});
            }
            CLRERR();
            f.close();
            set_data_directory("");
        }
        std::vector<long> docs;
        set_data_directory(dir);
        TRA_Buffer rec;
        DataFile f(decl::TRA, &rec.RECORD, rec.MEMO.data());
        f.open_shared();
        for (LONG r : recnos) {
            f.get(r);
            docs.push_back(errorcode() ? -r : long{LONG{rec.DOC_NUMBER}});
            CLRERR();
        }
        f.close();
        set_data_directory("");
        std::sort(docs.begin(), docs.end());
        return docs;
    }
    // Waits until the tag file holds tags on exactly these documents.
    void expect_tagged(const std::vector<long>& docs, const ProblemStation& s, int line = __builtin_LINE()) {
        std::vector<long> now;
        EXPECT_TRUE(Tmux::wait_until(
            [&] {
                now = tagged_docs();
                return now == docs;
            },
            10000))
            << "line " << line << ", tagged: " << ::testing::PrintToString(now) << "\n" << s.screen();
    }
};

TEST_F(ProblemsE2E, AddSeeChangeAndTagAProblem) {
    ProblemStation& s = start("a");
    s.to_tag_table();
    s.expect("Cy Dee");

    // Ins: the form on the next number, every lookup found directly.
    s.keys({"IC"});
    s.expect("Record will be Added");
    s.keys({"Enter", "Enter"});   // the number, the date (the working date)
    s.type("3");
    s.keys({"Enter"});
    s.type("5");
    s.keys({"Enter"});
    s.expect("SALES");
    s.type("Ann Lee");
    s.keys({"Enter"});
    s.expect("MS12");
    s.type("A01");
    s.expect("PRINTER");
    s.type("Printer jams");
    s.keys({"Enter", "Enter", "Enter", "Enter"});
    s.type("Bob Roe");
    s.keys({"F10"});
    s.gone("Record will be Added");
    s.expect("Bob Roe");   // the new row in the table
    std::vector<TRA_Record> ps = problems();
    ASSERT_EQ(ps.size(), 2u);
    EXPECT_EQ(LONG{ps[1].DOC_NUMBER}, 2);
    EXPECT_EQ(ps[1].CLIENT_LN.str(), "Ann Lee");
    EXPECT_EQ(ps[1].LAN_NAME.str(), "SALES");
    EXPECT_EQ(ps[1].TRDESCRIBE.str(), "PRINTER");
    EXPECT_EQ(ps[1].REASSIGN.str(), "Bob Roe");
    EXPECT_NE(LONG{ps[1].DATE}, 0);   // the working date

    // Enter changes it: a new priority, stored with F10.
    s.keys({"Enter"});
    s.expect("Record will be Changed");
    s.keys({"Enter", "Enter", "C-Home"});
    s.type("7");
    s.keys({"F10"});
    s.gone("Record will be Changed");
    ASSERT_TRUE(Tmux::wait_until([&] { return LONG{problems()[1].PRIORITY} == 7; }, 10000))
        << LONG{problems()[1].PRIORITY} << "\n" << s.screen();

    // Ctrl-T tags it: the mark on its row, the count in the box.
    s.keys({"C-t"});
    s.expect("1/2");
    s.expect_marked({2});
    EXPECT_EQ(tagged_docs(), (std::vector<long>{2}));

    s.leave_from_table();
    EXPECT_EQ(s.exit_code(), "0") << s.screen();
}

TEST_F(ProblemsE2E, AProblemFixedWithASolutionThenDeleted) {
    more_problems(2);
    ProblemStation& s = start("a");
    s.to_tag_table();
    s.expect("Cy Dee");

    // Enter on problem 1; on to the trouble code, where F3 opens the code
    // table although A01 exists, and the pick replaces code and description.
    s.keys({"Enter"});
    s.expect("Record will be Changed");
    s.keys({"Enter", "Enter", "Enter", "Enter", "Enter"});   // number, date, priority, LAN, client
    s.on_form_stop(9, 14);
    s.keys({"F3"});
    s.expect("Trouble / Code List");
    s.keys({"Down"});
    s.keys({"Enter"});
    s.gone("Trouble / Code List");
    s.expect("TR Code : B10    TR Descr.: NETWORK");
    s.on_form_stop(10, 14);   // the pick goes on to the first problem line

    // Alt-A: the administrator, now Bob Roe; fixed YES; a fix date, the
    // minutes and two solution lines; F10 stores.
    s.keys({"M-a"});
    s.on_form_stop(15, 19);
    s.keys({"C-Home"});
    s.type("Bob Roe");
    s.keys({"Enter"});
    s.keys({"Home"});    // the fixed choice: its first item, "YES"
    s.keys({"Enter"});
    s.on_form_stop(16, 51);
    s.type("12/01/26");
    s.keys({"Enter"});
    s.on_form_stop(17, 51);
    s.type("45");
    s.keys({"Enter"});
    s.on_form_stop(19, 14);
    s.type("Replaced the network card");
    s.keys({"Enter"});
    s.type("Tested with the print queue");
    s.keys({"F10"});
    s.gone("Record will be Changed");

    std::vector<TRA_Record> ps;
    ASSERT_TRUE(Tmux::wait_until(
        [&] {
            ps = problems();
            return !ps.empty() && ps[0].FIXED.str() == "YES";
        },
        10000))
        << s.screen();
    const TRA_Record& p = ps[0];
    EXPECT_EQ(LONG{p.DOC_NUMBER}, 1);
    EXPECT_EQ(p.REASSIGN.str(), "Bob Roe");
    EXPECT_EQ(LONG{p.DATE_FIX}, date_from_ymd(2026, 12, 1));
    EXPECT_EQ(LONG{p.TOTAL_TIME}, 45);
    EXPECT_EQ(p.COMMENT1.str(), "Replaced the network card");
    EXPECT_EQ(p.COMMENT2.str(), "Tested with the print queue");
    EXPECT_TRUE(p.COMMENT3.blank());
    EXPECT_EQ(p.TR_CODE.str(), "B10");
    EXPECT_EQ(p.TRDESCRIBE.str(), "NETWORK");
    EXPECT_EQ(LONG{p.DATE}, date_from_ymd(2026, 11, 30));   // kept
    EXPECT_EQ(p.CLIENT_LN.str(), "Cy Dee");
    EXPECT_EQ(p.PROBLEM.str(), "No paper");
    s.expect("YES");   // the row's fixed column

    // Del shows it with "Press Enter to Delete"; Esc leaves it; Del and
    // Enter delete it.
    s.keys({"DC"});
    s.expect("Press Enter to Delete");
    EXPECT_EQ(s.form_doc_number(), 1) << s.screen();
    s.keys({"Escape"});
    s.gone("Press Enter to Delete");
    s.gone("DOC     :");   // the form itself closed
    EXPECT_EQ(doc_numbers(), (std::vector<long>{1, 2}));
    s.keys({"DC"});
    s.expect("Press Enter to Delete");
    s.keys({"Enter"});
    s.gone("Press Enter to Delete");
    EXPECT_TRUE(Tmux::wait_until([&] { return doc_numbers() == std::vector<long>{2}; }, 10000)) << s.screen();
    s.gone("Cy Dee");
    s.expect("Client 2");

    s.leave_from_table();
    EXPECT_EQ(s.exit_code(), "0") << s.screen();
}

TEST_F(ProblemsE2E, AnAbandonedAddLeavesItsNumberToTheNextIns) {
    more_problems(3);
    ProblemStation& s = start("a");
    s.to_tag_table();

    // Ins reserves 4; the date passed changes the record, so F2 asks, and
    // No takes the reservation back.
    s.keys({"IC"});
    s.expect("Record will be Added");
    EXPECT_TRUE(Tmux::wait_until([&] { return s.form_doc_number() == 4; }, 10000)) << s.screen();
    EXPECT_EQ(doc_numbers(), (std::vector<long>{1, 2, 3, 4}));
    s.keys({"Enter", "Enter"});
    s.on_form_stop(5, 49);
    s.abandon_form("Record will be Added");
    EXPECT_TRUE(Tmux::wait_until([&] { return doc_numbers() == std::vector<long>{1, 2, 3}; }, 10000))
        << s.screen();

    // The next Ins offers 4 again; Esc on the untouched number leaves
    // without a question.
    s.keys({"IC"});
    s.expect("Record will be Added");
    EXPECT_TRUE(Tmux::wait_until([&] { return s.form_doc_number() == 4; }, 10000)) << s.screen();
    s.keys({"Escape"});
    s.gone("Record will be Added");
    EXPECT_FALSE(s.shows("Save Changes?"));
    EXPECT_TRUE(Tmux::wait_until([&] { return doc_numbers() == std::vector<long>{1, 2, 3}; }, 10000))
        << s.screen();

    // And once more, stored this time: number 4 for good.
    s.keys({"IC"});
    s.expect("Record will be Added");
    EXPECT_TRUE(Tmux::wait_until([&] { return s.form_doc_number() == 4; }, 10000)) << s.screen();
    s.keys({"Enter", "Enter", "Enter"});   // number, date, priority
    s.type("5");
    s.keys({"Enter"});
    s.type("Ann Lee");
    s.keys({"Enter"});
    s.type("A01");
    s.keys({"M-a"});
    s.on_form_stop(15, 19);
    s.type("Di Fox");
    s.keys({"F10"});
    s.gone("Record will be Added");
    EXPECT_TRUE(Tmux::wait_until([&] { return doc_numbers() == std::vector<long>{1, 2, 3, 4}; }, 10000))
        << s.screen();
    EXPECT_EQ(problems().back().REASSIGN.str(), "Di Fox");

    s.leave_from_table();
    EXPECT_EQ(s.exit_code(), "0") << s.screen();
}

TEST_F(ProblemsE2E, TheTagKeys) {
    more_problems(6);
    ProblemStation& s = start("a");
    s.to_tag_table();
    s.expect("0/6");

    // Ctrl-T twice and Ctrl-F: the first three tagged, the bar moving down
    // after each.
    s.keys({"C-t"});
    s.expect("1/6");
    s.keys({"C-t"});
    s.expect("2/6");
    s.keys({"C-f"});
    s.expect("3/6");
    s.expect_marked({1, 2, 3});
    expect_tagged({1, 2, 3}, s);

    // Back to the first row and down one: Ctrl-U untags 2, Ctrl-F on 3
    // reverses its tag.
    s.keys({"C-PageUp"});
    s.keys({"Down"});
    s.keys({"C-u"});
    s.expect("2/6");
    s.keys({"C-f"});
    s.expect("1/6");
    s.expect_marked({1});
    expect_tagged({1}, s);

    // On row 4 now: Ctrl-T tags 4, Down to 6 and Ctrl-T tags it; from the
    // top, Ctrl-N goes to the next tagged problem after the highlighted one
    // and Ctrl-P to the one before it; Ctrl-U shows where the bar came to rest.
    s.keys({"C-t"});
    s.expect("2/6");
    s.keys({"Down"});
    s.keys({"C-t"});
    s.expect("3/6");
    expect_tagged({1, 4, 6}, s);
    s.keys({"C-PageUp"});
    s.keys({"C-n"});
    s.keys({"C-u"});
    s.expect("2/6");
    expect_tagged({1, 6}, s);
    // From 5 (where the bar moved to), Ctrl-P goes back to 1.
    s.keys({"C-p"});
    s.keys({"C-u"});
    s.expect("1/6");
    expect_tagged({6}, s);
    // From 2, Ctrl-N reaches 6, shown with the three problems before it.
    s.keys({"C-n"});
    s.keys({"C-u"});
    s.expect("0/6");
    expect_tagged({}, s);
    s.expect_marked({});
    EXPECT_NE(s.t->row(3).find("Client 3"), std::string::npos) << s.screen();
    s.keys({"C-PageUp"});

    // Alt-T tags every problem; Alt-F reverses them all; Alt-T, then Alt-U
    // clears every tag.
    s.keys({"M-t"});
    s.expect("6/6");
    s.expect_marked({1, 2, 3, 4, 5, 6});
    expect_tagged({1, 2, 3, 4, 5, 6}, s);
    s.keys({"C-PageUp"});
    s.keys({"C-u"});
    s.keys({"C-u"});
    s.expect("4/6");
    s.keys({"M-f"});
    s.expect("2/6");
    s.expect_marked({1, 2});
    expect_tagged({1, 2}, s);
    s.keys({"M-t"});
    s.expect("6/6");
    s.keys({"M-u"});
    s.expect("0/6");
    s.expect_marked({});
    expect_tagged({}, s);

    s.leave_from_table();
    EXPECT_EQ(s.exit_code(), "0") << s.screen();
}

TEST_F(ProblemsE2E, TagsOfAnotherStationAreCountedOnceTheCountIsDropped) {
    more_problems(6);
    ProblemStation& a = start("a");
    ProblemStation& b = start("b");
    a.to_tag_table();
    b.to_tag_table();
    a.expect("0/6");
    b.expect("0/6");

    // A tags problems 1 and 2.
    a.keys({"C-t"});
    a.expect("1/6");
    a.keys({"C-t"});
    a.expect("2/6");
    expect_tagged({1, 2}, a);

    // B holds its own count: after a pass it still shows none, and into the
    // table again (the tags kept) it marks A's rows but counts what it holds.
    b.keys({"Down"});
    b.keys({"C-PageUp"});
    b.expect("0/6");
    b.keys({"Escape"});
    b.gone("Show Problems by DOC Number");
    b.into_tag_table_keeping_tags(true);
    b.expect_marked({1, 2});
    b.expect("0/6");
    EXPECT_FALSE(b.shows("2/6")) << b.screen();

    // A new run of the program at B starts without a count: A's tags count.
    b.leave_from_table();
    EXPECT_EQ(b.exit_code(), "0") << b.screen();
    ProblemStation& b2 = start("b2");
    b2.to_data_menu();
    b2.into_tag_table_keeping_tags(false);
    b2.expect("2/6");
    b2.expect_marked({1, 2});

    // B tags a third; A, still counting what it saw itself, shows two until
    // its own run ends.
    b2.keys({"C-PageDown"});
    b2.keys({"C-t"});
    b2.expect("3/6");
    expect_tagged({1, 2, 6}, b2);
    a.keys({"Up"});
    a.expect("2/6");
    EXPECT_FALSE(a.shows("3/6")) << a.screen();

    a.leave_from_table();
    b2.leave_from_table();
    EXPECT_EQ(a.exit_code(), "0") << a.screen();
    EXPECT_EQ(b2.exit_code(), "0") << b2.screen();
}

// ---- Reservations -----------------------------------------------------------------

// The pid of the program a station runs (the child of the pane's shell), 0
// when it is not running.
pid_t program_pid(const Station& s) {
    const std::string shell = s.t->display("#{pane_pid}");
    std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
    long pid = 0;
    return children >> pid ? static_cast<pid_t>(pid) : 0;
}

// Waits until a process has gone (its locks with it).
bool gone_process(pid_t pid) {
    return Tmux::wait_until([pid] { return ::kill(pid, 0) != 0 && errno == ESRCH; }, 15000);
}

RunResult admin_check(const std::string& dir, bool repair = false) {
    std::vector<std::string> argv{KOVA_ADMIN, "check"};
    if (repair) argv.push_back("--repair");
    argv.push_back(dir);
    return run_program(argv);
}

// Station A presses Ins: number 2 is reserved and its form is open. Station
// B sees the blank row and cannot open it; A is killed outright. The
// check reports what A left; B's next Ins removes it and offers the same
// number; one more left behind is removed by the check's repair.
TEST_F(ProblemsE2E, AReservationIsClosedWhileItsFormIsOpenAndRemovedOnceItsStationIsKilled) {
    ProblemStation& a = start("a");
    ProblemStation& b = start("b");
    a.to_tag_table();
    b.to_tag_table();
    a.keys({"IC"});
    a.expect("Record will be Added");
    EXPECT_TRUE(Tmux::wait_until([&] { return a.form_doc_number() == 2; }, 10000)) << a.screen();

    // B: the row of number 2 is there (blank), and opening it says why not.
    b.keys({"Down"});
    b.keys({"C-PageDown"});
    EXPECT_TRUE(Tmux::wait_until(
        [&] {
            auto rows = list_rows(b.screen(), 3, 17);
            return !rows.empty() && rows.back().doc == 2;
        },
        10000))
        << b.screen();
    b.keys({"Enter"});
    b.expect("Being Added At Another Station!");
    b.keys({"Enter"});
    b.gone("Being Added At Another Station!");
    EXPECT_FALSE(b.shows("Record will be Changed")) << b.screen();
    b.keys({"DC"});
    b.expect("Being Added At Another Station!");
    b.keys({"Enter"});
    b.gone("Being Added At Another Station!");

    // A is killed outright: the check says what it left and changes nothing.
    pid_t pa = program_pid(a);
    ASSERT_GT(pa, 0);
    ASSERT_EQ(::kill(pa, SIGKILL), 0);
    ASSERT_TRUE(gone_process(pa));
    // (No damage: the check passes, and says so.)
    RunResult check = admin_check(dir);
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_NE(check.out.find("record 2: an add left unfinished by a station that stopped"), std::string::npos)
        << check.out;
    check = admin_check(dir);   // still there: the check changed nothing
    EXPECT_NE(check.out.find("record 2: an add left unfinished"), std::string::npos) << check.out;

    // B's next Ins meets it: removed, and its number offered again.
    b.keys({"IC"});
    b.expect("Record will be Added");
    EXPECT_TRUE(Tmux::wait_until([&] { return b.form_doc_number() == 2; }, 10000)) << b.screen();

    // B is killed in its turn; the repair removes what it left (record 3:
    // record numbers are never given twice).
    pid_t pb = program_pid(b);
    ASSERT_GT(pb, 0);
    ASSERT_EQ(::kill(pb, SIGKILL), 0);
    ASSERT_TRUE(gone_process(pb));
    RunResult repair = admin_check(dir, true);
    EXPECT_EQ(repair.status, 0) << repair.out;
    EXPECT_NE(repair.out.find("record 3: the unfinished add of a station that stopped, removed"), std::string::npos)
        << repair.out;
    check = admin_check(dir);
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_EQ(check.out.find("unfinished"), std::string::npos) << check.out;
    EXPECT_EQ(doc_numbers(), std::vector<long>{1});
}

// SIGTERM, and the hang-up of the terminal, end a station with its add form
// open through the normal way out: the reservation is taken back as on Esc.
TEST_F(ProblemsE2E, TermAndHangUpTakeTheReservationBack) {
    for (const bool hang_up : {false, true}) {
        SCOPED_TRACE(hang_up ? "hang-up" : "SIGTERM");
        ProblemStation& s = start(hang_up ? "h" : "t");
        s.to_tag_table();
        s.keys({"IC"});
        s.expect("Record will be Added");
        EXPECT_TRUE(Tmux::wait_until([&] { return doc_numbers() == std::vector<long>{1, 2}; }, 10000));
        pid_t pid = program_pid(s);
        ASSERT_GT(pid, 0);
        if (hang_up) {
            s.t->tmux({"kill-server"});   // the terminal goes away: SIGHUP
        } else {
            ASSERT_EQ(::kill(pid, SIGTERM), 0);
            EXPECT_EQ(s.exit_code(), std::to_string(128 + SIGTERM));   // ended by the signal, after tidying up
        }
        ASSERT_TRUE(gone_process(pid));
        RunResult check = admin_check(dir);
        EXPECT_EQ(check.status, 0) << check.out;
        EXPECT_EQ(check.out.find("unfinished"), std::string::npos) << check.out;
        EXPECT_EQ(doc_numbers(), std::vector<long>{1});
        EXPECT_FALSE(std::filesystem::exists(dir + "/ERROR.LOG"));
    }
}

}  // namespace
}  // namespace kova::test
