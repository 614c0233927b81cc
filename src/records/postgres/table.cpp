#include "records/postgres/table.h"

#include <limits>

#include "records/errors.h"

namespace kova::pg {

namespace {

// The columns every read returns, in the order Rows reads them.
constexpr const char* ROW = "recno, image, memo";

std::string kcol(std::size_t k) { return "k" + std::to_string(k); }

}  // namespace

Table::Table(Connection& c, std::string schema, const FileDecl& decl, std::string external_name)
    : c_(c), schema_(std::move(schema)), decl_(decl), name_(std::move(external_name)) {
    // The schema name is checked where the site file is read: lower-case
    // letters, digits and underscores only, so the quotes cannot be broken.
    quoted_schema_ = "\"" + schema_ + "\"";
}

Status Table::fail(const Result& r, std::string_view what) {
    const Failure& f = c_.take_failure(r, std::string(name_) + ": " + std::string(what));
    return Status{f.code, f.detail};
}

Status Table::fail_code(int code, std::string what) {
    return Status{code, c_.server() + ": " + name_ + ": " + what};
}

// What the file was made with: a file made by another declaration holds
// another file's records.
std::string Table::decl_text() const {
    std::string s = "record " + std::to_string(decl_.record_length) + " memo " + std::to_string(decl_.memo_size);
    for (const Key* k : decl_.keys) {
        s += " key " + std::string(k->name) + " attr " + std::to_string(k->attr) + " parts";
        for (const KeyPart& p : k->components())
            s += " " + std::to_string(p.offset) + ":" + std::to_string(p.length) + ":" +
                 std::to_string(static_cast<int>(p.type));
    }
    return s;
}

Status Table::set_search_path() {
    Params p;
    p.text(schema_);
    Result r = c_.exec("SELECT set_config('search_path', $1, false)", p);
    if (!r.ok()) return fail(r, "search path");
    return {};
}

Status Table::create() {
    if (Status s = set_search_path()) return s;
    if (Status s = begin()) return s;
    auto failed = [&](const Result& r, const char* what) {
        Status s = fail(r, what);
        rollback();
        return s;
    };
    // One creator at a time in the site: a lock of the transaction, on the
    // site's own key (the hash the lock manager uses for its files is of
    // "schema.file"; this one is of the schema alone).
    Params site;
    site.text(schema_);
    Result r = c_.exec("SELECT pg_advisory_xact_lock(hashtext($1)::int8)", site);
    if (!r.ok()) return failed(r, "create");
    // The identifiers: the checked schema name, quoted.
    r = c_.exec("CREATE SCHEMA IF NOT EXISTS " + quoted_schema_);
    if (!r.ok()) return failed(r, "create schema");
    r = c_.exec("CREATE TABLE IF NOT EXISTS kova_files (id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
                "name text NOT NULL UNIQUE, decl text NOT NULL, records bigint NOT NULL DEFAULT 0, "
                "version bigint NOT NULL DEFAULT 0)");
    if (!r.ok()) return failed(r, "create registry");
    Params n;
    n.text(name_);
    r = c_.exec("SELECT id::int8 FROM kova_files WHERE name = $1", n);
    if (!r.ok()) return failed(r, "create");
    if (r.rows() > 0) {
        rollback();
        return fail_code(err::ACCESS_DENIED, "a data file of this name exists already");
    }
    Params nd;
    nd.text(name_).text(decl_text());
    r = c_.exec("INSERT INTO kova_files (name, decl) VALUES ($1, $2) RETURNING id::int8", nd);
    if (!r.ok() || r.rows() != 1) return failed(r, "create");
    const std::string table = "data_" + std::to_string(r.int8(0, 0));
    std::string cols;
    for (std::size_t k = 0; k < decl_.keys.size(); ++k) cols += ", " + kcol(k) + " bytea";
    r = c_.exec("CREATE TABLE " + table +
                " (recno bigint GENERATED ALWAYS AS IDENTITY (MAXVALUE 2147483647) PRIMARY KEY, "
                "image bytea NOT NULL, memo bytea, reserved boolean NOT NULL DEFAULT false" + cols + ")");
    if (!r.ok()) return failed(r, "create table");
    for (std::size_t k = 0; k < decl_.keys.size(); ++k) {
        bool unique = decl_.keys[k]->unique();
        r = c_.exec(std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX " + table + "_" + kcol(k) + " ON " +
                    table + " (" + kcol(k) + (unique ? "" : ", recno") + ") WHERE " + kcol(k) + " IS NOT NULL");
        if (!r.ok()) return failed(r, "create index");
    }
    if (Status s = commit()) return s;
    return open();
}

Status Table::open() {
    id_ = 0;
    if (Status s = set_search_path()) return s;
    Params n;
    n.text(name_);
    Result r = c_.exec("SELECT id::int8, decl FROM kova_files WHERE name = $1", n, false);
    if (!r.ok()) {
        Status s = fail(r, "open");
        // No registry in the schema (42P01): the site has no files yet.
        if (r.sqlstate() == "42P01") s.code = err::FILE_NOT_FOUND;
        Params sp;
        sp.text(schema_);
        Result has = c_.exec("SELECT count(*)::int4 FROM pg_namespace WHERE nspname = $1", sp);
        if (has.ok() && has.int4(0, 0) == 0) s = fail_code(err::PATH_NOT_FOUND, "no schema " + schema_ + " on the server");
        return s;
    }
    if (r.rows() == 0) return fail_code(err::FILE_NOT_FOUND, "no such data file");
    if (r.bytes(0, 1) != decl_text()) return fail_code(err::FILE_MISMATCH, "made with another declaration");
    id_ = std::strtoll(std::string(r.bytes(0, 0)).c_str(), nullptr, 10);
    make_statements();
    return {};
}

void Table::make_statements() {
    const std::string t = "data_" + std::to_string(id_);
    const std::string reg = " kova_files SET ";
    const std::string me = " WHERE id = " + std::to_string(id_);
    st_.clear();
    st_.reserve(PER_KEY_BASE + decl_.keys.size() * PER_KEY);
    std::string names, marks;
    for (std::size_t k = 0; k < decl_.keys.size(); ++k) {
        names += ", " + kcol(k);
        marks += ", $" + std::to_string(k + 3);
    }
    auto add = [&](std::string sql) { st_.emplace_back(std::move(sql)); };
    add(std::string("SELECT ") + ROW + " FROM " + t + " WHERE recno = $1");                                 // GET
    add("SELECT records FROM kova_files" + me);                                                              // COUNT
    add("SELECT version FROM kova_files" + me);                                                              // VERSION
    add("WITH i AS (INSERT INTO " + t + " (image, memo" + names + ") VALUES ($1, $2" + marks +
        ") RETURNING recno), c AS (UPDATE" + reg + "records = records + 1, version = version + 1" + me +
        ") SELECT recno FROM i");                                                                            // INSERT
    add("WITH u AS (UPDATE " + t + " SET image = $2, memo = CASE WHEN $3::int4 = 1 THEN memo ELSE $4 END" +
        [&] {
            std::string s;
            for (std::size_t k = 0; k < decl_.keys.size(); ++k) s += ", " + kcol(k) + " = $" + std::to_string(k + 5);
            return s;
        }() +
        " WHERE recno = $1 RETURNING 1), c AS (UPDATE" + reg + "version = version + 1" + me +
        " AND EXISTS (SELECT 1 FROM u)) SELECT count(*)::int4 FROM u");                                     // UPDATE
    add("WITH d AS (DELETE FROM " + t + " WHERE recno = $1 RETURNING 1), c AS (UPDATE" + reg +
        "records = records - (SELECT count(*) FROM d), version = version + 1" + me +
        " AND EXISTS (SELECT 1 FROM d)) SELECT count(*)::int4 FROM d");                                     // REMOVE
    const std::string sel = std::string("SELECT ") + ROW + " FROM " + t;
    add(sel + " ORDER BY recno LIMIT $1");                                                                   // REC_FWD_END
    add(sel + " WHERE recno >= $1 ORDER BY recno LIMIT $2");                                                 // REC_FWD
    add(sel + " ORDER BY recno DESC LIMIT $1");                                                              // REC_BWD_END
    add(sel + " WHERE recno <= $1 ORDER BY recno DESC LIMIT $2");                                            // REC_BWD
    for (std::size_t k = 0; k < decl_.keys.size(); ++k) {
        const std::string c = kcol(k);
        const std::string selk = std::string("SELECT ") + ROW + ", " + c + " FROM " + t + " WHERE " + c + " IS NOT NULL";
        if (decl_.keys[k]->unique()) {
            // One entry per value: the index on the value alone, the record
            // number only to step past the entry itself.
            add(selk + " ORDER BY " + c + " LIMIT $1");
            add(selk + " AND " + c + " >= $1 AND (" + c + " > $1 OR recno >= $2) ORDER BY " + c + " LIMIT $3");
            add(selk + " ORDER BY " + c + " DESC LIMIT $1");
            add(selk + " AND " + c + " <= $1 AND (" + c + " < $1 OR recno <= $2) ORDER BY " + c + " DESC LIMIT $3");
        } else {
            add(selk + " ORDER BY " + c + ", recno LIMIT $1");
            add(selk + " AND (" + c + ", recno) >= ($1, $2) ORDER BY " + c + ", recno LIMIT $3");
            add(selk + " ORDER BY " + c + " DESC, recno DESC LIMIT $1");
            add(selk + " AND (" + c + ", recno) <= ($1, $2) ORDER BY " + c + " DESC, recno DESC LIMIT $3");
        }
        add(selk + " AND " + c + " = $1 AND recno > $2 ORDER BY recno LIMIT 1");                        // find
        add("SELECT EXISTS (SELECT 1 FROM " + t + " WHERE " + c + " = $1 AND recno <> $2)");             // duplicate
    }
}

Status Table::drop() {
    if (!id_) return fail_code(err::FILE_NOT_OPEN, "not open");
    if (Status s = begin()) return s;
    Result r = c_.exec("DROP TABLE data_" + std::to_string(id_));
    if (r.ok()) {
        Params p;
        p.int8(id_);
        r = c_.exec("DELETE FROM kova_files WHERE id = $1", p);
    }
    if (!r.ok()) {
        Status s = fail(r, "drop");
        rollback();
        return s;
    }
    id_ = 0;
    return commit();
}

// ------------------------------------------------------------ reads

Status Table::get(int64_t recno, Rows& out, bool& found) {
    Params p;
    p.int8(recno);
    Result r = c_.exec(st_[GET], p);
    if (!r.ok()) return fail(r, "get");
    found = r.rows() > 0;
    out.take(std::move(r));
    return {};
}

Status Table::find(int key, std::string_view value, int64_t after, Rows& out, bool& found) {
    Params p;
    p.bytes(value).int8(after);
    Result r = c_.exec(key_st(key, 4), p);
    if (!r.ok()) return fail(r, "get by key");
    found = r.rows() > 0;
    out.take(std::move(r));
    return {};
}

Status Table::scan(const Position& pos, int dir, int limit, Rows& out) {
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
    Result r = c_.exec(*st, p);
    if (!r.ok()) return fail(r, "read");
    out.take(std::move(r));
    return {};
}

Status Table::duplicate(int key, std::string_view value, int64_t except, bool& dup) {
    Params p;
    p.bytes(value).int8(except);
    Result r = c_.exec(key_st(key, 5), p);
    if (!r.ok() || r.rows() != 1) return fail(r, "duplicate probe");
    std::string_view b = r.bytes(0, 0);
    dup = !b.empty() && b[0] != 0;
    return {};
}

Status Table::count(int64_t& n) {
    Result r = c_.exec(st_[COUNT]);
    if (!r.ok() || r.rows() != 1) return fail(r, "record count");
    n = r.int8(0, 0);
    return {};
}

Status Table::version(int64_t& v) {
    Result r = c_.exec(st_[VERSION]);
    if (!r.ok() || r.rows() != 1) return fail(r, "change version");
    v = r.int8(0, 0);
    return {};
}

// ------------------------------------------------------------ writes

Status Table::insert(std::string_view image, const std::string* memo, const KeyValues& keys, int64_t& recno) {
    Params p;
    p.bytes(image);
    if (memo) p.bytes(*memo); else p.null();
    for (std::size_t k = 0; k < decl_.keys.size(); ++k) {
        if (keys.present[k]) p.bytes(keys.value[k]); else p.null();
    }
    Result r = c_.exec(st_[INSERT], p);
    if (!r.ok() || r.rows() != 1) {
        Status s = fail(r, "add");
        if (r.sqlstate() == "2200H") s.code = err::CANNOT_LOG;   // record numbers used up
        return s;
    }
    recno = r.int8(0, 0);
    return {};
}

Status Table::update(int64_t recno, std::string_view image, const std::string* memo, const KeyValues& keys,
                     bool& found) {
    Params p;
    p.int8(recno).bytes(image).int4(memo ? 0 : 1);
    if (memo) p.bytes(*memo); else p.null();
    for (std::size_t k = 0; k < decl_.keys.size(); ++k) {
        if (keys.present[k]) p.bytes(keys.value[k]); else p.null();
    }
    Result r = c_.exec(st_[UPDATE], p);
    if (!r.ok() || r.rows() != 1) return fail(r, "rewrite");
    found = r.int4(0, 0) > 0;
    return {};
}

Status Table::remove(int64_t recno, bool& found) {
    Params p;
    p.int8(recno);
    Result r = c_.exec(st_[REMOVE], p);
    if (!r.ok() || r.rows() != 1) return fail(r, "delete");
    found = r.int4(0, 0) > 0;
    return {};
}

// ------------------------------------------------------------ transactions

Status Table::begin() {
    Result r = c_.exec("BEGIN");
    if (!r.ok()) return fail(r, "begin");
    in_tx_ = true;
    return {};
}

Status Table::commit() {
    Result r = c_.exec("COMMIT");
    in_tx_ = false;
    if (!r.ok()) {
        Status s = fail(r, "commit");
        // The connection went while the commit was on its way: whether it
        // was stored is not known here, so it is not reported as stored.
        if (!c_.connected()) s.code = err::CANNOT_LOG;
        return s;
    }
    return {};
}

void Table::rollback() {
    if (c_.connected()) c_.exec("ROLLBACK");
    in_tx_ = false;
}

}  // namespace kova::pg
