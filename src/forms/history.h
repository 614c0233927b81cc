// The record history of a form: a memory table of copies of the record
// buffer together with its memo. Entry 1 is the version the form started from
// (replaced by the other station's version after a detected conflict and by
// the stored record after a store), entry 2 a copy taken after the screen
// opened, entry 3 the user's version while a store is under way.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "records/store.h"
#include "screen/memtable.h"

namespace kova::forms {

struct RecordCopy {
    std::vector<char> image;
    std::string memo;
    bool operator==(const RecordCopy&) const = default;
};

// A copy of a file's record buffer (and memo).
RecordCopy copy_of(const DataFile& f);
// Puts a copy back into the file's record buffer (and memo).
void restore(const DataFile& f, const RecordCopy& c);

class History {
public:
    explicit History(DataFile& f) : f_(f) {}
    ~History() { table_.free(); }
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    // Adds the record buffer at the end; CHKERR(loc) on failure.
    void add_buffer(std::string_view loc);
    // Entry pos; CHKERR(loc) when missing.
    RecordCopy get(std::size_t pos, std::string_view loc);
    // Replaces entry pos; CHKERR(loc) when missing.
    void put(std::size_t pos, const RecordCopy& c, std::string_view get_loc, std::string_view put_loc);
    // Drops entry pos; CHKERR(loc) when missing.
    void drop(std::size_t pos, std::string_view loc);
    // Does the record buffer (or its memo) differ from entry pos?
    bool buffer_differs(std::size_t pos) const;
    std::size_t count() const { return table_.count(); }
    void free() { table_.free(); }

private:
    DataFile& f_;
    screen::MemTable<RecordCopy> table_;
};

}  // namespace kova::forms
