#include "forms/page.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "library/files.h"

namespace kova::forms {

Page::Page(DataFile& file, const Key& key, int rows, bool descending, const TableLocations& loc,
           Hooks hooks)
    : file_(file), key_(key), rows_(std::max(1, rows)), descending_(descending), loc_(loc),
      hooks_(std::move(hooks)), image_size_(file.decl().record_length) {}

int Page::count() const { return static_cast<int>(table_.count()); }

const PageRow* Page::row(int i) const {
    if (i < 1 || i > count()) {
        set_error(err::ENTRY_NOT_FOUND);
        return nullptr;
    }
    return &table_.at(static_cast<std::size_t>(i));
}

void Page::set_extra(int i, std::string_view text) {
    PageRow r;
    if (!table_.get(static_cast<std::size_t>(i), r)) return;
    r.extra.fill(' ');
    std::memcpy(r.extra.data(), text.data(), std::min(text.size(), ROW_EXTRA));
    table_.put(r);
}

// ---------------------------------------------------------------- reading

bool Page::read(bool forward, std::string_view loc) {
    bool fwd = forward != descending_;
    if (fwd ? file_.eof() : file_.bof()) return false;
    if (fwd) file_.next(); else file_.previous();
    if (errorcode() == err::RECORD_NOT_AVAILABLE) {   // ran off the end meanwhile
        CLRERR();
        return false;
    }
    CHKERR(loc);
    if (hooks_.record_read) hooks_.record_read();
    if (hooks_.in_range && !hooks_.in_range()) return false;   // past the range: its end
    return true;
}

bool Page::read_kept(bool forward, std::string_view loc) {
    for (;;) {
        if (!read(forward, loc)) return false;
        if (hooks_.keeps && !hooks_.keeps()) continue;
        if (!filter_active || !hooks_.filter_keeps || hooks_.filter_keeps(file_.pointer())) return true;
    }
}

PageRow Page::take_row() const {
    PageRow r;
    r.recno = file_.pointer();
    r.extra.fill(' ');
    const char* img = static_cast<const char*>(file_.record());
    r.image.assign(img, img + image_size_);
    return r;
}

void Page::add_row(PageRow r, bool at_top, std::string_view loc) {
    if (hooks_.build_row) {
        hooks_.build_row(r);
    }
    if (at_top) table_.add(r, 1);
    else table_.add(r);
    CHKERR(loc);
}

void Page::drop_row(bool top) {
    if (table_.count() == 0) return;
    table_.del(top ? 1 : table_.count());
}

void Page::clear_rows() { table_.free(); }

// The sequence at a row's entry (its key values and record number); the buffer
// is left holding the row's image.
void Page::set_at_row(const PageRow& r) {
    std::memcpy(file_.record(), r.image.data(), image_size_);
    file_.set_at(key_, r.recno);
}

// Fills the key's components of the buffer with their lowest (highest) values.
void Page::set_key_extreme(bool lowest) {
    file_.clear_buffer();
    char* img = static_cast<char*>(file_.record());
    for (const KeyPart& p : key_.components()) {
        char* f = img + p.offset;
        switch (p.type) {
        case KeyPartType::String: std::memset(f, lowest ? 0x00 : 0xFF, p.length); break;
        case KeyPartType::Long: {
            LONG v = lowest ? std::numeric_limits<LONG>::min() : std::numeric_limits<LONG>::max();
            std::memcpy(f, &v, sizeof v);
            break;
        }
        case KeyPartType::Short: {
            SHORT v = lowest ? std::numeric_limits<SHORT>::min() : std::numeric_limits<SHORT>::max();
            std::memcpy(f, &v, sizeof v);
            break;
        }
        }
    }
}

// Positions the sequence at an end of the key order (of the range): the next
// read in the table's direction then gives its first record (at_start) or,
// reading backward, its last.
void Page::set_end(bool at_start) {
    if (!hooks_.put_range) {
        file_.clear_buffer();
        file_.set(key_);
        return;
    }
    // Lowest values before the first record of the range, highest after its last.
    bool lowest = at_start != descending_;
    set_key_extreme(lowest);
    hooks_.put_range();
    file_.set_from_buffer(key_);
}

// Positions just past the row (after it going forward, before it going
// backward). The set is inclusive, so the row itself is read first when it
// still exists and is skipped. Returns false when nothing lies beyond; on
// true the buffer holds the first record beyond the row (already read).
bool Page::after_row(const PageRow& r, bool forward, std::string_view loc) {
    set_at_row(r);
    for (;;) {
        if (!read_kept(forward, loc)) return false;
        if (file_.pointer() != r.recno) return true;
    }
}

// Appends up to n records read forward from the sequence; returns the count.
int Page::fill_forward(int n, std::string_view next_loc, std::string_view add_loc) {
    int got = 0;
    while (got < n) {
        if (got > 0 && hooks_.stop_early && hooks_.stop_early()) break;
        if (!read_kept(true, next_loc)) break;
        add_row(take_row(), false, add_loc);
        ++got;
    }
    return got;
}

// ---------------------------------------------------------------- moves

Drawn Page::first_page() {
    clear_rows();
    set_end(true);
    fill_forward(rows_, loc_.fill_next, loc_.fill_add_row);
    bar_ = 1;
    file_.clear_buffer();
    return Drawn::page;
}

Drawn Page::last_page() {
    clear_rows();
    set_end(false);
    for (int got = 0; got < rows_; ++got) {
        if (got > 0 && hooks_.stop_early && hooks_.stop_early()) break;
        if (!read_kept(false, loc_.fill_previous)) break;
        add_row(take_row(), true, loc_.fill_add_row);
    }
    bar_ = std::clamp(bar_, 1, std::max(1, count()));
    file_.clear_buffer();
    return Drawn::page;
}

Drawn Page::next_page() {
    if (empty()) return last_page();
    PageRow last = table_.at(table_.count());
    int got = 0;
    if (after_row(last, true, loc_.fill_next)) {
        do {
            add_row(take_row(), false, loc_.fill_add_row);
            if (count() > rows_) drop_row(true);
            ++got;
        } while (got < rows_ && !(hooks_.stop_early && hooks_.stop_early()) &&
                 read_kept(true, loc_.fill_next));
    }
    if (got < rows_) bar_ = count();
    file_.clear_buffer();
    return got > 0 ? Drawn::page : Drawn::nothing;
}

Drawn Page::previous_page() {
    if (empty()) return first_page();
    PageRow first = table_.at(1);
    int got = 0;
    if (after_row(first, false, loc_.fill_previous)) {
        do {
            add_row(take_row(), true, loc_.fill_add_row);
            if (count() > rows_) drop_row(false);
            ++got;
        } while (got < rows_ && !(hooks_.stop_early && hooks_.stop_early()) &&
                 read_kept(false, loc_.fill_previous));
    }
    if (got < rows_) bar_ = 1;
    file_.clear_buffer();
    return got > 0 ? Drawn::page : Drawn::nothing;
}

Drawn Page::scroll_forward(const std::function<bool()>& more, int* moved) {
    int got = 0;
    if (empty()) {
        if (moved) *moved = 0;
        return Drawn::nothing;
    }
    PageRow last = table_.at(table_.count());
    if (after_row(last, true, loc_.scroll_next)) {
        for (;;) {
            add_row(take_row(), false, loc_.scroll_add_row);
            if (count() > rows_) drop_row(true);
            ++got;
            if (!more || !more()) break;
            if (!read_kept(true, loc_.scroll_next)) break;
        }
    }
    if (moved) *moved = got;
    file_.clear_buffer();
    if (got == 0) return Drawn::nothing;
    // A page that was not full grows at the bottom: the row fits without scrolling.
    if (got == 1 && count() == rows_) return Drawn::scrolled_up;
    return Drawn::page;
}

Drawn Page::scroll_backward(const std::function<bool()>& more, int* moved) {
    int got = 0;
    if (empty()) {
        if (moved) *moved = 0;
        return Drawn::nothing;
    }
    PageRow first = table_.at(1);
    int before = count();
    if (after_row(first, false, loc_.scroll_previous)) {
        for (;;) {
            add_row(take_row(), true, loc_.scroll_add_row);
            if (count() > rows_) drop_row(false);
            ++got;
            if (!more || !more()) break;
            if (!read_kept(false, loc_.scroll_previous)) break;
        }
    }
    if (moved) *moved = got;
    file_.clear_buffer();
    if (got == 0) return Drawn::nothing;
    if (got == 1 && before == rows_) return Drawn::scrolled_down;
    return Drawn::page;
}

Drawn Page::position_on(const void* image, LONG recno, int context) {
    std::memcpy(file_.record(), image, image_size_);
    if (hooks_.put_range) hooks_.put_range();
    PageRow target;
    if (recno == 0) {
        file_.set_from_buffer(key_);
        if (read_kept(true, loc_.fill_next)) {
            target = take_row();
        } else {
            // Nothing at or after the value: the last record.
            set_end(false);
            if (!read_kept(false, loc_.fill_previous)) return first_page();
            target = take_row();
        }
    } else {
        target = take_row();   // the buffer: the image with the range value in it
        target.recno = recno;
    }
    // Up to `context` records before the target, nearest first.
    std::vector<PageRow> above;
    if (context > 0) {
        set_at_row(target);
        bool first = true;
        while (static_cast<int>(above.size()) < context) {
            if (!read_kept(false, loc_.fill_previous)) break;
            // The set is inclusive: the target itself comes first when it exists.
            bool itself = first && file_.pointer() == target.recno;
            first = false;
            if (!itself) above.push_back(take_row());
        }
    }
    clear_rows();
    if (!above.empty()) {
        set_at_row(above.back());
    } else {
        set_at_row(target);
    }
    fill_forward(rows_, loc_.fill_next, loc_.fill_add_row);
    positioned_ = target.recno;
    // The bar on the target's row (a record gone meanwhile: the row after it).
    bar_ = std::clamp(static_cast<int>(above.size()) + 1, 1, std::max(1, count()));
    for (int i = 1; i <= count(); ++i) {
        if (table_.at(static_cast<std::size_t>(i)).recno == target.recno) { bar_ = i; break; }
    }
    file_.clear_buffer();
    return Drawn::page;
}

// Do the key values of two images give the same key value?
bool Page::same_key_values(const char* a, const char* b) const {
    for (const KeyPart& p : key_.components()) {
        for (unsigned i = 0; i < p.length; ++i) {
            char x = a[p.offset + i], y = b[p.offset + i];
            if (p.type == KeyPartType::String && key_.nocase()) {
                if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
                if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
            }
            if (x != y) return false;
        }
    }
    return true;
}

Drawn Page::position_on_buffer(int context) {
    if (hooks_.put_range) hooks_.put_range();
    std::vector<char> img(static_cast<const char*>(file_.record()),
                          static_cast<const char*>(file_.record()) + image_size_);
    LONG recno = file_.pointer();
    if (recno != 0) {
        // The current record number belongs to the buffer only when that
        // record still carries the buffer's key values (a caller may have
        // typed a value that no record has: then it is the place to start).
        file_.get(recno);
        bool same = errorcode() == 0 &&
                    same_key_values(static_cast<const char*>(file_.record()), img.data());
        CLRERR();
        if (!same) recno = 0;
        std::memcpy(file_.record(), img.data(), image_size_);
    }
    return position_on(img.data(), recno, context);
}

Drawn Page::redisplay_from_first() {
    if (empty()) return first_page();
    PageRow first = table_.at(1);
    int keep_bar = bar_;
    clear_rows();
    set_at_row(first);
    fill_forward(rows_, loc_.fill_next, loc_.fill_add_row);
    if (empty()) return last_page();   // everything from the first row on is gone
    bar_ = std::clamp(keep_bar, 1, count());
    file_.clear_buffer();
    return Drawn::page;
}

Drawn Page::locate(const std::function<void()>& put_value, int context) {
    set_key_extreme(!descending_);
    if (hooks_.put_range) hooks_.put_range();
    if (put_value) put_value();
    std::vector<char> img(static_cast<const char*>(file_.record()),
                          static_cast<const char*>(file_.record()) + image_size_);
    return position_on(img.data(), 0, context);
}

// ---------------------------------------------------------------- ends

// The first and last records of the key order, looked up again at every
// pass: two index seeks, cheaper than counting the records of a large file
// to see whether anything changed, and right also when another station
// changed a key without changing the count.
void Page::refresh_ends() {
    first_recno_ = last_recno_ = 0;
    // A look at the ends is no search: no spinner for it.
    auto spinner = std::move(hooks_.record_read);
    hooks_.record_read = nullptr;
    struct Back {
        Hooks& h;
        std::function<void()>& s;
        ~Back() { h.record_read = std::move(s); }
    } back{hooks_, spinner};
    std::vector<char> keep(static_cast<const char*>(file_.record()),
                           static_cast<const char*>(file_.record()) + image_size_);
    // (Called while no filter is active: only the table's own passing over applies.)
    set_end(true);
    if (read_kept(true, loc_.fill_next)) first_recno_ = file_.pointer();
    set_end(false);
    if (read_kept(false, loc_.fill_previous)) last_recno_ = file_.pointer();
    std::memcpy(file_.record(), keep.data(), image_size_);
}

bool Page::more_above() const {
    if (empty()) return false;
    return table_.at(1).recno != first_recno_;
}

bool Page::more_below() const {
    if (empty()) return false;
    return table_.at(table_.count()).recno != last_recno_;
}

}  // namespace kova::forms
