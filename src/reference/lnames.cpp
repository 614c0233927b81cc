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
#include "reference/reference.h"
#include "reference/windows.h"
#include "screen/handler.h"

namespace kova {

namespace {

using namespace kova::screen;
using namespace kova::forms;

// The stops of the LAN form (its definition is built from these).
namespace lnameu_stop {
constexpr int FIRST = 1, NUMBER = 2, NAME = 3, COMPLETION = 4, PAUSE = 5;
}
using reference::centred;
using reference::highlighted;

constexpr std::string_view DUPLICATE_ENTRY = "Creates Duplicate Entry!";

// ---- The form ----------------------------------------------------------------

constexpr Attr FORM_COLOUR = attr(LIGHTGREY, BLACK);

const ScreenDef& form_screen() {
    static const ScreenDef def = [] {
        ScreenDef d;
        d.colour = FORM_COLOUR;
        d.rows = 4;
        d.cols = 28;
        d.row = 13;
        d.col = 20;
        auto& el = d.elements;
        el.push_back(screen::frame(1, 1, 4, 28, screen::BLOCK_FRAME));
        el.push_back(text(2, 5, "Number : "));
        el.push_back(text(3, 5, "Name   :"));
        const Attr sel = highlighted(FORM_COLOUR);
        add_stop(el, lnameu_stop::FIRST, hidden(3, 28));
        add_stop(el, lnameu_stop::NUMBER, entry(2, 14, num_bz(3), &SER.LAN_NUM, 0, sel).insert().numpad());
        add_stop(el, lnameu_stop::NAME, entry(3, 14, str(12), &SER.LANNAME, 0, sel).left().numpad());
        add_stop(el, lnameu_stop::COMPLETION, hidden(3, 27));
        add_stop(el, lnameu_stop::PAUSE, pause(3, 27, ""));
        return d;
    }();
    return def;
}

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

const FormSpec& form_spec() {
    static const FormSpec cfg = [] {
        FormSpec s;
        s.screen = &form_screen();
        s.file = &decl::SER;
        s.files = {{&decl::SER, &FILEOPEN_SER, "SERVER"}};
        // No message slot: FORM_MSG is set as in every form but not shown here.
        s.loc = locations::LNAMEU;
        // The name (only adds edit it): a pair that exists already keeps the
        // cursor on the name until the number or the name is changed.
        s.check = [](FormRun& run, int stop) {
            if (stop != lnameu_stop::NAME || reference::backward_key(run.key()) || !pair_exists()) return;
            FORM_MSG = DUPLICATE_ENTRY;
            Handler& h = handler();
            h.select(lnameu_stop::NAME);
            h.beep();
        };
        return s;
    }();
    return cfg;
}

// ---- The table -----------------------------------------------------------------

constexpr Attr TABLE_COLOUR = attr(LIGHTGREY, BLACK);
ScreenText locator, row_number, row_name;
LONG bar_row = 1;

const ScreenDef& table_screen() {
    static const ScreenDef def = [] {
        ScreenDef d;
        d.colour = TABLE_COLOUR;
        d.rows = 16;
        d.cols = 26;
        d.row = 4;
        d.col = 10;
        d.help = "LNAME";
        auto& el = d.elements;
        el.push_back(screen::frame(1, 1, 16, 26, screen::DOUBLE_FRAME));
        el.push_back(screen::rule(4, 1, 26, screen::DOUBLE_FRAME));
        el.push_back(screen::rule(13, 1, 26, screen::DOUBLE_FRAME));
        el.push_back(text(4, 3, "Number"));
        el.push_back(text(4, 13, "Name"));
        el.push_back(text(2, centred(26, "LAN Numbers and Names"), "LAN Numbers and Names"));
        el.push_back(text(3, 3, "Locate : "));
        el.push_back(display(3, 12, num_bz(3), locator));
        el.push_back(text(14, 3, "Press Ins to add a new"));
        el.push_back(text(15, 3, "LAN to the Database..."));
        add_stop(el, table_stop::FIRST, hidden(3, 12));
        add_stop(el, table_stop::SECOND, hidden(3, 12));
        el.push_back(repeat(8, 1, 1, 0, &bar_row));
        add_stop(el, table_stop::BAR, point(5, 3, 1, 22, &bar_row, 0, highlighted(TABLE_COLOUR)).in(1));
        el.push_back(display(5, 3, num_bz(3), row_number).in(1));
        el.push_back(screen_string(5, 13, 12, row_name).in(1));
        return d;
    }();
    return def;
}

const TableSpec& table_spec() {
    static const TableSpec cfg = [] {
        TableSpec s;
        s.screen = &table_screen();
        s.file = &decl::SER;
        s.key = &SER_Buffer::K_NUM;
        s.files = {{&decl::SER, &FILEOPEN_SER, "SERVER"}};
        s.locator = LocatorKind::numeric;
        s.locator_display = &locator;
        s.locator_width = 3;
        s.put_locator = [](std::string_view, double number) {
            SER.LAN_NUM = static_cast<LONG>(number);
        };
        s.show_row = [](const PageRow& r) {
            const auto rec = r.record<SER_Record>();
            row_number.set(static_cast<double>(rec.LAN_NUM));
            row_name = rec.LANNAME.view();
        };
        s.mark_top = 5;
        s.mark_bottom = 12;
        s.mark_left = 2;
        s.mark_right = 25;
        // Adds only: Enter shows a LAN (ACTION 4), Del is refused.
        s.allow_change = false;
        s.allow_delete = false;
        s.form = LNAMEU;
        s.loc = locations::LNAME;
        return s;
    }();
    return cfg;
}

}  // namespace

void LNAMEU() { run_form(form_spec()); }
void LNAME() { run_table(table_spec()); }

}  // namespace kova
