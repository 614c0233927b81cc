// Memory tables: ordered in-memory lists of fixed records (a table's page of
// rows, a form's record history, the search limits). Positions count from 1.
// Getting a position that holds no entry sets the record-store error 30
// (entry not found) and leaves the record alone; every successful operation
// sets the error code to 0, like every record-store operation.
#pragma once
#include <cstddef>
#include <vector>

#include "records/errors.h"
#include "records/fields.h"

namespace kova::screen {

constexpr int ERR_ENTRY_NOT_FOUND = err::ENTRY_NOT_FOUND;   // 30

namespace detail {
inline void memtable_error(int code) { ::kova::set_error(code); }
}  // namespace detail

template <class T>
class MemTable {
public:
    // Adds at the end; the new entry becomes the current one.
    void add(const T& rec) {
        rows_.push_back(rec);
        current_ = rows_.size();
        detail::memtable_error(0);
    }
    // Adds before position pos (1..count+1; beyond the end: at the end).
    void add(const T& rec, std::size_t pos) {
        if (pos < 1) pos = 1;
        if (pos > rows_.size() + 1) pos = rows_.size() + 1;
        rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(pos - 1), rec);
        current_ = pos;
        detail::memtable_error(0);
    }
    // Copies entry pos into rec and makes it current; error 30 when absent.
    bool get(std::size_t pos, T& rec) {
        if (pos < 1 || pos > rows_.size()) {
            detail::memtable_error(ERR_ENTRY_NOT_FOUND);
            return false;
        }
        rec = rows_[pos - 1];
        current_ = pos;
        detail::memtable_error(0);
        return true;
    }
    // Puts rec back over the current entry (the last one got or added).
    bool put(const T& rec) {
        if (current_ < 1 || current_ > rows_.size()) {
            detail::memtable_error(ERR_ENTRY_NOT_FOUND);
            return false;
        }
        rows_[current_ - 1] = rec;
        detail::memtable_error(0);
        return true;
    }
    // Deletes the current entry; no entry is current afterwards.
    bool del() {
        if (current_ < 1 || current_ > rows_.size()) {
            detail::memtable_error(ERR_ENTRY_NOT_FOUND);
            return false;
        }
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(current_ - 1));
        current_ = 0;
        detail::memtable_error(0);
        return true;
    }
    // Deletes entry pos; error 30 when absent.
    bool del(std::size_t pos) {
        if (pos < 1 || pos > rows_.size()) {
            detail::memtable_error(ERR_ENTRY_NOT_FOUND);
            return false;
        }
        current_ = pos;
        return del();
    }
    std::size_t count() const { return rows_.size(); }
    std::size_t pointer() const { return current_; }   // position of the current entry, 0: none
    void free() { rows_.clear(); rows_.shrink_to_fit(); current_ = 0; }
    // Direct access for readers that do not need the error protocol.
    const T& at(std::size_t pos) const { return rows_.at(pos - 1); }

private:
    std::vector<T> rows_;
    std::size_t current_ = 0;
};

}  // namespace kova::screen
