/*
 * Copies a live SQLite database into a new file and answers small questions about a database's
 * mode, soundness and size. A snapshot opens a read transaction and keeps its connection; each
 * copy then runs the online backup from that connection, reopens the result to set its journal
 * mode and checks its integrity. Inside, errors travel as a thrown Failure holding the finished
 * message, and the outward functions catch it and return a string, false or -1. Connections close
 * themselves on these paths, so only the snapshot holds one for longer.
 */
#include "records/sqlite/copy.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/filelock.h"

namespace kova::sqlite {

namespace {

// What failed, as a message naming the file.
struct Failure {
    std::string message;
};

// Builds the message from the handle's current error, so it must be called before another call on
// db replaces that error. A null db falls back to the general text for rc.
std::string sqlite_problem(const std::string& path, sqlite3* db, int rc) {
    int code = rc & 0xff;
    switch (code) {
    case SQLITE_NOTADB:
        return path + ": not a KOVA data file (not a database)";
    case SQLITE_CORRUPT:
        return path + ": the file is damaged (" + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)) + ")";
    case SQLITE_FULL:
        return path + ": the disk is full";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return path + ": the file stayed locked by another station; try again later";
    case SQLITE_READONLY:
        // The whole code is compared here, as the low byte cannot tell an unfinished write from an
        // ordinary read-only file.
        if (rc == SQLITE_READONLY_ROLLBACK)
            return path + ": a station stopped in the middle of a write; open the file once with kova or run "
                          "'kova-admin rebuild' to roll the unfinished write back, then try again";
        return path + ": cannot write (read-only file or directory, or a different page size)";
    case SQLITE_CANTOPEN:
        return path + ": cannot open (" + std::string(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)) + ")";
    case SQLITE_IOERR:
        // A full disk or an exhausted quota can arrive as an I/O error; the errno tells them
        // apart, so the user hears of the space and not of a broken device.
        if (int e = db ? sqlite3_system_errno(db) : 0; e == ENOSPC || e == EDQUOT)
            return path + ": the disk is full (" + std::strerror(e) + ")";
        else if (e != 0)
            return path + ": input/output error (" + std::strerror(e) + ")";
        return path + ": input/output error (" + std::string(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)) + ")";
    default:
        return path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    }
}

// A connection closed on every path out.
class Connection {
public:
    // A constructor that throws gets no destructor call, so the handle is closed here. The message
    // is made first because it reads its text from that handle.
    Connection(const std::string& path, int flags, int wait_ms) {
        int rc = sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            std::string msg = sqlite_problem(path, db_, rc);
            sqlite3_close_v2(db_);
            db_ = nullptr;
            throw Failure{msg};
        }
        // Without extended codes SQLITE_READONLY_ROLLBACK would arrive as plain SQLITE_READONLY
        // and get the wrong advice.
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, wait_ms);
    }
    ~Connection() { if (db_) sqlite3_close_v2(db_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    sqlite3* get() const { return db_; }
    // Hands the handle to the caller, who must close it; the destructor then finds null and does
    // nothing.
    sqlite3* release() { sqlite3* d = db_; db_ = nullptr; return d; }

private:
    sqlite3* db_ = nullptr;
};

// Runs sql, returning the first column of every row; throws Failure.
std::vector<std::string> query(sqlite3* db, const std::string& path, const char* sql) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    if (rc != SQLITE_OK) throw Failure{sqlite_problem(path, db, rc)};
    std::vector<std::string> rows;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const unsigned char* t = sqlite3_column_text(st, 0);
        rows.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
    }
    // Finalized before the throw, since an open statement would keep the connection from really
    // closing.
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) throw Failure{sqlite_problem(path, db, rc)};
    return rows;
}

// A failure to run the check comes back as text too, so callers need only compare with "ok".
std::string integrity_of(sqlite3* db, const std::string& path) {
    std::vector<std::string> rows;
    try {
        rows = query(db, path, "PRAGMA integrity_check(10)");
    } catch (const Failure& f) {
        return f.message;
    }
    if (rows.size() == 1 && rows[0] == "ok") return "ok";
    std::string out;
    for (const auto& r : rows) {
        if (!out.empty()) out += "; ";
        out += r;
    }
    return out.empty() ? "integrity check gave no answer" : out;
}

// The side files go along with the main one: a journal left behind could be applied to a later
// database of the same name.
void unlink_database(const std::string& path) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) platform::remove_file(path + suffix);
}

bool exists(const std::string& path) {
    return platform::path_kind(path) != platform::PathKind::missing || !platform::describe_path(path).empty();
}

// Copies every page of src into dst in one step (one write transaction of dst).
void backup_all(sqlite3* dst, const std::string& dst_path, sqlite3* src, const std::string& src_path, int wait_ms) {
    // When the backup cannot start, SQLite leaves the error on the destination handle.
    sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main");
    if (!b) throw Failure{sqlite_problem(dst_path, dst, sqlite3_errcode(dst))};
    int rc;
    int waited = 0;
    for (;;) {
        // -1 asks for all remaining pages at once, so the destination gets them in a single
        // transaction.
        rc = sqlite3_backup_step(b, -1);
        if (rc == SQLITE_OK) continue;
        // A busy source or destination is a station in the middle of a
        // commit; the busy handler does not cover backup steps.
        if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && waited < wait_ms) {
            sqlite3_sleep(20);
            // Only the sleeps are counted, not the time spent in the steps. With wait_ms 50 it
            // sleeps at 0, 20 and 40 and gives up at 60.
            waited += 20;
            continue;
        }
        break;
    }
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE) {
        // A read error is the source's fault, anything else the destination's.
        int src_rc = sqlite3_errcode(src);
        if ((src_rc & 0xff) == SQLITE_CORRUPT || (src_rc & 0xff) == SQLITE_NOTADB)
            throw Failure{sqlite_problem(src_path, src, src_rc)};
        throw Failure{sqlite_problem(dst_path, dst, rc)};
    }
}

}  // namespace

// Does not throw a Failure but reports it in error and leaves db_ null, which copy_to_new_file()
// and the destructor both test. Until release(), the local Connection owns the handle and closes
// it on failure.
SqliteSnapshot::SqliteSnapshot(const std::string& path, int64_t wait_ms, std::string& error)
    : path_(path), wait_ms_(static_cast<int>(wait_ms)) {
    error.clear();
    try {
        Connection c(path, SQLITE_OPEN_READONLY, wait_ms_);
        // The read transaction pins the snapshot; reading the schema makes it begin now.
        query(c.get(), path, "BEGIN");
        try {
            query(c.get(), path, "SELECT count(*) FROM sqlite_schema");
        } catch (...) {
            sqlite3_exec(c.get(), "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        db_ = c.release();
    } catch (const Failure& f) {
        error = f.message;
    }
}

// Ending the read transaction matters to the other stations: while it is open, a WAL log cannot be
// restarted, and in rollback mode a writer cannot commit.
SqliteSnapshot::~SqliteSnapshot() {
    if (db_) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db_);
    }
}

// Returns "" on success, else the reason. An existing target is refused before the try block;
// otherwise the cleanup in the catch would delete a file that was there before.
std::string SqliteSnapshot::copy_to_new_file(const std::string& dst, bool shared) const {
    if (!db_) return path_ + ": no snapshot";
    if (exists(dst)) return dst + ": exists already";
    try {
        {
            // The inner scope closes this connection before the next one opens the file, so the
            // mode change and the check work on what was really written.
            Connection out(dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, wait_ms_);
            query(out.get(), dst, "PRAGMA synchronous=FULL");
            backup_all(out.get(), dst, db_, path_, wait_ms_);
        }
        // The copied header says what the source's said; the rollback
        // journal makes the copy a single self-contained file that can be
        // moved and archived as one. A WAL copy (shared: as a live data file
        // of a local directory is) is left the same way once its connection
        // closes (the log is folded in and removed).
        {
            Connection out(dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, wait_ms_);
            auto mode = query(out.get(), dst, shared ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE");
            if (mode.empty() || mode[0] != (shared ? "wal" : "delete"))
                throw Failure{dst + ": could not set its journal mode"};
            std::string ok = integrity_of(out.get(), dst);
            if (ok != "ok") throw Failure{dst + ": the copy failed its integrity check: " + ok};
        }
        // Tested after the connection has closed, which is when SQLite removes these files. One
        // still present may hold pages that the main file lacks.
        if (exists(dst + "-wal") || exists(dst + "-shm")) throw Failure{dst + ": its log could not be folded in"};
    } catch (const Failure& f) {
        unlink_database(dst);
        return f.message;
    }
    return "";
}

// False means either another journal mode or a file that could not be read; the two are not told
// apart.
bool in_wal_mode(const std::string& path, int64_t wait_ms) {
    try {
        Connection c(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, static_cast<int>(wait_ms));
        auto mode = query(c.get(), path, "PRAGMA journal_mode");
        return !mode.empty() && mode[0] == "wal";
    } catch (const Failure&) {
        return false;
    }
}

std::string integrity(const std::string& path, int64_t wait_ms) {
    try {
        Connection c(path, SQLITE_OPEN_READONLY, static_cast<int>(wait_ms));
        return integrity_of(c.get(), path);
    } catch (const Failure& f) {
        return f.message;
    }
}

long long database_bytes(const std::string& path, int64_t wait_ms) {
    try {
        Connection c(path, SQLITE_OPEN_READONLY, static_cast<int>(wait_ms));
        auto pages = query(c.get(), path, "PRAGMA page_count");
        auto size = query(c.get(), path, "PRAGMA page_size");
        if (pages.empty() || size.empty()) return -1;
        return std::stoll(pages[0]) * std::stoll(size[0]);
    } catch (...) {
        return -1;
    }
}

}  // namespace kova::sqlite
