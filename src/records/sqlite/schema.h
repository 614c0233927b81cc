// A data file as an SQLite database:
//   kova_meta(name, value)   format, prefix, record length, memo size
//   kova_keys(idx, decl)     the key declarations the indexes were built for
//   records(recno INTEGER PRIMARY KEY AUTOINCREMENT, image, memo, k0, k1 ...)
//     kI holds the value of key I (keys.h; NULL when the key leaves a
//     blank value out) with an index records_kI on it (UNIQUE for unique
//     keys, partial where blanks are left out; SQLite keeps the record
//     number in every index entry, so the index orders by (value, recno)
//     and a run of equal values is sought by "kI = ? AND recno >= ?").
//     Record numbers come from AUTOINCREMENT: never given twice.
//   kova_count(n)            the number of records, kept by the triggers
//     kova_count_add and kova_count_del on records (so that a count costs
//     one row, not a walk of the table). Files made before it was kept are
//     counted by walking until their keys are rebuilt. A long bulk run
//     drops both triggers inside its transaction and writes the count and
//     the triggers back before its commit (see SqliteTable).
//   kova_reserved(recno)     the records that are reservations, with the
//     triggers kova_reserved_put and kova_reserved_del on records that end
//     the mark when the record is rewritten or deleted; made by the first
//     reservation.
// The application id 'KOVA' names the file ours.
#pragma once
#include <string>
#include <unordered_map>
#include <vector>

#include "records/backend.h"
#include "records/sqlite/db.h"

namespace kova::sqlite {

constexpr int kApplicationId = 0x4B4F5641;   // 'KOVA'
constexpr int kFormat = 1;

// The record count and the triggers that keep it, as stored in sqlite_master.
extern const char* const kCountSchema[3][2];
// SQL that (re)makes the record count of the records table as it is.
std::string count_setup_sql();
// The reservation marks and their triggers.
extern const char* const kReservedSetup;

std::string key_column(int i);
std::string index_sql(const Key& k);
std::string records_table_sql(const FileDecl& d, const std::string& name);
// The whole schema of a new, empty file of d (in one transaction).
std::string new_file_sql(const FileDecl& d);
// The key declarations and indexes of d (after kova_keys was emptied).
std::string keys_sql(const FileDecl& d);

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
    bool counted() const;
    bool count_partly() const { return !count_sql.empty() && !counted(); }
    bool has_column(const std::string& c) const;
};
void read_schema(Db& db, Schema& s);

// Whether a schema is a usable data file of d (code and detail: why not).
// keys_too: also the key declarations and indexes (left out before a
// rebuild, which recomputes them).
backend::Status judge(const FileDecl& d, const Schema& s, const std::string& name, bool keys_too);

// A station that dies in the middle of a write under the rollback journal
// leaves a hot journal beside the file: the pages as they were before the
// write. Only a connection that may write can put them back (a read-only
// one fails with SQLITE_READONLY_ROLLBACK, and would fail so for ever).
// Putting them back is SQLite's own recovery of the last committed state;
// it is done only for a file whose header names it one of ours (the
// application id never changes after the file is made, and page 1 sits in
// the journal as it was before the write).
bool header_says_ours(const std::string& path);
// Rolls a hot journal back through a connection that may write: its first
// read does it. The SQLite result of that read.
int roll_back_hot_journal(const std::string& path);

}  // namespace kova::sqlite
