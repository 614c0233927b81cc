/*
 * Examines a data file through a read-only connection and turns what it meets into findings for
 * the caller. The check runs from the outside in: the kind of path, opening, the schema, SQLite's
 * own integrity check, then each record with its keys, and last the record count and the number
 * counter. An early stage that fails ends the check, because the later ones would read tables they
 * cannot rely on; key, record and count findings only accumulate. The two smaller queries report
 * reservations, split by whether a lock still backs them, and the plain number of records.
 */
#include "records/sqlite/check.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/filelock.h"
#include "records/keys.h"
#include "records/sqlite/lock_file.h"
#include "records/sqlite/schema.h"

namespace kova::sqlite {

using backend::Status;

namespace {

// Why the system refuses this user a file (its owner, its mode, a
// directory the user may not write the log files of WAL mode in), "" when
// the failure rc is not such a refusal (a damaged file, say).
std::string refusal_of(Db& db, int rc) {
    // Read from the handle of the failed call, so this must run before the connection is closed or
    // used again.
    int e = db.h ? sqlite3_system_errno(db.h) : 0;
    // These two extended codes are compared whole, since their low byte is just SQLITE_READONLY,
    // which does not tell a directory problem from other read-only failures.
    if (rc == SQLITE_READONLY_DIRECTORY || rc == SQLITE_READONLY_CANTINIT)
        return "the system refuses this user: a reader needs to make the log files beside it, and may not write "
               "in the directory";
    // The low byte is the primary code, so extended variants of PERM and AUTH match too; the errno
    // catches refusals SQLite reports under another code, such as CANTOPEN with EACCES.
    if ((rc & 0xFF) == SQLITE_PERM || (rc & 0xFF) == SQLITE_AUTH || e == EACCES || e == EPERM)
        return std::string("the system refuses this user") + (e ? " (" + std::string(std::strerror(e)) + ")" : "");
    return "";
}

}  // namespace

std::vector<Finding> check_file(const FileDecl& d, const std::string& path) {
    using K = Finding::Kind;
    std::vector<Finding> found;
    std::string n = path;
    // The path is copied into each finding; recno stays 0 for findings about the file as a whole.
    auto add = [&](K kind, std::string text, LONG recno = 0) { found.push_back({kind, path, recno, std::move(text)}); };
    switch (platform::path_kind(path)) {
        case platform::PathKind::missing: add(K::missing, n + ": missing"); return found;
        case platform::PathKind::regular: break;
        case platform::PathKind::error:
            add(K::refused, n + ": " + platform::describe_path(path) + ": the system refuses this user");
            return found;
        default: add(K::not_a_file, n + ": " + platform::describe_path(path) + ", not a data file"); return found;
    }
    Db db;
    // Read-only without the create flag: a file that vanishes after the test above gives an error
    // and not a new empty database.
    int rc = db.open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW);
    if (rc != SQLITE_OK) {
        std::string why = refusal_of(db, rc);
        add(why.empty() ? K::unreadable : K::refused, n + ": cannot be opened: " + (why.empty() ? db.msg() : why));
        return found;
    }
    Schema s;
    read_schema(db, s);
    if (s.rc != SQLITE_OK) {
        // Only a refusal ends the check here. Another schema failure goes on to the rollback test
        // and then to judge(), which receives s with its rc.
        if (std::string why = refusal_of(db, s.rc); !why.empty()) {
            add(K::refused, n + ": cannot be read: " + why);
            return found;
        }
    }
    // A hot journal needs a rollback, which a read-only connection cannot do. The schema is
    // therefore unreadable, and the file's own header has to tell whose file it is.
    if (s.rc == SQLITE_READONLY_ROLLBACK) {
        if (header_says_ours(path))
            add(K::interrupted, n + ": a station stopped in the middle of a write; the file is rolled back to its last "
                                "committed state when a station next opens it (or by 'kova-admin rebuild')");
        else
            add(K::not_ours, n + ": not a KOVA data file (another program's database, left in the middle of a write)");
        return found;
    }
    // The first judgement, with the last argument false, decides whether the check goes on at all.
    // The same call with true further down yields a key finding and lets the record pass run.
    Status base = judge(d, s, n, false);
    if (base.code) {
        add(K::not_ours, base.detail + " (" + std::string(error_text(base.code)) + ")");
        return found;
    }
    {
        Once q(db.h, "PRAGMA integrity_check(50)");
        int r;
        while ((r = q.step()) == SQLITE_ROW) {
            std::string t = col_text(q.s, 0);
            if (t != "ok") add(K::damaged, n + ": " + t);
        }
        if (r != SQLITE_DONE) {
            add(K::damaged, n + ": integrity check failed: " + db.msg());
            return found;
        }
    }
    Status keys = judge(d, s, n, true);
    if (keys.code) add(K::keys, keys.detail + " (" + std::string(error_text(keys.code)) + ")");
    // Every stored key value recomputed from its record.
    std::vector<const Key*> present;
    // Naming a missing column would keep the whole SELECT from being prepared, so only key columns
    // that exist are compared.
    for (const Key* k : d.keys)
        if (s.has_column(key_column(k->index))) present.push_back(k);
    std::string sql = "SELECT recno, image";
    // The NULL stands in for an absent memo, so the key columns start at column 3 in either case.
    sql += d.memo_size && s.has_column("memo") ? ", memo" : ", NULL";
    for (const Key* k : present) sql += ", " + key_column(k->index);
    sql += " FROM records ORDER BY recno";
    Once q(db.h, sql);
    int r;
    int bad = 0;
    int64_t maxrec = 0;
    // Counts each finding but stores the first 20 only: with 23 of them, bad ends at 23 and the
    // closing line speaks of 3 more. A record number that does not fit is stored as 0, while the
    // text keeps the real one.
    auto note = [&](K kind, int64_t recno, std::string t) {
        if (++bad <= 20) add(kind, std::move(t), recno >= 1 && recno <= INT32_MAX ? static_cast<LONG>(recno) : 0);
    };
    while ((r = q.step()) == SQLITE_ROW) {
        int64_t recno = sqlite3_column_int64(q.s, 0);
        maxrec = std::max(maxrec, recno);
        std::string image = col_blob(q.s, 1);
        std::string where = n + ": record " + std::to_string(recno);
        if (recno < 1 || recno > INT32_MAX) note(K::record, recno, where + ": record number out of range");
        // key_value() gets a bare pointer without a length, so an image of the wrong size must not
        // reach it.
        if (image.size() != d.record_length) {
            note(K::record, recno, where + ": image of " + std::to_string(image.size()) + " bytes, not " + std::to_string(d.record_length));
            continue;
        }
        if (d.memo_size && sqlite3_column_bytes(q.s, 2) > d.memo_size) note(K::record, recno, where + ": memo longer than " + std::to_string(d.memo_size));
        for (std::size_t i = 0; i < present.size(); ++i) {
            const Key& k = *present[i];
            bool blank;
            std::string v = key_value(k, reinterpret_cast<const unsigned char*>(image.data()), blank);
            int col = 3 + static_cast<int>(i);
            bool stored_null = sqlite3_column_type(q.s, col) == SQLITE_NULL;
            // NULL is expected only for a blank key that does not index blanks. A blank key that
            // does index them must hold its computed bytes like any other value.
            bool want_null = blank && !k.blanks_indexed();
            if (stored_null != want_null || (!want_null && col_blob(q.s, col) != v))
                note(K::keys, recno, where + ": stored value of key " + std::string(k.name) + " does not match the record");
        }
    }
    // A SELECT that could not be prepared ends up here as well, because step() then returns the
    // prepare error.
    if (r != SQLITE_DONE) add(K::damaged, n + ": reading the records failed: " + db.msg());
    if (bad > 20) add(K::more, n + ": " + std::to_string(bad - 20) + " further findings left out");
    if (s.counted()) {
        Once cq(db.h, "SELECT (SELECT count(*) FROM kova_count), (SELECT n FROM kova_count), (SELECT count(*) FROM records)");
        if (cq.step() == SQLITE_ROW) {
            int64_t rows = sqlite3_column_int64(cq.s, 0), kept = sqlite3_column_int64(cq.s, 1), real = sqlite3_column_int64(cq.s, 2);
            // The subquery for n takes just one row, so a second row in kova_count could hide
            // behind a matching number; hence the separate test for exactly one row.
            if (rows != 1 || kept != real)
                add(K::count, n + ": the kept record count (" + std::to_string(kept) + ") differs from the records (" +
                                std::to_string(real) + "); rebuilding the keys mends it");
        }
    } else if (s.count_partly()) {
        add(K::count, n + ": the record count is kept incompletely; rebuilding the keys mends it");
    }
    {
        Once sq(db.h, "SELECT seq FROM sqlite_sequence WHERE name='records'");
        // Without a row the counter is taken as 0, which is right for a file with no records. A
        // counter of 7 with record 9 present is reported, as 8 and 9 could be handed out again.
        int64_t seq = sq.step() == SQLITE_ROW ? sqlite3_column_int64(sq.s, 0) : 0;
        if (seq < maxrec) add(K::counter, n + ": the record number counter is behind the records (numbers could be given twice)");
    }
    return found;
}

// Failure gives the same empty result as a file without reservations, so an empty answer proves
// nothing about the file. Row by row, a reservation whose byte is locked in the lock file goes to
// held, the others to orphaned.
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
    HoldsView holds(path);
    while (q.step() == SQLITE_ROW) {
        int64_t r = sqlite3_column_int64(q.s, 0);
        bool held = holds.held(r);
        (held ? out.held : out.orphaned).push_back(static_cast<LONG>(r));
    }
    return out;
}

// Runs without judge(), so it does not tell whether the file matches a declaration; a missing
// records table gives -1 like a failed open.
LONG records_of(const std::string& path) {
    Db db;
    if (db.open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW) != SQLITE_OK) return -1;
    Once q(db.h, "SELECT count(*) FROM records");
    if (q.step() == SQLITE_ROW) return static_cast<LONG>(sqlite3_column_int64(q.s, 0));
    return -1;
}

}  // namespace kova::sqlite
