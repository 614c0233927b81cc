// The application shell: start-up and sign-on, the menus, and the small
// utility forms they call.
//
//   KOVA          the program: start settings, sign-on, key mapping, idle
//                 display, then ENTERSYS; returning from it ends the program.
//   G_OPENFILES   the sign-on window at start-up; afterwards it reopens the
//                 data files that are open (after a command may have replaced
//                 them) and checks the tag file.
//   G_RUNPROC     runs one of the site's scripts by name and comes back with
//                 the files reopened and the screen as it was.
//   ENTERSYS      the backdrop and the main menu.
//   M_ M_D M_R M_U M_I   the main menu and the four pull-down menus.
//   SETDATE GNUM1 GNUM2 GNUM3 FUTURE INFO   the small utilities (DIRECT, which
//                 the report catalogue calls, is in reports/direct.h).
//
// Every menu is one MenuPlan run by run_menu(): its window, its items, and
// what each item runs. Items whose procedure belongs to another subsystem go
// through the table of shell/procedures.h.
#pragma once
#include <functional>
#include <string_view>
#include <vector>

#include "records/fields.h"
#include "reports/direct.h"
#include "screen/definition.h"

namespace kova {

// ---- Start-up settings and state ------------------------------------------------
inline BYTE STARTING = 1;        // set while the first G_OPENFILES runs
inline BYTE OPEN_AT_START = 0;   // the first G_OPENFILES also reopens the data files
inline BYTE START_PAUSE = 1;     // the sign-on window waits for a key
// The wait time of the record store while G_OPENFILES reopens the files.
constexpr double REOPEN_WAIT_SECONDS = 15;

// ---- Menu settings (read by every menu when it starts) ------------------------------
inline BYTE MENU_MAY_LEAVE = 1;      // Esc and the cancel key leave a submenu
inline BYTE MENU_CLEAR_ACTION = 1;   // ACTION is 0 before each input
inline BYTE MENU_AFTER_RUN = 0;      // 1 leave after an item, 2 redraw; not 0: hide while it runs
inline BYTE MENU_ACCEPT_LEAVES = 0;  // the accept key on the item list leaves the menu

// ---- The program ----------------------------------------------------------------------
void KOVA();
void G_OPENFILES();
// command: the name of a script in the data directory ("BACKUP.BAT"), run
// through /bin/sh with the terminal handed to it. A script that is missing
// is reported after the files are reopened; nothing else changes.
void G_RUNPROC(std::string_view command);
void ENTERSYS();

// ---- The menus ------------------------------------------------------------------------
void M_();
void M_D();
void M_R();
void M_U();
void M_I();

struct MenuItem {
    std::string_view text;        // padded to the width of the bar
    std::function<void()> run;    // empty: the item leaves the menu ("Exit")
};

struct MenuPlan {
    std::string_view name{};      // "M_": also the help name of the window
    bool main = false;            // the main menu: sets the working date, never left by Esc
    int row = 1, col = 1, rows = 0, cols = 0;
    bool save_screen = false;
    screen::Attr colour = 0;      // the window
    screen::Attr bar = 0;         // the highlight bar
    enum class Frame { blocks, single_double } frame = Frame::single_double;
    std::string_view title{};     // on row 2 over a rule (main menu), or none
    std::string_view frame_title{};   // centred in the top frame line, or none
    int item_col = 2;             // column of the bar in the window
    std::vector<MenuItem> items{};
};

// The menu template: opens the window with its shadow and runs its loop
// until the menu is left.
void run_menu(const MenuPlan& cfg);
// The window a menu configuration describes (built once per configuration and kept).
const screen::ScreenDef& menu_screen(const MenuPlan& cfg);

// The five menus' plans (the tests read their windows and items).
const MenuPlan& main_menu();
const MenuPlan& data_menu();
const MenuPlan& reports_menu();
const MenuPlan& utilities_menu();
const MenuPlan& information_menu();
// The tagged reports (F9 on the problem tables): "Assignments by Date" runs
// RPTDATET, "Problems / Fixes" RPTPROBT.
const MenuPlan& tagged_reports_menu();
void RUNRPT1();

// ---- The small utilities ------------------------------------------------------------
void SETDATE();
void GNUM1();
void GNUM2();
void GNUM3();
void FUTURE();
void INFO();

// The screens of the sign-on, the backdrop and the utilities.
const screen::ScreenDef& signon_screen();
const screen::ScreenDef& backdrop_screen();
const screen::ScreenDef& gnum_screen();
const screen::ScreenDef& future_screen();
const screen::ScreenDef& info_screen();

}  // namespace kova
