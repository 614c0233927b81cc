// The viewer's module: a text file read through a line index that is built
// while the reader moves forward. The file is never read whole: only the
// lines up to the one asked for are indexed, in one forward pass, and a line
// already indexed is read with one positioned read.
//
// Lines:
//   - A line ends at a line feed (LF); one carriage return (CR) right after
//     the LF belongs to the same line end. Other CRs are never shown.
//   - A line longer than 1023 bytes is cut: its first 1023 bytes are one
//     line and the rest starts the next (a printer-code marker is never cut:
//     the cut comes before it).
//   - A form feed (FF) ends the line before it; a line that begins with a FF
//     is a page break.
//   - Printer-code markers (a byte 1..19 followed by 29 bytes of 255) are
//     invisible: skipped when a line is shown, measured or searched, never a
//     column; an LF, FF or CR that begins a marker is not a line end.
//   - A last line without a line end is a line; an empty file has none.
//
// The index keeps the file offset where each line begins: 4 bytes a line
// for a file under 4 GiB, 8 above. It lives in memory, owned by the
// ViewFile, so two stations viewing reports of one directory never share it.
//
// Line numbers count from 1. Errors go to the error state (records/errors.h).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/report_files.h"
#include "model/declarations.h"
#include "records/fields.h"

namespace kova::printing {

constexpr int MAX_LINE = 1023;     // bytes of a line before it is cut
constexpr int MARKER_LENGTH = 30;  // a marker byte and its 29 fill bytes

// What reading one line gives.
struct ViewLine {
    std::string text;         // the visible characters asked for
    bool page_break = false;  // the line begins with a form feed
};

class ViewFile {
public:
    // window: the bytes the forward pass maps (or reads) at a time.
    explicit ViewFile(std::size_t window = 32 << 20) : window_(window) {}
    ViewFile(const ViewFile&) = delete;
    ViewFile& operator=(const ViewFile&) = delete;

    // VIEWOPEN__: opens the file for reading and starts its index. False
    // with the error state set when it cannot be opened.
    bool open(const std::string& path);
    bool is_open() const { return fd_.ok(); }
    // VIEWCLOSE__: closes the file and drops the index.
    void close();

    // VIEWREAD__: the visible characters of the line from column start_col
    // (from 1) on, at most width of them. False with the text empty when the
    // line lies beyond the end (ended() is then set). Lines up to it are
    // indexed first.
    bool read(LONG line, int start_col, int width, ViewLine& out);
    // VIEWLEN__: the greatest visible length among count lines from first;
    // page breaks are not counted.
    int longest(LONG first, int count);
    // VIEWSEARCH__: the first line at or after `line` whose visible text
    // holds text (trailing blanks dropped; letters a-z compared as capitals),
    // 0 when none does. Lines searched are indexed on the way.
    LONG search(std::string_view text, LONG line);
    // VIEWPRINT__: copies lines from..to with their line ends as stored to
    // the destination (through the report output: created anew, "+"
    // appends, printer ports spooled), every marker replaced by the 30 bytes
    // of its control string in rec. Nothing happens unless rec_length is
    // 606. False with the error state set when writing failed.
    bool print(std::string_view device, LONG from, LONG to, const PC__Record& rec,
               long rec_length);

    // Indexes the whole file (Ctrl-PgDn); the number of lines.
    LONG index_all();
    LONG indexed() const { return static_cast<LONG>(index_.size()); }
    bool ended() const { return ended_; }
    // Bytes the index takes a line (4 or 8).
    int index_width() const { return index_.wide() ? 8 : 4; }
    int64_t size() const { return size_; }

private:
    struct Extent {
        int64_t content_end = 0;  // offset after the line's last content byte
        int64_t next = 0;         // offset where the next line begins
    };
    // Scans forward from scan_ until `line` is indexed or the end is met.
    bool ensure(LONG line);
    // One block of the forward pass: reads from scan_ and indexes the lines
    // that lie whole in it. False when the file ended or could not be read.
    bool scan_block();
    // The line's content (raw bytes, line end excluded) into buf.
    bool line_bytes(LONG line, std::string& buf, Extent* ext = nullptr);
    int64_t offset(LONG line) const;
    void push(int64_t start);
    LONG line_at(int64_t off) const;   // the indexed line holding offset off
    bool exact_match(LONG line, std::string_view folded);

    // The line starts, in chunks of 65,536 so that growing never copies
    // and never holds more than one chunk beyond what is used.
    class LineIndex {
    public:
        void clear();
        void push(int64_t start) {
            if (!wide_ && fill_ < CHUNK && static_cast<uint64_t>(start) <= 0xFFFFFFFFu) {
                current_[fill_++] = static_cast<uint32_t>(start);
                ++count_;
                return;
            }
            push_slow(start);
        }
        int64_t at(std::size_t i) const;
        std::size_t size() const { return count_; }
        bool wide() const { return wide_; }
        void set_wide(bool w) { wide_ = w; }
    private:
        void push_slow(int64_t start);
        static constexpr std::size_t CHUNK = 1 << 16;
        bool wide_ = false;
        uint32_t* current_ = nullptr;   // the narrow chunk being filled
        std::size_t fill_ = CHUNK;      // entries used in it
        std::vector<std::unique_ptr<uint32_t[]>> narrow_;
        std::vector<std::unique_ptr<uint64_t[]>> wide_chunks_;
        std::size_t count_ = 0;
    };
    // Indexes the lines that lie whole in b (n bytes read at scan_); at_eof:
    // nothing follows them. Moves scan_ past them; sets ended_ at the end.
    void index_buffer(const char* b, std::size_t n, bool at_eof);

    platform::Fd fd_;
    std::string path_;
    int64_t size_ = 0;
    LineIndex index_;
    int64_t scan_ = 0;        // where the first line not yet indexed begins
    bool ended_ = false;      // every line is indexed
    std::vector<char> block_; // the forward pass's read buffer
    std::size_t window_;
    std::size_t step_ = 0;    // the next window: small at first, so the first page comes at once
};

// The module's routines by their names, over the one file the viewer has
// open (VIEW_ opens and closes it).
ViewFile& view_module();
bool VIEWOPEN__(std::string_view name);
int VIEWREAD__(LONG line, std::string& text, int start_col, int width, LONG& indexed, BYTE& ended);
int VIEWLEN__(LONG first, int count, LONG& indexed, BYTE& ended);
LONG VIEWSEARCH__(std::string_view text, LONG line, LONG& indexed, BYTE& ended);
void VIEWPRINT__(std::string_view device, LONG from, LONG to, const PC__Record& rec, long rec_length);
void VIEWCLOSE__();

}  // namespace kova::printing
