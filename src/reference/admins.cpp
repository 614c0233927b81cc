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
#include "reference/builder.h"
#include "reference/reference.h"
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

// ---- The lookup table ------------------------------------------------------------

const reference::ReferenceTable& table() {
    static const reference::ReferenceTable table(
        {.rows = 13, .cols = 38, .row = 6, .col = 24, .colour = attr(LIGHTGREY, BLACK), .help = "CLIENTT",
         .title = "Administrator Lookup", .locator = str(22), .captions = {{3, "Administrator"}, {27, "Phone"}},
         .bar_width = 34,
         .columns = {reference::text_column<CLI_Record>(3, 22, [](const CLI_Record& r) { return r.CLIENTFN; }),
                     reference::text_column<CLI_Record>(27, 10, [](const CLI_Record& r) { return r.PHONE; })}},
        [] {
            TablePlan s;
            s.file = &decl::CLI;
            s.key = &CLI_Buffer::K_ADMIN;
            s.files = {{&decl::CLI, &FILEOPEN_CLI, "CLIENTS"}};
            // The administrators' range of the key: every positioning starts
            // from the flag "YES", every reading ends at the first other flag.
            s.put_range = [] { CLI.ADDMINISTR = ADMIN_FLAG; };
            s.in_range = [] { return is_administrator(CLI.ADDMINISTR); };
            s.put_locator = reference::typed_into(CLI.CLIENTFN);
            // No form: Enter picks; the add, copy, multi-add, delete and
            // query keys reach no form and change nothing.
            s.form = nullptr;
            s.loc = locations::GADMIN;
            return s;
        }());
    return table;
}

// ---- The prompt ------------------------------------------------------------------

constexpr std::string_view PROMPT_READ = "KOVA26/920";   // the direct read of the name
bool prompt_completed = false;

const reference::ReferenceForm& prompt() {
    static const reference::ReferenceForm prompt(
        {.rows = 6, .cols = 33, .row = 11, .col = 20, .colour = attr(LIGHTGREY, BLACK), .frame = BLOCK_FRAME,
         .labels = {text(2, centred(33, "Enter the Administrator's"), "Enter the Administrator's"),
                    text(3, centred(33, "Full Name"), "Full Name")},
         .first_row = 5, .first_col = 6,
         .fields = {{gadm_stop::NAME, entry(4, 7, str(22), &ADMIN_NAME).left().leave_full()}},
         .completion = gadm_stop::COMPLETION, .end_row = 5, .end_col = 31},
        [] {
            FormPlan s;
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
        }());
    return prompt;
}

}  // namespace

void GADMIN() {
    // Always a lookup, whatever the caller left in ACTION; without a pick it
    // returns 4, so that 0 always means an administrator was chosen.
    // (The table leaves a request it did not pick for as it came.)
    ACTION = act::PICK;
    run_table(table().plan());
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
    run_form(prompt().plan());
    if (!prompt_completed) {
        ACTION = caller;
        ADMIN_NAME = before;
    }
}

}  // namespace kova
