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
    // self-contained database (no -wal beside it) in rollback-journal mode,
    // or with wal its header set to WAL mode as a live data file's is,
    // checks the copy's integrity and syncs it. Throws Failure; a failed copy
    // leaves nothing at dst.
    void copy_to_new_file(const std::string& dst, bool wal = false) const;

    const std::string& path() const { return path_; }

private:
    std::string path_;
    sqlite3* db_ = nullptr;
};

// Whether the database at path is in WAL mode (its header says so);
// false for the rollback journal or a file that cannot be read.
bool in_wal_mode(const std::string& path);

// "ok" when SQLite's integrity check finds nothing wrong with the file at
// path (opened read-only), otherwise the first problems it lists, or why the
// file could not be read ("not a database file").
std::string sqlite_integrity(const std::string& path);

// Number of pages times page size: the size of the database content.
long long database_bytes(const std::string& path);

}  // namespace kova::admin
