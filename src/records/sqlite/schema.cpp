/*
 * Builds the SQL that lays out a data file and checks an existing file against that same SQL. The
 * builders feed both sides: new_file_sql and a rebuild store the text they produce, and judge and
 * Schema::counted later compare the text in sqlite_master and kova_keys with a freshly built copy.
 * A check runs read_schema first, which fills a Schema or stops at the first SQLite failure, then
 * judge, which turns it into a status. The last two functions serve a file that a read-only
 * connection cannot read because of a hot journal: the raw header is checked before a writing
 * connection is opened.
 */
#include "records/sqlite/schema.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "records/errors.h"
#include "records/keys.h"

namespace kova::sqlite {

// Each pair is a name and the exact text counted() expects in sqlite_master. Changing even a space
// here makes existing files read as not counted, so their records are counted by walking the
// table.
const char* const kCountSchema[3][2] = {
    {"kova_count", "CREATE TABLE kova_count(n INTEGER NOT NULL)"},
    {"kova_count_add", "CREATE TRIGGER kova_count_add AFTER INSERT ON records BEGIN UPDATE kova_count SET n = n + 1; END"},
    {"kova_count_del", "CREATE TRIGGER kova_count_del AFTER DELETE ON records BEGIN UPDATE kova_count SET n = n - 1; END"},
};

// Can be run again at any time: the old objects go first, and the count is taken afresh from
// records, so a wrong earlier n does not survive. The records table must exist already.
std::string count_setup_sql() {
    std::string s = "DROP TRIGGER IF EXISTS kova_count_add; DROP TRIGGER IF EXISTS kova_count_del; DROP TABLE IF EXISTS kova_count;";
    for (const auto& c : kCountSchema) s += std::string(c[1]) + ";";
    return s + "INSERT INTO kova_count(n) SELECT count(*) FROM records;";
}

// IF NOT EXISTS lets this run before every mark. The put trigger fires only for an UPDATE that
// sets image, so changing other columns alone leaves the mark in place.
const char* const kReservedSetup =
    "CREATE TABLE IF NOT EXISTS kova_reserved(recno INTEGER PRIMARY KEY);"
    "CREATE TRIGGER IF NOT EXISTS kova_reserved_put AFTER UPDATE OF image ON records "
    "BEGIN DELETE FROM kova_reserved WHERE recno = old.recno; END;"
    "CREATE TRIGGER IF NOT EXISTS kova_reserved_del AFTER DELETE ON records "
    "BEGIN DELETE FROM kova_reserved WHERE recno = old.recno; END;";

std::string key_column(int i) { return "k" + std::to_string(i); }

// The result doubles as the expected text in judge, so its wording is part of the file format. A
// unique key 2 that leaves blanks out gives "CREATE UNIQUE INDEX records_k2 ON records(k2) WHERE
// k2 IS NOT NULL".
std::string index_sql(const Key& k) {
    std::string c = key_column(k.index);
    std::string s = std::string("CREATE ") + (k.unique() ? "UNIQUE " : "") + "INDEX records_" + c + " ON records(" + c + ")";
    if (!k.blanks_indexed()) s += " WHERE " + c + " IS NOT NULL";
    return s;
}

// The name is a parameter because a rebuild fills records_rebuild beside the old table and renames
// it afterwards.
std::string records_table_sql(const FileDecl& d, const std::string& name) {
    std::string s = "CREATE TABLE " + name + "(recno INTEGER PRIMARY KEY AUTOINCREMENT, image BLOB NOT NULL";
    if (d.memo_size) s += ", memo BLOB";
    for (const Key* k : d.keys) s += ", " + key_column(k->index) + " BLOB";
    return s + ")";
}

// Opens no transaction of its own; the caller supplies one, so that declarations and indexes
// change together. The records table must already have its key columns.
std::string keys_sql(const FileDecl& d) {
    std::string sql;
    for (const Key* k : d.keys) {
        sql += "INSERT INTO kova_keys VALUES(" + std::to_string(k->index) + ",'" + key_decl_text(*k) + "');";
        sql += index_sql(*k) + ";";
    }
    return sql;
}

// Order matters: the count triggers and the indexes refer to records, so that table is made before
// them. The text has its own BEGIN and COMMIT and cannot run inside an open transaction.
std::string new_file_sql(const FileDecl& d) {
    return "BEGIN;"
           "CREATE TABLE kova_meta(name TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;"
           "INSERT INTO kova_meta VALUES('format','" + std::to_string(kFormat) + "'),('prefix','" +
           std::string(d.prefix) + "'),('record_length','" + std::to_string(d.record_length) +
           "'),('memo_size','" + std::to_string(d.memo_size) + "');" +
           "CREATE TABLE kova_keys(idx INTEGER PRIMARY KEY, decl TEXT NOT NULL);" +
           records_table_sql(d, "records") + ";" + count_setup_sql() + keys_sql(d) + "COMMIT;";
}

bool Schema::counted() const {
    for (const auto& c : kCountSchema) {
        auto it = count_sql.find(c[0]);
        if (it == count_sql.end() || it->second != c[1]) return false;
    }
    return true;
}

bool Schema::has_column(const std::string& c) const {
    return std::find(columns.begin(), columns.end(), c) != columns.end();
}

// Expects a fresh Schema, since columns are appended and map entries from an earlier read would
// stay. Failures are left in s.rc for judge to report.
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
        // SQLITE_DONE is a valid answer here: the table does not exist.
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return fail(rc);
        s.has_meta = rc == SQLITE_ROW;
    }
    // Another program's database is looked into no further; judge refuses it on these two fields.
    if (s.application_id != kApplicationId || !s.has_meta) return;
    if (int rc = Once(db.h, "SELECT name, value FROM kova_meta").each([&](sqlite3_stmt* r) {
            s.meta[col_text(r, 0)] = col_text(r, 1);
        }))
        return fail(rc);
    bool has_keys;
    {
        Once q(db.h, "SELECT name FROM sqlite_master WHERE type='table' AND name='kova_keys'");
        int rc = q.step();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return fail(rc);
        has_keys = rc == SQLITE_ROW;
    }
    // Without kova_keys every key reads as undeclared: keys to rebuild.
    if (has_keys) {
        if (int rc = Once(db.h, "SELECT idx, decl FROM kova_keys").each([&](sqlite3_stmt* r) {
                s.keys[sqlite3_column_int(r, 0)] = col_text(r, 1);
            }))
            return fail(rc);
    }
    // A missing records table yields no rows rather than an error, so columns stays empty and
    // judge reports the table as missing or damaged.
    if (int rc = Once(db.h, "SELECT name FROM pragma_table_info('records')").each([&](sqlite3_stmt* r) {
            s.columns.push_back(col_text(r, 0));
        }))
        return fail(rc);
    if (int rc = Once(db.h, "SELECT name, sql FROM sqlite_master WHERE type='index' AND tbl_name='records'")
                     .each([&](sqlite3_stmt* r) { s.index_sql[col_text(r, 0)] = col_text(r, 1); }))
        return fail(rc);
    if (int rc = Once(db.h, "SELECT name, sql FROM sqlite_master WHERE name IN ('kova_count', 'kova_count_add', "
                            "'kova_count_del')")
                     .each([&](sqlite3_stmt* r) { s.count_sql[col_text(r, 0)] = col_text(r, 1); }))
        return fail(rc);
}

// The first mismatch decides, from the file's identity through its record layout to its keys.
// REBUILD_KEYS is therefore returned only when everything a rebuild reads from has passed.
backend::Status judge(const FileDecl& d, const Schema& s, const std::string& name, bool keys_too) {
    // Nothing is being stored here, so a duplicate-key code would mislead the caller and is
    // replaced.
    if (s.rc != SQLITE_OK) return {code_of(s.rc) == err::DUPLICATE_KEY ? err::UNKNOWN_DOS_ERROR : code_of(s.rc), name + ": " + s.rc_msg};
    if (s.application_id != kApplicationId || !s.has_meta) {
        if (s.application_id == 0 && !s.has_meta)
            return {err::NOT_OUR_FORMAT, name + ": not a KOVA data file (another program's database, or an empty file)"};
        return {err::NOT_OUR_FORMAT, name + ": not a KOVA data file (another program's database)"};
    }
    // A missing entry reads as empty text, which fails the comparisons below instead of throwing.
    auto meta = [&](const char* k) { auto it = s.meta.find(k); return it == s.meta.end() ? std::string() : it->second; };
    if (meta("format") != std::to_string(kFormat))
        return {err::NOT_OUR_FORMAT, name + ": KOVA data file of an unknown format " + meta("format")};
    if (meta("prefix") != d.prefix || meta("record_length") != std::to_string(d.record_length))
        return {err::FILE_MISMATCH, name + ": holds " + meta("prefix") + " records of " + meta("record_length") +
                                        " bytes, not " + std::string(d.prefix) + " records of " + std::to_string(d.record_length)};
    if (!s.has_column("recno") || !s.has_column("image"))
        return {err::INVALID_DATA_FILE, name + ": the records table is missing or damaged"};
    if (d.memo_size && !s.has_column("memo")) return {err::MEMO_NOT_FOUND, name + ": the memo store is missing"};
    if (!keys_too) return {};
    // The loop below looks up declared keys only. With keys 0, 1 and 2 stored but 0 and 1
    // declared, every lookup would succeed; the sizes, 3 and 2, give the difference away.
    if (s.keys.size() != d.keys.size()) return {err::REBUILD_KEYS, name + ": the stored keys differ from the declaration"};
    for (const Key* k : d.keys) {
        auto it = s.keys.find(k->index);
        if (it == s.keys.end() || it->second != key_decl_text(*k))
            return {err::REBUILD_KEYS, name + ": key " + std::string(k->name) + " was declared differently"};
        std::string c = key_column(k->index);
        if (!s.has_column(c)) return {err::REBUILD_KEYS, name + ": key " + std::string(k->name) + " has no key column"};
        auto ix = s.index_sql.find("records_" + c);
        if (ix == s.index_sql.end() || ix->second != index_sql(*k))
            return {err::REBUILD_KEYS, name + ": the index of key " + std::string(k->name) + " is missing or different"};
    }
    return {};
}

bool header_says_ours(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char h[100];
    // A file shorter than the 100-byte SQLite header, an empty one included, is not ours.
    if (!in.read(reinterpret_cast<char*>(h), sizeof h)) return false;
    if (std::memcmp(h, "SQLite format 3", 16) != 0) return false;   // the 16 bytes include the NUL
    // SQLite stores the id big-endian at offset 68, so the bytes 4B 4F 56 41 give 0x4B4F5641 on
    // any host.
    uint32_t id = (uint32_t{h[68]} << 24) | (uint32_t{h[69]} << 16) | (uint32_t{h[70]} << 8) | h[71];
    return id == static_cast<uint32_t>(kApplicationId);
}

int roll_back_hot_journal(const std::string& path) {
    Db rw;
    // Without SQLITE_OPEN_CREATE a file that has vanished is an error, not a new empty database.
    int rc = rw.open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW);
    if (rc != SQLITE_OK) return rc;
    // Opening alone reads no pages; this query has to, and so triggers the recovery. count(*)
    // yields a row even for an empty schema, so SQLITE_ROW is the success answer.
    Once q(rw.h, "SELECT count(*) FROM sqlite_master");
    rc = q.step();
    return rc == SQLITE_ROW ? SQLITE_OK : rc;
}

}  // namespace kova::sqlite
