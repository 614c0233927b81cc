#include "library/calculator.h"

#include <charconv>
#include <cmath>
#include <cstdio>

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
