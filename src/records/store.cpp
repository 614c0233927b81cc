// The record store on SQLite.
//
// On disk, per data file:
//   NAME          an SQLite database (application_id 'KOVA'), WAL mode
//                 (rollback journal on a network file system):
//                   kova_meta(name, value)   format, prefix, record length, memo size
//                   kova_keys(idx, decl)     the key declarations the indexes were built for
//                   records(recno INTEGER PRIMARY KEY AUTOINCREMENT, image, memo, k0, k1 ...)
//                 kI holds the memcmp-ordered value of key I (NULL when the key
//                 leaves a blank value out) with an index records_kI on it
//                 (UNIQUE for unique keys, partial where blanks are left out;
//                 SQLite keeps the record number in every index entry, so the
//                 index orders by (value, recno) and a run of equal values is
//                 sought by "kI = ? AND recno >= ?").
//                 Record numbers come from AUTOINCREMENT: never given twice.
//                   kova_count(n)            the number of records, kept by the
//                 triggers kova_count_add and kova_count_del on records (so
//                 that a count costs one row, not a walk of the table).
//                 Files made before it was kept are counted by walking until
//                 their keys are rebuilt. A long bulk run drops both triggers
//                 inside its transaction and writes the count and the
//                 triggers back before its commit (see count_deferred).
//                   kova_reserved(recno)     the records that are reservations (see
//                 reserve()), with the triggers kova_reserved_put and
//                 kova_reserved_del on records that end the mark when the
//                 record is rewritten or deleted; made by the first reserve().
//   NAME-lock     the lock file: the byte-range locks of sharing and holds.
//   NAME-wal, NAME-shm   SQLite's own.
//
// Nothing is written to a file before a read-only connection has judged it
// ours (application_id, kova_meta), of the right kind and with its keys in
// order; a new file is built under a private name and linked into place.
// The one exception is SQLite's own recovery: a write that a station left
// unfinished under the rollback journal is rolled back (by a connection that
// may write) once the file's header names it ours, and the file is judged
// afterwards.
//
// Lock file layout (OFD locks, see platform/filelock.h):
//   byte 0              open: read lock = open shared, write lock = open exclusively
//   byte 1              write gate: every write takes a momentary read lock,
//                       a file lock (bulk run) a write lock
//   byte 2              a new file: its creator's write lock, from just before
//                       the file gets its name until the creator closes it
//                       (an open that meets the creator's exclusive open then
//                       waits again, the wait time or the busy window if that
//                       is longer, on top of the first wait)
//   REC_BASE + recno    a hold: write lock on the record's byte; the file lock
//                       covers the whole range. A reservation is held the same
//                       way, from before its record can be seen until it ends.
#include "records/store.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/filelock.h"
#include "platform/memory_info.h"

namespace kova {

namespace {

constexpr int kApplicationId = 0x4B4F5641;   // 'KOVA'
constexpr int kFormat = 1;
constexpr int64_t OPEN_BYTE = 0;
constexpr int64_t GATE_BYTE = 1;
constexpr int64_t CREATE_BYTE = 2;
constexpr int64_t REC_BASE = int64_t{1} << 32;
constexpr int64_t REC_RANGE = int64_t{1} << 31;
// Momentary write contention (another station's commit) is always ridden
// out for this long, whatever the wait time.
constexpr int64_t kBusyWindowMs = 10000;
// How much of a data file a connection maps into memory (1,000,000 problems
// take about 900 MB); the rest is read as usual.
constexpr int64_t kMmapBytes = int64_t{1} << 30;
// The page cache of a connection while it streams, in KiB (taken as pages
// are needed, given back at the end of the stream). A stream is one
// transaction: with the default 2 MB its changed pages are spilled to the
// log and read back over and over (measured, 1,000,000 problems in one
// stream: 20.4 s with 2 MB, 17.3 s with 64 MB, 17.0 s with 256 MB; the tag
// file of 1,000,000 tags, about 90 MB, then stays in memory whole).
constexpr int kStreamCacheKiB = 256 * 1024;

std::string g_data_dir;
std::optional<int> g_wait_tenths;
std::string g_warning;
std::string g_warned_dir = "\x01";   // the directory whose file system was looked at

int64_t wait_ms() { return g_wait_tenths ? int64_t{*g_wait_tenths} * 100 : 0; }

// The wait of an operation that takes an optional own limit in seconds
// (whole seconds: 0.1 is 0); the global wait time wins when longer.
int64_t wait_ms(std::optional<double> seconds) {
    // (At most a day, as the wait time itself.)
    int64_t own = seconds && *seconds > 0 ? clamp_to<int64_t>(std::min(*seconds, 86400.0)) * 1000 : 0;
    return std::max(own, wait_ms());
}

// Random numbers for back-off jitter and private file names; reseeded in a
// forked child, so that stations started by one parent do not move in step.
std::mt19937& rng() {
    static std::mt19937 r(std::random_device{}());
    static unsigned generation = platform::fork_generation();
    if (generation != platform::fork_generation()) {
        generation = platform::fork_generation();
        r.seed(std::random_device{}());
    }
    return r;
}

// Sleeps a short, growing, jittered interval: retry loops of several
// stations then interleave instead of starving one of them.
void backoff(int attempt) {
    int cap = std::min(20, 1 + attempt);
    std::uniform_int_distribution<int> d(1, cap);
    platform::sleep_ms(d(rng()));
}

// Takes a lock, retrying until the deadline.
platform::LockFile::Result lock_with_wait(platform::LockFile& lf, int64_t off, int64_t len, bool write,
                                          int64_t wait) {
    int64_t deadline = platform::monotonic_ms() + wait;
    for (int attempt = 0;; ++attempt) {
        auto r = lf.try_lock(off, len, write);
        if (r != platform::LockFile::Result::busy) return r;
        if (platform::monotonic_ms() >= deadline) return r;
        platform::sleep_ms(std::min<int64_t>(50, 2 + attempt * 5));
    }
}

std::string key_column(int i) { return "k" + std::to_string(i); }

// The record count and the triggers that keep it, as stored in sqlite_master.
const char* const kCountSchema[][2] = {
    {"kova_count", "CREATE TABLE kova_count(n INTEGER NOT NULL)"},
    {"kova_count_add", "CREATE TRIGGER kova_count_add AFTER INSERT ON records BEGIN UPDATE kova_count SET n = n + 1; END"},
    {"kova_count_del", "CREATE TRIGGER kova_count_del AFTER DELETE ON records BEGIN UPDATE kova_count SET n = n - 1; END"},
};

// SQL that (re)makes the record count of the records table as it is.
std::string count_setup_sql() {
    std::string s = "DROP TRIGGER IF EXISTS kova_count_add; DROP TRIGGER IF EXISTS kova_count_del; DROP TABLE IF EXISTS kova_count;";
    for (const auto& c : kCountSchema) s += std::string(c[1]) + ";";
    return s + "INSERT INTO kova_count(n) SELECT count(*) FROM records;";
}

// The reservation marks and the triggers that end a mark when its record is
// stored (rewritten) or deleted, whoever does it.
constexpr const char* kReservedSetup =
    "CREATE TABLE IF NOT EXISTS kova_reserved(recno INTEGER PRIMARY KEY);"
    "CREATE TRIGGER IF NOT EXISTS kova_reserved_put AFTER UPDATE OF image ON records "
    "BEGIN DELETE FROM kova_reserved WHERE recno = old.recno; END;"
    "CREATE TRIGGER IF NOT EXISTS kova_reserved_del AFTER DELETE ON records "
    "BEGIN DELETE FROM kova_reserved WHERE recno = old.recno; END;";

// The stored text of a key declaration.
std::string key_decl_text(const Key& k) {
    std::string s = std::string(k.name) + "|" + std::to_string(k.attr) + "|";
    for (const KeyPart& p : k.components()) {
        s += std::to_string(p.offset) + ":" + std::to_string(p.length) + ":" + std::to_string(static_cast<int>(p.type)) + ",";
    }
    return s;
}

std::string index_sql(const Key& k) {
    std::string c = key_column(k.index);
    std::string s = std::string("CREATE ") + (k.unique() ? "UNIQUE " : "") + "INDEX records_" + c + " ON records(" + c + ")";
    if (!k.blanks_indexed()) s += " WHERE " + c + " IS NOT NULL";
    return s;
}

std::string records_table_sql(const FileDecl& d, const std::string& name) {
    std::string s = "CREATE TABLE " + name + "(recno INTEGER PRIMARY KEY AUTOINCREMENT, image BLOB NOT NULL";
    if (d.memo_size) s += ", memo BLOB";
    for (const Key* k : d.keys) s += ", " + key_column(k->index) + " BLOB";
    return s + ")";
}

// The memcmp-ordered value of a key over a record image, into out (its room
// is reused, so that a bulk run encodes without allocating). blank: every
// component is blank (strings) or zero (numbers).
void key_value_into(const Key& k, const unsigned char* image, std::string& out, bool& blank) {
    out.clear();
    out.reserve(k.length);
    blank = true;
    for (const KeyPart& p : k.components()) {
        const unsigned char* f = image + p.offset;
        switch (p.type) {
            case KeyPartType::Long: {
                int32_t v;
                std::memcpy(&v, f, 4);
                if (v != 0) blank = false;
                uint32_t u = static_cast<uint32_t>(v) ^ 0x80000000u;
                for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((u >> s) & 0xFF));
                break;
            }
            case KeyPartType::Short: {
                int16_t v;
                std::memcpy(&v, f, 2);
                if (v != 0) blank = false;
                uint16_t u = static_cast<uint16_t>(static_cast<uint16_t>(v) ^ 0x8000u);
                out.push_back(static_cast<char>(u >> 8));
                out.push_back(static_cast<char>(u & 0xFF));
                break;
            }
            case KeyPartType::String:
                for (int i = 0; i < p.length; ++i) {
                    unsigned char c = f[i];
                    if (c != ' ' && c != 0) blank = false;
                    if (k.nocase() && c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
                    out.push_back(static_cast<char>(c));
                }
                break;
        }
    }
}

std::string key_value(const Key& k, const unsigned char* image, bool& blank) {
    std::string out;
    key_value_into(k, image, out, blank);
    return out;
}

// The SQLite result code of an operation, in the system's error codes.
int code_of(int rc) {
    switch (rc & 0xFF) {
        case SQLITE_OK: case SQLITE_ROW: case SQLITE_DONE: return 0;
        case SQLITE_NOTADB: return err::NOT_OUR_FORMAT;
        case SQLITE_CORRUPT: return err::INVALID_DATA_FILE;
        case SQLITE_FULL: return err::CANNOT_LOG;
        case SQLITE_READONLY: case SQLITE_PERM: case SQLITE_AUTH: case SQLITE_CANTOPEN: return err::ACCESS_DENIED;
        case SQLITE_NOMEM: return err::INSUFFICIENT_MEMORY;
        case SQLITE_BUSY: case SQLITE_LOCKED: return err::FILE_LOCKED;
        case SQLITE_CONSTRAINT: return err::DUPLICATE_KEY;
        case SQLITE_IOERR:
            if (rc == SQLITE_IOERR_WRITE || rc == SQLITE_IOERR_FSYNC || rc == SQLITE_IOERR_TRUNCATE) return err::CANNOT_LOG;
            return err::UNKNOWN_DOS_ERROR;
        default: return err::UNKNOWN_DOS_ERROR;
    }
}

// An owned connection.
struct Db {
    sqlite3* h = nullptr;
    Db() = default;
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    ~Db() { close(); }
    void close() {
        if (h) sqlite3_close_v2(h);
        h = nullptr;
    }
    int open(const std::string& path, int flags) {
        close();
        int rc = sqlite3_open_v2(path.c_str(), &h, flags | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_extended_result_codes(h, 1);
            // Rides out another connection's moment of WAL recovery or
            // commit; the writing connection replaces it with its own.
            sqlite3_busy_timeout(h, static_cast<int>(kBusyWindowMs));
        }
        return rc;
    }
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
};

std::string col_text(sqlite3_stmt* s, int i) {
    const unsigned char* t = sqlite3_column_text(s, i);
    return t ? reinterpret_cast<const char*>(t) : "";
}
std::string col_blob(sqlite3_stmt* s, int i) {
    const void* b = sqlite3_column_blob(s, i);
    int n = sqlite3_column_bytes(s, i);
    return b ? std::string(static_cast<const char*>(b), static_cast<std::size_t>(n)) : std::string();
}

// What a database at a data file's name holds, as far as the store cares.
struct Schema {
    int rc = SQLITE_OK;          // the first SQLite failure met
    std::string rc_msg;
    int application_id = 0;
    bool has_meta = false;
    std::unordered_map<std::string, std::string> meta;
    std::unordered_map<int, std::string> keys;          // idx -> stored declaration
    std::vector<std::string> columns;                    // of records
    std::unordered_map<std::string, std::string> index_sql;   // name -> sql
    std::unordered_map<std::string, std::string> count_sql;   // name -> sql of kCountSchema's objects
    // The file keeps its record count (the table and both triggers as made).
    bool counted() const {
        for (const auto& c : kCountSchema) {
            auto it = count_sql.find(c[0]);
            if (it == count_sql.end() || it->second != c[1]) return false;
        }
        return true;
    }
    bool count_partly() const { return !count_sql.empty() && !counted(); }
};

void read_schema(Db& db, Schema& s) {
    auto fail = [&](int rc) { s.rc = rc; s.rc_msg = db.msg(); };
    {
        Once q(db.h, "PRAGMA application_id");
        int rc = q.step();
        if (rc != SQLITE_ROW) return fail(rc);
        s.application_id = sqlite3_column_int(q.s, 0);
    }
    {
        Once q(db.h, "SELECT name FROM sqlite_master WHERE type='table' AND name='kova_meta'");
        int rc = q.step();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return fail(rc);
        s.has_meta = rc == SQLITE_ROW;
    }
    if (s.application_id != kApplicationId || !s.has_meta) return;
    {
        Once q(db.h, "SELECT name, value FROM kova_meta");
        int rc;
        while ((rc = q.step()) == SQLITE_ROW) s.meta[col_text(q.s, 0)] = col_text(q.s, 1);
        if (rc != SQLITE_DONE) return fail(rc);
    }
    bool has_keys;
    {
        Once q(db.h, "SELECT name FROM sqlite_master WHERE type='table' AND name='kova_keys'");
        int rc = q.step();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return fail(rc);
        has_keys = rc == SQLITE_ROW;
    }
    if (has_keys) {   // without it every key reads as undeclared: keys to rebuild
        Once q(db.h, "SELECT idx, decl FROM kova_keys");
        int rc;
        while ((rc = q.step()) == SQLITE_ROW) s.keys[sqlite3_column_int(q.s, 0)] = col_text(q.s, 1);
        if (rc != SQLITE_DONE) return fail(rc);
    }
    {
        Once q(db.h, "SELECT name FROM pragma_table_info('records')");
        int rc;
        while ((rc = q.step()) == SQLITE_ROW) s.columns.push_back(col_text(q.s, 0));
        if (rc != SQLITE_DONE) return fail(rc);
    }
    {
        Once q(db.h, "SELECT name, sql FROM sqlite_master WHERE type='index' AND tbl_name='records'");
        int rc;
        while ((rc = q.step()) == SQLITE_ROW) s.index_sql[col_text(q.s, 0)] = col_text(q.s, 1);
        if (rc != SQLITE_DONE) return fail(rc);
    }
    {
        Once q(db.h, "SELECT name, sql FROM sqlite_master WHERE name IN ('kova_count', 'kova_count_add', 'kova_count_del')");
        int rc;
        while ((rc = q.step()) == SQLITE_ROW) s.count_sql[col_text(q.s, 0)] = col_text(q.s, 1);
        if (rc != SQLITE_DONE) return fail(rc);
    }
}

bool has_column(const Schema& s, const std::string& c) {
    return std::find(s.columns.begin(), s.columns.end(), c) != s.columns.end();
}

struct Verdict {
    int code = 0;
    std::string detail;
};

// Whether a schema is a usable data file of decl. keys_too: also the key
// declarations and indexes (left out before a rebuild, which recomputes them).
Verdict judge(const FileDecl& d, const Schema& s, const std::string& name, bool keys_too) {
    if (s.rc != SQLITE_OK) return {code_of(s.rc) == err::DUPLICATE_KEY ? err::UNKNOWN_DOS_ERROR : code_of(s.rc), name + ": " + s.rc_msg};
    if (s.application_id != kApplicationId || !s.has_meta) {
        if (s.application_id == 0 && !s.has_meta)
            return {err::NOT_OUR_FORMAT, name + ": not a KOVA data file (another program's database, or an empty file)"};
        return {err::NOT_OUR_FORMAT, name + ": not a KOVA data file (another program's database)"};
    }
    auto meta = [&](const char* k) { auto it = s.meta.find(k); return it == s.meta.end() ? std::string() : it->second; };
    if (meta("format") != std::to_string(kFormat))
        return {err::NOT_OUR_FORMAT, name + ": KOVA data file of an unknown format " + meta("format")};
    if (meta("prefix") != d.prefix || meta("record_length") != std::to_string(d.record_length))
        return {err::FILE_MISMATCH, name + ": holds " + meta("prefix") + " records of " + meta("record_length") +
                                        " bytes, not " + std::string(d.prefix) + " records of " + std::to_string(d.record_length)};
    if (!has_column(s, "recno") || !has_column(s, "image"))
        return {err::INVALID_DATA_FILE, name + ": the records table is missing or damaged"};
    if (d.memo_size && !has_column(s, "memo")) return {err::MEMO_NOT_FOUND, name + ": the memo store is missing"};
    if (!keys_too) return {};
    if (s.keys.size() != d.keys.size()) return {err::REBUILD_KEYS, name + ": the stored keys differ from the declaration"};
    for (const Key* k : d.keys) {
        auto it = s.keys.find(k->index);
        if (it == s.keys.end() || it->second != key_decl_text(*k))
            return {err::REBUILD_KEYS, name + ": key " + std::string(k->name) + " was declared differently"};
        std::string c = key_column(k->index);
        if (!has_column(s, c)) return {err::REBUILD_KEYS, name + ": key " + std::string(k->name) + " has no key column"};
        auto ix = s.index_sql.find("records_" + c);
        if (ix == s.index_sql.end() || ix->second != index_sql(*k))
            return {err::REBUILD_KEYS, name + ": the index of key " + std::string(k->name) + " is missing or different"};
    }
    return {};
}

// A station that dies in the middle of a write under the rollback journal
// leaves a hot journal beside the file: the pages as they were before the
// write. Only a connection that may write can put them back (a read-only
// one fails with SQLITE_READONLY_ROLLBACK, and would fail so for ever).
// Putting them back is SQLite's own recovery of the last committed state;
// it is done only for a file whose header names it one of ours (the
// application id never changes after the file is made, and page 1 sits in
// the journal as it was before the write).
bool header_says_ours(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char h[100];
    if (!in.read(reinterpret_cast<char*>(h), sizeof h)) return false;
    if (std::memcmp(h, "SQLite format 3", 16) != 0) return false;   // the 16 bytes include the NUL
    uint32_t id = (uint32_t{h[68]} << 24) | (uint32_t{h[69]} << 16) | (uint32_t{h[70]} << 8) | h[71];
    return id == static_cast<uint32_t>(kApplicationId);
}

// Rolls a hot journal back through a connection that may write: its first
// read does it. The SQLite result of that read.
int roll_back_hot_journal(const std::string& path) {
    Db rw;
    int rc = rw.open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW);
    if (rc != SQLITE_OK) return rc;
    Once q(rw.h, "SELECT count(*) FROM sqlite_master");
    rc = q.step();
    return rc == SQLITE_ROW ? SQLITE_OK : rc;
}

// ------------------------------------------------------------ the quarantine
// NAME-quarantine beside a data file: an SQLite database (rollback journal,
// application id 'KOVA') of the damaged records moved out of the file, each
// kept byte for byte with why and when; nothing in it is ever removed by
// the program. Records are written there (and synced) before they leave the
// data file, so a crash in between leaves a record in both, never in neither;
// a record already kept is not kept twice.

std::string quarantine_path_of(const std::string& data_path) { return data_path + "-quarantine"; }

struct Damaged {
    int64_t recno = 0;
    std::string image, memo;
    bool memo_null = true;
    std::string why;
};

// The damaged records of a file (see Impl::intact). The SQLite result.
int read_damaged(sqlite3* db, const FileDecl& d, bool has_memo, std::vector<Damaged>& out) {
    std::string sql = std::string("SELECT recno, CAST(image AS BLOB), ") + (has_memo ? "CAST(memo AS BLOB)" : "NULL") +
                      " FROM records WHERE length(CAST(image AS BLOB)) <> " + std::to_string(d.record_length);
    if (has_memo && d.memo_size) sql += " OR length(CAST(memo AS BLOB)) > " + std::to_string(d.memo_size);
    Once q(db, sql + " ORDER BY recno");
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
        Damaged r;
        r.recno = sqlite3_column_int64(q.s, 0);
        r.image = col_blob(q.s, 1);
        r.memo_null = sqlite3_column_type(q.s, 2) == SQLITE_NULL;
        r.memo = col_blob(q.s, 2);
        if (r.image.size() != d.record_length)
            r.why = "image of " + std::to_string(r.image.size()) + " bytes, not " + std::to_string(d.record_length);
        else
            r.why = "memo of " + std::to_string(r.memo.size()) + " characters, more than " + std::to_string(d.memo_size);
        out.push_back(std::move(r));
    }
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Keeps rows in the quarantine of the data file at path; "" or what failed.
std::string keep_in_quarantine(const std::string& path, const std::string& name, const std::vector<Damaged>& rows) {
    const std::string q = quarantine_path_of(path);
    Db db;
    if (db.open(q, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW) != SQLITE_OK)
        return q + ": cannot be opened: " + db.msg();
    {
        // Only ours, or an empty file, is written to.
        Once id(db.h, "SELECT (SELECT application_id FROM pragma_application_id), "
                      "(SELECT count(*) FROM sqlite_master WHERE name <> 'kova_quarantine')");
        if (id.step() != SQLITE_ROW) return q + ": cannot be read: " + db.msg();
        int app = sqlite3_column_int(id.s, 0);
        int others = sqlite3_column_int(id.s, 1);
        if ((app != 0 && app != kApplicationId) || (app == 0 && others > 0))
            return q + ": not a KOVA quarantine file (another program's database); move it away";
    }
    const platform::LocalTime t = platform::now();
    char when[32];
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
    int rc = db.exec("PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; PRAGMA application_id=" +
                     std::to_string(kApplicationId) + "; BEGIN IMMEDIATE;"
                     "CREATE TABLE IF NOT EXISTS kova_quarantine(id INTEGER PRIMARY KEY, file TEXT NOT NULL, "
                     "recno INTEGER NOT NULL, image BLOB, memo BLOB, why TEXT NOT NULL, moved TEXT NOT NULL)");
    if (rc != SQLITE_OK) return q + ": " + db.msg();
    {
        Once ins(db.h, "INSERT INTO kova_quarantine(file, recno, image, memo, why, moved) "
                       "SELECT ?1, ?2, ?3, ?4, ?5, ?6 WHERE NOT EXISTS (SELECT 1 FROM kova_quarantine "
                       "WHERE file = ?1 AND recno = ?2 AND image = ?3)");
        if (!ins.s) return q + ": " + db.msg();
        for (const Damaged& r : rows) {
            sqlite3_bind_text(ins.s, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(ins.s, 2, r.recno);
            sqlite3_bind_blob(ins.s, 3, r.image.data(), static_cast<int>(r.image.size()), SQLITE_TRANSIENT);
            if (r.memo_null) sqlite3_bind_null(ins.s, 4);
            else sqlite3_bind_blob(ins.s, 4, r.memo.data(), static_cast<int>(r.memo.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(ins.s, 5, r.why.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(ins.s, 6, when, -1, SQLITE_TRANSIENT);
            int w = sqlite3_step(ins.s);
            sqlite3_reset(ins.s);
            if (w != SQLITE_DONE) {
                std::string m = db.msg();
                db.exec("ROLLBACK");
                return q + ": " + m;
            }
        }
    }
    if (db.exec("COMMIT") != SQLITE_OK) {
        std::string m = db.msg();
        db.exec("ROLLBACK");
        return q + ": " + m;
    }
    return "";
}

bool g_as_network = false;

platform::FsInfo file_system(const std::string& dir) {
    platform::FsInfo fs = platform::file_system_of(dir.empty() ? "." : dir);
    if (g_as_network && fs.ok) {
        fs.network = true;
        fs.name = "test";
    }
    return fs;
}

std::string journal_mode_for(const std::string& dir) { return file_system(dir).network ? "DELETE" : "WAL"; }

// Looks at the data directory's file system once per directory.
void note_file_system(const std::string& dir) {
    if (dir == g_warned_dir) return;
    g_warned_dir = dir;
    platform::FsInfo fs = file_system(dir);
    if (fs.network) {
        // One line of the screen at most: the start-up shows it on the message line.
        g_warning = "Data directory on a network file system (" + fs.name + "): keep every station on one host";
    } else {
        g_warning.clear();
    }
}

// Connections a forked child found open: never used or closed again, kept
// reachable so that they are not taken for leaks.
std::vector<sqlite3*>& inherited_connections() {
    static auto* v = new std::vector<sqlite3*>;
    return *v;
}

std::string dir_of(const std::string& path) {
    auto p = path.rfind('/');
    return p == std::string::npos ? std::string() : path.substr(0, p == 0 ? 1 : p);
}

}  // namespace

// ------------------------------------------------------------ global state

void set_data_directory(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    g_data_dir = std::move(dir);
}
const std::string& data_directory() { return g_data_dir; }

std::string data_file_path(const FileDecl& d) {
    std::string name = d.external_name();
    if (g_data_dir.empty() || (!name.empty() && name[0] == '/')) return name;
    return g_data_dir + "/" + name;
}

void set_wait_time(std::optional<double> seconds) {
    if (!seconds) {
        g_wait_tenths.reset();
        return;
    }
    double s = std::clamp(*seconds, 0.0, 86400.0);
    g_wait_tenths = static_cast<int>(s * 10 + 0.5);
}

std::optional<double> wait_time() {
    if (!g_wait_tenths) return std::nullopt;
    return *g_wait_tenths / 10.0;
}

std::string store_warning() {
    note_file_system(g_data_dir);
    return g_warning;
}

void treat_directories_as_network(bool on) {
    g_as_network = on;
    g_warned_dir.assign(1, '\x01');
    g_warning.clear();
}

// ------------------------------------------------------------ the file

namespace {

// A row read: views into the Rows that hold it (valid until they are
// cleared).
struct Row {
    int64_t recno = 0;
    std::string_view key;
    std::string_view image;
    std::string_view memo;
};

// Rows read ahead, column by column in one buffer each: a batch is written
// and read back in order, and its buffers are reused by the next batch, so
// a long sequence allocates nothing once its batches have reached full size.
struct Rows {
    struct Column {
        std::string data;
        std::vector<uint32_t> end;   // end of value i in data
        void clear() {
            data.clear();
            end.clear();
        }
        void take(sqlite3_stmt* s, int i) {
            if (const void* b = sqlite3_column_blob(s, i))
                data.append(static_cast<const char*>(b), static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
            end.push_back(static_cast<uint32_t>(data.size()));
        }
        void take_nothing() { end.push_back(static_cast<uint32_t>(data.size())); }
        std::string_view at(std::size_t k) const {
            std::size_t b = k ? end[k - 1] : 0;
            return {data.data() + b, end[k] - b};
        }
    };
    std::vector<int64_t> recno;
    Column key, image, memo;

    // Takes the statement's row (recno, key value, image, memo); with_key:
    // the key value is wanted (a sequence in key order).
    void take(sqlite3_stmt* s, bool with_key) {
        recno.push_back(sqlite3_column_int64(s, 0));
        if (with_key) key.take(s, 1);
        else key.take_nothing();
        image.take(s, 2);
        memo.take(s, 3);
    }
    void clear() {
        recno.clear();
        key.clear();
        image.clear();
        memo.clear();
    }
    bool empty() const { return recno.empty(); }
    std::size_t size() const { return recno.size(); }
    Row operator[](std::size_t k) const { return {recno[k], key.at(k), image.at(k), memo.at(k)}; }
    Row back() const { return (*this)[size() - 1]; }
};

// What a data file looked like at a moment, as far as telling whether any
// connection (another station's, or another of this process) has committed
// since. In WAL mode: the two copies of the WAL-index header in shared
// memory, which every commit rewrites (its change counter, last frame and
// checksums change; a WAL restart changes the salts), read without a
// system call or a lock. A torn or concurrent read only ever looks like a
// change. Without a WAL index (rollback journal): PRAGMA data_version, a
// read transaction of its own.
struct Stamp {
    bool valid = false;
    int64_t version = -1;
    std::array<unsigned char, 96> wal{};
};

enum class PosKind { Ends, Point, On, BeforeStart, AfterEnd };

// Statement slots: per key slot (0 = record order, 1+i = key i).
enum SeqStmt { FWD_ENDS, FWD_EQ, FWD_GT, BWD_ENDS, BWD_EQ, BWD_LT, GET_EQ, DUP, SEQ_STMTS };
enum FileStmt { GET_RECNO, INSERT, UPDATE, DELETE, COUNT, DATA_VERSION, BEGIN, COMMIT, ROLLBACK, FILE_STMTS };

}  // namespace

struct DataFile::Impl {
    const FileDecl& d;
    unsigned char* rec;
    char* memo;

    OpenMode mode = OpenMode::Closed;
    bool implicit = false;
    unsigned generation = 0;   // platform::fork_generation() when opened
    std::string path;
    platform::LockFile lock;
    Db db;
    std::vector<sqlite3_stmt*> seq_stmts;      // (1 + nkeys) * SEQ_STMTS
    std::array<sqlite3_stmt*, FILE_STMTS> file_stmts{};

    LONG current = 0;

    // the sequence
    bool seq_active = false;
    int seq_key = -1;          // -1: record-number order
    PosKind pos = PosKind::Ends;
    std::string pos_key;
    int64_t pos_recno = 0;
    bool pos_has_recno = false;
    // read-ahead of the sequence
    Rows batch;
    std::size_t batch_at = 0;
    int batch_dir = 0;          // +1 forward, -1 backward, 0 none
    bool batch_complete = false;
    Stamp batch_stamp;          // the file as it was just before the batch was read
    int64_t batch_writes = -1;  // own_writes then
    int batch_limit = 8;
    Rows scratch;               // the row of a get

    int64_t own_writes = 0;     // bumped by every write of ours: invalidates read-ahead and count
    Stamp count_stamp;
    int64_t count_writes = -1;
    LONG count_cache = 0;

    bool counted = false;      // the file keeps its record count (kova_count)

    // The WAL index of the connection, when it has one (see Stamp): its
    // first region, mapped by SQLite for as long as the connection is in
    // WAL mode (SQLite itself keeps the same pointer that long).
    const volatile unsigned char* wal_index = nullptr;

    // holds and locks
    LONG held = 0;
    // The reservation of this DataFile (see reserve()): its record's byte is
    // write-locked apart from held, so that release() and the end of a bulk
    // run never let go of it. reserved_at_close: a reservation the file had
    // when it was closed, taken up again by the next open if it is still one.
    LONG reserved = 0;
    LONG reserved_at_close = 0;
    bool hold_armed = false;
    int64_t hold_wait = 0;
    bool file_locked = false;
    bool streaming = false;
    // The running stream's transaction was lost (SQLite gave it up: disk
    // full, an I/O error): none of its writes are stored. The stream stays
    // on until flush() or close(), every write in it fails with this code,
    // and flush() reports it: nothing the caller wrote in the stream after
    // the loss is committed on its own.
    int stream_lost = 0;
    std::string stream_lost_detail;
    bool stream_took_lock = false;

    // The kept count in a long stream. The count triggers rewrite the one
    // row of kova_count at every write, and in a transaction of many writes
    // that row's page is spilled to the log and read back over and over
    // (measured: 13 against 4 us per add of a tag, also in raw SQLite). A
    // stream that has made kDeferCountAfter writes therefore drops the
    // triggers inside its own transaction and keeps the difference itself;
    // its commit writes the difference and makes the triggers again in that
    // same transaction. Other stations never see the file without them (they
    // see the commit or nothing, and cannot write meanwhile: the stream holds
    // the file lock), and a stream that dies takes the drop with it.
    static constexpr int64_t kDeferCountAfter = 32;
    int64_t stream_writes = 0;    // writes of the running stream
    bool count_deferred = false;  // the triggers are dropped in the running stream
    bool defer_failed = false;    // tried in this stream and refused: go on with the triggers
    int64_t count_delta = 0;      // records added less deleted since they were dropped
    std::optional<int> cache_before;      // the cache_size to go back to when the stream ends
    std::vector<std::string> key_store;   // the key values of a write, reused

    bool own_retry = false;    // BEGIN/COMMIT run their own fair retry loop
    // A read batch is open (begin_reads): a read transaction of ours that
    // every write, stream and close ends first. What was read in it is of
    // its snapshot, though stamped with the file as it stood at the reading:
    // the read-ahead and the kept count go with the batch, so that the next
    // read sees what other stations committed meanwhile.
    bool read_batch = false;
    void end_read_batch() {
        if (!read_batch) return;
        read_batch = false;
        drop_batch();
        count_stamp = Stamp();
        const int keep = errorcode();
        std::string detail = keep ? std::string(error_detail()) : std::string();
        if (!sqlite3_get_autocommit(db.h)) db.exec("COMMIT");   // reads only: nothing to write
        if (keep) set_error(keep, std::move(detail));
        else set_error(0);
    }
    // create() holds the lock file's open and create bytes for the open
    // that follows it (see CREATE_BYTE).
    bool created_locked = false;

    Impl(const FileDecl& decl, void* r, char* m) : d(decl), rec(static_cast<unsigned char*>(r)), memo(m) {}

    // SQLite met a lock of another station. Writes begin and commit in
    // loops of their own (fair between stations); everything else (reads
    // under the rollback journal, WAL recovery) waits here, a few seconds
    // at most.
    static int on_busy(void* self, int count) {
        if (static_cast<Impl*>(self)->own_retry) return 0;
        if (count >= 1500) return 0;
        platform::sleep_ms(count < 20 ? 1 : 5);
        return 1;
    }

    std::string name() const { return d.external_name(); }

    // ------------------------------------------------ errors
    void fail(int code, std::string detail) { set_error(code, std::move(detail), name()); }
    void fail_sql(int rc) {
        int code = code_of(rc);
        if ((rc & 0xFF) == SQLITE_CANTOPEN) {
            int e = sqlite3_system_errno(db.h);
            if (e == EMFILE || e == ENFILE) code = err::TOO_MANY_OPEN_FILES;
        }
        if ((rc & 0xFF) == SQLITE_CONSTRAINT) {
            fail(err::DUPLICATE_KEY, name() + ": " + db.msg());
            return;
        }
        fail(code ? code : err::UNKNOWN_DOS_ERROR, name() + ": " + db.msg());
    }
    // A file opened before this process forked belongs to the parent: the
    // child forgets it without touching the connection or the locks.
    void forget_if_inherited() {
        if (mode == OpenMode::Closed || generation == platform::fork_generation()) return;
        for (auto& st : seq_stmts) st = nullptr;
        for (auto& st : file_stmts) st = nullptr;
        inherited_connections().push_back(db.h);   // deliberately not closed: it is the parent's
        db.h = nullptr;
        wal_index = nullptr;
        lock.close();     // the parent's locks live on in its own descriptor
        mode = OpenMode::Closed;
        implicit = false;
        current = 0;
        seq_active = false;
        drop_batch();
        held = 0;
        reserved = reserved_at_close = 0;
        hold_armed = false;
        file_locked = streaming = stream_took_lock = false;
        read_batch = false;
        stream_lost = 0;
        forget_deferred_count();
        cache_before.reset();   // the parent's connection's setting
    }

    bool need_open() {
        forget_if_inherited();
        if (mode != OpenMode::Closed) return true;
        fail(err::FILE_NOT_OPEN, name() + ": not open");
        return false;
    }

    // ------------------------------------------------ statements
    sqlite3_stmt* prepare(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v3(db.h, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
            sqlite3_finalize(s);
            return nullptr;
        }
        return s;
    }

    std::string select_cols(int key) const {
        std::string s = "SELECT recno, ";
        s += key < 0 ? "NULL" : key_column(key);
        s += ", image, ";
        s += d.memo_size ? "memo" : "NULL";
        return s + " FROM records";
    }

    sqlite3_stmt* seq_stmt(int key, SeqStmt which) {
        std::size_t slot = static_cast<std::size_t>(key + 1) * SEQ_STMTS + which;
        if (seq_stmts[slot]) return seq_stmts[slot];
        std::string sql = select_cols(key);
        if (key < 0) {
            switch (which) {
                case FWD_ENDS: sql += " ORDER BY recno LIMIT ?3"; break;
                case FWD_EQ: sql += " WHERE recno >= ?2 ORDER BY recno LIMIT ?3"; break;
                case BWD_ENDS: sql += " ORDER BY recno DESC LIMIT ?3"; break;
                case BWD_EQ: sql += " WHERE recno <= ?2 ORDER BY recno DESC LIMIT ?3"; break;
                default: return nullptr;
            }
        } else {
            // Every query names the key column in a comparison, which keeps
            // NULLs (left-out blank values) out and lets the planner use a
            // partial index. A position (value, recno) is read in two
            // seeks: the rest of the run of equal values by record number,
            // then the values beyond it.
            std::string c = key_column(key);
            switch (which) {
                case FWD_ENDS: sql += " WHERE " + c + " >= x'' ORDER BY " + c + ", recno LIMIT ?3"; break;
                case FWD_EQ: sql += " WHERE " + c + " = ?1 AND recno >= ?2 ORDER BY recno LIMIT ?3"; break;
                case FWD_GT: sql += " WHERE " + c + " > ?1 ORDER BY " + c + ", recno LIMIT ?3"; break;
                case BWD_ENDS: sql += " WHERE " + c + " >= x'' ORDER BY " + c + " DESC, recno DESC LIMIT ?3"; break;
                case BWD_EQ: sql += " WHERE " + c + " = ?1 AND recno <= ?2 ORDER BY recno DESC LIMIT ?3"; break;
                case BWD_LT: sql += " WHERE " + c + " < ?1 ORDER BY " + c + " DESC, recno DESC LIMIT ?3"; break;
                case GET_EQ: sql += " WHERE " + c + " = ?1 AND recno > ?2 ORDER BY recno LIMIT 1"; break;
                case DUP: sql = "SELECT recno FROM records WHERE " + c + " = ?1 AND recno <> ?2 LIMIT 1"; break;
                default: return nullptr;
            }
        }
        return seq_stmts[slot] = prepare(sql);
    }

    sqlite3_stmt* file_stmt(FileStmt which) {
        if (file_stmts[which]) return file_stmts[which];
        std::string sql;
        switch (which) {
            case GET_RECNO: sql = select_cols(-1) + " WHERE recno = ?1"; break;
            case INSERT: {
                sql = "INSERT INTO records(image";
                std::string vals = "?1";
                if (d.memo_size) sql += ", memo", vals += ", ?2";
                for (const Key* k : d.keys) sql += ", " + key_column(k->index), vals += ", ?" + std::to_string(3 + k->index);
                sql += ") VALUES(" + vals + ")";
                break;
            }
            case UPDATE: {
                sql = "UPDATE records SET image = ?1";
                // A DataFile without a memo buffer leaves the stored memo as it is.
                if (d.memo_size) sql += ", memo = coalesce(?2, memo)";
                for (const Key* k : d.keys) sql += ", " + key_column(k->index) + " = ?" + std::to_string(3 + k->index);
                sql += " WHERE recno = ?" + std::to_string(3 + d.keys.size());
                break;
            }
            case DELETE: sql = "DELETE FROM records WHERE recno = ?1"; break;
            case COUNT: sql = counted ? "SELECT n FROM kova_count" : "SELECT count(*) FROM records"; break;
            case DATA_VERSION: sql = "PRAGMA data_version"; break;
            case BEGIN: sql = "BEGIN IMMEDIATE"; break;
            case COMMIT: sql = "COMMIT"; break;
            case ROLLBACK: sql = "ROLLBACK"; break;
            default: return nullptr;
        }
        return file_stmts[which] = prepare(sql);
    }

    void finalize_all() {
        for (auto& s : seq_stmts) sqlite3_finalize(s), s = nullptr;
        for (auto& s : file_stmts) sqlite3_finalize(s), s = nullptr;
    }

    // Runs a statement that returns nothing; the rc of its step.
    int run(sqlite3_stmt* s) {
        if (!s) return sqlite3_errcode(db.h) ? sqlite3_errcode(db.h) : SQLITE_ERROR;
        int rc = sqlite3_step(s);
        sqlite3_reset(s);
        return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
    }

    int64_t data_version() {
        sqlite3_stmt* s = file_stmt(DATA_VERSION);
        if (!s) return -1;
        int64_t v = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
        sqlite3_reset(s);
        return v;
    }

    // Rows read ahead at most: in record order rows lie together (a batch
    // of 1,024 takes about 0.5 ms); in key order each row is a seek of its
    // own, and a batch is what one page of a table may have to wait for.
    static constexpr int kMaxBatch = 1024;
    static constexpr int kMaxKeyBatch = 256;

    // The WAL-index region SQLite uses (its fixed page size of the index).
    static constexpr int kWalIndexPage = 32768;

    // After the connection's first read in WAL mode: watch its WAL index.
    void watch_wal_index() {
        wal_index = nullptr;
        std::string jm;
        {
            Once q(db.h, "PRAGMA journal_mode");
            if (q.step() == SQLITE_ROW) jm = col_text(q.s, 0);
        }
        if (jm != "wal") return;
        sqlite3_file* fp = nullptr;
        if (sqlite3_file_control(db.h, "main", SQLITE_FCNTL_FILE_POINTER, &fp) != SQLITE_OK || !fp) return;
        if (!fp->pMethods || fp->pMethods->iVersion < 2 || !fp->pMethods->xShmMap) return;
        void volatile* p = nullptr;
        if (fp->pMethods->xShmMap(fp, 0, kWalIndexPage, 0, &p) != SQLITE_OK || !p) return;
        wal_index = static_cast<const volatile unsigned char*>(p);
    }

    Stamp stamp() {
        Stamp st;
        if (wal_index) {
            // Plain loads of shared memory that other processes write; the
            // fences keep the compiler and CPU from moving them across the
            // reads that follow.
            std::atomic_thread_fence(std::memory_order_acquire);
            std::memcpy(st.wal.data(), const_cast<const unsigned char*>(wal_index), st.wal.size());
            std::atomic_thread_fence(std::memory_order_acquire);
            st.valid = true;
            return st;
        }
        st.version = data_version();
        st.valid = st.version >= 0;
        return st;
    }

    // Whether no connection has committed since st was taken (cheaper than
    // taking a new stamp and comparing).
    bool unchanged_since(const Stamp& st) {
        if (!st.valid) return false;
        if (wal_index) {
            std::atomic_thread_fence(std::memory_order_acquire);
            bool same = std::memcmp(st.wal.data(), const_cast<const unsigned char*>(wal_index), st.wal.size()) == 0;
            std::atomic_thread_fence(std::memory_order_acquire);
            return same && st.version < 0;
        }
        return st.version >= 0 && data_version() == st.version;
    }

    // ------------------------------------------------ buffer
    void fill(const Row& r) {
        std::size_t n = std::min<std::size_t>(r.image.size(), d.record_length);
        std::memcpy(rec, r.image.data(), n);
        if (n < d.record_length) std::memset(rec + n, ' ', d.record_length - n);
        if (memo && d.memo_size) {
            std::size_t m = std::min<std::size_t>(r.memo.size(), d.memo_size);
            std::memcpy(memo, r.memo.data(), m);
            std::memset(memo + m, ' ', d.memo_size - m);
        }
    }

    // A damaged record: its image is not of the record length, or its memo
    // is longer than the memo (written by no station of ours). It is passed
    // over by every read, as if it were not there: one such record never
    // stops the rest of the file, and nothing ever rewrites it cut or
    // padded. The check names it; the repair and a key rebuild move it aside
    // into the file's quarantine (see set_aside_damaged).
    bool intact(const Row& r) const {
        return r.image.size() == d.record_length && (!d.memo_size || r.memo.size() <= d.memo_size);
    }
    void fail_damaged(int64_t recno) {
        fail(err::RECORD_NOT_FOUND, name() + ": record " + std::to_string(recno) +
                                        " is damaged and is passed over ('kova-admin check --repair' moves it aside)");
    }

    // ------------------------------------------------ holds
    // Takes the hold on recno when one is armed. false: 43 set.
    bool take_hold_for(LONG recno) {
        if (!hold_armed) return true;
        if (held == recno) {
            hold_armed = false;
            return true;
        }
        if (!file_locked) {
            auto r = lock_with_wait(lock, REC_BASE + recno, 1, true, hold_wait);
            if (r != platform::LockFile::Result::ok) {
                fail(err::RECORD_HELD, name() + ": record " + std::to_string(recno) + " is held by another station");
                return false;
            }
        }
        drop_hold_lock();
        held = recno;
        hold_armed = false;
        return true;
    }

    void drop_hold_lock() {
        if (held && !file_locked && held != reserved) lock.unlock(REC_BASE + held, 1);
        held = 0;
    }

    // The reservation ended (stored or deleted): its byte goes unless the
    // record is also held.
    void end_reservation() {
        if (reserved && !file_locked && held != reserved) lock.unlock(REC_BASE + reserved, 1);
        reserved = 0;
    }

    // Lets go of every record byte of the lock file but those still held
    // or reserved (the end of a file lock).
    void unlock_records_but_own() {
        std::vector<int64_t> keep;
        for (LONG r : {held, reserved})
            if (r > 0 && std::find(keep.begin(), keep.end(), r) == keep.end()) keep.push_back(r);
        std::sort(keep.begin(), keep.end());
        int64_t from = 0;
        for (int64_t r : keep) {
            if (r > from) lock.unlock(REC_BASE + from, r - from);
            from = r + 1;
        }
        if (from < REC_RANGE) lock.unlock(REC_BASE + from, REC_RANGE - from);
    }

    // Whether recno carries a reservation mark (false also when the file has
    // never had a reservation). error: the question failed (set).
    bool marked_reserved(int64_t recno, bool& error) {
        error = false;
        Once q(db.h, "SELECT 1 FROM kova_reserved WHERE recno = ?1");
        if (!q.s) return false;   // no reservation was ever made in this file
        sqlite3_bind_int64(q.s, 1, recno);
        int rc = q.step();
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) {
            fail_sql(rc);
            error = true;
        }
        return false;
    }

    // Removes the reservations whose station is gone (their byte is free):
    // the record goes with its mark, in a write of its own, under the byte's
    // lock; the delete looks at the mark again, so a reservation stored
    // meanwhile is left alone. A file locked by another station is left for
    // later. Returns the number removed, -1 on an error (set).
    LONG sweep_orphans() {
        if (streaming) return 0;   // its writes would join the bulk run's transaction
        std::vector<int64_t> marks;
        {
            Once q(db.h, "SELECT recno FROM kova_reserved ORDER BY recno");
            if (!q.s) return 0;
            int rc;
            while ((rc = q.step()) == SQLITE_ROW) marks.push_back(sqlite3_column_int64(q.s, 0));
            if (rc != SQLITE_DONE) {
                fail_sql(rc);
                return -1;
            }
        }
        LONG removed = 0;
        for (int64_t r : marks) {
            if (r == reserved || r <= 0 || r > INT32_MAX) continue;
            bool took = false;
            if (!file_locked && held != r) {
                if (lock.try_lock(REC_BASE + r, 1, true) != platform::LockFile::Result::ok) continue;   // its station lives
                took = true;
            }
            auto let_go = [&] { if (took) lock.unlock(REC_BASE + r, 1); };
            // A bulk run of another station has the file: later.
            if (!file_locked && lock.conflicts(GATE_BYTE, 1, false)) {
                let_go();
                break;
            }
            if (!begin_write()) {
                let_go();
                if (errorcode() != err::FILE_LOCKED) return -1;
                set_error(0);
                break;
            }
            const std::string n = std::to_string(r);
            int rc = db.exec("DELETE FROM records WHERE recno = " + n + " AND recno IN (SELECT recno FROM kova_reserved)");
            int gone = rc == SQLITE_OK ? sqlite3_changes(db.h) : 0;
            if (rc == SQLITE_OK) rc = db.exec("DELETE FROM kova_reserved WHERE recno = " + n);   // a mark without its record
            if (rc != SQLITE_OK) {
                fail_sql(rc);
                end_write(false);
                let_go();
                return -1;
            }
            bool ok = end_write(true);
            let_go();
            if (!ok) return -1;
            if (gone > 0) {
                ++removed;
                if (current == r) current = 0;
            }
        }
        return removed;
    }

    // ------------------------------------------------ writes
    // A write begins: passes the gate (waits for another station's file
    // lock as the wait time says) and starts a transaction unless a stream
    // is running. false: the error is set.
    bool begin_write() {
        if (streaming && stream_lost) {
            fail(stream_lost, stream_lost_detail);
            return false;
        }
        if (!file_locked) {
            auto r = lock_with_wait(lock, GATE_BYTE, 1, false, wait_ms());
            if (r != platform::LockFile::Result::ok) {
                fail(err::FILE_LOCKED, name() + ": locked by another station");
                return false;
            }
        }
        if (streaming) return true;
        if (!begin_txn()) {
            if (!file_locked) lock.unlock(GATE_BYTE, 1);
            return false;
        }
        return true;
    }

    bool begin_txn() {
        end_read_batch();
        int64_t deadline = platform::monotonic_ms() + std::max(kBusyWindowMs, wait_ms());
        for (int attempt = 0;; ++attempt) {
            own_retry = true;
            int rc = run(file_stmt(BEGIN));
            own_retry = false;
            if (rc == SQLITE_OK) return true;
            if ((rc & 0xFF) != SQLITE_BUSY || platform::monotonic_ms() >= deadline) {
                if ((rc & 0xFF) == SQLITE_BUSY) fail(err::FILE_LOCKED, name() + ": busy (another station is writing)");
                else fail_sql(rc);
                return false;
            }
            backoff(attempt);
        }
    }

    bool commit_txn() {
        int64_t deadline = platform::monotonic_ms() + std::max(kBusyWindowMs, wait_ms());
        for (int attempt = 0;; ++attempt) {
            own_retry = true;
            int rc = run(file_stmt(COMMIT));
            own_retry = false;
            if (rc == SQLITE_OK) return true;
            if ((rc & 0xFF) != SQLITE_BUSY || platform::monotonic_ms() >= deadline) {
                fail_sql(rc);
                if (!sqlite3_get_autocommit(db.h)) run(file_stmt(ROLLBACK));
                return false;
            }
            backoff(attempt);
        }
    }

    // Ends a write: commits (unless streaming) and leaves the gate. ok: the
    // statement succeeded; otherwise its transaction is rolled back.
    bool end_write(bool ok) {
        bool result = ok;
        ++own_writes;
        if (!streaming) {
            if (ok) result = commit_txn();
            else if (!sqlite3_get_autocommit(db.h)) run(file_stmt(ROLLBACK));
        } else if (!stream_lost && sqlite3_get_autocommit(db.h)) {
            // SQLite gave up the stream's transaction (disk full, I/O error);
            // a drop of the count triggers went with it.
            lose_stream();
        }
        if (!file_locked) lock.unlock(GATE_BYTE, 1);
        return result;
    }

    // The running stream's transaction is gone (see stream_lost).
    void lose_stream() {
        int code = code_of(sqlite3_extended_errcode(db.h));
        if (code == 0 || code == err::DUPLICATE_KEY) code = err::CANNOT_LOG;
        stream_lost = code;
        stream_lost_detail = name() + ": the bulk run was given up, none of its writes are stored (" + db.msg() + ")";
        stream_ended();
    }

    // Ends a stream that was lost: its error, the stream off. false.
    bool report_lost_stream() {
        int code = stream_lost;
        std::string detail = std::move(stream_lost_detail);
        stream_lost = 0;
        streaming = false;
        fail(code, std::move(detail));
        return false;
    }

    // ------------------------------------------------ the count in a stream
    void forget_deferred_count() {
        stream_writes = 0;
        count_deferred = false;
        defer_failed = false;
        count_delta = 0;
    }

    // A stream begins: the large page cache (see kStreamCacheKiB).
    void stream_started() {
        forget_deferred_count();
        if (cache_before) return;
        Once q(db.h, "PRAGMA cache_size");
        if (q.step() != SQLITE_ROW) return;
        cache_before = sqlite3_column_int(q.s, 0);
        db.exec("PRAGMA cache_size=-" + std::to_string(kStreamCacheKiB));
    }

    // A stream ended (committed, rolled back, or given up by SQLite): the
    // cache back as it was, its pages freed, and what they took given back
    // to the system (a stream over a million records leaves some 90 MB of
    // freed heap with the process otherwise).
    void stream_ended() {
        forget_deferred_count();
        if (!cache_before) return;
        db.exec("PRAGMA cache_size=" + std::to_string(*cache_before));
        cache_before.reset();
        sqlite3_db_release_memory(db.h);
        platform::release_free_memory();
    }

    // Before a write of a running stream: once the stream is long enough,
    // drops the count triggers (see count_deferred). false: the stream's
    // transaction was lost meanwhile (error set; the write must not run, it
    // would commit on its own).
    bool defer_count() {
        if (!streaming || count_deferred || defer_failed || !counted) return true;
        if (++stream_writes < kDeferCountAfter) return true;
        // By name and without IF EXISTS: triggers that are not there (a file
        // changed behind our back) refuse the drop, and the stream goes on
        // with whatever the file has.
        int rc = db.exec("SAVEPOINT kova_defer_count; DROP TRIGGER kova_count_add; DROP TRIGGER kova_count_del; "
                         "RELEASE kova_defer_count");
        if (rc == SQLITE_OK) {
            count_deferred = true;
            count_delta = 0;
            return true;
        }
        defer_failed = true;
        if (!sqlite3_get_autocommit(db.h)) {
            db.exec("ROLLBACK TO kova_defer_count; RELEASE kova_defer_count");
            if (!sqlite3_get_autocommit(db.h)) return true;
        }
        fail_sql(rc);
        lose_stream();
        return false;
    }

    // Commits the running stream (streaming already cleared by the caller):
    // the count and its triggers first, when they were dropped, in the same
    // transaction. false: error set, nothing of the stream written.
    bool commit_stream() {
        bool deferred = count_deferred;
        int64_t delta = count_delta;
        forget_deferred_count();
        bool ok = true;
        if (deferred) {
            std::string sql = "UPDATE kova_count SET n = n + " + std::to_string(delta) + ";";
            sql += std::string(kCountSchema[1][1]) + ";" + kCountSchema[2][1] + ";";
            int rc = db.exec(sql);
            if (rc != SQLITE_OK) {
                fail_sql(rc);
                if (!sqlite3_get_autocommit(db.h)) run(file_stmt(ROLLBACK));
                ok = false;
            }
        }
        if (ok) ok = commit_txn();
        ErrorState keep = saved_error();
        stream_ended();
        restore_error(std::move(keep));
        return ok;
    }

    void bind_image(sqlite3_stmt* s) {
        sqlite3_bind_blob(s, 1, rec, d.record_length, SQLITE_STATIC);
        if (d.memo_size) {
            if (memo) sqlite3_bind_blob(s, 2, memo, d.memo_size, SQLITE_STATIC);
            else sqlite3_bind_null(s, 2);
        }
    }

    // Binds the key values of the buffer from parameter 3 on; the values
    // are kept in store until the statement ran.
    void bind_keys(sqlite3_stmt* s, std::vector<std::string>& store) {
        store.resize(d.keys.size());
        for (const Key* k : d.keys) {
            bool blank;
            key_value_into(*k, rec, store[k->index], blank);
            int p = 3 + k->index;
            if (blank && !k->blanks_indexed()) sqlite3_bind_null(s, p);
            else sqlite3_bind_blob(s, p, store[k->index].data(), static_cast<int>(store[k->index].size()), SQLITE_STATIC);
        }
    }

    // Deletes the row of recno (inside the running transaction); the rc of
    // the statement.
    int delete_row(int64_t recno) {
        sqlite3_stmt* s = file_stmt(DELETE);
        if (!s) return SQLITE_ERROR;
        sqlite3_bind_int64(s, 1, recno);
        int rc = sqlite3_step(s);
        sqlite3_reset(s);
        return rc;
    }

    // The momentary lock a put or delete takes on a record it does not hold.
    bool lock_for_write(LONG recno, bool& took) {
        took = false;
        if (file_locked || held == recno || reserved == recno) return true;
        auto r = lock_with_wait(lock, REC_BASE + recno, 1, true, wait_ms());
        if (r != platform::LockFile::Result::ok) {
            fail(err::RECORD_HELD, name() + ": record " + std::to_string(recno) + " is held by another station");
            return false;
        }
        took = true;
        return true;
    }

    // ------------------------------------------------ sequences
    void drop_batch() {
        batch.clear();
        batch_stamp = Stamp();
        batch_at = 0;
        batch_dir = 0;
        batch_complete = false;
    }

    // Runs one sequence query, appending its rows. false: error set.
    bool run_seq(sqlite3_stmt* s, bool bind_key, int64_t r, int limit, Rows& out) {
        if (!s) {
            fail(err::UNKNOWN_DOS_ERROR, name() + ": " + db.msg());
            return false;
        }
        if (bind_key) sqlite3_bind_blob(s, 1, pos_key.data(), static_cast<int>(pos_key.size()), SQLITE_STATIC);
        sqlite3_bind_int64(s, 2, r);
        sqlite3_bind_int(s, 3, limit);
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) out.take(s, seq_key >= 0);
        sqlite3_reset(s);
        if (rc != SQLITE_DONE) {
            fail_sql(rc);
            return false;
        }
        return true;
    }

    // Reads up to limit rows from the position in direction dir (+1/-1).
    // false: error set.
    bool refill(int dir, int limit, Rows& out) {
        out.clear();
        bool ends = false;
        int64_t r = 0;
        switch (pos) {
            case PosKind::Ends: ends = true; break;
            case PosKind::BeforeStart: if (dir < 0) return true; ends = true; break;
            case PosKind::AfterEnd: if (dir > 0) return true; ends = true; break;
            case PosKind::Point: r = pos_has_recno ? pos_recno : (dir > 0 ? 0 : INT64_MAX); break;
            case PosKind::On: r = dir > 0 ? pos_recno + 1 : pos_recno - 1; break;
        }
        if (ends) return run_seq(seq_stmt(seq_key, dir > 0 ? FWD_ENDS : BWD_ENDS), false, 0, limit, out);
        if (!run_seq(seq_stmt(seq_key, dir > 0 ? FWD_EQ : BWD_EQ), seq_key >= 0, r, limit, out)) return false;
        if (seq_key < 0 || static_cast<int>(out.size()) >= limit) return true;
        return run_seq(seq_stmt(seq_key, dir > 0 ? FWD_GT : BWD_LT), true, 0, limit - static_cast<int>(out.size()), out);
    }

    // The next row in direction dir, read ahead when needed, into out
    // (views into the batch). false: none (or an error, then set).
    // The next intact row in direction dir (damaged ones are passed over:
    // the position moves past them).
    bool peek(int dir, bool& error, Row& out) {
        for (;;) {
            if (!peek_any(dir, error, out)) return false;
            if (intact(out)) return true;
            move_on(out);
            ++batch_at;
        }
    }

    bool peek_any(int dir, bool& error, Row& out) {
        error = false;
        if (mode == OpenMode::Closed || !seq_active) return false;
        if (batch_dir == dir && own_writes == batch_writes && (batch_at < batch.size() || batch_complete) &&
            unchanged_since(batch_stamp)) {
            if (batch_at >= batch.size()) return false;
            out = batch[batch_at];
            return true;
        }
        // A run in one direction reads ahead more and more (a table's page
        // first, then long batches for a scan).
        Stamp now = stamp();
        int limit = (batch_dir == dir) ? std::min(seq_key < 0 ? kMaxBatch : kMaxKeyBatch, batch_limit * 2) : 8;
        if (!refill(dir, limit, batch)) {
            error = true;
            drop_batch();
            return false;
        }
        batch_at = 0;
        batch_dir = dir;
        batch_limit = limit;
        batch_complete = static_cast<int>(batch.size()) < limit;
        batch_stamp = now;
        batch_writes = own_writes;
        if (batch.empty()) return false;
        out = batch[0];
        return true;
    }

    void move_on(const Row& r) {
        pos = PosKind::On;
        pos_key = r.key;
        pos_recno = r.recno;
    }

    // Reads record recno into scratch (out views it): 1 found, 0 there is
    // none, -1 an error (set).
    int fetch(LONG recno, Row& out) {
        sqlite3_stmt* s = file_stmt(GET_RECNO);
        if (!s) {
            fail_sql(sqlite3_errcode(db.h));
            return -1;
        }
        sqlite3_bind_int64(s, 1, recno);
        int rc = sqlite3_step(s);
        scratch.clear();
        if (rc == SQLITE_ROW) scratch.take(s, false);
        sqlite3_reset(s);
        if (rc == SQLITE_DONE) return 0;
        if (rc != SQLITE_ROW) {
            fail_sql(rc);
            return -1;
        }
        out = scratch[0];
        return 1;
    }

    // A hold taken on a record that turned out not to be there (any more):
    // let go of it, and hold the next record read instead.
    void unhold_missing() {
        drop_hold_lock();
        hold_armed = true;
    }

    // Whether reading recno now takes a new hold (which may wait for
    // another station, which may change the record meanwhile: what was read
    // before the hold is then stale). A hold armed while recno is the record
    // held is used up by this read, as a new one would be: the hold stays on
    // recno and a later read of another record does not move it.
    bool takes_new_hold(int64_t recno) {
        if (hold_armed && held == recno) hold_armed = false;
        return hold_armed;
    }

    void read_seq(int dir) {
        if (!need_open()) return;
        if (!seq_active) {
            fail(err::RECORD_NOT_AVAILABLE, name() + ": no sequence is set");
            return;
        }
        for (;;) {
            bool error;
            Row r;
            bool found = peek(dir, error, r);
            if (error) return;
            if (!found) {
                fail(err::RECORD_NOT_AVAILABLE, name() + (dir > 0 ? ": no next record" : ": no previous record"));
                return;
            }
            LONG recno = static_cast<LONG>(r.recno);
            if (takes_new_hold(recno)) {
                if (!take_hold_for(recno)) return;
                // The record as it is now that it is held.
                Row now;
                int got = fetch(recno, now);
                if (got < 0) return;
                if (got == 0 || !intact(now)) {   // deleted meanwhile: not met, the sequence goes on past it
                    unhold_missing();
                    move_on(r);
                    ++batch_at;
                    continue;
                }
                fill(now);
            } else {
                fill(r);
            }
            current = recno;
            move_on(r);   // r views the batch; move_on copies what it keeps
            ++batch_at;
            set_error(0);
            return;
        }
    }

    void start_seq(int key, PosKind kind, std::string k, int64_t recno, bool has_recno) {
        seq_active = true;
        seq_key = key;
        pos = kind;
        pos_key = std::move(k);
        pos_recno = recno;
        pos_has_recno = has_recno;
        drop_batch();
    }

    bool own_key(const Key& k) {
        if (k.file == &d && k.index >= 0 && static_cast<std::size_t>(k.index) < d.keys.size() && d.keys[k.index] == &k) return true;
        // A key of the same declaration reached through another FileDecl copy is not ours.
        fail(err::INVALID_KEY, name() + ": key " + std::string(k.name) + " is not a key of this file");
        return false;
    }

    void add_impl(bool reserve);
    std::vector<std::string> set_aside_impl();

    // ------------------------------------------------ open / close
    int open_impl(OpenMode want, bool as_implicit, bool for_rebuild);
    void close_impl();
    int create_impl();
    // True (and 64 set with the reason) while a restore is unfinished.
    bool restore_pending(const std::string& n) {
        if (platform::path_kind(restore_marker_path()) == platform::PathKind::missing) return false;
        fail(err::SHARING_VIOLATION, n + ": a restore of the data files was interrupted (" +
                                         std::string(RESTORE_MARKER) +
                                         "); run 'kova-admin restore' on this directory to finish it");
        return true;
    }
    int rebuild_impl();
};

int DataFile::Impl::open_impl(OpenMode want, bool as_implicit, bool for_rebuild) {
    forget_if_inherited();
    if (mode != OpenMode::Closed) {
        fail(err::FILE_ALREADY_OPEN, name() + ": already open" + (implicit ? " (opened implicitly)" : ""));
        return err::FILE_ALREADY_OPEN;
    }
    std::string n = name();
    if (n.empty()) {
        fail(err::INVALID_FILENAME, std::string(d.prefix) + ": no external name");
        return err::INVALID_FILENAME;
    }
    path = data_file_path(d);
    note_file_system(dir_of(path));
    switch (platform::path_kind(path)) {
        case platform::PathKind::missing:
            if (platform::path_kind(dir_of(path).empty() ? "." : dir_of(path)) != platform::PathKind::directory) {
                fail(err::PATH_NOT_FOUND, path + ": the directory does not exist");
                return err::PATH_NOT_FOUND;
            }
            fail(err::FILE_NOT_FOUND, path + ": no such data file");
            return err::FILE_NOT_FOUND;
        case platform::PathKind::regular: break;
        case platform::PathKind::error:
            fail(err::ACCESS_DENIED, path + ": cannot be looked at");
            return err::ACCESS_DENIED;
        default:
            fail(err::NOT_OUR_FORMAT, path + ": not a data file (a directory or a device)");
            return err::NOT_OUR_FORMAT;
    }
    auto r = platform::LockFile::Result::ok;
    if (created_locked) {
        // create() took the file exclusively before it gave it its name.
        created_locked = false;
    } else {
        if (int e = lock.open(path + "-lock"); e != 0) {
            int code = platform::error_code_of_errno(e);
            fail(code, path + "-lock: " + std::strerror(e));
            return code;
        }
        r = lock_with_wait(lock, OPEN_BYTE, 1, want == OpenMode::Exclusive, wait_ms());
        // A file another station has just created is its creator's for a
        // moment (create, close, open shared): that moment is waited out.
        if (r == platform::LockFile::Result::busy && lock.conflicts(CREATE_BYTE, 1, false))
            r = lock_with_wait(lock, OPEN_BYTE, 1, want == OpenMode::Exclusive, std::max(kBusyWindowMs, wait_ms()));
    }
    if (r != platform::LockFile::Result::ok) {
        lock.close();
        if (r == platform::LockFile::Result::busy) {
            fail(err::SHARING_VIOLATION, n + (want == OpenMode::Exclusive ? ": in use by another station" : ": opened exclusively by another station"));
            return err::SHARING_VIOLATION;
        }
        fail(err::ACCESS_DENIED, path + "-lock: cannot be locked");
        return err::ACCESS_DENIED;
    }
    // Looked at once the lock is ours: a restore writes its marker while it
    // has every file claimed, so an open that got the lock after a restore
    // stopped half-way sees the marker.
    if (restore_pending(n)) {
        lock.close();
        return err::SHARING_VIOLATION;
    }
    // Look before touching: a read-only connection judges the file; nothing
    // is written to a file that is not ours, or not what this program expects.
    {
        Db check;
        Schema s;
        for (bool rolled_back = false;;) {
            int rc = check.open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW);
            s = Schema();
            if (rc != SQLITE_OK) {
                s.rc = rc;
                s.rc_msg = check.msg();
            } else {
                read_schema(check, s);
            }
            if (s.rc != SQLITE_READONLY_ROLLBACK || rolled_back || !header_says_ours(path)) break;
            check.close();
            if (int rrc = roll_back_hot_journal(path); rrc != SQLITE_OK) {
                s.rc = rrc;
                s.rc_msg = "an unfinished write of a station that stopped could not be rolled back (" +
                           std::string(sqlite3_errstr(rrc)) + ")";
                break;
            }
            rolled_back = true;
        }
        Verdict v = s.rc == SQLITE_READONLY_ROLLBACK && !header_says_ours(path)
                        ? Verdict{err::NOT_OUR_FORMAT,
                                  n + ": not a KOVA data file (another program's database, left in the middle of a write)"}
                        : judge(d, s, n, !for_rebuild);
        counted = s.counted();
        if (v.code == 0) {
            // Cheap probe of the far ends of the table and of every index:
            // a truncated or damaged file usually fails here already.
            // (Two subqueries: max() and min() in one SELECT would scan the
            // whole table.)
            std::string probe = "SELECT (SELECT max(recno) FROM records), (SELECT min(recno) FROM records)";
            Once q(check.h, probe);
            int prc = q.step();
            if (prc != SQLITE_ROW) v = {code_of(prc) ? code_of(prc) : err::INVALID_DATA_FILE, n + ": " + check.msg()};
            if (v.code == 0 && !for_rebuild) {
                for (const Key* k : d.keys) {
                    Once qi(check.h, "SELECT max(" + key_column(k->index) + ") FROM records WHERE " + key_column(k->index) + " >= x''");
                    int irc = qi.step();
                    if (irc != SQLITE_ROW) {
                        v = {code_of(irc) ? code_of(irc) : err::INVALID_DATA_FILE, n + ": " + check.msg()};
                        break;
                    }
                }
            }
        }
        if (v.code != 0) {
            lock.close();
            fail(v.code, v.detail);
            return v.code;
        }
    }
    int rc = db.open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW);
    if (rc != SQLITE_OK) {
        fail_sql(rc);
        db.close();
        lock.close();
        return errorcode();
    }
    sqlite3_busy_handler(db.h, &Impl::on_busy, this);
    std::string jm = journal_mode_for(dir_of(path));
    db.exec("PRAGMA synchronous=FULL");
    db.exec("PRAGMA journal_size_limit=67108864");
    // Reads straight from the kernel's page cache instead of a pread per
    // page (a scan in record order ran at 1.6M instead of 2M+ records/s).
    // Not on a network file system, where mapped reads see other hosts'
    // writes late or not at all.
    if (jm == "WAL") db.exec("PRAGMA mmap_size=" + std::to_string(kMmapBytes));
    std::string cur;
    {
        Once q(db.h, "PRAGMA journal_mode");
        if (q.step() == SQLITE_ROW) cur = col_text(q.s, 0);
    }
    std::transform(cur.begin(), cur.end(), cur.begin(), ::toupper);
    if (cur != jm) db.exec("PRAGMA journal_mode=" + jm);   // best effort: needs the file to itself
    // A first read on the connection we write with: a directory that refuses
    // the WAL or journal files shows here, not at the first write.
    int prc;
    {
        Once q(db.h, "SELECT count(*) FROM kova_meta");
        prc = q.step();
    }
    if (prc != SQLITE_ROW) {
        fail_sql(prc);
        ErrorState keep = saved_error();
        db.close();
        lock.close();
        restore_error(std::move(keep));
        return keep.code;
    }
    seq_stmts.assign((1 + d.keys.size()) * SEQ_STMTS, nullptr);
    generation = platform::fork_generation();
    mode = want;
    implicit = as_implicit;
    current = 0;
    seq_active = false;
    drop_batch();
    held = 0;
    reserved = 0;
    hold_armed = false;
    file_locked = streaming = stream_took_lock = false;
    stream_lost = 0;
    count_stamp = Stamp();
    watch_wal_index();
    // A file closed and opened again (a reopen after a command) takes its
    // reservation up again when nobody removed it meanwhile.
    if (LONG r = std::exchange(reserved_at_close, 0)) {
        if (lock.try_lock(REC_BASE + r, 1, true) == platform::LockFile::Result::ok) {
            bool error;
            if (marked_reserved(r, error)) reserved = r;
            else lock.unlock(REC_BASE + r, 1);
        }
    }
    // Reservations of stations that stopped go at once (not before a
    // rebuild: the keys may be unusable); a failure here is met again by
    // the next write.
    if (!for_rebuild) sweep_orphans();
    set_error(0);
    return 0;
}

void DataFile::Impl::close_impl() {
    end_read_batch();
    if (streaming && stream_lost) {
        report_lost_stream();
    } else if (streaming) {
        streaming = false;
        if (!commit_stream()) { /* error set: the stream's writes are lost and reported */ }
    }
    finalize_all();
    wal_index = nullptr;
    db.close();
    cache_before.reset();
    forget_deferred_count();
    lock.close();   // drops every lock of ours: open, gate, file lock, hold, reservation
    if (reserved) reserved_at_close = reserved;
    reserved = 0;
    mode = OpenMode::Closed;
    implicit = false;
    current = 0;
    seq_active = false;
    drop_batch();
    held = 0;
    hold_armed = false;
    file_locked = false;
    stream_took_lock = false;
}

int DataFile::Impl::create_impl() {
    forget_if_inherited();
    if (mode != OpenMode::Closed) {
        fail(err::FILE_ALREADY_OPEN, name() + ": already open");
        return err::FILE_ALREADY_OPEN;
    }
    std::string n = name();
    if (n.empty()) {
        fail(err::INVALID_FILENAME, std::string(d.prefix) + ": no external name");
        return err::INVALID_FILENAME;
    }
    path = data_file_path(d);
    std::string dir = dir_of(path);
    note_file_system(dir);
    if (restore_pending(n)) return err::SHARING_VIOLATION;
    if (platform::path_kind(path) != platform::PathKind::missing) {
        fail(err::ACCESS_DENIED, path + ": a file of that name exists already; it is not replaced");
        return err::ACCESS_DENIED;
    }
    if (platform::path_kind(dir.empty() ? "." : dir) != platform::PathKind::directory) {
        fail(err::PATH_NOT_FOUND, path + ": the directory does not exist");
        return err::PATH_NOT_FOUND;
    }
    // Build the new file under a private name, then give it its real name
    // in one step that never replaces a file: a half-built file is never
    // seen at the data file's name, and two stations creating at once end
    // with one file.
    std::random_device entropy;
    std::string tmp = path + ".new-" + std::to_string(entropy()) + std::to_string(entropy());
    // Made by us alone (SQLite's own create would open a file that is there
    // already); an empty file is an empty database to SQLite.
    if (int e = platform::create_new_file(tmp); e != 0) {
        int code = platform::error_code_of_errno(e);
        fail(code, path + ": the directory does not accept new files (" + std::strerror(e) + ")");
        return code;
    }
    int rc;
    {
        Db nd;
        rc = nd.open(tmp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW);
        if (rc == SQLITE_OK) {
            // The schema is written with the rollback journal, straight into
            // the file; WAL is switched on afterwards (a header change), so
            // the closed file is complete on its own.
            std::string sql = "PRAGMA application_id=" + std::to_string(kApplicationId) + ";" +
                              "PRAGMA synchronous=FULL;" +
                              "BEGIN;" +
                              "CREATE TABLE kova_meta(name TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;" +
                              "INSERT INTO kova_meta VALUES('format','" + std::to_string(kFormat) + "'),('prefix','" +
                              std::string(d.prefix) + "'),('record_length','" + std::to_string(d.record_length) +
                              "'),('memo_size','" + std::to_string(d.memo_size) + "');" +
                              "CREATE TABLE kova_keys(idx INTEGER PRIMARY KEY, decl TEXT NOT NULL);" +
                              records_table_sql(d, "records") + ";" + count_setup_sql();
            for (const Key* k : d.keys) {
                sql += "INSERT INTO kova_keys VALUES(" + std::to_string(k->index) + ",'" + key_decl_text(*k) + "');";
                sql += index_sql(*k) + ";";
            }
            sql += "COMMIT;";
            sql += "PRAGMA journal_mode=" + journal_mode_for(dir) + ";";
            rc = nd.exec(sql);
            if (rc != SQLITE_OK) {
                std::string m = nd.msg();
                nd.close();
                platform::remove_file(tmp);
                platform::remove_file(tmp + "-wal");
                platform::remove_file(tmp + "-shm");
                platform::remove_file(tmp + "-journal");
                fail(code_of(rc) == err::DUPLICATE_KEY ? err::UNKNOWN_DOS_ERROR : code_of(rc), path + ": cannot be created: " + m);
                return errorcode();
            }
        } else {
            std::string m = nd.msg();
            nd.close();
            platform::remove_file(tmp);   // the empty file made above
            fail(code_of(rc), path + ": cannot be created: " + m);
            return errorcode();
        }
    }
    {
        // Only a sound file gets the data file's name.
        Db check;
        Schema sc;
        if (check.open(tmp, SQLITE_OPEN_READONLY) == SQLITE_OK) read_schema(check, sc);
        else sc.rc = SQLITE_CANTOPEN;
        Verdict v = judge(d, sc, n, true);
        check.close();
        if (v.code != 0) {
            platform::remove_file(tmp);
            platform::remove_file(tmp + "-wal");
            platform::remove_file(tmp + "-shm");
            fail(err::CANNOT_LOG, path + ": the new file could not be written completely (" + v.detail + ")");
            return err::CANNOT_LOG;
        }
    }
    // The file is ours before it has its name: no other station opens it
    // between the name and our own open (they wait, see CREATE_BYTE). When
    // another station has the lock file's open byte (it still has a file of
    // that name open that was removed meanwhile), the open below tells.
    created_locked = false;
    if (lock.open(path + "-lock") == 0) {
        if (lock.try_lock(CREATE_BYTE, 1, true) == platform::LockFile::Result::ok &&
            lock.try_lock(OPEN_BYTE, 1, true) == platform::LockFile::Result::ok)
            created_locked = true;
        else
            lock.close();
    }
    int e = platform::link_no_replace(tmp, path);
    platform::remove_file(tmp);
    platform::remove_file(tmp + "-wal");
    platform::remove_file(tmp + "-shm");
    if (e != 0 && created_locked) {
        created_locked = false;
        lock.close();
    }
    if (e == EEXIST) {
        // Another station created it meanwhile: as for any existing file,
        // 5; the caller opens the one that is there.
        fail(err::ACCESS_DENIED, path + ": created by another station meanwhile");
        return err::ACCESS_DENIED;
    }
    if (e != 0) {
        fail(err::ACCESS_DENIED, path + ": cannot be created: " + std::strerror(e));
        return err::ACCESS_DENIED;
    }
    // The new name lasts through a power cut before the first record is
    // stored under it (what is written later is synced by SQLite itself).
    if (int se = platform::sync_directory(dir.empty() ? "." : dir); se != 0) {
        created_locked = false;
        lock.close();
        fail(err::CANNOT_LOG, path + ": the directory could not be synced: " + std::strerror(se));
        return err::CANNOT_LOG;
    }
    // From the moment it has its name the file is complete. When its locks
    // could not be taken first (above), a station that found it missing a
    // moment ago may open it before we do: then it is an existing file like
    // any other, 5, and the caller opens it too.
    int rc_open = open_impl(OpenMode::Exclusive, false, false);
    if (created_locked) {   // the open gave up before it reached the locks (the file went again)
        created_locked = false;
        lock.close();
    }
    if (rc_open == err::SHARING_VIOLATION) {
        fail(err::ACCESS_DENIED, path + ": created, and opened by another station at once");
        return err::ACCESS_DENIED;
    }
    return rc_open;
}

int DataFile::Impl::rebuild_impl() {
    forget_if_inherited();
    if (mode == OpenMode::Closed) {
        int c = open_impl(OpenMode::Exclusive, false, true);
        if (c != 0) {
            if (c == err::SHARING_VIOLATION) fail(err::EXCLUSIVE_REQUIRED, name() + ": in use by another station");
            return errorcode();
        }
    } else if (mode == OpenMode::Shared) {
        auto r = lock_with_wait(lock, OPEN_BYTE, 1, true, wait_ms());
        if (r != platform::LockFile::Result::ok) {
            fail(err::EXCLUSIVE_REQUIRED, name() + ": in use by another station");
            return err::EXCLUSIVE_REQUIRED;
        }
        mode = OpenMode::Exclusive;
    }
    if (streaming && stream_lost) {
        report_lost_stream();
        return errorcode();
    }
    if (streaming) {
        streaming = false;
        if (!commit_stream()) return errorcode();
    }
    finalize_all();
    seq_stmts.assign((1 + d.keys.size()) * SEQ_STMTS, nullptr);
    drop_batch();
    ++own_writes;

    // Damaged records go into the quarantine first and are left out of the
    // rebuilt table (never cut or padded into records of the file).
    bool file_has_memo = false;
    {
        Once has_memo(db.h, "SELECT 1 FROM pragma_table_info('records') WHERE name='memo'");
        file_has_memo = has_memo.step() == SQLITE_ROW;
    }
    {
        std::vector<Damaged> bad;
        if (int rc = read_damaged(db.h, d, file_has_memo, bad); rc != SQLITE_OK) {
            fail_sql(rc);
            return errorcode();
        }
        if (!bad.empty()) {
            if (std::string e = keep_in_quarantine(path, name(), bad); !e.empty()) {
                fail(err::CANNOT_LOG, name() + ": its damaged records could not be moved aside: " + e);
                return errorcode();
            }
        }
    }

    if (!begin_txn()) return errorcode();
    auto abort = [&](int code, std::string detail) {
        db.exec("ROLLBACK");
        fail(code, std::move(detail));
        return code;
    };
    // The highest record number ever given out stays given out.
    int64_t seq = 0;
    {
        Once q(db.h, "SELECT seq FROM sqlite_sequence WHERE name='records'");
        if (q.step() == SQLITE_ROW) seq = sqlite3_column_int64(q.s, 0);
    }
    int rc = db.exec("DROP TABLE IF EXISTS records_rebuild;" + records_table_sql(d, "records_rebuild"));
    if (rc != SQLITE_OK) return abort(code_of(rc), name() + ": " + db.msg());
    {
        const bool old_memo = file_has_memo;
        Once rd(db.h, std::string("SELECT recno, image, ") + (old_memo ? "memo" : "NULL") + " FROM records ORDER BY recno");
        std::string ins = "INSERT INTO records_rebuild(recno, image";
        std::string vals = "?1, ?2";
        if (d.memo_size) ins += ", memo", vals += ", ?3";
        for (const Key* k : d.keys) ins += ", " + key_column(k->index), vals += ", ?" + std::to_string(4 + k->index);
        Once wr(db.h, ins + ") VALUES(" + vals + ")");
        if (!rd.s || !wr.s) return abort(err::INVALID_DATA_FILE, name() + ": " + db.msg());
        int r;
        std::vector<std::string> kv(d.keys.size());
        while ((r = sqlite3_step(rd.s)) == SQLITE_ROW) {
            int64_t recno = sqlite3_column_int64(rd.s, 0);
            std::string image = col_blob(rd.s, 1);
            // Damaged: kept in the quarantine above.
            if (image.size() != d.record_length) continue;
            if (old_memo && d.memo_size && sqlite3_column_type(rd.s, 2) != SQLITE_NULL &&
                sqlite3_column_bytes(rd.s, 2) > static_cast<int>(d.memo_size))
                continue;
            sqlite3_bind_int64(wr.s, 1, recno);
            sqlite3_bind_blob(wr.s, 2, image.data(), static_cast<int>(image.size()), SQLITE_TRANSIENT);
            if (d.memo_size) {
                if (sqlite3_column_type(rd.s, 2) == SQLITE_NULL) sqlite3_bind_null(wr.s, 3);
                else sqlite3_bind_blob(wr.s, 3, sqlite3_column_blob(rd.s, 2), sqlite3_column_bytes(rd.s, 2), SQLITE_TRANSIENT);
            }
            for (const Key* k : d.keys) {
                bool blank;
                kv[k->index] = key_value(*k, reinterpret_cast<const unsigned char*>(image.data()), blank);
                int p = 4 + k->index;
                if (blank && !k->blanks_indexed()) sqlite3_bind_null(wr.s, p);
                else sqlite3_bind_blob(wr.s, p, kv[k->index].data(), static_cast<int>(kv[k->index].size()), SQLITE_TRANSIENT);
            }
            int w = sqlite3_step(wr.s);
            sqlite3_reset(wr.s);
            if (w != SQLITE_DONE) return abort(code_of(w), name() + ": " + db.msg());
            seq = std::max(seq, recno);
        }
        if (r != SQLITE_DONE) return abort(code_of(r), name() + ": " + db.msg());
    }
    std::string sql = "DROP TABLE records; ALTER TABLE records_rebuild RENAME TO records;"
                      "CREATE TABLE IF NOT EXISTS kova_keys(idx INTEGER PRIMARY KEY, decl TEXT NOT NULL);"
                      "DELETE FROM kova_keys;";
    for (const Key* k : d.keys) {
        sql += "INSERT INTO kova_keys VALUES(" + std::to_string(k->index) + ",'" + key_decl_text(*k) + "');";
        sql += index_sql(*k) + ";";
    }
    sql += count_setup_sql();
    {
        // The reservation triggers went with the old table.
        Once q(db.h, "SELECT 1 FROM sqlite_master WHERE type='table' AND name='kova_reserved'");
        if (q.step() == SQLITE_ROW) sql += kReservedSetup;
    }
    sql += "DELETE FROM sqlite_sequence WHERE name IN ('records','records_rebuild');";
    sql += "INSERT INTO sqlite_sequence(name, seq) VALUES('records'," + std::to_string(seq) + ");";
    rc = db.exec(sql);
    if (rc != SQLITE_OK) {
        int code = code_of(rc);
        return abort(code, name() + ": keys cannot be rebuilt: " + db.msg());
    }
    if (!commit_txn()) return errorcode();
    counted = true;
    sqlite3_finalize(file_stmts[COUNT]);
    file_stmts[COUNT] = nullptr;
    current = 0;
    seq_active = false;
    set_error(0);
    return 0;
}

// ------------------------------------------------------------ DataFile

DataFile::DataFile(const FileDecl& decl, void* record, char* memo) : impl_(new Impl(decl, record, memo)) {}
DataFile::~DataFile() {
    impl_->forget_if_inherited();
    if (impl_->mode != OpenMode::Closed) {
        ErrorState keep = saved_error();
        impl_->close_impl();
        restore_error(std::move(keep));
    }
    delete impl_;
}

const FileDecl& DataFile::decl() const { return impl_->d; }
void* DataFile::record() const { return impl_->rec; }
char* DataFile::memo() const { return impl_->memo; }
void DataFile::clear_buffer() {
    std::memcpy(impl_->rec, impl_->d.blank_image, impl_->d.record_length);
    if (impl_->memo) std::memset(impl_->memo, ' ', impl_->d.memo_size);
}

void DataFile::open_exclusive() { impl_->open_impl(OpenMode::Exclusive, false, false); }
void DataFile::open_shared() { impl_->open_impl(OpenMode::Shared, false, false); }

void DataFile::close() {
    impl_->forget_if_inherited();
    if (impl_->mode == OpenMode::Closed) {
        impl_->fail(err::FILE_NOT_OPEN, impl_->name() + ": not open");
        return;
    }
    set_error(0);
    impl_->close_impl();   // a failed flush leaves its error set
}

void DataFile::create() { impl_->create_impl(); }
void DataFile::rebuild_keys() { impl_->rebuild_impl(); }

OpenMode DataFile::open_mode() const { impl_->forget_if_inherited(); return impl_->mode; }
bool DataFile::is_open() const { return open_mode() != OpenMode::Closed; }
bool DataFile::opened_implicitly() const { impl_->forget_if_inherited(); return impl_->implicit; }

void DataFile::get(LONG recno) {
    Impl& m = *impl_;
    if (!m.need_open()) return;
    if (recno <= 0) {
        m.fail(err::RECORD_NOT_FOUND, m.name() + ": no record " + std::to_string(recno));
        return;
    }
    // The hold first, then the read: what is read is the record as held.
    bool new_hold = m.takes_new_hold(recno);
    if (new_hold && !m.take_hold_for(recno)) return;
    Row r;
    int got = m.fetch(recno, r);
    if (got < 0) return;
    if (got == 0) {
        if (new_hold) m.unhold_missing();
        m.fail(err::RECORD_NOT_FOUND, m.name() + ": no record " + std::to_string(recno));
        return;
    }
    if (!m.intact(r)) {
        if (new_hold) m.unhold_missing();
        return m.fail_damaged(recno);
    }
    m.fill(r);
    m.current = recno;
    set_error(0);
}

void DataFile::get(const Key& key) {
    Impl& m = *impl_;
    if (!m.need_open() || !m.own_key(key)) return;
    bool blank;
    std::string v = key_value(key, m.rec, blank);
    if (blank && !key.blanks_indexed()) {
        m.fail(err::RECORD_NOT_FOUND, m.name() + ": a blank value is not in key " + std::string(key.name));
        return;
    }
    sqlite3_stmt* s = m.seq_stmt(key.index, GET_EQ);
    if (!s) return m.fail_sql(sqlite3_errcode(m.db.h));
    auto not_found = [&] { m.fail(err::RECORD_NOT_FOUND, m.name() + ": no record with that " + std::string(key.name)); };
    int64_t after = 0;   // damaged records with the value are passed over
    for (int tries = 0;; ++tries) {
        sqlite3_bind_blob(s, 1, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
        sqlite3_bind_int64(s, 2, after);
        int rc = sqlite3_step(s);
        m.scratch.clear();
        if (rc == SQLITE_ROW) m.scratch.take(s, false);
        sqlite3_reset(s);
        if (rc == SQLITE_DONE) return not_found();
        if (rc != SQLITE_ROW) return m.fail_sql(rc);
        Row r = m.scratch[0];
        if (!m.intact(r)) {
            after = r.recno;
            --tries;
            continue;
        }
        LONG recno = static_cast<LONG>(r.recno);
        if (m.takes_new_hold(recno)) {
            if (!m.take_hold_for(recno)) return;
            // Held now, perhaps after a wait for another station: read it
            // again, and look again when it was deleted or lost the value
            // meanwhile.
            int got = m.fetch(recno, r);
            if (got < 0) return;
            bool b;
            if (got == 0 || !m.intact(r) ||
                key_value(key, reinterpret_cast<const unsigned char*>(r.image.data()), b) != v) {
                m.unhold_missing();
                if (tries < 8) continue;
                return not_found();
            }
        }
        m.fill(r);
        m.current = recno;
        set_error(0);
        return;
    }
}

void DataFile::set() {
    if (!impl_->need_open()) return;
    impl_->start_seq(-1, PosKind::Ends, {}, 0, false);
    set_error(0);
}

void DataFile::set_at(LONG recno) {
    if (!impl_->need_open()) return;
    impl_->start_seq(-1, PosKind::Point, {}, recno, true);
    set_error(0);
}

void DataFile::set(const Key& key) {
    if (!impl_->need_open() || !impl_->own_key(key)) return;
    impl_->start_seq(key.index, PosKind::Ends, {}, 0, false);
    set_error(0);
}

void DataFile::set_from_buffer(const Key& key) {
    if (!impl_->need_open() || !impl_->own_key(key)) return;
    bool blank;
    impl_->start_seq(key.index, PosKind::Point, key_value(key, impl_->rec, blank), 0, false);
    set_error(0);
}

void DataFile::set_at(const Key& key, LONG recno) {
    if (!impl_->need_open() || !impl_->own_key(key)) return;
    bool blank;
    impl_->start_seq(key.index, PosKind::Point, key_value(key, impl_->rec, blank), recno, true);
    set_error(0);
}

void DataFile::next() { impl_->read_seq(+1); }
void DataFile::previous() { impl_->read_seq(-1); }

void DataFile::skip(LONG count) {
    Impl& m = *impl_;
    if (!m.need_open()) return;
    if (!m.seq_active) {
        m.fail(err::RECORD_NOT_AVAILABLE, m.name() + ": no sequence is set");
        return;
    }
    if (count == 0) {
        set_error(0);
        return;
    }
    int dir = count > 0 ? 1 : -1;
    int64_t left = count > 0 ? int64_t{count} : -int64_t{count};
    m.drop_batch();
    Rows rows;
    while (left > 0) {
        if (!m.refill(dir, static_cast<int>(std::min<int64_t>(left, 256)), rows)) return;
        if (rows.empty()) {
            m.pos = dir > 0 ? PosKind::AfterEnd : PosKind::BeforeStart;
            break;
        }
        m.move_on(rows.back());
        left -= static_cast<int64_t>(rows.size());
    }
    set_error(0);
}

// A read-ahead that failed says nothing about the end: not at the end, so
// that the next read meets the failure and reports it (a loop that tests
// the end before each read would otherwise stop early as if all was read).
bool DataFile::eof() {
    impl_->forget_if_inherited();
    bool error;
    Row r;
    return !impl_->peek(+1, error, r) && !error;
}

bool DataFile::bof() {
    impl_->forget_if_inherited();
    bool error;
    Row r;
    return !impl_->peek(-1, error, r) && !error;
}

void DataFile::add() { impl_->add_impl(false); }
void DataFile::reserve() { impl_->add_impl(true); }

void DataFile::Impl::add_impl(bool reserve) {
    if (!need_open()) return;
    if (reserve && (streaming || reserved)) {
        fail(err::RECORD_NOT_AVAILABLE, name() + (streaming ? ": no reservation in a bulk run"
                                                            : ": a reservation of this station is still open"));
        return;
    }
    if (!begin_write()) return;
    if (!defer_count()) {
        ErrorState keep = saved_error();
        end_write(false);
        return restore_error(std::move(keep));
    }
    int rc = reserve ? db.exec(kReservedSetup) : SQLITE_OK;
    sqlite3_stmt* s = rc == SQLITE_OK ? file_stmt(INSERT) : nullptr;
    if (s) {
        bind_image(s);
        bind_keys(s, key_store);
        rc = sqlite3_step(s);
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    } else if (rc == SQLITE_OK) {
        rc = SQLITE_ERROR;
    }
    bool ok = rc == SQLITE_DONE;
    int64_t recno = ok ? sqlite3_last_insert_rowid(db.h) : 0;
    bool exhausted = ok && recno > INT32_MAX;
    if (exhausted) {
        // Record numbers are 32-bit: the file is full. Outside a stream the
        // rollback below takes the row back; inside one it would stay in the
        // stream's transaction, so it is taken out here.
        ok = false;
        rc = SQLITE_FULL;
        if (streaming) {
            // If it cannot be taken out, the whole stream is rolled back: it must not commit the row.
            if (delete_row(recno) != SQLITE_DONE && !sqlite3_get_autocommit(db.h)) run(file_stmt(ROLLBACK));
        }
    }
    if (!ok) {
        int saved = rc;
        std::string msg = exhausted ? "record numbers are used up (the highest is " + std::to_string(INT32_MAX) + ")"
                                    : db.msg();
        end_write(false);
        if ((saved & 0xFF) == SQLITE_CONSTRAINT) fail(err::DUPLICATE_KEY, name() + ": " + msg);
        else fail(code_of(saved) ? code_of(saved) : err::UNKNOWN_DOS_ERROR, name() + ": " + msg);
        return;
    }
    // A reservation is held before it can be seen: its byte is taken inside
    // the transaction that makes it, so no other station ever meets the
    // record marked and not held while its station lives.
    bool took = false;
    if (reserve) {
        if (!file_locked) {
            if (lock.try_lock(REC_BASE + recno, 1, true) != platform::LockFile::Result::ok) {
                end_write(false);
                fail(err::RECORD_HELD, name() + ": record " + std::to_string(recno) + " is held by another station");
                return;
            }
            took = true;
        }
        int mrc = db.exec("INSERT INTO kova_reserved(recno) VALUES(" + std::to_string(recno) + ")");
        if (mrc != SQLITE_OK) {
            fail_sql(mrc);
            ErrorState keep = saved_error();
            end_write(false);
            if (took) lock.unlock(REC_BASE + recno, 1);
            return restore_error(std::move(keep));
        }
    }
    if (count_deferred) ++count_delta;
    if (!end_write(true)) {
        if (took) lock.unlock(REC_BASE + recno, 1);
        return;
    }
    current = static_cast<LONG>(recno);
    if (reserve) reserved = current;
    set_error(0);
}

void DataFile::put() {
    Impl& m = *impl_;
    if (!m.need_open()) return;
    if (m.current == 0) {
        m.fail(err::RECORD_NOT_AVAILABLE, m.name() + ": no current record to rewrite");
        return;
    }
    bool took;
    LONG recno = m.current;
    if (!m.lock_for_write(recno, took)) return;
    auto unlock_momentary = [&] { if (took) m.lock.unlock(REC_BASE + recno, 1); };
    if (!m.begin_write()) return unlock_momentary();
    sqlite3_stmt* s = m.file_stmt(UPDATE);
    int rc = SQLITE_ERROR;
    if (s) {
        m.bind_image(s);
        m.bind_keys(s, m.key_store);
        sqlite3_bind_int64(s, 3 + static_cast<int>(m.d.keys.size()), recno);
        rc = sqlite3_step(s);
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
    bool found = sqlite3_changes(m.db.h) > 0;
    if (rc != SQLITE_DONE || !found) {
        std::string msg = m.db.msg();
        m.end_write(false);
        unlock_momentary();
        if (rc == SQLITE_DONE) m.fail(err::RECORD_NOT_FOUND, m.name() + ": record " + std::to_string(recno) + " was deleted");
        else if ((rc & 0xFF) == SQLITE_CONSTRAINT) m.fail(err::DUPLICATE_KEY, m.name() + ": " + msg);
        else m.fail(code_of(rc) ? code_of(rc) : err::UNKNOWN_DOS_ERROR, m.name() + ": " + msg);
        return;
    }
    bool ok = m.end_write(true);
    unlock_momentary();
    if (!ok) return;
    if (m.held == recno) m.drop_hold_lock();
    if (m.reserved == recno) m.end_reservation();   // stored: an ordinary record now
    m.hold_armed = false;
    set_error(0);
}

void DataFile::del() {
    Impl& m = *impl_;
    if (!m.need_open()) return;
    if (m.current == 0) {
        m.fail(err::RECORD_NOT_AVAILABLE, m.name() + ": no current record to delete");
        return;
    }
    bool took;
    LONG recno = m.current;
    if (!m.lock_for_write(recno, took)) return;
    auto unlock_momentary = [&] { if (took) m.lock.unlock(REC_BASE + recno, 1); };
    if (!m.begin_write()) return unlock_momentary();
    if (!m.defer_count()) {
        ErrorState keep = saved_error();
        m.end_write(false);
        unlock_momentary();
        return restore_error(std::move(keep));
    }
    int rc = m.delete_row(recno);
    bool found = sqlite3_changes(m.db.h) > 0;
    if (rc != SQLITE_DONE || !found) {
        std::string msg = m.db.msg();
        m.end_write(false);
        unlock_momentary();
        if (rc == SQLITE_DONE) m.fail(err::RECORD_NOT_FOUND, m.name() + ": record " + std::to_string(recno) + " was deleted");
        else m.fail(code_of(rc) ? code_of(rc) : err::UNKNOWN_DOS_ERROR, m.name() + ": " + msg);
        return;
    }
    if (m.count_deferred) --m.count_delta;
    bool ok = m.end_write(true);
    unlock_momentary();
    if (!ok) return;
    if (m.held == recno) m.drop_hold_lock();
    if (m.reserved == recno) m.end_reservation();
    m.hold_armed = false;
    m.current = 0;
    set_error(0);
}

bool DataFile::would_duplicate() {
    Impl& m = *impl_;
    if (!m.need_open()) return false;
    for (const Key* k : m.d.keys) {
        if (!k->unique()) continue;
        bool blank;
        std::string v = key_value(*k, m.rec, blank);
        if (blank && !k->blanks_indexed()) continue;
        sqlite3_stmt* s = m.seq_stmt(k->index, DUP);
        if (!s) {
            m.fail_sql(sqlite3_errcode(m.db.h));
            return false;
        }
        sqlite3_bind_blob(s, 1, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
        sqlite3_bind_int64(s, 2, m.current);
        int rc = sqlite3_step(s);
        sqlite3_reset(s);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) {
            m.fail_sql(rc);
            return false;
        }
    }
    return false;
}

void DataFile::hold(std::optional<double> seconds) {
    Impl& m = *impl_;
    if (!m.need_open()) return;
    m.hold_wait = wait_ms(seconds);
    m.hold_armed = true;
    if (m.current != 0 && m.held != m.current) {
        if (!m.take_hold_for(m.current)) {
            m.hold_armed = true;   // the next read tries again
            return;
        }
        m.hold_armed = true;       // a read of another record moves the hold there
    }
    set_error(0);
}

void DataFile::release() {
    Impl& m = *impl_;
    if (!m.need_open()) return;
    m.drop_hold_lock();
    m.hold_armed = false;
    set_error(0);
}

LONG DataFile::held() const { impl_->forget_if_inherited(); return impl_->held; }

LONG DataFile::reservation() const { impl_->forget_if_inherited(); return impl_->reserved; }

void DataFile::cancel_reservation() {
    Impl& m = *impl_;
    if (!m.need_open()) return;
    const LONG r = m.reserved;
    if (r == 0) return set_error(0);
    if (!m.begin_write()) return;
    // Only while it is still a reservation: a record stored meanwhile (by
    // whoever found it left) is kept.
    int rc = m.db.exec("DELETE FROM records WHERE recno = " + std::to_string(r) +
                       " AND recno IN (SELECT recno FROM kova_reserved)");
    if (rc != SQLITE_OK) {
        m.fail_sql(rc);
        ErrorState keep = saved_error();
        m.end_write(false);
        return restore_error(std::move(keep));
    }
    if (!m.end_write(true)) return;
    if (m.current == r) m.current = 0;
    if (m.held == r) m.drop_hold_lock();
    m.end_reservation();
    set_error(0);
}

bool DataFile::reserved_elsewhere() {
    Impl& m = *impl_;
    if (!m.need_open()) return false;
    const LONG r = m.current;
    if (r == 0 || r == m.reserved) return false;
    bool error;
    if (!m.marked_reserved(r, error)) return false;
    return m.lock.conflicts(REC_BASE + r, 1, true);
}

std::vector<std::string> DataFile::set_aside_damaged() { return impl_->set_aside_impl(); }

std::vector<std::string> DataFile::Impl::set_aside_impl() {
    std::vector<std::string> done;
    if (!need_open()) return done;
    if (streaming) {
        fail(err::RECORD_NOT_AVAILABLE, name() + ": nothing is moved aside in a bulk run");
        return done;
    }
    std::vector<Damaged> bad;
    if (int rc = read_damaged(db.h, d, d.memo_size > 0, bad); rc != SQLITE_OK) {
        fail_sql(rc);
        return done;
    }
    if (bad.empty()) {
        set_error(0);
        return done;
    }
    if (std::string e = keep_in_quarantine(path, name(), bad); !e.empty()) {
        fail(err::CANNOT_LOG, name() + ": its damaged records could not be moved aside: " + e);
        return done;
    }
    // Each out of the file in a write of its own, under its record's lock,
    // and only as it was kept (a record rewritten meanwhile stays).
    const std::string q = quarantine_path_of(path);
    Once del(db.h, "DELETE FROM records WHERE recno = ?1 AND CAST(image AS BLOB) = ?2");
    for (const Damaged& r : bad) {
        const std::string which = "record " + std::to_string(r.recno) + " (" + r.why + ")";
        bool took;
        if (r.recno <= 0 || r.recno > INT32_MAX || !lock_for_write(static_cast<LONG>(r.recno), took)) {
            set_error(0);
            done.push_back(which + ": kept in " + q + ", but held by another station: left in the file for now");
            continue;
        }
        bool ok = begin_write();
        if (ok) {
            sqlite3_bind_int64(del.s, 1, r.recno);
            sqlite3_bind_blob(del.s, 2, r.image.data(), static_cast<int>(r.image.size()), SQLITE_STATIC);
            int rc = sqlite3_step(del.s);
            sqlite3_reset(del.s);
            if (rc != SQLITE_DONE) fail_sql(rc);
            ok = end_write(rc == SQLITE_DONE);
        }
        if (took) lock.unlock(REC_BASE + r.recno, 1);
        if (!ok) return done;   // the error stands; the rest stay for the next repair
        if (current == r.recno) current = 0;
        done.push_back(which + ": moved aside into " + q);
    }
    set_error(0);
    return done;
}

LONG DataFile::drop_orphans() {
    Impl& m = *impl_;
    if (!m.need_open()) return 0;
    LONG n = m.sweep_orphans();
    if (n < 0) return 0;
    set_error(0);
    return n;
}
LONG DataFile::pointer() const { impl_->forget_if_inherited(); return impl_->current; }

LONG DataFile::records() {
    Impl& m = *impl_;
    m.forget_if_inherited();
    if (m.mode == OpenMode::Closed) {
        if (m.open_impl(OpenMode::Exclusive, true, false) != 0) return 0;
    }
    if (m.own_writes == m.count_writes && m.unchanged_since(m.count_stamp)) {
        set_error(0);
        return m.count_cache;
    }
    Stamp v = m.stamp();
    sqlite3_stmt* s = m.file_stmt(COUNT);
    if (!s) {
        m.fail_sql(sqlite3_errcode(m.db.h));
        return 0;
    }
    int rc = sqlite3_step(s);
    int64_t kept = rc == SQLITE_ROW ? sqlite3_column_int64(s, 0) : 0;
    sqlite3_reset(s);
    // The stream's own adds and deletes since it dropped the count triggers.
    LONG n = static_cast<LONG>(kept + (m.count_deferred ? m.count_delta : 0));
    if (rc != SQLITE_ROW) {
        m.fail_sql(rc);
        return 0;
    }
    m.count_cache = n;
    m.count_stamp = v;
    m.count_writes = m.own_writes;
    set_error(0);
    return n;
}

void DataFile::begin_reads() {
    Impl& m = *impl_;
    m.forget_if_inherited();
    if (m.read_batch || m.mode == OpenMode::Closed || !m.db.h) return;
    if (!m.wal_index || m.streaming) return;   // WAL only (see the header)
    if (!sqlite3_get_autocommit(m.db.h)) return;                            // a transaction is running
    const int keep = errorcode();
    std::string detail = keep ? std::string(error_detail()) : std::string();
    if (m.db.exec("BEGIN") == SQLITE_OK) m.read_batch = true;
    if (keep) set_error(keep, std::move(detail));
    else set_error(0);
}

void DataFile::end_reads() { impl_->end_read_batch(); }

void DataFile::lock(std::optional<double> seconds) {
    Impl& m = *impl_;
    if (!m.need_open()) return;
    if (m.file_locked) {
        set_error(0);
        return;
    }
    int64_t w = wait_ms(seconds);
    auto g = lock_with_wait(m.lock, GATE_BYTE, 1, true, w);
    if (g != platform::LockFile::Result::ok) {
        m.fail(err::FILE_LOCKED, m.name() + ": locked by another station");
        return;
    }
    auto r = lock_with_wait(m.lock, REC_BASE, REC_RANGE, true, w);
    if (r != platform::LockFile::Result::ok) {
        m.lock.unlock(GATE_BYTE, 1);
        for (LONG own : {m.held, m.reserved})
            if (own) (void)m.lock.try_lock(REC_BASE + own, 1, true);
        m.fail(err::FILE_LOCKED, m.name() + ": another station holds a record of it");
        return;
    }
    m.file_locked = true;
    set_error(0);
}

void DataFile::unlock() {
    Impl& m = *impl_;
    if (!m.need_open()) return;
    set_error(0);
    if (m.streaming) flush();
    ErrorState keep = saved_error();
    if (m.file_locked) {
        m.lock.unlock(GATE_BYTE, 1);
        m.unlock_records_but_own();   // the hold's and the reservation's bytes stay
        m.file_locked = false;
    }
    m.stream_took_lock = false;
    restore_error(std::move(keep));
}

bool DataFile::locked() const { impl_->forget_if_inherited(); return impl_->file_locked; }

void DataFile::stream() {
    Impl& m = *impl_;
    if (!m.need_open()) return;
    if (m.streaming) {
        set_error(0);
        return;
    }
    if (!m.file_locked) {
        lock();
        if (errorcode()) return;
        m.stream_took_lock = true;
    }
    if (!m.begin_txn()) {
        ErrorState keep = saved_error();
        if (m.stream_took_lock) unlock();
        restore_error(std::move(keep));
        return;
    }
    m.stream_started();
    m.stream_lost = 0;
    m.streaming = true;
    set_error(0);
}

void DataFile::flush() {
    Impl& m = *impl_;
    if (!m.need_open()) return;
    set_error(0);
    if (m.streaming) {
        ++m.own_writes;
        bool ok;
        if (m.stream_lost) {
            ok = m.report_lost_stream();
        } else {
            m.streaming = false;
            ok = m.commit_stream();
        }
        if (!ok) {
            ErrorState keep = saved_error();
            if (m.stream_took_lock) unlock();
            restore_error(std::move(keep));
            return;
        }
    } else if (m.stream_took_lock && !sqlite3_get_autocommit(m.db.h)) {
        m.run(m.file_stmt(ROLLBACK));
        m.stream_ended();
    }
    if (m.stream_took_lock) {
        unlock();
        m.stream_took_lock = false;
    }
    set_error(0);
}

bool DataFile::streaming() const { impl_->forget_if_inherited(); return impl_->streaming; }

std::vector<std::string> DataFile::integrity_check() {
    return check_data_file(impl_->d, data_file_path(impl_->d));
}

// ------------------------------------------------------------ registry

DataFile& file(const FileDecl& d) {
    // One DataFile per declaration, made on first use and kept for the process.
    static std::unordered_map<const FileDecl*, std::unique_ptr<DataFile>> files;
    auto& slot = files[&d];
    if (!slot) slot = std::make_unique<DataFile>(d, d.record, d.memo);
    return *slot;
}

// ------------------------------------------------------------ check

std::string restore_marker_path() {
    return g_data_dir.empty() ? std::string(RESTORE_MARKER) : g_data_dir + "/" + RESTORE_MARKER;
}

struct FileClaim::Lock {
    platform::LockFile file;
};

FileClaim::FileClaim(const FileDecl& decl) : lock_(new Lock) {
    const std::string path = data_file_path(decl);
    if (int e = lock_->file.open(path + "-lock"); e != 0) {
        code_ = platform::error_code_of_errno(e);
        detail_ = path + "-lock: " + std::strerror(e);
        return;
    }
    auto r = lock_->file.try_lock(OPEN_BYTE, 1, true);
    if (r == platform::LockFile::Result::ok) return;
    code_ = r == platform::LockFile::Result::busy ? err::SHARING_VIOLATION : err::ACCESS_DENIED;
    detail_ = decl.external_name() + (r == platform::LockFile::Result::busy ? ": in use by another station"
                                                                             : ": the lock file cannot be locked");
    lock_->file.close();
}

FileClaim::~FileClaim() { delete lock_; }

namespace {

// Why the system refuses this user a file (its owner, its mode, a
// directory the user may not write the log files of WAL mode in), "" when
// the failure rc is not such a refusal (a damaged file, say).
std::string refusal_of(Db& db, int rc) {
    int e = db.h ? sqlite3_system_errno(db.h) : 0;
    if (rc == SQLITE_READONLY_DIRECTORY || rc == SQLITE_READONLY_CANTINIT)
        return "the system refuses this user: a reader needs to make the log files beside it, and may not write "
               "in the directory";
    if ((rc & 0xFF) == SQLITE_PERM || (rc & 0xFF) == SQLITE_AUTH || e == EACCES || e == EPERM)
        return std::string("the system refuses this user") + (e ? " (" + std::string(std::strerror(e)) + ")" : "");
    return "";
}

// The check of check_data_file; refused: the system refused to let this
// user read the file (the findings then say so, and nothing is known of
// its state).
std::vector<std::string> check_file(const FileDecl& d, const std::string& path, bool& refused) {
    refused = false;
    std::vector<std::string> found;
    std::string n = path;
    switch (platform::path_kind(path)) {
        case platform::PathKind::missing: found.push_back(n + ": missing"); return found;
        case platform::PathKind::regular: break;
        case platform::PathKind::error:
            refused = true;
            found.push_back(n + ": " + platform::describe_path(path) + ": the system refuses this user");
            return found;
        default: found.push_back(n + ": " + platform::describe_path(path) + ", not a data file"); return found;
    }
    Db db;
    int rc = db.open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW);
    if (rc != SQLITE_OK) {
        std::string why = refusal_of(db, rc);
        refused = !why.empty();
        found.push_back(n + ": cannot be opened: " + (refused ? why : db.msg()));
        return found;
    }
    Schema s;
    read_schema(db, s);
    if (s.rc != SQLITE_OK) {
        if (std::string why = refusal_of(db, s.rc); !why.empty()) {
            refused = true;
            found.push_back(n + ": cannot be read: " + why);
            return found;
        }
    }
    if (s.rc == SQLITE_READONLY_ROLLBACK) {
        if (header_says_ours(path))
            found.push_back(n + ": a station stopped in the middle of a write; the file is rolled back to its last "
                                "committed state when a station next opens it (or by 'kova-admin rebuild')");
        else
            found.push_back(n + ": not a KOVA data file (another program's database, left in the middle of a write)");
        return found;
    }
    Verdict base = judge(d, s, n, false);
    if (base.code) {
        found.push_back(base.detail + " (" + std::string(error_text(base.code)) + ")");
        return found;
    }
    {
        Once q(db.h, "PRAGMA integrity_check(50)");
        int r;
        while ((r = q.step()) == SQLITE_ROW) {
            std::string t = col_text(q.s, 0);
            if (t != "ok") found.push_back(n + ": " + t);
        }
        if (r != SQLITE_DONE) {
            found.push_back(n + ": integrity check failed: " + db.msg());
            return found;
        }
    }
    Verdict keys = judge(d, s, n, true);
    if (keys.code) found.push_back(keys.detail + " (" + std::string(error_text(keys.code)) + ")");
    // Every stored key value recomputed from its record.
    std::vector<const Key*> present;
    for (const Key* k : d.keys)
        if (has_column(s, key_column(k->index))) present.push_back(k);
    std::string sql = "SELECT recno, image";
    sql += d.memo_size && has_column(s, "memo") ? ", memo" : ", NULL";
    for (const Key* k : present) sql += ", " + key_column(k->index);
    sql += " FROM records ORDER BY recno";
    Once q(db.h, sql);
    int r;
    int bad = 0;
    int64_t maxrec = 0;
    auto note = [&](std::string t) {
        if (++bad <= 20) found.push_back(std::move(t));
    };
    while ((r = q.step()) == SQLITE_ROW) {
        int64_t recno = sqlite3_column_int64(q.s, 0);
        maxrec = std::max(maxrec, recno);
        std::string image = col_blob(q.s, 1);
        std::string where = n + ": record " + std::to_string(recno);
        if (recno < 1 || recno > INT32_MAX) note(where + ": record number out of range");
        if (image.size() != d.record_length) {
            note(where + ": image of " + std::to_string(image.size()) + " bytes, not " + std::to_string(d.record_length));
            continue;
        }
        if (d.memo_size && sqlite3_column_bytes(q.s, 2) > d.memo_size) note(where + ": memo longer than " + std::to_string(d.memo_size));
        for (std::size_t i = 0; i < present.size(); ++i) {
            const Key& k = *present[i];
            bool blank;
            std::string v = key_value(k, reinterpret_cast<const unsigned char*>(image.data()), blank);
            int col = 3 + static_cast<int>(i);
            bool stored_null = sqlite3_column_type(q.s, col) == SQLITE_NULL;
            bool want_null = blank && !k.blanks_indexed();
            if (stored_null != want_null || (!want_null && col_blob(q.s, col) != v))
                note(where + ": stored value of key " + std::string(k.name) + " does not match the record");
        }
    }
    if (r != SQLITE_DONE) found.push_back(n + ": reading the records failed: " + db.msg());
    if (bad > 20) found.push_back(n + ": " + std::to_string(bad - 20) + " further findings left out");
    if (s.counted()) {
        Once cq(db.h, "SELECT (SELECT count(*) FROM kova_count), (SELECT n FROM kova_count), (SELECT count(*) FROM records)");
        if (cq.step() == SQLITE_ROW) {
            int64_t rows = sqlite3_column_int64(cq.s, 0), kept = sqlite3_column_int64(cq.s, 1), real = sqlite3_column_int64(cq.s, 2);
            if (rows != 1 || kept != real)
                found.push_back(n + ": the kept record count (" + std::to_string(kept) + ") differs from the records (" +
                                std::to_string(real) + "); rebuilding the keys mends it");
        }
    } else if (s.count_partly()) {
        found.push_back(n + ": the record count is kept incompletely; rebuilding the keys mends it");
    }
    {
        Once sq(db.h, "SELECT seq FROM sqlite_sequence WHERE name='records'");
        int64_t seq = sq.step() == SQLITE_ROW ? sqlite3_column_int64(sq.s, 0) : 0;
        if (seq < maxrec) found.push_back(n + ": the record number counter is behind the records (numbers could be given twice)");
    }
    return found;
}

}  // namespace

std::vector<std::string> check_data_file(const FileDecl& d, const std::string& path) {
    bool refused;
    return check_file(d, path, refused);
}

Reservations reservations_of(const FileDecl& d, const std::string& path) {
    Reservations out;
    if (platform::path_kind(path) != platform::PathKind::regular) return out;
    Db db;
    if (db.open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW) != SQLITE_OK) return out;
    Schema s;
    read_schema(db, s);
    if (judge(d, s, path, false).code != 0) return out;
    Once q(db.h, "SELECT recno FROM kova_reserved ORDER BY recno");
    if (!q.s) return out;   // never a reservation in this file
    // No lock file: nobody has the file open, so nobody holds anything.
    platform::LockFile lf;
    bool looked = lf.open_existing(path + "-lock") == 0;
    while (q.step() == SQLITE_ROW) {
        int64_t r = sqlite3_column_int64(q.s, 0);
        bool held = looked && r > 0 && r <= INT32_MAX && lf.conflicts(REC_BASE + r, 1, true);
        (held ? out.held : out.orphaned).push_back(static_cast<LONG>(r));
    }
    return out;
}

FileReport examine_data_file(const FileDecl& d, const std::string& path) {
    FileReport out;
    // The lock file: a station opens the data file through it, and refuses
    // one that is a link or not a plain file.
    if (std::string what = platform::describe_path(path + "-lock"); !what.empty())
        out.lock_findings.push_back(path + "-lock: " + what + ", not a lock file: no station can open " +
                                    d.external_name() + " while it stands there; move it away (the next "
                                    "station makes a new one)");
    if (platform::path_kind(path) == platform::PathKind::missing) {
        out.state = FileReport::State::missing;
        return out;
    }
    bool refused;
    out.findings = check_file(d, path, refused);
    if (!out.findings.empty()) {
        out.state = refused ? FileReport::State::refused : FileReport::State::damaged;
        return out;
    }
    {
        Db db;
        if (db.open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW) == SQLITE_OK) {
            Once q(db.h, "SELECT count(*) FROM records");
            if (q.step() == SQLITE_ROW) out.records = static_cast<LONG>(sqlite3_column_int64(q.s, 0));
        }
    }
    out.reservations = reservations_of(d, path);
    out.set_aside = quarantined_of(path);
    return out;
}

std::vector<std::string> quarantined_of(const std::string& path) {
    std::vector<std::string> out;
    const std::string q = quarantine_path_of(path);
    if (platform::path_kind(q) != platform::PathKind::regular) return out;
    Db db;
    if (db.open(q, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW) != SQLITE_OK) {
        out.push_back(q + ": cannot be read: " + db.msg());
        return out;
    }
    Once l(db.h, "SELECT recno, why, moved, length(image) FROM kova_quarantine ORDER BY id");
    if (!l.s) {
        out.push_back(q + ": not a KOVA quarantine file");
        return out;
    }
    while (l.step() == SQLITE_ROW)
        out.push_back("record " + std::to_string(sqlite3_column_int64(l.s, 0)) + " (" + col_text(l.s, 1) +
                      "), moved aside " + col_text(l.s, 2));
    return out;
}

std::string quarantine_path(const std::string& path) { return quarantine_path_of(path); }

}  // namespace kova
