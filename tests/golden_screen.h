// Golden screens: a whole 80x25 screen, characters and attributes, compared
// with a checked-in text file tests/golden/NAME.txt.
//
//     EXPECT_TRUE(golden_screen(term.grid(), "menu_main"));
//
// compares what the headless terminal presented at its last wait. When the
// screen differs, the failure lists every row that differs (row number,
// expected and actual) and writes the actual screen, in the same format, to
// BUILD/golden-actual/NAME.txt for a side-by-side look.
//
// Regenerating: run the tests with KOVA_UPDATE_GOLDEN=1 in the environment
// (for example `KOVA_UPDATE_GOLDEN=1 ctest -R Golden`); every golden compared
// in that run is written from the screen as it is, and the test passes. Read
// the new file against the screen's layout before checking it in.
//
// The file, UTF-8 text:
//   lines starting with "#": comments, kept as the test wrote them (the
//       first says what the screen is);
//   "text", then 25 rows "RR|<80 cells>|": RR the screen row (01..25), each
//       cell its code page 437 character as the PC draws it (box lines,
//       blocks, the symbol glyphs of codes 1..31); code 0, which the PC also
//       draws blank, is written as U+2400 (SYMBOL FOR NULL) so that it does
//       not read as a blank (32);
//   "attributes" followed by the legend "L=HH ..." (one letter per
//       attribute byte in the screen, in ascending order of the byte: A, B,
//       ... Z, a ... z, 0 ... 9), then 25 rows "RR|<80 letters>|", the letter
//       of each cell's attribute (bits 0-3 foreground, 4-6 background, 7
//       blink), column for column under the text rows.
// The bars at both ends keep trailing blanks visible and safe from editors.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/terminal.h"

namespace kova::test {

namespace golden_detail {

using platform::CellGrid;
using platform::COLS;
using platform::ROWS;

constexpr std::string_view kNull = "\xE2\x90\x80";   // U+2400
constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

inline std::string glyph(uint8_t code) {
    return code == 0 ? std::string(kNull) : std::string(platform::cp437_utf8(code));
}

inline std::string hex2(unsigned v) {
    static const char* d = "0123456789ABCDEF";
    return {d[(v >> 4) & 15], d[v & 15]};
}

inline std::string row_number(int r) { return (r < 10 ? "0" : "") + std::to_string(r); }

inline const CellGrid::value_type& cell(const CellGrid& g, int r, int c) {
    return g[static_cast<std::size_t>((r - 1) * COLS + (c - 1))];
}

inline std::string text_row(const CellGrid& g, int r) {
    std::string s;
    for (int c = 1; c <= COLS; ++c) s += glyph(cell(g, r, c).ch);
    return s;
}

// The file text of a screen.
inline std::string encode(const CellGrid& g, const std::vector<std::string>& comments) {
    std::map<uint8_t, char> letter;
    for (const auto& c : g) letter[c.attr] = 0;
    std::size_t i = 0;
    for (auto& [attr, l] : letter) l = i < kLetters.size() ? kLetters[i++] : '?';
    std::string out;
    for (const std::string& c : comments) out += "# " + c + "\n";
    out += "text\n";
    for (int r = 1; r <= ROWS; ++r) out += row_number(r) + "|" + text_row(g, r) + "|\n";
    out += "attributes";
    for (const auto& [attr, l] : letter) out += std::string(" ") + l + "=" + hex2(attr);
    out += "\n";
    for (int r = 1; r <= ROWS; ++r) {
        out += row_number(r) + "|";
        for (int c = 1; c <= COLS; ++c) out += letter[cell(g, r, c).attr];
        out += "|\n";
    }
    return out;
}

// Splits one row of glyphs into code page 437 codes; false when a glyph is
// not one of the 256 or the count is not 80.
inline bool decode_text_row(std::string_view s, std::array<uint8_t, COLS>& out) {
    static const std::map<std::string, uint8_t, std::less<>> codes = [] {
        std::map<std::string, uint8_t, std::less<>> m;
        // 32 first: codes drawn like a blank (0 only in its own glyph here).
        m[" "] = 32;
        for (int c = 255; c >= 0; --c)
            if (c != 32) m.emplace(glyph(static_cast<uint8_t>(c)), static_cast<uint8_t>(c));
        return m;
    }();
    int col = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        auto it = codes.find(s.substr(i, n));
        if (it == codes.end() || col >= COLS) return false;
        out[static_cast<std::size_t>(col++)] = it->second;
        i += n;
    }
    return col == COLS;
}

struct Parsed {
    CellGrid grid{};
    std::string error;   // empty when the file was read whole
};

inline Parsed decode(const std::string& file) {
    Parsed p;
    std::istringstream in(file);
    std::string line;
    auto next = [&]() {
        while (std::getline(in, line))
            if (!line.starts_with("#")) return true;
        return false;
    };
    auto body = [&](int r, std::string_view& inner) {
        std::string head = row_number(r) + "|";
        if (!line.starts_with(head) || !line.ends_with("|") || line.size() < head.size() + 1) return false;
        inner = std::string_view(line).substr(head.size(), line.size() - head.size() - 1);
        return true;
    };
    if (!next() || line != "text") return p.error = "no \"text\" line", p;
    for (int r = 1; r <= ROWS; ++r) {
        std::string_view inner;
        std::array<uint8_t, COLS> codes{};
        if (!next() || !body(r, inner) || !decode_text_row(inner, codes))
            return p.error = "text row " + row_number(r) + " unreadable: " + line, p;
        for (int c = 1; c <= COLS; ++c) p.grid[static_cast<std::size_t>((r - 1) * COLS + c - 1)].ch = codes[static_cast<std::size_t>(c - 1)];
    }
    if (!next() || !line.starts_with("attributes")) return p.error = "no \"attributes\" line", p;
    std::map<char, uint8_t> attr_of;
    std::istringstream legend(line.substr(10));
    std::string item;
    while (legend >> item) {
        if (item.size() != 4 || item[1] != '=') return p.error = "legend item unreadable: " + item, p;
        attr_of[item[0]] = static_cast<uint8_t>(std::stoi(item.substr(2), nullptr, 16));
    }
    for (int r = 1; r <= ROWS; ++r) {
        std::string_view inner;
        if (!next() || !body(r, inner) || inner.size() != COLS)
            return p.error = "attribute row " + row_number(r) + " unreadable: " + line, p;
        for (int c = 1; c <= COLS; ++c) {
            auto it = attr_of.find(inner[static_cast<std::size_t>(c - 1)]);
            if (it == attr_of.end()) return p.error = "attribute row " + row_number(r) + " has a letter not in the legend", p;
            p.grid[static_cast<std::size_t>((r - 1) * COLS + c - 1)].attr = it->second;
        }
    }
    return p;
}

// Rows that differ, expected against actual; attribute differences as
// column ranges with their bytes.
inline std::string diff(const CellGrid& want, const CellGrid& got) {
    std::string out;
    for (int r = 1; r <= ROWS; ++r) {
        std::string w = text_row(want, r), g = text_row(got, r);
        if (w != g) {
            out += "row " + row_number(r) + " text\n";
            out += "  expected |" + w + "|\n";
            out += "  actual   |" + g + "|\n";
        }
        std::string attrs;
        for (int c = 1; c <= COLS;) {
            uint8_t a = cell(want, r, c).attr, b = cell(got, r, c).attr;
            if (a == b) {
                ++c;
                continue;
            }
            int from = c;
            while (c <= COLS && cell(want, r, c).attr == a && cell(got, r, c).attr == b) ++c;
            attrs += "  columns " + std::to_string(from) + "-" + std::to_string(c - 1) + ": expected " + hex2(a) +
                     ", actual " + hex2(b) + "\n";
        }
        if (!attrs.empty()) out += "row " + row_number(r) + " attributes (text |" + g + "|)\n" + attrs;
    }
    return out;
}

inline std::filesystem::path golden_path(std::string_view name) {
    return std::filesystem::path(KOVA_SOURCE_DIR) / "tests" / "golden" / (std::string(name) + ".txt");
}

inline std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_text(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace golden_detail

// Compares a whole screen with tests/golden/NAME.txt (see the top of this
// file). about: one line saying what the screen is, written into the file
// when it is (re)generated.
inline ::testing::AssertionResult golden_screen(const platform::CellGrid& grid, std::string_view name,
                                                std::string_view about = {}) {
    namespace g = golden_detail;
    const std::filesystem::path path = g::golden_path(name);
    std::vector<std::string> comments{std::string(name) + (about.empty() ? "" : ": " + std::string(about)),
                                      "golden screen, format and regeneration: tests/golden_screen.h"};
    const std::string actual = g::encode(grid, comments);
    const char* update = std::getenv("KOVA_UPDATE_GOLDEN");
    if (update && std::string_view(update) == "1") {
        g::write_text(path, actual);
        return ::testing::AssertionSuccess() << "wrote " << path;
    }
    const std::filesystem::path actual_path =
        std::filesystem::path(KOVA_BINARY_DIR) / "golden-actual" / (std::string(name) + ".txt");
    if (!std::filesystem::exists(path)) {
        g::write_text(actual_path, actual);
        return ::testing::AssertionFailure() << "no golden screen " << path << " (the screen is in " << actual_path
                                             << "; KOVA_UPDATE_GOLDEN=1 writes it)";
    }
    g::Parsed want = g::decode(g::read_text(path));
    if (!want.error.empty()) return ::testing::AssertionFailure() << path << ": " << want.error;
    if (want.grid == grid) return ::testing::AssertionSuccess();
    g::write_text(actual_path, actual);
    return ::testing::AssertionFailure() << "screen differs from " << path << " (actual in " << actual_path
                                         << "; KOVA_UPDATE_GOLDEN=1 rewrites the golden):\n"
                                         << g::diff(want.grid, grid);
}

// A table of golden screens for a value-parameterised test: each case
// prepares the fixture (records, keys) and runs the procedure that shows the
// screen.
//
//     const GoldenCase<MyFixture> CASES[] = {{"name", "what it shows", prepare, run}, ...};
//     INSTANTIATE_TEST_SUITE_P(Screens, MyFixture, ::testing::ValuesIn(CASES), golden_case_name);
template <class Fixture>
struct GoldenCase {
    const char* name;
    const char* about;
    void (*prepare)(Fixture&);
    void (*run)();
};
template <class Fixture>
void PrintTo(const GoldenCase<Fixture>& c, std::ostream* os) {
    *os << c.name;
}
inline constexpr auto golden_case_name = [](const auto& info) { return std::string(info.param.name); };

}  // namespace kova::test
