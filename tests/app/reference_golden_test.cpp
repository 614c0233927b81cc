// The reference tables and their forms compared whole, characters and
// colours, with their golden screens: each table over a few records, each
// form as the table opens it, the administrators' lookup and prompt.
#include "golden_screen.h"
#include "reference_fixture.h"

namespace kova::test {
namespace {

using namespace kova::key;

// Declared ahead because the fixture and its case type need each other: GoldenCase takes the
// fixture as its template argument, and the fixture inherits WithParamInterface over that same
// case type.
struct ReferenceGolden;
using Case = GoldenCase<ReferenceGolden>;

// The case lambdas are not members, so they reach ReferenceTest's protected helpers only through
// the public functions here, and the key script only through the using declaration that makes term
// public.
struct ReferenceGolden : ReferenceTest, ::testing::WithParamInterface<Case> {
    using ReferenceTest::term;

    void codes3() { add_codes({{"A01", "PRINTER"}, {"B10", "NETWORK"}, {"C20", "MONITOR"}}); }
    void staff() {
        add_clients({{"Ann", "Lee", "555-0101", "NO", "Building 4", "MS12"},
                     {"Bob", "Roe", "555-0202", "YES", "Help Desk", "MS01"},
                     {"Cy", "Dee", "555-0303", "YES", "Help Desk", "MS02"}});
    }
    void lans2() { add_lans({{5, "SALES"}, {7, "STOCK"}}); }
};

const Case CASES[] = {
    {"trcode_table", "trouble codes, three codes, bar on the first",
     [](ReferenceGolden& t) { t.codes3(); }, [] { TRCODE(); }},
    {"trcode_form", "trouble code form changing the second code, over its table",
     [](ReferenceGolden& t) {
         // Down moves the bar from A01 to B10 and Enter opens that code; the script ends there,
         // which leaves the form on the screen.
         t.codes3();
         t.term.key(DOWN).key(ENTER);
     },
     [] { TRCODE(); }},
    {"clients_table", "clients, three clients, bar on the first",
     [](ReferenceGolden& t) { t.staff(); }, [] { CLIENTS(); }},
    {"clients_form", "client form changing the second client, over its table",
     [](ReferenceGolden& t) {
         t.staff();
         t.term.key(DOWN).key(ENTER);
     },
     [] { CLIENTS(); }},
    {"lname_table", "LAN names, two LANs, bar on the first",
     [](ReferenceGolden& t) { t.lans2(); }, [] { LNAME(); }},
    {"lname_form", "LAN form adding a LAN, number typed, over its table",
     [](ReferenceGolden& t) {
         t.lans2();
         t.term.key(INS).type("9");
     },
     [] { LNAME(); }},
    {"gadmin_lookup", "administrator lookup: only the clients marked YES",
     [](ReferenceGolden& t) {
         t.staff();
         // SetUp has already set ACTION to 0, so the lookup value is set here, after it and before
         // GADMIN runs. Of the three clients Bob and Cy carry YES, so Ann Lee must not appear.
         ACTION = 4;
     },
     [] { GADMIN(); }},
    {"gadm_prompt", "administrator prompt, a name typed",
     [](ReferenceGolden& t) {
         t.staff();
         // No Enter follows, so the prompt is still open with the name in it when the keys run
         // out.
         t.term.type("Cy");
     },
     [] { GADM(); }},
};

TEST_P(ReferenceGolden, ScreenAsDrawn) {
    GetParam().prepare(*this);
    // Running out of keys is the expected end: the procedure is still waiting, with its screen up.
    // A normal return would mean it had left that screen, so the comparison is not reached.
    ASSERT_TRUE(runs_out(GetParam().run));
    EXPECT_TRUE(golden_screen(term.grid(), GetParam().name, GetParam().about));
}

INSTANTIATE_TEST_SUITE_P(Screens, ReferenceGolden, ::testing::ValuesIn(CASES), golden_case_name);

}  // namespace
}  // namespace kova::test
