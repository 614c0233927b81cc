#include "printing/view_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <cerrno>

#include "library/report_output.h"
#include "platform/dos.h"
#include "platform/filelock.h"
#include "platform/files.h"
#include "printing/printer_control.h"
#include "records/errors.h"

namespace kova::printing {

namespace {

constexpr char LF = 10, FF = 12, CR = 13;
constexpr std::size_t BLOCK = 1 << 20;   // bytes the forward pass reads at a time
// Bytes one line can take with what decides its end: the longest content,
// a marker begun at its last byte, the LF and the CR after it.
constexpr std::size_t LINE_WINDOW = MAX_LINE + MARKER_LENGTH + 2;
constexpr unsigned char FILL = 255;

// Where in a buffer the search for the next FF found one (npos: not yet
// looked; n: none further in the buffer).
struct FfCache {
    std::size_t at = std::string::npos;
};

// Whether a marker begins at b[p]: a byte 1..19 and 29 fill bytes. more is
// set when the buffer ends before that can be told (and more may follow).
bool marker_at(const char* b, std::size_t n, std::size_t p, bool at_eof, bool& more) {
    auto c = static_cast<unsigned char>(b[p]);
    if (c < 1 || c > 19) return false;
    std::size_t last = p + MARKER_LENGTH - 1;
    std::size_t stop = std::min(last + 1, n);
    for (std::size_t q = p + 1; q < stop; ++q)
        if (static_cast<unsigned char>(b[q]) != FILL) return false;
    if (last >= n) {
        if (!at_eof) more = true;
        return false;
    }
    return true;
}

enum class Ext { complete, more };

// The extent of the line beginning at b[i]: content [i, content_end) and the
// start of the next line (buffer positions). more: the buffer ends before
// the line's end can be told.
Ext extent(const char* b, std::size_t n, std::size_t i, bool at_eof, FfCache& ff,
           std::size_t& content_end, std::size_t& next) {
    bool more = false;
    std::size_t j = i;
    if (j < n && b[j] == FF) {
        bool m = marker_at(b, n, j, at_eof, more);
        if (more) return Ext::more;
        if (!m) j = i + 1;   // a page break: its FF is the line's first byte
    }
    const std::size_t limit = i + MAX_LINE;   // a line end may stand here at the latest
    for (;;) {
        const std::size_t end_search = std::min(limit + 1, n);
        std::size_t p = end_search;
        if (j < end_search) {
            const void* lf = std::memchr(b + j, LF, end_search - j);
            if (lf) p = static_cast<std::size_t>(static_cast<const char*>(lf) - b);
            if (ff.at == std::string::npos || (ff.at < j && ff.at != n)) {
                const void* f = std::memchr(b + j, FF, n - j);
                ff.at = f ? static_cast<std::size_t>(static_cast<const char*>(f) - b) : n;
            }
            if (ff.at < p) p = ff.at;
        }
        if (p < end_search) {
            bool m = marker_at(b, n, p, at_eof, more);
            if (more) return Ext::more;
            if (m) {
                j = p + MARKER_LENGTH;
                if (j > limit + 1) {   // the marker would pass the cut: cut before it
                    content_end = next = p;
                    return Ext::complete;
                }
                continue;
            }
            content_end = p;
            if (b[p] == FF) {
                next = p;
                return Ext::complete;
            }
            next = p + 1;
            if (next < n) {
                if (b[next] == CR) ++next;
            } else if (!at_eof) {
                return Ext::more;
            }
            return Ext::complete;
        }
        if (limit + 1 <= n) {
            // 1023 bytes without a line end: cut, before a marker that would straddle.
            std::size_t cut = limit;
            for (std::size_t q = std::max(i + 1, limit >= MARKER_LENGTH ? limit - MARKER_LENGTH + 1 : 0);
                 q < limit; ++q) {
                bool m2 = false;
                if (marker_at(b, n, q, true, m2)) {
                    cut = q;
                    break;
                }
            }
            content_end = next = cut;
            return Ext::complete;
        }
        if (!at_eof) return Ext::more;
        content_end = next = n;
        return Ext::complete;
    }
}

// Letters a to z as capitals.
inline unsigned char fold(unsigned char c) {
    return static_cast<unsigned char>(c - ((static_cast<unsigned char>(c - 'a') < 26u) ? 32 : 0));
}

// The visible bytes of a line's content: markers, CRs and a page break's FF left out.
template <class Fn>
void visible(const char* b, std::size_t n, Fn&& fn) {
    std::size_t p = 0;
    if (n > 0 && b[0] == FF) {
        bool more = false;
        if (!marker_at(b, n, 0, true, more)) p = 1;
    }
    while (p < n) {
        auto c = static_cast<unsigned char>(b[p]);
        if (c >= 1 && c <= 19) {
            bool more = false;
            if (marker_at(b, n, p, true, more)) {
                p += MARKER_LENGTH;
                continue;
            }
        }
        if (c == static_cast<unsigned char>(CR)) {
            ++p;
            continue;
        }
        fn(c);
        ++p;
    }
}

}  // namespace

bool ViewFile::open(const std::string& path) {
    close();
    int e = 0;
    fd_ = platform::open_for_reading(path, e);
    if (!fd_.ok()) {
        // A missing file in a directory that is there is "file not found".
        std::string d = platform::directory_of(path);
        int code = e == ENOENT && platform::path_kind(d.empty() ? "." : d) == platform::PathKind::directory
                       ? err::FILE_NOT_FOUND
                       : platform::error_code_of_errno(e);
        set_error(code, path + ": cannot be opened for reading");
        return false;
    }
    path_ = path;
    size_ = std::max<int64_t>(platform::file_size(fd_.get()), 0);
    wide_ = size_ > static_cast<int64_t>(std::numeric_limits<uint32_t>::max());
    CLRERR();
    return true;
}

void ViewFile::close() {
    fd_.reset();
    narrow_ = {};
    wide_index_ = {};
    block_ = {};
    count_ = 0;
    scan_ = 0;
    ended_ = false;
    size_ = 0;
}

void ViewFile::push(int64_t start) {
    if (!wide_ && start > static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) {
        wide_index_.assign(narrow_.begin(), narrow_.end());
        narrow_ = {};
        wide_ = true;
    }
    if (wide_) wide_index_.push_back(static_cast<uint64_t>(start));
    else narrow_.push_back(static_cast<uint32_t>(start));
    ++count_;
}

int64_t ViewFile::offset(LONG line) const {
    auto i = static_cast<std::size_t>(line - 1);
    return wide_ ? static_cast<int64_t>(wide_index_[i]) : static_cast<int64_t>(narrow_[i]);
}

LONG ViewFile::line_at(int64_t off) const {
    std::size_t lo = 0, hi = count_;   // first line whose start is above off
    while (lo < hi) {
        std::size_t mid = lo + (hi - lo) / 2;
        if (offset(static_cast<LONG>(mid + 1)) <= off) lo = mid + 1;
        else hi = mid;
    }
    return static_cast<LONG>(lo);
}

bool ViewFile::scan_block() {
    if (ended_ || !fd_.ok()) return false;
    if (block_.size() != BLOCK) block_.resize(BLOCK);
    int64_t got = platform::read_at(fd_.get(), block_.data(), BLOCK, scan_);
    if (got < 0) {
        set_error(err::UNKNOWN_DOS_ERROR, path_ + ": read failed");
        return false;
    }
    const auto n = static_cast<std::size_t>(got);
    const bool at_eof = got < static_cast<int64_t>(BLOCK) || scan_ + got >= size_;
    const char* b = block_.data();
    std::size_t i = 0;
    FfCache ff;
    while (i < n) {
        std::size_t content_end = 0, next = 0;
        if (extent(b, n, i, at_eof, ff, content_end, next) == Ext::more) break;
        push(scan_ + static_cast<int64_t>(i));
        i = next;
    }
    scan_ += static_cast<int64_t>(i);
    if (at_eof && i >= n) {
        ended_ = true;
        if (scan_ > size_) size_ = scan_;
    }
    return !ended_;
}

bool ViewFile::ensure(LONG line) {
    if (line < 1 || !fd_.ok()) return false;
    while (count_ < static_cast<std::size_t>(line) && !ended_)
        if (!scan_block() && !ended_) return false;
    return count_ >= static_cast<std::size_t>(line);
}

LONG ViewFile::index_all() {
    while (!ended_ && scan_block()) {}
    return indexed();
}

bool ViewFile::line_bytes(LONG line, std::string& buf, Extent* ext) {
    buf.clear();
    if (!ensure(line)) return false;
    const int64_t start = offset(line);
    char b[LINE_WINDOW];
    int64_t got = platform::read_at(fd_.get(), b, sizeof b, start);
    if (got < 0) {
        set_error(err::UNKNOWN_DOS_ERROR, path_ + ": read failed");
        return false;
    }
    const auto n = static_cast<std::size_t>(got);
    FfCache ff;
    std::size_t content_end = n, next = n;
    extent(b, n, 0, true, ff, content_end, next);
    buf.assign(b, content_end);
    if (ext) {
        ext->content_end = start + static_cast<int64_t>(content_end);
        ext->next = start + static_cast<int64_t>(next);
    }
    return true;
}

bool ViewFile::read(LONG line, int start_col, int width, ViewLine& out) {
    out.text.clear();
    out.page_break = false;
    std::string raw;
    if (!line_bytes(line, raw)) return false;
    if (!raw.empty() && raw[0] == FF) {
        bool more = false;
        out.page_break = !marker_at(raw.data(), raw.size(), 0, true, more);
    }
    if (out.page_break) return true;
    int col = 0;
    const int first = std::max(start_col, 1);
    visible(raw.data(), raw.size(), [&](unsigned char c) {
        ++col;
        if (col >= first && static_cast<int>(out.text.size()) < width) out.text.push_back(static_cast<char>(c));
    });
    return true;
}

int ViewFile::longest(LONG first, int count) {
    int best = 0;
    std::string raw;
    for (LONG l = first; l < first + count; ++l) {
        if (!line_bytes(l, raw)) break;
        if (!raw.empty() && raw[0] == FF) {
            bool more = false;
            if (!marker_at(raw.data(), raw.size(), 0, true, more)) continue;
        }
        int len = 0;
        visible(raw.data(), raw.size(), [&](unsigned char) { ++len; });
        best = std::max(best, len);
    }
    return best;
}

bool ViewFile::exact_match(LONG line, std::string_view folded) {
    std::string raw, text;
    if (!line_bytes(line, raw)) return false;
    visible(raw.data(), raw.size(), [&](unsigned char c) { text.push_back(static_cast<char>(fold(c))); });
    return text.find(folded) != std::string::npos;
}

LONG ViewFile::search(std::string_view text, LONG line) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.empty() || !ensure(line)) return 0;
    std::string pat;
    bool plain = true;   // no byte that visible text can hold only around markers
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        pat.push_back(static_cast<char>(fold(c)));
        if (c < 32 || c == FILL) plain = false;
    }
    if (!plain) {
        for (LONG l = line; ensure(l); ++l)
            if (exact_match(l, pat)) return l;
        return 0;
    }
    std::vector<char> raw(BLOCK), folded(BLOCK);
    int64_t pos = offset(line);
    for (;;) {
        int64_t got = platform::read_at(fd_.get(), raw.data(), BLOCK, pos);
        if (got < 0) {
            set_error(err::UNKNOWN_DOS_ERROR, path_ + ": read failed");
            return 0;
        }
        if (got == 0) return 0;
        // The region: the whole lines that lie in what was read.
        while (!ended_ && scan_ <= pos + got)
            if (!scan_block()) break;
        int64_t end = pos + got;
        if (!(ended_ && end >= scan_)) {
            LONG last = line_at(end);
            if (last >= 1 && offset(last) > pos) end = offset(last);
        }
        const auto m = static_cast<std::size_t>(end - pos);
        const auto* src = reinterpret_cast<const unsigned char*>(raw.data());
        auto* dst = reinterpret_cast<unsigned char*>(folded.data());
        for (std::size_t k = 0; k < m; ++k) dst[k] = fold(src[k]);

        // The first match in the raw text that lies within one line.
        LONG hit = 0;
        std::size_t from = 0;
        while (from + pat.size() <= m) {
            const void* h = memmem(folded.data() + from, m - from, pat.data(), pat.size());
            if (!h) break;
            const auto at = static_cast<std::size_t>(static_cast<const char*>(h) - folded.data());
            const int64_t off = pos + static_cast<int64_t>(at);
            LONG l = line_at(off);
            std::string bytes;
            Extent ext;
            if (l >= 1 && line_bytes(l, bytes, &ext) && off + static_cast<int64_t>(pat.size()) <= ext.content_end) {
                hit = l;
                break;
            }
            from = at + 1;
        }
        // Lines before it whose visible text closes up around a marker or a
        // stray CR may hold the text where the raw bytes do not.
        const std::size_t limit = hit ? static_cast<std::size_t>(offset(hit) - pos) : m;
        std::vector<LONG> doubtful;
        auto note = [&](unsigned char byte) {
            std::size_t k = 0;
            while (k < limit) {
                const void* f = std::memchr(src + k, byte, limit - k);
                if (!f) break;
                k = static_cast<std::size_t>(static_cast<const unsigned char*>(f) - src);
                bool counts = true;
                if (byte == static_cast<unsigned char>(CR)) {
                    auto edge = [](unsigned char x) { return x == LF || x == FF || x == CR; };
                    counts = k > 0 && k + 1 < m && !edge(src[k - 1]) && !edge(src[k + 1]);
                }
                if (counts) {
                    LONG l = line_at(pos + static_cast<int64_t>(k));
                    if (doubtful.empty() || doubtful.back() != l) doubtful.push_back(l);
                    // the rest of that line is checked whole
                    k = static_cast<std::size_t>(std::min<int64_t>(
                        l < indexed() ? offset(l + 1) - pos : static_cast<int64_t>(limit), static_cast<int64_t>(limit)));
                    continue;
                }
                ++k;
            }
        };
        note(FILL);
        note(static_cast<unsigned char>(CR));
        std::sort(doubtful.begin(), doubtful.end());
        for (LONG l : doubtful)
            if (l >= line && exact_match(l, pat)) return l;
        if (hit) return hit;
        if (ended_ && end >= scan_) return 0;
        pos = end;
    }
}

bool ViewFile::print(std::string_view device, LONG from, LONG to, const PC__Record& rec,
                     long rec_length) {
    if (rec_length != static_cast<long>(sizeof(PC__Record))) return true;
    ReportOutput out;
    if (!out.open(device)) return false;
    if (from < 1) from = 1;
    if (from > to || !ensure(from)) {
        out.close();
        return errorcode() == 0;
    }
    const int64_t start = offset(from);
    const int64_t stop = ensure(to + 1) ? offset(to + 1) : std::max(size_, scan_);
    std::vector<char> buf(64 * 1024);
    int64_t pos = start;
    std::string piece;
    while (pos < stop) {
        auto want = static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(buf.size()), stop - pos));
        int64_t got = platform::read_at(fd_.get(), buf.data(), want, pos);
        if (got <= 0) {
            if (got < 0) set_error(err::UNKNOWN_DOS_ERROR, path_ + ": read failed");
            break;
        }
        const auto n = static_cast<std::size_t>(got);
        const bool last = pos + got >= stop;
        piece.clear();
        std::size_t k = 0;
        for (; k < n; ++k) {
            auto c = static_cast<unsigned char>(buf[k]);
            if (c >= 1 && c <= 19) {
                bool more = false;
                if (marker_at(buf.data(), n, k, last, more)) {
                    piece.append(control_string(rec, c).data(), CONTROL_LENGTH);
                    k += MARKER_LENGTH - 1;
                    continue;
                }
                if (more) break;   // a marker may straddle: read again from here
            }
            piece.push_back(static_cast<char>(c));
        }
        out.write(piece);
        pos += static_cast<int64_t>(k);
    }
    out.close();
    return errorcode() == 0;
}

// ---- The module routines -----------------------------------------------------------

ViewFile& view_module() {
    static ViewFile f;
    return f;
}

bool VIEWOPEN__(std::string_view name) {
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    return view_module().open(std::string(name));
}

int VIEWREAD__(LONG line, std::string& text, int start_col, int width, LONG& indexed, BYTE& ended) {
    ViewLine l;
    bool ok = view_module().read(line, start_col, width, l);
    text = l.page_break ? std::string(static_cast<std::size_t>(std::max(width, 0)), '\x16') : l.text;
    indexed = view_module().indexed();
    ended = view_module().ended() ? 1 : 0;
    return ok ? 1 : 0;
}

int VIEWLEN__(LONG first, int count, LONG& indexed, BYTE& ended) {
    int n = view_module().longest(first, count);
    indexed = view_module().indexed();
    ended = view_module().ended() ? 1 : 0;
    return n;
}

LONG VIEWSEARCH__(std::string_view text, LONG line, LONG& indexed, BYTE& ended) {
    LONG r = view_module().search(text, line);
    indexed = view_module().indexed();
    ended = view_module().ended() ? 1 : 0;
    return r;
}

void VIEWPRINT__(std::string_view device, LONG from, LONG to, const PC__Record& rec, long rec_length) {
    view_module().print(device, from, to, rec, rec_length);
}

void VIEWCLOSE__() { view_module().close(); }

}  // namespace kova::printing
