// One data file of a PostgreSQL site as a table (the table backend).
//
// A site is one schema (the site file's `schema`). In it, the registry
// kova_files has a row per data file: its external name ("TRACK.dat", or
// whatever name the tag file setting gives), the declaration it was made
// with, the kept record count and the change version. The rows of file N
// are in table data_N: the record number an identity column (never given
// twice, not even after a rollback), the image and the memo as bytea, the
// reservation mark, and a bytea column per key holding the key's
// memcmp-ordered value, NULL for a value the key leaves out. Each key has a
// partial index WHERE the value IS NOT NULL: on (value, recno) for keys
// with duplicates, UNIQUE on (value) for unique keys (so a duplicate is
// refused by the server, for every station alike). Damaged rows set aside
// go to quarantine_N.
//
// Table names come from the registry's numbers, never from a file name;
// the schema name is checked (setting.h) and quoted; every value is a bound
// parameter. Every write updates the file's registry row in the same
// statement (the count, the version), so the count costs no scan and the
// version tells whether anyone committed since.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "records/backend.h"
#include "records/filedecl.h"
#include "records/postgres/pq.h"
#include "records/postgres/session.h"

namespace kova::pg {

class PgTable final : public backend::Table {
public:
    PgTable(std::shared_ptr<Session> s, const FileDecl& decl, std::string external_name);

    // The session's connection string and schema: what the site file said
    // when this table was made.
    const Session& session() const { return *s_; }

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
    // The stamp is the file's change version in the registry (one round
    // trip), exact whatever another station told us meanwhile; inside a read
    // batch its snapshot answers without asking. A scan and a count read it
    // in their own statement (the same snapshot as their rows).
    backend::Stamp stamp() override;
    bool unchanged_since(const backend::Stamp& st) override;
    // Answers from the version last read from the server outside a read
    // batch when that was at most max_age_ms ago; else asks (and that answer
    // is the one kept).
    bool recently_unchanged(backend::Stamp& st, int64_t max_age_ms) override;

    backend::Status insert(const backend::Image& im, const backend::KeyValues& keys, int64_t& recno) override;
    backend::Status update(int64_t recno, const backend::Image& im, const backend::KeyValues& keys,
                           bool& found) override;
    backend::Status remove(int64_t recno, bool& found) override;
    backend::Status next_recno(int64_t& n) override;
    backend::Status raise_next_recno(int64_t n) override;

    // With the gate wanted (Session::gate), BEGIN and the gate's first try
    // go in one round trip.
    backend::Status begin(int64_t wait_ms) override;
    // Sends nothing: the statement that follows is its own transaction,
    // with the gate's step before it in the same round trip; commit() then
    // has nothing left to send.
    backend::Status begin_one(int64_t wait_ms) override;
    backend::Status commit(int64_t wait_ms) override;
    void rollback() override;
    bool in_transaction() override { return s_->conn.in_transaction(); }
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

    // Removes the file, its rows and its quarantine (tests, migration).
    backend::Status drop();
    int64_t id() const { return id_; }
    // The change version: it grows with every committed write.
    backend::Status version(int64_t& v);

private:
    backend::Status fail(const Result& r, std::string_view what);
    backend::Status fail_code(int code, const std::string& what);
    backend::Status ready();
    std::string decl_text() const;
    void make_statements();
    backend::Status take_rows(const Result& r, int key_col, backend::RowSet& out, std::string_view what);
    backend::Stamp stamp_of(int64_t version) const;
    void saw_version(int64_t version, int64_t sent_at);
    void bind_write(Params& p, const backend::Image& im, const backend::KeyValues& keys, bool with_memo_flag);
    Result run_write(Statement& st, const Params& p, backend::Status& failed);
    backend::Status locked() const;

    std::shared_ptr<Session> s_;
    const FileDecl& decl_;
    std::string name_;
    int64_t id_ = 0;
    std::string id_text_;       // the registry number, for table names
    bool in_reads_ = false;
    uint64_t reads_seq_ = 0;    // read batches begun: a stamp taken in one is good within it
    // The version as the server last told it outside a read batch, and the
    // monotonic time (ms) just before that statement was sent: the server
    // read it no earlier. seen_at_ < 0: nothing kept.
    int64_t seen_version_ = -1;
    int64_t seen_at_ = -1;
    bool bulk_ = false;
    int64_t bulk_delta_ = 0;    // records added less removed by the bulk run's writes
    // A write of one statement (begin_one): armed until its statement runs,
    // then ran, or failed when the statement did not succeed.
    enum class One { no, armed, ran, failed } one_ = One::no;

    std::vector<Statement> st_;
    enum : std::size_t {
        GET, COUNT, VERSION, INSERT, INSERT_BULK, UPDATE, UPDATE_BULK, REMOVE, REMOVE_BULK, REC_FWD_END, REC_FWD, REC_BWD_END, REC_BWD,
        MARK, IS_MARKED, MARKED, REMOVE_MARKED, DAMAGED, KEEP_ASIDE, REMOVE_DAMAGED, SETTLE, REKEY, NEXT_RECNO, RAISE_RECNO,
        GATE_TRY, GATE_STEP, RECORD_TRY, RECORD_STEP, PER_KEY_BASE
    };
    // Per key: forward from the start, forward from a position, backward
    // from the end, backward from a position, find, duplicate.
    static constexpr std::size_t PER_KEY = 6;
    Statement& key_st(int key, std::size_t which) {
        return st_[PER_KEY_BASE + static_cast<std::size_t>(key) * PER_KEY + which];
    }
};

}  // namespace kova::pg
