/*
 * Runs keyboard input over the stops of the top open screen and moves text between its fields and
 * their variables. accept() clamps the wanted stop, then either passes it without reading a key or
 * hands it to the run function for its kind, whose StopEnd decides the next stop and the
 * direction. Stop numbers, completion flag and direction live in the OpenScreen, so they carry
 * over from one accept() to the next, while insert_mode_ is shared by all screens. Stops and
 * choice items count from 1.
 */
#include "screen/fields.h"

#include <algorithm>

#include "screen/bar.h"
#include "screen/choice.h"
#include "screen/editor.h"
#include "screen/open_screen.h"

namespace kova::screen {

namespace {

bool blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }
// The text a field shows for its variable (format none: the variable's text).
std::string shown_value(const Element& e) { return e.format.none() ? e.var.text() : format_value(e.var, e.format); }
// Converts a completed field's text into its variable. A text that does not
// read back through the format is refused, except when it is just what the
// variable shows (a number wider than its field shows '#'): the field was
// left as it was, so the variable keeps its value instead of trapping the
// user in a field that can never be completed.
bool store_field(const Element& e, int width, const std::string& text) {
    // store_text() writes nothing when it refuses, so the comparison below can accept the text
    // with the variable untouched. Example: 12345 in a numeric field of width 3 shows ###; that
    // text does not parse but equals what is shown, so the field completes and 12345 is kept.
    if (store_text(e.var, e.format, text)) return true;
    std::string shown = shown_value(e);
    // The edited text is exactly the field's width, while a format may give another length (a
    // blank date gives 8 characters), so without this equal texts could differ in their padding.
    shown.resize(static_cast<std::size_t>(std::max(width, 0)), ' ');
    if (e.format.numeric()) shown = left_justified(shown);
    std::string t = text;
    if (e.format.numeric()) t = left_justified(t);
    return t == shown;
}
// An entry field completing forward with text: false (nothing stored) when
// it must be edited again; else its variable holds the text and the field
// shows the variable.
bool complete_entry(OpenScreen& o, int s, std::string text) {
    const Element& e = o.stop_el(s);
    if (e.attrs & att::LEFT) text = left_justified(text);
    if ((e.attrs & att::REQUIRED) && blank(text)) return false;
    if (!store_field(e, stop_width(e), text)) return false;
    // Shown again from the variable, so the field takes on the format's layout: 7 typed in a
    // numeric field of width 7 with two decimals becomes 7.00, aligned right.
    o.set_field_text(s, shown_value(e));
    return true;
}
// A choice takes the item at h (from 1) into its variable.
void choose(OpenScreen& o, int s, int h) {
    // h must lie within 1 to the number of items. The callers see to it: pass_stop() returns early
    // on an empty list, and run_choice() passes the highlighted item.
    const Element& e = o.stop_el(s);
    e.var.set_text(element_text(o.el(o.st(s).items[static_cast<std::size_t>(h - 1)])));
    if (!e.format.none()) o.set_field_text(s, format_value(e.var, e.format));
}
// Stops from..to of count (from 0: all), within 1..count.
void range(int count, int from, int to, int& a, int& b) {
    // For 5 stops: 0,0 gives 1..5; 3,0 gives only 3; 4,2 is swapped to 2..4; 3,9 ends at 5. A
    // start past the end, such as 7,0, leaves a = 7 above b = 5, so the callers' loops do nothing.
    if (from <= 0) {
        a = 1;
        b = count;
        return;
    }
    a = from;
    b = to <= 0 ? from : to;
    if (a > b) std::swap(a, b);
    a = std::max(a, 1);
    b = std::min(b, count);
}

}  // namespace

FieldCycle::FieldCycle(CellBuffer& screen, Keyboard& keys, WindowStack& windows)
    : screen_(screen), keys_(keys), windows_(windows) {}

// ---- Selection and state ------------------------------------------------------------------

int FieldCycle::current_stop() const { return on_top() ? on_top()->current : 0; }
int FieldCycle::next_stop() const { return on_top() ? on_top()->next : 0; }
int FieldCycle::stop_count() const { return on_top() ? on_top()->count() : 0; }
bool FieldCycle::completing() const { return on_top() && on_top()->completing; }

// Only the lower bound is kept here; accept() clamps the upper one. If backward stayed set, a
// hidden stop selected here would lead to the stop before it.
void FieldCycle::select(int stop) {
    OpenScreen* o = on_top();
    if (!o) return;
    o->next = std::max(stop, 1);
    o->completing = false;
    o->backward = false;
}
// Counts from the stop last entered, not from the one due next: after stop 3 completes, next is 4,
// yet k = 0 selects 3 again and k = 1 selects 4.
void FieldCycle::select_relative(int k) {
    OpenScreen* o = on_top();
    if (!o) return;
    select(std::max(o->current + k, 1));
}
void FieldCycle::select_all() {
    if (OpenScreen* o = on_top()) o->completing = true;
}

const Element* FieldCycle::stop_element(int stop) const {
    const OpenScreen* o = on_top();
    if (!o || stop < 1 || stop > o->count()) return nullptr;
    return &o->stop_el(stop);
}

// A negative n becomes 0 because run_point() reads a negative count as the whole group. With 0 the
// bar still has row 1 to stand on.
void FieldCycle::set_point_rows(int stop, int n) {
    OpenScreen* o = on_top();
    if (!o || stop < 1 || stop > o->count()) return;
    o->st(stop).visible = std::max(n, 0);
}

int FieldCycle::chosen_item() const {
    const OpenScreen* o = on_top();
    if (!o || o->current < 1 || o->current > o->count()) return 0;
    if (o->stop_el(o->current).kind != ElemKind::choice) return 0;
    return o->st(o->current).highlighted;
}

// A choice without a format answers with its highlighted item, since choose() does not refresh the
// stop's own text then. A point stop is read back from the first row of its cells in the screen
// buffer, so it gives what is displayed at that moment.
std::string FieldCycle::field_text(int stop) const {
    const OpenScreen* o = on_top();
    if (!o || stop < 1 || stop > o->count()) return {};
    const Element& e = o->stop_el(stop);
    switch (e.kind) {
        case ElemKind::pause: return element_text(e);
        case ElemKind::choice: {
            const auto& st = o->st(stop);
            if (!e.format.none() || st.items.empty()) return st.text;
            int h = std::clamp(st.highlighted, 1, static_cast<int>(st.items.size()));
            return element_text(o->el(st.items[static_cast<std::size_t>(h - 1)]));
        }
        case ElemKind::point: {
            Rect r = o->stop_rect(stop);
            std::string s;
            for (int c = r.col; c < r.col + r.cols; ++c) s.push_back(static_cast<char>(screen_.cell(r.row, c).ch));
            return s;
        }
        default: return o->st(stop).text;
    }
}

// ---- display / update / erase ---------------------------------------------------------------

void FieldCycle::display(int from, int to) {
    OpenScreen* o = on_top();
    if (!o) return;
    int a, b;
    range(o->count(), from, to, a, b);
    for (int s = a; s <= b; ++s) {
        const Element& e = o->stop_el(s);
        if ((e.kind == ElemKind::entry || e.kind == ElemKind::choice) && !e.hidden()) {
            o->set_field_text(s, shown_value(e));
            if (e.kind == ElemKind::choice) {
                int m = o->item_matching(s, e.var);
                if (m > 0) o->st(s).highlighted = m;
            }
        }
    }
}

// Takes the fields as they stand, without the required check or the redisplay that completion
// does. A text store_text() refuses leaves that variable unchanged, and the loop goes on.
void FieldCycle::update(int from, int to) {
    OpenScreen* o = on_top();
    if (!o) return;
    int a, b;
    range(o->count(), from, to, a, b);
    for (int s = a; s <= b; ++s) {
        const Element& e = o->stop_el(s);
        auto& st = o->st(s);
        if (e.kind == ElemKind::entry && !e.hidden()) {
            store_text(e.var, e.format, st.text);
        } else if (e.kind == ElemKind::choice && !st.items.empty()) {
            int h = std::clamp(st.highlighted, 1, static_cast<int>(st.items.size()));
            e.var.set_text(element_text(o->el(st.items[static_cast<std::size_t>(h - 1)])));
        }
    }
}

void FieldCycle::erase(int from, int to) {
    OpenScreen* o = on_top();
    if (!o) return;
    int a, b;
    range(o->count(), from, to, a, b);
    for (int s = a; s <= b; ++s) {
        const Element& e = o->stop_el(s);
        if ((e.kind == ElemKind::entry || e.kind == ElemKind::choice) && !e.hidden()) {
            e.var.clear();
            o->set_field_text(s, std::string());
        }
    }
}

// ---- The cycle ----------------------------------------------------------------------------------

void FieldCycle::accept() {
    OpenScreen* o = on_top();
    if (!o || o->stops.empty()) return;
    const int n = o->count();
    // The run functions change the cursor shape and accept() returns from several places; the
    // destructor puts back the shape found on entry at each of them.
    struct RestoreShape {
        CellBuffer& screen;
        CursorShape s;
        ~RestoreShape() { screen.set_cursor_shape(s); }
    } restore{screen_, screen_.cursor().shape};

    for (;;) {
        int s = std::clamp(o->next, 1, n);
        o->current = s;
        const Element& e = o->stop_el(s);

        if (o->completing) {
            if (pass_stop(*o, s)) {
                keys_.set_last_key(0);
                o->next = s + 1;
                if (s >= n) o->completing = false;
                return;
            }
            // Dropped before input starts, so that later accept() calls read keys again instead of
            // passing the remaining stops.
            o->completing = false;   // a stop that cannot be passed takes input
            screen_.beep();
        }

        // No key is read here. backward stays set while stepping back, so neighbouring hidden
        // stops are crossed one per call: going back from stop 4 with 3 and 2 hidden returns with
        // next = 2, and the following accept() returns with next = 1. A hidden stop 1 turns the
        // direction forward, as nothing lies before it.
        if (e.hidden() || (e.kind == ElemKind::entry && stop_width(e) <= 0)) {
            // Completes at once in the direction of travel.
            if (o->backward && s > 1) {
                o->next = s - 1;
            } else {
                o->next = s + 1;
                o->backward = false;
            }
            return;
        }

        StopEnd r = StopEnd::done;
        switch (e.kind) {
            case ElemKind::entry: r = run_entry(*o, s); break;
            case ElemKind::choice: r = run_choice(*o, s); break;
            case ElemKind::pause: r = run_pause(*o, s); break;
            case ElemKind::point: r = run_point(*o, s); break;
            default: break;
        }
        switch (r) {
            case StopEnd::done:
            case StopEnd::alert:
                o->next = s + 1;
                o->backward = false;
                return;
            case StopEnd::back:
                if (s > 1) {
                    o->next = s - 1;
                    o->backward = true;
                } else {
                    o->next = 1;
                    o->backward = false;
                }
                continue;
        }
    }
}

bool FieldCycle::pass_stop(OpenScreen& o, int s) {
    const Element& e = o.stop_el(s);
    auto& st = o.st(s);
    switch (e.kind) {
        case ElemKind::entry: return e.hidden() || complete_entry(o, s, st.text);
        case ElemKind::choice: {
            if (st.items.empty()) return true;
            int m = o.item_matching(s, e.var);
            // The variable decides, not the last highlight, so a value that matches an item is
            // kept; otherwise the first item is taken.
            st.highlighted = m > 0 ? m : 1;
            choose(o, s, st.highlighted);
            return true;
        }
        default: return true;
    }
}

// ---- The line editor ---------------------------------------------------------------------------

FieldCycle::StopEnd FieldCycle::run_entry(OpenScreen& o, int s) {
    // The editor works on its own text, which show() copies into the stop's state before each key.
    // The variable changes only through complete_entry(), so leaving backward or by an alert key
    // keeps the typed text in the field while the variable still holds its old value.
    const Element& e = o.stop_el(s);
    auto& st = o.st(s);
    EditorOptions opt;
    opt.width = stop_width(e);
    opt.numeric = e.format.numeric();
    opt.sign = e.format.negative;
    opt.point = e.format.decimals > 0;
    opt.masked = e.format.kind == FormatKind::date || e.format.kind == FormatKind::time;
    opt.upper = (e.attrs & att::UPPER) != 0;
    opt.leave_full = (e.attrs & att::LEAVE_FULL) != 0;
    opt.codes = (e.attrs & att::CODES) != 0;
    opt.insert = (e.attrs & att::INSERT) ? true : (e.attrs & att::OVERWRITE) ? false : insert_mode_;
    LineEditor ed(st.text, opt);
    const Rect r = o.element_rect(st.element, o.instance_of(e));

    auto show = [&](std::string text, bool selected) {
        st.text = std::move(text);
        o.draw_stop(s, selected);
    };
    for (;;) {
        show(ed.text(), true);
        screen_.set_cursor(r.row, r.col + ed.cursor());
        screen_.set_cursor_shape(ed.insert() ? CursorShape::underline : CursorShape::block);
        Code k = keys_.read_key();
        // A key of a byte code belongs to the editor, even when the form
        // listens for Alt or Ctrl keys.
        if (keys_.is_alert(k) && !ed.takes_code_key(k)) {
            show(ed.resting_text(), false);
            return StopEnd::alert;
        }
        // Compared around the key, so that merely entering a field with a mode of its own does not
        // change the shared mode, while pressing Ins there does.
        const bool was_insert = ed.insert();
        const Step step = ed.key(k);
        if (ed.insert() != was_insert) insert_mode_ = ed.insert();   // the mode fields without their own take
        switch (step) {
            case Step::stay: continue;
            case Step::refuse: screen_.beep(); continue;
            case Step::back: show(ed.resting_text(), false); return StopEnd::back;
            case Step::complete:
                if (complete_entry(o, s, ed.text())) return StopEnd::done;
                screen_.beep();
                continue;
        }
    }
}

// ---- Choice fields ------------------------------------------------------------------------------

FieldCycle::StopEnd FieldCycle::run_choice(OpenScreen& o, int s) {
    const Element& e = o.stop_el(s);
    auto& st = o.st(s);
    const int n = static_cast<int>(st.items.size());
    if (n == 0) return run_pause(o, s);
    std::vector<std::string> texts;
    texts.reserve(st.items.size());
    for (int i : st.items) texts.push_back(element_text(o.el(i)));
    const int m = o.item_matching(s, e.var);
    // Starts on the item that matches the variable. Failing that, a stop without a variable
    // resumes at its last highlight, while one whose variable matches nothing starts at 1.
    ChoiceField choice(std::move(texts), m > 0 ? m : (e.var.none() ? st.highlighted : 1));
    screen_.set_cursor_shape(CursorShape::hidden);
    auto item = [&](int h) { return st.items[static_cast<std::size_t>(h - 1)]; };
    int shown = 0;
    // A choice that shows its variable (a form's field) drops the highlight
    // when input leaves it; a menu (no shown variable) keeps its bar on the
    // item while the item runs.
    const bool shows_value = !e.format.none() && e.format.width > 0;
    auto leave = [&]() {
        if (shows_value && shown > 0) o.draw_item(item(shown), false);
    };
    for (;;) {
        const int h = choice.highlighted();
        if (shown != h) {
            if (shown > 0) o.draw_item(item(shown), false);
            o.draw_item(item(h), true);
            shown = h;
        }
        // Recorded before the key is read, so chosen_item() is right after an alert key too.
        st.highlighted = h;
        const Rect ir = o.element_rect(item(h), 1);
        screen_.set_cursor(ir.row, ir.col);
        Code k = keys_.read_key();
        if (keys_.is_alert(k)) {
            leave();
            return StopEnd::alert;
        }
        switch (choice.key(k)) {
            case Step::stay: continue;
            case Step::refuse: screen_.beep(); continue;
            case Step::complete:
                choose(o, s, h);
                leave();
                return StopEnd::done;
            case Step::back:
                // The highlight goes even in a menu, because no item runs after going back.
                o.draw_item(item(h), false);
                return StopEnd::back;
        }
    }
}

// ---- Pause stops ----------------------------------------------------------------------------------

FieldCycle::StopEnd FieldCycle::run_pause(OpenScreen& o, int s) {
    // Also serves choices without items. Alert keys are tested first, so Esc or Up in the alert
    // set ends input instead of going back; any other key, Shift-Tab included, completes.
    Rect r = o.element_rect(o.st(s).element, o.instance_of(o.stop_el(s)));
    screen_.set_cursor(r.row, r.col);
    Code k = keys_.read_key();
    if (keys_.is_alert(k)) return StopEnd::alert;
    if (k == key::ESC || k == key::UP) return StopEnd::back;
    return StopEnd::done;
}

// ---- The table bar ---------------------------------------------------------------------------------

FieldCycle::StopEnd FieldCycle::run_point(OpenScreen& o, int s) {
    const Element& e = o.stop_el(s);
    auto& st = o.st(s);
    int down = 1, across = 1;
    if (const Element* g = o.group_of(e)) {
        down = std::max(g->rows, 1);
        across = std::max(g->cols, 1);
    }
    // A group of 5 by 2 has 10 instances: with visible at 7 the bar moves within 1..7, a count of
    // 20 is cut to 10, and 0 still leaves row 1.
    const int total = down * across;
    const int visible = st.visible < 0 ? total : std::min(st.visible, total);
    const int last = std::max(visible, 1);
    // The variable gives the starting row, brought into range: with 7 rows, 12 starts on 7 and 0
    // on 1.
    TableBar bar(e.var.none() ? 1 : std::clamp(clamp_to<int>(e.var.number()), 1, last), last, down, across);
    screen_.set_cursor_shape(CursorShape::hidden);

    // under holds what the bar covers and drawn the row it belongs to, 0 while there is no bar.
    // There is one save area, so the old row must be restored before the next one is saved.
    SavedText under;
    int drawn = 0;
    auto unbar = [&]() {
        if (drawn) screen_.restore_text(under);
        drawn = 0;
    };
    auto draw = [&]() {
        const int i = bar.row();
        if (drawn == i) return;
        unbar();
        Rect r = o.element_rect(st.element, i);
        under = screen_.save_text(r.row, r.col, r.rows, r.cols);
        const Rect part = screen_part(r);
        for (int y = part.row; y < part.row + part.rows; ++y)
            for (int x = part.col; x < part.col + part.cols; ++x)
                if (o.draws_at(y, x)) {
                    Cell c = screen_.cell(y, x);
                    // Reversed cell by cell (a row may hold several colours)
                    // when flagged, when no colour is given, and when the given
                    // one is the bar's normal colour and would not show.
                    bool own = (e.flags & show::SEL_REVERSE) || e.sel_colour == 0 ||
                               e.sel_colour == o.element_attr(e, y, x);
                    c.attr = own ? reversed(c.attr) : e.sel_colour;
                    screen_.put_cell(y, x, c);
                }
        screen_.set_cursor(r.row, r.col);
        drawn = i;
    };

    for (;;) {
        // Set before each wait for a key, so the variable already names the barred row however the
        // stop is left. A value out of range is replaced as soon as the stop is entered.
        if (!e.var.none()) e.var.set_number(bar.row());
        draw();
        Code k = keys_.read_key();
        if (keys_.is_alert(k)) {
            unbar();
            return StopEnd::alert;
        }
        switch (bar.key(k)) {
            case Step::stay: continue;
            case Step::refuse: screen_.beep(); continue;
            case Step::complete: unbar(); return StopEnd::done;
            case Step::back: unbar(); return StopEnd::back;
        }
    }
}

}  // namespace kova::screen
