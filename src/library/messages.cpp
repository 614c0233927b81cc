#include "library/messages.h"

#include <algorithm>
#include <array>
#include <vector>

#include "library/alerts.h"
#include "library/dos1.h"
#include "library/progress.h"
#include "library/report_output.h"
#include "screen/handler.h"

namespace kova {

using screen::Attr;
using screen::ScreenDef;
using screen::ScreenText;

namespace {

constexpr Attr MSG_BOX = 0x74;   // red on light grey
constexpr Attr ASK_BOX = 0x71;   // blue on light grey
constexpr Attr SAVE_BOX = 0x70;  // black on light grey
constexpr int BOX_ROW = 11;

// The five boxes, by the length of the message area.
struct BoxSize {
    int area, width, column, text_col, yes_col, no_col;
};
constexpr std::array<BoxSize, 5> BOXES{{
    {30, 34, 24, 3, 13, 19},
    {40, 44, 19, 3, 18, 24},
    {50, 54, 14, 3, 23, 29},
    {60, 64, 9, 3, 28, 34},
    {78, 80, 1, 2, 36, 42},
}};

const BoxSize& box_for(std::size_t length) {
    for (const auto& b : BOXES)
        if (static_cast<std::size_t>(b.area) >= length) return b;
    return BOXES.back();
}

std::string_view trim_right(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}
std::string_view trim_both(std::string_view s) {
    s = trim_right(s);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return s;
}

// A box of rows x width at column `column` of the box row, in its frame.
ScreenDef box_def(Attr colour, int rows, int width, int column) {
    ScreenDef d;
    d.colour = colour;
    d.rows = rows;
    d.cols = width;
    d.row = BOX_ROW;
    d.col = column;
    d.elements.push_back(screen::frame(1, 1, rows, width, screen::HALF_BLOCK_FRAME));
    return d;
}

bool flag_on(OptByte v, BYTE setting) { return v ? *v != 0 : setting != 0; }
std::string_view just_of(OptJust j, const Str<1>& setting) { return j ? *j : setting.view(); }

void beep() { TONE(); }

// Cursor position and shape put back on leaving a question.
class CursorKept {
public:
    CursorKept() : saved_(screen::handler().cursor()) {}
    ~CursorKept() {
        if (!screen::has_handler()) return;
        auto& h = screen::handler();
        h.set_cursor(saved_.row, saved_.col);
        h.set_cursor_shape(saved_.shape);
    }
private:
    platform::CursorState saved_;
};

char first_nonblank(std::string_view s) {
    auto p = s.find_first_not_of(' ');
    return p == std::string_view::npos ? ' ' : s[p];
}

// The message line's saved rows, innermost last. Kept on the heap for the
// whole run so no destructor runs after the screen handler has gone.
std::vector<screen::SavedText>& line_stack() {
    static auto* s = new std::vector<screen::SavedText>;
    return *s;
}

constexpr Attr LINE_COLOUR = 0x4F;   // white on red

[[noreturn]] void invalid_pausechoice() {
    PAUSEMSG_("Invalid call to PauseChoice_() function");
    GODOS(1);
}

}  // namespace

MessageLine MESSAGE_LINE;

std::string justify_text(std::string_view text, int width, std::string_view how) {
    if (width <= 0) return {};
    const std::size_t w = static_cast<std::size_t>(width);
    char j = how.empty() ? ' ' : how.front();
    if (j >= 'a' && j <= 'z') j = static_cast<char>(j - 'a' + 'A');
    std::string out;
    switch (j) {
    case 'L': {
        std::string_view t = text;
        while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
        out.assign(t.substr(0, std::min(t.size(), w)));
        break;
    }
    case 'C': {
        std::string_view t = trim_both(text);
        if (t.size() >= w) {
            out.assign(t.substr(0, w));
        } else {
            out.assign((w - t.size()) / 2, ' ');
            out += t;
        }
        break;
    }
    case 'R': {
        std::string_view t = trim_right(text);
        if (t.size() >= w) {
            out.assign(t.substr(0, w));
        } else {
            out.assign(w - t.size(), ' ');
            out += t;
        }
        break;
    }
    default:
        out.assign(text.substr(0, std::min(text.size(), w)));
        break;
    }
    out.resize(w, ' ');
    return out;
}

// ---- The message line ---------------------------------------------------------------

void MessageLine::open() {
    auto& h = screen::handler();
    line_stack().push_back(h.save_text(25, 1, 1, 80));
    h.write(25, 1, std::string(80, ' '), LINE_COLOUR);
}

void MessageLine::close() {
    auto& st = line_stack();
    if (st.empty()) return;
    screen::SavedText saved = std::move(st.back());
    st.pop_back();
    if (screen::has_handler()) screen::handler().restore_text(saved);
}

bool MessageLine::is_open() const { return !line_stack().empty(); }
int MessageLine::depth() const { return static_cast<int>(line_stack().size()); }

// ---- PAUSEMSG_ / SETMESSAGE_ ----------------------------------------------------------

void SETMESSAGE_(std::string_view text, OptJust justify, OptByte beep_flag, OptByte foreground,
                 OptByte background) {
    auto& h = screen::handler();
    int fg = foreground ? *foreground : MSG_FG;
    int bg = background ? *background : MSG_BG;
    h.set_colour(fg, bg);
    h.show(25, 1, justify_text(text, 80, just_of(justify, MSG_JUSTIFY)));
    h.reset_colour();
    if (flag_on(beep_flag, LINE_BEEP)) beep();
}

void PAUSEMSG_(std::string_view text, OptJust justify, OptByte beep_flag, OptByte foreground,
               OptByte background) {
    auto& h = screen::handler();
    std::string_view just = just_of(justify, MSG_JUSTIFY);
    bool do_beep = flag_on(beep_flag, MSG_BEEP);
    StatusDisplaySuspended quiet;

    if (foreground || background) {
        MessageLineOpen line;
        SETMESSAGE_(text, just, do_beep ? 1 : 0, foreground ? *foreground : MSG_FG,
                    background ? *background : MSG_BG);
        h.read_key();
        return;
    }

    const BoxSize& b = box_for(trim_right(text).size());
    ScreenText message;
    ScreenDef def = box_def(MSG_BOX, 3, b.width, b.column);
    def.elements.push_back(screen::screen_string(2, b.text_col, b.area, message, MSG_BOX));

    screen::Window box = h.open(def);
    ShadowHold shadow;
    SHADOWON__(BOX_ROW, static_cast<SHORT>(b.column), 3, static_cast<SHORT>(b.width), shadow.handle_ref());
    message = justify_text(text, b.area, just);
    if (do_beep) beep();
    h.read_key();
}

// ---- PAUSEYN_ / ABORTEDITYN_ -------------------------------------------------------------

namespace {

// The loop shared by the Yes/No and Save Changes questions: stop 1 is the
// empty field before the menu, stop 2 the menu. Returns the first non-blank
// character of the chosen item, or ' ' when the question was cancelled.
char run_menu_question(Str<4>& menu_var_full, std::size_t var_len) {
    auto& h = screen::handler();
    auto menu_text = [&] { return std::string_view(menu_var_full.data(), var_len); };
    h.set_last_key(0);   // a key left over from the caller must not answer the question
    for (;;) {
        h.alert_clear();
        h.alert_add(KEY_CTRLENTER);
        h.alert_add(KEY_CTRLESC);
        h.accept();
        key::Code k = h.last_key();
        if (k == KEY_CTRLESC) return ' ';
        if (k == KEY_CTRLENTER) {
            h.update(2, 2);   // the highlighted item into the menu variable
            return first_nonblank(menu_text());
        }
        if (h.current_stop() == 1) {
            if (k == key::ESC) return ' ';
            continue;
        }
        if (h.current_stop() == 2) return first_nonblank(menu_text());
        if (h.stop_count() == 0) return ' ';
    }
}

}  // namespace

Str<1> PAUSEYN_(std::string_view text, OptJust justify, OptByte beep_flag,
                std::optional<std::string_view> default_letter) {
    auto& h = screen::handler();
    std::string_view just = justify ? *justify : std::string_view("C");
    const BoxSize& b = box_for(trim_both(text).size());

    Str<4> menu;   // the menu variable: its first 2 characters
    menu = " ";
    if (default_letter && !default_letter->empty()) {
        char d = default_letter->front();
        if (d >= 'a' && d <= 'z') d = static_cast<char>(d - 'a' + 'A');
        menu[1] = d;
    }
    ScreenText message;
    ScreenDef def = box_def(ASK_BOX, 4, b.width, b.column);
    def.elements.push_back(screen::screen_string(2, b.text_col, b.area, message, MSG_BOX));
    def.elements.push_back(screen::hidden(3, 1));
    def.elements.push_back(screen::choice(3, b.yes_col, screen::str(0), screen::Var(menu.data(), 2)));
    def.elements.push_back(screen::item(3, b.yes_col, " Yes "));
    def.elements.push_back(screen::item(3, b.no_col, " No "));

    CursorKept cursor;
    screen::Window box = h.open(def);
    ShadowHold shadow;
    SHADOWON__(BOX_ROW, static_cast<SHORT>(b.column), 4, static_cast<SHORT>(b.width), shadow.handle_ref());
    h.set_cursor_shape(platform::CursorShape::hidden);
    message = justify_text(text, b.area, just);
    if (flag_on(beep_flag, ASK_BEEP)) beep();

    char a = run_menu_question(menu, 2);
    Str<1> answer;
    if (a == 'Y' || a == 'N') answer[0] = a;
    return answer;
}

Str<1> ABORTEDITYN_() {
    auto& h = screen::handler();
    constexpr int ROWS = 4, WIDTH = 23, COLUMN = 30;
    Str<4> menu;   // blank: Yes first
    ScreenDef def = box_def(SAVE_BOX, ROWS, WIDTH, COLUMN);
    def.elements.push_back(screen::text(2, 6, "Save Changes?", MSG_BOX));
    def.elements.push_back(screen::hidden(3, 1));
    def.elements.push_back(screen::choice(3, 3, screen::str(0), screen::Var(menu)));
    def.elements.push_back(screen::item(3, 3, " Yes "));
    def.elements.push_back(screen::item(3, 9, " No "));
    def.elements.push_back(screen::item(3, 14, " Cancel "));

    CursorKept cursor;
    screen::Window box = h.open(def);
    ShadowHold shadow;
    SHADOWON__(BOX_ROW, COLUMN, ROWS, WIDTH, shadow.handle_ref());
    h.set_cursor_shape(platform::CursorShape::hidden);

    char a = run_menu_question(menu, 4);
    Str<1> answer;
    if (a == 'Y' || a == 'N') answer[0] = a;   // "C" (Cancel) is returned as blank
    return answer;
}

// ---- PAUSECHOICE_ --------------------------------------------------------------------------

Str<1> PAUSECHOICE_(std::optional<std::string_view> text_in, std::optional<std::string_view> letters_in,
                    OptJust justify, OptByte beep_flag) {
    if (!text_in || !letters_in || trim_right(*letters_in).empty()) invalid_pausechoice();
    auto& h = screen::handler();
    std::string text(text_in->substr(0, std::min<std::size_t>(text_in->size(), 80)));
    std::string letters(trim_right(*letters_in));
    if (letters.size() > 10) letters.resize(10);

    // Mark each answer: a caret before it is taken out of the text (the
    // positions already remembered behind it move one to the left), or the
    // letter's first occurrence is used.
    std::vector<std::size_t> pos;   // 0-based, in the text without marker carets
    for (char l : letters) {
        std::size_t p = std::string::npos;
        for (std::size_t i = 0; i + 1 < text.size(); ++i)
            if (text[i] == '^' && text[i + 1] == l) { p = i; break; }
        if (p != std::string::npos) {
            text.erase(p, 1);
            for (auto& q : pos)
                if (q > p) --q;
            pos.push_back(p);
            continue;
        }
        p = text.find(l);
        if (p == std::string::npos) invalid_pausechoice();
        pos.push_back(p);
    }

    std::string_view just = just_of(justify, MSG_JUSTIFY);
    const BoxSize& b = box_for(trim_right(text).size());
    ScreenText message;
    ScreenDef def = box_def(MSG_BOX, 3, b.width, b.column);
    def.elements.push_back(screen::screen_string(2, b.text_col, b.area, message, MSG_BOX));

    screen::Window box = h.open(def);
    ShadowHold shadow;
    SHADOWON__(BOX_ROW, static_cast<SHORT>(b.column), 3, static_cast<SHORT>(b.width), shadow.handle_ref());
    std::string shown = justify_text(text, b.area, just);
    message = shown;

    // The answer letters in bright white on the box's background. The first
    // non-blank character of the shown text stands for the text's own first
    // non-blank character, so a letter's column follows from both.
    const int area_col = b.column + b.text_col - 1;
    const int msg_row = BOX_ROW + 1;
    const std::size_t lead = std::min(text.find_first_not_of(' '), text.size());
    const std::size_t first = shown.find_first_not_of(' ');
    if (first != std::string::npos) {
        h.set_colour(15, screen::bg_of(h.cell(msg_row, area_col).attr));
        for (std::size_t i = 0; i < pos.size(); ++i) {
            if (pos[i] < lead) continue;
            std::size_t offset = first + (pos[i] - lead);   // 0-based within the area
            if (offset >= static_cast<std::size_t>(b.area)) continue;   // cut off with the text
            h.show(msg_row, area_col + static_cast<int>(offset), std::string(1, text[pos[i]]));
        }
        h.reset_colour();
    }

    const bool do_beep = flag_on(beep_flag, ASK_BEEP);
    Str<1> answer;
    for (;;) {
        if (do_beep) beep();
        key::Code k = h.read_key();
        if (k == key::ESC || k == KEY_CTRLESC) break;
        if (k >= 'a' && k <= 'z') k = k - 'a' + 'A';
        if (k >= 'A' && k <= 'Z' && letters.find(static_cast<char>(k)) != std::string::npos) {
            answer[0] = static_cast<char>(k);
            break;
        }
    }
    return answer;
}

// ---- The small ones ---------------------------------------------------------------------------

Str<30> ACTIONMSG_(std::string_view name) {
    std::string n(trim_right(name.substr(0, std::min<std::size_t>(name.size(), 12))));
    std::string t;
    switch (ACTION) {
    case act::ADD: t = n + " will be Added"; break;
    case act::CHANGE: t = n + " will be Changed"; break;
    case act::DELETE: t = "Press Enter to Delete"; break;
    case act::VIEW: t = "Press <Enter> to Continue"; break;
    case act::NOT_SAVED: t = "Record Will NOT Be Saved"; break;
    case act::SEARCH: t = "Enter Search Criteria"; break;
    case act::FOUND: t = "[Enter]-Edit,  [Esc]-Next"; break;
    default: break;   // COMPLETE, 7 and the others: blank
    }
    return Str<30>(justify_text(t, 30, ACTION_JUSTIFY.view()));
}

void SHOWCANCEL_() {
    // The destination is opened with a "+" in front unless it has one; the
    // global itself is never changed, so a name of the full 30 characters
    // keeps its last character.
    std::string_view dev = Mem.Device.view();
    std::string dest = (!dev.empty() && dev.front() == '+') ? std::string(dev) : "+" + std::string(dev);
    ReportOutput out;
    if (!out.open(dest)) return;
    out.write(cancel_banner_text());
    out.close();
}

int chkaddempty_ask(BYTE may_add) {
    if (!may_add) return 1;
    Str<1> a = PAUSEYN_(TXT_ASKADD.view(), MSG_JUSTIFY.view(), MSG_BEEP);
    if (a == "Y") return 1;
    screen::handler().select_relative(-2);
    return 0;
}

}  // namespace kova
