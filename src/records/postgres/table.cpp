#include "records/postgres/table.h"

#include <cstring>
#include <limits>
#include <utility>

#include "platform/clock.h"
#include "platform/filelock.h"
#include "records/errors.h"
#include "records/keys.h"
#include "records/postgres/locks.h"

namespace kova::pg {

using backend::Status;

namespace {

// A bad site file: INVALID FORMAT.
constexpr int INVALID_FORMAT = 11;

std::string kcol(std::size_t k) { return "k" + std::to_string(k); }
std::string arg(std::size_t n) { return "$" + std::to_string(n); }

}  // namespace

// ------------------------------------------------------------ the session

Status Session::ensure(bool connect) {
    if (!setting_error.empty()) return {INVALID_FORMAT, setting_error};
    // A forked child that finds its parent's connection (of a file closed
    // at the fork, kept for the next open) lets go of it unused: two
    // processes on one socket would garble the parent's session.
    if (conn.connected() && generation != platform::fork_generation()) conn.abandon();
    if (conn.connected()) return {};
    if (!connect) {
        const Failure& f = conn.take_failure(Result{}, "");
        return {f.code, f.detail};
    }
    if (!conn.connect(conninfo)) return {conn.failure().code, conn.failure().detail};
    generation = platform::fork_generation();
    // Lock waits are the lock manager's (advisory locks, polled); a row
    // lock wait (two writes of one row at once) is momentary, and never
    // outlasts the busy window.
    Params p;
    p.text(schema).text(std::to_string(backend::kBusyWindowMs) + "ms");
    Result r = conn.exec("SELECT set_config('search_path', $1, false), set_config('lock_timeout', $2, false)", p);
    if (!r.ok()) {
        const Failure& f = conn.take_failure(r, "session settings");
        Status st{f.code, f.detail};
        conn.close();
        return st;
    }
    return {};
}

// ------------------------------------------------------------ the table

PgTable::PgTable(std::shared_ptr<Session> s, const FileDecl& decl, std::string external_name)
    : s_(std::move(s)), decl_(decl), name_(std::move(external_name)) {}

Status PgTable::fail(const Result& r, std::string_view what) {
    const Failure& f = s_->conn.take_failure(r, name_ + ": " + std::string(what));
    return {f.code, f.detail};
}

Status PgTable::fail_code(int code, const std::string& what) {
    return {code, s_->conn.server() + ": " + name_ + ": " + what};
}

Status PgTable::ready() {
    if (Status st = s_->ensure(false)) return st;
    if (!id_) return fail_code(err::FILE_NOT_OPEN, "not open");
    return {};
}

// What the file was made with: a file made by another declaration holds
// another file's records.
std::string PgTable::decl_text() const {
    std::string s = "record " + std::to_string(decl_.record_length) + " memo " + std::to_string(decl_.memo_size);
    for (const Key* k : decl_.keys) s += " key " + std::string(k->name) + " " + key_decl_text(*k);
    return s;
}

Status PgTable::locate() {
    if (Status st = s_->ensure(true)) return st;
    Params n;
    n.text(name_);
    Result r = s_->conn.exec("SELECT 1 FROM kova_files WHERE name = $1", n);
    // No registry yet (a site whose first file is still to be made): the
    // file is missing, and create() makes the site's tables too.
    if (!r.ok() && r.sqlstate() == "42P01") return fail_code(err::FILE_NOT_FOUND, "no such data file");
    if (!r.ok()) return fail(r, "open");
    if (r.rows() == 0) return fail_code(err::FILE_NOT_FOUND, "no such data file");
    return {};
}

Status PgTable::create(backend::LockManager& locks) {
    if (Status st = s_->ensure(true)) return st;
    Connection& c = s_->conn;
    Result r = c.exec("BEGIN");
    if (!r.ok()) return fail(r, "create");
    auto failed = [&](const Result& res, const char* what) {
        Status st = fail(res, what);
        c.exec("ROLLBACK");
        return st;
    };
    // One creator at a time in the site: a lock of this transaction on the
    // schema's own key.
    Params site;
    site.text(s_->schema);
    r = c.exec("SELECT pg_advisory_xact_lock(hashtext($1)::int8)", site);
    if (!r.ok()) return failed(r, "create");
    // The schema name is checked where the site file is read (lower-case
    // letters, digits, underscores): quoted, it is one identifier.
    r = c.exec("CREATE SCHEMA IF NOT EXISTS \"" + s_->schema + "\"");
    if (!r.ok()) return failed(r, "create schema");
    r = c.exec("CREATE TABLE IF NOT EXISTS kova_files (id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
               "name text NOT NULL UNIQUE, decl text NOT NULL, records bigint NOT NULL DEFAULT 0, "
               "version bigint NOT NULL DEFAULT 0)");
    if (!r.ok()) return failed(r, "create registry");
    Params n;
    n.text(name_);
    r = c.exec("SELECT 1 FROM kova_files WHERE name = $1", n);
    if (!r.ok()) return failed(r, "create");
    if (r.rows() > 0) {
        c.exec("ROLLBACK");
        return fail_code(err::ACCESS_DENIED, "a data file of this name exists already");
    }
    Params nd;
    nd.text(name_).text(decl_text());
    r = c.exec("INSERT INTO kova_files (name, decl) VALUES ($1, $2) RETURNING id::int8", nd);
    if (!r.ok() || r.rows() != 1) return failed(r, "create");
    const std::string num = std::to_string(r.int8(0, 0));
    const std::string table = "data_" + num;
    std::string cols;
    for (std::size_t k = 0; k < decl_.keys.size(); ++k) cols += ", " + kcol(k) + " bytea";
    r = c.exec("CREATE TABLE " + table +
               " (recno bigint GENERATED ALWAYS AS IDENTITY (MAXVALUE 2147483647) PRIMARY KEY, "
               "image bytea NOT NULL, memo bytea, reserved boolean NOT NULL DEFAULT false" + cols + ")");
    if (!r.ok()) return failed(r, "create table");
    r = c.exec("CREATE INDEX " + table + "_reserved ON " + table + " (recno) WHERE reserved");
    if (!r.ok()) return failed(r, "create index");
    for (std::size_t k = 0; k < decl_.keys.size(); ++k) {
        bool unique = decl_.keys[k]->unique();
        r = c.exec(std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX " + table + "_" + kcol(k) + " ON " +
                   table + " (" + kcol(k) + (unique ? "" : ", recno") + ") WHERE " + kcol(k) + " IS NOT NULL");
        if (!r.ok()) return failed(r, "create index");
    }
    r = c.exec("CREATE TABLE quarantine_" + num +
               " (recno bigint NOT NULL, image bytea, memo bytea, why text NOT NULL, kept timestamptz NOT NULL "
               "DEFAULT now())");
    if (!r.ok()) return failed(r, "create quarantine");
    // The new file is the creator's before anyone can see it.
    if (!locks.claim_new()) {
        c.exec("ROLLBACK");
        return fail_code(err::ACCESS_DENIED, "the new file's lock could not be taken");
    }
    r = c.exec("COMMIT");
    if (!r.ok()) {
        locks.drop_claim();
        return fail(r, "create");
    }
    return {};
}

Status PgTable::open(bool for_rebuild) {
    (void)for_rebuild;   // keys are the server's indexes: never out of order
    id_ = 0;
    seen_at_ = -1;
    if (Status st = s_->ensure(false)) return st;
    Params n;
    n.text(name_);
    Result r = s_->conn.exec("SELECT id::int8, decl FROM kova_files WHERE name = $1", n);
    if (!r.ok()) return fail(r, "open");
    if (r.rows() == 0) return fail_code(err::FILE_NOT_FOUND, "no such data file");
    if (r.bytes(0, 1) != decl_text()) return fail_code(err::FILE_MISMATCH, "made with another declaration");
    int64_t id = r.int8(0, 0);
    id_ = id;
    id_text_ = std::to_string(id_);
    make_statements();
    return {};
}

void PgTable::close() {
    if (s_->conn.connected()) {
        if (s_->conn.in_transaction()) s_->conn.exec("ROLLBACK");
    }
    id_ = 0;
    seen_at_ = -1;
    bulk_ = false;
    one_ = One::no;
}

void PgTable::forget() {
    s_->forget();
    id_ = 0;
    seen_at_ = -1;
    one_ = One::no;
}

void PgTable::make_statements() {
    const std::string t = "data_" + id_text_;
    const std::string q = "quarantine_" + id_text_;
    const std::string me = " WHERE id = " + id_text_;
    const std::size_t nk = decl_.keys.size();
    st_.clear();
    st_.reserve(PER_KEY_BASE + nk * PER_KEY);
    auto add = [&](std::string sql) { st_.emplace_back(std::move(sql)); };
    const std::string row = "recno, image, memo";
    const std::string sel = "SELECT " + row + " FROM " + t;
    // A scan's rows carry the file's version as their statement's snapshot
    // saw it (one subquery, evaluated once): the batch knows what it shows
    // without a round trip of its own.
    const std::string version = "(SELECT version FROM kova_files" + me + ")";
    const std::string selv = "SELECT " + row + ", " + version + " FROM " + t;

    std::string names, marks = "$1::bytea, $2::bytea", taken;
    for (std::size_t k = 0; k < nk; ++k) {
        names += ", " + kcol(k);
        marks += ", " + arg(k + 3) + "::bytea";
        // A value a unique key has already: nothing is inserted, so no
        // record number is drawn for it.
        if (decl_.keys[k]->unique())
            taken += std::string(taken.empty() ? " WHERE" : " AND") + " NOT EXISTS (SELECT 1 FROM " + t + " WHERE " +
                     kcol(k) + " = " + arg(k + 3) + "::bytea)";
    }
    add(sel + " WHERE recno = $1");                                                                      // GET
    add("SELECT records, version FROM kova_files" + me);                                                 // COUNT
    add("SELECT version FROM kova_files" + me);                                                          // VERSION
    // A duplicate adds nothing and leaves the transaction usable (a bulk
    // run goes on): no row comes back.
    // (Two stations adding one value at the same moment: the unique index
    // refuses the second, which then adds nothing either.)
    add("WITH i AS (INSERT INTO " + t + " (image, memo" + names + ") SELECT " + marks + taken +
        " ON CONFLICT DO NOTHING RETURNING recno), c AS (UPDATE kova_files SET records = records + 1, " +
        "version = version + 1" + me + " AND EXISTS (SELECT 1 FROM i)) SELECT i.recno FROM i");                                                                                       // INSERT
    add("INSERT INTO " + t + " (image, memo" + names + ") SELECT " + marks + taken +
        " ON CONFLICT DO NOTHING RETURNING recno");                                                      // INSERT_BULK
    std::string sets;
    for (std::size_t k = 0; k < nk; ++k) sets += ", " + kcol(k) + " = " + arg(k + 5);
    // $3: 1 keeps the stored memo (a buffer without one), else $4 is it.
    const std::string rewrite = "UPDATE " + t + " SET image = $2, memo = CASE WHEN $3::int4 = 1 THEN memo ELSE $4 END, " +
                                "reserved = false" + sets + " WHERE recno = $1";
    add("WITH u AS (" + rewrite + " RETURNING 1), c AS (UPDATE kova_files SET version = version + 1" + me +
        " AND EXISTS (SELECT 1 FROM u)) SELECT (SELECT count(*)::int4 FROM u)");                      // UPDATE
    // In a bulk run the registry row is settled once at its end.
    add(rewrite);                                                                                        // UPDATE_BULK
    add("WITH d AS (DELETE FROM " + t + " WHERE recno = $1 RETURNING 1), c AS (UPDATE kova_files SET records = " +
        "records - (SELECT count(*) FROM d), version = version + 1" + me +
        " AND EXISTS (SELECT 1 FROM d)) SELECT (SELECT count(*)::int4 FROM d)");                        // REMOVE
    add("DELETE FROM " + t + " WHERE recno = $1");                                                       // REMOVE_BULK
    add(selv + " ORDER BY recno LIMIT $1");                                                              // REC_FWD_END
    add(selv + " WHERE recno >= $1 ORDER BY recno LIMIT $2");                                            // REC_FWD
    add(selv + " ORDER BY recno DESC LIMIT $1");                                                         // REC_BWD_END
    add(selv + " WHERE recno <= $1 ORDER BY recno DESC LIMIT $2");                                       // REC_BWD
    add("UPDATE " + t + " SET reserved = true WHERE recno = $1");                                        // MARK
    add("SELECT reserved FROM " + t + " WHERE recno = $1");                                              // IS_MARKED
    add("SELECT recno FROM " + t + " WHERE reserved ORDER BY recno");                                    // MARKED
    add("WITH d AS (DELETE FROM " + t + " WHERE recno = $1 AND reserved RETURNING 1), c AS (UPDATE kova_files " +
        "SET records = records - (SELECT count(*) FROM d), version = version + 1" + me +
        " AND EXISTS (SELECT 1 FROM d)) SELECT (SELECT count(*)::int4 FROM d)");                        // REMOVE_MARKED
    add(sel + " WHERE length(image) <> $1 OR coalesce(length(memo), 0) > $2 ORDER BY recno");           // DAMAGED
    add("INSERT INTO " + q + " (recno, image, memo, why) VALUES ($1, $2, $3, $4)");                      // KEEP_ASIDE
    add("WITH d AS (DELETE FROM " + t + " WHERE recno = $1 AND image = $2 RETURNING 1), c AS (UPDATE " +
        "kova_files SET records = records - (SELECT count(*) FROM d), version = version + 1" + me +
        " AND EXISTS (SELECT 1 FROM d)) SELECT (SELECT count(*)::int4 FROM d)");                        // REMOVE_DAMAGED
    add("UPDATE kova_files SET records = records + $1, version = version + 1" + me);                     // SETTLE
    std::string rekey;
    for (std::size_t k = 0; k < nk; ++k) rekey += std::string(k ? ", " : "") + kcol(k) + " = " + arg(k + 2);
    add("UPDATE " + t + " SET " + (nk ? rekey : std::string("recno = recno")) + " WHERE recno = $1");    // REKEY
    // The identity's sequence: its last value is the highest number given
    // (none before the first). setval is never undone, not even by a
    // rollback, as numbers the identity gives are not: only ever raised.
    const std::string seq = "pg_get_serial_sequence('" + t + "', 'recno')::regclass";
    add("SELECT coalesce(pg_sequence_last_value(" + seq + "), 0)::int8 + 1");                           // NEXT_RECNO
    add("SELECT setval(s, $1 - 1) FROM (SELECT " + seq + " AS s) q WHERE coalesce(pg_sequence_last_value(s), 0) < " +
        "$1 - 1");                                                                                        // RAISE_RECNO
    add("SELECT pg_try_advisory_xact_lock_shared($1)");                                                  // GATE_TRY
    add(write_gate_step_sql);                                                                            // GATE_STEP
    add("SELECT pg_try_advisory_xact_lock($1)");                                                         // RECORD_TRY
    add(write_record_step_sql);                                                                          // RECORD_STEP
    for (std::size_t k = 0; k < nk; ++k) {
        const std::string c = kcol(k);
        const std::string from = " FROM " + t + " WHERE " + c + " IS NOT NULL";
        const std::string selk = "SELECT " + row + ", " + c + from;
        const std::string selkv = "SELECT " + row + ", " + c + ", " + version + from;
        if (decl_.keys[k]->unique()) {
            // One entry per value: the index on the value alone, the record
            // number only to step past the entry itself.
            add(selkv + " ORDER BY " + c + " LIMIT $1");
            add(selkv + " AND " + c + " >= $1 AND (" + c + " > $1 OR recno >= $2) ORDER BY " + c + " LIMIT $3");
            add(selkv + " ORDER BY " + c + " DESC LIMIT $1");
            add(selkv + " AND " + c + " <= $1 AND (" + c + " < $1 OR recno <= $2) ORDER BY " + c + " DESC LIMIT $3");
        } else {
            add(selkv + " ORDER BY " + c + ", recno LIMIT $1");
            add(selkv + " AND (" + c + ", recno) >= ($1, $2) ORDER BY " + c + ", recno LIMIT $3");
            add(selkv + " ORDER BY " + c + " DESC, recno DESC LIMIT $1");
            add(selkv + " AND (" + c + ", recno) <= ($1, $2) ORDER BY " + c + " DESC, recno DESC LIMIT $3");
        }
        add(selk + " AND " + c + " = $1 AND recno > $2 ORDER BY recno LIMIT 1");                     // find
        add("SELECT EXISTS (SELECT 1 FROM " + t + " WHERE " + c + " = $1 AND recno <> $2)");          // duplicate
    }
}

Status PgTable::drop() {
    if (Status st = ready()) return st;
    Connection& c = s_->conn;
    Result r = c.exec("BEGIN");
    if (r.ok()) r = c.exec("DROP TABLE data_" + id_text_ + ", quarantine_" + id_text_);
    if (r.ok()) {
        Params p;
        p.int8(id_);
        r = c.exec("DELETE FROM kova_files WHERE id = $1", p);
    }
    if (r.ok()) r = c.exec("COMMIT");
    if (!r.ok()) {
        Status st = fail(r, "drop");
        c.exec("ROLLBACK");
        return st;
    }
    id_ = 0;
    seen_at_ = -1;
    return {};
}

// ------------------------------------------------------------ reads

Status PgTable::take_rows(const Result& r, int key_col, backend::RowSet& out, std::string_view what) {
    out.clear();
    if (!r.ok()) return fail(r, what);
    for (int i = 0; i < r.rows(); ++i)
        out.add(r.int8(i, 0), key_col >= 0 ? r.bytes(i, key_col) : std::string_view{}, r.bytes(i, 1), r.bytes(i, 2));
    return {};
}

Status PgTable::get(int64_t recno, backend::RowSet& out, bool& found) {
    if (Status st = ready()) return st;
    Params p;
    p.int8(recno);
    Status st = take_rows(s_->conn.exec(st_[GET], p), -1, out, "get");
    found = !out.empty();
    return st;
}

Status PgTable::find(int key, std::string_view value, int64_t after, backend::RowSet& out, bool& found) {
    if (Status st = ready()) return st;
    Params p;
    p.bytes(value).int8(after);
    Status st = take_rows(s_->conn.exec(key_st(key, 4), p), 3, out, "get by key");
    found = !out.empty();
    return st;
}

Status PgTable::scan(const backend::Position& pos, int dir, int limit, backend::RowSet& out, backend::Stamp& at) {
    at = backend::Stamp();
    if (Status st = ready()) return st;
    Params p;
    Statement* st;
    if (pos.key < 0) {
        if (pos.from_end) {
            st = &st_[dir > 0 ? REC_FWD_END : REC_BWD_END];
        } else {
            st = &st_[dir > 0 ? REC_FWD : REC_BWD];
            p.int8(pos.recno);
        }
    } else if (pos.from_end) {
        st = &key_st(pos.key, dir > 0 ? 0 : 2);
    } else {
        st = &key_st(pos.key, dir > 0 ? 1 : 3);
        p.bytes(pos.value).int8(pos.recno);
    }
    p.int8(limit);
    const int64_t sent = platform::monotonic_ms();
    Result r = s_->conn.exec(*st, p);
    const int key_col = pos.key < 0 ? -1 : 3;
    if (Status bad = take_rows(r, key_col, out, "read")) return bad;
    if (out.empty()) {
        // No row to carry the version: the end of the file, asked apart.
        at = stamp();
        return {};
    }
    const int64_t v = r.int8(0, key_col < 0 ? 3 : 4);
    saw_version(v, sent);
    at = stamp_of(v);
    return {};
}

Status PgTable::duplicate(int key, std::string_view value, int64_t except, bool& dup) {
    if (Status st = ready()) return st;
    Params p;
    p.bytes(value).int8(except);
    Result r = s_->conn.exec(key_st(key, 5), p);
    if (!r.ok() || r.rows() != 1) return fail(r, "duplicate probe");
    std::string_view b = r.bytes(0, 0);
    dup = !b.empty() && b[0] != 0;
    return {};
}

Status PgTable::count(int64_t& n, backend::Stamp& at) {
    at = backend::Stamp();
    if (Status st = ready()) return st;
    const int64_t sent = platform::monotonic_ms();
    Result r = s_->conn.exec(st_[COUNT]);
    if (!r.ok() || r.rows() != 1) return fail(r, "record count");
    // Inside a bulk run the registry row is brought up to date at its end.
    n = r.int8(0, 0) + (bulk_ ? bulk_delta_ : 0);
    saw_version(r.int8(0, 1), sent);
    at = stamp_of(r.int8(0, 1));
    return {};
}

backend::Stamp PgTable::stamp_of(int64_t version) const {
    backend::Stamp st;
    st.valid = true;
    st.version = version;
    // Taken inside a read batch: its snapshot cannot change until it ends,
    // and the version is the snapshot's (so after the batch the server's
    // version answers for the rows it read).
    if (in_reads_) st.reads = reads_seq_;
    return st;
}

// A version read inside a read batch is of the batch's snapshot, which may
// be older than its reading: only one read on its own says how the file
// stood at a known moment.
void PgTable::saw_version(int64_t version, int64_t sent_at) {
    if (in_reads_) return;
    seen_version_ = version;
    seen_at_ = sent_at;
}

backend::Stamp PgTable::stamp() {
    int64_t v = 0;
    if (version(v)) return backend::Stamp();
    return stamp_of(v);
}

bool PgTable::unchanged_since(const backend::Stamp& st) {
    if (!st.valid || !id_) return false;
    if (in_reads_ && st.reads == reads_seq_) return true;
    // Exact, at one round trip: a notice of another station's commit may
    // still be on its way when that station has already told us (a pipe, a
    // person), so only the server's version answers this.
    int64_t v = 0;
    if (version(v)) return false;
    return v == st.version;
}

bool PgTable::recently_unchanged(backend::Stamp& st, int64_t max_age_ms) {
    if (!st.valid || !id_) return false;
    if (max_age_ms > 0 && !in_reads_ && seen_at_ >= 0 && seen_version_ == st.version &&
        platform::monotonic_ms() - seen_at_ < max_age_ms)
        return true;
    if (!unchanged_since(st)) return false;
    // The same version now: inside a read batch the stamp is now one of
    // its snapshot, good without asking until the batch ends.
    st.reads = in_reads_ ? reads_seq_ : 0;
    return true;
}

Status PgTable::version(int64_t& v) {
    const int64_t sent = platform::monotonic_ms();
    Result r = s_->conn.exec(st_[VERSION]);
    if (!r.ok() || r.rows() != 1) return fail(r, "change version");
    v = r.int8(0, 0);
    saw_version(v, sent);
    return {};
}

// ------------------------------------------------------------ writes

void PgTable::bind_write(Params& p, const backend::Image& im, const backend::KeyValues& keys, bool with_memo_flag) {
    p.bytes({reinterpret_cast<const char*>(im.image), im.image_size});
    if (with_memo_flag) p.int4(im.memo ? 0 : 1);
    if (im.memo) p.bytes({im.memo, im.memo_size}); else p.null();
    for (std::size_t k = 0; k < decl_.keys.size(); ++k) {
        if (keys.present[k]) p.bytes(keys.value[k]); else p.null();
    }
}

Status PgTable::insert(const backend::Image& im, const backend::KeyValues& keys, int64_t& recno) {
    if (Status st = ready()) return st;
    Params p;
    bind_write(p, im, keys, false);
    Status lost;
    Result r = run_write(st_[bulk_ ? INSERT_BULK : INSERT], p, lost);
    if (lost) return lost;
    if (!r.ok()) {
        Status st = fail(r, "add");
        if (r.sqlstate() == "2200H") st.code = err::CANNOT_LOG;   // record numbers used up
        return st;
    }
    if (r.rows() != 1) return fail_code(err::DUPLICATE_KEY, "the add would duplicate a unique key");
    recno = r.int8(0, 0);
    if (bulk_) ++bulk_delta_;
    return {};
}

Status PgTable::update(int64_t recno, const backend::Image& im, const backend::KeyValues& keys, bool& found) {
    if (Status st = ready()) return st;
    // In a bulk run a refused statement would end the whole transaction on
    // the server: a rewrite that would duplicate a unique key is told
    // beforehand (nobody else writes while the bulk run has the file).
    if (bulk_) {
        for (std::size_t k = 0; k < decl_.keys.size(); ++k) {
            if (!decl_.keys[k]->unique() || !keys.present[k]) continue;
            bool dup = false;
            if (Status st = duplicate(static_cast<int>(k), keys.value[k], recno, dup)) return st;
            if (dup) return fail_code(err::DUPLICATE_KEY, "the rewrite would duplicate a unique key");
        }
    }
    Params p;
    p.int8(recno);
    bind_write(p, im, keys, true);
    if (bulk_) {
        Result r = s_->conn.exec(st_[UPDATE_BULK], p);
        if (!r.ok()) return fail(r, "rewrite");
        found = r.affected() > 0;
        return {};
    }
    Status lost;
    Result r = run_write(st_[UPDATE], p, lost);
    if (lost) return lost;
    if (!r.ok() || r.rows() != 1) return fail(r, "rewrite");
    found = r.int4(0, 0) > 0;
    return {};
}

Status PgTable::remove(int64_t recno, bool& found) {
    if (Status st = ready()) return st;
    Params p;
    p.int8(recno);
    if (bulk_) {
        Result r = s_->conn.exec(st_[REMOVE_BULK], p);
        if (!r.ok()) return fail(r, "delete");
        found = r.affected() > 0;
        if (found) --bulk_delta_;
        return {};
    }
    Status lost;
    Result r = run_write(st_[REMOVE], p, lost);
    if (lost) return lost;
    if (!r.ok() || r.rows() != 1) return fail(r, "delete");
    found = r.int4(0, 0) > 0;
    return {};
}

Status PgTable::next_recno(int64_t& n) {
    n = 0;
    if (Status st = ready()) return st;
    Result r = s_->conn.exec(st_[NEXT_RECNO]);
    if (!r.ok() || r.rows() != 1) return fail(r, "the next record number");
    n = r.int8(0, 0);
    return {};
}

Status PgTable::raise_next_recno(int64_t n) {
    if (Status st = ready()) return st;
    Params p;
    p.int8(n);
    Result r = s_->conn.exec(st_[RAISE_RECNO], p);
    if (!r.ok()) return fail(r, "raising the next record number");
    return {};
}

// ------------------------------------------------------------ transactions

// A write's locks refused until the wait ran out: a record's momentary
// lock, like a hold, is refused for the record (also when it was the gate
// that stood in the way), a write's gate for the file.
Status PgTable::locked() const {
    const Session::WriteLocks& w = s_->write_locks;
    if (w.record_key)
        return {err::RECORD_HELD, name_ + ": record " + std::to_string(w.record) + " is held by another station"};
    return {err::FILE_LOCKED, name_ + ": locked by another station"};
}

Status PgTable::begin(int64_t) {
    if (Status st = ready()) return st;
    one_ = One::no;
    Connection& c = s_->conn;
    const Session::WriteLocks w = s_->write_locks;
    if (!w.any()) {
        Result r = c.exec("BEGIN");
        if (!r.ok()) return fail(r, "begin");
        return {};
    }
    // BEGIN and the first tries in one round trip; then each lock not had
    // yet is tried again until the wait runs out. A lock taken stays with
    // the transaction.
    Params gate, record;
    gate.int8(w.gate_key);
    record.int8(w.record_key);
    struct Want {
        Statement* st;
        const Params* key;
        bool had;
    };
    std::vector<Want> wants;
    if (w.gate_key) wants.push_back({&st_[GATE_TRY], &gate, false});
    if (w.record_key) wants.push_back({&st_[RECORD_TRY], &record, false});
    std::vector<Step> steps{{nullptr, "BEGIN", nullptr}};
    for (const Want& x : wants) steps.push_back({x.st, {}, x.key});
    std::vector<Result> rs = c.pipeline(steps);
    if (!rs[0].ok()) return fail(rs[0], "begin");
    Status failed;
    bool first_try = true;
    LockTry t = poll_until(w.wait_ms(), [&] {
        for (std::size_t i = 0; i < wants.size(); ++i) {
            if (wants[i].had) continue;
            Result r = first_try ? std::move(rs[i + 1]) : c.exec(*wants[i].st, *wants[i].key);
            if (!r.ok() || r.rows() != 1) {
                failed = fail(r, "begin");
                return LockTry::error;
            }
            std::string_view b = r.bytes(0, 0);
            wants[i].had = !b.empty() && b[0] != 0;
        }
        first_try = false;
        for (const Want& x : wants) {
            if (!x.had) return LockTry::busy;
        }
        return LockTry::ok;
    });
    if (t == LockTry::ok) return {};
    rollback();
    return t == LockTry::busy ? locked() : failed;
}

Status PgTable::begin_one(int64_t) {
    if (Status st = ready()) return st;
    one_ = One::armed;
    return {};
}

// A write's statement; in a write of one statement (begin_one) it is that
// write's own transaction, the steps of the locks it wants before it: one
// round trip, and again after a pause while another session stands in the
// way (a refused try leaves nothing behind). failed: the wait ran out, or
// the connection went, so that whether the statement was stored is not
// known.
Result PgTable::run_write(Statement& st, const Params& p, Status& failed) {
    Connection& c = s_->conn;
    if (one_ != One::armed) return c.exec(st, p);
    const Session::WriteLocks w = s_->write_locks;
    Result out;
    if (!w.any()) {
        out = c.exec(st, p);
    } else {
        Params gate, record;
        gate.int8(w.gate_key);
        record.int8(w.record_key);
        std::vector<Step> steps;
        if (w.gate_key) steps.push_back({&st_[GATE_STEP], {}, &gate});
        if (w.record_key) steps.push_back({&st_[RECORD_STEP], {}, &record});
        steps.push_back({&st, {}, &p});
        LockTry t = poll_until(w.wait_ms(), [&] {
            std::vector<Result> rs = c.pipeline(steps);
            for (std::size_t i = 0; i + 1 < rs.size(); ++i) {
                if (write_lock_refused(c, rs[i])) return LockTry::busy;
                if (!rs[i].ok()) {
                    out = std::move(rs[i]);
                    return LockTry::ok;
                }
            }
            out = std::move(rs.back());
            return LockTry::ok;
        });
        if (t == LockTry::busy) {
            one_ = One::failed;
            failed = locked();
            return out;
        }
    }
    one_ = out.ok() ? One::ran : One::failed;
    if (!c.connected()) {
        failed = fail(out, "write");
        failed.code = err::CANNOT_LOG;
        failed.detail += " (whether the write was stored is not known)";
    }
    return out;
}

Status PgTable::commit(int64_t) {
    // A write of one statement committed with it; one that failed stored
    // nothing.
    if (const One one = std::exchange(one_, One::no); one != One::no) {
        if (one == One::failed)
            return fail_code(err::CANNOT_LOG, "the write failed on the server; nothing of it is stored");
        return {};
    }
    if (Status st = ready()) return st;
    // The server takes a COMMIT of a failed transaction as a rollback and
    // says "ROLLBACK": that is no commit.
    if (s_->conn.transaction_failed()) {
        rollback();
        return fail_code(err::CANNOT_LOG, "the transaction failed on the server; nothing of it is stored");
    }
    Result r = s_->conn.exec("COMMIT");
    if (!r.ok()) {
        Status st = fail(r, "commit");
        // The connection went while the commit was on its way: whether it
        // was stored is not known here, so it is not reported as stored.
        if (!s_->conn.connected()) st.code = err::CANNOT_LOG;
        return st;
    }
    return {};
}

void PgTable::rollback() {
    one_ = One::no;
    if (s_->conn.connected() && s_->conn.in_transaction()) s_->conn.exec("ROLLBACK");
}

void PgTable::begin_bulk() {
    bulk_ = true;
    bulk_delta_ = 0;
}

Status PgTable::settle_bulk() {
    if (Status st = ready()) return st;
    Params p;
    p.int8(bulk_delta_);
    Result r = s_->conn.exec(st_[SETTLE], p);
    if (!r.ok()) {
        Status st = fail(r, "record count");
        rollback();
        return st;
    }
    return {};
}

void PgTable::end_bulk() {
    bulk_ = false;
    bulk_delta_ = 0;
}

bool PgTable::transaction_lost(Status& why) {
    if (!s_->conn.connected()) {
        why = fail(Result{}, "bulk run");
        return true;
    }
    if (s_->conn.transaction_failed()) {
        why = fail_code(err::CANNOT_LOG, "the bulk run's transaction failed on the server");
        return true;
    }
    return false;
}

bool PgTable::begin_reads() {
    if (!id_ || !s_->conn.connected() || s_->conn.in_transaction()) return false;
    if (!s_->conn.exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY").ok()) return false;
    in_reads_ = true;
    ++reads_seq_;
    return true;
}

void PgTable::end_reads() {
    if (!in_reads_) return;
    in_reads_ = false;
    // What was seen before the batch is no answer after it: the next read
    // sees every commit made meanwhile, the read-ahead checked exactly.
    seen_at_ = -1;
    if (s_->conn.connected() && s_->conn.in_transaction()) s_->conn.exec("COMMIT");
}

// ------------------------------------------------------------ reservations

Status PgTable::mark_reserved(int64_t recno) {
    if (Status st = ready()) return st;
    Params p;
    p.int8(recno);
    Result r = s_->conn.exec(st_[MARK], p);
    if (!r.ok()) return fail(r, "reserve");
    return {};
}

Status PgTable::is_reserved(int64_t recno, bool& marked) {
    if (Status st = ready()) return st;
    Params p;
    p.int8(recno);
    Result r = s_->conn.exec(st_[IS_MARKED], p);
    if (!r.ok()) return fail(r, "reservation");
    marked = r.rows() > 0 && !r.bytes(0, 0).empty() && r.bytes(0, 0)[0] != 0;
    return {};
}

Status PgTable::reserved(std::vector<int64_t>& out) {
    out.clear();
    if (Status st = ready()) return st;
    Result r = s_->conn.exec(st_[MARKED]);
    if (!r.ok()) return fail(r, "reservations");
    for (int i = 0; i < r.rows(); ++i) out.push_back(r.int8(i, 0));
    return {};
}

Status PgTable::remove_reserved(int64_t recno, bool& removed) {
    if (Status st = ready()) return st;
    Params p;
    p.int8(recno);
    Status lost;
    Result r = run_write(st_[REMOVE_MARKED], p, lost);
    if (lost) return lost;
    if (!r.ok() || r.rows() != 1) return fail(r, "reservation");
    removed = r.int4(0, 0) > 0;
    return {};
}

// ------------------------------------------------------------ maintenance

Status PgTable::damaged(std::vector<backend::Damaged>& out) {
    out.clear();
    if (Status st = ready()) return st;
    Params p;
    p.int4(decl_.record_length).int4(decl_.memo_size);
    Result r = s_->conn.exec(st_[DAMAGED], p);
    if (!r.ok()) return fail(r, "damaged records");
    for (int i = 0; i < r.rows(); ++i) {
        backend::Damaged d;
        d.recno = r.int8(i, 0);
        d.image = std::string(r.bytes(i, 1));
        d.memo_null = r.is_null(i, 2);
        d.memo = std::string(r.bytes(i, 2));
        d.why = d.image.size() != decl_.record_length
                    ? "image of " + std::to_string(d.image.size()) + " bytes, not " + std::to_string(decl_.record_length)
                    : "memo of " + std::to_string(d.memo.size()) + " characters, more than " +
                          std::to_string(decl_.memo_size);
        out.push_back(std::move(d));
    }
    return {};
}

Status PgTable::keep_aside(const std::vector<backend::Damaged>& rows) {
    if (Status st = ready()) return st;
    for (const backend::Damaged& d : rows) {
        Params p;
        p.int8(d.recno).bytes(d.image);
        if (d.memo_null) p.null(); else p.bytes(d.memo);
        p.text(d.why);
        Result r = s_->conn.exec(st_[KEEP_ASIDE], p);
        if (!r.ok()) return fail(r, "quarantine");
    }
    return {};
}

Status PgTable::remove_damaged(const backend::Damaged& d) {
    if (Status st = ready()) return st;
    Params p;
    p.int8(d.recno).bytes(d.image);
    Status lost;
    Result r = run_write(st_[REMOVE_DAMAGED], p, lost);
    if (lost) return lost;
    if (!r.ok()) return fail(r, "quarantine");
    return {};
}

Status PgTable::rebuild(int64_t) {
    if (Status st = ready()) return st;
    Connection& c = s_->conn;
    const bool own_tx = !c.in_transaction();
    if (own_tx) {
        Result b = c.exec("BEGIN");
        if (!b.ok()) return fail(b, "rebuild keys");
    }
    auto failed = [&](const Result& r, const char* what) {
        Status st = fail(r, what);
        if (own_tx) c.exec("ROLLBACK");
        return st;
    };
    // Every key value computed again from its image, batch by batch in
    // record order; images of the wrong length are left as they are (the
    // store sets them aside first).
    int64_t after = 0;
    std::string value;
    for (;;) {
        Params p;
        p.int8(after + 1).int8(4096);
        Result rows = c.exec(st_[REC_FWD], p);
        if (!rows.ok()) return failed(rows, "rebuild keys");
        for (int i = 0; i < rows.rows(); ++i) {
            after = rows.int8(i, 0);
            std::string_view img = rows.bytes(i, 1);
            if (img.size() != decl_.record_length) continue;
            Params k;
            k.int8(after);
            for (const Key* key : decl_.keys) {
                bool blank = false;
                key_value_into(*key, reinterpret_cast<const unsigned char*>(img.data()), value, blank);
                if (left_out(*key, blank)) k.null(); else k.bytes(value);
            }
            Result u = c.exec(st_[REKEY], k);
            if (!u.ok()) return failed(u, "rebuild keys");
        }
        if (rows.rows() < 4096) break;
    }
    Result r = c.exec("REINDEX TABLE data_" + id_text_);
    if (!r.ok()) return failed(r, "rebuild keys");
    Params me;
    me.int8(id_);
    r = c.exec("UPDATE kova_files SET records = (SELECT count(*) FROM data_" + id_text_ +
               "), version = version + 1 WHERE id = $1", me);
    if (!r.ok()) return failed(r, "rebuild keys");
    if (own_tx) {
        r = c.exec("COMMIT");
        if (!r.ok()) return fail(r, "rebuild keys");
    }
    return {};
}

std::string PgTable::quarantine_name() const {
    return quarantine_table(s_->schema, id_, name_);
}

}  // namespace kova::pg
