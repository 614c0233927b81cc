// The menu template and the five menus.
#include <map>
#include <memory>

#include "forms/settings.h"
#include "library/alerts.h"
#include "library/calculator.h"
#include "library/calendar.h"
#include "library/dos1.h"
#include "library/messages.h"
#include "library/progress.h"
#include "reports/reports.h"
#include "screen/handler.h"
#include "shell/frames.h"
#include "shell/procedures.h"
#include "shell/shell.h"

namespace kova {

using namespace kova::screen;

namespace {

// The stops of every menu window: two hidden entry stops, then the items.
constexpr int FIRST_STOP = 1;
constexpr int BEFORE_ITEMS = 2;
constexpr int ITEM_STOP = 3;

ScreenDef build_menu_screen(const MenuPlan& m) {
    ScreenDef d;
    d.save_screen = m.save_screen;
    d.colour = m.colour;
    d.rows = m.rows;
    d.cols = m.cols;
    d.row = m.row;
    d.col = m.col;
    d.help = m.name;
    d.elements.push_back(frame(1, 1, m.rows, m.cols,
                               m.frame == MenuPlan::Frame::blocks ? BLOCK_FRAME : SINGLE_DOUBLE_FRAME));
    if (!m.frame_title.empty())
        d.elements.push_back(text(1, shell::centred_col(m.cols, static_cast<int>(m.frame_title.size())), m.frame_title));
    int first_item_row = 2;
    if (!m.title.empty()) {
        d.elements.push_back(text(2, shell::centred_col(m.cols, static_cast<int>(m.title.size())), m.title));
        d.elements.push_back(text(3, 2, shell::run_of(0xC4, m.cols - 2)));
        first_item_row = 4;
    }
    d.elements.push_back(hidden(first_item_row, m.item_col));
    d.elements.push_back(hidden(first_item_row, m.item_col));
    d.elements.push_back(choice(first_item_row, m.item_col, Format{}, Var{}, 0, m.bar));
    for (std::size_t i = 0; i < m.items.size(); ++i)
        d.elements.push_back(item(first_item_row + static_cast<int>(i), m.item_col, m.items[i].text, 0, m.bar));
    return d;
}

bool is_tool_key(key::Code k) { return k == key::F8 || k == key::F6 || k == key::F5; }

void run_tool(key::Code k) {
    if (k == key::F8) CALENDAR_();
    else if (k == key::F6) MINICALC();
    else JUMP();
}

}  // namespace

const ScreenDef& menu_screen(const MenuPlan& cfg) {
    static std::map<const MenuPlan*, std::unique_ptr<ScreenDef>> built;
    auto& slot = built[&cfg];
    if (!slot) slot = std::make_unique<ScreenDef>(build_menu_screen(cfg));
    return *slot;
}

void run_menu(const MenuPlan& cfg) {
    Handler& h = handler();
    const ScreenDef& def = menu_screen(cfg);

    // 1: the window and its shadow.
    Window win = h.open(def);
    ShadowHold shadow;
    auto draw_shadow = [&] {
        Rect r = h.window_rect();
        shadow.on(r.row, r.col, r.rows, r.cols);
    };
    draw_shadow();
    h.reset_colour();

    // 2-4: the settings of this run.
    FIELD_ADVANCE = 1;
    SHORT noted = ACTION;
    bool may_leave = MENU_MAY_LEAVE != 0;
    const BYTE clear_action = MENU_CLEAR_ACTION;
    const BYTE after_run = MENU_AFTER_RUN;
    const BYTE accept_leaves = MENU_ACCEPT_LEAVES;
    if (cfg.main) {
        SETDATE();
        may_leave = false;
    }
    if (clear_action) noted = act::NONE;
    // A key left over from before the menu (the one that closed the sign-on,
    // or left a submenu) must not act on the hidden first stop.
    CLRKCD();

    // Every menu window has its two hidden stops before the item list; a
    // window of one or two stops would take the form's alert set.
    const int stops = h.stop_count();

    // 5: the loop.
    for (;;) {
        ACTION = noted;
        if (stops == 1 || stops == 2) FORMALERT_(ALERT_UP, ALERT_TAB);
        else MENUALERT_();
        HOTSTOP_();
        // Keys that do not move on leave the bar where it was. (Hidden stops
        // take no keys: going back through them is never undone here.)
        int cur = h.current_stop();
        const Element* at = h.stop_element(cur);
        if (!FIELD_ADVANCE && at && !at->hidden() && h.next_stop() == cur + 1) h.select(cur);

        h.accept();
        FIELD_ADVANCE = 0;
        cur = h.current_stop();
        const key::Code k = h.last_key();
        const int chosen = cur == ITEM_STOP ? h.chosen_item() : 0;

        // By the key.
        if (is_tool_key(k)) {
            const SHORT keep_action = ACTION;
            run_tool(k);
            ACTION = keep_action;
            CLRKCD();
            h.select(cur);
            continue;
        }
        if (k == KEY_CTRLESC) {
            if (may_leave) return;
            CLRKCD();   // a hidden stop completes at once: it must not see the key again
            h.select(cur);
            continue;
        }
        if (k == key::UP || k == key::SHIFT_TAB) {
            if (cur == ITEM_STOP) {
                // The next input step sees Esc: back through the hidden stops.
                h.put_key(key::ESC);
                h.select(cur);
                continue;
            }
            CLRKCD();
        }
        if (k == KEY_CTRLENTER) {
            if (cur < ITEM_STOP) {
                h.update();
                CLRKCD();
                h.select(cur);
                continue;
            }
            if (accept_leaves) {
                ACTION = act::DONE;
                return;
            }
            h.select(cur);
            continue;
        }
        if (k == key::ENTER || k == key::DOWN || k == key::TAB || (k >= 0 && k <= 255)) FIELD_ADVANCE = 1;

        // By the field.
        const key::Code now = h.last_key();
        if (cur == FIRST_STOP) {
            if (now == key::ESC && may_leave) return;
            FIELD_ADVANCE = 1;
            CLRKCD();
        } else if (cur == BEFORE_ITEMS) {
            if (now == key::ESC) {
                h.select(FIRST_STOP);
            } else {
                FIELD_ADVANCE = 1;
                h.select(ITEM_STOP);
            }
        } else if (cur == ITEM_STOP) {
            // Only an item chosen with Enter runs; other keys that ended
            // input (the alert keys the menu does not use) change nothing.
            if (k != key::ENTER || chosen < 1 || chosen > static_cast<int>(cfg.items.size())) {
                h.select(ITEM_STOP);
                continue;
            }
            const MenuItem& it = cfg.items[static_cast<std::size_t>(chosen - 1)];
            if (!it.run) return;   // "Exit"
            if (after_run != 0) {
                shadow.off();
                win.close();
            }
            it.run();
            if (after_run == 1) return;
            // The window was away only while the item ran: with any value but
            // 1 it comes back before the menu goes on (the loop needs its stops).
            if (after_run != 0) {
                win = h.open(def);
                draw_shadow();
                h.reset_colour();
            }
            h.select(ITEM_STOP);
        }
    }
}

// ---- The menus ----------------------------------------------------------------------

namespace {
constexpr Attr SUBMENU = attr(YELLOW, LIGHTGREY);
constexpr Attr SUBMENU_BAR = attr(WHITE, BLUE);

std::function<void()> later(std::string_view name) {
    return [name] { shell::run_procedure(name); };
}
}  // namespace

const MenuPlan& main_menu() {
    static const MenuPlan m{
        .name = "M_", .main = true, .row = 5, .col = 10, .rows = 9, .cols = 19,
        .colour = attr(LIGHTGREY, BLACK), .bar = attr(BLACK, LIGHTGREY),
        .frame = MenuPlan::Frame::blocks, .title = "Main Menu", .item_col = 3,
        .items = {
            {"     Data      ", M_D},
            {"    Reports    ", M_R},
            {"   Utilities   ", M_U},
            {"  Information  ", M_I},
            {"     Exit      ", {}},
        }};
    return m;
}

const MenuPlan& data_menu() {
    static const MenuPlan m{
        .name = "M_D", .row = 6, .col = 40, .rows = 7, .cols = 21, .save_screen = true,
        .colour = SUBMENU, .bar = SUBMENU_BAR,
        .items = {
            {" Tasks - Vanilla   ", later("TASK_VAN")},
            {" Tasks - QBE       ", later("TASKQBE")},
            {" Tasks - Tag       ", later("SHO_DAT")},
            {" Clients           ", later("CLIENTS")},
            {" Codes             ", later("TRCODE")},
        }};
    return m;
}

const MenuPlan& reports_menu() {
    static const MenuPlan m{
        .name = "M_R", .row = 3, .col = 40, .rows = 9, .cols = 26, .save_screen = true,
        .colour = SUBMENU, .bar = SUBMENU_BAR,
        .items = {
            {" Administrators Backlog ", later("ADMBLOG")},
            {" Assignments by Date    ", GNUM1},
            {" Problems / Fixes       ", GNUM2},
            {" Time Totals            ", GNUM3},
            {" Trouble Codes          ", later("TRCODRPT")},
            {" Client List            ", later("CLIENTSR")},
            {" Reports Writer Reports ", later("SHO_RPTS")},
        }};
    return m;
}

const MenuPlan& utilities_menu() {
    static const MenuPlan m{
        .name = "M_U", .row = 4, .col = 40, .rows = 6, .cols = 19,
        .colour = SUBMENU, .bar = SUBMENU_BAR,
        .items = {
            {" Backup Data     ", [] { G_RUNPROC("BACKUP.BAT"); }},
            {" Restore Data    ", [] { G_RUNPROC("RESTORE.BAT"); }},
            {"Rebuild Key Files", [] { G_RUNPROC("REBUILD_.BAT"); }},
            {" Shell to DOS    ", JUMP},
        }};
    return m;
}

const MenuPlan& information_menu() {
    static const MenuPlan m{
        .name = "M_I", .row = 5, .col = 40, .rows = 4, .cols = 23,
        .colour = SUBMENU, .bar = SUBMENU_BAR,
        .items = {
            {" Future Upgrades     ", FUTURE},
            {" Program Information ", INFO},
        }};
    return m;
}

const MenuPlan& tagged_reports_menu() {
    static const MenuPlan m{
        .name = "M_R", .row = 7, .col = 32, .rows = 4, .cols = 26, .save_screen = true,
        .colour = SUBMENU, .bar = SUBMENU_BAR, .frame_title = "Reports (QBE/Tag)",
        .items = {
            {" Assignments by Date    ", RPTDATET},
            {" Problems / Fixes       ", RPTPROBT},
        }};
    return m;
}

void RUNRPT1() { run_menu(tagged_reports_menu()); }

void M_() { run_menu(main_menu()); }
void M_D() { run_menu(data_menu()); }
void M_R() { run_menu(reports_menu()); }
void M_U() { run_menu(utilities_menu()); }
void M_I() { run_menu(information_menu()); }

}  // namespace kova
