// Trouble codes: the table TRCODE over TRCODE.dat in code order, and the
// form TRCODEU for one code. Nothing checks whether problems still carry a
// code: a problem keeps the code and description it copied.
#include "forms/form.h"
#include "forms/locations.h"
#include "forms/table.h"
#include "library/files.h"
#include "reference/builder.h"
#include "reference/reference.h"

namespace kova {

namespace {

using namespace kova::screen;
using namespace kova::forms;

// The stops of the trouble-code form (its definition is built from these).
namespace trcodeu_stop {
constexpr int FIRST = 1, CODE = 2, DESCRIPTION = 3, COMPLETION = 4, PAUSE = 5;
}

const reference::ReferenceForm& form() {
    static const reference::ReferenceForm form(
        {.rows = 6, .cols = 48,   // no position: placed next to the table's bar
         .colour = attr(WHITE, GREEN), .help = "TRCODUPD", .frame = SINGLE_FRAME, .slot_col = 10,
         .labels = {text(4, 3, "Trouble Code: "), text(5, 3, "Description : ")},
         .first_row = 5, .first_col = 47,
         .fields = {{trcodeu_stop::CODE, entry(4, 17, str(3), &TRC.TRCODE).left().numpad()},
                    {trcodeu_stop::DESCRIPTION, entry(5, 17, str(30), &TRC.TRDESCRIBE).upper().left().leave_full()}},
         .completion = trcodeu_stop::COMPLETION, .end_row = 5, .end_col = 47},
        [] {
            FormPlan s;
            s.file = &decl::TRC;
            s.files = {{&decl::TRC, &FILEOPEN_TRC, "TRCODE"}};
            s.loc = locations::TRCODEU;
            // Two data fields without checks of their own: a code may be stored blank.
            return s;
        }());
    return form;
}

const reference::ReferenceTable& table() {
    static const reference::ReferenceTable table(
        {.rows = 14, .cols = 40, .row = 7, .col = 24, .colour = attr(YELLOW, BLACK), .help = "TRCODE",
         .title = "Trouble / Code List", .locate_row = 4, .locate_label = "Locate: ", .locator = str(3),
         .bar_width = 36,
         .columns = {reference::text_column<TRC_Record>(3, 3, [](const TRC_Record& r) { return r.TRCODE; }),
                     reference::text_column<TRC_Record>(9, 30, [](const TRC_Record& r) { return r.TRDESCRIBE; })}},
        [] {
            TablePlan s;
            s.file = &decl::TRC;
            s.key = &TRC_Buffer::TRCODE_KEY;
            s.files = {{&decl::TRC, &FILEOPEN_TRC, "TRCODE"}};
            s.put_locator = reference::typed_into(TRC.TRCODE);
            s.form = TRCODEU;
            s.loc = locations::TRCODE;
            return s;
        }());
    return table;
}

}  // namespace

void TRCODEU() { run_form(form().plan()); }
void TRCODE() { run_table(table().plan()); }

}  // namespace kova
