// Trouble codes: the table TRCODE over TRCODE.dat in code order, and the
// form TRCODEU for one code. Nothing checks whether problems still carry a
// code: a problem keeps the code and description it copied.
#include "forms/form.h"
#include "forms/locations.h"
#include "forms/table.h"
#include "library/files.h"
#include "reference/reference.h"
#include "reference/windows.h"

namespace kova {

namespace {

using namespace kova::screen;
using namespace kova::forms;

// The stops of the trouble-code form (its definition is built from these).
namespace trcodeu_stop {
constexpr int FIRST = 1, CODE = 2, DESCRIPTION = 3, COMPLETION = 4, PAUSE = 5;
}
using reference::centred;
using reference::highlighted;

// ---- The form ----------------------------------------------------------------

constexpr Attr FORM_COLOUR = attr(WHITE, GREEN);
ScreenText form_slot;

const ScreenDef& form_screen() {
    static const ScreenDef def = [] {
        ScreenDef d;
        d.colour = FORM_COLOUR;
        d.rows = 6;
        d.cols = 48;   // no position: placed next to the table's bar
        d.help = "TRCODUPD";
        auto& el = d.elements;
        el.push_back(screen::frame(1, 1, 6, 48, screen::SINGLE_FRAME));
        el.push_back(screen_string(2, 10, 30, form_slot));
        el.push_back(text(4, 3, "Trouble Code: "));
        el.push_back(text(5, 3, "Description : "));
        const Attr sel = highlighted(FORM_COLOUR);
        add_stop(el, trcodeu_stop::FIRST, hidden(5, 47));
        add_stop(el, trcodeu_stop::CODE, entry(4, 17, str(3), &TRC.TRCODE, 0, sel).left().numpad());
        add_stop(el, trcodeu_stop::DESCRIPTION, entry(5, 17, str(30), &TRC.TRDESCRIBE, 0, sel).upper().left().leave_full());
        add_stop(el, trcodeu_stop::COMPLETION, hidden(5, 47));
        add_stop(el, trcodeu_stop::PAUSE, pause(5, 47, ""));
        return d;
    }();
    return def;
}

const FormSpec& form_spec() {
    static const FormSpec cfg = [] {
        FormSpec s;
        s.screen = &form_screen();
        s.file = &decl::TRC;
        s.files = {{&decl::TRC, &FILEOPEN_TRC, "TRCODE"}};
        s.message_slot = &form_slot;
        s.loc = locations::TRCODEU;
        // Two data fields without checks of their own: a code may be stored blank.
        return s;
    }();
    return cfg;
}

// ---- The table -----------------------------------------------------------------

constexpr Attr TABLE_COLOUR = attr(YELLOW, BLACK);
ScreenText locator, row_code, row_desc;
LONG bar_row = 1;

const ScreenDef& table_screen() {
    static const ScreenDef def = [] {
        ScreenDef d;
        d.colour = TABLE_COLOUR;
        d.rows = 14;
        d.cols = 40;
        d.row = 7;
        d.col = 24;
        d.help = "TRCODE";
        auto& el = d.elements;
        el.push_back(screen::frame(1, 1, 14, 40, screen::DOUBLE_FRAME));
        el.push_back(screen::rule(5, 1, 40, screen::DOUBLE_FRAME));
        el.push_back(text(2, centred(40, "Trouble / Code List"), "Trouble / Code List"));
        el.push_back(text(4, 3, "Locate: "));
        el.push_back(display(4, 11, str(3), locator));
        add_stop(el, table_stop::FIRST, hidden(4, 11));
        add_stop(el, table_stop::SECOND, hidden(4, 11));
        el.push_back(repeat(8, 1, 1, 0, &bar_row));
        add_stop(el, table_stop::BAR, point(6, 3, 1, 36, &bar_row, 0, highlighted(TABLE_COLOUR)).in(1));
        el.push_back(screen_string(6, 3, 3, row_code).in(1));
        el.push_back(screen_string(6, 9, 30, row_desc).in(1));
        return d;
    }();
    return def;
}

const TableSpec& table_spec() {
    static const TableSpec cfg = [] {
        TableSpec s;
        s.screen = &table_screen();
        s.file = &decl::TRC;
        s.key = &TRC_Buffer::TRCODE_KEY;
        s.files = {{&decl::TRC, &FILEOPEN_TRC, "TRCODE"}};
        s.locator = LocatorKind::text;
        s.locator_display = &locator;
        s.locator_width = 3;
        s.put_locator = [](std::string_view typed, double) {
            reference::put_typed(TRC.TRCODE.data(), TRC.TRCODE.size(), typed);
        };
        s.show_row = [](const PageRow& r) {
            const auto rec = r.record<TRC_Record>();
            row_code = rec.TRCODE.view();
            row_desc = rec.TRDESCRIBE.view();
        };
        s.mark_top = 6;
        s.mark_bottom = 13;
        s.mark_left = 2;
        s.mark_right = 39;
        s.form = TRCODEU;
        s.loc = locations::TRCODE;
        return s;
    }();
    return cfg;
}

}  // namespace

void TRCODEU() { run_form(form_spec()); }
void TRCODE() { run_table(table_spec()); }

}  // namespace kova
