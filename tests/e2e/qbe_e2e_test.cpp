// The real program in tmux searching the problem log by example from the
// query table (" Tasks - QBE "): a client name typed in small letters, a
// date range, "in this year & month", criteria refined after "There are no
// matching records!", a long search stopped with Esc, and two stations
// sharing tag list 1. The files are read back as another station reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "e2e/station.h"
#include "model/declarations.h"
#include "records/dates.h"
#include "records/store.h"

namespace kova::test {
namespace {

struct QbeStation : Station {
    using Station::Station;

    // From the sign-on to the query table with an empty list: its question.
    void to_query_table() const {
        to_data_menu();
        keys({"Down", "Enter"});   // " Tasks - QBE "
    }
    // The document numbers the query table lists, top down (screen rows 4 to 18).
    std::vector<long> listed() const {
        std::vector<long> out;
        for (const ListRow& r : list_rows(screen(), 4, 18)) out.push_back(r.doc);
        return out;
    }
    void expect_listed(const std::vector<long>& docs, int line = __builtin_LINE()) const {
        EXPECT_TRUE(Tmux::wait_until([&] { return listed() == docs; }, 15000))
            << name << ", line " << line << ": listed " << ::testing::PrintToString(listed()) << "; the screen:\n"
            << screen();
    }
    // The empty list's question answered "S": the criteria, the cursor on
    // the document number; `enters` Enters on from there (4: the client).
    void search_from_empty_list(int enters = 0) const {
        expect("There are no selected records.  Search or Exit?");
        type("S");
        expect("Enter Search Criteria");
        for (int i = 0; i < enters; ++i) keys({"Enter"});
    }
    // The criteria complete (F10) and the answer to "What do you want to do?"
    // `rights` items to the right of the first.
    void complete_and_choose(int rights) const {
        keys({"F10"});
        expect("What do you want to do?");
        for (int i = 0; i < rights; ++i) keys({"Right"});
        keys({"Enter"});
        gone("What do you want to do?");
    }
    // From the query table out of the program through the menus.
    void leave_from_table() const {
        keys({"Escape"});
        gone("Show Problems by DOC Number");
        leave_from_submenu("Tasks - Vanilla");
    }
};

struct QbeE2E : StationsTest<QbeStation> {
    void SetUp() override {
        make_dir("kova-e2e-qbe");
        if (IsSkipped() || HasFatalFailure()) return;
        make_files();
    }

    // A LAN, two clients, a trouble code and six problems.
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
        for (const FileDecl* d : {&decl::CLI, &decl::TRC}) {
            DataFile f(*d, d->record, d->memo);
            f.create();
            f.close();
        }
        {
            TRA_Buffer rec;
            DataFile f(decl::TRA, &rec.RECORD, rec.MEMO.data());
            f.create();
            for (auto [doc, client, y, m, d] :
                 {std::tuple{1, "Ann Lee", 2026, 10, 5}, std::tuple{2, "ANNA Xu", 2026, 11, 3},
                  std::tuple{3, "Bob Roe", 2026, 11, 15}, std::tuple{4, "anna Wu", 2026, 11, 28},
                  std::tuple{5, "Cy Dee", 2026, 12, 2}, std::tuple{6, "Ann Ray", 2026, 11, 30}}) {
                rec.clear();
                rec.DOC_NUMBER = doc;
                rec.CLIENT_LN = client;
                rec.DATE = date_from_ymd(y, m, d);
                rec.LAN = 5;
                rec.LAN_NAME = "SALES";
                rec.FIXED = "NO";
                f.add();
            }
            f.close();
        }
        EXPECT_EQ(errorcode(), 0) << error_detail();
        set_data_directory("");
    }
    // Problems 7 .. last, all of "Client n", in one transaction.
    void many_problems(long last) {
        set_data_directory(dir);
        TRA_Buffer rec;
        DataFile f(decl::TRA, &rec.RECORD, rec.MEMO.data());
        f.open_shared();
        f.stream();
        for (long n = 7; n <= last; ++n) {
            rec.clear();
            rec.DOC_NUMBER = static_cast<LONG>(n);
            rec.CLIENT_LN = "Client " + std::to_string(n);
            rec.FIXED = "NO";
            f.add();
        }
        f.flush();
        f.close();
        EXPECT_EQ(errorcode(), 0) << error_detail();
        set_data_directory("");
    }
    // The number of tags in list 1.
    long tags() {
        return static_cast<long>(
            read_all<TF__Buffer>(decl::TF_, TF__Buffer::PTRKEY, [](const TF__Buffer& r) { return SHORT{r.TBL}; })
                .size());
    }
};

TEST_F(QbeE2E, ANewUserSearchesByAClientTypedInSmallLetters) {
    QbeStation& s = start("a");
    s.to_query_table();
    s.search_from_empty_list(4);
    s.type("ann");
    s.complete_and_choose(1);   // Select
    // In date order: 10/05, 11/03, 11/28, 11/30.
    s.expect_listed({1, 2, 4, 6});
    s.expect("4/6");
    s.leave_from_table();
    EXPECT_EQ(s.exit_code(), "0");
}

TEST_F(QbeE2E, ADateRangeAndThenInThisYearAndMonth) {
    QbeStation& s = start("a");
    s.to_query_table();
    s.search_from_empty_list(1);
    s.type("11/01/26");   // a full date completes the field: back up to it
    s.keys({"Up", "C-s"});
    s.expect("inside range starting with this");
    s.type("R");
    s.keys({"Enter"});
    s.expect("Prepare to enter upper limit.");
    s.keys({"Enter"});
    s.expect("Enter Upper Limit");
    s.keys({"C-Home"});
    s.type("11/20/26");
    s.keys({"Enter"});
    s.gone("Enter Upper Limit");
    s.complete_and_choose(1);
    s.expect_listed({2, 3});

    // Again from the table: "in this year & month" on 11/15/26, the old
    // selection cleared first.
    s.keys({"C-s"});
    s.expect("Enter Search Criteria");
    s.keys({"Enter"});
    s.type("11/15/26");
    s.keys({"Up", "C-s"});
    s.expect("in this year & month");
    s.type("YY");
    s.keys({"Enter"});
    s.gone("in this year & month");
    s.complete_and_choose(1);
    s.expect("Clear old selections first?");
    s.keys({"Enter"});
    s.expect_listed({2, 3, 4, 6});
    s.leave_from_table();
    EXPECT_EQ(s.exit_code(), "0");
}

TEST_F(QbeE2E, NoMatchingRecordsAndTheCriteriaRefined) {
    QbeStation& s = start("a");
    s.to_query_table();
    s.search_from_empty_list(4);
    s.type("zed");
    s.complete_and_choose(1);
    s.expect("There are no matching records!");
    s.keys({"Enter"});
    s.gone("There are no matching records!");
    s.expect("Customer:\u25BAzed");   // the criteria as they were, with the marker of "begins with"
    s.keys({"Enter", "Enter", "Enter", "Enter", "C-Home"});
    s.type("bob");
    s.complete_and_choose(1);
    s.expect_listed({3});
    s.leave_from_table();
    EXPECT_EQ(s.exit_code(), "0");
}

// A search that tags a hundred thousand problems shows its progress as it
// goes; Esc stops it, the tags set so far stay, and the criteria are back.
TEST_F(QbeE2E, EscStopsALongSearch) {
    const long last = 100000;
    many_problems(last);
    QbeStation& s = start("a");
    s.to_query_table();
    s.search_from_empty_list(4);
    s.type("client");
    s.complete_and_choose(1);
    s.expect(" Searching");
    EXPECT_TRUE(s.t->wait_for("%)", 15000)) << s.screen();   // the bar reaches the screen while it runs
    s.keys({"Escape"});
    s.gone(" Searching");
    s.expect("Enter Search Criteria");
    const long tagged = tags();
    EXPECT_GT(tagged, 0);
    EXPECT_LT(tagged, last - 6);
    s.keys({"Escape"});   // out of the criteria (Esc on the first field)
    s.expect("Show Problems by DOC Number");
    s.leave_from_table();
    EXPECT_EQ(s.exit_code(), "0");
}

// Tag list 1 is every station's: a Select at one station shows in the
// other's query table, and an Unselect there removes it for both.
TEST_F(QbeE2E, TwoStationsShareTagListOne) {
    QbeStation& a = start("a");
    a.to_query_table();
    a.search_from_empty_list(4);
    a.type("ann");
    a.complete_and_choose(1);
    a.expect_listed({1, 2, 4, 6});

    QbeStation& b = start("b");
    b.to_data_menu();
    b.keys({"Down", "Enter"});
    b.expect("Clear previous search results?");
    b.keys({"Right", "Enter"});   // No: the list stays
    b.expect_listed({1, 2, 4, 6});
    b.keys({"DC"});
    b.expect("Do you want to Unselect or Delete?");
    b.type("u");
    b.expect_listed({2, 4, 6});

    a.keys({"C-PageUp"});   // the first page again: the list as the tag file has it
    a.expect_listed({2, 4, 6});
    EXPECT_EQ(tags(), 3);
    a.leave_from_table();
    b.leave_from_table();
    EXPECT_EQ(a.exit_code(), "0");
    EXPECT_EQ(b.exit_code(), "0");
}

}  // namespace
}  // namespace kova::test
