// The problem form: one problem of TRACK.dat on the standard form cycle, with
// its own checks (the duplicate document number, default dates, and the four
// lookups into the LAN, client, trouble-code and administrator files).
//
// Three screens share one definition: SHODOCUP's, TASKVANU's (the date, the
// priority and the LAN name one column further right) and SHODOCU's (with
// the search help on its bottom border). Each screen has its own screen
// strings, since SHODOCU's search may open SHODOCUP over its own screen.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "forms/files.h"
#include "forms/form.h"
#include "forms/locations.h"
#include "forms/settings.h"
#include "library/files.h"
#include "library/messages.h"
#include "problems/problem_form.h"
#include "problems/problems.h"
#include "reference/reference.h"
#include "screen/handler.h"

namespace kova {

namespace {

using namespace kova::screen;
using namespace kova::forms;
namespace ps = problem_stop;

constexpr std::string_view DUPLICATE = "Creates Duplicate Entry!";
// Document numbers are 1 to LAST_DOC_NUMBER: no problem numbered 0 (the
// document-number key leaves a zero out, so no table would list it).
constexpr std::string_view DOC_NUMBER_RANGE = "DOC Number Must Be 1-999999!";
constexpr std::string_view BEING_ADDED = "Being Added At Another Station!";
// A direct lookup read that fails other than by not finding the value.
constexpr std::string_view SHODOCUP_LOOKUP_READ = "KOVA33/700";
constexpr std::string_view TASKVANU_LOOKUP_READ = "KOVA28/704";

enum class Variant { shodocup, shodocu, taskvanu };

// The screen strings of one screen.
struct FormTexts {
    ScreenText slot, lan_name, station, phone, location, tr_describe, hot;
};
FormTexts shodocup_texts, shodocu_texts, taskvanu_texts;

FormTexts& texts_of(Variant v) {
    switch (v) {
        case Variant::shodocu: return shodocu_texts;
        case Variant::taskvanu: return taskvanu_texts;
        default: return shodocup_texts;
    }
}

constexpr Attr WINDOW = attr(WHITE, RED);
constexpr Attr LABEL = attr(LIGHTGREY, RED);
constexpr Attr HOTKEY = attr(YELLOW, RED);
constexpr Attr SEL_DARK = attr(WHITE, BLACK);
constexpr Attr SEL_LIGHT = attr(BLACK, LIGHTGREY);

// Code page 437 single-line characters (the frame is a double frame element).
constexpr char SH = '\xC4', SV = '\xB3', STL = '\xDA', SBL = '\xC0', STEE = '\xC3', SBR = '\xD9';

ScreenDef build_screen(Variant v) {
    FormTexts& t = texts_of(v);
    const bool van = v == Variant::taskvanu;
    ScreenDef d;
    d.save_screen = true;
    d.colour = WINDOW;
    d.rows = 23;
    d.cols = 64;
    d.row = 2;
    d.col = 7;
    d.help = "PROB_UPD";
    auto& el = d.elements;
    const std::string rule14(60, SH);
    const std::string join18 = std::string(1, STL) + std::string(26, SH) + std::string(1, SBR);
    const std::string sv(1, SV), corner_dash = std::string(1, STL) + SH, tee_dash = std::string(1, STEE) + SH,
                      bottom_dash = std::string(1, SBL) + SH;

    // The bands first (colour areas are painted before everything else).
    el.push_back(colour_area(2, 3, 1, 61, attr(LIGHTCYAN, BLACK)));
    el.push_back(colour_area(18, 2, 1, 62, attr(LIGHTGREY, BLACK)));
    // The frame.
    el.push_back(frame(1, 1, 23, 64, DOUBLE_FRAME));
    el.push_back(rule(3, 1, 64, DOUBLE_FRAME));
    if (v == Variant::shodocu) {
        el.push_back(text(23, 28, "^S", attr(WHITE, BLUE)));
        el.push_back(text(23, 30, "earchHelp", attr(LIGHTGREY, BLUE)));
    }
    // The message slot, in the band of row 2.
    el.push_back(screen_string(2, 18, 30, t.slot, attr(LIGHTCYAN, BLACK)));
    // The bracket of the hot keys down column 2, rows 4 to 15.
    el.push_back(text(4, 2, corner_dash));
    el.push_back(text(4, 4, "HOT", attr(YELLOW, CYAN)));
    el.push_back(display(4, 7, pattern("HOT"), t.hot, attr(RED, RED)));
    el.push_back(text(5, 2, tee_dash));
    for (int r = 6; r <= 14; ++r) el.push_back(text(r, 2, sv));
    el.push_back(text(15, 2, bottom_dash));
    // Labels.
    el.push_back(text(5, 4, "D", HOTKEY));
    el.push_back(text(5, 5, "OC", LABEL));
    el.push_back(text(5, 12, ":", LABEL));
    el.push_back(text(5, van ? 23 : 22, "Date", LABEL));
    el.push_back(text(5, van ? 27 : 26, ":", LABEL));
    el.push_back(text(5, 39, "Priority", LABEL));
    el.push_back(text(5, 47, ":", LABEL));
    el.push_back(text(6, 4, "LAN", LABEL));
    el.push_back(text(6, 12, ":", LABEL));
    el.push_back(text(6, van ? 20 : 19, "Name: ", LABEL));
    el.push_back(screen_string(6, van ? 26 : 25, 12, t.lan_name));
    el.push_back(text(7, 4, "Customer:", LABEL));
    el.push_back(text(7, 37, "Station:", LABEL));
    el.push_back(screen_string(7, 46, 10, t.station));
    el.push_back(text(8, 4, "Phone   : ", LABEL));
    el.push_back(screen_string(8, 14, 10, t.phone));
    el.push_back(text(8, 24, "  Location:", LABEL));
    el.push_back(screen_string(8, 36, 20, t.location));
    el.push_back(text(9, 4, "TR Code :", LABEL));
    el.push_back(text(9, 21, "TR Descr.: ", LABEL));
    el.push_back(screen_string(9, 32, 30, t.tr_describe));
    el.push_back(text(10, 4, "Problem :", LABEL));
    el.push_back(text(14, 4, rule14));
    el.push_back(text(15, 4, "A", HOTKEY));
    el.push_back(text(15, 5, "dministrator:", LABEL));
    for (int r = 15; r <= 17; ++r) el.push_back(text(r, 40, sv));
    el.push_back(text(15, 42, "Fixed", LABEL));
    el.push_back(text(15, 49, ":", LABEL));
    el.push_back(text(16, 42, "Date", LABEL));
    el.push_back(text(16, 49, ":", LABEL));
    el.push_back(text(17, 42, "Minutes", LABEL));
    el.push_back(text(17, 49, ":", LABEL));
    el.push_back(text(18, 13, join18, attr(LIGHTGREY, BLACK)));
    el.push_back(text(19, 2, "  Problems ", LABEL));
    el.push_back(text(20, 4, "Solution", LABEL));
    for (int r = 19; r <= 22; ++r) el.push_back(text(r, 13, sv));

    // The stops.
    add_stop(el, ps::FIRST, hidden(9, 62));
    add_stop(el, ps::DOC, entry(5, 14, num_bz(6), &TRA.DOC_NUMBER, 0, SEL_DARK)
                     .leave_full().numpad().insert().with_help("PNMS_DOC"));
    add_stop(el, ps::DATE, entry(5, van ? 29 : 28, date_fmt(true), &TRA.DATE, 0, SEL_LIGHT)
                     .leave_full().numpad().overwrite().with_help("BEGIN"));
    add_stop(el, ps::PRIORITY, entry(5, van ? 50 : 49, num_bz(2), &TRA.PRIORITY, 0, SEL_LIGHT)
                     .leave_full().numpad().insert().with_help("PAIN    "));
    add_stop(el, ps::LAN, entry(6, 14, num_bz(3), &TRA.LAN, 0, SEL_LIGHT)
                     .numpad().insert().with_help("LAN"));
    add_stop(el, ps::CLIENT, entry(7, 14, str(22), &TRA.CLIENT_LN, 0, SEL_LIGHT)
                     .left().with_help("CLIENT  "));
    add_stop(el, ps::TR_CODE, entry(9, 14, str(3), &TRA.TR_CODE, 0, SEL_LIGHT)
                     .leave_full().numpad().left().with_help("TR_CODE"));
    add_stop(el, ps::PROBLEM1, entry(10, 14, str(48), &TRA.PROBLEM, 0, SEL_LIGHT).with_help("PROB"));
    add_stop(el, ps::PROBLEM2, entry(11, 14, str(48), &TRA.PROBLEM2, 0, SEL_LIGHT).left().with_help("PROB"));
    add_stop(el, ps::PROBLEM3, entry(12, 14, str(48), &TRA.PROBLEM3, 0, SEL_LIGHT).left().with_help("PROB"));
    add_stop(el, ps::PROBLEM4, entry(13, 14, str(48), &TRA.PROBLEM4, 0, SEL_LIGHT).left().with_help("PROB"));
    add_stop(el, ps::ADMIN, entry(15, 19, str(15), &TRA.REASSIGN, 0, SEL_LIGHT).with_help("REASSIGN"));
    add_stop(el, ps::FIXED, choice(15, 51, str(3), &TRA.FIXED, 0, SEL_LIGHT).with_help("FIXED   "));
    el.push_back(item(15, 56, "YES", 0, SEL_LIGHT));
    el.push_back(item(15, 60, "NO", 0, SEL_LIGHT));
    add_stop(el, ps::DATE_FIX, entry(16, 51, date_fmt(true), &TRA.DATE_FIX, 0, SEL_LIGHT)
                     .numpad().overwrite().with_help("DT_FIX"));
    add_stop(el, ps::MINUTES, entry(17, 51, num_bz(4), &TRA.TOTAL_TIME, 0, SEL_DARK)
                     .numpad().insert().with_help("MINUTE"));
    add_stop(el, ps::SOLUTION1, entry(19, 14, str(48), &TRA.COMMENT1, 0, SEL_LIGHT).with_help("SOLUTION"));
    add_stop(el, ps::SOLUTION2, entry(20, 14, str(48), &TRA.COMMENT2, 0, SEL_LIGHT).with_help("SOLUTION"));
    add_stop(el, ps::SOLUTION3, entry(21, 14, str(48), &TRA.COMMENT3, 0, SEL_LIGHT).with_help("SOLUTION"));
    add_stop(el, ps::SOLUTION4, entry(22, 14, str(48), &TRA.COMMENT4, 0, SEL_LIGHT).left().with_help("SOLUTION"));
    add_stop(el, ps::COMPLETION, hidden(22, 62));
    add_stop(el, ps::PAUSE, pause(22, 62, ""));
    return d;
}

// ---- The lookups ------------------------------------------------------------------

// Upper-cased as the case-insensitive keys compare.
bool same_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// A direct read by a key whose first component is what the operator typed:
// first the exact value (with the other components the problem carries),
// then the first record whose typed component matches: `rest_blank` blanks
// the other components, `matches` tells whether the record read carries the
// typed value. On failure the buffer is put back as it was asked (the tables
// open near it) and false is returned.
template <class Record>
bool read_typed(DataFile& f, Record& rec, const Key& key, const std::function<void()>& rest_blank,
                const std::function<bool()>& matches, std::string_view loc) {
    const Record asked = rec;
    f.get(key);
    if (errorcode() == 0) return true;
    if (errorcode() != err::RECORD_NOT_FOUND) CHKERR(loc);
    CLRERR();
    rec = asked;
    rest_blank();
    f.set_from_buffer(key);
    f.next();
    if (errorcode() == 0 && matches()) return true;
    if (errorcode() != 0 && errorcode() != err::RECORD_NOT_AVAILABLE) CHKERR(loc);
    CLRERR();
    rec = asked;
    return false;
}

// The key fields from the form field (the values the tables open near).
void lan_key() {
    SER.clear();
    SER.LAN_NUM = TRA.LAN;
    SER.LANNAME = TRA.LAN_NAME.view();
}
void client_key() {
    CLI.clear();
    CLI.CLIENTFN = TRA.CLIENT_LN.view();
}
void code_key() {
    TRC.clear();
    TRC.TRCODE = TRA.TR_CODE.view();
    TRC.TRDESCRIBE = TRA.TRDESCRIBE.view();
}
void admin_key() {
    CLI.clear();
    CLI.CLIENTFN = TRA.REASSIGN.view();
    CLI.ADDMINISTR = "YES";
}

bool read_lan(std::string_view loc) {
    lan_key();
    const LONG typed = TRA.LAN;
    return read_typed(file(decl::SER), SER.RECORD, SER_Buffer::K_NUM, [] { SER.LANNAME.clear(); },
                      [typed] { return LONG{SER.LAN_NUM} == typed; }, loc);
}
bool read_client(std::string_view loc) {
    client_key();
    return read_typed(file(decl::CLI), CLI.RECORD, CLI_Buffer::K_FULNAM, [] {}, [] { return false; }, loc);
}
bool read_code(std::string_view loc) {
    code_key();
    const Str<3> typed = TRA.TR_CODE;
    return read_typed(file(decl::TRC), TRC.RECORD, TRC_Buffer::TRCODE_KEY, [] { TRC.TRDESCRIBE.clear(); },
                      [typed] { return same_nocase(TRC.TRCODE.view(), typed.view()); }, loc);
}
// Only administrators: the flag goes into the key before the read, so that a
// client who is no administrator (a "NO" left in the buffer by the client
// lookup) is never taken for one. The problem keeps the first 15 characters
// of the name: a longer name is found by them.
bool read_admin(std::string_view loc) {
    admin_key();
    if (read_administrator(loc)) return true;
    const Str<15> typed = TRA.REASSIGN;
    return read_typed(file(decl::CLI), CLI.RECORD, CLI_Buffer::K_ADMIN, [] {}, [typed] {
        return same_nocase(CLI.ADDMINISTR.view(), "YES") &&
               same_nocase(CLI.CLIENTFN.view().substr(0, 15), typed.view());
    }, loc);
}

struct Lookup {
    int stop;
    bool (*read)(std::string_view loc);   // the direct read (key fields from the form field)
    void (*key)();           // the key fields again, for the table to open near
    void (*table)();         // the reference table, called with ACTION 4
    void (*picked)();        // the picked value into the form field
    bool (*blank)();         // the form field holds no value
    void (*dependents)();    // the values copied with a valid value
};

const Lookup LOOKUPS[] = {
    {ps::LAN, read_lan, lan_key, LNAME, [] { TRA.LAN = SER.LAN_NUM; },
     [] { return LONG{TRA.LAN} == 0; }, [] { TRA.LAN_NAME = SER.LANNAME.view(); }},
    {ps::CLIENT, read_client, client_key, CLIENTS, [] { TRA.CLIENT_LN = CLI.CLIENTFN.view(); },
     [] { return TRA.CLIENT_LN.blank(); },
     [] {
         TRA.CLIENTST = CLI.MAIL_ST.view();
         TRA.CLIENTPH = CLI.PHONE.view();
         TRA.CLIENTLOC = CLI.LOCATION.view();
     }},
    {ps::TR_CODE, read_code, code_key, TRCODE, [] { TRA.TR_CODE = TRC.TRCODE.view(); },
     [] { return TRA.TR_CODE.blank(); }, [] { TRA.TRDESCRIBE = TRC.TRDESCRIBE.view(); }},
    {ps::ADMIN, read_admin, admin_key, GADMIN,
     [] { TRA.REASSIGN = CLI.CLIENTFN.view().substr(0, 15); },
     [] { return TRA.REASSIGN.blank(); }, [] {}},
};

void lookup(FormRun& run, const Lookup& l, std::string_view read_loc) {
    Handler& h = handler();
    const bool forced = run.key() == key::F3;
    // A blank value (a LAN of 0) is refused at once: there is nothing to look
    // up. F3 still opens the table.
    if (!forced && l.blank()) {
        h.beep();
        h.select(l.stop);
        return;
    }
    bool found = true;
    if (LOOKUP_DIRECT) {
        found = l.read(read_loc);
    } else {
        CLRERR();
    }
    if (forced || !found) {
        h.update();
        l.key();   // the table opens positioned near the typed value
        ACTION = act::PICK;
        h.display(l.stop, l.stop);
        l.table();
        const bool picked = ACTION == act::DONE;
        ACTION = run.action();
        if (!picked) {
            h.select(l.stop);
            return;
        }
        FIELD_ADVANCE = 1;
        l.picked();
        h.display(l.stop, l.stop);
    }
    if (l.blank()) {
        h.beep();
        h.select(l.stop);
        return;
    }
    l.dependents();
    h.display();
}

// ---- The form's own steps -----------------------------------------------------------

void before_input(Variant v) {
    FormTexts& t = texts_of(v);
    t.lan_name = TRA.LAN_NAME.view();
    t.station = TRA.CLIENTST.view();
    t.phone = TRA.CLIENTPH.view();
    t.location = TRA.CLIENTLOC.view();
    t.tr_describe = TRA.TRDESCRIBE.view();
    t.hot.set(0.0);
}

// A date left at zero takes the working date (0 until the main menu set it).
void default_date(bool fix_date) {
    LONG now = fix_date ? LONG{TRA.DATE_FIX} : LONG{TRA.DATE};
    if (now != 0) return;
    if (fix_date) TRA.DATE_FIX = WORK_DATE;
    else TRA.DATE = WORK_DATE;
    const int stop = fix_date ? ps::DATE_FIX : ps::DATE;
    handler().display(stop, stop);
}

void check(Variant v, FormRun& run, int stop) {
    Handler& h = handler();
    key::Code k = run.key();
    const bool back = k == key::UP || k == key::SHIFT_TAB || k == key::ESC;
    switch (stop) {
        case ps::DOC: {
            // Required, for every request: the number of a reserved record
            // can be typed over too.
            const LONG doc = TRA.DOC_NUMBER;
            if (!back && (doc < 1 || doc > LAST_DOC_NUMBER)) {
                FORM_MSG = DOC_NUMBER_RANGE;
                h.select(ps::DOC);
                h.beep();
                return;
            }
            // Completing a record the table added under its number needs no
            // test: the number is the table's own.
            if (run.action() == act::ADD && run.op() == FormOp::rewrite) return;
            if (file(decl::TRA).would_duplicate()) {
                FORM_MSG = DUPLICATE;
                h.select(ps::DOC);
                h.beep();
            }
            return;
        }
        case ps::DATE: default_date(false); return;
        case ps::DATE_FIX: default_date(true); return;
        default: break;
    }
    if (back) return;   // going back: the value is checked when the cursor passes forward
    for (const Lookup& l : LOOKUPS) {
        if (l.stop == stop) {
            lookup(run, l, v == Variant::taskvanu ? TASKVANU_LOOKUP_READ : SHODOCUP_LOOKUP_READ);
            return;
        }
    }
}

FormPlan build_plan(Variant v) {
    FormPlan s;
    s.screen = v == Variant::taskvanu ? &taskvanu_screen() : &shodocup_screen();
    s.file = &decl::TRA;
    if (v == Variant::taskvanu) {
        s.files = {{&decl::TRC, &FILEOPEN_TRC, "TRCODE"},
                   {&decl::TRA, &FILEOPEN_TRA, "TRACK"},
                   {&decl::CLI, &FILEOPEN_CLI, "CLIENTS"},
                   {&decl::SER, &FILEOPEN_SER, "SERVER"}};
        s.loc = locations::TASKVANU;
    } else {
        s.files = {{&decl::SER, &FILEOPEN_SER, "SERVER"},
                   {&decl::CLI, &FILEOPEN_CLI, "CLIENTS"},
                   {&decl::TRA, &FILEOPEN_TRA, "TRACK"},
                   {&decl::TRC, &FILEOPEN_TRC, "TRCODE"}};
        s.loc = locations::SHODOCUP;
    }
    const Variant shown = v;
    s.message_slot = &texts_of(shown).slot;
    s.noun = "Record";
    s.hot_keys = {{key::alt('D'), ps::DOC}, {key::alt('A'), ps::ADMIN}};
    s.before_input = [shown](FormRun&) { before_input(shown); };
    s.check = [v](FormRun& run, int stop) { check(v, run, stop); };
    return s;
}

}  // namespace

const ScreenDef& shodocup_screen() {
    static const ScreenDef d = build_screen(Variant::shodocup);
    return d;
}
const ScreenDef& shodocu_screen() {
    static const ScreenDef d = build_screen(Variant::shodocu);
    return d;
}
const ScreenDef& taskvanu_screen() {
    static const ScreenDef d = build_screen(Variant::taskvanu);
    return d;
}

namespace {

// A problem another station is adding (its form is open on the number it
// reserved) is that station's until it is stored or taken back: a change or
// a delete is refused at once rather than after the wait of a store.
bool being_added_elsewhere() {
    if (ACTION != act::CHANGE && ACTION != act::DELETE) return false;
    DataFile& f = file(decl::TRA);
    if (!f.is_open() || !f.reserved_elsewhere()) return false;
    PAUSEMSG_(BEING_ADDED);
    return true;
}

}  // namespace

void SHODOCUP() {
    static const FormPlan cfg = build_plan(Variant::shodocup);
    if (being_added_elsewhere()) return;
    run_form(cfg);
}

void TASKVANU() {
    static const FormPlan cfg = build_plan(Variant::taskvanu);
    if (being_added_elsewhere()) return;
    run_form(cfg);
}

forms::FormPlan shodocu_form_plan() {
    FormPlan s = build_plan(Variant::shodocu);
    s.screen = &shodocu_screen();
    s.files.clear();   // SHODOCU has opened them
    s.check = nullptr;
    return s;
}

void SHODOCU(SearchTagValue tag_value) {
    static const std::vector<FileUse> files = {{&decl::SER, &FILEOPEN_SER, "SERVER"},
                                               {&decl::CLI, &FILEOPEN_CLI, "CLIENTS"},
                                               {&decl::TRA, &FILEOPEN_TRA, "TRACK"},
                                               {&decl::TRC, &FILEOPEN_TRC, "TRCODE"}};
    FilesOpen open(files);
    if (ACTION == act::SEARCH) {
        search_mode(tag_value);
        return;
    }
    // No request of its own (the query table's Ctrl-F12): the problem is shown.
    if (ACTION == act::NONE) ACTION = act::VIEW;
    SHODOCUP();
}

}  // namespace kova
