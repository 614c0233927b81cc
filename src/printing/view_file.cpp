#include "printing/view_file.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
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
constexpr std::size_t BLOCK = 1 << 20;   // bytes a search reads at a time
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

// The LF and FF bytes among the 64 from p in b[0, n), as bits (bit k:
// b[p + k]); bytes at or past n count as none.
uint64_t breaks64(const char* b, std::size_t n, std::size_t p) {
    uint64_t m = 0;
#if defined(__SSE2__)
    if (p + 64 <= n) {
        const __m128i lf = _mm_set1_epi8(LF), ff = _mm_set1_epi8(FF);
        for (int q = 0; q < 4; ++q) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + p + 16 * q));
            const auto bits = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, ff))));
            m |= static_cast<uint64_t>(bits) << (16 * q);
        }
        return m;
    }
#endif
    for (std::size_t k = 0; k < 64 && p + k < n; ++k)
        if (b[p + k] == LF || b[p + k] == FF) m |= uint64_t{1} << k;
    return m;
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

void ViewFile::LineIndex::clear() {
    narrow_.clear();
    wide_chunks_.clear();
    count_ = 0;
    current_ = nullptr;
    fill_ = CHUNK;
}

void ViewFile::LineIndex::push_slow(int64_t start) {
    if (!wide_ && start > static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) {
        // The file grew past 4 GiB while it was indexed: 8 bytes a line from now on.
        std::vector<std::unique_ptr<uint64_t[]>> w;
        for (std::size_t c = 0; c < narrow_.size(); ++c) {
            w.push_back(std::make_unique<uint64_t[]>(CHUNK));
            for (std::size_t k = 0; k < CHUNK && c * CHUNK + k < count_; ++k) w.back()[k] = narrow_[c][k];
        }
        narrow_.clear();
        wide_chunks_ = std::move(w);
        wide_ = true;
        current_ = nullptr;
    }
    const std::size_t c = count_ / CHUNK, k = count_ % CHUNK;
    if (wide_) {
        if (c == wide_chunks_.size()) wide_chunks_.push_back(std::make_unique<uint64_t[]>(CHUNK));
        wide_chunks_[c][k] = static_cast<uint64_t>(start);
    } else {
        if (c == narrow_.size()) narrow_.push_back(std::make_unique<uint32_t[]>(CHUNK));
        narrow_[c][k] = static_cast<uint32_t>(start);
        current_ = narrow_[c].get();
        fill_ = k + 1;
    }
    ++count_;
}

int64_t ViewFile::LineIndex::at(std::size_t i) const {
    return wide_ ? static_cast<int64_t>(wide_chunks_[i / CHUNK][i % CHUNK])
                 : static_cast<int64_t>(narrow_[i / CHUNK][i % CHUNK]);
}

bool ViewFile::open(const std::string& path) {
    close();
    int e = 0;
    fd_ = platform::open_for_reading(path, e);
    if (!fd_.ok()) {
        // A missing file in a directory that is there is "file not found".
        std::string d = platform::directory_of(path);
        int code = e == ENOENT && platform::path_kind(d) == platform::PathKind::directory
                       ? err::FILE_NOT_FOUND
                       : platform::error_code_of_errno(e);
        set_error(code, path + ": cannot be opened for reading");
        return false;
    }
    path_ = path;
    size_ = std::max<int64_t>(platform::file_size(fd_.get()), 0);
    index_.set_wide(size_ > static_cast<int64_t>(std::numeric_limits<uint32_t>::max()));
    CLRERR();
    return true;
}

void ViewFile::close() {
    fd_.reset();
    index_.clear();
    index_.set_wide(false);
    block_ = {};
    step_ = 0;
    scan_ = 0;
    ended_ = false;
    size_ = 0;
}

void ViewFile::push(int64_t start) { index_.push(start); }

int64_t ViewFile::offset(LONG line) const { return index_.at(static_cast<std::size_t>(line - 1)); }

LONG ViewFile::line_at(int64_t off) const {
    std::size_t lo = 0, hi = index_.size();   // first line whose start is above off
    while (lo < hi) {
        std::size_t mid = lo + (hi - lo) / 2;
        if (index_.at(mid) <= off) lo = mid + 1;
        else hi = mid;
    }
    return static_cast<LONG>(lo);
}

void ViewFile::index_buffer(const char* b, std::size_t n, bool at_eof) {
    std::size_t i = 0;
    FfCache ff;
    // The common line, found by the positions of LF and FF bytes: a line
    // end within MAX_LINE bytes that begins no marker. Anything else (a
    // long line, a marker's first byte, the end of the buffer) is decided
    // by extent(), the one rule for every line.
    const std::size_t fast_end = n > LINE_WINDOW ? n - LINE_WINDOW : 0;
    auto slow = [&]() -> bool {
        std::size_t content_end = 0, next = 0;
        if (extent(b, n, i, at_eof, ff, content_end, next) == Ext::more) return false;
        push(scan_ + static_cast<int64_t>(i));
        i = next;
        return true;
    };
    std::size_t p = 0;   // where the search for the next LF or FF goes on
    while (i < n) {
        if (i >= fast_end) {
            if (!slow()) break;
            continue;
        }
        if (p < i) p = i;
        // The LF and FF bytes of the 64 bytes from p, as bits; each one
        // that ends a common line is taken here.
        uint64_t mask = breaks64(b, fast_end + LINE_WINDOW, p);
        const std::size_t base = p;
        if (!mask) {
            p = base + 64;
            if (p - i > static_cast<std::size_t>(MAX_LINE) && !slow()) break;
            continue;
        }
        bool again = false;
        while (mask && !again) {
            const std::size_t t = base + static_cast<std::size_t>(__builtin_ctzll(mask));
            mask &= mask - 1;   // every bit left lies past p: p only moves to a break + 1 or 2
            const auto c = static_cast<unsigned char>(b[t]);
            if (t - i > static_cast<std::size_t>(MAX_LINE) || t >= fast_end ||
                static_cast<unsigned char>(b[t + 1]) == FILL) {
                if (!slow()) goto done;
                again = true;   // the rest of the bits may lie before i
                break;
            }
            if (c == static_cast<unsigned char>(FF)) {
                if (t != i) {   // not a page break's own FF: it ends the line before it
                    push(scan_ + static_cast<int64_t>(i));
                    i = t;
                }
                p = t + 1;
                continue;
            }
            push(scan_ + static_cast<int64_t>(i));
            i = t + 1;
            if (b[i] == CR) ++i;
            p = i;
        }
        if (!again && p < base + 64) p = base + 64;
    }
done:
    scan_ += static_cast<int64_t>(i);
    if (at_eof && i >= n) {
        ended_ = true;
        if (scan_ > size_) size_ = scan_;
    }
}

bool ViewFile::scan_block() {
    if (ended_ || !fd_.ok()) return false;
    // The file as it is mapped (no copy), a window at a time; read into the
    // buffer where mapping is refused (a special file).
    const int64_t left = size_ - scan_;
    step_ = step_ == 0 ? std::min<std::size_t>(window_, 256 << 10) : std::min(window_, step_ * 2);
    if (left > 0) {
        const auto want = static_cast<std::size_t>(std::min<int64_t>(left, static_cast<int64_t>(step_)));
        platform::MappedRange window(fd_.get(), scan_, want);
        if (window.ok()) {
            const int64_t before = scan_;
            index_buffer(window.data(), window.size(), scan_ + static_cast<int64_t>(want) >= size_);
            if (scan_ > before || ended_) return !ended_;
        }
    }
    if (block_.size() != window_) block_.resize(window_);
    int64_t got = platform::read_at(fd_.get(), block_.data(), window_, scan_);
    if (got < 0) {
        set_error(err::UNKNOWN_DOS_ERROR, path_ + ": read failed");
        return false;
    }
    const auto n = static_cast<std::size_t>(got);
    index_buffer(block_.data(), n, got < static_cast<int64_t>(window_) || scan_ + got >= size_);
    return !ended_;
}

bool ViewFile::ensure(LONG line) {
    if (line < 1 || !fd_.ok()) return false;
    while (index_.size() < static_cast<std::size_t>(line) && !ended_)
        if (!scan_block() && !ended_) return false;
    return index_.size() >= static_cast<std::size_t>(line);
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

namespace {

// The first place at or after from in b[0, n) where the folded pattern
// stands (folded letters compared as capitals), n when none. The pattern's
// first and last bytes are looked for 16 places at a time where SSE2 is
// there; each place where both stand is compared whole.
std::size_t find_folded(const unsigned char* b, std::size_t n, std::size_t from, const std::string& pat) {
    const std::size_t m = pat.size();
    if (m == 0 || n < m) return n;
    auto other_case = [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
    };
    auto matches = [&](std::size_t at) {
        for (std::size_t k = 0; k < m; ++k)
            if (fold(b[at + k]) != static_cast<unsigned char>(pat[k])) return false;
        return true;
    };
    const auto f0 = static_cast<unsigned char>(pat[0]), l0 = static_cast<unsigned char>(pat[m - 1]);
    std::size_t at = from;
#if defined(__SSE2__)
    const __m128i fu = _mm_set1_epi8(static_cast<char>(f0)), fl = _mm_set1_epi8(static_cast<char>(other_case(f0)));
    const __m128i lu = _mm_set1_epi8(static_cast<char>(l0)), ll = _mm_set1_epi8(static_cast<char>(other_case(l0)));
    for (; at + m - 1 + 16 <= n; at += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at));
        const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at + m - 1));
        const __m128i first = _mm_or_si128(_mm_cmpeq_epi8(a, fu), _mm_cmpeq_epi8(a, fl));
        const __m128i last = _mm_or_si128(_mm_cmpeq_epi8(z, lu), _mm_cmpeq_epi8(z, ll));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(first, last)));
        while (mask) {
            const std::size_t c = at + static_cast<std::size_t>(__builtin_ctz(mask));
            if (matches(c)) return c;
            mask &= mask - 1;
        }
    }
#endif
    for (; at + m <= n; ++at)
        if (fold(b[at]) == f0 && matches(at)) return at;
    return n;
}

// Places in b[0, n) where the visible text closes up: a fill byte (a
// marker's, or a lone one), or a CR between two bytes that are no line ends.
// fn(position) for each; fn returns the position to go on from.
template <class Fn>
void closing_places(const unsigned char* b, std::size_t n, Fn&& fn) {
    auto edge = [](unsigned char x) { return x == LF || x == FF || x == CR; };
    auto doubtful = [&](std::size_t k) {
        if (b[k] == FILL) return true;
        return b[k] == static_cast<unsigned char>(CR) && k > 0 && k + 1 < n && !edge(b[k - 1]) && !edge(b[k + 1]);
    };
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8(CR), fill = _mm_set1_epi8(static_cast<char>(FILL));
    while (k + 16 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
        auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, fill))));
        std::size_t next = k + 16;
        while (mask) {
            const std::size_t c = k + static_cast<std::size_t>(__builtin_ctz(mask));
            mask &= mask - 1;
            if (doubtful(c)) {
                next = fn(c);   // past c: on from the next line
                break;
            }
        }
        k = next;
    }
#endif
    for (; k < n; ++k)
        if (doubtful(k)) k = std::max(k, fn(k) - 1);
}

}  // namespace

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
    std::vector<char> raw(BLOCK);
    int64_t pos = offset(line);
    for (;;) {
        int64_t got = platform::read_at(fd_.get(), raw.data(), BLOCK, pos);
        if (got < 0) {
            set_error(err::UNKNOWN_DOS_ERROR, path_ + ": read failed");
            return 0;
        }
        if (got == 0) return 0;
        const bool at_eof = got < static_cast<int64_t>(BLOCK) || pos + got >= size_;
        // The lines of what was read are indexed from it, not read again.
        if (!ended_ && scan_ >= pos && scan_ < pos + got) {
            const auto skip = static_cast<std::size_t>(scan_ - pos);
            index_buffer(raw.data() + skip, static_cast<std::size_t>(got) - skip, at_eof);
        }
        while (!ended_ && scan_ <= pos) scan_block();
        // The region: the whole lines that lie in what was read.
        int64_t end = pos + got;
        if (!(ended_ && end >= scan_)) {
            LONG last = line_at(std::min(end, scan_));
            if (last >= 1 && offset(last) > pos) end = offset(last);
        }
        const auto m = static_cast<std::size_t>(end - pos);
        const auto* src = reinterpret_cast<const unsigned char*>(raw.data());

        // The first match in the raw text that lies within one line.
        LONG hit = 0;
        for (std::size_t from = 0;;) {
            const std::size_t at = find_folded(src, m, from, pat);
            if (at >= m) break;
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
        LONG closing = 0;
        closing_places(src, limit, [&](std::size_t k) -> std::size_t {
            LONG l = line_at(pos + static_cast<int64_t>(k));
            if (closing == 0 && l >= line && exact_match(l, pat)) closing = l;
            if (closing) return limit;   // found: nothing further counts
            // the rest of that line has been looked at whole
            const int64_t after = l < indexed() ? offset(l + 1) - pos : static_cast<int64_t>(limit);
            return static_cast<std::size_t>(std::clamp<int64_t>(after, static_cast<int64_t>(k) + 1,
                                                                static_cast<int64_t>(limit)));
        });
        if (closing) return closing;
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
