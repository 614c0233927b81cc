/*
 * Turns a layout into a screen definition and completes the plan that runs on it. Both
 * constructors start from the bare window, append elements in order, then point the plan at the
 * screen, texts and row counter held in the same object. So the object must outlive each run and
 * stay where it is. Screen fields already set in the plan passed in are overwritten.
 */
#include "reference/builder.h"

namespace kova::reference {

using namespace kova::screen;

namespace {
// The window of a reference screen, without elements.
ScreenDef window(int rows, int cols, int row, int col, Attr colour, const std::string& help) {
    ScreenDef d;
    d.colour = colour;
    d.rows = rows;
    d.cols = cols;
    d.row = row;
    d.col = col;
    d.help = help;
    return d;
}
}  // namespace

ReferenceTable::ReferenceTable(TableLayout layout, forms::TablePlan plan)
    : layout_(std::move(layout)), plan_(std::move(plan)) {
    // The parameter has been moved from by now, so only the member still holds the layout.
    const TableLayout& t = layout_;
    ScreenDef& d = screen_ = window(t.rows, t.cols, t.row, t.col, t.colour, t.help);
    const int locator_col = 3 + static_cast<int>(t.locate_label.size());
    // With the default locate_row 3 the rule is on row 4, the rows are 5 to 12, and a footer has
    // its rule on 13 and its text from 14.
    const int rule_row = t.locate_row + 1, first_row = rule_row + 1, last_row = first_row + TABLE_ROWS - 1;
    auto& el = d.elements;
    el.push_back(frame(1, 1, t.rows, t.cols, DOUBLE_FRAME));
    el.push_back(rule(rule_row, 1, t.cols, DOUBLE_FRAME));
    if (!t.footer.empty()) el.push_back(rule(last_row + 1, 1, t.cols, DOUBLE_FRAME));
    for (const auto& [col, caption] : t.captions) el.push_back(text(rule_row, col, caption));
    el.push_back(text(2, centred(t.cols, t.title), t.title));
    el.push_back(text(t.locate_row, 3, t.locate_label));
    el.push_back(display(t.locate_row, locator_col, t.locator, locator_));
    for (std::size_t i = 0; i < t.footer.size(); ++i)
        el.push_back(text(last_row + 2 + static_cast<int>(i), 3, t.footer[i]));
    add_stop(el, forms::table_stop::FIRST, hidden(t.locate_row, locator_col));
    add_stop(el, forms::table_stop::SECOND, hidden(t.locate_row, locator_col));
    el.push_back(repeat(TABLE_ROWS, 1, 1, 0, &bar_row_));
    add_stop(el, forms::table_stop::BAR, point(first_row, 3, 1, t.bar_width, &bar_row_, 0, highlighted(t.colour)).in(1));
    for (const Column& c : t.columns) {
        // Cells are made in column order, so cells_[i] belongs to layout_.columns[i]; show_row
        // relies on that.
        ScreenText& cell = cells_.emplace_back();
        if (c.format.kind == FormatKind::string)
            el.push_back(screen_string(first_row, c.col, c.format.width, cell).in(1));
        else
            el.push_back(display(first_row, c.col, c.format, cell).in(1));
    }

    plan_.screen = &screen_;
    plan_.locator = t.locator.kind == FormatKind::string ? forms::LocatorKind::text : forms::LocatorKind::numeric;
    plan_.locator_display = &locator_;
    plan_.locator_width = t.locator.width;
    plan_.show_row = [this](const forms::PageRow& r) {
        for (std::size_t i = 0; i < layout_.columns.size(); ++i) {
            const Column& c = layout_.columns[i];
            // A column without a text getter must have a number getter, as calling an empty
            // std::function throws.
            if (c.text) cells_[i] = c.text(r);
            else cells_[i].set(c.number(r));
        }
    };
    plan_.mark_top = first_row;
    plan_.mark_bottom = last_row;
    // The marks lie just inside the frame: columns 2 to 37 in a window 38 wide.
    plan_.mark_left = 2;
    plan_.mark_right = t.cols - 1;
}

ReferenceForm::ReferenceForm(FormLayout layout, forms::FormPlan plan) : plan_(std::move(plan)) {
    const FormLayout& f = layout;
    ScreenDef& d = screen_ = window(f.rows, f.cols, f.row, f.col, f.colour, f.help);
    auto& el = d.elements;
    el.push_back(frame(1, 1, f.rows, f.cols, f.frame));
    if (f.slot_col) el.push_back(screen_string(2, f.slot_col, 30, slot_));
    for (const Element& e : f.labels) el.push_back(e);
    const Attr sel = highlighted(f.colour);
    add_stop(el, 1, hidden(f.first_row, f.first_col));
    // Taken by value, since the layout is const here and the element is changed and then moved
    // out.
    for (Field field : f.fields) {
        if (field.element.sel_colour == 0) field.element.sel_colour = sel;
        // Stop 0 adds the element without a stop number, so a choice's items must directly follow
        // their choice in the list.
        if (field.stop) add_stop(el, field.stop, std::move(field.element));
        else el.push_back(std::move(field.element));
    }
    add_stop(el, f.completion, hidden(f.end_row, f.end_col));
    add_stop(el, f.completion + 1, pause(f.end_row, f.end_col, ""));

    plan_.screen = &screen_;
    plan_.message_slot = f.slot_col ? &slot_ : nullptr;
}

}  // namespace kova::reference
