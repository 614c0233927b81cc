/*
 * Works out what an element shows: its text, the width of that text and the characters of a frame,
 * all from the element's own data without touching the screen.
 */
#include "screen/definition.h"

namespace kova::screen {

std::string element_text(const Element& e) {
    return (e.flags & show::COMPRESSED) ? expand_text(e.text) : std::string(e.text);
}

// Walks the runs by the same rules as expand_text, and must keep doing so or widths and drawn text
// disagree. The bytes 'A', 0xFF, '-', 5 count as 1 + 5 = 6 columns.
int element_text_width(const Element& e) {
    if (!(e.flags & show::COMPRESSED)) return static_cast<int>(e.text.size());
    std::size_t n = 0;
    for (std::size_t i = 0; i < e.text.size(); ++i) {
        if (static_cast<unsigned char>(e.text[i]) != 0xFF) {
            ++n;
            continue;
        }
        if (i + 2 >= e.text.size()) break;   // a run cut short at the end, as expand_text drops it
        n += static_cast<unsigned char>(e.text[i + 2]);
        i += 2;
    }
    return static_cast<int>(n);
}

uint8_t frame_char(const Element& e, int r, int c) {
    if (e.text.size() < 8 || r < 0 || c < 0 || r >= e.rows || c >= e.cols) return 0;
    auto at = [&e](int i) { return static_cast<uint8_t>(e.text[static_cast<std::size_t>(i)]); };
    const bool top = r == 0, bottom = r == e.rows - 1, left = c == 0, right = c == e.cols - 1;
    // Indexes follow the order in which frame() stores the characters. The top row is tested
    // first, so a frame one row high shows only its top line.
    if (top) return left ? at(0) : right ? at(2) : at(1);
    if (bottom) return left ? at(5) : right ? at(7) : at(6);
    if (left) return at(3);
    if (right) return at(4);
    return 0;
}

std::string expand_text(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b != 0xFF) {
            out.push_back(s[i]);
            continue;
        }
        if (i + 2 >= s.size()) break;   // a run cut short at the end
        char c = s[i + 1];
        auto n = static_cast<unsigned char>(s[i + 2]);
        // The repeated character is taken as it is, even when it is 0xFF; a count of 0 adds
        // nothing.
        out.append(n, c);
        i += 2;
    }
    return out;
}

}  // namespace kova::screen
