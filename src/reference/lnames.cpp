// LAN names: the table LNAME over SERVER.dat in number order, and the form
// LNAMEU. LANs are added and looked at here, never changed or deleted. The
// unique key covers the number and the name together, so two LANs may share
// a number as long as their names differ.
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

using namespace kova::screen;
using namespace kova::forms;

// The stops of the LAN form (its definition is built from these).
namespace lnameu_stop {
constexpr int FIRST = 1, NUMBER = 2, NAME = 3, COMPLETION = 4, PAUSE = 5;
}

constexpr std::string_view DUPLICATE_ENTRY = "Creates Duplicate Entry!";

// Does a LAN with the buffer's number and name exist already? The buffer is
// left as it was. (A read by the unique key, not the store's duplicate test:
// that one leaves the current record out, and the current record is the row
// the table showed, which a copy-add starts from.)
bool pair_exists() {
    DataFile& f = file(decl::SER);
    const SER_Record mine = SER.RECORD;
    f.get(SER_Buffer::K_NUM);
    bool found = errorcode() == 0;
    // A failed look (not found, or a store error the write will meet again
    // and report) is no duplicate.
    CLRERR();
    SER.RECORD = mine;
    return found;
}

const reference::ReferenceForm& form() {
    static const reference::ReferenceForm form(
        {.rows = 4, .cols = 28, .row = 13, .col = 20, .colour = attr(LIGHTGREY, BLACK), .frame = BLOCK_FRAME,
         .labels = {text(2, 5, "Number : "), text(3, 5, "Name   :")},
         .first_row = 3, .first_col = 28,
         .fields = {{lnameu_stop::NUMBER, entry(2, 14, num_bz(3), &SER.LAN_NUM).insert().numpad()},
                    {lnameu_stop::NAME, entry(3, 14, str(12), &SER.LANNAME).left().numpad()}},
         .completion = lnameu_stop::COMPLETION, .end_row = 3, .end_col = 27},
        [] {
            FormPlan s;
            s.file = &decl::SER;
            s.files = {{&decl::SER, &FILEOPEN_SER, "SERVER"}};
            // No message slot: FORM_MSG is set as in every form but not shown here.
            s.loc = locations::LNAMEU;
            // The name (only adds edit it): a pair that exists already keeps
            // the cursor on the name until the number or the name is changed.
            s.check = [](FormRun& run, int stop) {
                if (stop != lnameu_stop::NAME || reference::backward_key(run.key()) || !pair_exists()) return;
                FORM_MSG = DUPLICATE_ENTRY;
                Handler& h = handler();
                h.select(lnameu_stop::NAME);
                h.beep();
            };
            return s;
        }());
    return form;
}

const reference::ReferenceTable& table() {
    static const reference::ReferenceTable table(
        {.rows = 16, .cols = 26, .row = 4, .col = 10, .colour = attr(LIGHTGREY, BLACK), .help = "LNAME",
         .title = "LAN Numbers and Names", .locator = num_bz(3), .captions = {{3, "Number"}, {13, "Name"}},
         .footer = {"Press Ins to add a new", "LAN to the Database..."}, .bar_width = 22,
         .columns = {reference::number_column<SER_Record>(3, 3, [](const SER_Record& r) { return r.LAN_NUM; }),
                     reference::text_column<SER_Record>(13, 12, [](const SER_Record& r) { return r.LANNAME; })}},
        [] {
            TablePlan s;
            s.file = &decl::SER;
            s.key = &SER_Buffer::K_NUM;
            s.files = {{&decl::SER, &FILEOPEN_SER, "SERVER"}};
            s.put_locator = [](std::string_view, double number) { SER.LAN_NUM = static_cast<LONG>(number); };
            // Adds only: Enter shows a LAN (ACTION 4), Del is refused.
            s.allow_change = false;
            s.allow_delete = false;
            s.form = LNAMEU;
            s.loc = locations::LNAME;
            return s;
        }());
    return table;
}

}  // namespace

void LNAMEU() { run_form(form().plan()); }
void LNAME() { run_table(table().plan()); }

}  // namespace kova
