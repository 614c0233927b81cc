// The search mode of the problem form (SHODOCU with ACTION 8): criteria
// entry on the form's own screen, the question what to do, the search and
// its three outcomes. The match types, the upper limits and the criteria
// record live from the start of the search mode to its return, so a user
// who comes back to the criteria refines what he entered.
#include <array>
#include <cstring>
#include <string>

#include "forms/form.h"
#include "forms/history.h"
#include "forms/settings.h"
#include "library/alerts.h"
#include "library/calculator.h"
#include "library/calendar.h"
#include "library/dos1.h"
#include "library/files.h"
#include "library/messages.h"
#include "library/progress.h"
#include "problems/problem_form.h"
#include "problems/qbe.h"
#include "problems/tags.h"
#include "screen/handler.h"

namespace kova {

namespace {

using namespace qbe;
using forms::FormRun;

constexpr std::string_view NO_MATCHES = "There are no matching records!";
constexpr std::string_view NO_MORE = "There are no more matching records!";
constexpr std::string_view NOT_SEARCHING = "You are not in search mode!";
constexpr std::string_view PREPARE_UPPER = "Prepare to enter upper limit.  (Press <Esc> to cancel.)";
constexpr std::string_view ENTER_UPPER = "Enter Upper Limit";
constexpr std::string_view SEARCHING = "Searching";
constexpr std::string_view CLEAR_OLD = "Clear old selections first?";

bool is_text(const Field& f) { return f.kind == Kind::text || f.kind == Kind::choice; }

std::string in_capitals(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return r;
}

char* place_of(const Field& f) { return reinterpret_cast<char*>(&TRA.RECORD) + f.offset; }
void put_text(const Field& f, std::string_view s) {
    std::string v(s);
    v.resize(f.length, ' ');
    std::memcpy(place_of(f), v.data(), f.length);
}
void put_number(const Field& f, LONG v) { std::memcpy(place_of(f), &v, sizeof v); }

class SearchMode {
public:
    explicit SearchMode(SearchTagValue tag);
    void run();

private:
    enum class Outcome { back, done };
    Outcome edit(Search& s, SearchLine& line, const forms::RecordCopy& criteria);
    Outcome tag_all(Search& s, BYTE what);

    bool on_key(FormRun& run, int stop);
    void on_field(FormRun& run, int stop);
    void query(int stop);
    void range(int stop, SHORT t);
    void take_default(int stop);
    void show_marker(int n);
    void show_markers();
    void go_next(int stop);
    void slot(std::string_view text) { plan_.message_slot->set(justify_text(text, 30, "C")); }
    void remove_upper(int n, std::string_view loc);
    void add_upper(const UpperLimit& u, std::string_view loc);

    SearchTagValue tag_;
    forms::FormPlan plan_;
    MatchTypes types_{};
    std::array<char, FIELDS + 1> under_{};   // what stood left of each field
    UpperLimits uppers_;
    BYTE edit_ = 1;
};

SearchMode::SearchMode(SearchTagValue tag) : tag_(tag), plan_(shodocu_form_plan()) {
    plan_.search_mode = true;
    plan_.keeps_screen = true;
    plan_.check = [this](FormRun& run, int stop) { on_field(run, stop); };
    plan_.on_key = [this](FormRun& run, int stop) { return on_key(run, stop); };
}

void SearchMode::run() {
    auto& h = screen::handler();
    DataFile& f = file(decl::TRA);
    screen::Window win = h.open(*plan_.screen);
    const screen::Rect wr = h.window_rect();
    ShadowHold shadow(wr.row, wr.col, wr.rows, wr.cols);
    h.reset_colour();
    for (int n = 1; n <= FIELDS; ++n) {
        const screen::Rect r = h.stop_rect(n + 1);
        under_[static_cast<std::size_t>(n)] = static_cast<char>(h.cell(r.row, r.col - 1).ch);
    }
    edit_ = QBE_EDIT;
    BYTE tags_here = 0;
    OPENTF_(tags_here);
    struct TagsClosed {
        BYTE& here;
        ~TagsClosed() { CLOSETF_(here); }
    } tags_closed{tags_here};

    for (;;) {
        // Criteria entry; left without completing: nothing was done (ACTION 8).
        ACTION = act::SEARCH;
        forms::run_form(plan_);
        if (ACTION != act::DONE) {
            ACTION = act::SEARCH;
            return;
        }
        const forms::RecordCopy criteria = forms::copy_of(f);
        const BYTE what = QBETASK_(edit_, PROBLEM_TAG_LIST, FSTTAG_(PROBLEM_TAG_LIST));
        if (what == 2 && FSTTAG_(PROBLEM_TAG_LIST) != 0 && PAUSEYN_(CLEAR_OLD) == "Y") NEWTAG_(PROBLEM_TAG_LIST);
        if (what != 0) {
            TRA_Record rec;
            std::memcpy(&rec, criteria.image.data(), sizeof rec);
            const Criteria c(rec, criteria.memo, types_, uppers_);
            SearchLine line;
            slot(SEARCHING);
            Search s(c, choose_order(c, what == 3), &line);
            Outcome o = what == 1 ? edit(s, line, criteria) : tag_all(s, what);
            if (o == Outcome::done) return;
        }
        // Back to the criteria as they were.
        forms::restore(f, criteria);
        h.display();
    }
}

// Edit: each match shown in the form; Enter changes it through the change
// form, which ends the search.
SearchMode::Outcome SearchMode::edit(Search& s, SearchLine& line, const forms::RecordCopy& criteria) {
    auto& h = screen::handler();
    DataFile& f = file(decl::TRA);
    for (bool first = true;; first = false) {
        slot(SEARCHING);
        if (!s.next()) {
            if (s.stopped()) h.set_last_key(0);
            else PAUSEMSG_(first ? NO_MATCHES : NO_MORE);
            return Outcome::back;
        }
        ACTION = act::FOUND;
        forms::run_form(plan_);
        if (ACTION == act::DONE) {
            line.close();
            ACTION = act::CHANGE;
            SHODOCUP();
            return Outcome::done;
        }
        forms::restore(f, criteria);
        h.display();
        h.set_last_key(0);
    }
}

// Select and Unselect: every match tagged (untagged) in list 1 in one bulk
// run of the tag file; a search stopped part way keeps what it changed.
SearchMode::Outcome SearchMode::tag_all(Search& s, BYTE what) {
    DataFile& f = file(decl::TRA);
    {
        TAG_(10);
        struct End {
            ~End() { TAG_(11); }
        } end;
        while (s.next()) {
            if (what == 2) {
                Str<5> value;
                if (tag_ == SearchTagValue::date) value = TAGVALUE_(LONG{TRA.DATE});
                SETTAG_(PROBLEM_TAG_LIST, f.pointer(), value);
            } else {
                CLRTAG_(PROBLEM_TAG_LIST, f.pointer());
            }
        }
    }
    if (s.stopped()) {
        screen::handler().set_last_key(0);
        return Outcome::back;
    }
    if (s.found() == 0) {
        PAUSEMSG_(NO_MATCHES);
        return Outcome::back;
    }
    ACTION = act::TAGGED;
    return Outcome::done;
}

// ---- The criteria form ------------------------------------------------------------------

bool SearchMode::on_key(FormRun& run, int stop) {
    auto& h = screen::handler();
    const key::Code k = run.key();
    if (run.action() == act::FOUND) {
        if (!table_key_is(KEY_QUERY, k)) return false;
        PAUSEMSG_(NOT_SEARCHING);
        h.select(stop);
        return true;
    }
    if (run.action() != act::SEARCH || stop < 2 || stop > FIELDS + 1) return false;
    if (table_key_is(KEY_QUERY, k)) {
        query(stop);
        return true;
    }
    if (k == KEY_CTRLENTER) {
        // Every shown value into its variable, the criteria complete at once.
        h.update();
        if (types_[problem_stop::FIXED - 1] == type::none)
            TRA.FIXED.clear();   // the choice takes part only through its menu
        take_default(stop);
        show_markers();
        h.select(run.completion_stop());
        h.set_last_key(0);
        return true;
    }
    return false;
}

void SearchMode::on_field(FormRun& run, int stop) {
    if (run.action() == act::SEARCH) take_default(stop);
}

// A field left without a match type of its own: a text typed gets "begins
// with", a number or date other than 0 "equals"; the choice is blanked.
void SearchMode::take_default(int stop) {
    const int n = stop - 1;
    if (n < 1 || n > FIELDS) return;
    const Field& f = field(n);
    SHORT& t = types_[static_cast<std::size_t>(n)];
    if (t == type::none) {
        if (f.kind == Kind::choice) {
            screen::handler().erase(stop, stop);
        } else if (is_text(f)) {
            if (field_text(TRA.RECORD, f).find_first_not_of(' ') != std::string_view::npos) t = type::begins;
        } else if (field_number(TRA.RECORD, f) != 0) {
            t = type::equals;
        }
    }
    show_marker(n);
}

void SearchMode::show_marker(int n) {
    auto& h = screen::handler();
    const screen::Rect r = h.stop_rect(n + 1);
    const SHORT t = types_[static_cast<std::size_t>(n)];
    h.reset_colour();
    h.show(r.row, r.col - 1, std::string(1, t != type::none ? marker(t) : under_[static_cast<std::size_t>(n)]));
}

void SearchMode::show_markers() {
    for (int n = 1; n <= FIELDS; ++n) show_marker(n);
}

void SearchMode::go_next(int stop) {
    screen::handler().select(stop + 1);
    FIELD_ADVANCE = 1;
}

void SearchMode::remove_upper(int n, std::string_view loc) {
    for (std::size_t i = 1; i <= uppers_.count(); ++i) {
        if (uppers_.at(i).number != n) continue;
        uppers_.del(i);
        CHKERR(loc);
        return;
    }
}

void SearchMode::add_upper(const UpperLimit& u, std::string_view loc) {
    uppers_.add(u);
    CHKERR(loc);
}

// Ctrl-S on a field: its match-type menu.
void SearchMode::query(int stop) {
    auto& h = screen::handler();
    const int n = stop - 1;
    const Field& f = field(n);
    const SHORT t = ASKMTCHTYPE_(static_cast<int>(f.kind), types_[static_cast<std::size_t>(n)]);
    if (t == type::none) {   // the menu was left: stay on the field
        h.select(stop);
        return;
    }
    if (t == type::ignore) {
        types_[static_cast<std::size_t>(n)] = type::none;
        h.erase(stop, stop);
    } else if (t == type::inside || t == type::outside) {
        range(stop, t);
        return;
    } else {
        if (f.kind == Kind::number_begins && t == type::begins) {
            // "begins with" on such a number keeps its divisor as the upper limit.
            remove_upper(n, "KOVA01/467");
            add_upper({static_cast<SHORT>(n), {}, begins_divisor(field_number(TRA.RECORD, f))}, "KOVA01/477");
        }
        types_[static_cast<std::size_t>(n)] = t;
        h.display(stop, stop);
    }
    show_marker(n);
    go_next(stop);
}

// A range: the value in the field is the lower limit, the same field takes
// the upper limit, which may not be below it.
void SearchMode::range(int stop, SHORT t) {
    auto& h = screen::handler();
    PAUSEMSG_(PREPARE_UPPER, std::nullopt, 0);
    if (h.last_key() == key::ESC || h.last_key() == KEY_CTRLESC) {
        h.select(stop);
        return;
    }
    const int n = stop - 1;
    const Field& f = field(n);
    const bool text = is_text(f);
    const std::string lower_text = text ? in_capitals(field_text(TRA.RECORD, f)) : std::string();
    const LONG lower = text ? 0 : field_number(TRA.RECORD, f);
    auto lower_back = [&] {
        if (text) put_text(f, lower_text);
        else put_number(f, lower);
        h.display(stop, stop);
    };
    lower_back();
    for (;;) {
        slot(ENTER_UPPER);
        FORMALERT_(ALERT_UP, ALERT_TAB);
        h.alert_add(key::ESC);
        h.alert_add(key::UP);
        h.select(stop);
        h.accept();
        h.update(stop, stop);
        const key::Code k = h.last_key();
        if (k == key::ESC || k == KEY_CTRLESC || k == key::UP || k == key::SHIFT_TAB) {
            lower_back();
            h.select(stop);
            return;
        }
        if (k == key::F8 || k == key::F6 || k == key::F5) {
            const SHORT keep = ACTION;
            if (k == key::F8) CALENDAR_(nullptr, 1);
            else if (k == key::F6) MINICALC();
            else JUMP();
            ACTION = keep;
            continue;
        }
        const bool below = text ? compare_caps(field_text(TRA.RECORD, f), lower_text) < 0
                                : field_number(TRA.RECORD, f) < lower;
        if (below) {
            h.beep();
            continue;
        }
        UpperLimit u;
        u.number = static_cast<SHORT>(n);
        if (text) u.text = in_capitals(field_text(TRA.RECORD, f));
        else u.value = field_number(TRA.RECORD, f);
        remove_upper(n, "KOVA01/437");
        add_upper(u, "KOVA01/437");
        lower_back();
        types_[static_cast<std::size_t>(n)] = t;
        show_marker(n);
        go_next(stop);
        return;
    }
}

}  // namespace

void search_mode(SearchTagValue tag_value) { SearchMode(tag_value).run(); }

}  // namespace kova
