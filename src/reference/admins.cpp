// Administrators: the clients whose CLI.ADDMINISTR is "YES". They have no
// file of their own: GADMIN is a lookup over the administrators' range of
// CLI.K_ADMIN, and GADM a prompt for an administrator's full name. Both only
// read; administrators are maintained through the client form.
#include "forms/form.h"
#include "forms/locations.h"
#include "forms/table.h"
#include "forms/settings.h"
#include "library/files.h"
#include "library/messages.h"
#include "reference/reference.h"
#include "reference/windows.h"
#include "screen/handler.h"

namespace kova {

namespace {

constexpr std::string_view ADMIN_FLAG = "YES";

// Does the flag in the buffer mark an administrator? As the key sees it:
// letters compare without regard to case.
bool is_administrator(const Str<3>& flag) {
    for (std::size_t i = 0; i < ADMIN_FLAG.size(); ++i) {
        char c = flag[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (c != ADMIN_FLAG[i]) return false;
    }
    return true;
}

}  // namespace

bool read_administrator(std::string_view location) {
    DataFile& f = file(decl::CLI);
    // Only administrators may match: the flag is part of the key.
    CLI.ADDMINISTR = ADMIN_FLAG;
    const CLI_Record asked = CLI.RECORD;
    f.get(CLI_Buffer::K_ADMIN);
    if (errorcode() == err::RECORD_NOT_FOUND) {
        CLRERR();
        CLI.RECORD = asked;   // the name as typed, for the lookup that follows
        return false;
    }
    CHKERR(location);
    return true;
}

namespace {

using namespace kova::screen;
using namespace kova::forms;

// The stops of the administrator prompt (its definition is built from these).
namespace gadm_stop {
constexpr int FIRST = 1, NAME = 2, COMPLETION = 3, PAUSE = 4;
}
using reference::centred;
using reference::highlighted;

// ---- The lookup table ------------------------------------------------------------

constexpr Attr TABLE_COLOUR = attr(LIGHTGREY, BLACK);
ScreenText locator, row_name, row_phone;
LONG bar_row = 1;

const ScreenDef& table_screen() {
    static const ScreenDef def = [] {
        ScreenDef d;
        d.colour = TABLE_COLOUR;
        d.rows = 13;
        d.cols = 38;
        d.row = 6;
        d.col = 24;
        d.help = "CLIENTT";
        auto& el = d.elements;
        el.push_back(screen::frame(1, 1, 13, 38, screen::DOUBLE_FRAME));
        el.push_back(screen::rule(4, 1, 38, screen::DOUBLE_FRAME));
        el.push_back(text(4, 3, "Administrator"));
        el.push_back(text(4, 27, "Phone"));
        el.push_back(text(2, centred(38, "Administrator Lookup"), "Administrator Lookup"));
        el.push_back(text(3, 3, "Locate : "));
        el.push_back(display(3, 12, str(22), locator));
        add_stop(el, table_stop::FIRST, hidden(3, 12));
        add_stop(el, table_stop::SECOND, hidden(3, 12));
        el.push_back(repeat(8, 1, 1, 0, &bar_row));
        add_stop(el, table_stop::BAR, point(5, 3, 1, 34, &bar_row, 0, highlighted(TABLE_COLOUR)).in(1));
        el.push_back(screen_string(5, 3, 22, row_name).in(1));
        el.push_back(screen_string(5, 27, 10, row_phone).in(1));
        return d;
    }();
    return def;
}

const TableSpec& table_spec() {
    static const TableSpec cfg = [] {
        TableSpec s;
        s.screen = &table_screen();
        s.file = &decl::CLI;
        s.key = &CLI_Buffer::K_ADMIN;
        s.files = {{&decl::CLI, &FILEOPEN_CLI, "CLIENTS"}};
        // The administrators' range of the key: every positioning starts from
        // the flag "YES", every reading ends at the first other flag.
        s.put_range = [] { CLI.ADDMINISTR = ADMIN_FLAG; };
        s.in_range = [] { return is_administrator(CLI.ADDMINISTR); };
        s.locator = LocatorKind::text;
        s.locator_display = &locator;
        s.locator_width = 22;
        s.put_locator = [](std::string_view typed, double) {
            reference::put_typed(CLI.CLIENTFN.data(), CLI.CLIENTFN.size(), typed);
        };
        s.show_row = [](const PageRow& r) {
            const auto rec = r.record<CLI_Record>();
            row_name = rec.CLIENTFN.view();
            row_phone = rec.PHONE.view();
        };
        s.mark_top = 5;
        s.mark_bottom = 12;
        s.mark_left = 2;
        s.mark_right = 37;
        // No form: Enter picks; the add, copy, multi-add, delete and query
        // keys reach no form and change nothing.
        s.form = nullptr;
        s.loc = locations::GADMIN;
        return s;
    }();
    return cfg;
}

// ---- The prompt ------------------------------------------------------------------

constexpr Attr PROMPT_COLOUR = attr(LIGHTGREY, BLACK);

const ScreenDef& prompt_screen() {
    static const ScreenDef def = [] {
        ScreenDef d;
        d.colour = PROMPT_COLOUR;
        d.rows = 6;
        d.cols = 33;
        d.row = 11;
        d.col = 20;
        auto& el = d.elements;
        el.push_back(screen::frame(1, 1, 6, 33, screen::BLOCK_FRAME));
        el.push_back(text(2, centred(33, "Enter the Administrator's"), "Enter the Administrator's"));
        el.push_back(text(3, centred(33, "Full Name"), "Full Name"));
        const Attr sel = highlighted(PROMPT_COLOUR);
        add_stop(el, gadm_stop::FIRST, hidden(5, 6));
        add_stop(el, gadm_stop::NAME, entry(4, 7, str(22), &ADMIN_NAME, 0, sel).left().leave_full());
        add_stop(el, gadm_stop::COMPLETION, hidden(5, 31));
        add_stop(el, gadm_stop::PAUSE, pause(5, 31, ""));
        return d;
    }();
    return def;
}

constexpr std::string_view PROMPT_READ = "KOVA26/920";   // the direct read of the name
bool prompt_completed = false;

const FormSpec& prompt_spec() {
    static const FormSpec cfg = [] {
        FormSpec s;
        s.screen = &prompt_screen();
        // Over ADMIN_NAME only: no record of its own, nothing stored, and
        // leaving never asks "Save Changes?" (the client read for the check
        // is no change of the user's).
        s.file = nullptr;
        s.files = {{&decl::CLI, &FILEOPEN_CLI, "CLIENTS"}};
        s.check = [](FormRun& run, int stop) {
            if (stop != gadm_stop::NAME) return;
            if (reference::backward_key(run.key())) return;
            Handler& h = handler();
            if (ADMIN_NAME.blank()) {   // a name is needed
                h.select(gadm_stop::NAME);
                return;
            }
            CLI.CLIENTFN = ADMIN_NAME.view();
            if (!read_administrator(PROMPT_READ)) {
                // Not an administrator's exact name: choose from the lookup.
                ACTION = act::PICK;
                GADMIN();
                bool picked = ACTION == act::DONE;
                ACTION = run.action();
                if (!picked) {
                    h.select(gadm_stop::NAME);
                    return;
                }
            }
            ADMIN_NAME = CLI.CLIENTFN.view();
            h.display(gadm_stop::NAME, gadm_stop::NAME);
        };
        // Reaching the completion stop ends the prompt; nothing is written.
        s.complete = [](FormRun&) {
            prompt_completed = true;
            ACTION = act::DONE;
            return true;
        };
        return s;
    }();
    return cfg;
}

}  // namespace

void GADMIN() {
    // Always a lookup, whatever the caller left in ACTION; without a pick it
    // returns 4, so that 0 always means an administrator was chosen.
    // (The table leaves a request it did not pick for as it came.)
    ACTION = act::PICK;
    run_table(table_spec());
}

void GADM() {
    const SHORT caller = ACTION;
    // The prompt writes nothing: only a view (4) and the search request (8,
    // refused) mean something of their own; every other request is a plain
    // prompt.
    if (ACTION != act::VIEW && ACTION != act::SEARCH) ACTION = act::NONE;
    // Left without completing, the name chosen before stays (whatever was
    // typed meanwhile): a caller that goes on regardless never gets a name
    // that was not checked.
    const Str<22> before = ADMIN_NAME;
    prompt_completed = false;
    run_form(prompt_spec());
    if (!prompt_completed) {
        ACTION = caller;
        ADMIN_NAME = before;
    }
}

}  // namespace kova
