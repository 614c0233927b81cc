// The table backend on SQLite: one connection per open data file (schema
// in sqlite/schema.h). Nothing is written to a file before a read-only
// connection has judged it ours (application_id, kova_meta), of the right
// kind and with its keys in order; a new file is built under a private
// name and linked into place. The one exception is SQLite's own recovery:
// a write that a station left unfinished under the rollback journal is
// rolled back (by a connection that may write) once the file's header
// names it ours, and the file is judged afterwards.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "records/backend.h"
#include "records/sqlite/change_stamp.h"
#include "records/sqlite/db.h"

namespace kova::sqlite {

class SqliteTable final : public backend::Table {
public:
    SqliteTable(const FileDecl& d, std::string path);
    ~SqliteTable() override { close(); }

    backend::Status locate() override;
    backend::Status create(backend::LockManager& locks) override;
    backend::Status open(bool for_rebuild) override;
    void close() override;
    void forget() override;

    backend::Status get(int64_t recno, backend::RowSet& out, bool& found) override;
    backend::Status find(int key, std::string_view value, int64_t after, backend::RowSet& out, bool& found) override;
    backend::Status scan(const backend::Position& pos, int dir, int limit, backend::RowSet& out,
                         backend::Stamp& at) override;
    backend::Status duplicate(int key, std::string_view value, int64_t except, bool& dup) override;
    backend::Status count(int64_t& n, backend::Stamp& at) override;
    backend::Stamp stamp() override;
    bool unchanged_since(const backend::Stamp& st) override;
    // The exact answer costs a look at shared memory (or a pragma): always given.
    bool recently_unchanged(backend::Stamp& st, int64_t) override { return unchanged_since(st); }

    backend::Status insert(const backend::Image& im, const backend::KeyValues& keys, int64_t& recno) override;
    backend::Status update(int64_t recno, const backend::Image& im, const backend::KeyValues& keys, bool& found) override;
    backend::Status remove(int64_t recno, bool& found) override;
    backend::Status next_recno(int64_t& n) override;
    backend::Status raise_next_recno(int64_t n) override;

    backend::Status begin(int64_t wait_ms) override;
    backend::Status commit(int64_t wait_ms) override;
    void rollback() override;
    bool in_transaction() override { return db_.h && !sqlite3_get_autocommit(db_.h); }
    void begin_bulk() override;
    backend::Status settle_bulk() override;
    void end_bulk() override;
    bool transaction_lost(backend::Status& why) override;
    bool begin_reads() override;
    void end_reads() override;

    backend::Status mark_reserved(int64_t recno) override;
    backend::Status is_reserved(int64_t recno, bool& marked) override;
    backend::Status reserved(std::vector<int64_t>& out) override;
    backend::Status remove_reserved(int64_t recno, bool& removed) override;

    backend::Status damaged(std::vector<backend::Damaged>& out) override;
    backend::Status keep_aside(const std::vector<backend::Damaged>& rows) override;
    backend::Status remove_damaged(const backend::Damaged& r) override;
    backend::Status rebuild(int64_t wait_ms) override;
    std::string quarantine_name() const override;

private:
    // Statement slots: per key slot (0 = record order, 1+i = key i).
    enum SeqStmt { FWD_ENDS, FWD_EQ, FWD_GT, BWD_ENDS, BWD_EQ, BWD_LT, GET_EQ, DUP, SEQ_STMTS };
    enum FileStmt { GET_RECNO, INSERT, UPDATE, DELETE, COUNT, BEGIN, COMMIT, ROLLBACK, FILE_STMTS };

    static int on_busy(void* self, int count);
    backend::Status fail_sql(int rc) const;
    sqlite3_stmt* prepare(const std::string& sql);
    std::string select_cols(int key) const;
    sqlite3_stmt* seq_stmt(int key, SeqStmt which);
    sqlite3_stmt* file_stmt(FileStmt which);
    int run_riding_busy(FileStmt which, int64_t wait_ms);
    void finalize_all();
    int run(sqlite3_stmt* s);
    backend::Status run_scan(sqlite3_stmt* s, bool bind_key, std::string_view value, int64_t r, int limit,
                             backend::RowSet& out);
    void bind_write(sqlite3_stmt* s, const backend::Image& im, const backend::KeyValues& keys);
    backend::Status one_row(sqlite3_stmt* s, backend::RowSet& out, bool& found);
    int delete_row(int64_t recno);
    // Before a write of a bulk run: once the run is long enough, drops the
    // count triggers (see count_deferred_). A failure: the transaction is
    // lost (the write must not run, it would commit on its own).
    backend::Status defer_count();
    void forget_deferred_count();

    const FileDecl& d_;
    std::string path_;
    std::string name_;
    Db db_;
    std::vector<sqlite3_stmt*> seq_;      // (1 + nkeys) * SEQ_STMTS
    std::array<sqlite3_stmt*, FILE_STMTS> file_{};
    ChangeStamp stamp_;
    // Read batches begun, and whether one is open: the shared memory a
    // stamp reads is the file as it stands, not as the batch's snapshot
    // has it, so a stamp taken in a batch says nothing once it has ended.
    uint64_t reads_seq_ = 0;
    bool in_reads_ = false;
    bool counted_ = false;     // the file keeps its record count (kova_count)
    bool own_retry_ = false;   // BEGIN/COMMIT run their own fair retry loop

    // The kept count in a long bulk run. The count triggers rewrite the one
    // row of kova_count at every write, and in a transaction of many writes
    // that row's page is spilled to the log and read back over and over
    // (measured: 13 against 4 us per add of a tag, also in raw SQLite). A
    // run that has made kDeferCountAfter writes therefore drops the
    // triggers inside its own transaction and keeps the difference itself;
    // its commit writes the difference and makes the triggers again in that
    // same transaction. Other stations never see the file without them (they
    // see the commit or nothing, and cannot write meanwhile: the run holds
    // the file lock), and a run that dies takes the drop with it.
    static constexpr int64_t kDeferCountAfter = 32;
    bool bulk_ = false;
    int64_t bulk_writes_ = 0;      // writes of the running bulk run
    bool count_deferred_ = false;  // the triggers are dropped in the running run
    bool defer_failed_ = false;    // tried in this run and refused: go on with the triggers
    int64_t count_delta_ = 0;      // records added less deleted since they were dropped
    std::optional<int> cache_before_;   // the cache_size to go back to when the run ends
};

}  // namespace kova::sqlite
