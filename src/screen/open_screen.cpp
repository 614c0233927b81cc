/*
 * Answers where the elements of an open screen lie and in what colours they show, and writes their
 * text into the cell buffer. The drawing methods take the position from element_rect, test each
 * cell with draws_at and ask element_attr or selected_attr for its colour. Repeat groups enter
 * through instance_of, which reads the group's index variable at the moment of the call, so
 * changing that variable moves where the next draw lands. Colours from beneath come from the live
 * cells while the beneath snapshot is empty, so it has to be filled before any stop is drawn
 * highlighted.
 */
#include "screen/open_screen.h"

#include <algorithm>

namespace kova::screen {

namespace {
std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}
std::string trim(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return std::string(s);
}
}  // namespace

int stop_width(const Element& e) {
    if (e.kind == ElemKind::pause) return element_text_width(e);
    if (e.kind == ElemKind::point) return e.cols;
    if (e.kind == ElemKind::choice && e.format.none()) return 0;   // a menu: only its items show
    // Without a format only a fixed buffer has a width to offer; a std::string or a number gives 0
    // columns.
    if (e.format.none()) {
        if (e.var.is_text() && e.var.capacity() != std::string::npos) return static_cast<int>(e.var.capacity());
        return 0;
    }
    int w = e.format.width;
    // A string format of width 20 on a 12-character buffer gives 12, so the field shows no more
    // than the variable can store. A std::string reports npos and keeps the format's width.
    if (e.format.kind == FormatKind::string && e.var.is_text() && e.var.capacity() < static_cast<std::size_t>(w))
        w = static_cast<int>(e.var.capacity());
    return std::max(w, 0);
}

// ---- Geometry -------------------------------------------------------------------------

const Element* OpenScreen::group_of(const Element& e) const {
    // Group numbers count the repeat elements from 1 in definition order; 0 or a number past the
    // last group means the element stands alone.
    if (e.group < 1 || e.group > static_cast<int>(groups.size())) return nullptr;
    return &el(groups[static_cast<std::size_t>(e.group - 1)]);
}

int OpenScreen::instances(const Element& e) const {
    const Element* g = group_of(e);
    return g ? std::max(g->rows, 1) * std::max(g->cols, 1) : 1;
}

int OpenScreen::instance_of(const Element& e) const {
    const Element* g = group_of(e);
    if (!g) return 1;
    // A blank or zero index variable reads as 0 and is clamped to instance 1; one past the end
    // gives the last instance.
    int i = g->var.none() ? 1 : clamp_to<int>(g->var.number());
    return std::clamp(i, 1, instances(e));
}

Rect OpenScreen::element_rect(int element, int instance) const {
    const Element& e = el(element);
    // Window and element positions both count from 1, hence the minus one: element row 2 in a
    // window at row 5 lies on screen row 6.
    int r = win.row + e.row - 1, c = win.col + e.col - 1;
    if (const Element* g = group_of(e)) {
        int down = std::max(g->rows, 1);
        int i = std::max(instance, 1) - 1;
        // Instances run down first, then across. With 3 rows, instance 5 has i = 4: one row step
        // down (4 % 3) and one column step across (4 / 3).
        r += (i % down) * g->row_step;
        c += (i / down) * g->col_step;
    }
    int rows = 1, cols = 0;
    switch (e.kind) {
        case ElemKind::colour_area:
        case ElemKind::frame: rows = e.rows; cols = e.cols; break;
        case ElemKind::point: rows = std::max(e.rows, 1); cols = e.cols; break;
        case ElemKind::text:
        case ElemKind::item:
        case ElemKind::pause:
            cols = e.length > 0 ? e.length : element_text_width(e);
            break;
        case ElemKind::screen_string: cols = e.length; break;
        case ElemKind::display: cols = e.format.width > 0 ? e.format.width : e.length; break;
        case ElemKind::entry:
        case ElemKind::choice: cols = stop_width(e); break;
        case ElemKind::repeat: rows = 0; break;
    }
    return {r, c, rows, cols};
}

Rect OpenScreen::stop_rect(int stop) const {
    if (stop < 1 || stop > count()) return {};
    const Element& e = stop_el(stop);
    int inst = instance_of(e);
    // A point with its own variable takes the instance from that instead of the group's index. It
    // is held to at least 1 but not to the group's size, so the result may lie below the last
    // instance.
    if (e.kind == ElemKind::point && !e.var.none()) inst = std::max(1, clamp_to<int>(e.var.number()));
    const auto& s = st(stop);
    if (e.kind == ElemKind::choice && stop_width(e) <= 0 && !s.items.empty()) {
        // A menu is where its highlighted item is.
        int h = std::clamp(s.highlighted, 1, static_cast<int>(s.items.size()));
        return element_rect(s.items[static_cast<std::size_t>(h - 1)], 1);
    }
    return element_rect(s.element, inst);
}

// ---- Colours --------------------------------------------------------------------------

Attr OpenScreen::element_attr(const Element& e, int row, int col) const {
    Attr a = e.colour ? e.colour : def->colour;
    bool from_beneath = (e.flags & show::BENEATH) || (def->colour_beneath && e.colour == 0);
    if (from_beneath && row >= 1 && row <= ROWS && col >= 1 && col <= COLS) {
        const auto i = static_cast<std::size_t>((row - 1) * COLS + (col - 1));
        // While the colour areas are being painted the snapshot is empty, so an area that takes
        // its colour from beneath sees what earlier areas left in the cells.
        a = beneath.empty() ? cells->cell(row, col).attr : beneath[i];
    }
    // Reversed first: blink and intensity then act on the text as shown.
    if (e.flags & show::REVERSE) a = reversed(a);
    if (e.flags & show::BLINK) a |= 0x80;
    if (e.flags & show::BRIGHT) a |= 0x08;
    return a;
}

Attr OpenScreen::selected_attr(const Element& e, int row, int col) const {
    Attr normal = element_attr(e, row, col);
    // A selection colour that is unset or equal to the normal one would leave the selection
    // invisible, so the normal colour is reversed instead.
    if ((e.flags & show::SEL_REVERSE) || e.sel_colour == 0 || e.sel_colour == normal) return reversed(normal);
    return e.sel_colour;
}

// ---- Drawing ----------------------------------------------------------------------------

void OpenScreen::draw_element_text(int element, int instance, std::string_view s) {
    const Element& e = el(element);
    Rect r = element_rect(element, instance);
    for (std::size_t i = 0; i < s.size(); ++i) {
        int c = r.col + static_cast<int>(i);
        // Skips the cell rather than ending the loop: a text that starts left of the clip still
        // shows the part that reaches into it.
        if (!draws_at(r.row, c)) continue;
        cells->put_cell(r.row, c, Cell{static_cast<uint8_t>(s[i]), element_attr(e, r.row, c)});
    }
}

void OpenScreen::draw_stop(int stop, bool selected) {
    const Element& e = stop_el(stop);
    const std::string& t = st(stop).text;
    Rect r = element_rect(st(stop).element, instance_of(e));
    for (int i = 0; i < r.cols && i < static_cast<int>(t.size()); ++i) {
        int c = r.col + i;
        if (!draws_at(r.row, c)) continue;
        Attr a = selected ? selected_attr(e, r.row, c) : element_attr(e, r.row, c);
        cells->put_cell(r.row, c, Cell{static_cast<uint8_t>(t[static_cast<std::size_t>(i)]), a});
    }
}

void OpenScreen::draw_item(int element, bool selected) {
    const Element& e = el(element);
    Rect r = element_rect(element, instance_of(e));
    std::string s = element_text(e);
    if (e.length > 0) s.resize(static_cast<std::size_t>(e.length), ' ');
    for (int i = 0; i < static_cast<int>(s.size()); ++i) {
        int c = r.col + i;
        if (!draws_at(r.row, c)) continue;
        Attr a = selected ? selected_attr(e, r.row, c) : element_attr(e, r.row, c);
        cells->put_cell(r.row, c, Cell{static_cast<uint8_t>(s[static_cast<std::size_t>(i)]), a});
    }
}

void OpenScreen::set_field_text(int stop, std::string text) {
    const Element& e = stop_el(stop);
    Rect r = element_rect(st(stop).element, instance_of(e));
    // Padding to the full width makes the new text wipe a longer old one. A menu has width 0, so
    // its text becomes empty and nothing is drawn.
    text.resize(static_cast<std::size_t>(std::max(r.cols, 0)), ' ');
    auto& s = st(stop);
    s.text = text;
    // A choice that shows its variable has the item it holds highlighted
    // (the first when it holds none), so that taking the field into its
    // variable before it was entered keeps the value.
    if (e.kind == ElemKind::choice && !e.var.none() && !s.items.empty()) {
        int m = item_matching(stop, e.var);
        s.highlighted = m > 0 ? m : 1;
    }
    draw_stop(stop, false);
}

int OpenScreen::item_matching(int stop, const Var& v) const {
    if (v.none()) return 0;
    const auto& items = st(stop).items;
    std::string val = rtrim(v.text());
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::string it = element_text(el(items[i]));
        // The variable can only hold the start of a long item, so the item is cut before
        // comparing: "Invoice" matches a 3-character variable holding "Inv". When two items share
        // that start, the first one wins.
        if (v.is_text() && v.capacity() != std::string::npos && it.size() > v.capacity()) it.resize(v.capacity());
        if (rtrim(it) == val) return static_cast<int>(i) + 1;
    }
    return 0;
}

std::string OpenScreen::help_name() const {
    // Before any input has ended current is 0, which skips the stop and goes straight to the
    // screen's own help name.
    int s = current > 0 ? current : 0;
    if (s >= 1 && s <= count()) {
        std::string h = trim(stop_el(s).help);
        if (!h.empty()) return h;
    }
    return trim(def->help);
}

}  // namespace kova::screen
