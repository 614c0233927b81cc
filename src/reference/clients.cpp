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
#include "reference/builder.h"
#include "reference/reference.h"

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

ScreenText full_name_shown;

const reference::ReferenceForm& form() {
    static const reference::ReferenceForm form(
        {.rows = 14, .cols = 62, .row = 8, .col = 11, .colour = attr(WHITE, RED), .frame = SINGLE_FRAME,
         .slot_col = 18,
         .labels = {text(4, 3, "Client (First/Last)"), text(4, 45, "/"), text(5, 3, "Clients Full Name"),
                    display(5, 24, str(25), full_name_shown), text(6, 3, "Location"), text(7, 3, "Station"),
                    text(7, 11, "(Mail)"), text(7, 36, "Phone :"), text(8, 3, "Supervisor"),
                    text(10, 5, "Comment -->"), text(11, 5, "Comment -->"), text(13, 21, "Administrator :")},
         .first_row = 5, .first_col = 49,
         .fields = {{clientu_stop::FIRST_NAME, entry(4, 24, str(20), &CLI.FIRST_NAME).left().with_help("FIRST_NM")},
                    {clientu_stop::LAST_NAME, entry(4, 47, str(15), &CLI.CLIENT_LN).left().with_help("CLIENT_L")},
                    {clientu_stop::LOCATION, entry(6, 24, str(20), &CLI.LOCATION).left().with_help("LOCATION")},
                    {clientu_stop::MAIL_STATION,
                     entry(7, 24, str(10), &CLI.MAIL_ST).left().numpad().leave_full().with_help("MAILSTAT")},
                    {clientu_stop::PHONE, entry(7, 44, str(10), &CLI.PHONE).left().numpad().with_help("PHONE")},
                    {clientu_stop::SUPERVISOR, entry(8, 24, str(15), &CLI.SUPERVISOR).with_help("SUPER")},
                    {clientu_stop::NOTE1, entry(10, 17, str(45), &CLI.QNOTE1).left().with_help("CLINOTE")},
                    {clientu_stop::NOTE2, entry(11, 17, str(45), &CLI.QNOTE2).left().with_help("CLINOTE")},
                    {clientu_stop::ADMINISTRATOR, choice(13, 37, str(3), &CLI.ADDMINISTR).with_help("ADMIN")},
                    {0, item(13, 41, "YES")},
                    {0, item(13, 45, "NO")}},
         .completion = clientu_stop::COMPLETION, .end_row = 13, .end_col = 47},
        [] {
            FormPlan s;
            s.file = &decl::CLI;
            s.files = {{&decl::CLI, &FILEOPEN_CLI, "CLIENTS"}};
            s.loc = locations::CLIENTU;
            // Every pass (and the completion stop reached while completing)
            // builds the full name from the two name fields, so the stored
            // full name always matches them; the screen shows 25 of its
            // characters.
            s.before_input = [](FormRun&) {
                std::string name = full_name(CLI.FIRST_NAME.view(), CLI.CLIENT_LN.view());
                full_name_shown = name;
                CLI.CLIENTFN = name;
            };
            // No field has a check of its own; all may be left blank.
            return s;
        }());
    return form;
}

const reference::ReferenceTable& table() {
    static const reference::ReferenceTable table(
        {.rows = 16, .cols = 38, .row = 4, .col = 10, .colour = attr(LIGHTGREY, BLACK), .help = "CLIENTT",
         .title = "Customers", .locator = str(22), .captions = {{3, "Client Name"}, {27, "Phone"}},
         .footer = {"Press Ins to add a Customer to the", "Database..."}, .bar_width = 34,
         .columns = {reference::text_column<CLI_Record>(3, 22, [](const CLI_Record& r) { return r.CLIENTFN; }),
                     reference::text_column<CLI_Record>(27, 10, [](const CLI_Record& r) { return r.PHONE; })}},
        [] {
            TablePlan s;
            s.file = &decl::CLI;
            s.key = &CLI_Buffer::K_FULNAM;
            s.files = {{&decl::CLI, &FILEOPEN_CLI, "CLIENTS"}};
            s.put_locator = reference::typed_into(CLI.CLIENTFN);
            s.form = CLIENTU;
            s.loc = locations::CLIENTS;
            return s;
        }());
    return table;
}

}  // namespace

void CLIENTU() { run_form(form().plan()); }
void CLIENTS() { run_table(table().plan()); }

}  // namespace kova
