/*
 * Moves a staged copy of a data file into the live schema of the same database, and clears away
 * staged copies and the schema they leave empty. Each entry point opens its own connection,
 * reports through an error text where "" means done or nothing to do, and does its changes between
 * BEGIN and COMMIT. Registry ids lead from a file's name to its tables, data_N and quarantine_N. A
 * Txn guards the block, so a step that fails only has to return its error.
 */
#include "records/postgres/replace.h"

#include "records/postgres/pq.h"

namespace kova::pg {

namespace {

// A schema name is checked where the site file is read (lower-case letters,
// digits, underscores): quoted, it is one identifier. Table names are made
// from the registry's integer ids.
std::string quoted(const std::string& schema) { return "\"" + schema + "\""; }

// Rolls back on any return that comes before done is set. Declare it after the Connection it
// refers to, so that it is destroyed first and can still send ROLLBACK, and after BEGIN has
// succeeded. The in_transaction test spares a ROLLBACK where the block has already ended.
struct Txn {
    Connection& c;
    bool done = false;
    ~Txn() {
        if (!done && c.connected() && c.in_transaction()) c.exec("ROLLBACK");
    }
};

// The registry id of file name in schema, 0 when none; false on a failure.
bool file_id(Connection& c, const std::string& schema, const std::string& name, int64_t& id, std::string& error) {
    Params n;
    n.text(name);
    Result r = c.exec("SELECT id::int8 FROM " + quoted(schema) + ".kova_files WHERE name = $1", n);
    if (!r.ok()) {
        error = c.take_failure(r, "look up " + name).detail;
        return false;
    }
    // Only a failed query returns false; a name without a row is a success with id 0, so callers
    // test both.
    id = r.rows() ? r.int8(0, 0) : 0;
    return true;
}

// Runs a statement whose rows nobody needs. On failure it fills error and returns false, which
// lets callers chain steps with && or || and stop at the first that fails.
bool run(Connection& c, const std::string& sql, const Params& p, const std::string& what, std::string& error) {
    Result r = c.exec(sql, p);
    if (r.ok()) return true;
    error = c.take_failure(r, what).detail;
    return false;
}

// Needs the caller's open transaction: the tables and the registry row go in two statements, and
// only a shared commit makes them vanish together.
bool drop_file(Connection& c, const std::string& schema, int64_t id, std::string& error) {
    const std::string s = quoted(schema), n = std::to_string(id);
    Params p;
    p.int8(id);
    return run(c, "DROP TABLE " + s + ".data_" + n + ", " + s + ".quarantine_" + n, {}, "drop the staged file",
               error) &&
           run(c, "DELETE FROM " + s + ".kova_files WHERE id = $1", p, "drop the staged file", error);
}

bool connect(Connection& c, const SiteSetting& site, std::string& error) {
    if (c.connect(site.conninfo)) return true;
    error = c.failure().detail;
    return false;
}

}  // namespace

std::string replace_from_staged(const SiteSetting& live, const SiteSetting& staged, const std::string& name,
                                bool& replaced) {
    replaced = false;
    std::string error;
    Connection c;
    if (!connect(c, live, error)) return error;
    if (!run(c, "BEGIN", {}, "begin", error)) return error;
    Txn txn{c};
    int64_t from = 0, to = 0;
    if (!file_id(c, staged.schema, name, from, error)) return error;
    // replaced is still false here, so a restore run again after its switch can tell this from a
    // switch made now.
    if (from == 0) return "";   // switched already
    if (!file_id(c, live.schema, name, to, error)) return error;
    if (to == 0) return name + ": no such data file at the site";
    Params ids;
    ids.int8(from).int8(to);
    // Text results are asked for, so the boolean arrives as "t" and not as a binary byte. The
    // check must come before the copy, because INSERT ... SELECT * pairs the columns by position.
    Result same = c.exec("SELECT (SELECT decl FROM " + quoted(staged.schema) + ".kova_files WHERE id = $1) = (SELECT decl FROM " +
                             quoted(live.schema) + ".kova_files WHERE id = $2)",
                         ids, false);
    if (!same.ok()) return c.take_failure(same, "compare declarations").detail;
    if (same.rows() != 1 || same.bytes(0, 0) != "t") return name + ": the staged copy has another declaration";

    const std::string src = quoted(staged.schema) + ".data_" + std::to_string(from);
    const std::string dst = quoted(live.schema) + ".data_" + std::to_string(to);
    // The next number: the higher of the two sequences' and of the copy's records.
    Params tables;
    // src is $1 and dst is $2 in the setval statement below.
    tables.text(src).text(dst);
    // The order matters: the live table is emptied before the fill so that record numbers cannot
    // collide, and max(recno) is read after it. OVERRIDING SYSTEM VALUE keeps the copy's own
    // numbers in the identity column. With sequences at 120 (staged) and 150 (live) and a highest
    // record of 118, setval gets 150 and the next record is 151. An unused sequence has a NULL
    // last value, hence COALESCE, and the final 1 keeps setval from getting 0. The staged tables
    // are read throughout, so they are dropped last.
    if (!run(c, "DELETE FROM " + dst, {}, "empty " + name, error) ||
        !run(c, "INSERT INTO " + dst + " OVERRIDING SYSTEM VALUE SELECT * FROM " + src, {}, "fill " + name, error) ||
        !run(c,
             "SELECT setval(pg_get_serial_sequence($2, 'recno'), GREATEST("
             "COALESCE(pg_sequence_last_value(pg_get_serial_sequence($1, 'recno')::regclass), 0), "
             "COALESCE(pg_sequence_last_value(pg_get_serial_sequence($2, 'recno')::regclass), 0), "
             "(SELECT COALESCE(max(recno), 0) FROM " + dst + "), 1))",
             tables, "keep the numbers of " + name, error) ||
        !run(c,
             "UPDATE " + quoted(live.schema) + ".kova_files SET records = (SELECT records FROM " +
                 quoted(staged.schema) + ".kova_files WHERE id = $1), version = version + 1 WHERE id = $2",
             ids, "count " + name, error) ||
        !drop_file(c, staged.schema, from, error) || !run(c, "COMMIT", {}, "commit " + name, error))
        return error;
    // Set only once COMMIT has succeeded; replaced follows the same rule, so it is not true for a
    // switch that failed.
    txn.done = true;
    replaced = true;
    return "";
}

std::string discard(const SiteSetting& site, const std::string& name) {
    std::string error;
    Connection c;
    if (!connect(c, site, error)) return error;
    // to_regclass gives NULL for a table or schema that does not exist, where the lookup in
    // file_id would fail with an error. A site without a registry thus has nothing to discard.
    Result has = c.exec("SELECT to_regclass($1) IS NOT NULL", Params().text(quoted(site.schema) + ".kova_files"), false);
    if (!has.ok()) return c.take_failure(has, "look up " + name).detail;
    if (has.rows() != 1 || has.bytes(0, 0) != "t") return "";
    if (!run(c, "BEGIN", {}, "begin", error)) return error;
    Txn txn{c};
    int64_t id = 0;
    if (!file_id(c, site.schema, name, id, error)) return error;
    if (id != 0 && !drop_file(c, site.schema, id, error)) return error;
    if (!run(c, "COMMIT", {}, "commit", error)) return error;
    txn.done = true;
    return "";
}

std::string drop_if_empty(const SiteSetting& site) {
    std::string error;
    Connection c;
    if (!connect(c, site, error)) return error;
    Params name;
    // The bare name, not the quoted one: it is compared with nspname as a value.
    name.text(site.schema);
    // Anything in the schema but the registry, or a file in the registry:
    // not ours to drop.
    Result others = c.exec("SELECT count(*)::int4 FROM pg_class k JOIN pg_namespace n ON n.oid = k.relnamespace "
                           "WHERE n.nspname = $1 AND k.relkind IN ('r', 'p', 'v', 'm', 'f') AND k.relname <> 'kova_files'",
                           name, false);
    if (!others.ok()) return c.take_failure(others, "look at the staging schema").detail;
    if (others.rows() != 1 || others.bytes(0, 0) != "0") return "";
    Result has = c.exec("SELECT to_regclass($1) IS NOT NULL", Params().text(quoted(site.schema) + ".kova_files"), false);
    if (!has.ok()) return c.take_failure(has, "look at the staging schema").detail;
    if (!run(c, "BEGIN", {}, "begin", error)) return error;
    Txn txn{c};
    // Without a registry the schema may still exist, empty, so control goes on to DROP SCHEMA.
    if (has.rows() == 1 && has.bytes(0, 0) == "t") {
        Result files = c.exec("SELECT count(*)::int4 FROM " + quoted(site.schema) + ".kova_files", {}, false);
        if (!files.ok()) return c.take_failure(files, "look at the staging schema").detail;
        if (files.rows() != 1 || files.bytes(0, 0) != "0") return "";
        if (!run(c, "DROP TABLE " + quoted(site.schema) + ".kova_files", {}, "drop the staging schema", error))
            return error;
    }
    // RESTRICT: whatever else may be in it (a sequence, a function) keeps it.
    Result drop = c.exec("DROP SCHEMA IF EXISTS " + quoted(site.schema) + " RESTRICT");
    if (!drop.ok()) {
        // 2BP01 is PostgreSQL's state for objects that still depend on the one dropped. Returning
        // with done unset rolls back, which also brings back the registry table dropped just
        // above.
        if (drop.sqlstate() == "2BP01") return "";   // something else depends on it: left
        return c.take_failure(drop, "drop the staging schema").detail;
    }
    if (!run(c, "COMMIT", {}, "commit", error)) return error;
    txn.done = true;
    return "";
}

}  // namespace kova::pg
