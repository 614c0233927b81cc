// The problem tables (the query table too) and the problem form in both its
// forms compared whole, characters and colours, with their golden screens.
#include "golden_screen.h"
#include "problems_fixture.h"

namespace kova::test {
namespace {

using namespace kova::key;

// Declared ahead because the two types need each other: the fixture inherits from
// WithParamInterface<Case>, and Case is built from the fixture's name.
struct ProblemsGolden;
using Case = GoldenCase<ProblemsGolden>;

// The using-declaration makes term public in this struct, so the lambdas in CASES, which stand
// outside the class, can queue keys on it.
struct ProblemsGolden : ProblemsTest, ::testing::WithParamInterface<Case> {
    using ProblemsTest::term;

    // Three problems, the second fixed, every field of the form filled in
    // on the first; the third tagged.
    void SetUp() override {
        ProblemsTest::SetUp();
        reference_data();
        std::vector<LONG> ids = add_problems({{101, "Ann Lee", "Bob Roe", "NO", today},
                                              {102, "Cy Dee", "Cy Dee", "YES", today - 3},
                                              {103, "Ann Lee", "", "NO", today - 1}});
        with_lookups(101, [this] {
            TRA.PRIORITY = 2;
            TRA.CLIENTPH = "555-0101";
            TRA.CLIENTST = "MS12";
            TRA.CLIENTLOC = "Building 4";
            TRA.PROBLEM = "Printer jams on every second page";
            TRA.PROBLEM2 = "since the toner was changed";
            TRA.DATE_FIX = today;
            TRA.TOTAL_TIME = 45;
            TRA.COMMENT1 = "Cleaned the rollers";
        });
        // Fixed one day after it was entered: the problem is dated today - 3 and the fix today -
        // 2.
        with_lookups(102, [this] {
            TRA.DATE_FIX = today - 2;
            TRA.TOTAL_TIME = 10;
            TRA.COMMENT1 = "Reseated the cable";
        });
        // Tags go by the record numbers that add_problems returned, not by document numbers, so
        // ids[2] stands for problem 103.
        tag({ids[2]});
        // With 2 the table would first ask about clearing old tags, and that question would take
        // the first key of a case.
        TAGS_AT_START = 0;   // the table keeps the tag
    }
};

// The first lambda queues keys before the second starts the table, and the screen compared is the
// one left when they run out. The same key can act differently on the way: in qbe_match_menu the
// first ^S opens the search, four Enters reach the client field, and the second ^S opens the match
// types there.
const Case CASES[] = {
    {"task_van_table", "the plain problem table, three problems, bar on the first",
     [](ProblemsGolden&) {}, [] { TASK_VAN(); }},
    {"sho_dat_table", "the problem table with tags, the third problem tagged",
     [](ProblemsGolden&) {}, [] { SHO_DAT(); }},
    {"taskqbe_table", "the query table: the tagged problem kept (No to clearing the search)",
     [](ProblemsGolden& t) { t.term.keys({'n', ENTER}); }, [] { TASKQBE(); }},
    {"shodocup_form", "the problem form (SHODOCUP) from the table with tags, changing the first problem",
     [](ProblemsGolden& t) { t.term.key(ENTER); }, [] { SHO_DAT(); }},
    {"taskvanu_form", "the problem form (TASKVANU) from the plain table, changing the first problem",
     [](ProblemsGolden& t) { t.term.key(ENTER); }, [] { TASK_VAN(); }},
    {"shodocup_add", "the problem form (SHODOCUP) adding a problem, on the date",
     [](ProblemsGolden& t) { t.term.key(INS).key(ENTER); }, [] { SHO_DAT(); }},
    {"shodocu_search", "the problem form's search mode (SHODOCU) from the table with tags, the criteria",
     [](ProblemsGolden& t) { t.term.key(ctrl('S')); }, [] { SHO_DAT(); }},
    {"qbe_match_menu", "the match types offered on the client field of the search",
     [](ProblemsGolden& t) { t.term.keys({ctrl('S'), ENTER, ENTER, ENTER, ENTER, ctrl('S')}); }, [] { SHO_DAT(); }},
    {"qbe_question", "what to do with the criteria of the search",
     [](ProblemsGolden& t) { t.term.keys({ctrl('S'), KEY_CTRLENTER}); }, [] { SHO_DAT(); }},
};

TEST_P(ProblemsGolden, ScreenAsDrawn) {
    GetParam().prepare(*this);
    // Stops here unless the run ended for want of keys, since otherwise the grid would not show
    // the screen the case is about.
    ASSERT_TRUE(runs_out(GetParam().run));
    EXPECT_TRUE(golden_screen(term.grid(), GetParam().name, GetParam().about));
}

// Each row of CASES runs as a test of its own, with SetUp building the three problems again.
INSTANTIATE_TEST_SUITE_P(Screens, ProblemsGolden, ::testing::ValuesIn(CASES), golden_case_name);

}  // namespace
}  // namespace kova::test
