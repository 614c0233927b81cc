#include "reference/windows.h"

#include <algorithm>
#include <cstring>
#include <deque>

namespace kova::reference {

std::string_view kept(std::string s) {
    // A deque never moves its elements, so the views stay valid.
    static std::deque<std::string> texts;
    texts.push_back(std::move(s));
    return texts.back();
}

namespace {
std::string line(uint8_t l, uint8_t mid, uint8_t r, int cols) {
    std::string s(static_cast<std::size_t>(std::max(cols, 2)), static_cast<char>(mid));
    s.front() = static_cast<char>(l);
    s.back() = static_cast<char>(r);
    return s;
}
}  // namespace

void add_frame(std::vector<screen::Element>& el, int rows, int cols, const Frame& f) {
    el.push_back(screen::text(1, 1, kept(line(f.tl, f.top, f.tr, cols))));
    std::string_view left = kept(std::string(1, static_cast<char>(f.left)));
    std::string_view right = kept(std::string(1, static_cast<char>(f.right)));
    for (int r = 2; r < rows; ++r) {
        el.push_back(screen::text(r, 1, left));
        el.push_back(screen::text(r, cols, right));
    }
    el.push_back(screen::text(rows, 1, kept(line(f.bl, f.bottom, f.br, cols))));
}

void add_rule(std::vector<screen::Element>& el, int row, int cols, const Frame& f) {
    el.push_back(screen::text(row, 1, kept(line(f.rule_left, f.rule, f.rule_right, cols))));
}

void put_typed(char* field, std::size_t width, std::string_view typed) {
    std::memcpy(field, typed.data(), std::min(width, typed.size()));
}

}  // namespace kova::reference
