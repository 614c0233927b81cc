/*
 * Keeps a stack of open screens over one cell buffer. Opening places the window, saves the cells
 * it will cover, lists its stops, groups and choice items, pushes it and draws it; closing hands
 * its screen texts back, restores the saved cells if it is on top, and deletes the record, which
 * the stack owns. Window handles and screen texts name a screen by serial, so a reference to a
 * closed one is simply not found. The list of live stacks lets a handle check that its stack still
 * exists before using the pointer.
 */
#include "screen/windows.h"

#include <algorithm>

#include "screen/open_screen.h"

namespace kova::screen {

namespace {

// Stacks alive now, so that a window handle that outlives its stack (one
// kept in a static object, say) closes nothing when it goes. Serials count
// over all stacks: a handle never names a window of a later stack that
// happens to live at the same address.
std::vector<const WindowStack*> g_alive;
// Starts at 1 because 0 stands for no window, both in an empty handle and in the prev_window of an
// attached text.
uint32_t g_next_serial = 1;
bool alive(const WindowStack* s) { return std::find(g_alive.begin(), g_alive.end(), s) != g_alive.end(); }

}  // namespace

// ---- Window handle ------------------------------------------------------------

Window::Window(Window&& o) noexcept : s_(o.s_), serial_(o.serial_) {
    // The source is emptied so that only one handle can close the window.
    o.s_ = nullptr;
    o.serial_ = 0;
}
Window& Window::operator=(Window&& o) noexcept {
    if (this != &o) {
        // The window this handle held is closed before it takes over the other; the self-move test
        // above keeps a handle from closing its own window here.
        close();
        s_ = o.s_;
        serial_ = o.serial_;
        o.s_ = nullptr;
        o.serial_ = 0;
    }
    return *this;
}
void Window::close() {
    // The alive test has to come before s_ is followed. The handle is emptied afterwards either
    // way, so a second close does nothing.
    if (s_ && serial_ && alive(s_)) s_->close_serial(serial_);
    s_ = nullptr;
    serial_ = 0;
}
bool Window::is_open() const { return s_ && serial_ && alive(s_) && s_->serial_open(serial_); }

// ---- Screen texts ---------------------------------------------------------------

ScreenText::~ScreenText() {
    // Tests owner_ rather than h_: closing a window may clear h_, but the stack still lists the
    // text in known_ and would be left with a dangling pointer.
    if (owner_) owner_->forget_text(this);
}

void ScreenText::set(std::string_view s) {
    value_ = std::string(s);
    if (h_) h_->text_set(*this, s);
}
void ScreenText::set(double v) {
    std::string s;
    // While shown, the number takes the display's own format, or a plain one at the element's
    // length when it has none. While not shown there is no width to fill, so it is formatted at 15
    // and the leading blanks are dropped.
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
// A shown text is read back from the screen cells, so it comes at the element's full width;
// trimmed() removes the padding.
std::string ScreenText::get() const { return h_ ? h_->text_get(*this) : value_; }
std::string ScreenText::trimmed() const {
    std::string s = get();
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

void WindowStack::forget_text(ScreenText* t) {
    std::erase(known_, t);
    // One text can be listed by several open screens, since a later screen takes it over while the
    // earlier one keeps its entry. All of them must go, or close_serial would follow a pointer to
    // a dead text.
    for (OpenScreen* o : stack_) std::erase_if(o->texts, [&](const OpenScreen::Attached& a) { return a.text == t; });
    t->h_ = nullptr;
    t->owner_ = nullptr;
}

void WindowStack::attach(OpenScreen& o, int element, ScreenText& t, const std::string& shown) {
    // A text belongs to one stack at a time, so the former stack drops all its entries before this
    // one registers it.
    if (t.owner_ && t.owner_ != this) t.owner_->forget_text(&t);
    if (!t.owner_) {
        t.owner_ = this;
        known_.push_back(&t);
    }
    uint32_t prev = t.h_ ? t.window_ : 0;
    // The old window and element are recorded before they are overwritten below. A text shown by
    // screen 4 and taken by screen 7 gets an entry naming 4, which close_serial uses to give it
    // back.
    o.texts.push_back({&t, prev, t.element_});
    t.h_ = this;
    t.window_ = o.serial;
    t.element_ = element;
    t.value_ = shown;
}

void WindowStack::text_set(ScreenText& t, std::string_view s) {
    OpenScreen* o = find(t.window_);
    if (!o || t.element_ < 0) return;
    const Element& e = o->el(t.element_);
    Rect r = o->element_rect(t.element_, o->instance_of(e));
    std::string v;
    if (e.kind == ElemKind::display && !e.format.none() && e.format.kind != FormatKind::string) {
        bool numeric_text = !s.empty();
        // Only text made of blanks, digits, points and minus signs is run through the format. "12
        // pcs", or a number already formatted with commas, is shown as it stands.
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
    // Blank padding to the element's width wipes what a longer earlier text left behind.
    v.resize(static_cast<std::size_t>(std::max(r.cols, 0)), ' ');
    o->draw_element_text(t.element_, o->instance_of(e), v);
}

std::string WindowStack::text_get(const ScreenText& t) const {
    const OpenScreen* o = find(t.window_);
    if (!o || t.element_ < 0) return t.value_;
    const Element& e = o->el(t.element_);
    Rect r = o->element_rect(t.element_, o->instance_of(e));
    std::string s;
    // Cells where the screen may not draw read as blanks, so the result keeps the element's width.
    for (int c = r.col; c < r.col + r.cols; ++c) s.push_back(o->draws_at(r.row, c) ? static_cast<char>(screen_.cell(r.row, c).ch) : ' ');
    return s;
}

// ---- The stack ------------------------------------------------------------------

WindowStack::WindowStack(CellBuffer& screen) : screen_(screen) { g_alive.push_back(this); }

// Closes from the top down, so each restore puts back what the next screen below had drawn.
WindowStack::~WindowStack() {
    while (!stack_.empty()) close_serial(stack_.back()->serial);
    // Texts may outlive the stack; clearing both pointers keeps their set, get and destructor from
    // reaching it.
    for (ScreenText* t : known_) {
        t->h_ = nullptr;
        t->owner_ = nullptr;
    }
    // Taken off the list last; from here on handles that still name this stack do nothing.
    std::erase(g_alive, this);
}

OpenScreen* WindowStack::top() { return stack_.empty() ? nullptr : stack_.back(); }
const OpenScreen* WindowStack::top() const { return stack_.empty() ? nullptr : stack_.back(); }
OpenScreen* WindowStack::find(uint32_t serial) {
    for (auto* o : stack_)
        if (o->serial == serial) return o;
    return nullptr;
}
const OpenScreen* WindowStack::find(uint32_t serial) const {
    for (auto* o : stack_)
        if (o->serial == serial) return o;
    return nullptr;
}
bool WindowStack::serial_open(uint32_t serial) const { return find(serial) != nullptr; }
int WindowStack::depth() const { return static_cast<int>(stack_.size()); }
// Compares the address of the definition, so an equal copy of it does not count as current.
bool WindowStack::is_current(const ScreenDef& def) const { return top() && top()->def == &def; }

Rect WindowStack::stop_rect(int stop) const {
    const OpenScreen* o = top();
    return o ? o->stop_rect(stop) : Rect{};
}

Rect WindowStack::window_rect() const {
    const OpenScreen* o = top();
    if (!o) return {1, 1, ROWS, COLS};
    return o->win;
}

std::string WindowStack::help_name() const {
    std::string name;
    // Searches from the top screen down and stops at the first that names a help text, so a window
    // without one falls back to the screen beneath it.
    for (auto it = stack_.rbegin(); it != stack_.rend() && name.empty(); ++it) name = (*it)->help_name();
    return name;
}

Rect WindowStack::place(int rows, int cols) const {
    rows = std::clamp(rows, 1, ROWS);
    cols = std::clamp(cols, 1, COLS);
    Rect r{(ROWS - rows) / 2 + 1, (COLS - cols) / 2 + 1, rows, cols};
    const OpenScreen* o = top();
    if (!o || o->stops.empty()) return r;
    // Uses the stop where input ended, or the one about to be entered if there is none yet.
    int s = o->current > 0 ? o->current : std::clamp(o->next, 1, o->count());
    // For a stop at row 10, column 20, 8 columns wide, and a window of 5 by 15: the window starts
    // at row 11, or at row 5 when there is no room below, and at column 28, or at column 6 so that
    // it ends on column 20.
    Rect st = o->stop_rect(s);
    // Rows: below the stop, else ending on the row above it, else centred.
    if (st.row + 1 + rows - 1 <= ROWS) r.row = st.row + 1;
    else if (st.row - rows >= 1) r.row = st.row - rows;
    // Columns: just after the end of the stop, else ending at its first
    // column, else centred.
    if (st.col + st.cols + cols - 1 <= COLS) r.col = st.col + st.cols;
    else if (st.col >= cols) r.col = st.col - cols + 1;
    return r;
}

// ---- Opening and closing -----------------------------------------------------------------

Window WindowStack::open(const ScreenDef& def) {
    auto* o = new OpenScreen(def, g_next_serial++, screen_);
    if (def.rows <= 0) {
        o->win = {1, 1, ROWS, COLS};
    } else if (def.row <= 0) {
        // place() measures from the top screen, so it has to run before the new one is pushed.
        o->win = place(def.rows, def.cols > 0 ? def.cols : COLS);
    } else {
        o->win = {def.row, def.col > 0 ? def.col : 1, def.rows, def.cols > 0 ? def.cols : COLS};
    }
    // Must cover whatever draw_screen clears: a screen that is neither in a window nor coloured
    // from beneath blanks all rows and columns, so all of them are saved even if its own rectangle
    // is smaller.
    bool whole = def.save_screen || (!def.in_window && !def.colour_beneath) || def.rows <= 0;
    o->saved = whole ? screen_.save_text(1, 1, ROWS, COLS)
                     : screen_.save_text(o->win.row, o->win.col, o->win.rows, o->win.cols);
    o->clip = o->saved.rect;

    // Stops, groups and choice items.
    int last_choice = -1;
    for (int i = 0; i < static_cast<int>(def.elements.size()); ++i) {
        const Element& e = def.elements[static_cast<std::size_t>(i)];
        if (e.kind == ElemKind::repeat) o->groups.push_back(i);
        if (e.is_stop()) {
            OpenScreen::Stop s;
            s.element = i;
            o->stops.push_back(std::move(s));
            // Items belong to the choice right before them; any other stop in between ends its
            // list.
            last_choice = e.kind == ElemKind::choice ? o->count() : -1;
        } else if (e.kind == ElemKind::item && last_choice > 0) {
            auto& ch = o->st(last_choice);
            const Element& ce = o->stop_el(last_choice);
            // A positive count limits the list: with items = 3 and five items following, the first
            // three are taken. Zero or less takes them all.
            if (ce.items <= 0 || static_cast<int>(ch.items.size()) < ce.items) ch.items.push_back(i);
        }
    }
    // Pushed before drawing so that, if drawing throws, close_serial finds the record, restores
    // the cells and frees it.
    stack_.push_back(o);
    try {
        draw_screen(*o);
    } catch (...) {
        close_serial(o->serial);
        throw;
    }
    return Window(this, o->serial);
}

void WindowStack::close(const ScreenDef& def) {
    // Does nothing unless this definition is on top; a screen further down is closed through its
    // handle.
    if (is_current(def)) close_serial(top()->serial);
}

void WindowStack::close_serial(uint32_t serial) {
    auto it = std::find_if(stack_.begin(), stack_.end(), [&](OpenScreen* o) { return o->serial == serial; });
    if (it == stack_.end()) return;
    OpenScreen* o = *it;
    bool is_top = (it + 1 == stack_.end());
    // A text shown here goes back to the screen that showed it before, when
    // that one is still open (a table opened again from its own form).
    for (auto it2 = o->texts.rbegin(); it2 != o->texts.rend(); ++it2) {
        ScreenText* t = it2->text;
        // A later screen has taken this text over in the meantime, so it stays where it is.
        if (t->window_ != o->serial) continue;
        // The closing screen is still on the stack here and find() would return it, so its own
        // serial is ruled out separately.
        if (it2->prev_window && find(it2->prev_window) && it2->prev_window != serial) {
            t->window_ = it2->prev_window;
            t->element_ = it2->prev_element;
        } else {
            // With h_ cleared the text falls back to its stored value. owner_ stays set, so its
            // destructor still reports to the stack.
            t->h_ = nullptr;
            t->window_ = 0;
            t->element_ = -1;
        }
    }
    // Only the top screen restores its cells; those saved by a lower one would overwrite the
    // windows drawn above it.
    if (is_top) screen_.restore_text(o->saved);
    stack_.erase(it);
    delete o;
}

namespace {

// A colour area paints its element's colour over what the cells hold.
void paint_area(CellBuffer& screen, const OpenScreen& o, int element, int instance) {
    const Element& e = o.el(element);
    const Rect r = screen_part(o.element_rect(element, instance));
    for (int y = r.row; y < r.row + r.rows; ++y)
        for (int x = r.col; x < r.col + r.cols; ++x)
            if (o.draws_at(y, x)) {
                Cell c = screen.cell(y, x);
                // Only the colour changes; the characters already in the area stay.
                c.attr = o.element_attr(e, y, x);
                screen.put_cell(y, x, c);
            }
}

// What a text, an item or a pause string shows: its text at its length.
std::string fixed_text(const Element& e) {
    std::string s = element_text(e);
    if (e.length > 0) s.resize(static_cast<std::size_t>(e.length), ' ');
    return s;
}

}  // namespace

void WindowStack::draw_group_fixed(const ScreenDef& def, int group, int instance) {
    // Draws one instance of a group's colour areas and texts, and only when the given definition
    // is on top; fields, items and displays of the group are left to others.
    OpenScreen* o = top();
    if (!o || o->def != &def || group < 1) return;
    const int n = static_cast<int>(def.elements.size());
    for (int i = 0; i < n; ++i) {
        const Element& e = o->el(i);
        if (e.group != group) continue;
        if (e.kind == ElemKind::colour_area) paint_area(screen_, *o, i, instance);
        else if (e.kind == ElemKind::text) o->draw_element_text(i, instance, fixed_text(e));
    }
}

void WindowStack::draw_screen(OpenScreen& o) {
    const ScreenDef& d = *o.def;
    // Drawing runs in a fixed order: background, colour areas, snapshot of the colours, then the
    // remaining elements, each step building on the cells the one before it left.
    if (!d.colour_beneath) {
        if (d.in_window || d.rows <= 0) {
            const Rect w = screen_part(o.win);
            for (int r = w.row; r < w.row + w.rows; ++r)
                for (int c = w.col; c < w.col + w.cols; ++c) screen_.put_cell(r, c, Cell{' ', d.colour});
        } else {
            for (int r = 1; r <= ROWS; ++r)
                for (int c = 1; c <= COLS; ++c) screen_.put_cell(r, c, Cell{' ', d.colour});
        }
    }
    int n = static_cast<int>(d.elements.size());
    // Colour areas first.
    for (int i = 0; i < n; ++i) {
        const Element& e = o.el(i);
        if (e.kind != ElemKind::colour_area) continue;
        for (int k = 1; k <= o.instances(e); ++k) paint_area(screen_, o, i, k);
    }
    const CellGrid& grid = screen_.cells();
    // From here on element_attr reads this snapshot instead of the live cells. Taken any earlier
    // it would miss the colour areas, any later it would pick up the elements' own colours.
    o.beneath.resize(grid.size());
    for (std::size_t i = 0; i < grid.size(); ++i) o.beneath[i] = grid[i].attr;
    // Then everything else in definition order.
    int stop = 0;
    for (int i = 0; i < n; ++i) {
        const Element& e = o.el(i);
        // Counts stops in the same element order as open() listed them, so the number matches the
        // index in stops even when a hidden field is skipped.
        if (e.is_stop()) ++stop;
        switch (e.kind) {
            case ElemKind::entry:
            case ElemKind::choice:
                if (!e.hidden()) {
                    o.set_field_text(stop, e.format.none() ? e.var.text() : format_value(e.var, e.format));
                    // A field of a repeat group shows its variable at every instance.
                    if (o.instances(e) > 1) {
                        // set_field_text drew only the current instance; its result, already cut
                        // or padded, is reused for the rest.
                        const std::string shown = o.st(stop).text;
                        for (int k = 1; k <= o.instances(e); ++k) o.draw_element_text(i, k, shown);
                    }
                }
                break;
            case ElemKind::text:
            case ElemKind::item:
            case ElemKind::pause: {
                const std::string s = fixed_text(e);
                for (int k = 1; k <= o.instances(e); ++k) o.draw_element_text(i, k, s);
                break;
            }
            case ElemKind::frame:
                // Only the border's cells: the sides of a tall frame are two
                // columns, and a frame far past the edges costs nothing.
                for (int k = 1; k <= o.instances(e); ++k) {
                    // The uncut rectangle decides what is border and which character goes there;
                    // the cut one only limits the loops, so a frame partly off the screen keeps
                    // its shape.
                    const Rect whole = o.element_rect(i, k), part = screen_part(whole);
                    for (int y = part.row; y < part.row + part.rows; ++y) {
                        const bool edge_row = y == whole.row || y == whole.row + whole.rows - 1;
                        for (int x = part.col; x < part.col + part.cols; ++x) {
                            if (!edge_row && x != whole.col && x != whole.col + whole.cols - 1) {
                                // For a frame at column 5, 10 wide, x jumps from 6 to 13 and the
                                // loop's own step brings it to 14, the right side. The max keeps x
                                // from moving back.
                                x = std::max(x, whole.col + whole.cols - 2);   // on to the right side
                                continue;
                            }
                            const uint8_t ch = frame_char(e, y - whole.row, x - whole.col);
                            if (!ch || !o.draws_at(y, x)) continue;
                            screen_.put_cell(y, x, Cell{ch, o.element_attr(e, y, x)});
                        }
                    }
                }
                break;
            case ElemKind::screen_string:
            case ElemKind::display: {
                std::string s = e.format.kind == FormatKind::pattern ? std::string(e.format.pattern) : std::string();
                Rect r0 = o.element_rect(i, 1);
                s.resize(static_cast<std::size_t>(std::max(r0.cols, 0)), ' ');
                for (int k = 1; k <= o.instances(e); ++k) o.draw_element_text(i, k, s);
                // Attached with the text just drawn, so the stored value starts out equal to what
                // the cells show.
                if (ScreenText* t = e.target) attach(o, i, *t, s);
                break;
            }
            default: break;
        }
    }
}

}  // namespace kova::screen
