// Telling whether any connection (another station's, or another of this
// process) has committed to a database since a moment. In WAL mode: the two
// copies of the WAL-index header in shared memory, which every commit
// rewrites (its change counter, last frame and checksums change; a WAL
// restart changes the salts), read without a system call or a lock. A torn
// or concurrent read only ever looks like a change. Without a WAL index
// (rollback journal, or a VFS without shared memory): PRAGMA data_version,
// a read transaction of its own.
#pragma once
#include <sqlite3.h>

#include "records/backend.h"

namespace kova::sqlite {

class ChangeStamp {
public:
    // After the connection's first read: watch its WAL index when it has
    // one. The connection outlives the watch (drop() before closing it).
    void watch(sqlite3* db);
    void drop();
    // A forked child: the parent's statement and mapping are left alone.
    void forget() { version_ = nullptr; wal_index_ = nullptr; db_ = nullptr; }
    bool has_wal_index() const { return wal_index_ != nullptr; }

    backend::Stamp now();
    bool unchanged_since(const backend::Stamp& st);

private:
    int64_t data_version();
    sqlite3* db_ = nullptr;
    sqlite3_stmt* version_ = nullptr;
    // The first region of the WAL index, mapped by SQLite for as long as
    // the connection is in WAL mode (SQLite itself keeps the same pointer
    // that long).
    const volatile unsigned char* wal_index_ = nullptr;
};

}  // namespace kova::sqlite
