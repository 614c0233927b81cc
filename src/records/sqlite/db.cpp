/*
 * Wraps an SQLite connection and the reading of result columns, and translates SQLite's result
 * codes through one table into the store's codes. Callers open a Db, run statements on its handle
 * and copy values out with the column helpers before stepping on.
 */
#include "records/sqlite/db.h"

#include "records/errors.h"

namespace kova::sqlite {

namespace {

// Extended codes first: they are matched whole, the rest by their primary code.
const backend::ErrorMap kErrors[] = {
    {SQLITE_IOERR_WRITE, err::CANNOT_LOG},
    {SQLITE_IOERR_FSYNC, err::CANNOT_LOG},
    {SQLITE_IOERR_TRUNCATE, err::CANNOT_LOG},
    {SQLITE_OK, 0, 0xFF},
    {SQLITE_ROW, 0, 0xFF},
    {SQLITE_DONE, 0, 0xFF},
    {SQLITE_NOTADB, err::NOT_OUR_FORMAT, 0xFF},
    {SQLITE_CORRUPT, err::INVALID_DATA_FILE, 0xFF},
    {SQLITE_FULL, err::CANNOT_LOG, 0xFF},
    {SQLITE_READONLY, err::ACCESS_DENIED, 0xFF},
    {SQLITE_PERM, err::ACCESS_DENIED, 0xFF},
    {SQLITE_AUTH, err::ACCESS_DENIED, 0xFF},
    {SQLITE_CANTOPEN, err::ACCESS_DENIED, 0xFF},
    {SQLITE_NOMEM, err::INSUFFICIENT_MEMORY, 0xFF},
    {SQLITE_BUSY, err::FILE_LOCKED, 0xFF},
    {SQLITE_LOCKED, err::FILE_LOCKED, 0xFF},
    {SQLITE_CONSTRAINT, err::DUPLICATE_KEY, 0xFF},
};

}  // namespace

// Codes without a row give UNKNOWN_DOS_ERROR: SQLITE_IOERR_WRITE has a row of its own, but
// SQLITE_IOERR_READ does not, and there is none for the primary SQLITE_IOERR.
int code_of(int rc) { return backend::map_error(kErrors, rc, err::UNKNOWN_DOS_ERROR); }

void Db::close() {
    if (h) sqlite3_close_v2(h);
    h = nullptr;
}

// Closes an earlier connection first, so a Db can be reused without leaking. After a failure h is
// kept, so msg() can still tell the reason; the next close() frees it.
int Db::open(const std::string& path, int flags) {
    close();
    int rc = sqlite3_open_v2(path.c_str(), &h, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(h, 1);
        sqlite3_busy_timeout(h, static_cast<int>(backend::kBusyWindowMs));
    }
    return rc;
}

std::string col_text(sqlite3_stmt* s, int i) {
    const unsigned char* t = sqlite3_column_text(s, i);
    return t ? reinterpret_cast<const char*>(t) : "";
}

// The view points into SQLite's memory and ends with the next step, reset or finalize; col_blob()
// copies for longer use. NULL and an empty blob both give an empty view, so a caller that must
// tell them apart asks for the column type.
std::string_view col_view(sqlite3_stmt* s, int i) {
    const void* b = sqlite3_column_blob(s, i);
    if (!b) return {};
    return {static_cast<const char*>(b), static_cast<std::size_t>(sqlite3_column_bytes(s, i))};
}

std::string col_blob(sqlite3_stmt* s, int i) { return std::string(col_view(s, i)); }

}  // namespace kova::sqlite
