/*
 * Keeps copies of a data file's record buffer and memo in a memory table and compares the live
 * buffer with them. Entries are taken with copy_of; restore writes a copy held by the caller, such
 * as one from get, back into the buffer. Table calls that can fail are followed by CHKERR with the
 * caller's location text.
 */
#include "forms/history.h"

#include <algorithm>
#include <cstring>

#include "library/files.h"

namespace kova::forms {

RecordCopy copy_of(const DataFile& f) {
    RecordCopy c;
    const char* img = static_cast<const char*>(f.record());
    c.image.assign(img, img + f.decl().record_length);
    if (f.memo() && f.decl().memo_size > 0) c.memo.assign(f.memo(), f.decl().memo_size);
    return c;
}

void restore(const DataFile& f, const RecordCopy& c) {
    // A shorter image leaves the buffer's tail unchanged.
    std::size_t n = std::min<std::size_t>(c.image.size(), f.decl().record_length);
    std::memcpy(f.record(), c.image.data(), n);
    if (f.memo() && f.decl().memo_size > 0) {
        std::size_t m = std::min<std::size_t>(c.memo.size(), f.decl().memo_size);
        std::memcpy(f.memo(), c.memo.data(), m);
        // Blanks the rest so no earlier text survives: 5 characters into a 20-byte memo leave 15
        // blanks.
        std::memset(f.memo() + m, ' ', f.decl().memo_size - m);
    }
}

void History::add_buffer(std::string_view loc) {
    table_.add(copy_of(f_));
    CHKERR(loc);
}

RecordCopy History::get(std::size_t pos, std::string_view loc) {
    RecordCopy c;
    table_.get(pos, c);
    CHKERR(loc);
    return c;
}

void History::put(std::size_t pos, const RecordCopy& c, std::string_view get_loc,
                  std::string_view put_loc) {
    RecordCopy old;
    table_.get(pos, old);   // makes pos the current entry
    CHKERR(get_loc);
    table_.put(c);
    CHKERR(put_loc);
}

void History::drop(std::size_t pos, std::string_view loc) {
    table_.del(pos);
    CHKERR(loc);
}

bool History::buffer_differs(std::size_t pos) const {
    // Entries count from 1; a missing one counts as different, without CHKERR.
    if (pos < 1 || pos > table_.count()) return true;
    const RecordCopy& e = table_.at(pos);
    if (std::memcmp(e.image.data(), f_.record(), e.image.size()) != 0) return true;
    if (f_.memo() && f_.decl().memo_size > 0) {
        return std::memcmp(e.memo.data(), f_.memo(), e.memo.size()) != 0;
    }
    return false;
}

}  // namespace kova::forms
