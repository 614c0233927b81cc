#include "records/sqlite/table.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <random>

#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/filelock.h"
#include "platform/memory_info.h"
#include "records/errors.h"
#include "records/keys.h"
#include "records/site.h"
#include "records/sqlite/quarantine.h"
#include "records/sqlite/schema.h"

namespace kova::sqlite {

using backend::Status;

namespace {

// How much of a data file a connection maps into memory (1,000,000 problems
// take about 900 MB); the rest is read as usual.
constexpr int64_t kMmapBytes = int64_t{1} << 30;
// The page cache of a connection in a bulk run, in KiB (taken as pages are
// needed, given back at the end of the run). A bulk run is one
// transaction: with the default 2 MB its changed pages are spilled to the
// log and read back over and over (measured, 1,000,000 problems in one
// run: 20.4 s with 2 MB, 17.3 s with 64 MB, 17.0 s with 256 MB; the tag
// file of 1,000,000 tags, about 90 MB, then stays in memory whole).
constexpr int kStreamCacheKiB = 256 * 1024;

std::string dir_of(const std::string& path) {
    auto p = path.rfind('/');
    return p == std::string::npos ? std::string() : path.substr(0, p == 0 ? 1 : p);
}

std::string journal_mode_for(const std::string& dir) { return site::network_directory(dir) ? "DELETE" : "WAL"; }

// Connections a forked child found open: never used or closed again, kept
// reachable so that they are not taken for leaks.
std::vector<sqlite3*>& inherited_connections() {
    static auto* v = new std::vector<sqlite3*>;
    return *v;
}

}  // namespace

SqliteTable::SqliteTable(const FileDecl& d, std::string path) : d_(d), path_(std::move(path)), name_(d.external_name()) {}

// SQLite met a lock of another station. Writes begin and commit in loops of
// their own (fair between stations); everything else (reads under the
// rollback journal, WAL recovery) waits here, a few seconds at most.
int SqliteTable::on_busy(void* self, int count) {
    if (static_cast<SqliteTable*>(self)->own_retry_) return 0;
    if (count >= 1500) return 0;
    platform::sleep_ms(count < 20 ? 1 : 5);
    return 1;
}

Status SqliteTable::fail_sql(int rc) const {
    int code = code_of(rc);
    if ((rc & 0xFF) == SQLITE_CANTOPEN) {
        int e = db_.h ? sqlite3_system_errno(db_.h) : 0;
        if (e == EMFILE || e == ENFILE) code = err::TOO_MANY_OPEN_FILES;
    }
    return {code ? code : err::UNKNOWN_DOS_ERROR, name_ + ": " + db_.msg()};
}

// ------------------------------------------------------------ statements

sqlite3_stmt* SqliteTable::prepare(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db_.h, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
        sqlite3_finalize(s);
        return nullptr;
    }
    return s;
}

std::string SqliteTable::select_cols(int key) const {
    std::string s = "SELECT recno, ";
    s += key < 0 ? "NULL" : key_column(key);
    s += ", image, ";
    s += d_.memo_size ? "memo" : "NULL";
    return s + " FROM records";
}

sqlite3_stmt* SqliteTable::seq_stmt(int key, SeqStmt which) {
    std::size_t slot = static_cast<std::size_t>(key + 1) * SEQ_STMTS + which;
    if (seq_[slot]) return seq_[slot];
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
        // partial index. A position (value, recno) is read in two seeks:
        // the rest of the run of equal values by record number, then the
        // values beyond it.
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
    return seq_[slot] = prepare(sql);
}

sqlite3_stmt* SqliteTable::file_stmt(FileStmt which) {
    if (file_[which]) return file_[which];
    std::string sql;
    switch (which) {
        case GET_RECNO: sql = select_cols(-1) + " WHERE recno = ?1"; break;
        case INSERT: {
            sql = "INSERT INTO records(image";
            std::string vals = "?1";
            if (d_.memo_size) sql += ", memo", vals += ", ?2";
            for (const Key* k : d_.keys) sql += ", " + key_column(k->index), vals += ", ?" + std::to_string(3 + k->index);
            sql += ") VALUES(" + vals + ")";
            break;
        }
        case UPDATE: {
            sql = "UPDATE records SET image = ?1";
            // A DataFile without a memo buffer leaves the stored memo as it is.
            if (d_.memo_size) sql += ", memo = coalesce(?2, memo)";
            for (const Key* k : d_.keys) sql += ", " + key_column(k->index) + " = ?" + std::to_string(3 + k->index);
            sql += " WHERE recno = ?" + std::to_string(3 + d_.keys.size());
            break;
        }
        case DELETE: sql = "DELETE FROM records WHERE recno = ?1"; break;
        case COUNT: sql = counted_ ? "SELECT n FROM kova_count" : "SELECT count(*) FROM records"; break;
        case BEGIN: sql = "BEGIN IMMEDIATE"; break;
        case COMMIT: sql = "COMMIT"; break;
        case ROLLBACK: sql = "ROLLBACK"; break;
        default: return nullptr;
    }
    return file_[which] = prepare(sql);
}

void SqliteTable::finalize_all() {
    for (auto& s : seq_) sqlite3_finalize(s), s = nullptr;
    for (auto& s : file_) sqlite3_finalize(s), s = nullptr;
}

// Runs a statement that returns nothing; the rc of its step.
int SqliteTable::run(sqlite3_stmt* s) {
    if (!s) return sqlite3_errcode(db_.h) ? sqlite3_errcode(db_.h) : SQLITE_ERROR;
    int rc = sqlite3_step(s);
    sqlite3_reset(s);
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
}

// ------------------------------------------------------------ open / close

Status SqliteTable::locate() {
    const std::string dir = dir_of(path_);
    switch (platform::path_kind(path_)) {
        case platform::PathKind::missing:
            if (platform::path_kind(dir.empty() ? "." : dir) != platform::PathKind::directory)
                return {err::PATH_NOT_FOUND, path_ + ": the directory does not exist"};
            return {err::FILE_NOT_FOUND, path_ + ": no such data file"};
        case platform::PathKind::regular: return {};
        case platform::PathKind::error: return {err::ACCESS_DENIED, path_ + ": cannot be looked at"};
        default: return {err::NOT_OUR_FORMAT, path_ + ": not a data file (a directory or a device)"};
    }
}

Status SqliteTable::open(bool for_rebuild) {
    const std::string& n = name_;
    // Look before touching: a read-only connection judges the file; nothing
    // is written to a file that is not ours, or not what this program expects.
    {
        Db check;
        Schema s;
        for (bool rolled_back = false;;) {
            int rc = check.open(path_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW);
            s = Schema();
            if (rc != SQLITE_OK) {
                s.rc = rc;
                s.rc_msg = check.msg();
            } else {
                read_schema(check, s);
            }
            if (s.rc != SQLITE_READONLY_ROLLBACK || rolled_back || !header_says_ours(path_)) break;
            check.close();
            if (int rrc = roll_back_hot_journal(path_); rrc != SQLITE_OK) {
                s.rc = rrc;
                s.rc_msg = "an unfinished write of a station that stopped could not be rolled back (" +
                           std::string(sqlite3_errstr(rrc)) + ")";
                break;
            }
            rolled_back = true;
        }
        Status v = s.rc == SQLITE_READONLY_ROLLBACK && !header_says_ours(path_)
                       ? Status{err::NOT_OUR_FORMAT,
                                n + ": not a KOVA data file (another program's database, left in the middle of a write)"}
                       : judge(d_, s, n, !for_rebuild);
        counted_ = s.counted();
        if (v.code == 0) {
            // Cheap probe of the far ends of the table and of every index:
            // a truncated or damaged file usually fails here already.
            // (Two subqueries: max() and min() in one SELECT would scan the
            // whole table.)
            Once q(check.h, "SELECT (SELECT max(recno) FROM records), (SELECT min(recno) FROM records)");
            int prc = q.step();
            if (prc != SQLITE_ROW) v = {code_of(prc) ? code_of(prc) : err::INVALID_DATA_FILE, n + ": " + check.msg()};
            if (v.code == 0 && !for_rebuild) {
                for (const Key* k : d_.keys) {
                    Once qi(check.h, "SELECT max(" + key_column(k->index) + ") FROM records WHERE " + key_column(k->index) + " >= x''");
                    int irc = qi.step();
                    if (irc != SQLITE_ROW) {
                        v = {code_of(irc) ? code_of(irc) : err::INVALID_DATA_FILE, n + ": " + check.msg()};
                        break;
                    }
                }
            }
        }
        if (v.code != 0) return v;
    }
    int rc = db_.open(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW);
    if (rc != SQLITE_OK) {
        Status st = fail_sql(rc);
        db_.close();
        return st;
    }
    sqlite3_busy_handler(db_.h, &SqliteTable::on_busy, this);
    std::string jm = journal_mode_for(dir_of(path_));
    db_.exec("PRAGMA synchronous=FULL");
    db_.exec("PRAGMA journal_size_limit=67108864");
    // Reads straight from the kernel's page cache instead of a pread per
    // page (a scan in record order ran at 1.6M instead of 2M+ records/s).
    // Not on a network file system, where mapped reads see other hosts'
    // writes late or not at all.
    if (jm == "WAL") db_.exec("PRAGMA mmap_size=" + std::to_string(kMmapBytes));
    std::string cur;
    {
        Once q(db_.h, "PRAGMA journal_mode");
        if (q.step() == SQLITE_ROW) cur = col_text(q.s, 0);
    }
    std::transform(cur.begin(), cur.end(), cur.begin(), ::toupper);
    if (cur != jm) db_.exec("PRAGMA journal_mode=" + jm);   // best effort: needs the file to itself
    // A first read on the connection we write with: a directory that refuses
    // the WAL or journal files shows here, not at the first write.
    int prc;
    {
        Once q(db_.h, "SELECT count(*) FROM kova_meta");
        prc = q.step();
    }
    if (prc != SQLITE_ROW) {
        Status st = fail_sql(prc);
        db_.close();
        return st;
    }
    seq_.assign((1 + d_.keys.size()) * SEQ_STMTS, nullptr);
    forget_deferred_count();
    stamp_.watch(db_.h);
    return {};
}

void SqliteTable::close() {
    finalize_all();
    stamp_.drop();
    db_.close();
    cache_before_.reset();
    bulk_ = false;
    forget_deferred_count();
}

void SqliteTable::forget() {
    for (auto& st : seq_) st = nullptr;
    for (auto& st : file_) st = nullptr;
    stamp_.forget();
    if (db_.h) inherited_connections().push_back(db_.h);   // deliberately not closed: it is the parent's
    db_.h = nullptr;
    cache_before_.reset();   // the parent's connection's setting
    bulk_ = false;
    forget_deferred_count();
}

Status SqliteTable::create(backend::LockManager& locks) {
    const std::string& path = path_;
    const std::string dir = dir_of(path);
    if (platform::path_kind(path) != platform::PathKind::missing)
        return {err::ACCESS_DENIED, path + ": a file of that name exists already; it is not replaced"};
    if (platform::path_kind(dir.empty() ? "." : dir) != platform::PathKind::directory)
        return {err::PATH_NOT_FOUND, path + ": the directory does not exist"};
    // Build the new file under a private name, then give it its real name
    // in one step that never replaces a file: a half-built file is never
    // seen at the data file's name, and two stations creating at once end
    // with one file.
    std::random_device entropy;
    std::string tmp = path + ".new-" + std::to_string(entropy()) + std::to_string(entropy());
    auto remove_tmp = [&] {
        platform::remove_file(tmp);
        platform::remove_file(tmp + "-wal");
        platform::remove_file(tmp + "-shm");
        platform::remove_file(tmp + "-journal");
    };
    // Made by us alone (SQLite's own create would open a file that is there
    // already); an empty file is an empty database to SQLite.
    if (int e = platform::create_new_file(tmp); e != 0)
        return {platform::error_code_of_errno(e), path + ": the directory does not accept new files (" + std::strerror(e) + ")"};
    {
        Db nd;
        int rc = nd.open(tmp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW);
        if (rc != SQLITE_OK) {
            std::string m = nd.msg();
            nd.close();
            platform::remove_file(tmp);   // the empty file made above
            return {code_of(rc), path + ": cannot be created: " + m};
        }
        // The schema is written with the rollback journal, straight into
        // the file; WAL is switched on afterwards (a header change), so the
        // closed file is complete on its own.
        rc = nd.exec("PRAGMA application_id=" + std::to_string(kApplicationId) + ";PRAGMA synchronous=FULL;" +
                     new_file_sql(d_) + "PRAGMA journal_mode=" + journal_mode_for(dir) + ";");
        if (rc != SQLITE_OK) {
            std::string m = nd.msg();
            nd.close();
            remove_tmp();
            return {code_of(rc) == err::DUPLICATE_KEY ? err::UNKNOWN_DOS_ERROR : code_of(rc), path + ": cannot be created: " + m};
        }
    }
    {
        // Only a sound file gets the data file's name.
        Db check;
        Schema sc;
        if (check.open(tmp, SQLITE_OPEN_READONLY) == SQLITE_OK) read_schema(check, sc);
        else sc.rc = SQLITE_CANTOPEN;
        Status v = judge(d_, sc, name_, true);
        check.close();
        if (v.code != 0) {
            platform::remove_file(tmp);
            platform::remove_file(tmp + "-wal");
            platform::remove_file(tmp + "-shm");
            return {err::CANNOT_LOG, path + ": the new file could not be written completely (" + v.detail + ")"};
        }
    }
    // The file is ours before it has its name: no other station opens it
    // between the name and our own open (they wait, see CREATE_BYTE). When
    // another station has the lock file's open byte (it still has a file of
    // that name open that was removed meanwhile), the open tells.
    bool claimed = locks.claim_new();
    int e = platform::link_no_replace(tmp, path);
    platform::remove_file(tmp);
    platform::remove_file(tmp + "-wal");
    platform::remove_file(tmp + "-shm");
    if (e != 0 && claimed) locks.drop_claim();
    // Another station created it meanwhile: as for any existing file, 5;
    // the caller opens the one that is there.
    if (e == EEXIST) return {err::ACCESS_DENIED, path + ": created by another station meanwhile"};
    if (e != 0) return {err::ACCESS_DENIED, path + ": cannot be created: " + std::strerror(e)};
    // The new name lasts through a power cut before the first record is
    // stored under it (what is written later is synced by SQLite itself).
    if (int se = platform::sync_directory(dir.empty() ? "." : dir); se != 0) {
        locks.drop_claim();
        return {err::CANNOT_LOG, path + ": the directory could not be synced: " + std::strerror(se)};
    }
    return {};
}

// ------------------------------------------------------------ reads

Status SqliteTable::get(int64_t recno, backend::RowSet& out, bool& found) {
    found = false;
    out.clear();
    sqlite3_stmt* s = file_stmt(GET_RECNO);
    if (!s) return fail_sql(sqlite3_errcode(db_.h));
    sqlite3_bind_int64(s, 1, recno);
    return one_row(s, out, found);
}

// Steps a bound statement for at most one row into out.
Status SqliteTable::one_row(sqlite3_stmt* s, backend::RowSet& out, bool& found) {
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) out.add(sqlite3_column_int64(s, 0), {}, col_view(s, 2), col_view(s, 3));
    sqlite3_reset(s);
    if (rc == SQLITE_DONE) return {};
    if (rc != SQLITE_ROW) return fail_sql(rc);
    found = true;
    return {};
}

Status SqliteTable::find(int key, std::string_view value, int64_t after, backend::RowSet& out, bool& found) {
    found = false;
    out.clear();
    sqlite3_stmt* s = seq_stmt(key, GET_EQ);
    if (!s) return fail_sql(sqlite3_errcode(db_.h));
    sqlite3_bind_blob(s, 1, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    sqlite3_bind_int64(s, 2, after);
    return one_row(s, out, found);
}

// Runs one sequence query, appending its rows.
Status SqliteTable::run_scan(sqlite3_stmt* s, bool bind_key, std::string_view value, int64_t r, int limit,
                             backend::RowSet& out) {
    if (!s) return {err::UNKNOWN_DOS_ERROR, name_ + ": " + db_.msg()};
    if (bind_key) sqlite3_bind_blob(s, 1, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    sqlite3_bind_int64(s, 2, r);
    sqlite3_bind_int(s, 3, limit);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
        out.add(sqlite3_column_int64(s, 0), col_view(s, 1), col_view(s, 2), col_view(s, 3));
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) return fail_sql(rc);
    return {};
}

Status SqliteTable::scan(const backend::Position& pos, int dir, int limit, backend::RowSet& out,
                         backend::Stamp& at) {
    out.clear();
    // Taken before the read: a commit that lands between is seen as a change.
    at = stamp();
    const int key = pos.key;
    if (pos.from_end) return run_scan(seq_stmt(key, dir > 0 ? FWD_ENDS : BWD_ENDS), false, {}, 0, limit, out);
    if (Status st = run_scan(seq_stmt(key, dir > 0 ? FWD_EQ : BWD_EQ), key >= 0, pos.value, pos.recno, limit, out)) return st;
    if (key < 0 || static_cast<int>(out.size()) >= limit) return {};
    return run_scan(seq_stmt(key, dir > 0 ? FWD_GT : BWD_LT), true, pos.value, 0, limit - static_cast<int>(out.size()), out);
}

Status SqliteTable::duplicate(int key, std::string_view value, int64_t except, bool& dup) {
    dup = false;
    sqlite3_stmt* s = seq_stmt(key, DUP);
    if (!s) return fail_sql(sqlite3_errcode(db_.h));
    sqlite3_bind_blob(s, 1, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    sqlite3_bind_int64(s, 2, except);
    int rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (rc == SQLITE_ROW) dup = true;
    else if (rc != SQLITE_DONE) return fail_sql(rc);
    return {};
}

Status SqliteTable::count(int64_t& n, backend::Stamp& at) {
    n = 0;
    at = stamp();
    sqlite3_stmt* s = file_stmt(COUNT);
    if (!s) return fail_sql(sqlite3_errcode(db_.h));
    int rc = sqlite3_step(s);
    int64_t kept = rc == SQLITE_ROW ? sqlite3_column_int64(s, 0) : 0;
    sqlite3_reset(s);
    if (rc != SQLITE_ROW) return fail_sql(rc);
    // The bulk run's own adds and deletes since it dropped the count triggers.
    n = kept + (count_deferred_ ? count_delta_ : 0);
    return {};
}

// ------------------------------------------------------------ writes

void SqliteTable::bind_write(sqlite3_stmt* s, const backend::Image& im, const backend::KeyValues& keys) {
    sqlite3_bind_blob(s, 1, im.image, static_cast<int>(im.image_size), SQLITE_STATIC);
    if (d_.memo_size) {
        if (im.memo) sqlite3_bind_blob(s, 2, im.memo, static_cast<int>(im.memo_size), SQLITE_STATIC);
        else sqlite3_bind_null(s, 2);
    }
    for (const Key* k : d_.keys) {
        const auto i = static_cast<std::size_t>(k->index);
        int p = 3 + k->index;
        if (!keys.present[i]) sqlite3_bind_null(s, p);
        else sqlite3_bind_blob(s, p, keys.value[i].data(), static_cast<int>(keys.value[i].size()), SQLITE_STATIC);
    }
}

int SqliteTable::delete_row(int64_t recno) {
    sqlite3_stmt* s = file_stmt(DELETE);
    if (!s) return SQLITE_ERROR;
    sqlite3_bind_int64(s, 1, recno);
    int rc = sqlite3_step(s);
    sqlite3_reset(s);
    return rc;
}

Status SqliteTable::insert(const backend::Image& im, const backend::KeyValues& keys, int64_t& recno) {
    recno = 0;
    if (Status st = defer_count()) return st;
    sqlite3_stmt* s = file_stmt(INSERT);
    int rc = SQLITE_ERROR;
    if (s) {
        bind_write(s, im, keys);
        rc = sqlite3_step(s);
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
    if (rc != SQLITE_DONE) {
        if ((rc & 0xFF) == SQLITE_CONSTRAINT) return {err::DUPLICATE_KEY, name_ + ": " + db_.msg()};
        return {code_of(rc) ? code_of(rc) : err::UNKNOWN_DOS_ERROR, name_ + ": " + db_.msg()};
    }
    int64_t r = sqlite3_last_insert_rowid(db_.h);
    if (r > INT32_MAX) {
        // Record numbers are 32-bit: the file is full. Outside a bulk run
        // the rollback takes the row back; inside one it would stay in the
        // run's transaction, so it is taken out here (and if it cannot be,
        // the whole run is rolled back: it must not commit the row).
        if (bulk_ && delete_row(r) != SQLITE_DONE && in_transaction()) run(file_stmt(ROLLBACK));
        return {err::CANNOT_LOG, name_ + ": record numbers are used up (the highest is " + std::to_string(INT32_MAX) + ")"};
    }
    if (count_deferred_) ++count_delta_;
    recno = r;
    return {};
}

Status SqliteTable::update(int64_t recno, const backend::Image& im, const backend::KeyValues& keys, bool& found) {
    found = false;
    sqlite3_stmt* s = file_stmt(UPDATE);
    int rc = SQLITE_ERROR;
    if (s) {
        bind_write(s, im, keys);
        sqlite3_bind_int64(s, 3 + static_cast<int>(d_.keys.size()), recno);
        rc = sqlite3_step(s);
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
    if (rc == SQLITE_DONE) {
        found = sqlite3_changes(db_.h) > 0;
        return {};
    }
    if ((rc & 0xFF) == SQLITE_CONSTRAINT) return {err::DUPLICATE_KEY, name_ + ": " + db_.msg()};
    return {code_of(rc) ? code_of(rc) : err::UNKNOWN_DOS_ERROR, name_ + ": " + db_.msg()};
}

Status SqliteTable::remove(int64_t recno, bool& found) {
    found = false;
    if (Status st = defer_count()) return st;
    int rc = delete_row(recno);
    if (rc != SQLITE_DONE) return {code_of(rc) ? code_of(rc) : err::UNKNOWN_DOS_ERROR, name_ + ": " + db_.msg()};
    found = sqlite3_changes(db_.h) > 0;
    if (found && count_deferred_) --count_delta_;
    return {};
}

// AUTOINCREMENT gives one above the higher of the counter (sqlite_sequence,
// the highest number ever given) and the highest row.
Status SqliteTable::next_recno(int64_t& n) {
    n = 0;
    Once q(db_.h, "SELECT max(coalesce((SELECT seq FROM sqlite_sequence WHERE name='records'), 0),"
                  " coalesce((SELECT max(recno) FROM records), 0)) + 1");
    if (int rc = q.step(); rc != SQLITE_ROW) return fail_sql(rc);
    n = sqlite3_column_int64(q.s, 0);
    return {};
}

Status SqliteTable::raise_next_recno(int64_t n) {
    // The counter holds the highest number given: n - 1. A file that never
    // gave a number has no counter row yet.
    Once up(db_.h, "UPDATE sqlite_sequence SET seq = ?1 - 1 WHERE name = 'records' AND seq < ?1 - 1");
    Once add(db_.h, "INSERT INTO sqlite_sequence(name, seq) SELECT 'records', ?1 - 1"
                    " WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'records')");
    for (Once* q : {&up, &add}) {
        if (!q->s) return fail_sql(q->rc);
        sqlite3_bind_int64(q->s, 1, n);
        if (int rc = q->step(); rc != SQLITE_DONE) return fail_sql(rc);
    }
    return {};
}

// ------------------------------------------------------------ transactions

// Runs a transaction statement, riding out other stations' commits (busy)
// for up to wait_ms with our own fair retry; SQLite's last answer.
int SqliteTable::run_riding_busy(FileStmt which, int64_t wait_ms) {
    const int64_t deadline = platform::monotonic_ms() + wait_ms;
    for (int attempt = 0;; ++attempt) {
        own_retry_ = true;
        int rc = run(file_stmt(which));
        own_retry_ = false;
        if ((rc & 0xFF) != SQLITE_BUSY || platform::monotonic_ms() >= deadline) return rc;
        backend::backoff(attempt);
    }
}

Status SqliteTable::begin(int64_t wait_ms) {
    const int rc = run_riding_busy(BEGIN, wait_ms);
    if (rc == SQLITE_OK) return {};
    if ((rc & 0xFF) == SQLITE_BUSY) return {err::FILE_LOCKED, name_ + ": busy (another station is writing)"};
    return fail_sql(rc);
}

Status SqliteTable::commit(int64_t wait_ms) {
    const int rc = run_riding_busy(COMMIT, wait_ms);
    if (rc == SQLITE_OK) return {};
    Status st = fail_sql(rc);
    if (in_transaction()) run(file_stmt(ROLLBACK));
    return st;
}

void SqliteTable::rollback() {
    if (in_transaction()) run(file_stmt(ROLLBACK));
}

bool SqliteTable::transaction_lost(Status& why) {
    if (in_transaction()) return false;
    why = {code_of(sqlite3_extended_errcode(db_.h)), db_.msg()};
    return true;
}

void SqliteTable::forget_deferred_count() {
    bulk_writes_ = 0;
    count_deferred_ = false;
    defer_failed_ = false;
    count_delta_ = 0;
}

// A bulk run begins: the large page cache (see kStreamCacheKiB).
void SqliteTable::begin_bulk() {
    bulk_ = true;
    forget_deferred_count();
    if (cache_before_) return;
    Once q(db_.h, "PRAGMA cache_size");
    if (q.step() != SQLITE_ROW) return;
    cache_before_ = sqlite3_column_int(q.s, 0);
    db_.exec("PRAGMA cache_size=-" + std::to_string(kStreamCacheKiB));
}

// The count and its triggers back, when they were dropped, in the run's own
// transaction.
Status SqliteTable::settle_bulk() {
    bool deferred = count_deferred_;
    int64_t delta = count_delta_;
    forget_deferred_count();
    if (!deferred) return {};
    std::string sql = "UPDATE kova_count SET n = n + " + std::to_string(delta) + ";";
    sql += std::string(kCountSchema[1][1]) + ";" + kCountSchema[2][1] + ";";
    int rc = db_.exec(sql);
    if (rc == SQLITE_OK) return {};
    Status st = fail_sql(rc);
    rollback();
    return st;
}

// A bulk run ended (committed, rolled back, or given up by SQLite): the
// cache back as it was, its pages freed, and what they took given back to
// the system (a run over a million records leaves some 90 MB of freed heap
// with the process otherwise).
void SqliteTable::end_bulk() {
    bulk_ = false;
    forget_deferred_count();
    if (!cache_before_) return;
    db_.exec("PRAGMA cache_size=" + std::to_string(*cache_before_));
    cache_before_.reset();
    sqlite3_db_release_memory(db_.h);
    platform::release_free_memory();
}

Status SqliteTable::defer_count() {
    if (!bulk_ || count_deferred_ || defer_failed_ || !counted_) return {};
    if (++bulk_writes_ < kDeferCountAfter) return {};
    // By name and without IF EXISTS: triggers that are not there (a file
    // changed behind our back) refuse the drop, and the run goes on with
    // whatever the file has.
    int rc = db_.exec("SAVEPOINT kova_defer_count; DROP TRIGGER kova_count_add; DROP TRIGGER kova_count_del; "
                      "RELEASE kova_defer_count");
    if (rc == SQLITE_OK) {
        count_deferred_ = true;
        count_delta_ = 0;
        return {};
    }
    defer_failed_ = true;
    if (in_transaction()) {
        db_.exec("ROLLBACK TO kova_defer_count; RELEASE kova_defer_count");
        if (in_transaction()) return {};
    }
    return fail_sql(rc);
}

bool SqliteTable::begin_reads() {
    if (!db_.h || !stamp_.has_wal_index() || in_transaction()) return false;
    if (db_.exec("BEGIN") != SQLITE_OK) return false;
    in_reads_ = true;
    ++reads_seq_;
    return true;
}

void SqliteTable::end_reads() {
    in_reads_ = false;
    if (in_transaction()) db_.exec("COMMIT");   // reads only: nothing to write
}

backend::Stamp SqliteTable::stamp() {
    backend::Stamp st = stamp_.now();
    if (in_reads_) st.reads = reads_seq_;
    return st;
}

bool SqliteTable::unchanged_since(const backend::Stamp& st) {
    if (st.reads && !(in_reads_ && st.reads == reads_seq_)) return false;
    return stamp_.unchanged_since(st);
}

// ------------------------------------------------------------ reservations

Status SqliteTable::mark_reserved(int64_t recno) {
    int rc = db_.exec(kReservedSetup);
    if (rc == SQLITE_OK) rc = db_.exec("INSERT INTO kova_reserved(recno) VALUES(" + std::to_string(recno) + ")");
    return rc == SQLITE_OK ? Status{} : fail_sql(rc);
}

Status SqliteTable::is_reserved(int64_t recno, bool& marked) {
    marked = false;
    Once q(db_.h, "SELECT 1 FROM kova_reserved WHERE recno = ?1");
    if (!q.s) return {};   // no reservation was ever made in this file
    sqlite3_bind_int64(q.s, 1, recno);
    int rc = q.step();
    if (rc == SQLITE_ROW) marked = true;
    else if (rc != SQLITE_DONE) return fail_sql(rc);
    return {};
}

Status SqliteTable::reserved(std::vector<int64_t>& out) {
    out.clear();
    Once q(db_.h, "SELECT recno FROM kova_reserved ORDER BY recno");
    if (!q.s) return {};
    if (int rc = q.each([&](sqlite3_stmt* r) { out.push_back(sqlite3_column_int64(r, 0)); })) return fail_sql(rc);
    return {};
}

Status SqliteTable::remove_reserved(int64_t recno, bool& removed) {
    removed = false;
    const std::string n = std::to_string(recno);
    int rc = db_.exec("DELETE FROM records WHERE recno = " + n + " AND recno IN (SELECT recno FROM kova_reserved)");
    if (rc == SQLITE_OK) {
        removed = sqlite3_changes(db_.h) > 0;
        if (removed && count_deferred_) --count_delta_;
        rc = db_.exec("DELETE FROM kova_reserved WHERE recno = " + n);   // a mark without its record
    }
    return rc == SQLITE_OK ? Status{} : fail_sql(rc);
}

// ------------------------------------------------------------ maintenance

Status SqliteTable::damaged(std::vector<backend::Damaged>& out) {
    out.clear();
    if (int rc = read_damaged(db_.h, d_, d_.memo_size > 0, out); rc != SQLITE_OK) return fail_sql(rc);
    return {};
}

Status SqliteTable::keep_aside(const std::vector<backend::Damaged>& rows) {
    if (std::string e = keep_in_quarantine(path_, name_, rows); !e.empty())
        return {err::CANNOT_LOG, name_ + ": its damaged records could not be moved aside: " + e};
    return {};
}

Status SqliteTable::remove_damaged(const backend::Damaged& r) {
    Once del(db_.h, "DELETE FROM records WHERE recno = ?1 AND CAST(image AS BLOB) = ?2");
    if (!del.s) return fail_sql(del.rc);
    sqlite3_bind_int64(del.s, 1, r.recno);
    sqlite3_bind_blob(del.s, 2, r.image.data(), static_cast<int>(r.image.size()), SQLITE_STATIC);
    int rc = del.step();
    if (rc != SQLITE_DONE) return fail_sql(rc);
    return {};
}

std::string SqliteTable::quarantine_name() const { return quarantine_path_of(path_); }

Status SqliteTable::rebuild(int64_t wait_ms) {
    finalize_all();
    seq_.assign((1 + d_.keys.size()) * SEQ_STMTS, nullptr);
    // Damaged records go into the quarantine first and are left out of the
    // rebuilt table (never cut or padded into records of the file).
    bool file_has_memo = false;
    {
        Once has_memo(db_.h, "SELECT 1 FROM pragma_table_info('records') WHERE name='memo'");
        file_has_memo = has_memo.step() == SQLITE_ROW;
    }
    {
        std::vector<backend::Damaged> bad;
        if (int rc = read_damaged(db_.h, d_, file_has_memo, bad); rc != SQLITE_OK) return fail_sql(rc);
        if (!bad.empty())
            if (Status st = keep_aside(bad)) return st;
    }
    if (Status st = begin(wait_ms)) return st;
    auto abort = [&](int code, std::string detail) {
        db_.exec("ROLLBACK");
        return Status{code, std::move(detail)};
    };
    // The highest record number ever given out stays given out.
    int64_t seq = 0;
    {
        Once q(db_.h, "SELECT seq FROM sqlite_sequence WHERE name='records'");
        if (q.step() == SQLITE_ROW) seq = sqlite3_column_int64(q.s, 0);
    }
    int rc = db_.exec("DROP TABLE IF EXISTS records_rebuild;" + records_table_sql(d_, "records_rebuild"));
    if (rc != SQLITE_OK) return abort(code_of(rc), name_ + ": " + db_.msg());
    {
        const bool old_memo = file_has_memo;
        Once rd(db_.h, std::string("SELECT recno, image, ") + (old_memo ? "memo" : "NULL") + " FROM records ORDER BY recno");
        std::string ins = "INSERT INTO records_rebuild(recno, image";
        std::string vals = "?1, ?2";
        if (d_.memo_size) ins += ", memo", vals += ", ?3";
        for (const Key* k : d_.keys) ins += ", " + key_column(k->index), vals += ", ?" + std::to_string(4 + k->index);
        Once wr(db_.h, ins + ") VALUES(" + vals + ")");
        if (!rd.s || !wr.s) return abort(err::INVALID_DATA_FILE, name_ + ": " + db_.msg());
        int r;
        std::vector<std::string> kv(d_.keys.size());
        while ((r = sqlite3_step(rd.s)) == SQLITE_ROW) {
            int64_t recno = sqlite3_column_int64(rd.s, 0);
            std::string image = col_blob(rd.s, 1);
            // Damaged: kept in the quarantine above.
            if (image.size() != d_.record_length) continue;
            if (old_memo && d_.memo_size && sqlite3_column_type(rd.s, 2) != SQLITE_NULL &&
                sqlite3_column_bytes(rd.s, 2) > static_cast<int>(d_.memo_size))
                continue;
            sqlite3_bind_int64(wr.s, 1, recno);
            sqlite3_bind_blob(wr.s, 2, image.data(), static_cast<int>(image.size()), SQLITE_TRANSIENT);
            if (d_.memo_size) {
                if (sqlite3_column_type(rd.s, 2) == SQLITE_NULL) sqlite3_bind_null(wr.s, 3);
                else sqlite3_bind_blob(wr.s, 3, sqlite3_column_blob(rd.s, 2), sqlite3_column_bytes(rd.s, 2), SQLITE_TRANSIENT);
            }
            for (const Key* k : d_.keys) {
                bool blank;
                kv[k->index] = key_value(*k, reinterpret_cast<const unsigned char*>(image.data()), blank);
                int p = 4 + k->index;
                if (left_out(*k, blank)) sqlite3_bind_null(wr.s, p);
                else sqlite3_bind_blob(wr.s, p, kv[k->index].data(), static_cast<int>(kv[k->index].size()), SQLITE_TRANSIENT);
            }
            int w = sqlite3_step(wr.s);
            sqlite3_reset(wr.s);
            if (w != SQLITE_DONE) return abort(code_of(w), name_ + ": " + db_.msg());
            seq = std::max(seq, recno);
        }
        if (r != SQLITE_DONE) return abort(code_of(r), name_ + ": " + db_.msg());
    }
    std::string sql = "DROP TABLE records; ALTER TABLE records_rebuild RENAME TO records;"
                      "CREATE TABLE IF NOT EXISTS kova_keys(idx INTEGER PRIMARY KEY, decl TEXT NOT NULL);"
                      "DELETE FROM kova_keys;" + keys_sql(d_) + count_setup_sql();
    {
        // The reservation triggers went with the old table.
        Once q(db_.h, "SELECT 1 FROM sqlite_master WHERE type='table' AND name='kova_reserved'");
        if (q.step() == SQLITE_ROW) sql += kReservedSetup;
    }
    sql += "DELETE FROM sqlite_sequence WHERE name IN ('records','records_rebuild');";
    sql += "INSERT INTO sqlite_sequence(name, seq) VALUES('records'," + std::to_string(seq) + ");";
    rc = db_.exec(sql);
    if (rc != SQLITE_OK) return abort(code_of(rc), name_ + ": keys cannot be rebuilt: " + db_.msg());
    if (Status st = commit(wait_ms)) return st;
    counted_ = true;
    sqlite3_finalize(file_[COUNT]);
    file_[COUNT] = nullptr;
    return {};
}

}  // namespace kova::sqlite
