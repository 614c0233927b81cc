#include "forms/table.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "forms/settings.h"
#include "forms/stops.h"
#include "library/alerts.h"
#include "library/calculator.h"
#include "library/calendar.h"
#include "library/dos1.h"
#include "library/files.h"
#include "library/messages.h"
#include "library/progress.h"
#include "screen/bar.h"
#include "screen/handler.h"

namespace kova::forms {

namespace {
constexpr std::string_view MULTI_ADD_MODE = "Multi-Add Mode";
// How often a table waiting for a key looks at its file's record count.
constexpr int WATCH_MS = 500;
}

class TableCycle {
public:
    explicit TableCycle(const TablePlan& cfg);
    void run();

    // ---- what TableRun hands out
    bool read_highlighted();
    SHORT call_form(SHORT action);
    void display_page();
    void show_page(Drawn d);
    void position_on_buffer();
    bool ask_add(AddKind kind);
    int bar() const { return page_->bar(); }
    void draw_row(int instance, const PageRow* row);
    void move(bool down);
    void around(const std::function<void()>& fn);

    TableRun run_;
    bool filter_active_ = false;
    BYTE& show_searching() { return settings_.SHOW_SEARCHING; }

private:
    enum class Next { pass, leave };

    void find_elements();
    void set_index(int instance) const;
    void sync_bar();
    void draw_marks();
    void draw_indicators();   // the corner marks and the counter, REFRESH_PASSES times
    void watch_file();
    void reset_locator();
    void show_locator();
    bool apply_locator_key(key::Code k);
    bool locator_empty() const;
    bool locate(key::Code k);
    void multi_add();
    void empty_page();
    Next on_bar(key::Code k);
    int screen_row(const screen::Element& e, int instance) const;
    int screen_col(const screen::Element& e, int instance) const;

    const TablePlan& plan_;
    DataFile& f_;
    screen::Handler& h_;
    std::optional<Page> page_;
    const screen::Element* point_ = nullptr;
    const screen::Element* repeat_ = nullptr;
    int bar_stop_ = table_stop::BAR;
    int rows_ = 1;
    int group_ = 0;
    screen::Rect wr_{};
    SHORT saved_action_ = act::BROWSE;
    bool pick_ = false;
    bool picked_ = false;
    bool repositioned_ = false;
    LONG seen_count_ = -1;        // the file's record count at the last look   // the last read of the bar's record found it deleted

    // The locator.
    double loc_number_ = 0;
    std::string loc_text_;
    int loc_len_ = 0;

    // Settings copied at the start.
    FormSettings form_settings_;   // this run's copies of FORM_SETTINGS ...
    TableSettings settings_;       // ... and of TABLE_SETTINGS
    bool allow_add_ = true, allow_change_ = true, allow_delete_ = true;

    std::optional<SearchingBox> searching_;
};

// ------------------------------------------------------------ TableRun

int TableRun::bar() const { return cycle_->bar(); }
bool& TableRun::filter_active() { return cycle_->filter_active_; }
BYTE& TableRun::show_searching() { return cycle_->show_searching(); }
bool TableRun::read_highlighted() { return cycle_->read_highlighted(); }
SHORT TableRun::call_form(SHORT action) { return cycle_->call_form(action); }
void TableRun::display_page() { cycle_->display_page(); }
void TableRun::show_page(Drawn d) { cycle_->show_page(d); }
void TableRun::position_on_buffer() { cycle_->position_on_buffer(); }
void TableRun::redisplay_from_first() { cycle_->show_page(page_->redisplay_from_first()); }
void TableRun::first_page() { cycle_->show_page(page_->first_page()); }
bool TableRun::ask_add(AddKind kind) { return cycle_->ask_add(kind); }
void TableRun::draw_row(int i) { cycle_->draw_row(i, page_->row(i)); CLRERR(); }
void TableRun::down() { cycle_->move(true); }
void TableRun::up() { cycle_->move(false); }
void TableRun::around(const std::function<void()>& fn) { cycle_->around(fn); }

// ------------------------------------------------------------ set-up

TableCycle::TableCycle(const TablePlan& cfg)
    : run_(cfg), plan_(cfg), f_(file(*cfg.file)), h_(screen::handler()) {
    run_.cycle_ = this;
}

void TableCycle::find_elements() {
    int stop = 0;
    const auto& els = plan_.screen->elements;
    int repeat_ordinal = 0;
    for (const screen::Element& e : els) {
        if (e.is_stop()) {
            ++stop;
            if (e.kind == screen::ElemKind::point && !point_) {
                point_ = &e;
                bar_stop_ = stop;
            }
        }
        if (e.kind == screen::ElemKind::repeat) {
            ++repeat_ordinal;
            if (!repeat_) {
                repeat_ = &e;
                group_ = repeat_ordinal;
            }
        }
    }
    rows_ = repeat_ ? std::max(1, repeat_->rows * std::max(1, repeat_->cols)) : 1;
}

int TableCycle::screen_row(const screen::Element& e, int instance) const {
    int down = repeat_ ? std::max(1, repeat_->rows) : 1;
    int step = repeat_ ? repeat_->row_step : 1;
    return wr_.row + e.row - 1 + ((instance - 1) % down) * step;
}

int TableCycle::screen_col(const screen::Element& e, int instance) const {
    int down = repeat_ ? std::max(1, repeat_->rows) : 1;
    int step = repeat_ ? repeat_->col_step : 0;
    return wr_.col + e.col - 1 + ((instance - 1) / down) * step;
}

void TableCycle::set_index(int instance) const {
    if (repeat_ && !repeat_->var.none()) repeat_->var.set_number(instance);
}

void TableCycle::sync_bar() {
    int b = page_->bar();
    if (point_ && !point_->var.none()) point_->var.set_number(b);
    set_index(b);
}

void TableCycle::run() {
    FilesOpen files(plan_.files);
    struct More {
        const TablePlan& s;
        explicit More(const TablePlan& cfg) : s(cfg) { if (s.open_more) s.open_more(); }
        ~More() { if (s.close_more) s.close_more(); }
    } more(plan_);

    // Re-entry (100 and more) only while TABLE_REENTRY holds a bar row;
    // otherwise the request is not honoured and the first page is shown.
    const SHORT incoming = ACTION;
    const bool reentry = incoming >= act::REENTRY && TABLE_REENTRY != 0;
    saved_action_ = reentry ? static_cast<SHORT>(incoming - act::REENTRY) : incoming;
    pick_ = saved_action_ == act::PICK;
    run_.pick_ = pick_;

    screen::Window win = h_.open(*plan_.screen);
    wr_ = h_.window_rect();
    ShadowHold shadow(wr_.row, wr_.col, wr_.rows, wr_.cols);
    h_.reset_colour();
    form_settings_ = FORM_SETTINGS;
    settings_ = TABLE_SETTINGS;
    allow_add_ = plan_.allow_add;
    allow_change_ = plan_.allow_change;
    allow_delete_ = plan_.allow_delete;
    find_elements();

    Page::Hooks hooks;
    hooks.build_row = plan_.build_row;
    if (plan_.filter_list != 0 && plan_.filter_keeps) {
        SHORT list = plan_.filter_list;
        auto keeps = plan_.filter_keeps;
        hooks.filter_keeps = [list, keeps](LONG recno) { return keeps(list, recno); };
    }
    if (plan_.locator != LocatorKind::none) {
        hooks.stop_early = [] {
            static const LONG active = 1;
            return LOCATEBREAK_(active) != 0;
        };
    }
    hooks.put_range = plan_.put_range;
    hooks.keeps = plan_.keeps;
    hooks.in_range = plan_.in_range;
    // (A search that turns the filter on also turns the box on.)
    hooks.record_read = [this] {
        if (!settings_.SHOW_SEARCHING) return;
        if (!searching_) searching_.emplace();
        searching_->spin();
    };
    page_.emplace(f_, *plan_.key, rows_, plan_.descending, plan_.loc, std::move(hooks));
    run_.page_ = &*page_;
    run_.first_time_ = true;
    page_->set_bar(1);
    // The start hook (the search leftovers) sees the request as it came: a
    // re-entry still shows as 100 and more there.
    if (plan_.on_start) plan_.on_start(run_);
    ACTION = saved_action_;
    page_->filter_active = filter_active_;

    // Every way out: the "Searching" box closes, and ACTION is the request as
    // it came unless a record was picked (then 0).
    struct Leaving {
        TableCycle& t;
        ~Leaving() {
            t.searching_.reset();
            ACTION = t.picked_ ? act::DONE : t.saved_action_;
        }
    } leaving{*this};

    if (pick_ || reentry) {
        // Re-entering: the rows above the bar row it left from, so that the
        // bar comes back to the same row on the same record.
        int context = reentry ? std::max(0, TABLE_REENTRY - 1) : settings_.CONTEXT_ROWS;
        show_page(page_->position_on_buffer(context));
        TABLE_REENTRY = 0;
    } else {
        show_page(page_->first_page());
    }
    h_.set_last_key(0);
    h_.select(table_stop::FIRST);
    // Other stations add and delete while this table waits for a key: its
    // corner marks and counter follow the file's record count then too.
    screen::KeyWaitWatch watch(h_, [this] { watch_file(); }, WATCH_MS);

    for (;;) {
        // 1: the corner marks follow the file's first and last records.
        page_->filter_active = filter_active_;   // a hook may have switched it
        seen_count_ = f_.records();
        CLRERR();
        if (settings_.SHOW_INDICATORS && !filter_active_) page_->refresh_ends();
        // 2
        ACTION = saved_action_;
        FORM_MSG = justify_text(FORM_MSG.view(), 30, "C");
        // 3: the highlighted record into the buffer.
        int cur = h_.current_stop();
        if (cur == bar_stop_ || h_.next_stop() == bar_stop_) {
            repositioned_ = false;
            read_highlighted();
            if (repositioned_) continue;   // it was deleted elsewhere: the page moved
        }
        // 4
        draw_indicators();
        // 5: input.
        int nxt = h_.next_stop();
        if (nxt == table_stop::FIRST || nxt == table_stop::SECOND) FORMALERT_(form_settings_.ALERT_UP, form_settings_.ALERT_TAB);
        else TABLEALERT_(settings_.ALERT_UPDOWN);
        HOTSTOP_();
        // (Hidden stops take no keys: the cycle simply goes on from them.)
        if (!FIELD_ADVANCE && !h_.completing() && input_stop(h_, cur) && h_.next_stop() == cur + 1)
            h_.select(cur);
        sync_bar();
        h_.accept();
        FIELD_ADVANCE = 0;
        cur = h_.current_stop();
        if (cur == bar_stop_ && point_ && !point_->var.none()) {
            page_->set_bar(std::clamp(clamp_to<int>(point_->var.number()), 1, rows_));
        }
        if (cur >= 1) h_.update(cur, cur);
        if (cur == bar_stop_ && point_ && !point_->var.none()) {
            page_->set_bar(std::clamp(clamp_to<int>(point_->var.number()), 1, rows_));
        }
        // A stop passed while completing the screen gives key 0; a stop the
        // completion stopped at (a text that is no date) was edited and gives
        // the key that ended the edit.
        key::Code k = h_.last_key();

        // 6: by the key.
        if (k == key::F8 || k == key::F6 || k == key::F5) {
            around([k] {
                if (k == key::F8) CALENDAR_();
                else if (k == key::F6) MINICALC();
                else JUMP();
            });
            h_.select(cur);
            continue;
        }
        if (table_key_is(KEY_LEAVE1, k) || table_key_is(KEY_LEAVE2, k) || table_key_is(KEY_LEAVE3, k)) {
            read_highlighted();
            TABLE_REENTRY = static_cast<BYTE>(page_->bar());
            return;
        }
        if (k == KEY_CTRLESC) return;
        if ((k == key::UP || k == key::SHIFT_TAB) && cur < bar_stop_) {
            if (cur > table_stop::SECOND) h_.select(cur - 1);
            else if (cur != table_stop::FIRST) h_.select(cur);   // stop 1 goes on by itself
        }
        if (k == KEY_CTRLENTER && cur != bar_stop_) {
            h_.update();
            h_.select(cur);
            h_.select_all();
        }
        if (k == key::ENTER || k == key::DOWN || k == key::TAB || key::is_printable(k)) FIELD_ADVANCE = 1;

        // 7: by the stop.
        if (cur == 1) {
            if (k == key::ESC || !run_.first_time_) return;
        } else if (cur == 2) {
            if (k == key::ESC) return;
            h_.select(bar_stop_);
            reset_locator();
            if (page_->empty()) {
                empty_page();
            }
        } else if (cur == bar_stop_) {
            if (k == key::ESC) return;
            if (page_->empty()) {
                empty_page();
                continue;
            }
            if (on_bar(k) == Next::leave) return;
            h_.select(bar_stop_);
        }
    }
}

// ------------------------------------------------------------ drawing

void TableCycle::draw_row(int instance, const PageRow* row) {
    set_index(instance);
    // The row's separators and colours first: a row scrolled in arrives on
    // a blanked line, and every row must be the row the screen draws.
    h_.draw_group_fixed(*plan_.screen, group_, instance);
    if (row) {
        if (plan_.show_row) plan_.show_row(*row);
        return;
    }
    // Blank the row's values; fixed texts and column separators stay.
    for (const screen::Element& e : plan_.screen->elements) {
        if (e.group != group_ || &e == repeat_) continue;
        if (e.kind == screen::ElemKind::screen_string ||
            (e.kind == screen::ElemKind::display && e.format.kind != screen::FormatKind::pattern)) {
            int w = e.length > 0 ? e.length : e.format.width;
            if (w > 0) h_.blank_area(screen_row(e, instance), screen_col(e, instance), 1, w);
        }
    }
}

void TableCycle::display_page() {
    int n = page_->count();
    LONG target = page_->positioned();
    for (int i = 1; i <= rows_; ++i) {
        if (i <= n) {
            const PageRow* r = page_->row(i);
            if (target != 0 && r->recno == target) page_->set_bar(i);
            draw_row(i, r);
        } else {
            draw_row(i, nullptr);
        }
    }
    CLRERR();
    page_->forget_positioned();
    f_.clear_buffer();
    page_->set_bar(std::clamp(page_->bar(), 1, std::max(1, n)));
    h_.set_point_rows(bar_stop_, std::max(1, n));
    sync_bar();
}

void TableCycle::show_page(Drawn d) {
    searching_.reset();   // the reading is over: the "Searching" box goes
    int n = page_->count();
    bool one_column = !repeat_ || repeat_->cols <= 1;
    if ((d == Drawn::scrolled_up || d == Drawn::scrolled_down) && one_column && point_ && n == rows_) {
        // Move the page area by one row and draw only the row that came in.
        int step = std::max(1, repeat_ ? repeat_->row_step : 1);
        int top = screen_row(*point_, 1);
        int left = screen_col(*point_, 1), right = left + point_->cols - 1;
        for (const screen::Element& e : plan_.screen->elements) {
            if (e.group != group_ || &e == repeat_) continue;
            int w = e.length > 0 ? e.length : std::max(e.format.width, screen::element_text_width(e));
            left = std::min(left, screen_col(e, 1));
            right = std::max(right, screen_col(e, 1) + w - 1);
        }
        // (The bar is not on the screen here: the bar stop takes it off when input ends.)
        h_.scroll_area(top, left, rows_ * step, right - left + 1, d == Drawn::scrolled_up ? step : -step);
        int in = d == Drawn::scrolled_up ? rows_ : 1;
        draw_row(in, page_->row(in));
        CLRERR();
        page_->forget_positioned();
        f_.clear_buffer();
        h_.set_point_rows(bar_stop_, std::max(1, n));
        sync_bar();
        return;
    }
    if (d == Drawn::nothing) {
        sync_bar();
        return;
    }
    display_page();
}

void TableCycle::draw_indicators() {
    for (int i = 0; i < form_settings_.REFRESH_PASSES; ++i) {
        draw_marks();
        if (plan_.draw_counter) plan_.draw_counter(run_);
    }
}

// While the table waits for a key: a record count changed by another station
// re-finds the first and last records, as a pass does, and the marks and the
// counter are drawn again. Only while the table's screen is the current one
// (not under its form or a box), and leaving the record buffer, its memo and
// the current record as they were: the key that ends the wait acts on them.
void TableCycle::watch_file() {
    if (!h_.is_current(*plan_.screen)) return;
    const int error_before = errorcode();
    const LONG n = f_.records();
    CLRERR();
    if (n != seen_count_) {
        seen_count_ = n;
        if (settings_.SHOW_INDICATORS && !filter_active_) {
            const RecordCopy keep = copy_of(f_);
            const LONG at = f_.pointer();
            page_->refresh_ends();
            if (at != 0) f_.get(at);   // current again (gone meanwhile: the pass finds out)
            CLRERR();
            restore(f_, keep);
        }
        draw_indicators();
        CLRERR();
    }
    set_error(error_before);
}

void TableCycle::draw_marks() {
    if (!settings_.SHOW_INDICATORS || (!plan_.mark_top && !plan_.mark_bottom)) return;
    bool up = false, down = false;
    if (!filter_active_ && !page_->empty()) {
        up = page_->more_above();
        down = page_->more_below();
    }
    std::string_view up_mark = up ? MORE_UP_CHAR.view() : NO_MORE_CHAR.view();
    std::string_view down_mark = down ? MORE_DOWN_CHAR.view() : NO_MORE_CHAR.view();
    if (plan_.mark_colour) h_.set_colour(plan_.mark_colour);
    for (int col : {plan_.mark_left, plan_.mark_right}) {
        if (col <= 0) continue;
        if (plan_.mark_top > 0) h_.show(wr_.row + plan_.mark_top - 1, wr_.col + col - 1, up_mark);
        if (plan_.mark_bottom > 0) h_.show(wr_.row + plan_.mark_bottom - 1, wr_.col + col - 1, down_mark);
    }
    h_.reset_colour();
}

// ------------------------------------------------------------ locator

void TableCycle::reset_locator() {
    loc_number_ = 0;
    loc_text_.assign(static_cast<std::size_t>(std::max(0, plan_.locator_width)), ' ');
    loc_len_ = 0;
    show_locator();
    if (plan_.locator_display) {
        for (const screen::Element& e : plan_.screen->elements) {
            if (e.target != plan_.locator_display) continue;
            int w = e.length > 0 ? e.length : plan_.locator_width;
            int col = wr_.col + e.col - 1 + (plan_.locator == LocatorKind::numeric ? std::max(0, w - 1) : 0);
            h_.set_cursor(wr_.row + e.row - 1, col);
            break;
        }
    }
}

void TableCycle::show_locator() {
    if (!plan_.locator_display) return;
    if (plan_.locator == LocatorKind::numeric) plan_.locator_display->set(loc_number_);
    else if (plan_.locator == LocatorKind::text) plan_.locator_display->set(loc_text_);
}

bool TableCycle::apply_locator_key(key::Code k) {
    if (plan_.locator == LocatorKind::numeric) {
        double v = rjust_locate(loc_number_, k);
        double limit = std::pow(10.0, std::max(1, plan_.locator_width));
        if (v >= limit) v = std::trunc(v / 10);
        loc_number_ = v;
    } else {
        ljust_locate(loc_text_.data(), loc_text_.size(), loc_len_, k);
    }
    show_locator();
    return true;
}

bool TableCycle::locator_empty() const {
    if (plan_.locator == LocatorKind::numeric) return loc_number_ == 0;
    return loc_len_ == 0;
}

// Keys typed on the bar go to the locator first; true when the locator took
// the key (and positioned the page).
bool TableCycle::locate(key::Code k) {
    if (plan_.locator == LocatorKind::none) return false;
    apply_locator_key(k);
    key::Code last = k;
    // Typing on: the locator keys already waiting are taken before the page
    // is filled (any other key is not the locator's, nor what follows it).
    static const LONG active = 1;
    bool typing = k == key::BACKSPACE || (k >= 32 && k <= 254);
    while (typing && LOCATEBREAK_(active)) {
        last = h_.read_key();
        h_.set_last_key(last);
        apply_locator_key(last);
    }
    if (locator_empty() && last != key::BACKSPACE) return false;
    double number = loc_number_;
    std::string text = loc_text_.substr(0, static_cast<std::size_t>(loc_len_));
    auto put = [this, &text, number] {
        if (plan_.put_locator) plan_.put_locator(text, number);
    };
    show_page(page_->locate(put, settings_.CONTEXT_ROWS));
    return true;
}

// ------------------------------------------------------------ the highlighted record

bool TableCycle::read_highlighted() {
    if (page_->empty()) return false;
    const PageRow* r = page_->row(page_->bar());
    if (!r) {
        if (errorcode() == err::ENTRY_NOT_FOUND) CLRERR();   // a short page: nothing highlighted
        CHKERR(plan_.loc.get_row);
        return false;
    }
    CHKERR(plan_.loc.get_row);
    PageRow row = *r;
    f_.get(row.recno);
    if (errorcode() == err::RECORD_NOT_FOUND) {
        // Deleted by another station: the page closes up around its place.
        CLRERR();
        show_page(page_->position_on(row.image.data(), row.recno, settings_.CONTEXT_ROWS));
        repositioned_ = true;
        return false;
    }
    CHKERR(plan_.loc.get_highlighted);
    if (plan_.after_read && !plan_.after_read(run_)) {
        // Gone in the table's own eyes (the problem a tag names): the page
        // closes up around its place as for a deleted record.
        show_page(page_->position_on(row.image.data(), row.recno, settings_.CONTEXT_ROWS));
        repositioned_ = true;
        return false;
    }
    return true;
}

SHORT TableCycle::call_form(SHORT action) {
    int row = point_ ? screen_row(*point_, page_->bar()) : 1;
    int col = point_ ? screen_col(*point_, page_->bar()) : 1;
    uint8_t under = h_.cell(row, col).ch;
    ACTION = action;
    if (plan_.form) plan_.form();
    SHORT result = ACTION;
    if (h_.cell(row, col).ch != under) {
        // The bar was drawn over and not put back: show the page again. The
        // display blanks the record buffer, but the record the form left
        // there (the one it stored) is what the table positions on and
        // copies from next, so it is kept across the redraw.
        SHORT keep = ACTION;
        RecordCopy left = copy_of(f_);
        display_page();
        restore(f_, left);
        ACTION = keep;
    }
    return result;
}

void TableCycle::position_on_buffer() { show_page(page_->position_on_buffer(settings_.CONTEXT_ROWS)); }

// ------------------------------------------------------------ adding

bool TableCycle::ask_add(AddKind kind) {
    h_.set_last_key(KEY_ADD);
    if (!allow_add_) {
        PAUSEMSG_(page_->empty() ? TXT_NORECORDS.view() : TXT_NOADD.view());
        return false;
    }
    if (page_->empty()) {
        int choice = 1;
        if (!CHKADDEMPTY_(static_cast<BYTE>(allow_add_), choice)) return false;
    }
    if (plan_.add) {
        bool stored = plan_.add(run_, kind);
        if (stored) {
            run_.copy_source_ = copy_of(f_);
            position_on_buffer();
        }
        return stored;
    }
    bool from_copy = run_.copy_source_ &&
                     (kind == AddKind::copy || (kind == AddKind::single && settings_.ADD_COPIES) ||
                      (kind == AddKind::multi && settings_.MULTIADD_COPIES));
    if (from_copy) {
        restore(f_, *run_.copy_source_);
    } else {
        f_.clear_buffer();
    }
    h_.update();
    if (call_form(act::ADD) == act::DONE) {
        run_.copy_source_ = copy_of(f_);
        position_on_buffer();
        return true;
    }
    return false;
}

void TableCycle::multi_add() {
    if (!allow_add_) {
        PAUSEMSG_(page_->empty() ? TXT_NORECORDS.view() : TXT_NOADD.view());
        return;
    }
    std::optional<RecordCopy> last;
    LONG last_recno = 0;
    for (;;) {
        screen::SavedText row25 = h_.save_text(25, 1, 1, 80);
        h_.set_colour(MSG_FG, MSG_BG);
        h_.show(25, 1, justify_text(MULTI_ADD_MODE, 80, "C"));
        h_.reset_colour();
        bool stored;
        try {
            stored = ask_add(AddKind::multi);
        } catch (...) {
            h_.restore_text(row25);
            throw;
        }
        h_.restore_text(row25);
        if (!stored) break;
        // The stored record: the row the page put the bar on.
        if (const PageRow* r = page_->row(page_->bar())) {
            last = RecordCopy{r->image, {}};
            last_recno = r->recno;
        }
        CLRERR();
    }
    if (last) {
        show_page(page_->position_on(last->image.data(), last_recno, settings_.CONTEXT_ROWS));
    } else if (!page_->empty()) {
        show_page(page_->redisplay_from_first());
    }
    run_.first_time_ = true;
}

void TableCycle::empty_page() {
    if (filter_active_) {
        filter_active_ = false;
        page_->filter_active = false;
        settings_.SHOW_SEARCHING = SHOW_SEARCHING;   // the search's box goes with its filter
        show_page(page_->first_page());
        return;
    }
    if (plan_.on_empty) {
        // The table's own answer to an empty page: a key to act on, or none
        // to leave.
        key::Code k = plan_.on_empty(run_);
        if (k == 0) {
            run_.first_time_ = false;
            h_.select(1);
            return;
        }
        h_.set_last_key(k);
        on_bar(k);
        h_.select(bar_stop_);
        return;
    }
    if (settings_.EMPTY_ADD_MODE == "M") multi_add();
    else ask_add(AddKind::single);
    if (page_->empty()) {
        run_.first_time_ = false;
        h_.select(table_stop::FIRST);
    } else {
        h_.select(bar_stop_);
    }
}

// ------------------------------------------------------------ keys on the bar

void TableCycle::around(const std::function<void()>& fn) {
    screen::SavedText under;
    bool saved = false;
    if (point_) {
        under = h_.save_text(screen_row(*point_, page_->bar()), screen_col(*point_, page_->bar()),
                             std::max(1, point_->rows), point_->cols);
        saved = true;
    }
    SHORT keep = ACTION;
    ACTION = act::NONE;
    struct Back {
        SHORT keep;
        ~Back() { ACTION = keep; }
    } back{keep};
    fn();
    if (saved) h_.restore_text(under);
    display_page();
}

// The bar one row on; at the edge of the page the page scrolls by one record
// (Downs or Ups already waiting are taken along). With ALERT_UPDOWN clear the
// bar stop moves the bar itself and hands the key on only at the edge.
void TableCycle::move(bool down) {
    Page& p = *page_;
    const key::Code same = down ? key::DOWN : key::UP;
    // Within the rows the bar moves as the bar stop moves it; where the bar
    // stop would hand the key on, the page scrolls.
    screen::TableBar bar(p.bar(), p.count());
    if (bar.key(same) == screen::Step::stay) {
        p.set_bar(bar.row());
        sync_bar();
        return;
    }
    auto more = [this, same] {
        if (h_.peek_key() != same) return false;
        h_.read_key();
        return true;
    };
    show_page(down ? p.scroll_forward(more) : p.scroll_backward(more));
}

TableCycle::Next TableCycle::on_bar(key::Code k) {
    if (locate(k)) return Next::pass;
    if (plan_.on_key && plan_.on_key(run_, k)) return Next::pass;   // the table's own key first
    Page& p = *page_;
    if (table_key_is(KEY_ADD, k)) {
        ask_add(AddKind::single);
    } else if (k == key::ENTER || k == KEY_CTRLENTER) {
        bool picks = (pick_ && k == key::ENTER) || (k == KEY_CTRLENTER && settings_.CTRLENTER_PICKS);
        if (picks) {
            if (read_highlighted()) {
                picked_ = true;   // the chosen record stays in the buffer
                return Next::leave;
            }
        } else if (allow_change_) {
            if (read_highlighted()) {
                if (call_form(act::CHANGE) == act::DONE) {
                    run_.copy_source_ = copy_of(f_);
                    position_on_buffer();
                }
            }
        } else if (read_highlighted()) {
            call_form(act::VIEW);
        }
    } else if (k == key::DEL) {
        if (allow_delete_) {
            if (read_highlighted() && call_form(act::DELETE) == act::DONE) show_page(p.redisplay_from_first());
        } else {
            PAUSEMSG_(TXT_NODELETE.view());
        }
    } else if (table_key_is(KEY_COPY, k)) {
        if (allow_add_ && read_highlighted()) {
            run_.copy_source_ = copy_of(f_);
            ask_add(AddKind::copy);
        } else if (!allow_add_) {
            ask_add(AddKind::copy);   // tells the user adding is not allowed
        }
    } else if (table_key_is(KEY_MULTIADD, k)) {
        multi_add();
    } else if (table_key_is(KEY_QUERY, k)) {
        if (plan_.query) {
            plan_.query(run_);
        } else {
            f_.clear_buffer();
            h_.update();
            if (call_form(8) == -1 && plan_.filter_list != 0 && plan_.filter_keeps) {
                // The search tagged records in the filter list: show only those.
                filter_active_ = true;
                p.filter_active = true;
                settings_.SHOW_SEARCHING = 1;
                show_page(p.first_page());
            } else {
                show_page(p.redisplay_from_first());
            }
        }
    } else if (k == key::DOWN) {
        move(true);
    } else if (k == key::UP) {
        move(false);
    } else if (k == key::PGDN) {
        show_page(p.next_page());
    } else if (k == key::PGUP) {
        show_page(p.previous_page());
    } else if (k == key::CTRL_PGDN) {
        Drawn d = p.last_page();
        p.set_bar(std::max(1, p.count()));
        show_page(d);
    } else if (k == key::CTRL_PGUP) {
        show_page(p.first_page());
    }
    return Next::pass;
}

void run_table(const TablePlan& cfg) { TableCycle(cfg).run(); }

}  // namespace kova::forms
