// Clients: the table CLIENTS over CLIENTS.dat in full-name order, and the
// form CLIENTU for one client, which builds the full name.
//
// CLI.QNOTE3 and CLI.QNOTE4 belong to the record but no screen shows them:
// they stay blank in a new client, travel with a copy and are carried
// through changes untouched.
#include "forms/form.h"
#include "forms/locations.h"
#include "forms/table.h"
#include "library/files.h"
#include "reference/reference.h"
#include "reference/windows.h"

namespace kova {

std::string full_name(std::string_view first, std::string_view last) {
    auto trim = [](std::string_view s) {
        std::size_t n = s.find_last_not_of(' ');
        return n == std::string_view::npos ? std::string_view{} : s.substr(0, n + 1);
    };
    std::string s(trim(first));
    s += ' ';
    s += trim(last);
    return s;
}

namespace {

using namespace kova::screen;
using namespace kova::forms;

// The stops of the client form (its definition is built from these).
namespace clientu_stop {
constexpr int FIRST = 1, FIRST_NAME = 2, LAST_NAME = 3, LOCATION = 4, MAIL_STATION = 5, PHONE = 6,
              SUPERVISOR = 7, NOTE1 = 8, NOTE2 = 9, ADMINISTRATOR = 10, COMPLETION = 11, PAUSE = 12;
}
using reference::centred;
using reference::highlighted;

// ---- The form ----------------------------------------------------------------

constexpr Attr FORM_COLOUR = attr(WHITE, RED);
ScreenText form_slot, full_name_shown;

const ScreenDef& form_screen() {
    static const ScreenDef def = [] {
        ScreenDef d;
        d.colour = FORM_COLOUR;
        d.rows = 14;
        d.cols = 62;
        d.row = 8;
        d.col = 11;
        auto& el = d.elements;
        el.push_back(screen::frame(1, 1, 14, 62, screen::SINGLE_FRAME));
        el.push_back(screen_string(2, 18, 30, form_slot));
        el.push_back(text(4, 3, "Client (First/Last)"));
        el.push_back(text(4, 45, "/"));
        el.push_back(text(5, 3, "Clients Full Name"));
        el.push_back(display(5, 24, str(25), full_name_shown));
        el.push_back(text(6, 3, "Location"));
        el.push_back(text(7, 3, "Station"));
        el.push_back(text(7, 11, "(Mail)"));
        el.push_back(text(7, 36, "Phone :"));
        el.push_back(text(8, 3, "Supervisor"));
        el.push_back(text(10, 5, "Comment -->"));
        el.push_back(text(11, 5, "Comment -->"));
        el.push_back(text(13, 21, "Administrator :"));
        const Attr sel = highlighted(FORM_COLOUR);
        add_stop(el, clientu_stop::FIRST, hidden(5, 49));
        add_stop(el, clientu_stop::FIRST_NAME, entry(4, 24, str(20), &CLI.FIRST_NAME, 0, sel).left().with_help("FIRST_NM"));
        add_stop(el, clientu_stop::LAST_NAME, entry(4, 47, str(15), &CLI.CLIENT_LN, 0, sel).left().with_help("CLIENT_L"));
        add_stop(el, clientu_stop::LOCATION, entry(6, 24, str(20), &CLI.LOCATION, 0, sel).left().with_help("LOCATION"));
        add_stop(el, clientu_stop::MAIL_STATION, entry(7, 24, str(10), &CLI.MAIL_ST, 0, sel)
                         .left().numpad().leave_full().with_help("MAILSTAT"));
        add_stop(el, clientu_stop::PHONE, entry(7, 44, str(10), &CLI.PHONE, 0, sel).left().numpad().with_help("PHONE"));
        add_stop(el, clientu_stop::SUPERVISOR, entry(8, 24, str(15), &CLI.SUPERVISOR, 0, sel).with_help("SUPER"));
        add_stop(el, clientu_stop::NOTE1, entry(10, 17, str(45), &CLI.QNOTE1, 0, sel).left().with_help("CLINOTE"));
        add_stop(el, clientu_stop::NOTE2, entry(11, 17, str(45), &CLI.QNOTE2, 0, sel).left().with_help("CLINOTE"));
        add_stop(el, clientu_stop::ADMINISTRATOR, choice(13, 37, str(3), &CLI.ADDMINISTR, 0, sel).with_help("ADMIN"));
        el.push_back(item(13, 41, "YES", 0, sel));
        el.push_back(item(13, 45, "NO", 0, sel));
        add_stop(el, clientu_stop::COMPLETION, hidden(13, 47));
        add_stop(el, clientu_stop::PAUSE, pause(13, 47, ""));
        return d;
    }();
    return def;
}

const FormSpec& form_spec() {
    static const FormSpec cfg = [] {
        FormSpec s;
        s.screen = &form_screen();
        s.file = &decl::CLI;
        s.files = {{&decl::CLI, &FILEOPEN_CLI, "CLIENTS"}};
        s.message_slot = &form_slot;
        s.loc = locations::CLIENTU;
        // Every pass (and the completion stop reached while completing) builds
        // the full name from the two name fields, so the stored full name
        // always matches them; the screen shows 25 of its characters.
        s.before_input = [](FormRun&) {
            std::string name = full_name(CLI.FIRST_NAME.view(), CLI.CLIENT_LN.view());
            full_name_shown = name;
            CLI.CLIENTFN = name;
        };
        // No field has a check of its own; all may be left blank.
        return s;
    }();
    return cfg;
}

// ---- The table -----------------------------------------------------------------

constexpr Attr TABLE_COLOUR = attr(LIGHTGREY, BLACK);
ScreenText locator, row_name, row_phone;
LONG bar_row = 1;

const ScreenDef& table_screen() {
    static const ScreenDef def = [] {
        ScreenDef d;
        d.colour = TABLE_COLOUR;
        d.rows = 16;
        d.cols = 38;
        d.row = 4;
        d.col = 10;
        d.help = "CLIENTT";
        auto& el = d.elements;
        el.push_back(screen::frame(1, 1, 16, 38, screen::DOUBLE_FRAME));
        el.push_back(screen::rule(4, 1, 38, screen::DOUBLE_FRAME));
        el.push_back(screen::rule(13, 1, 38, screen::DOUBLE_FRAME));
        el.push_back(text(4, 3, "Client Name"));
        el.push_back(text(4, 27, "Phone"));
        el.push_back(text(2, centred(38, "Customers"), "Customers"));
        el.push_back(text(3, 3, "Locate : "));
        el.push_back(display(3, 12, str(22), locator));
        el.push_back(text(14, 3, "Press Ins to add a Customer to the"));
        el.push_back(text(15, 3, "Database..."));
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
        s.key = &CLI_Buffer::K_FULNAM;
        s.files = {{&decl::CLI, &FILEOPEN_CLI, "CLIENTS"}};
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
        s.form = CLIENTU;
        s.loc = locations::CLIENTS;
        return s;
    }();
    return cfg;
}

}  // namespace

void CLIENTU() { run_form(form_spec()); }
void CLIENTS() { run_table(table_spec()); }

}  // namespace kova
