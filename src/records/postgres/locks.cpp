#include "records/postgres/locks.h"

#include <string>
#include <utility>

namespace kova::pg {

namespace {

// FNV-1a: the file's 32 bits of the lock keys, the same in every station.
uint32_t file_id_of(std::string_view schema, std::string_view file) {
    uint32_t h = 2166136261u;
    auto mix = [&](std::string_view s) {
        for (unsigned char ch : s) {
            h ^= ch;
            h *= 16777619u;
        }
    };
    mix(schema);
    mix(".");
    mix(file);
    return h;
}

// The words of a lock step's failure: a cast that cannot succeed, of a
// text the planner cannot work out beforehand (pg_backend_pid() is not
// constant), so it fails only when the try says no.
constexpr std::string_view refusal_words = "kova write lock refused";

}  // namespace

const char* const write_gate_step_sql =
    "SELECT CASE WHEN pg_try_advisory_xact_lock_shared($1) THEN true "
    "ELSE ('kova write lock refused (the gate), in session ' || pg_backend_pid())::boolean END";
const char* const write_record_step_sql =
    "SELECT CASE WHEN pg_try_advisory_xact_lock($1) THEN true "
    "ELSE ('kova write lock refused (a record), in session ' || pg_backend_pid())::boolean END";

bool write_lock_refused(const Connection& c, const Result& r) {
    return c.connected() && r.sqlstate() == "22P02" && r.message().find(refusal_words) != std::string::npos;
}

AdvisoryLocks::AdvisoryLocks(Connection& c, std::string_view schema, std::string_view file)
    : c_(c), file_id_(file_id_of(schema, file)) {}

AdvisoryLocks::~AdvisoryLocks() {
    if (!c_.connected()) return;
    // One statement lets go of every advisory lock of the session: this
    // session is this open file's own.
    c_.exec("SELECT pg_advisory_unlock_all()");
}

AdvisoryLocks::Result AdvisoryLocks::try_once(Statement& st, const Params& p) {
    Result r0 = Result::error;
    pg::Result r = c_.exec(st, p);
    if (!r.ok() || r.rows() != 1) {
        c_.take_failure(r, "lock");
        failure_ = c_.failure();
        return r0;
    }
    // A boolean in binary is one byte.
    std::string_view v = r.bytes(0, 0);
    return (!v.empty() && v[0] != 0) ? Result::ok : Result::busy;
}

AdvisoryLocks::Result AdvisoryLocks::poll(Statement& st, const Params& p, int64_t wait_ms) {
    return poll_until(wait_ms, [&] { return try_once(st, p); });
}

void AdvisoryLocks::unlock(Statement& st, uint32_t slot) {
    Params p;
    p.int8(key(slot));
    c_.exec(st, p);
}

bool AdvisoryLocks::other_session_has(uint32_t slot, bool exclusive_only) {
    Params p;
    uint64_t k = static_cast<uint64_t>(key(slot));
    p.int8(static_cast<int64_t>(k >> 32)).int8(static_cast<int64_t>(k & 0xffffffffu)).int4(exclusive_only ? 1 : 0);
    return try_once(other_, p) == Result::ok;
}

// ------------------------------------------------------------ the open

AdvisoryLocks::Result AdvisoryLocks::open(bool exclusive, int64_t wait_ms) {
    if (open_) return Result::ok;
    Params p;
    p.int8(key(OPEN));
    Result r = poll(exclusive ? try_x_ : try_s_, p, wait_ms);
    if (r == Result::ok) open_ = exclusive ? 2 : 1;
    return r;
}

AdvisoryLocks::Result AdvisoryLocks::upgrade(int64_t wait_ms) {
    if (open_ == 2) return Result::ok;
    Params p;
    p.int8(key(OPEN));
    // Our own shared lock does not stand in the way of our exclusive one.
    Result r = poll(try_x_, p, wait_ms);
    if (r != Result::ok) return r;
    if (open_ == 1) unlock(un_s_, OPEN);
    open_ = 2;
    return r;
}

void AdvisoryLocks::close_open() {
    if (open_ == 0) return;
    unlock(open_ == 2 ? un_x_ : un_s_, OPEN);
    open_ = 0;
}

// ------------------------------------------------------------ the gate

AdvisoryLocks::Result AdvisoryLocks::take_gate_shared(int64_t wait_ms) {
    if (gate_uses_ > 0 || file_locked_) {
        ++gate_uses_;
        return Result::ok;
    }
    Params p;
    p.int8(key(GATE));
    Result r = poll(try_s_, p, wait_ms);
    if (r == Result::ok) gate_uses_ = 1;
    return r;
}

void AdvisoryLocks::drop_gate_shared() {
    if (gate_uses_ == 0) return;
    if (--gate_uses_ == 0 && !file_locked_) unlock(un_s_, GATE);
}

AdvisoryLocks::Result AdvisoryLocks::enter_write(int64_t wait_ms) {
    if (!write_needs_gate()) return Result::ok;
    Params p;
    p.int8(key(GATE));
    return poll(try_write_, p, wait_ms);
}

bool AdvisoryLocks::bulk_elsewhere() { return !file_locked_ && other_session_has(GATE, true); }

// ------------------------------------------------------------ holds

AdvisoryLocks::Result AdvisoryLocks::hold(int64_t recno, int64_t wait_ms, bool* file_is_locked) {
    if (file_is_locked) *file_is_locked = false;
    if (holds(recno)) return Result::ok;
    const int64_t deadline = platform::monotonic_ms() + std::max<int64_t>(0, wait_ms);
    Result g = take_gate_shared(wait_ms);
    if (g != Result::ok) {
        if (g == Result::busy && file_is_locked) *file_is_locked = true;
        return g;
    }
    Params p;
    p.int8(key(static_cast<uint32_t>(recno)));
    Result r = poll(try_x_, p, std::max<int64_t>(0, deadline - platform::monotonic_ms()));
    if (r != Result::ok) {
        drop_gate_shared();
        return r;
    }
    held_.insert(recno);
    return Result::ok;
}

void AdvisoryLocks::release(int64_t recno) {
    if (!holds(recno)) return;
    unlock(un_x_, static_cast<uint32_t>(recno));
    held_.erase(recno);
    drop_gate_shared();
}

bool AdvisoryLocks::held_elsewhere(int64_t recno) {
    if (holds(recno)) return false;
    return other_session_has(static_cast<uint32_t>(recno), true);
}

// ------------------------------------------------------------ bulk runs

AdvisoryLocks::Result AdvisoryLocks::lock_file(int64_t wait_ms, bool& records_held) {
    records_held = false;
    if (file_locked_) return Result::ok;
    Params p;
    p.int8(key(GATE));
    Result r = poll(try_x_, p, wait_ms);
    if (r == Result::ok) {
        file_locked_ = true;
        // Our own uses of the gate (holds) are covered by the exclusive lock
        // from now on.
        if (gate_uses_ > 0) unlock(un_s_, GATE);
    } else if (r == Result::busy) {
        records_held = !other_session_has(GATE, true);
    }
    return r;
}

void AdvisoryLocks::unlock_file(std::span<const int64_t> keep) {
    std::set<int64_t> let_go;
    for (int64_t h : held_) {
        if (std::find(keep.begin(), keep.end(), h) == keep.end()) let_go.insert(h);
    }
    for (int64_t h : let_go) {
        unlock(un_x_, static_cast<uint32_t>(h));
        held_.erase(h);
    }
    if (!file_locked_) {
        for (std::size_t i = 0; i < let_go.size(); ++i) drop_gate_shared();
        return;
    }
    // The holds kept need the shared gate again before the exclusive one
    // goes, so that no other bulk run slips in between.
    gate_uses_ = static_cast<int>(held_.size());
    if (gate_uses_ > 0) {
        Params p;
        p.int8(key(GATE));
        try_once(try_s_, p);
    }
    unlock(un_x_, GATE);
    file_locked_ = false;
}

// ------------------------------------------------------------ the claim

AdvisoryLocks::Result AdvisoryLocks::claim(int64_t wait_ms) {
    if (claimed_) return Result::ok;
    Params p;
    p.int8(key(CLAIM));
    Result r = poll(try_x_, p, wait_ms);
    if (r == Result::ok) claimed_ = true;
    return r;
}

void AdvisoryLocks::drop_claim() {
    if (!claimed_) return;
    unlock(un_x_, CLAIM);
    claimed_ = false;
}

// ------------------------------------------------------------ the store's lock manager

using LM = backend::LockManager;

LM::Result PgLockManager::of(AdvisoryLocks::Result r) {
    switch (r) {
        case AdvisoryLocks::Result::ok: return LM::Result::ok;
        case AdvisoryLocks::Result::busy: return LM::Result::busy;
        default: return LM::Result::error;
    }
}

backend::Status PgLockManager::attach() {
    if (locks_ && s_->conn.connected()) return {};
    locks_.reset();
    if (backend::Status st = s_->ensure(true)) return st;
    locks_.emplace(s_->conn, s_->schema, file_);
    return {};
}

void PgLockManager::close() {
    // The destructor lets go of every lock of the session.
    locks_.reset();
    claimed_ = false;
}

void PgLockManager::forget() {
    s_->forget();   // first: the locks are then not let go on the parent's session
    locks_.reset();
    claimed_ = false;
}

LM::Result PgLockManager::open(bool exclusive, int64_t wait_ms, int64_t busy_ms) {
    if (!locks_) return LM::Result::error;
    AdvisoryLocks::Result r = locks_->open(exclusive, wait_ms);
    // A new file's creator has it exclusively for a moment (until it closes
    // the file it made): that is waited out whatever the wait time.
    const int64_t deadline = platform::monotonic_ms() + busy_ms;
    while (r == AdvisoryLocks::Result::busy && platform::monotonic_ms() < deadline && locks_->claimed_elsewhere())
        r = locks_->open(exclusive, 50);
    return of(r);
}

LM::Result PgLockManager::upgrade(int64_t wait_ms) { return locks_ ? of(locks_->upgrade(wait_ms)) : LM::Result::error; }

bool PgLockManager::claim_new() {
    if (attach()) return false;
    if (locks_->open(true, 0) != AdvisoryLocks::Result::ok) return false;
    // The claim stays with the creator's open until it closes the file.
    if (locks_->claim(0) != AdvisoryLocks::Result::ok) {
        locks_->close_open();
        return false;
    }
    claimed_ = true;
    return true;
}

bool PgLockManager::take_claim() { return std::exchange(claimed_, false); }

void PgLockManager::drop_claim() {
    if (!claimed_) return;
    claimed_ = false;
    if (locks_) {
        locks_->close_open();
        locks_->drop_claim();
    }
}

// The gate and a write's momentary record lock are taken in the write's own
// transaction, which the table opens (see Session::write_locks): nothing is
// sent here, nor when the write ends.
LM::Result PgLockManager::enter_write(int64_t wait_ms) {
    if (!locks_) return LM::Result::error;
    Session::WriteLocks& w = s_->write_locks;
    w.gate_key = locks_->write_needs_gate() ? locks_->key(AdvisoryLocks::GATE) : 0;
    w.gate_wait_ms = wait_ms;
    return LM::Result::ok;
}

void PgLockManager::leave_write() {
    s_->write_locks.gate_key = 0;
}

LM::Result PgLockManager::hold_for_write(int64_t recno, int64_t wait_ms) {
    if (!locks_) return LM::Result::error;
    Session::WriteLocks& w = s_->write_locks;
    const bool wanted = !locks_->covers(recno);
    w.record = wanted ? recno : 0;
    w.record_key = wanted ? locks_->key(static_cast<uint32_t>(recno)) : 0;
    w.record_wait_ms = wait_ms;
    return LM::Result::ok;
}

void PgLockManager::release_for_write(int64_t) {
    Session::WriteLocks& w = s_->write_locks;
    w.record = w.record_key = 0;
}

bool PgLockManager::bulk_elsewhere() { return locks_ && locks_->bulk_elsewhere(); }

LM::Result PgLockManager::lock_file(int64_t wait_ms, std::span<const int64_t>, bool& records_held) {
    records_held = false;
    return locks_ ? of(locks_->lock_file(wait_ms, records_held)) : LM::Result::error;
}

void PgLockManager::unlock_file(std::span<const int64_t> keep) {
    if (locks_) locks_->unlock_file(keep);
}

LM::Result PgLockManager::hold(int64_t recno, int64_t wait_ms) {
    return locks_ ? of(locks_->hold(recno, wait_ms)) : LM::Result::error;
}

void PgLockManager::release(int64_t recno) {
    if (locks_) locks_->release(recno);
}

bool PgLockManager::held_elsewhere(int64_t recno) { return locks_ && locks_->held_elsewhere(recno); }

}  // namespace kova::pg
