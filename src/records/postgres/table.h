// One data file of a PostgreSQL site as a table.
//
// A site is one schema (the site file's `schema`). In it, the registry
// kova_files has a row per data file: its external name ("TRACK.dat", or
// whatever name the tag file setting gives), the declaration it was made
// with, the kept record count and the change version. The rows of file N
// are in table data_N: the record number an identity column (never given
// twice, not even after a rollback), the image and the memo as bytea, and
// a bytea column per key holding the key's memcmp-ordered value, NULL for a
// value the key leaves out. Each key has a partial index WHERE the value IS
// NOT NULL: on (value, recno) for keys with duplicates, UNIQUE on (value)
// for unique keys (so a duplicate is refused by the server, at once and for
// every station alike).
//
// Table names come from the registry's numbers, never from a file name;
// the schema name is checked (setting.h) and quoted; every value is a bound
// parameter. Every write updates the file's registry row in the same
// statement (the count, the version), so the count costs no scan and the
// version tells a reader whether anyone has committed since.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/filedecl.h"
#include "records/postgres/pq.h"

namespace kova::pg {

// A failure in the store's codes (0: none) with a detail naming the file
// and the server.
struct Status {
    int code = 0;
    std::string detail;
    explicit operator bool() const { return code != 0; }
};

// Rows read by one statement: views into its result (valid while the Rows
// live and are not filled again). Columns: recno, image, memo, key value.
class Rows {
public:
    int size() const { return r_.rows(); }
    bool empty() const { return size() == 0; }
    int64_t recno(int i) const { return r_.int8(i, 0); }
    std::string_view image(int i) const { return r_.bytes(i, 1); }
    bool memo_null(int i) const { return r_.is_null(i, 2); }
    std::string_view memo(int i) const { return r_.bytes(i, 2); }
    // The sequence key's value ("" in record order).
    std::string_view key(int i) const { return r_.columns() > 3 ? r_.bytes(i, 3) : std::string_view{}; }
    void take(Result r) { r_ = std::move(r); }

private:
    Result r_;
};

// Where a keyset batch starts (as the store's sequences keep it): key < 0
// for record-number order; from_end for the first entry (forward) or the
// last (backward); else forward from the entries >= (value, recno),
// backward from those <= (value, recno).
struct Position {
    int key = -1;
    bool from_end = true;
    std::string_view value;
    int64_t recno = 0;
};

// The key values of a record to write: value[i], absent (NULL) where
// present[i] is false.
struct KeyValues {
    std::vector<std::string> value;
    std::vector<bool> present;
};

class Table {
public:
    // Over the open file's own connection, in the site's schema.
    Table(Connection& c, std::string schema, const FileDecl& decl, std::string external_name);
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // Makes the file (and the site's schema and registry when they are not
    // there yet); 5 when the file exists already. Two stations creating at
    // once: one makes it, the other gets 5.
    Status create();
    // Finds the file: 2 none, 3 no site schema, 27 made with another
    // declaration (another file's records).
    Status open();
    bool is_open() const { return id_ != 0; }
    // Removes the file and its rows (the registry row too).
    Status drop();

    // ---------------------------------------------------------- reads
    Status get(int64_t recno, Rows& out, bool& found);
    // The first entry of key with this value and a record number above
    // `after`.
    Status find(int key, std::string_view value, int64_t after, Rows& out, bool& found);
    // Up to limit rows from pos, dir +1 forward, -1 backward: one round trip.
    Status scan(const Position& pos, int dir, int limit, Rows& out);
    Status duplicate(int key, std::string_view value, int64_t except, bool& dup);
    Status count(int64_t& n);
    // The change version: it grows with every committed write.
    Status version(int64_t& v);

    // ---------------------------------------------------------- writes
    // One statement each (the row, its keys, the count and the version
    // together): committed whole or not at all. 40 on a duplicate; 49 when
    // record numbers are used up.
    Status insert(std::string_view image, const std::string* memo, const KeyValues& keys, int64_t& recno);
    // memo null: the stored memo stays.
    Status update(int64_t recno, std::string_view image, const std::string* memo, const KeyValues& keys,
                  bool& found);
    Status remove(int64_t recno, bool& found);

    // A transaction over the writes and reads that follow.
    Status begin();
    Status commit();
    void rollback();
    bool in_transaction() const { return in_tx_; }

private:
    Status fail(const Result& r, std::string_view what);
    Status fail_code(int code, std::string what);
    std::string decl_text() const;
    void make_statements();
    Status set_search_path();

    Connection& c_;
    std::string schema_;
    const FileDecl& decl_;
    std::string name_;
    int64_t id_ = 0;
    bool in_tx_ = false;
    std::string quoted_schema_;

    // Made at open, from the registry's number and the declaration.
    std::vector<Statement> st_;
    enum : std::size_t { GET, COUNT, VERSION, INSERT, UPDATE, REMOVE, REC_FWD_END, REC_FWD, REC_BWD_END, REC_BWD,
                         PER_KEY_BASE };
    // Per key: forward from the start, forward from a position, backward
    // from the end, backward from a position, find, duplicate.
    static constexpr std::size_t PER_KEY = 6;
    Statement& key_st(int key, std::size_t which) {
        return st_[PER_KEY_BASE + static_cast<std::size_t>(key) * PER_KEY + which];
    }
};

}  // namespace kova::pg
