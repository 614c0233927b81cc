// The menus: their windows, items and colours, moving through them and back,
// the pop-up tools from a menu, and items whose subsystem is not there yet.
#include "app/shell_fixture.h"

#include <deque>

#include "records/dates.h"
#include "screen/handler.h"

namespace kova::test {
namespace {

using namespace kova::screen;

class Menus : public ShellTest {
protected:
    // The main menu with the highlight moved down `downs` items and Enter.
    void open_submenu(int downs) {
        for (int i = 0; i < downs; ++i) term.key(key::DOWN);
        term.key(key::ENTER);
    }
    // Highlight of the main menu on item i (1..5)?
    bool main_bar_on(int i) const { return attr_at(7 + i, 12) == attr(BLACK, LIGHTGREY); }
};

struct SubmenuCase {
    const char* name;
    int downs;   // from the first item of the main menu
    int row, col, rows, cols;
    std::vector<std::string> items;
    bool saves_screen;
};

const SubmenuCase SUBMENUS[] = {
    {"M_D", 0, 6, 40, 7, 21,
     {" Tasks - Vanilla   ", " Tasks - QBE       ", " Tasks - Tag       ", " Clients           ",
      " Codes             "},
     true},
    {"M_R", 1, 3, 40, 9, 26,
     {" Administrators Backlog ", " Assignments by Date    ", " Problems / Fixes       ",
      " Time Totals            ", " Trouble Codes          ", " Client List            ",
      " Reports Writer Reports "},
     true},
    {"M_U", 2, 4, 40, 6, 19,
     {" Backup Data     ", " Restore Data    ", "Rebuild Key Files", " Shell to DOS    "}, false},
    {"M_I", 3, 5, 40, 4, 23, {" Future Upgrades     ", " Program Information "}, false},
};

TEST_F(Menus, EverySubmenuWindowItemsColoursAndShadow) {
    for (const SubmenuCase& c : SUBMENUS) {
        SCOPED_TRACE(c.name);
        term.clear_script();
        open_submenu(c.downs);
        ASSERT_TRUE(runs_out([] { M_(); }));
        const int bottom = c.row + c.rows - 1, right = c.col + c.cols - 1;
        // Single lines top and left, double lines right and bottom.
        EXPECT_EQ(ch_at(c.row, c.col), 0xDA);
        EXPECT_EQ(at(c.row, c.col + 1, c.cols - 2), std::string(c.cols - 2, '\xC4'));
        EXPECT_EQ(ch_at(c.row, right), 0xB7);
        EXPECT_EQ(ch_at(c.row + 1, c.col), 0xB3);
        EXPECT_EQ(ch_at(c.row + 1, right), 0xBA);
        EXPECT_EQ(ch_at(bottom, c.col), 0xD4);
        EXPECT_EQ(at(bottom, c.col + 1, c.cols - 2), std::string(c.cols - 2, '\xCD'));
        EXPECT_EQ(ch_at(bottom, right), 0xBC);
        EXPECT_EQ(attr_at(c.row, c.col), attr(YELLOW, LIGHTGREY));
        ASSERT_EQ(static_cast<int>(c.items.size()), c.rows - 2);
        for (std::size_t i = 0; i < c.items.size(); ++i) {
            const int r = c.row + 1 + static_cast<int>(i);
            EXPECT_EQ(at(r, c.col + 1, c.cols - 2), c.items[i]);
            EXPECT_EQ(attr_at(r, c.col + 1), i == 0 ? attr(WHITE, BLUE) : attr(YELLOW, LIGHTGREY)) << i;
        }
        // The shadow: a column to the right and a row below, dimmed.
        EXPECT_EQ(attr_at(c.row + 2, right + 1) & 0xF0, 0);
        EXPECT_EQ(attr_at(bottom + 1, c.col + 2) & 0xF0, 0);
        // The main menu lies beneath with its bar on the item that opened it.
        EXPECT_TRUE(main_bar_on(c.downs + 1));
        EXPECT_EQ(h.depth(), 0);
        EXPECT_EQ(shadows_held(), 0);
    }
}

TEST_F(Menus, EscOrF2InASubmenuReturnsToTheMainMenuWithItsHighlight) {
    for (key::Code leave : {key::ESC, KEY_CTRLESC}) {
        for (const SubmenuCase& c : SUBMENUS) {
            SCOPED_TRACE(std::string(c.name) + (leave == key::ESC ? " Esc" : " F2"));
            term.clear_script();
            open_submenu(c.downs);
            term.key(key::DOWN).key(leave);
            ASSERT_TRUE(runs_out([] { M_(); }));
            EXPECT_TRUE(main_bar_on(c.downs + 1));
            // The submenu is gone and what it covered is back.
            EXPECT_NE(ch_at(c.row, c.col), 0xDA);
            EXPECT_NE(at(c.row + 1, c.col + 1, 5), c.items[0].substr(0, 5));
        }
    }
}

TEST_F(Menus, TheMainMenuSetsTheWorkingDateEachTimeItOpens) {
    WORK_DATE = 5;
    ASSERT_TRUE(runs_out([] { M_(); }));
    EXPECT_EQ(WORK_DATE, today());
}

TEST_F(Menus, CharacterKeysMoveTheBarButRunNothing) {
    int runs = 0;
    shell::ProcedureOverride codes("TRCODE", [&] { ++runs; });
    shell::ProcedureOverride clients("CLIENTS", [&] { ++runs; });
    term.type("cc");   // to " Clients ", then " Codes "
    ASSERT_TRUE(runs_out([] { M_D(); }));
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(attr_at(11, 41), attr(WHITE, BLUE));   // " Codes "
    term.clear_script();
    term.type("cc").key(key::ENTER);
    ASSERT_TRUE(runs_out([] { M_D(); }));
    EXPECT_EQ(runs, 1);
}

TEST_F(Menus, EachDataItemRunsItsProcedureAndTheMenuGoesOnOnTheSameItem) {
    const char* names[] = {"TASK_VAN", "TASKQBE", "SHO_DAT", "CLIENTS", "TRCODE"};
    std::vector<std::string> ran;
    std::vector<std::unique_ptr<shell::ProcedureOverride>> hold;
    for (const char* n : names)
        hold.push_back(std::make_unique<shell::ProcedureOverride>(n, [&ran, n] { ran.push_back(n); }));
    for (int i = 0; i < 5; ++i) {
        term.key(key::ENTER);
        if (i < 4) term.key(key::DOWN);
    }
    term.key(key::ESC);
    EXPECT_FALSE(runs_out([] { M_D(); }));
    EXPECT_EQ(ran, (std::vector<std::string>(std::begin(names), std::end(names))));
}

TEST_F(Menus, AnItemNotYetAvailableShowsANoticeAndTheMenuGoesOn) {
    shell::ProcedureOverride missing("TASK_VAN", {});
    term.key(key::ENTER);
    ASSERT_TRUE(runs_out([] { M_D(); }));
    EXPECT_NE(term.dump().find(std::string(shell::NOT_AVAILABLE)), std::string::npos);
    // Any key takes the notice away; the menu is still there on the same item.
    term.key(key::ENTER).key('x');
    ASSERT_TRUE(runs_out([] { M_D(); }));
    EXPECT_EQ(term.dump().find(std::string(shell::NOT_AVAILABLE)), std::string::npos);
    EXPECT_EQ(attr_at(7, 41), attr(WHITE, BLUE));
    EXPECT_EQ(at(7, 41, 19), " Tasks - Vanilla   ");
}

TEST_F(Menus, F8ShowsTheCalendarAndComesBackToTheSameItemWithActionKept) {
    // The calendar over the data menu.
    term.keys({key::DOWN, key::DOWN, key::F8});
    ASSERT_TRUE(runs_out([] { M_D(); }));
    EXPECT_NE(term.dump().find("December 2026"), std::string::npos);
    // Esc leaves it; Enter then runs the item that was highlighted, with the
    // request code as it was before.
    MENU_CLEAR_ACTION = 0;
    ACTION = 7;
    SHORT seen = -1;
    shell::ProcedureOverride tag("SHO_DAT", [&] { seen = ACTION; });
    term.clear_script();
    term.keys({key::DOWN, key::DOWN, key::F8, key::ESC, key::ENTER, key::ESC});
    EXPECT_FALSE(runs_out([] { M_D(); }));
    EXPECT_EQ(seen, 7);
    EXPECT_EQ(term.dump().find("December 2026"), std::string::npos);
}

TEST_F(Menus, F6ShowsTheCalculatorFromAnyMenu) {
    for (const SubmenuCase& c : SUBMENUS) {
        SCOPED_TRACE(c.name);
        term.clear_script();
        open_submenu(c.downs);
        term.key(key::F6);
        const std::string before = term.dump();
        ASSERT_TRUE(runs_out([] { M_(); }));
        const std::string with_calculator = term.dump();
        // Esc closes the calculator: the submenu is shown again as it was.
        term.clear_script();
        open_submenu(c.downs);
        term.key(key::F6).key(key::ESC);
        ASSERT_TRUE(runs_out([] { M_(); }));
        EXPECT_NE(with_calculator, term.dump());
        EXPECT_EQ(at(c.row + 1, c.col + 1, c.cols - 2), c.items[0]);
    }
}

TEST_F(Menus, F1ShowsTheMenusHelpText) {
    std::filesystem::copy_file(std::string(KOVA_SOURCE_DIR) + "/data/PROB.HLP", dir + "/PROB.HLP");
    h.set_help_file("PROB.HLP");
    term.key(key::F1);
    ASSERT_TRUE(runs_out([] { M_I(); }));
    EXPECT_NE(term.dump().find("what KOVA is for and who supplies it"), std::string::npos);
}

TEST_F(Menus, AfterRunSettingsRemoveTheWindowWhileTheItemRunsAndLeaveOrRedraw) {
    std::string seen;
    shell::ProcedureOverride v("TASK_VAN", [&] { seen = term.dump(); h.present(); seen = h.row_text(7); });
    // 1: the window goes while the item runs and the menu is left afterwards.
    MENU_AFTER_RUN = 1;
    term.key(key::ENTER);
    EXPECT_FALSE(runs_out([] { M_D(); }));
    EXPECT_EQ(seen.find("Tasks - Vanilla"), std::string::npos);
    EXPECT_EQ(h.depth(), 0);
    // 2: the window comes back after the item.
    MENU_AFTER_RUN = 2;
    term.clear_script();
    term.key(key::ENTER);
    ASSERT_TRUE(runs_out([] { M_D(); }));
    EXPECT_EQ(seen.find("Tasks - Vanilla"), std::string::npos);
    EXPECT_EQ(at(7, 41, 19), " Tasks - Vanilla   ");
}

TEST_F(Menus, AcceptKeyLeavesTheItemListOnlyWhenSetSo) {
    int runs = 0;
    shell::ProcedureOverride v("TASK_VAN", [&] { ++runs; });
    term.key(KEY_CTRLENTER);
    ASSERT_TRUE(runs_out([] { M_D(); }));   // stays: nothing run
    EXPECT_EQ(runs, 0);
    MENU_ACCEPT_LEAVES = 1;
    ACTION = 3;
    term.clear_script();
    term.key(KEY_CTRLENTER);
    EXPECT_FALSE(runs_out([] { M_D(); }));
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(ACTION, 0);
}

TEST_F(Menus, TheUpKeyAsAnAlertOnTheItemListLeavesThroughEsc) {
    // A menu never takes Up as an alert key: Up moves the bar (wrapping to
    // the last item) and does not leave.
    int runs = 0;
    shell::ProcedureOverride codes("TRCODE", [&] { ++runs; });
    term.keys({key::UP, key::ENTER, key::ESC});
    EXPECT_FALSE(runs_out([] { M_D(); }));
    EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace kova::test

namespace kova::test {
namespace {

TEST_F(Menus, AKeyLeftFromBeforeTheMenuIsNotActedOn) {
    // The cancel key, F8 or Enter that ended whatever ran before must not
    // leave, open the calendar or run an item when the menu starts.
    for (key::Code left : {KEY_CTRLESC, key::F8, key::ENTER, key::ESC}) {
        SCOPED_TRACE(left);
        int runs = 0;
        shell::ProcedureOverride v("TASK_VAN", [&] { ++runs; });
        term.clear_script();
        h.set_last_key(left);
        ASSERT_TRUE(runs_out([] { M_(); }));
        h.set_last_key(left);
        ASSERT_TRUE(runs_out([] { M_D(); }));
        EXPECT_EQ(runs, 0);
        EXPECT_EQ(term.dump().find("December 2026"), std::string::npos);
        EXPECT_EQ(at(7, 41, 19), " Tasks - Vanilla   ");
    }
}

}  // namespace
}  // namespace kova::test

namespace kova::test {
namespace {

TEST_F(Menus, AnyOtherAfterRunValueHidesTheWindowWhileTheItemRunsAndCarriesOn) {
    // Neither 1 nor 2: the window is away while the item runs, and the menu
    // carries on afterwards on its own window with the same item.
    std::string seen;
    int runs = 0;
    shell::ProcedureOverride v("TASK_VAN", [&] { ++runs; h.present(); seen = term.text(7, 41, 19); });
    MENU_AFTER_RUN = 3;
    term.keys({key::ENTER, key::ENTER});
    ASSERT_TRUE(runs_out([] { M_D(); }));
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(seen.find("Tasks - Vanilla"), std::string::npos);
    EXPECT_EQ(at(7, 41, 19), " Tasks - Vanilla   ");
}

}  // namespace
}  // namespace kova::test

namespace kova::test {
namespace {

TEST_F(Menus, TheDataAndReportsMenusGiveBackTheWholeScreenTheOthersOnlyWhatTheyCover) {
    // An item that writes outside the menu window: the data and reports
    // menus put the whole screen back when they close, the utilities and
    // information menus only what their window covered.
    struct Case {
        const MenuPlan& menu;
        bool whole;
    } cases[] = {{data_menu(), true}, {reports_menu(), true}, {utilities_menu(), false},
                 {information_menu(), false}};
    // Each copy keeps its own address: a menu's window is built once per
    // configuration and kept.
    static std::deque<MenuPlan> copies;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.menu.name));
        MenuPlan& m = copies.emplace_back(c.menu);
        m.items[0].run = [this] { h.put_cell(24, 1, platform::Cell{'Z', 0x1E}); };
        h.put_cell(24, 1, platform::Cell{'a', 0x07});
        term.clear_script();
        term.keys({key::ENTER, key::ESC});
        EXPECT_FALSE(runs_out([&] { run_menu(m); }));
        h.present();
        EXPECT_EQ(ch_at(24, 1), c.whole ? 'a' : 'Z');
        EXPECT_EQ(attr_at(24, 1), c.whole ? 0x07 : 0x1E);
    }
}

}  // namespace
}  // namespace kova::test

namespace kova::test {
namespace {

TEST_F(Menus, ASubmenuThatMayNotBeLeftKeepsItsHighlightOnEscAndF2) {
    // With MENU_MAY_LEAVE clear a submenu behaves as the main menu: Esc and
    // the cancel key lead back to the item list with the bar where it was.
    MENU_MAY_LEAVE = 0;
    std::vector<std::string> ran;
    shell::ProcedureOverride tag("SHO_DAT", [&] { ran.push_back("SHO_DAT"); });
    term.keys({key::DOWN, key::DOWN, key::ESC, key::F2, key::ESC, key::ENTER});
    ASSERT_TRUE(runs_out([] { M_D(); }));
    EXPECT_EQ(ran, std::vector<std::string>{"SHO_DAT"});
    EXPECT_EQ(attr_at(9, 41), attr(WHITE, BLUE));   // " Tasks - Tag "
    EXPECT_EQ(ch_at(6, 40), 0xDA);                  // the window is still up
    // The accept key leaves it only when that is set.
    MENU_ACCEPT_LEAVES = 1;
    term.clear_script();
    term.keys({key::ESC, KEY_CTRLENTER});
    EXPECT_FALSE(runs_out([] { M_D(); }));
    EXPECT_EQ(h.depth(), 0);
}

}  // namespace
}  // namespace kova::test
