/*
 * Builds report text out of pieces and writes it page by page to an output. Small functions make
 * the pieces, a Detail strings them together and counts its line feeds, and a Report uses that
 * count to decide whether the next detail still fits on the page. Text gathers in a buffer and
 * goes out in large chunks, so flush() or close() has to run to bring the rest to the output.
 * Both, like print(), do nothing while the output is not open.
 */
#include "reports/machinery.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "records/dates.h"

namespace kova::reports {

namespace {

constexpr char LINE = '\xC4';
constexpr char DOUBLE_LINE = '\xCD';
constexpr std::size_t WRITE_CHUNK = 64 * 1024;   // bytes gathered before they go to the output

}  // namespace

Detail::Detail(std::initializer_list<Piece> pieces) : Detail(std::vector<Piece>(pieces)) {}

// The height is counted once, here, from literal text only: a line feed inside a field's value
// does not add to it, and paging relies on this number.
Detail::Detail(std::vector<Piece> pieces) : pieces_(std::move(pieces)) {
    for (const Piece& p : pieces_)
        if (p.kind == Piece::Kind::text) height_ += static_cast<int>(std::count(p.literal.begin(), p.literal.end(), '\n'));
}

std::string number_text(long long value, int width, bool blank_zero) {
    if (width <= 0) return {};
    if (value == 0 && blank_zero) return std::string(static_cast<std::size_t>(width), ' ');
    std::string digits = std::to_string(value);
    // The minus sign takes a position too: -42 in width 5 gives two blanks and "-42", in width 2
    // it gives "**".
    if (static_cast<int>(digits.size()) > width) return std::string(static_cast<std::size_t>(width), '*');
    return std::string(static_cast<std::size_t>(width) - digits.size(), ' ') + digits;
}

void Detail::fill(std::string& out) const {
    for (const Piece& p : pieces_) {
        switch (p.kind) {
            case Piece::Kind::text:
                out += p.literal;
                break;
            case Piece::Kind::string: {
                const std::size_t w = static_cast<std::size_t>(p.width);
                // The field's bytes are read only now, so the variable must outlive the detail. A
                // field of 4 bytes in width 10 gives the 4 bytes and 6 blanks; width 3 cuts it to
                // 3.
                const std::size_t n = std::min(w, p.length);
                out.append(p.chars, n);
                out.append(w - n, ' ');
                break;
            }
            case Piece::Kind::number:
                out += number_text(p.value(), p.width, p.blank_zero);
                break;
            case Piece::Kind::date: {
                const long long v = p.value();
                out += v == 0 ? std::string(8, ' ') : date_text(static_cast<LONG>(v));
                break;
            }
            case Piece::Kind::time: {
                const long long v = p.value();
                out += v == 0 ? std::string(5, ' ') : time_text(static_cast<LONG>(v));
                break;
            }
        }
    }
}

Piece lit(std::string_view text) {
    Piece p;
    p.literal = std::string(text);
    p.width = static_cast<int>(text.size());
    return p;
}

Piece blanks(int n) { return lit(std::string(static_cast<std::size_t>(n), ' ')); }
Piece rule(int n) { return lit(std::string(static_cast<std::size_t>(n), LINE)); }
Piece double_rule(int n) { return lit(std::string(static_cast<std::size_t>(n), DOUBLE_LINE)); }
Piece bar() { return lit("\xB3"); }

std::vector<Piece> join(std::initializer_list<std::vector<Piece>> parts) {
    std::vector<Piece> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Piece rules(std::initializer_list<int> runs) {
    std::string s;
    bool line = true;
    for (int n : runs) {
        // Runs of 3, 2 and 4 give three lines, two blanks, four lines; a first run of 0 makes the
        // rule start with blanks.
        s.append(static_cast<std::size_t>(n), line ? LINE : ' ');
        line = !line;
    }
    return lit(s);
}

Piece num(int width, std::function<long long()> value, bool blank_zero) {
    Piece p;
    p.kind = Piece::Kind::number;
    p.value = std::move(value);
    p.width = width;
    p.blank_zero = blank_zero;
    return p;
}

Piece date(std::function<long long()> value) {
    Piece p;
    p.kind = Piece::Kind::date;
    p.value = std::move(value);
    p.width = 8;
    return p;
}

Piece time(std::function<long long()> value) {
    Piece p;
    p.kind = Piece::Kind::time;
    p.value = std::move(value);
    p.width = 5;
    return p;
}

// ---- Report -----------------------------------------------------------------------

bool Report::open(std::string_view destination) {
    buffer_.clear();
    if (!out_.open(destination)) return false;
    REPORT_LINE = 1;
    REPORT_PAGE = 0;
    count_ = 0;
    if (layout_.header) page_header();
    return true;
}

void Report::write(const Detail& d) {
    d.fill(buffer_);
    if (buffer_.size() >= WRITE_CHUNK) {
        out_.write(buffer_);
        buffer_.clear();
    }
}

void Report::page_header() {
    // The page number is a SHORT: it stops at its largest value (and prints
    // as stars, too wide for its positions) instead of wrapping to negative.
    if (REPORT_PAGE < INT16_MAX) ++REPORT_PAGE;
    // Page and line are set before the header is written, because its fields may read them while
    // it is being filled.
    REPORT_LINE = 1;
    write(*layout_.header);
    REPORT_LINE = static_cast<SHORT>(layout_.header->height() + 1);
    count_ = 0;
}

void Report::page_footer() {
    if (!layout_.footer) return;
    buffer_ += '\r';
    // With a page length of 50 and 47 lines written, 3 line feeds bring the footer to its fixed
    // place; a page at or past its length gets none.
    const int pad = std::max(0, layout_.page_length - count_);
    buffer_.append(static_cast<std::size_t>(pad), '\n');
    count_ += pad;
    write(*layout_.footer);
    count_ += layout_.footer->height();
}

void Report::print(const Detail& d) {
    if (!out_.is_open()) return;
    const int h = d.height();
    if (layout_.page_length != 0 && count_ + h > layout_.page_length) {
        // A detail taller than the page is still printed whole, which leaves the count past the
        // page length; the footer is then skipped.
        if (count_ <= layout_.page_length) page_footer();
        if (layout_.header) page_header();
        else count_ = 0;
    }
    write(d);
    count_ += h;
    REPORT_LINE = static_cast<SHORT>(REPORT_LINE + h);
}

void Report::flush() {
    if (!out_.is_open()) return;
    out_.write(buffer_);
    buffer_.clear();
    out_.flush();
}

void Report::close() {
    if (!out_.is_open()) return;
    // The footer goes into the buffer, so it has to come before the last write.
    page_footer();
    out_.write(buffer_);
    buffer_.clear();
    out_.close();
}

}  // namespace kova::reports
