// The report machinery: a report is a page layout (page header, page footer,
// page length) and details, each a fixed block of text with fields, written
// to the report output (library/report_output.h).
//
// A detail is data: a list of pieces written one after the other. Literal
// pieces carry the text and the line controls (LF 10, CR 13, FF 12) in the
// order they are written; field pieces take the value of a variable when
// the detail is printed:
//   str(width, field)     a string, cut or padded with blanks to the width
//   num(width, fn)        a number right-aligned in width positions, leading
//                         zeros shown as blanks; blank_zero: a zero prints as
//                         blanks. A number wider than its positions prints as
//                         width stars ("*****"), never cut or wrapped.
//   date(fn), time(fn)    mm/dd/yy (8) and hh:mm (5); 0 prints as blanks
// A detail's height is the number of line feeds it contains.
//
// Paging (print): when the page length is not 0 and the lines written since
// the last page header plus the detail's height exceed the page length, the
// page footer is printed (padded: one CR, then LF down to the page length)
// unless the page is already over-full, and the next page header follows.
// The page header adds 1 to REPORT_PAGE; REPORT_LINE is the line of the page
// the next detail starts on.
#pragma once
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "library/report_output.h"
#include "records/fields.h"

namespace kova {

// The page number (incremented before each page header) and the line of the
// page the next detail starts on. Both keep their last values until the next
// report opens.
inline SHORT REPORT_PAGE = 0;
inline SHORT REPORT_LINE = 0;

namespace reports {

struct Piece {
    enum class Kind { text, string, number, date, time };
    Kind kind = Kind::text;
    std::string literal;                  // text
    const char* chars = nullptr;          // string: the field's bytes
    std::size_t length = 0;               // string: the field's width in the record
    std::function<long long()> value;     // number, date, time
    int width = 0;                        // positions written (text: its size)
    bool blank_zero = false;
};

class Detail {
public:
    Detail() = default;
    Detail(std::initializer_list<Piece> pieces);
    explicit Detail(std::vector<Piece> pieces);
    int height() const { return height_; }
    // Appends the detail, its fields filled from their variables, to out.
    void fill(std::string& out) const;
    const std::vector<Piece>& pieces() const { return pieces_; }

private:
    std::vector<Piece> pieces_;
    int height_ = 0;
};

// ---- Pieces ---------------------------------------------------------------------
Piece lit(std::string_view text);          // literal bytes, line controls included
Piece blanks(int n);
Piece rule(int n);                         // n horizontal lines (code 196)
Piece double_rule(int n);                  // n double horizontal lines (code 205)
// A rule with gaps: lines, blanks, lines, blanks, ... (runs of 196 and of blanks).
Piece rules(std::initializer_list<int> runs);
Piece bar();                               // the vertical line (code 179)
// Runs of pieces one after the other (a shared start of several headers).
std::vector<Piece> join(std::initializer_list<std::vector<Piece>> parts);
template <std::size_t N>
Piece str(int width, const Str<N>& field) {
    Piece p;
    p.kind = Piece::Kind::string;
    p.chars = field.data();
    p.length = N;
    p.width = width;
    return p;
}
Piece num(int width, std::function<long long()> value, bool blank_zero = false);
Piece date(std::function<long long()> value);
Piece time(std::function<long long()> value);
constexpr bool BLANK_ZERO = true;

// A number in width positions: right-aligned, blanks for a zero when
// blank_zero, width stars when it does not fit.
std::string number_text(long long value, int width, bool blank_zero);

// ---- Reports --------------------------------------------------------------------
struct Layout {
    int page_length = 0;           // lines the details may fill on a page; 0: no paging
    const Detail* header = nullptr;
    const Detail* footer = nullptr;
};

class Report {
public:
    explicit Report(const Layout& layout) : layout_(layout) {}
    ~Report() { out_.close(); }
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    // Opens the output on the destination ("+" appends), sets REPORT_LINE to
    // 1 and REPORT_PAGE to 0 and prints the first page header. False when
    // the destination can be neither opened nor created: the error code
    // tells why, and nothing is written.
    bool open(std::string_view destination);
    bool is_open() const { return out_.is_open(); }
    // Prints the detail, breaking the page first when it does not fit.
    void print(const Detail& d);
    // The page footer of the last page, padded to the page length; closes.
    void close();
    // Writes what is buffered through to the file (before another output
    // appends to the same file).
    void flush();
    int page_count() const { return count_; }

private:
    void page_header();
    void page_footer();
    void write(const Detail& d);

    const Layout& layout_;
    ReportOutput out_;
    std::string buffer_;
    int count_ = 0;   // lines written since the last page header
};

}  // namespace reports
}  // namespace kova
