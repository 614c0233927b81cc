#include "library/calculator.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "library/dos1.h"
#include "library/popup.h"
#include "screen/handler.h"

namespace kova {

double CALC_MEMORY = 0;

namespace calc {

std::string format_number(double v) {
    if (v == 0 || !std::isfinite(v)) return "0";   // also -0; never inf or nan
    char buf[40];
    // 15 significant digits are exact for a double; the longest result
    // ("-1.23456789012345e-308") is 22 characters, within the display.
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

double read_number(std::string_view text) {
    std::size_t b = text.find_first_not_of(' ');
    if (b == std::string_view::npos) return 0;
    std::size_t e = text.find_last_not_of(' ');
    text = text.substr(b, e - b + 1);
    double v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || !std::isfinite(v)) return 0;
    return v;
}

namespace {

bool is_digit_or_point(key::Code k) { return (k >= '0' && k <= '9') || k == '.'; }

// The operator character of an operator key, 0 when the key is none.
int operator_of(key::Code k) {
    switch (k) {
    case '*': case key::KP_STAR: return '*';
    case '+': case key::KP_PLUS: return '+';
    case '-': case key::KP_MINUS: return '-';
    case '/': return '/';
    case '=': case key::ENTER: return '=';
    default: return 0;
    }
}

Step operator_key(State& s, int op) {
    s.operand = read_number(s.display);
    double r = s.accumulator;
    switch (s.pending) {
    case '*': r = s.accumulator * s.operand; break;
    case '+': r = s.accumulator + s.operand; break;
    case '-': r = s.accumulator - s.operand; break;
    case '/': r = s.operand == 0 ? 0 : s.accumulator / s.operand; break;
    default: r = s.operand; break;
    }
    s.entry.clear();
    if (!std::isfinite(r)) {
        // Too large for a real number: start again from a clear calculator
        // and say why, instead of carrying an infinity into later sums.
        s.accumulator = 0;
        s.pending = '=';
        s.sign = ' ';
        s.display = OVERFLOW_TEXT;
        return Step::refused;
    }
    s.accumulator = r;
    s.display = format_number(r);
    s.pending = op;
    s.sign = static_cast<char>(op);
    return Step::go_on;
}

Step memory_key(State& s, key::Code k, double& memory) {
    double m = memory;
    switch (k) {
    case 'C': case 'c': memory = 0; return Step::go_on;
    case 'R': case 'r': s.display = format_number(memory); return Step::go_on;
    case '+': case key::KP_PLUS: m = memory + s.operand; break;
    case '-': case key::KP_MINUS: m = memory - s.operand; break;
    default: return Step::refused;
    }
    if (!std::isfinite(m)) return Step::refused;   // the memory keeps its value
    memory = m;
    return Step::go_on;
}

bool move(State& s, int row, int col) {
    if (row < FIRST_ROW || row > LAST_ROW || col < FIRST_COL || col > LAST_COL) return false;
    if (row == s.row && col == s.col) return false;
    s.row = row;
    s.col = col;
    return true;
}

}  // namespace

Step press(State& s, key::Code k, double& memory) {
    if (s.memory_command) {
        s.memory_command = false;
        return memory_key(s, k, memory);
    }
    if (s.sign == '=') s.sign = ' ';

    if (is_digit_or_point(k)) {
        if (k == '.' && s.entry.find('.') != std::string::npos) return Step::refused;
        // The display holds 23 characters; a longer entry could not be read
        // back from it, so typing stops there.
        if (static_cast<int>(s.entry.size()) >= ENTRY_LIMIT) return Step::refused;
        s.entry += static_cast<char>(k);
        s.display = s.entry;
        return Step::go_on;
    }
    if (int op = operator_of(k)) return operator_key(s, op);

    switch (k) {
    case key::BACKSPACE:
        if (!s.entry.empty()) s.entry.pop_back();
        s.display = s.entry;
        return Step::go_on;
    case 'C': case 'c':
        s.accumulator = 0;
        s.pending = '=';
        s.sign = ' ';
        s.entry.clear();
        s.display = "0";
        return Step::go_on;
    case 'M': case 'm':
        s.operand = read_number(s.display);
        s.memory_command = true;
        return Step::go_on;
    case key::ESC: return Step::leave;
    case key::F1: return Step::help;
    case key::UP: return move(s, s.row - 1, s.col) ? Step::moved : Step::go_on;
    case key::DOWN: return move(s, s.row + 1, s.col) ? Step::moved : Step::go_on;
    case key::LEFT: return move(s, s.row, s.col - 1) ? Step::moved : Step::go_on;
    case key::RIGHT: return move(s, s.row, s.col + 1) ? Step::moved : Step::go_on;
    case key::PGUP: return move(s, FIRST_ROW, s.col) ? Step::moved : Step::go_on;
    case key::PGDN: return move(s, LAST_ROW, s.col) ? Step::moved : Step::go_on;
    case key::HOME: return move(s, s.row, FIRST_COL) ? Step::moved : Step::go_on;
    case key::END: return move(s, s.row, LAST_COL) ? Step::moved : Step::go_on;
    default: return Step::refused;
    }
}

}  // namespace calc
}  // namespace kova

// ---- The calculator window ---------------------------------------------------------------

namespace kova {

namespace {

using namespace screen;

constexpr Attr WINDOW = attr(WHITE, BLUE);
constexpr Attr DISPLAY = attr(BLACK, LIGHTGREY);

ScreenText g_sign, g_display, g_memory_sign;

// One line of the key grid: `left`, then five cells of 5 characters `fill`
// separated by `joint`, then `right` (31 characters).
std::string grid_line(char left, char fill, char joint, char right) {
    std::string s(1, left);
    for (int i = 0; i < 5; ++i) {
        s += std::string(5, fill);
        s += i < 4 ? joint : right;
    }
    return s;
}

// A row of key labels, each centred in its cell between double lines.
std::string label_line(const char* const (&labels)[5]) {
    std::string s = "\xBA";
    for (const char* l : labels) {
        std::string t = l;
        std::size_t left = (5 - t.size()) / 2;
        s += std::string(left, ' ') + t + std::string(5 - left - t.size(), ' ') + "\xBA";
    }
    return s;
}

// Rows 1..13 and columns 1..31 are the calculator; the last row and the last
// two columns are its shadow. row and col are set before every open.
ScreenDef& calculator_screen() {
    static const char* const labels[5][5] = {
        {"Esc", "MC", "MR", "M+", "M-"},
        {"C", "7", "8", "9", "*"},
        {"<--", "4", "5", "6", "-"},
        {"<\xC4\xD9", "1", "2", "3", "+"},   // the Enter key: "<", a line, a corner
        {"F1", "0", ".", "=", "/"},
    };
    static ScreenDef def = [] {
        const std::string grid_mid = grid_line('\xCC', '\xCD', '\xCE', '\xB9');
        ScreenDef d;
        d.save_screen = true;
        d.colour = WINDOW;
        d.rows = 14;
        d.cols = 33;
        d.help = "Minicalc";
        auto& e = d.elements;
        // The double frame; the key grid's lines and rows draw over its
        // sides from row 3 on and end in its bottom line.
        e.push_back(frame(1, 1, 13, 31, DOUBLE_FRAME));
        e.push_back(screen_string(2, 3, 1, g_sign));
        e.push_back(screen_string(2, 5, calc::DISPLAY_WIDTH, g_display, DISPLAY));
        e.push_back(screen_string(2, 29, 1, g_memory_sign));
        e.push_back(text(3, 1, grid_line('\xCC', '\xCD', '\xCB', '\xB9')));
        for (int k = 0; k < 5; ++k) {
            e.push_back(text(4 + 2 * k, 1, label_line(labels[k])));
            if (k < 4) e.push_back(text(5 + 2 * k, 1, grid_mid));
        }
        e.push_back(text(13, 1, grid_line('\xC8', '\xCD', '\xCA', '\xBC')));
        return d;
    }();
    return def;
}

std::string right_aligned(std::string_view s) {
    const std::size_t w = calc::DISPLAY_WIDTH;
    if (s.size() >= w) return std::string(s.substr(s.size() - w));
    return std::string(w - s.size(), ' ') + std::string(s);
}

void show_state(const calc::State& s) {
    g_sign = std::string(1, s.sign);
    g_display = right_aligned(s.display);
    g_memory_sign = CALC_MEMORY != 0 ? "M" : " ";
}

}  // namespace

void MINICALC() {
    Handler& h = handler();
    CursorKept cursor(h);
    // The keypad's signs are operator keys here, even where the program maps
    // keypad "*" to Esc (the start-up key mapping): a user multiplying on the
    // keypad must not lose the calculation.
    KeyMappedWhileOpen keypad_star(h, key::KP_STAR, key::KP_STAR);
    KeyMappedWhileOpen keypad_plus(h, key::KP_PLUS, key::KP_PLUS);
    KeyMappedWhileOpen keypad_minus(h, key::KP_MINUS, key::KP_MINUS);
    ScreenDef& def = calculator_screen();
    calc::State s;
    Window win;
    auto open_at = [&] {
        def.row = s.row;
        def.col = s.col;
        const CellGrid beneath = h.cells();
        win = h.open(def);
        popup_shadow(h, beneath, h.window_rect());
        h.set_cursor_shape(CursorShape::hidden);
        show_state(s);
    };
    open_at();
    for (;;) {
        const key::Code k = h.read_key();
        switch (calc::press(s, k, CALC_MEMORY)) {
        case calc::Step::go_on: break;
        case calc::Step::refused: TONE(); break;
        case calc::Step::help: break;   // read_key has shown "Minicalc", the screen's help
        case calc::Step::leave: return;
        case calc::Step::moved:
            win.close();   // the screen beneath comes back
            open_at();
            break;
        }
        show_state(s);
    }
}

}  // namespace kova
