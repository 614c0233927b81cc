#include "printing/windows.h"

#include <deque>

namespace kova::printing {

std::string_view kept(std::string s) {
    static std::deque<std::string> texts;
    texts.push_back(std::move(s));
    return texts.back();
}

void add_block_frame(std::vector<screen::Element>& el, int rows, int cols, std::string_view title) {
    constexpr char BLOCK = '\xDB';
    std::string top(static_cast<std::size_t>(cols), BLOCK);
    if (!title.empty()) {
        std::string t = " " + std::string(title) + " ";
        top.replace(static_cast<std::size_t>(centred(cols, t) - 1), t.size(), t);
    }
    el.push_back(screen::text(1, 1, kept(top)));
    std::string_view side = kept(std::string(1, BLOCK));
    for (int r = 2; r < rows; ++r) {
        el.push_back(screen::text(r, 1, side));
        el.push_back(screen::text(r, cols, side));
    }
    el.push_back(screen::text(rows, 1, kept(std::string(static_cast<std::size_t>(cols), BLOCK))));
}

}  // namespace kova::printing
