// Whole-file copies of data files through SQLite's online backup, for the
// backup and restore commands. This is the one place outside the record store
// that talks to SQLite: a backup must copy the database pages exactly as they
// stand in one committed state, which only SQLite itself can do while other
// stations keep writing.
#pragma once
#include <memory>
#include <string>

struct sqlite3;

namespace kova::admin {

// A read-only connection to a data file holding a read transaction: every
// copy taken from it shows the file as it was when the snapshot began, no
// matter what other stations commit meanwhile. Opening several snapshots one
// after the other and copying afterwards gives a set of copies taken within
// a few milliseconds of each other. Throws Failure.
class Snapshot {
public:
    explicit Snapshot(const std::string& path);
    ~Snapshot();
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

    // Writes the snapshot into a new file at dst (which must not exist), as a
    // self-contained database in rollback-journal mode (no -wal beside it),
    // checks the copy's integrity and syncs it. Throws Failure; a failed copy
    // leaves nothing at dst.
    void copy_to_new_file(const std::string& dst) const;

    const std::string& path() const { return path_; }

private:
    std::string path_;
    sqlite3* db_ = nullptr;
};

// Replaces the whole content of the live data file dst by the database at
// src, in one write transaction of dst: another connection sees the old file
// or the new one, never a mixture, and a failure (disk full) leaves dst as it
// was. dst keeps its journal mode (WAL). Both must be database files. The
// caller must have made sure no other station uses dst. Throws Failure.
void copy_over_file(const std::string& src, const std::string& dst);

// "ok" when SQLite's integrity check finds nothing wrong with the file at
// path (opened read-only), otherwise the first problems it lists, or why the
// file could not be read ("not a database file").
std::string sqlite_integrity(const std::string& path);

// Number of pages times page size: the size of the database content.
long long database_bytes(const std::string& path);

}  // namespace kova::admin
