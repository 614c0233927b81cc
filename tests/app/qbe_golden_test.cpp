// The screens of the query by example compared whole, characters and
// colours, with their golden screens: the criteria form with its markers,
// the match-type menus, the three windows of "What do you want to do?", a
// found problem with the search line, and the query table.
#include "golden_screen.h"
#include "qbe_fixture.h"

namespace kova::test {
namespace {

using namespace kova::key;

struct QbeGolden;
using Case = GoldenCase<QbeGolden>;

struct QbeGolden : QbeTest, ::testing::WithParamInterface<Case> {
    using QbeTest::term;

    std::vector<LONG> ids;
    // Four problems with every shown field filled in, the first and the
    // third tagged with their dates as a search from the query table tags.
    void SetUp() override {
        QbeTest::SetUp();
        reference_data();
        ids = add({{101, today - 3, 2, "NO", "Ann Lee", "Bob Roe"}, {102, today - 1, 1, "YES", "Cy Dee", "Cy Dee"},
                   {103, today - 9, 3, "NO", "Ann Ray", "Bob Roe"}, {104, today, 0, "NO", "Bob Roe", ""}});
        for (LONG doc : {101, 102, 103}) with_lookups(doc);
        BYTE here = 0;
        OPENTF_(here);
        SETTAG_(1, ids[0], TAGVALUE_(today - 3));
        SETTAG_(1, ids[2], TAGVALUE_(today - 9));
        CLOSETF_(here);
        QBE_AT_START = 0;
    }
    // Into the criteria from the tag table, on the client field.
    void to_client() { term.key(ctrl('S')).keys({ENTER, ENTER, ENTER, ENTER}); }
};

const Case CASES[] = {
    {"qbe_criteria", "the criteria form: a range on the number, the date equal, a client begun, on the code",
     [](QbeGolden& t) {
         t.term.key(ctrl('S')).type("100").key(ctrl('S')).type("R").key(ENTER).key(ENTER);
         t.term.key(CTRL_HOME).type("200").key(ENTER);
         t.term.type("12/22/26").keys({ENTER, ENTER}).type("ann").key(ENTER);
     },
     [] { SHO_DAT(); }},
    {"qbe_menu_text", "the text menu on the client field, on begins with",
     [](QbeGolden& t) { t.to_client(); t.term.type("ann").key(ENTER).key(UP).key(ctrl('S')); },
     [] { SHO_DAT(); }},
    {"qbe_menu_date", "the date menu on the date field",
     [](QbeGolden& t) { t.term.key(ctrl('S')).key(ENTER).key(ctrl('S')); }, [] { SHO_DAT(); }},
    {"qbe_menu_choice", "the choice menu on the fixed field",
     [](QbeGolden& t) {
         t.term.key(ctrl('S'));
         for (int i = 0; i < 11; ++i) t.term.key(ENTER);
         t.term.key(ctrl('S'));
     },
     [] { SHO_DAT(); }},
    {"qbetask_edit_select_unselect", "what to do, with tags in the list",
     [](QbeGolden& t) { t.to_client(); t.term.type("ann").key(KEY_CTRLENTER); }, [] { SHO_DAT(); }},
    {"qbetask_edit_select", "what to do, the list empty",
     [](QbeGolden& t) {
         NEWTAG_(1);
         t.to_client();
         t.term.type("ann").key(KEY_CTRLENTER);
     },
     [] { SHO_DAT(); }},
    {"qbetask_select_unselect", "what to do, Edit not offered",
     [](QbeGolden& t) {
         QBE_EDIT = 0;
         t.to_client();
         t.term.type("ann").key(KEY_CTRLENTER);
     },
     [] { SHO_DAT(); }},
    {"qbe_found", "Edit: the second problem found, the search line on row 25",
     [](QbeGolden& t) {
         t.to_client();
         t.term.type("ann").key(KEY_CTRLENTER).key(ENTER).key(ESC);
     },
     [] { SHO_DAT(); }},
    {"taskqbe_by_date", "the query table, two problems selected by date",
     [](QbeGolden&) {}, [] { TASKQBE(); }},
};

TEST_P(QbeGolden, ScreenAsDrawn) {
    GetParam().prepare(*this);
    ASSERT_TRUE(runs_out(GetParam().run));
    EXPECT_TRUE(golden_screen(term.grid(), GetParam().name, GetParam().about));
}

INSTANTIATE_TEST_SUITE_P(Screens, QbeGolden, ::testing::ValuesIn(CASES), golden_case_name);

}  // namespace
}  // namespace kova::test
