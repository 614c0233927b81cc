// The screen handler: cell buffer, window stack, output, keyboard.
// The field cycle lives in fields.cpp, help in help.cpp.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "screen/handler_impl.h"

namespace kova::screen {

namespace {

Handler* g_handler = nullptr;

// Handlers alive now, so that a window handle that outlives its handler (one
// kept in a static object, say) closes nothing when it goes. Serials count
// over all handlers: a handle never names a window of a later handler that
// happens to live at the same address.
std::vector<const Handler*> g_alive;
uint32_t g_next_serial = 1;
bool alive(const Handler* h) { return std::find(g_alive.begin(), g_alive.end(), h) != g_alive.end(); }

inline int idx(int row, int col) { return (row - 1) * COLS + (col - 1); }
inline bool on_screen(int row, int col) { return row >= 1 && row <= ROWS && col >= 1 && col <= COLS; }

}  // namespace

// ---- Installation -----------------------------------------------------------

Handler& handler() {
    if (!g_handler) throw std::logic_error("no screen handler installed");
    return *g_handler;
}
bool has_handler() { return g_handler != nullptr; }

UseHandler::UseHandler(Handler& h) : previous_(g_handler) { g_handler = &h; }
UseHandler::~UseHandler() { g_handler = previous_; }

// ---- Window handle ------------------------------------------------------------

Window::Window(Window&& o) noexcept : h_(o.h_), serial_(o.serial_) {
    o.h_ = nullptr;
    o.serial_ = 0;
}
Window& Window::operator=(Window&& o) noexcept {
    if (this != &o) {
        close();
        h_ = o.h_;
        serial_ = o.serial_;
        o.h_ = nullptr;
        o.serial_ = 0;
    }
    return *this;
}
void Window::close() {
    if (h_ && serial_ && alive(h_)) h_->close_serial(serial_);
    h_ = nullptr;
    serial_ = 0;
}
bool Window::is_open() const { return h_ && serial_ && alive(h_) && h_->serial_open(serial_); }

// ---- Screen texts ---------------------------------------------------------------

ScreenText::~ScreenText() {
    if (owner_) owner_->forget_text(this);
}

void Handler::forget_text(ScreenText* t) {
    std::erase(known_, t);
    for (Open* o : stack_) std::erase_if(o->texts, [&](const Open::Attached& a) { return a.text == t; });
    t->h_ = nullptr;
    t->owner_ = nullptr;
}
void ScreenText::set(std::string_view s) {
    value_ = std::string(s);
    if (h_) h_->text_set(*this, s);
}
void ScreenText::set(double v) {
    std::string s;
    if (h_) {
        if (auto* o = h_->find(window_)) {
            const Element& e = o->el(element_);
            double d = v;
            s = format_value(Var(&d), e.format.none() ? num(e.length) : e.format);
        }
    } else {
        double d = v;
        s = format_value(Var(&d), num(15));
        s.erase(0, s.find_first_not_of(' '));
    }
    value_ = s;
    if (h_) h_->text_set(*this, s);
}
std::string ScreenText::get() const { return h_ ? h_->text_get(*this) : value_; }
std::string ScreenText::trimmed() const {
    std::string s = get();
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// ---- Construction -----------------------------------------------------------------

Handler::Handler(platform::Terminal& term) : term_(term) {
    grid_.fill(Cell{' ', DEFAULT_ATTR});
    g_alive.push_back(this);
}

Handler::~Handler() {
    while (!stack_.empty()) close_serial(stack_.back()->serial);
    for (ScreenText* t : known_) {
        t->h_ = nullptr;
        t->owner_ = nullptr;
    }
    if (g_handler == this) g_handler = nullptr;
    std::erase(g_alive, this);
}

Handler::Open* Handler::top() { return stack_.empty() ? nullptr : stack_.back(); }
const Handler::Open* Handler::top() const { return stack_.empty() ? nullptr : stack_.back(); }
Handler::Open* Handler::find(uint32_t serial) {
    for (auto* o : stack_)
        if (o->serial == serial) return o;
    return nullptr;
}
const Handler::Open* Handler::find(uint32_t serial) const {
    for (auto* o : stack_)
        if (o->serial == serial) return o;
    return nullptr;
}
bool Handler::serial_open(uint32_t serial) const { return find(serial) != nullptr; }
int Handler::depth() const { return static_cast<int>(stack_.size()); }
bool Handler::is_current(const ScreenDef& def) const { return top() && top()->def == &def; }

// ---- Geometry -------------------------------------------------------------------------

int Handler::instance_of(const Open& o, const Element& e) const {
    if (e.group < 1 || e.group > static_cast<int>(o.groups.size())) return 1;
    const Element& g = o.el(o.groups[static_cast<std::size_t>(e.group - 1)]);
    int total = std::max(1, std::max(g.rows, 1) * std::max(g.cols, 1));
    int i = g.var.none() ? 1 : static_cast<int>(g.var.number());
    return std::clamp(i, 1, total);
}

Rect Handler::element_rect(const Open& o, int element, int instance) const {
    const Element& e = o.el(element);
    int r = o.win.row + e.row - 1, c = o.win.col + e.col - 1;
    if (e.group >= 1 && e.group <= static_cast<int>(o.groups.size())) {
        const Element& g = o.el(o.groups[static_cast<std::size_t>(e.group - 1)]);
        int down = std::max(g.rows, 1);
        int i = std::max(instance, 1) - 1;
        r += (i % down) * g.row_step;
        c += (i / down) * g.col_step;
    }
    int rows = 1, cols = 0;
    switch (e.kind) {
        case ElemKind::colour_area: rows = e.rows; cols = e.cols; break;
        case ElemKind::point: rows = std::max(e.rows, 1); cols = e.cols; break;
        case ElemKind::text:
        case ElemKind::item:
        case ElemKind::pause:
            cols = e.length > 0 ? e.length : element_text_width(e);
            break;
        case ElemKind::screen_string: cols = e.length; break;
        case ElemKind::display: cols = e.format.width > 0 ? e.format.width : e.length; break;
        case ElemKind::entry:
        case ElemKind::choice: cols = stop_width(o, e); break;
        case ElemKind::repeat: rows = 0; break;
    }
    return {r, c, rows, cols};
}

int Handler::stop_width(const Open&, const Element& e) const {
    if (e.kind == ElemKind::pause) return element_text_width(e);
    if (e.kind == ElemKind::point) return e.cols;
    if (e.kind == ElemKind::choice && e.format.none()) return 0;   // a menu: only its items show
    if (e.format.none()) {
        if (e.var.is_text() && e.var.capacity() != std::string::npos) return static_cast<int>(e.var.capacity());
        return 0;
    }
    int w = e.format.width;
    if (e.format.kind == FormatKind::string && e.var.is_text() && e.var.capacity() < static_cast<std::size_t>(w))
        w = static_cast<int>(e.var.capacity());
    return std::max(w, 0);
}

Rect Handler::stop_rect(int stop) const {
    const Open* o = top();
    if (!o || stop < 1 || stop > o->count()) return {};
    const Element& e = o->stop_el(stop);
    int inst = instance_of(*o, e);
    if (e.kind == ElemKind::point && !e.var.none()) inst = std::max(1, static_cast<int>(e.var.number()));
    const auto& st = o->st(stop);
    if (e.kind == ElemKind::choice && stop_width(*o, e) <= 0 && !st.items.empty()) {
        // A menu is where its highlighted item is.
        int h = std::clamp(st.highlighted, 1, static_cast<int>(st.items.size()));
        return element_rect(*o, st.items[static_cast<std::size_t>(h - 1)], 1);
    }
    return element_rect(*o, st.element, inst);
}

Rect Handler::window_rect() const {
    const Open* o = top();
    if (!o) return {1, 1, ROWS, COLS};
    return o->win;
}

Rect Handler::place(int rows, int cols) const {
    rows = std::clamp(rows, 1, ROWS);
    cols = std::clamp(cols, 1, COLS);
    Rect r{(ROWS - rows) / 2 + 1, (COLS - cols) / 2 + 1, rows, cols};
    const Open* o = top();
    if (!o || o->stops.empty()) return r;
    int s = o->current > 0 ? o->current : std::clamp(o->next, 1, o->count());
    Rect st = stop_rect(s);
    // Rows: below the stop, else ending on the row above it, else centred.
    if (st.row + 1 + rows - 1 <= ROWS) r.row = st.row + 1;
    else if (st.row - rows >= 1) r.row = st.row - rows;
    // Columns: just after the end of the stop, else ending at its first
    // column, else centred.
    if (st.col + st.cols + cols - 1 <= COLS) r.col = st.col + st.cols;
    else if (st.col >= cols) r.col = st.col - cols + 1;
    return r;
}

// ---- Colours --------------------------------------------------------------------------

Attr Handler::element_attr(const Open& o, const Element& e, int row, int col) const {
    Attr a = e.colour ? e.colour : o.def->colour;
    bool beneath = (e.flags & show::BENEATH) || (o.def->colour_beneath && e.colour == 0);
    if (beneath && on_screen(row, col)) {
        const auto i = static_cast<std::size_t>(idx(row, col));
        a = o.beneath.empty() ? grid_[i].attr : o.beneath[i];
    }
    // Reversed first: blink and intensity then act on the text as shown.
    if (e.flags & show::REVERSE) a = reversed(a);
    if (e.flags & show::BLINK) a |= 0x80;
    if (e.flags & show::BRIGHT) a |= 0x08;
    return a;
}

Attr Handler::selected_attr(const Open& o, const Element& e, int row, int col) const {
    Attr normal = element_attr(o, e, row, col);
    if ((e.flags & show::SEL_REVERSE) || e.sel_colour == 0 || e.sel_colour == normal) return reversed(normal);
    return e.sel_colour;
}

// ---- Opening and closing -----------------------------------------------------------------

Window Handler::open(const ScreenDef& def) {
    auto* o = new Open;
    o->def = &def;
    o->serial = g_next_serial++;
    if (def.rows <= 0) {
        o->win = {1, 1, ROWS, COLS};
    } else if (def.row <= 0) {
        o->win = place(def.rows, def.cols > 0 ? def.cols : COLS);
    } else {
        o->win = {def.row, def.col > 0 ? def.col : 1, def.rows, def.cols > 0 ? def.cols : COLS};
    }
    bool whole = def.save_screen || (!def.in_window && !def.colour_beneath) || def.rows <= 0;
    o->saved = whole ? save_text(1, 1, ROWS, COLS) : save_text(o->win.row, o->win.col, o->win.rows, o->win.cols);
    o->clip = o->saved.rect;

    // Stops, groups and choice items.
    int last_choice = -1;
    for (int i = 0; i < static_cast<int>(def.elements.size()); ++i) {
        const Element& e = def.elements[static_cast<std::size_t>(i)];
        if (e.kind == ElemKind::repeat) o->groups.push_back(i);
        if (e.is_stop()) {
            Open::Stop s;
            s.element = i;
            o->stops.push_back(std::move(s));
            last_choice = e.kind == ElemKind::choice ? o->count() : -1;
        } else if (e.kind == ElemKind::item && last_choice > 0) {
            auto& ch = o->st(last_choice);
            const Element& ce = o->stop_el(last_choice);
            if (ce.items <= 0 || static_cast<int>(ch.items.size()) < ce.items) ch.items.push_back(i);
        }
    }
    stack_.push_back(o);
    try {
        draw_screen(*o);
    } catch (...) {
        close_serial(o->serial);
        throw;
    }
    return Window(this, o->serial);
}

void Handler::close(const ScreenDef& def) {
    if (is_current(def)) close_serial(top()->serial);
}

void Handler::close_serial(uint32_t serial) {
    auto it = std::find_if(stack_.begin(), stack_.end(), [&](Open* o) { return o->serial == serial; });
    if (it == stack_.end()) return;
    Open* o = *it;
    bool is_top = (it + 1 == stack_.end());
    // A text shown here goes back to the screen that showed it before, when
    // that one is still open (a table opened again from its own form).
    for (auto it2 = o->texts.rbegin(); it2 != o->texts.rend(); ++it2) {
        ScreenText* t = it2->text;
        if (t->window_ != o->serial) continue;
        if (it2->prev_window && find(it2->prev_window) && it2->prev_window != serial) {
            t->window_ = it2->prev_window;
            t->element_ = it2->prev_element;
        } else {
            t->h_ = nullptr;
            t->window_ = 0;
            t->element_ = -1;
        }
    }
    if (is_top) restore_text(o->saved);
    stack_.erase(it);
    delete o;
}

void Handler::draw_screen(Open& o) {
    const ScreenDef& d = *o.def;
    if (!d.colour_beneath) {
        if (d.in_window || d.rows <= 0) {
            const Rect w = screen_part(o.win);
            for (int r = w.row; r < w.row + w.rows; ++r)
                for (int c = w.col; c < w.col + w.cols; ++c)
                    if (on_screen(r, c)) grid_[static_cast<std::size_t>(idx(r, c))] = Cell{' ', d.colour};
        } else {
            grid_.fill(Cell{' ', d.colour});
        }
    }
    auto instances = [&](const Element& e) {
        if (e.group < 1 || e.group > static_cast<int>(o.groups.size())) return 1;
        const Element& g = o.el(o.groups[static_cast<std::size_t>(e.group - 1)]);
        return std::max(g.rows, 1) * std::max(g.cols, 1);
    };
    int n = static_cast<int>(d.elements.size());
    // Colour areas first.
    for (int i = 0; i < n; ++i) {
        const Element& e = o.el(i);
        if (e.kind != ElemKind::colour_area) continue;
        for (int k = 1; k <= instances(e); ++k) {
            const Rect r = screen_part(element_rect(o, i, k));
            for (int y = r.row; y < r.row + r.rows; ++y)
                for (int x = r.col; x < r.col + r.cols; ++x)
                    if (o.draws_at(y, x)) grid_[static_cast<std::size_t>(idx(y, x))].attr = element_attr(o, e, y, x);
        }
    }
    o.beneath.resize(grid_.size());
    for (std::size_t i = 0; i < grid_.size(); ++i) o.beneath[i] = grid_[i].attr;
    // Then everything else in definition order.
    int stop = 0;
    for (int i = 0; i < n; ++i) {
        const Element& e = o.el(i);
        if (e.is_stop()) ++stop;
        switch (e.kind) {
            case ElemKind::entry:
            case ElemKind::choice:
                if (!e.hidden()) {
                    set_field_text(o, stop, e.format.none() ? e.var.text() : format_value(e.var, e.format));
                    // A field of a repeat group shows its variable at every instance.
                    if (instances(e) > 1) {
                        const std::string shown = o.st(stop).text;
                        for (int k = 1; k <= instances(e); ++k) draw_element_text(o, i, k, shown);
                    }
                }
                break;
            case ElemKind::text:
            case ElemKind::item:
            case ElemKind::pause: {
                std::string s = element_text(e);
                if (e.length > 0) s.resize(static_cast<std::size_t>(e.length), ' ');
                for (int k = 1; k <= instances(e); ++k) draw_element_text(o, i, k, s);
                break;
            }
            case ElemKind::screen_string:
            case ElemKind::display: {
                std::string s = e.format.kind == FormatKind::pattern ? std::string(e.format.pattern) : std::string();
                Rect r0 = element_rect(o, i, 1);
                s.resize(static_cast<std::size_t>(std::max(r0.cols, 0)), ' ');
                for (int k = 1; k <= instances(e); ++k) draw_element_text(o, i, k, s);
                if (ScreenText* t = e.target) {
                    if (t->owner_ && t->owner_ != this) t->owner_->forget_text(t);
                    if (!t->owner_) {
                        t->owner_ = this;
                        known_.push_back(t);
                    }
                    uint32_t prev = t->h_ ? t->window_ : 0;
                    o.texts.push_back({t, prev, t->element_});
                    t->h_ = this;
                    t->window_ = o.serial;
                    t->element_ = i;
                    t->value_ = s;
                }
                break;
            }
            default: break;
        }
    }
}

void Handler::draw_element_text(Open& o, int element, int instance, std::string_view s) {
    const Element& e = o.el(element);
    Rect r = element_rect(o, element, instance);
    for (std::size_t i = 0; i < s.size(); ++i) {
        int c = r.col + static_cast<int>(i);
        if (!o.draws_at(r.row, c)) continue;
        Cell& cell = grid_[static_cast<std::size_t>(idx(r.row, c))];
        cell.attr = element_attr(o, e, r.row, c);
        cell.ch = static_cast<uint8_t>(s[i]);
    }
}

void Handler::text_set(ScreenText& t, std::string_view s) {
    Open* o = find(t.window_);
    if (!o || t.element_ < 0) return;
    const Element& e = o->el(t.element_);
    Rect r = element_rect(*o, t.element_, instance_of(*o, e));
    std::string v;
    if (e.kind == ElemKind::display && !e.format.none() && e.format.kind != FormatKind::string) {
        bool numeric_text = !s.empty();
        for (char c : s) numeric_text = numeric_text && (c == ' ' || (c >= '0' && c <= '9') || c == '.' || c == '-');
        if (e.format.kind == FormatKind::pattern) {
            v = std::string(e.format.pattern);
        } else if (numeric_text) {
            std::string tmp(s);
            v = format_value(Var(&tmp), e.format);
        } else {
            v = std::string(s);
        }
    } else {
        v = std::string(s);
    }
    v.resize(static_cast<std::size_t>(std::max(r.cols, 0)), ' ');
    draw_element_text(*o, t.element_, instance_of(*o, e), v);
}

std::string Handler::text_get(const ScreenText& t) const {
    const Open* o = find(t.window_);
    if (!o || t.element_ < 0) return t.value_;
    const Element& e = o->el(t.element_);
    Rect r = element_rect(*o, t.element_, instance_of(*o, e));
    std::string s;
    for (int c = r.col; c < r.col + r.cols; ++c)
        s.push_back(o->draws_at(r.row, c) ? static_cast<char>(grid_[static_cast<std::size_t>(idx(r.row, c))].ch) : ' ');
    return s;
}

// ---- Output ------------------------------------------------------------------------------

Cell Handler::cell(int row, int col) const {
    if (!on_screen(row, col)) return {};
    return grid_[static_cast<std::size_t>(idx(row, col))];
}

void Handler::put_cell(int row, int col, Cell c) {
    if (on_screen(row, col)) grid_[static_cast<std::size_t>(idx(row, col))] = c;
}

void Handler::write(int row, int col, std::string_view text, Attr a) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        int c = col + static_cast<int>(i);
        if (on_screen(row, c)) grid_[static_cast<std::size_t>(idx(row, c))] = Cell{static_cast<uint8_t>(text[i]), a};
    }
}

void Handler::show(int row, int col, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        int c = col + static_cast<int>(i);
        if (!on_screen(row, c)) continue;
        Cell& cell = grid_[static_cast<std::size_t>(idx(row, c))];
        cell.ch = static_cast<uint8_t>(text[i]);
        if (colour_) cell.attr = *colour_;
    }
}

void Handler::show(int row, int col, double value, const Format& f) {
    double v = value;
    show(row, col, Var(&v), f);
}

void Handler::show(int row, int col, const Var& v, const Format& f) {
    show(row, col, f.none() ? v.text() : format_value(v, f));
}

void Handler::set_colour(int fg, int bg) { colour_ = attr(fg & 0x0F, bg & 0x07, (fg & 0x10) != 0); }
void Handler::set_colour(Attr a) { colour_ = a; }
void Handler::reset_colour() { colour_.reset(); }

void Handler::blank_area(int row, int col, int rows, int cols) {
    const Rect part = screen_part(row, col, rows, cols);
    for (int r = part.row; r < part.row + part.rows; ++r)
        for (int c = part.col; c < part.col + part.cols; ++c)
            if (on_screen(r, c)) {
                Cell& cell = grid_[static_cast<std::size_t>(idx(r, c))];
                cell.ch = ' ';
                if (colour_) cell.attr = *colour_;
            }
}

void Handler::colour_area(int row, int col, int rows, int cols, std::optional<Attr> a) {
    std::optional<Attr> use = a ? a : colour_;
    if (!use) return;
    const Rect part = screen_part(row, col, rows, cols);
    for (int r = part.row; r < part.row + part.rows; ++r)
        for (int c = part.col; c < part.col + part.cols; ++c)
            if (on_screen(r, c)) grid_[static_cast<std::size_t>(idx(r, c))].attr = *use;
}

void Handler::scroll_area(int row, int col, int rows, int cols, int n) {
    const Rect part = screen_part(row, col, rows, cols);
    if (part.rows == 0 || part.cols == 0 || n == 0) return;
    const int r0 = part.row, r1 = part.row + part.rows - 1;
    const int c0 = part.col, c1 = part.col + part.cols - 1;
    int h = r1 - r0 + 1, w = c1 - c0 + 1;
    int k = static_cast<int>(std::min<int64_t>(std::abs(int64_t{n}), h));
    auto copy_row = [&](int to, int from) {
        std::memmove(&grid_[static_cast<std::size_t>(idx(to, c0))], &grid_[static_cast<std::size_t>(idx(from, c0))],
                     sizeof(Cell) * static_cast<std::size_t>(w));
    };
    auto blank_row = [&](int r) {
        for (int c = c0; c <= c1; ++c) {
            Cell& cell = grid_[static_cast<std::size_t>(idx(r, c))];
            cell.ch = ' ';
            if (colour_) cell.attr = *colour_;
        }
    };
    if (n > 0) {
        for (int r = r0; r + k <= r1; ++r) copy_row(r, r + k);
        for (int r = r1 - k + 1; r <= r1; ++r) blank_row(r);
    } else {
        for (int r = r1; r - k >= r0; --r) copy_row(r, r - k);
        for (int r = r0; r < r0 + k; ++r) blank_row(r);
    }
    if (c0 == 1 && c1 == COLS && k < h) term_.scrolled(r0, r1, n > 0 ? k : -k);
}

SavedText Handler::save_text(int row, int col, int rows, int cols) const {
    // Only the part on the screen: nothing else can be restored, and a
    // rectangle far off the edges costs nothing.
    SavedText t;
    t.rect = screen_part(row, col, rows, cols);
    row = t.rect.row;
    col = t.rect.col;
    t.cells.reserve(static_cast<std::size_t>(t.rect.rows * t.rect.cols));
    for (int r = row; r < row + t.rect.rows; ++r)
        for (int c = col; c < col + t.rect.cols; ++c) t.cells.push_back(cell(r, c));
    return t;
}

void Handler::restore_text(const SavedText& t) {
    std::size_t i = 0;
    for (int r = t.rect.row; r < t.rect.row + t.rect.rows; ++r)
        for (int c = t.rect.col; c < t.rect.col + t.rect.cols; ++c, ++i)
            if (i < t.cells.size()) put_cell(r, c, t.cells[i]);
}

std::string Handler::row_text(int row) const {
    std::string s;
    for (int c = 1; c <= COLS; ++c) s.push_back(static_cast<char>(cell(row, c).ch));
    return s;
}

void Handler::set_cursor(int row, int col) {
    cursor_.row = std::clamp(row, 1, ROWS);
    cursor_.col = std::clamp(col, 1, COLS);
}
void Handler::set_cursor_shape(CursorShape s) { cursor_.shape = s; }
void Handler::beep() { term_.bell(); }
void Handler::present() { term_.present(grid_, cursor_); }

// ---- Keys --------------------------------------------------------------------------------

Code Handler::mapped(Code k) const {
    for (const auto& [from, to] : mapping_)
        if (from == k) return to;
    return k;
}

void Handler::map_key(Code from, Code to) {
    std::erase_if(mapping_, [&](const auto& p) { return p.first == from; });
    if (from != to) mapping_.emplace_back(from, to);
}

void Handler::alert_clear() { alerts_.clear(); }
bool Handler::alert_add(Code lo, Code hi) {
    if (static_cast<int>(alerts_.size()) >= MAX_ALERT_RANGES) return false;
    if (hi < lo) std::swap(lo, hi);
    alerts_.push_back({lo, hi});
    return true;
}
bool Handler::is_alert(Code k) const {
    for (const auto& r : alerts_)
        if (k >= r.lo && k <= r.hi) return true;
    return false;
}

int Handler::put_keys(std::span<const Code> keys) {
    int taken = 0;
    for (Code k : keys) {
        if (static_cast<int>(queue_.size()) >= TYPEAHEAD_LIMIT) break;
        queue_.push_back(k);
        ++taken;
    }
    return taken;
}
void Handler::clear_typeahead() { queue_.clear(); }
int Handler::typeahead() const { return static_cast<int>(queue_.size()); }

void Handler::set_idle(std::function<void()> fn, int interval_ms) {
    idle_ = std::move(fn);
    idle_ms_ = interval_ms > 0 ? interval_ms : 1000;
    idle_due_ = 0;
}
void Handler::clear_idle() {
    idle_ = nullptr;
    idle_ms_ = 0;
    idle_due_ = 0;
}

Code Handler::peek_key() {
    if (!queue_.empty()) return queue_.front();
    Code k = term_.read_key(0);
    if (k == 0) return 0;
    k = mapped(k);
    queue_.push_back(k);
    return k;
}

Code Handler::take_key() {
    if (!queue_.empty()) {
        Code k = queue_.front();
        queue_.erase(queue_.begin());
        return k;
    }
    // Every key from the terminal is preceded by a present (the renderer sends
    // only what changed), so what the user sees is never behind the input.
    // The idle procedure runs every interval by the terminal's clock, also
    // while keys keep coming (the status clock ticks while someone types).
    for (;;) {
        present();
        int timeout = -1;
        if (idle_ && !in_idle_) {
            const int64_t now = term_.now_ms();
            if (idle_due_ == 0) idle_due_ = now + idle_ms_;
            if (now >= idle_due_) {
                in_idle_ = true;
                try {
                    idle_();
                } catch (...) {
                    in_idle_ = false;
                    throw;
                }
                in_idle_ = false;
                idle_due_ = term_.now_ms() + idle_ms_;
                continue;
            }
            timeout = static_cast<int>(idle_due_ - now);
        }
        Code k = term_.read_key(timeout);
        if (k != 0) return mapped(k);
    }
}

Code Handler::wait_key() {
    for (;;) {
        Code k = take_key();
        if ((k == key::F1 || k == key::SHIFT_F1) && !in_help_) {
            // The stop's help, else its screen's; a screen that names none
            // (a message box) shows the help of the screen beneath it.
            std::string name;
            for (auto it = stack_.rbegin(); it != stack_.rend() && name.empty(); ++it) name = help_name(**it);
            show_help(name);
            continue;
        }
        return k;
    }
}

Code Handler::read_key() {
    Code k = wait_key();
    last_key_ = k;
    return k;
}

void Handler::set_help_file(std::string path) { help_file_ = std::move(path); }

std::string Handler::help_name(const Open& o) const {
    auto trim = [](std::string_view s) {
        while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
        while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
        return std::string(s);
    };
    int s = o.current > 0 ? o.current : 0;
    if (s >= 1 && s <= o.count()) {
        std::string h = trim(o.stop_el(s).help);
        if (!h.empty()) return h;
    }
    return trim(o.def->help);
}

// ---- Compressed text ----------------------------------------------------------------------

std::string element_text(const Element& e) {
    return (e.flags & show::COMPRESSED) ? expand_text(e.text) : std::string(e.text);
}

int element_text_width(const Element& e) {
    if (!(e.flags & show::COMPRESSED)) return static_cast<int>(e.text.size());
    std::size_t n = 0;
    for (std::size_t i = 0; i < e.text.size(); ++i) {
        if (static_cast<unsigned char>(e.text[i]) != 0xFF) {
            ++n;
            continue;
        }
        if (i + 2 >= e.text.size()) break;   // a run cut short at the end, as expand_text drops it
        n += static_cast<unsigned char>(e.text[i + 2]);
        i += 2;
    }
    return static_cast<int>(n);
}

std::string expand_text(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b != 0xFF) {
            out.push_back(s[i]);
            continue;
        }
        if (i + 2 >= s.size()) break;   // a run cut short at the end
        char c = s[i + 1];
        auto n = static_cast<unsigned char>(s[i + 2]);
        out.append(n, c);
        i += 2;
    }
    return out;
}

}  // namespace kova::screen
