// The shell's screens compared whole, characters and colours, with their
// golden screens: the sign-on, the backdrop with the main menu, the four
// pull-down menus, "Days to Report", the two information windows and the
// report-writer destination.
#include "app/shell_fixture.h"
#include "golden_screen.h"
#include "reports/direct.h"

namespace kova::test {
namespace {

using namespace kova::key;

struct ShellGolden;
using Case = GoldenCase<ShellGolden>;

struct ShellGolden : ShellTest, ::testing::WithParamInterface<Case> {
    using ShellTest::term;
};

// The keys start at the sign-on: 'x' answers its "Press any key to continue...".
const Case CASES[] = {
    {"sign_on", "the sign-on window waiting for a key", [](ShellGolden&) {}, [] { KOVA(); }},
    {"main_menu", "the backdrop and the main menu after the sign-on",
     [](ShellGolden& t) { t.term.key('x'); }, [] { KOVA(); }},
    {"menu_data", "the data menu over the main menu",
     [](ShellGolden& t) { t.term.keys({'x', ENTER}); }, [] { KOVA(); }},
    {"menu_reports", "the reports menu over the main menu",
     [](ShellGolden& t) { t.term.keys({'x', DOWN, ENTER}); }, [] { KOVA(); }},
    {"menu_utilities", "the utilities menu over the main menu",
     [](ShellGolden& t) { t.term.keys({'x', DOWN, DOWN, ENTER}); }, [] { KOVA(); }},
    {"menu_information", "the information menu over the main menu",
     [](ShellGolden& t) { t.term.keys({'x', DOWN, DOWN, DOWN, ENTER}); }, [] { KOVA(); }},
    {"days_to_report", "\"Days to Report\" from the reports menu's \" Assignments by Date \"",
     [](ShellGolden& t) { t.term.keys({'x', DOWN, ENTER, DOWN, ENTER}); }, [] { KOVA(); }},
    {"future", "\"Up and Coming Future Enhancements\" from the information menu",
     [](ShellGolden& t) { t.term.keys({'x', DOWN, DOWN, DOWN, ENTER, ENTER}); }, [] { KOVA(); }},
    {"info", "the program information from the information menu",
     [](ShellGolden& t) { t.term.keys({'x', DOWN, DOWN, DOWN, ENTER, DOWN, ENTER}); }, [] { KOVA(); }},
    {"direct", "where report-writer reports are sent, over a blank screen", [](ShellGolden&) {},
     [] { DIRECT(); }},
};

TEST_P(ShellGolden, ScreenAsDrawn) {
    GetParam().prepare(*this);
    ASSERT_TRUE(runs_out(GetParam().run));
    EXPECT_TRUE(golden_screen(term.grid(), GetParam().name, GetParam().about));
}

INSTANTIATE_TEST_SUITE_P(Screens, ShellGolden, ::testing::ValuesIn(CASES), golden_case_name);

}  // namespace
}  // namespace kova::test
