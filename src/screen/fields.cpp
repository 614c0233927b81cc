// The field cycle: entering stops, the line editor, choice fields, pause
// stops, the table bar, and completing a screen.
#include <algorithm>

#include "screen/bar.h"
#include "screen/choice.h"
#include "screen/editor.h"
#include "screen/handler_impl.h"

namespace kova::screen {

namespace {

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}
bool blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }
// The text a field shows for its variable, at the field's width.
std::string shown_value(const Element& e, int width) {
    std::string t = e.format.none() ? e.var.text() : format_value(e.var, e.format);
    t.resize(static_cast<std::size_t>(std::max(width, 0)), ' ');
    return t;
}
// Converts a completed field's text into its variable. A text that does not
// read back through the format is refused, except when it is just what the
// variable shows (a number wider than its field shows '#'): the field was
// left as it was, so the variable keeps its value instead of trapping the
// user in a field that can never be completed.
bool store_field(const Element& e, int width, const std::string& text) {
    if (store_text(e.var, e.format, text)) return true;
    std::string shown = shown_value(e, width);
    if (e.format.numeric()) shown = left_justified(shown);
    std::string t = text;
    if (e.format.numeric()) t = left_justified(t);
    return t == shown;
}
int item_matching(const Handler::Open& o, const Handler::Open::Stop& st, const Var& v);
inline int gidx(int row, int col) { return (row - 1) * COLS + (col - 1); }

}  // namespace

// ---- Selection and state ------------------------------------------------------------------

int Handler::current_stop() const { return top() ? top()->current : 0; }
int Handler::next_stop() const { return top() ? top()->next : 0; }
int Handler::stop_count() const { return top() ? top()->count() : 0; }
bool Handler::completing() const { return top() && top()->completing; }

void Handler::select(int stop) {
    Open* o = top();
    if (!o) return;
    o->next = std::max(stop, 1);
    o->completing = false;
    o->backward = false;
}
void Handler::select_relative(int k) {
    Open* o = top();
    if (!o) return;
    select(std::max(o->current + k, 1));
}
void Handler::select_all() {
    if (Open* o = top()) o->completing = true;
}

const Element* Handler::stop_element(int stop) const {
    const Open* o = top();
    if (!o || stop < 1 || stop > o->count()) return nullptr;
    return &o->stop_el(stop);
}

void Handler::set_point_rows(int stop, int n) {
    Open* o = top();
    if (!o || stop < 1 || stop > o->count()) return;
    o->st(stop).visible = std::max(n, 0);
}

int Handler::chosen_item() const {
    const Open* o = top();
    if (!o || o->current < 1 || o->current > o->count()) return 0;
    if (o->stop_el(o->current).kind != ElemKind::choice) return 0;
    return o->st(o->current).highlighted;
}

std::string Handler::field_text(int stop) const {
    const Open* o = top();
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
            Rect r = stop_rect(stop);
            std::string s;
            for (int c = r.col; c < r.col + r.cols; ++c) s.push_back(static_cast<char>(cell(r.row, c).ch));
            return s;
        }
        default: return o->st(stop).text;
    }
}

// ---- Drawing stops -----------------------------------------------------------------------------

void Handler::set_field_text(Open& o, int stop, std::string text) {
    const Element& e = o.stop_el(stop);
    Rect r = element_rect(o, o.st(stop).element, instance_of(o, e));
    text.resize(static_cast<std::size_t>(std::max(r.cols, 0)), ' ');
    auto& st = o.st(stop);
    st.text = text;
    // A choice that shows its variable has the item it holds highlighted
    // (the first when it holds none), so that taking the field into its
    // variable before it was entered keeps the value.
    if (e.kind == ElemKind::choice && !e.var.none() && !st.items.empty()) {
        int m = item_matching(o, st, e.var);
        st.highlighted = m > 0 ? m : 1;
    }
    draw_stop(o, stop, false);
}

void Handler::draw_stop(Open& o, int stop, bool selected) {
    const Element& e = o.stop_el(stop);
    const std::string& t = o.st(stop).text;
    Rect r = element_rect(o, o.st(stop).element, instance_of(o, e));
    for (int i = 0; i < r.cols && i < static_cast<int>(t.size()); ++i) {
        int c = r.col + i;
        if (!o.draws_at(r.row, c)) continue;
        Cell& cell = grid_[static_cast<std::size_t>(gidx(r.row, c))];
        cell.ch = static_cast<uint8_t>(t[static_cast<std::size_t>(i)]);
        cell.attr = selected ? selected_attr(o, e, r.row, c) : element_attr(o, e, r.row, c);
    }
}

void Handler::draw_item(Open& o, int element, bool selected) {
    const Element& e = o.el(element);
    Rect r = element_rect(o, element, instance_of(o, e));
    std::string s = element_text(e);
    if (e.length > 0) s.resize(static_cast<std::size_t>(e.length), ' ');
    for (int i = 0; i < static_cast<int>(s.size()); ++i) {
        int c = r.col + i;
        if (!o.draws_at(r.row, c)) continue;
        Cell& cell = grid_[static_cast<std::size_t>(gidx(r.row, c))];
        cell.ch = static_cast<uint8_t>(s[static_cast<std::size_t>(i)]);
        cell.attr = selected ? selected_attr(o, e, r.row, c) : element_attr(o, e, r.row, c);
    }
}

// ---- display / update / erase ---------------------------------------------------------------

namespace {
void range(int count, int from, int to, int& a, int& b) {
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

int item_matching(const Handler::Open& o, const Handler::Open::Stop& st, const Var& v) {
    if (v.none()) return 0;
    std::string val = rtrim(v.text());
    for (std::size_t i = 0; i < st.items.size(); ++i) {
        std::string it = element_text(o.el(st.items[i]));
        if (v.is_text() && v.capacity() != std::string::npos && it.size() > v.capacity()) it.resize(v.capacity());
        if (rtrim(it) == val) return static_cast<int>(i) + 1;
    }
    return 0;
}
}  // namespace

void Handler::display(int from, int to) {
    Open* o = top();
    if (!o) return;
    int a, b;
    range(o->count(), from, to, a, b);
    for (int s = a; s <= b; ++s) {
        const Element& e = o->stop_el(s);
        if ((e.kind == ElemKind::entry || e.kind == ElemKind::choice) && !e.hidden()) {
            set_field_text(*o, s, e.format.none() ? e.var.text() : format_value(e.var, e.format));
            if (e.kind == ElemKind::choice) {
                int m = item_matching(*o, o->st(s), e.var);
                if (m > 0) o->st(s).highlighted = m;
            }
        }
    }
}

void Handler::update(int from, int to) {
    Open* o = top();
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

void Handler::erase(int from, int to) {
    Open* o = top();
    if (!o) return;
    int a, b;
    range(o->count(), from, to, a, b);
    for (int s = a; s <= b; ++s) {
        const Element& e = o->stop_el(s);
        if ((e.kind == ElemKind::entry || e.kind == ElemKind::choice) && !e.hidden()) {
            e.var.clear();
            set_field_text(*o, s, std::string());
        }
    }
}

// ---- The cycle ----------------------------------------------------------------------------------

void Handler::accept() {
    Open* o = top();
    if (!o || o->stops.empty()) return;
    const int n = o->count();
    CursorShape user_shape = cursor_.shape;
    struct RestoreShape {
        Handler* h;
        CursorShape s;
        ~RestoreShape() { h->cursor_.shape = s; }
    } restore{this, user_shape};

    for (;;) {
        int s = std::clamp(o->next, 1, n);
        o->current = s;
        const Element& e = o->stop_el(s);

        if (o->completing) {
            bool ok = true;
            pass_stop(*o, s, ok);
            if (ok) {
                last_key_ = 0;
                o->next = s + 1;
                if (s >= n) o->completing = false;
                return;
            }
            o->completing = false;   // a stop that cannot be passed takes input
            beep();
        }

        if (e.hidden() || (e.kind == ElemKind::entry && stop_width(*o, e) <= 0)) {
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

void Handler::pass_stop(Open& o, int s, bool& ok) {
    const Element& e = o.stop_el(s);
    auto& st = o.st(s);
    ok = true;
    switch (e.kind) {
        case ElemKind::entry: {
            if (e.hidden()) return;
            std::string t = st.text;
            if (e.attrs & att::LEFT) t = left_justified(t);
            if ((e.attrs & att::REQUIRED) && blank(t)) {
                ok = false;
                return;
            }
            if (!store_field(e, stop_width(o, e), t)) {
                ok = false;
                return;
            }
            set_field_text(o, s, e.format.none() ? e.var.text() : format_value(e.var, e.format));
            return;
        }
        case ElemKind::choice: {
            if (st.items.empty()) return;
            int m = item_matching(o, st, e.var);
            st.highlighted = m > 0 ? m : 1;
            e.var.set_text(element_text(o.el(st.items[static_cast<std::size_t>(st.highlighted - 1)])));
            if (!e.format.none()) set_field_text(o, s, format_value(e.var, e.format));
            return;
        }
        default: return;
    }
}

// ---- The line editor ---------------------------------------------------------------------------

Handler::StopEnd Handler::run_entry(Open& o, int s) {
    const Element& e = o.stop_el(s);
    auto& st = o.st(s);
    const int width = stop_width(o, e);
    EditorOptions opt;
    opt.width = width;
    opt.numeric = e.format.numeric();
    opt.masked = e.format.kind == FormatKind::date || e.format.kind == FormatKind::time;
    opt.upper = (e.attrs & att::UPPER) != 0;
    opt.leave_full = (e.attrs & att::LEAVE_FULL) != 0;
    opt.insert = (e.attrs & att::INSERT) ? true : (e.attrs & att::OVERWRITE) ? false : insert_mode_;
    LineEditor ed(st.text, opt);
    const Rect r = element_rect(o, st.element, instance_of(o, e));

    auto show = [&](std::string text, bool selected) {
        st.text = std::move(text);
        draw_stop(o, s, selected);
    };
    // Completion forward: false when the field must be edited again.
    auto finish = [&]() -> bool {
        std::string t = ed.text();
        if (e.attrs & att::LEFT) t = left_justified(t);
        if ((e.attrs & att::REQUIRED) && blank(t)) return false;
        if (!store_field(e, width, t)) return false;
        std::string shown = e.format.none() ? e.var.text() : format_value(e.var, e.format);
        shown.resize(static_cast<std::size_t>(width), ' ');
        show(std::move(shown), false);
        return true;
    };

    for (;;) {
        show(ed.text(), true);
        set_cursor(r.row, r.col + ed.cursor());
        cursor_.shape = ed.insert() ? CursorShape::underline : CursorShape::block;
        Code k = read_key();
        if (is_alert(k)) {
            show(ed.resting_text(), false);
            return StopEnd::alert;
        }
        const bool was_insert = ed.insert();
        const Step step = ed.key(k);
        if (ed.insert() != was_insert) insert_mode_ = ed.insert();   // the mode fields without their own take
        switch (step) {
            case Step::stay: continue;
            case Step::refuse: beep(); continue;
            case Step::back: show(ed.resting_text(), false); return StopEnd::back;
            case Step::complete:
                if (finish()) return StopEnd::done;
                beep();
                continue;
        }
    }
}

// ---- Choice fields ------------------------------------------------------------------------------

Handler::StopEnd Handler::run_choice(Open& o, int s) {
    const Element& e = o.stop_el(s);
    auto& st = o.st(s);
    const int n = static_cast<int>(st.items.size());
    if (n == 0) return run_pause(o, s);
    std::vector<std::string> texts;
    texts.reserve(st.items.size());
    for (int i : st.items) texts.push_back(element_text(o.el(i)));
    const int m = item_matching(o, st, e.var);
    ChoiceField choice(std::move(texts), m > 0 ? m : (e.var.none() ? st.highlighted : 1));
    cursor_.shape = CursorShape::hidden;
    auto item = [&](int h) { return st.items[static_cast<std::size_t>(h - 1)]; };
    int shown = 0;
    // A choice that shows its variable (a form's field) drops the highlight
    // when input leaves it; a menu (no shown variable) keeps its bar on the
    // item while the item runs.
    const bool shows_value = !e.format.none() && e.format.width > 0;
    auto leave = [&]() {
        if (shows_value && shown > 0) draw_item(o, item(shown), false);
    };
    for (;;) {
        const int h = choice.highlighted();
        if (shown != h) {
            if (shown > 0) draw_item(o, item(shown), false);
            draw_item(o, item(h), true);
            shown = h;
        }
        st.highlighted = h;
        const Rect ir = element_rect(o, item(h), 1);
        set_cursor(ir.row, ir.col);
        Code k = read_key();
        if (is_alert(k)) {
            leave();
            return StopEnd::alert;
        }
        switch (choice.key(k)) {
            case Step::stay: continue;
            case Step::refuse: beep(); continue;
            case Step::complete:
                e.var.set_text(element_text(o.el(item(h))));
                if (!e.format.none()) set_field_text(o, s, format_value(e.var, e.format));
                leave();
                return StopEnd::done;
            case Step::back:
                draw_item(o, item(h), false);
                return StopEnd::back;
        }
    }
}

// ---- Pause stops ----------------------------------------------------------------------------------

Handler::StopEnd Handler::run_pause(Open& o, int s) {
    Rect r = element_rect(o, o.st(s).element, instance_of(o, o.stop_el(s)));
    set_cursor(r.row, r.col);
    Code k = wait_key();
    last_key_ = k;
    if (is_alert(k)) return StopEnd::alert;
    if (k == key::ESC || k == key::UP) return StopEnd::back;
    return StopEnd::done;
}

// ---- The table bar ---------------------------------------------------------------------------------

Handler::StopEnd Handler::run_point(Open& o, int s) {
    const Element& e = o.stop_el(s);
    auto& st = o.st(s);
    int down = 1, across = 1;
    if (e.group >= 1 && e.group <= static_cast<int>(o.groups.size())) {
        const Element& g = o.el(o.groups[static_cast<std::size_t>(e.group - 1)]);
        down = std::max(g.rows, 1);
        across = std::max(g.cols, 1);
    }
    const int total = down * across;
    const int visible = st.visible < 0 ? total : std::min(st.visible, total);
    const int last = std::max(visible, 1);
    TableBar bar(e.var.none() ? 1 : std::clamp(static_cast<int>(e.var.number()), 1, last), last, down, across);
    cursor_.shape = CursorShape::hidden;

    SavedText under;
    int drawn = 0;
    auto unbar = [&]() {
        if (drawn) restore_text(under);
        drawn = 0;
    };
    auto draw = [&]() {
        const int i = bar.row();
        if (drawn == i) return;
        unbar();
        Rect r = element_rect(o, st.element, i);
        under = save_text(r.row, r.col, r.rows, r.cols);
        const Rect part = screen_part(r);
        for (int y = part.row; y < part.row + part.rows; ++y)
            for (int x = part.col; x < part.col + part.cols; ++x)
                if (o.draws_at(y, x)) {
                    Cell& c = grid_[static_cast<std::size_t>(gidx(y, x))];
                    // Reversed cell by cell (a row may hold several colours)
                    // when flagged, when no colour is given, and when the given
                    // one is the bar's normal colour and would not show.
                    bool own = (e.flags & show::SEL_REVERSE) || e.sel_colour == 0 ||
                               e.sel_colour == element_attr(o, e, y, x);
                    c.attr = own ? reversed(c.attr) : e.sel_colour;
                }
        set_cursor(r.row, r.col);
        drawn = i;
    };

    for (;;) {
        if (!e.var.none()) e.var.set_number(bar.row());
        draw();
        Code k = read_key();
        if (is_alert(k)) {
            unbar();
            return StopEnd::alert;
        }
        switch (bar.key(k)) {
            case Step::stay: continue;
            case Step::refuse: beep(); continue;
            case Step::complete: unbar(); return StopEnd::done;
            case Step::back: unbar(); return StopEnd::back;
        }
    }
}

}  // namespace kova::screen
