// Whole-file copies of SQLite data files through SQLite's online backup: a
// copy holds the database pages exactly as they stood in one committed
// state, which only SQLite itself can give while other stations write.
#pragma once
#include <sqlite3.h>

#include <string>

#include "records/backend.h"

namespace kova::sqlite {

// A read-only connection holding a read transaction: every copy taken from
// it shows the file as it was when the snapshot began.
class SqliteSnapshot final : public backend::Snapshot {
public:
    // error: "" when the snapshot stands, else what failed.
    SqliteSnapshot(const std::string& path, int64_t wait_ms, std::string& error);
    ~SqliteSnapshot() override;
    std::string copy_to_new_file(const std::string& dst, bool shared) const override;

private:
    std::string path_;
    int wait_ms_;
    sqlite3* db_ = nullptr;
};

bool in_wal_mode(const std::string& path, int64_t wait_ms);
// "ok" when SQLite's integrity check finds nothing wrong with the file at
// path (opened read-only), otherwise the first problems it lists, or why
// the file could not be read.
std::string integrity(const std::string& path, int64_t wait_ms);
// Number of pages times page size; -1 when it cannot be read.
long long database_bytes(const std::string& path, int64_t wait_ms);

}  // namespace kova::sqlite
