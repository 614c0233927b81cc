// The locks of one data file of a PostgreSQL site, as advisory locks of the
// session: the server frees them when the session ends, also when the
// station dies or loses its connection (the server cancels a dead client's
// query within client_connection_check_interval, and TCP keepalives end a
// session whose host went away).
//
// Each lock is one bigint key: the high 32 bits name the data file (a hash
// of "schema.file", so sites in one database keep apart), the low 32 bits
// the slot:
//   0                 the open: shared or exclusive
//   1 .. 2^31-1       record holds (exclusive), by record number
//   GATE  (2^31)      the whole file: every hold and write takes it shared,
//                     a bulk run exclusively, so a bulk run cannot start
//                     while a record is held or a write is under way
//                     elsewhere, and no hold or write starts while it stands.
//                     A hold takes it as a lock of the session, a write as
//                     a lock of its own transaction (it goes with the
//                     COMMIT or ROLLBACK, at no cost of its own); a
//                     station's bulk run and holds cover its own writes.
//   CLAIM (2^31 + 1)  a new file's creator, until its first open
// The session never conflicts with itself, so a station's own holds never
// stand in the way of its own bulk run. Session locks stack; this class
// takes each at most once and counts its own uses of the gate.
//
// Waiting is polling with a growing pause: try, and try again until the
// wait runs out; a wait of 0 is one try.
#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string_view>

#include "platform/clock.h"
#include "platform/dos.h"
#include "records/backend.h"
#include "records/postgres/pq.h"
#include "records/postgres/session.h"

namespace kova::pg {

enum class LockTry { ok, busy, error };

// Tries once, and again until it answers other than busy or wait_ms has
// passed: each try is a round trip, so the pause grows (2 ms, 5 ms more
// each time, at most 50 ms) and never runs past the deadline.
template <class Try>
LockTry poll_until(int64_t wait_ms, Try&& once) {
    const int64_t deadline = platform::monotonic_ms() + std::max<int64_t>(0, wait_ms);
    for (int attempt = 0;; ++attempt) {
        LockTry r = once();
        if (r != LockTry::busy) return r;
        int64_t now = platform::monotonic_ms();
        if (now >= deadline) return LockTry::busy;
        platform::sleep_ms(std::min<int64_t>({50, 2 + attempt * 5, deadline - now}));
    }
}

// The locks of a write as steps of the write's own pipeline (one
// parameter: the lock's key): each takes its lock as a lock of the
// transaction, and fails (write_lock_refused) when another session stands
// in the way, so that the steps after it are skipped and nothing of them
// stays. The gate shared, a record's momentary lock exclusive.
extern const char* const write_gate_step_sql;
extern const char* const write_record_step_sql;
bool write_lock_refused(const Connection& c, const Result& r);

class AdvisoryLocks {
public:
    using Result = LockTry;
    static constexpr uint32_t OPEN = 0;
    static constexpr uint32_t GATE = 0x80000000u;
    static constexpr uint32_t CLAIM = 0x80000001u;

    // Over a connection that outlives this object (the open data file's
    // own session: locks of another session, also in this process,
    // conflict with these).
    AdvisoryLocks(Connection& c, std::string_view schema, std::string_view file);
    // Lets go of every lock this object took (while the session stands).
    ~AdvisoryLocks();
    AdvisoryLocks(const AdvisoryLocks&) = delete;
    AdvisoryLocks& operator=(const AdvisoryLocks&) = delete;

    // The key of a slot of this file.
    int64_t key(uint32_t slot) const { return static_cast<int64_t>((uint64_t{file_id_} << 32) | slot); }

    Result open(bool exclusive, int64_t wait_ms);
    Result upgrade(int64_t wait_ms);   // shared open to exclusive
    void close_open();

    // A record hold; busy when another session holds it or has the file.
    // file_locked tells the second.
    Result hold(int64_t recno, int64_t wait_ms, bool* file_locked = nullptr);
    void release(int64_t recno);
    bool holds(int64_t recno) const { return held_.count(recno) != 0; }
    // Whether another session holds recno (nothing is taken to find out).
    bool held_elsewhere(int64_t recno);

    // The gate for one write, in the connection's open transaction (BEGIN
    // first): shared, until that transaction ends.
    Result enter_write(int64_t wait_ms);
    // Whether a write of this session needs the gate of its own: not while
    // a hold of the session has it, nor in the session's bulk run.
    bool write_needs_gate() const { return gate_uses_ == 0 && !file_locked_; }
    // Whether this session's hold of its bulk run already covers a write of recno.
    bool covers(int64_t recno) const { return file_locked_ || holds(recno); }
    // Whether another session's bulk run has the file.
    bool bulk_elsewhere();

    // The whole file for a bulk run; busy while another session holds a
    // record (records_held) or has the file. The holds of this object stay.
    Result lock_file(int64_t wait_ms, bool& records_held);
    // Ends it; every hold not in keep is released.
    void unlock_file(std::span<const int64_t> keep);

    // The claim of a new file's creator.
    Result claim(int64_t wait_ms);
    void drop_claim();
    // Whether another session has the claim: a creator, whose exclusive
    // open of its new file lasts a moment.
    bool claimed_elsewhere() { return !claimed_ && other_session_has(CLAIM, true); }

    // The failure behind the last Result::error.
    const Failure& failure() const { return failure_; }

private:
    // One try of a statement that answers true or false; error on a failure.
    Result try_once(Statement& st, const Params& p);
    Result poll(Statement& st, const Params& p, int64_t wait_ms);
    Result take_gate_shared(int64_t wait_ms);
    void drop_gate_shared();
    bool other_session_has(uint32_t slot, bool exclusive_only);
    void unlock(Statement& st, uint32_t slot);

    Connection& c_;
    uint32_t file_id_;
    Failure failure_;
    int open_ = 0;            // 0 none, 1 shared, 2 exclusive
    bool file_locked_ = false;
    bool claimed_ = false;
    int gate_uses_ = 0;       // own holds and writes that use the shared gate
    std::set<int64_t> held_;

    Statement try_x_{"SELECT pg_try_advisory_lock($1)"};
    Statement try_s_{"SELECT pg_try_advisory_lock_shared($1)"};
    Statement try_write_{"SELECT pg_try_advisory_xact_lock_shared($1)"};
    Statement un_x_{"SELECT pg_advisory_unlock($1)"};
    Statement un_s_{"SELECT pg_advisory_unlock_shared($1)"};
    Statement other_{"SELECT EXISTS (SELECT 1 FROM pg_locks WHERE locktype = 'advisory' AND objsubid = 1 "
                     "AND classid::int8 = $1 AND objid::int8 = $2 AND pid <> pg_backend_pid() "
                     "AND database = (SELECT oid FROM pg_database WHERE datname = current_database()) "
                     "AND granted AND ($3::int4 = 0 OR mode = 'ExclusiveLock'))"};
};

// The lock manager of one open data file of a PostgreSQL site: the
// advisory locks above, in the session the file's table uses too.
class PgLockManager final : public backend::LockManager {
public:
    PgLockManager(std::shared_ptr<Session> s, std::string file) : s_(std::move(s)), file_(std::move(file)) {}

    backend::Status attach() override;
    void close() override;
    void forget() override;
    Result open(bool exclusive, int64_t wait_ms, int64_t busy_ms) override;
    Result upgrade(int64_t wait_ms) override;
    bool claim_new() override;
    bool take_claim() override;
    void drop_claim() override;
    Result enter_write(int64_t wait_ms) override;
    void leave_write() override;
    Result hold_for_write(int64_t recno, int64_t wait_ms) override;
    void release_for_write(int64_t recno) override;
    bool bulk_elsewhere() override;
    Result lock_file(int64_t wait_ms, std::span<const int64_t> own, bool& records_held) override;
    void unlock_file(std::span<const int64_t> keep) override;
    Result hold(int64_t recno, int64_t wait_ms) override;
    void release(int64_t recno) override;
    bool held_elsewhere(int64_t recno) override;

private:
    static Result of(AdvisoryLocks::Result r);
    std::shared_ptr<Session> s_;
    std::string file_;
    std::optional<AdvisoryLocks> locks_;
    bool claimed_ = false;
};

}  // namespace kova::pg
