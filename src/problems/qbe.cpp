// Query by example: the criteria, the choice of the order a search reads,
// the search itself with its progress line, the match-type menus, the
// question what to do, and the tag filter of tables.
#include "problems/qbe.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>

#include "forms/settings.h"
#include "library/alerts.h"
#include "library/files.h"
#include "library/messages.h"
#include "library/progress.h"
#include "problems/problems.h"
#include "problems/tags.h"
#include "records/dates.h"
#include "screen/handler.h"

namespace kova {

namespace qbe {

namespace {

#define KOVA_FIELD_AT(F) static_cast<unsigned>(offsetof(TRA_Record, F))
const Field FIELD_TABLE[FIELDS] = {
    {1, Kind::number, KOVA_FIELD_AT(DOC_NUMBER), 4, true},
    {2, Kind::date, KOVA_FIELD_AT(DATE), 4, true},
    {3, Kind::number, KOVA_FIELD_AT(PRIORITY), 4, true},
    {4, Kind::number, KOVA_FIELD_AT(LAN), 4, true},
    {5, Kind::text, KOVA_FIELD_AT(CLIENT_LN), 22, false},
    {6, Kind::text, KOVA_FIELD_AT(TR_CODE), 3, false},
    {7, Kind::text, KOVA_FIELD_AT(PROBLEM), 48, false},
    {8, Kind::text, KOVA_FIELD_AT(PROBLEM2), 48, false},
    {9, Kind::text, KOVA_FIELD_AT(PROBLEM3), 48, false},
    {10, Kind::text, KOVA_FIELD_AT(PROBLEM4), 48, false},
    {11, Kind::text, KOVA_FIELD_AT(REASSIGN), 15, false},
    {12, Kind::choice, KOVA_FIELD_AT(FIXED), 3, false},
    {13, Kind::date, KOVA_FIELD_AT(DATE_FIX), 4, true},
    {14, Kind::number, KOVA_FIELD_AT(TOTAL_TIME), 4, true},
    {15, Kind::text, KOVA_FIELD_AT(COMMENT1), 48, false},
    {16, Kind::text, KOVA_FIELD_AT(COMMENT2), 48, false},
    {17, Kind::text, KOVA_FIELD_AT(COMMENT3), 48, false},
    {18, Kind::text, KOVA_FIELD_AT(COMMENT4), 48, false},
};
#undef KOVA_FIELD_AT

std::string in_capitals(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return r;
}

// The field whose value a key component is (null: none of the criteria fields).
const Field* field_at(unsigned offset) {
    for (const Field& f : FIELD_TABLE)
        if (f.offset == offset) return &f;
    return nullptr;
}

}  // namespace

const Field& field(int number) { return FIELD_TABLE[std::clamp(number, 1, FIELDS) - 1]; }

std::string_view field_text(const TRA_Record& r, const Field& f) {
    return {reinterpret_cast<const char*>(&r) + f.offset, f.length};
}

LONG field_number(const TRA_Record& r, const Field& f) {
    LONG v;
    std::memcpy(&v, reinterpret_cast<const char*>(&r) + f.offset, sizeof v);
    return v;
}

bool Criterion::passes(const TRA_Record& r, std::string_view memo) const {
    switch (field->kind) {
        case Kind::text: return text_passes(type, field_text(r, *field), text, upper_text);
        case Kind::choice: return choice_passes(type, field_text(r, *field), text);
        case Kind::number: return number_passes(type, field_number(r, *field), value, upper, false);
        case Kind::number_begins: return number_passes(type, field_number(r, *field), value, upper, true);
        case Kind::date:
            return date_passes(type, field_number(r, *field), static_cast<LONG>(value), static_cast<LONG>(upper));
        case Kind::memo: return memo_passes(type, memo, text);
    }
    return true;
}

Criteria::Criteria(const TRA_Record& rec, std::string_view memo, const MatchTypes& types,
                   const UpperLimits& uppers) {
    for (int n = 1; n <= FIELDS; ++n) {
        const SHORT t = types[static_cast<std::size_t>(n)];
        if (t == type::none) continue;
        Criterion c;
        c.field = &field(n);
        c.type = t;
        const bool textual = c.field->kind == Kind::text || c.field->kind == Kind::choice;
        if (c.field->kind == Kind::memo) c.text = in_capitals(memo);
        else if (textual) c.text = in_capitals(field_text(rec, *c.field));
        else c.value = field_number(rec, *c.field);
        for (std::size_t i = 1; i <= uppers.count(); ++i) {
            const UpperLimit& u = uppers.at(i);
            if (u.number != n) continue;
            c.upper_text = in_capitals(u.text);
            c.upper = u.value;
        }
        list_.push_back(std::move(c));
    }
}

const Criterion* Criteria::of(int number) const {
    for (const Criterion& c : list_)
        if (c.field->number == number) return &c;
    return nullptr;
}

bool Criteria::passes(const TRA_Record& r, std::string_view memo, int skip) const {
    for (const Criterion& c : list_) {
        if (c.field->number == skip) continue;
        if (!c.passes(r, memo)) return false;
    }
    return true;
}

Order choose_order(const Criteria& c, bool unselect) {
    struct Try {
        const Key* key;
        int stop;
    };
    const Try tries[] = {{&TRA_Buffer::SUPER_KEY, problem_stop::DATE},
                         {&TRA_Buffer::DOC_KEY, problem_stop::DOC},
                         {&TRA_Buffer::FIXED_KEY, problem_stop::FIXED},
                         {&TRA_Buffer::K_PRI, problem_stop::PRIORITY}};
    Order o;
    for (const Try& t : tries)
        if (QBESETFILE_(*t.key, t.stop, c, o)) return o;
    o = Order{};
    o.tags = unselect;
    return o;
}

}  // namespace qbe

// ---- QBESETFILE_ --------------------------------------------------------------------------

namespace {

using namespace qbe;

// A criterion that starts its key's order at its value: the lowest value it
// lets pass (equals, begins with, more than, at least, inside a range, and
// the first day of "in this year" and "in this year & month").
bool lower_bound(SHORT t) {
    using namespace qbe::type;
    return t == equals || t == begins || t == more || t == at_least || t == inside || t == year ||
           t == year_month;
}

// The value a key component starts from: the criterion's lower bound, or the
// lowest value there is.
void put_start(char* image, const KeyPart& p, const Criterion* c) {
    char* at = image + p.offset;
    if (!c || !lower_bound(c->type)) {
        if (p.type == KeyPartType::String) {
            std::memset(at, 0, p.length);
        } else {
            LONG v = std::numeric_limits<LONG>::min();
            std::memcpy(at, &v, sizeof v);
        }
        return;
    }
    if (p.type == KeyPartType::String) {
        // A prefix starts below every text that begins with it.
        std::string_view t = c->text;
        while (c->type == qbe::type::begins && !t.empty() && t.back() == ' ') t.remove_suffix(1);
        std::memset(at, c->type == qbe::type::begins ? 0 : ' ', p.length);
        std::memcpy(at, t.data(), std::min<std::size_t>(t.size(), p.length));
        return;
    }
    LONG v = static_cast<LONG>(c->value);
    if (c->type == qbe::type::year || c->type == qbe::type::year_month) {
        Ymd d = ymd_from_date(v);
        v = date_from_ymd(d.year, c->type == qbe::type::year ? 1 : d.month, 1);
    }
    std::memcpy(at, &v, sizeof v);
}

// A key leaves out the records whose key value is all blank or zero: could
// such a record pass the criteria of the key's fields? Then the key would
// miss it.
bool left_out_may_pass(const Key& key, const Criteria& criteria) {
    if (key.blanks_indexed()) return false;
    const TRA_Record blank{};
    const std::string memo(TRA.MEMO.size(), ' ');
    for (const KeyPart& p : key.components()) {
        const Field* f = field_at(p.offset);
        const Criterion* c = f ? criteria.of(f->number) : nullptr;
        if (c && !c->passes(blank, memo)) return false;
    }
    return true;
}

}  // namespace

BYTE QBESETFILE_(const Key& key, int stop, const Criteria& criteria, Order& order) {
    using namespace qbe::type;
    const Criterion* c = criteria.of(stop - 1);
    if (!c) return 0;
    const SHORT t = c->type;
    if (!(lower_bound(t) || t == less || t == at_most)) return 0;
    if (left_out_may_pass(key, criteria)) return 0;
    order = Order{};
    order.key = &key;
    char* image = reinterpret_cast<char*>(&order.start);
    for (const KeyPart& p : key.components()) {
        const Field* f = field_at(p.offset);
        put_start(image, p, f ? criteria.of(f->number) : nullptr);
    }
    // More than and at least: the key's order only starts the search; the
    // others end it at the first record past the criterion.
    order.key_field = (t == more || t == at_least) ? 0 : stop - 1;
    return 1;
}

namespace qbe {

// ---- The progress line ----------------------------------------------------------------------

namespace {
constexpr screen::Attr LINE = screen::attr(screen::WHITE, screen::BLUE);
constexpr int BAR_COLUMN = 14, BAR_WIDTH = 54, FOUND_COLUMN = 68;
// Records read between two looks at the keyboard and the clock.
constexpr int LOOK_EVERY = 256;
// Records a search reads before its reads share a read transaction, and
// records read in one such transaction.
constexpr int READS_BEFORE_BATCH = 64, READS_PER_BATCH = 4096;

void show_line(int col, std::string_view text) {
    auto& h = screen::handler();
    h.set_colour(LINE);
    h.show(25, col, text);
    h.reset_colour();
}
}  // namespace

SearchLine::SearchLine() {
    saved_ = screen::handler().save_text(25, 1, 1, 80);
    show_line(1, " Searching   ");
    show_line(FOUND_COLUMN, "    0 found ");
}

SearchLine::~SearchLine() { close(); }

void SearchLine::close() {
    if (!saved_) return;
    if (screen::has_handler()) screen::handler().restore_text(*saved_);
    saved_.reset();
}

void SearchLine::show_progress(LONG read, LONG total) {
    if (!saved_) return;
    PROGRESSBAR_(read, total, 25, BAR_COLUMN, BAR_WIDTH, PROGRESS_DONE_BG * 16 + PROGRESS_DONE_FG,
                 PROGRESS_LEFT_BG * 16 + PROGRESS_LEFT_FG);
}

// Long work shows its progress on the terminal as it goes: the bar is drawn
// when the shared steady rate has a present due (the progress bar presents
// it), never per record.
void SearchLine::progress(LONG read, LONG total) {
    if (!saved_ || !screen::handler().progress_due()) return;
    show_progress(read, total);
}

void SearchLine::found(LONG n) {
    if (!saved_) return;
    // The number right-aligned in the five columns before " found ".
    show_line(FOUND_COLUMN, justify_text(std::to_string(n), 5, "R") + " found ");
}

// ---- The search ---------------------------------------------------------------------------------

Search::Search(const Criteria& c, const Order& order, SearchLine* line)
    : c_(c), order_(order), line_(line), f_(file(decl::TRA)) {
    total_ = f_.records();
    CLRERR();
    if (order_.tags) {
        OPENTF_(tags_here_);   // a walk of the list needs the tag file held open
    } else if (order_.key) {
        std::memcpy(f_.record(), &order_.start, sizeof order_.start);
        f_.set_from_buffer(*order_.key);
    } else {
        f_.clear_buffer();
        f_.set();
    }
    CHKERR("KOVA01/945");
}

Search::~Search() { CLOSETF_(tags_here_); }

bool Search::candidate() {
    if (order_.tags) {
        // The tagged problems one after another; a tag whose problem is gone
        // (deleted by another station) names nothing to search.
        LONG r = started_ ? NXTTAG_(PROBLEM_TAG_LIST) : FSTTAG_(PROBLEM_TAG_LIST);
        const bool first = !started_;
        started_ = true;
        for (; r != 0; r = NXTTAG_(PROBLEM_TAG_LIST)) {
            f_.get(r);
            if (errorcode() != err::RECORD_NOT_FOUND) {
                CHKERR(first ? "KOVA01/932" : "KOVA01/949");
                return true;
            }
            CLRERR();
        }
        return false;
    }
    if (f_.eof()) {
        CHKERR("KOVA01/945");   // eof() is false when looking ahead failed
        return false;
    }
    f_.next();
    if (errorcode() == err::RECORD_NOT_AVAILABLE) {   // the last records went meanwhile
        CLRERR();
        return false;
    }
    CHKERR("KOVA01/945");
    return true;
}

bool Search::keys_stop() {
    auto& h = screen::handler();
    for (;;) {
        const key::Code k = h.peek_key();
        if (k == 0) return false;
        if (k == key::ESC || k == KEY_CTRLESC) {
            h.read_key();   // it stays the last key
            return true;
        }
        // Other keys are thrown away so that they do not pile up (help
        // keys too: reading them would open the help).
        if (k == key::F1 || k == key::SHIFT_F1) h.clear_typeahead();
        else h.read_key();
    }
}

bool Search::next() {
    if (ended_) return false;
    const TRA_Record& r = TRA.RECORD;
    const Criterion* key_criterion = order_.key_field ? c_.of(order_.key_field) : nullptr;
    auto end = [this] {
        ended_ = true;
        if (line_) line_->show_progress(read_, total_);
        return false;
    };
    // A long stretch without a match shares one read transaction instead of
    // paying for one a record (on a database server: one round trip per
    // batch of records, not per record), renewed so that no snapshot lasts
    // long. It begins only after a few reads, since a search that matches
    // often would pay more for it than it saves; but once the search has
    // shown that its matches lie far apart on average (some may come in a
    // row), the next is likely far off too and it begins with the first read
    // (a search whose few matches are spread over the file would otherwise
    // pay round trips a record for the first reads after each match). It
    // ends when next() returns: the caller may wait for a key then.
    std::optional<ReadBatch> reads;
    const bool sparse = found_ > 0 && read_ / found_ >= READS_BEFORE_BATCH;
    const int batch_at = sparse ? 0 : READS_BEFORE_BATCH;
    int in_call = 0;
    for (;;) {
        if (in_call == batch_at) {
            reads.emplace(std::initializer_list<DataFile*>{&f_});
        } else if (in_call > batch_at && (in_call - batch_at) % READS_PER_BATCH == 0) {
            reads->renew();
        }
        if (!candidate()) return end();
        ++read_;
        ++in_call;
        if (on_read) on_read(f_.pointer());
        if (--until_look_ <= 0) {
            until_look_ = LOOK_EVERY;
            if (keys_stop()) {
                stopped_ = true;
                return end();
            }
            if (line_) line_->progress(read_, total_);
        }
        const std::string_view memo = TRA.MEMO.view();
        // In the key's order no later record can pass its criterion.
        if (key_criterion && !key_criterion->passes(r, memo)) return end();
        if (!c_.passes(r, memo, order_.key_field)) continue;
        ++found_;
        if (line_) {
            line_->show_progress(read_, total_);
            line_->found(found_);
        }
        return true;
    }
}

// ---- The menus and the question -------------------------------------------------------------------

namespace {

constexpr screen::Attr MENU = screen::attr(screen::BLACK, screen::LIGHTGREY);
constexpr screen::Attr ASK_RED = screen::attr(screen::RED, screen::LIGHTGREY);
constexpr screen::Attr ASK_BLUE = screen::attr(screen::BLUE, screen::LIGHTGREY);

// A window holding one choice field (stop 2 after a hidden stop 1): the
// position of the chosen item, 0 when left with Esc or the cancel key.
// Ctrl-Enter takes the highlighted item as Enter does.
int choose(const screen::ScreenDef& def) {
    auto& h = screen::handler();
    const platform::CursorState cursor = h.cursor();
    screen::Window w = h.open(def);
    const screen::Rect r = h.window_rect();
    ShadowHold shadow;
    SHADOWON__(static_cast<SHORT>(r.row), static_cast<SHORT>(r.col), static_cast<SHORT>(r.rows),
               static_cast<SHORT>(r.cols), shadow.handle_ref());
    struct CursorBack {
        platform::CursorState c;
        ~CursorBack() {
            if (!screen::has_handler()) return;
            screen::handler().set_cursor(c.row, c.col);
            screen::handler().set_cursor_shape(c.shape);
        }
    } back{cursor};
    h.set_last_key(0);   // a key left from the caller must not choose
    for (;;) {
        h.alert_clear();
        h.alert_add(KEY_CTRLESC);
        h.accept();
        const key::Code k = h.last_key();
        if (k == KEY_CTRLESC) return 0;
        if (h.current_stop() == 1) {
            if (k == key::ESC) return 0;
            continue;
        }
        if (h.current_stop() == 2) return h.chosen_item();
        if (h.stop_count() == 0) return 0;
    }
}

struct Menu {
    std::vector<std::string> items;
    std::vector<std::string> hints;
    Str<40> var;   // the item to start on
    screen::ScreenDef def;
};

Menu& menu_of(Kind k) {
    static Menu menus[6];
    Menu& m = menus[static_cast<int>(k) - 1];
    if (!m.def.elements.empty()) return m;
    const auto types = menu_types(k);
    const int width = menu_width(k);
    const int rows = static_cast<int>(types.size()) + 2;
    for (SHORT t : types) {
        std::string key(match_key(t));
        key.resize(2, ' ');
        m.items.push_back(" " + key + "\xB3" + std::string(match_text(t)));
        m.hints.push_back(t == type::ignore ? std::string() : std::string(1, hint(t)));
    }
    m.def.colour = MENU;
    m.def.rows = rows;
    m.def.cols = width;   // no row: placed next to the stop being edited
    auto& el = m.def.elements;
    el.push_back(screen::frame(1, 1, rows, width, screen::HALF_BLOCK_FRAME));
    for (std::size_t i = 0; i < types.size(); ++i)
        if (!m.hints[i].empty()) el.push_back(screen::text(static_cast<int>(i) + 2, width - 2, m.hints[i]));
    el.push_back(screen::hidden(1, 2));
    el.push_back(screen::choice(2, 3, screen::str(0), screen::Var(m.var)));
    for (std::size_t i = 0; i < types.size(); ++i) {
        screen::Element it = screen::item(static_cast<int>(i) + 2, 3, m.items[i]);
        it.length = width - 5;
        el.push_back(it);
    }
    return m;
}

SHORT ask_menu(Kind k, SHORT current) {
    Menu& m = menu_of(k);
    const auto types = menu_types(k);
    m.var = m.items.front();
    for (std::size_t i = 0; i < types.size(); ++i)
        if (types[i] == current) m.var = m.items[i];
    const int pos = choose(m.def);
    return pos >= 1 && pos <= static_cast<int>(types.size()) ? types[static_cast<std::size_t>(pos - 1)] : 0;
}

}  // namespace

}  // namespace qbe

SHORT ASKMTCHTYPS_(SHORT current) { return qbe::ask_menu(qbe::Kind::text, current); }
SHORT ASKMTCHTYPN_(SHORT current) { return qbe::ask_menu(qbe::Kind::number, current); }
SHORT ASKMTCHTYPP_(SHORT current) { return qbe::ask_menu(qbe::Kind::number_begins, current); }
SHORT ASKMTCHTYPD_(SHORT current) { return qbe::ask_menu(qbe::Kind::date, current); }
SHORT ASKMTCHTYPC_(SHORT current) { return qbe::ask_menu(qbe::Kind::choice, current); }
SHORT ASKMTCHTYPM_(SHORT current) { return qbe::ask_menu(qbe::Kind::memo, current); }

SHORT ASKMTCHTYPE_(int kind, SHORT current) {
    switch (kind) {
        case 1: return ASKMTCHTYPS_(current);
        case 2: return ASKMTCHTYPN_(current);
        case 3: return ASKMTCHTYPP_(current);
        case 4: return ASKMTCHTYPD_(current);
        case 5: return ASKMTCHTYPC_(current);
        case 6: return ASKMTCHTYPM_(current);
        default: return 0;
    }
}

BYTE QBETASK_(BYTE edit_allowed, SHORT list, LONG first_tag) {
    if (list == 0) return edit_allowed ? 1 : 0;
    if (!edit_allowed && first_tag == 0) return 2;
    struct Item {
        int col;
        std::string_view text;
        BYTE result;
    };
    struct Layout {
        int rows, cols, row, col;
        screen::Attr colour;
        int question_col;
        std::vector<Item> items;
    };
    static const Layout EDIT_SELECT_UNSELECT{4, 29, 10, 27, qbe::ASK_RED, 4,
                                             {{4, "Edit", 1}, {11, "Select", 2}, {19, "Unselect", 3}}};
    static const Layout EDIT_SELECT{4, 27, 11, 27, qbe::ASK_BLUE, 3, {{8, "Edit", 1}, {15, "Select", 2}}};
    static const Layout SELECT_UNSELECT{4, 27, 10, 28, qbe::ASK_RED, 3, {{6, "Select", 2}, {15, "Unselect", 3}}};
    const Layout& l = !edit_allowed ? SELECT_UNSELECT : first_tag != 0 ? EDIT_SELECT_UNSELECT : EDIT_SELECT;
    screen::ScreenDef def;
    def.colour = l.colour;
    def.rows = l.rows;
    def.cols = l.cols;
    def.row = l.row;
    def.col = l.col;
    def.elements.push_back(screen::frame(1, 1, l.rows, l.cols, screen::HALF_BLOCK_FRAME));
    def.elements.push_back(screen::text(2, l.question_col, "What do you want to do?"));
    def.elements.push_back(screen::hidden(2, 2));
    def.elements.push_back(screen::choice(3, l.items.front().col, screen::str(0), screen::Var()));
    for (const Item& it : l.items) def.elements.push_back(screen::item(3, it.col, it.text));
    const int pos = qbe::choose(def);
    return pos >= 1 && pos <= static_cast<int>(l.items.size()) ? l.items[static_cast<std::size_t>(pos - 1)].result : 0;
}

// ---- The tag filter of tables -----------------------------------------------------------------------

void QBEWIPE_(SHORT list, BYTE mode, bool* filter_active, BYTE* show_searching) {
    if (list == 0 || FSTTAG_(list) == 0) return;
    auto filter_on = [&] {
        if (filter_active) *filter_active = true;
        if (show_searching) *show_searching = 1;
    };
    if (ACTION >= act::REENTRY) {
        filter_on();
        return;
    }
    switch (mode) {
        case 0: filter_on(); break;
        case 1: NEWTAG_(list); break;
        case 2:
            if (PAUSEYN_("Clear previous search results?") == "Y") NEWTAG_(list);
            else filter_on();
            break;
        default: break;
    }
}

void use_tag_filter(forms::TablePlan& plan, SHORT list, BYTE mode) {
    plan.filter_list = list;
    plan.filter_keeps = [](SHORT l, LONG recno) { return !GETTAG_(l, recno).blank(); };
    auto before = plan.on_start;
    plan.on_start = [before, list, mode](forms::TableRun& run) {
        if (before) before(run);
        QBEWIPE_(list, mode, &run.filter_active(), &run.show_searching());
    };
}

}  // namespace kova
