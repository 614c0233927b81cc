// SQLite connections and statements as the SQLite backend uses them, and
// its failures in the store's error codes.
#pragma once
#include <sqlite3.h>

#include <string>

#include "records/backend.h"

namespace kova::sqlite {

// The result code of an SQLite operation in the store's codes (0 for
// success), by the one table of sqlite/db.cpp.
int code_of(int rc);

// An owned connection. Opened with extended result codes and a busy
// timeout of the busy window: it rides out another connection's moment of
// WAL recovery or commit; a writing connection replaces it with its own.
struct Db {
    sqlite3* h = nullptr;
    Db() = default;
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    ~Db() { close(); }
    void close();
    int open(const std::string& path, int flags);
    std::string msg() const { return h ? sqlite3_errmsg(h) : "out of memory"; }
    int exec(const std::string& sql) { return sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr); }
};

// A statement prepared for one use, finalized on scope exit.
struct Once {
    sqlite3_stmt* s = nullptr;
    int rc = SQLITE_OK;
    Once(sqlite3* db, const std::string& sql) { rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr); }
    ~Once() { sqlite3_finalize(s); }
    Once(const Once&) = delete;
    Once& operator=(const Once&) = delete;
    int step() { return s ? sqlite3_step(s) : rc; }
    // Calls f(statement) for each row; SQLITE_OK after the last, else the failure.
    template <class F>
    int each(F f) {
        int r;
        while ((r = step()) == SQLITE_ROW) f(s);
        return r == SQLITE_DONE ? SQLITE_OK : r;
    }
};

std::string col_text(sqlite3_stmt* s, int i);
std::string col_blob(sqlite3_stmt* s, int i);
std::string_view col_view(sqlite3_stmt* s, int i);

}  // namespace kova::sqlite
