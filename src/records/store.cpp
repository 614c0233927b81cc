// The record store's core: the DataFile API over a table backend and a lock
// manager (backend.h), whichever the site keeps its files in (site.h).
// Here: the open modes, sequences and their read-ahead, holds and
// reservations as the API sees them, bulk runs and read batches, the kept
// count, and every error code the API sets. The backend stores rows and
// takes locks; it knows nothing of buffers, positions or holds.
#include "records/store.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/dos.h"
#include "platform/filelock.h"
#include "records/backend.h"
#include "records/keys.h"
#include "records/site.h"

namespace kova {

using backend::kBusyWindowMs;
using backend::Row;
using backend::RowSet;
using backend::Stamp;
using backend::Status;
using LockResult = backend::LockManager::Result;

namespace {

std::string g_data_dir;
std::optional<int> g_wait_tenths;
int64_t g_read_ahead_age = backend::kReadAheadMaxAgeMs;

int64_t wait_ms() { return g_wait_tenths ? int64_t{*g_wait_tenths} * 100 : 0; }

// The wait of an operation that takes an optional own limit in seconds
// (whole seconds: 0.1 is 0); the global wait time wins when longer.
int64_t wait_ms(std::optional<double> seconds) {
    // (At most a day, as the wait time itself.)
    int64_t own = seconds && *seconds > 0 ? clamp_to<int64_t>(std::min(*seconds, 86400.0)) * 1000 : 0;
    return std::max(own, wait_ms());
}

std::string dir_of(const std::string& path) {
    auto p = path.rfind('/');
    return p == std::string::npos ? std::string() : path.substr(0, p == 0 ? 1 : p);
}

}  // namespace

// ------------------------------------------------------------ global state

void set_data_directory(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    g_data_dir = std::move(dir);
}
const std::string& data_directory() { return g_data_dir; }

std::string data_file_path(const FileDecl& d) {
    std::string name = d.external_name();
    if (g_data_dir.empty() || (!name.empty() && name[0] == '/')) return name;
    return g_data_dir + "/" + name;
}

void set_wait_time(std::optional<double> seconds) {
    if (!seconds) {
        g_wait_tenths.reset();
        return;
    }
    double s = std::clamp(*seconds, 0.0, 86400.0);
    g_wait_tenths = static_cast<int>(s * 10 + 0.5);
}

std::optional<double> wait_time() {
    if (!g_wait_tenths) return std::nullopt;
    return *g_wait_tenths / 10.0;
}

void set_read_ahead_age(int64_t ms) { g_read_ahead_age = std::clamp<int64_t>(ms, 0, 60'000); }
int64_t read_ahead_age() { return g_read_ahead_age; }

// ------------------------------------------------------------ the file

namespace {

enum class PosKind { Ends, Point, On, BeforeStart, AfterEnd };

// Everything a DataFile knows of its file while it is open. Made anew (value
// initialised) by every open, close and forgetting after a fork: there is
// no list of fields to reset that could fall out of step with this one.
struct OpenState {
    OpenMode mode = OpenMode::Closed;
    bool implicit = false;
    unsigned generation = 0;   // platform::fork_generation() when opened

    LONG current = 0;

    // the sequence
    bool seq_active = false;
    int seq_key = -1;          // -1: record-number order
    PosKind pos = PosKind::Ends;
    std::string pos_key;
    int64_t pos_recno = 0;
    bool pos_has_recno = false;
    // read-ahead of the sequence
    RowSet batch;
    std::size_t batch_at = 0;
    int batch_dir = 0;          // +1 forward, -1 backward, 0 none
    bool batch_complete = false;
    Stamp batch_stamp;          // the file as it was just before the batch was read
    int64_t batch_writes = -1;  // own_writes then
    int batch_limit = 16;
    RowSet scratch;             // the row of a get

    Stamp count_stamp;
    int64_t count_writes = -1;
    LONG count_cache = 0;

    // holds and locks
    LONG held = 0;
    // The reservation of this DataFile (see reserve()): its record's lock
    // is taken apart from held, so that release() and the end of a bulk run
    // never let go of it.
    LONG reserved = 0;
    bool hold_armed = false;
    int64_t hold_wait = 0;
    bool file_locked = false;
    bool streaming = false;
    // The running stream's transaction was lost (the backend gave it up:
    // disk full, an I/O error): none of its writes are stored. The stream
    // stays on until flush() or close(), every write in it fails with this
    // code, and flush() reports it: nothing the caller wrote in the stream
    // after the loss is committed on its own.
    int stream_lost = 0;
    std::string stream_lost_detail;
    bool stream_took_lock = false;
    // A read batch is open (begin_reads): a read transaction of ours that
    // every write, stream and close ends first. What was read in it is of
    // its snapshot, though stamped with the file as it stood at the reading:
    // the read-ahead and the kept count go with the batch, so that the next
    // read sees what other stations committed meanwhile.
    bool read_batch = false;
};

}  // namespace

struct DataFile::Impl : OpenState {
    const FileDecl& d;
    unsigned char* rec;
    char* memo;

    std::string path;
    site::Backends be;
    int64_t own_writes = 0;     // bumped by every write of ours: invalidates read-ahead and count
    // A reservation the file had when it was closed, taken up again by the
    // next open if it is still one.
    LONG reserved_at_close = 0;
    backend::KeyValues key_store;   // the key values of a write, reused

    Impl(const FileDecl& decl, void* r, char* m) : d(decl), rec(static_cast<unsigned char*>(r)), memo(m) {}

    backend::Table& table() { return *be.table; }
    backend::LockManager& locks() { return *be.locks; }
    void reset_state() { static_cast<OpenState&>(*this) = OpenState{}; }

    std::string name() const { return d.external_name(); }

    // ------------------------------------------------ errors
    void fail(int code, std::string detail) { set_error(code, std::move(detail), name()); }
    void fail(const Status& st) { fail(st.code, st.detail); }

    // A file opened before this process forked belongs to the parent: the
    // child forgets it without touching the connection or the locks.
    void forget_if_inherited() {
        if (mode == OpenMode::Closed || generation == platform::fork_generation()) return;
        if (be.table) be.table->forget();
        if (be.locks) be.locks->forget();
        reset_state();
        reserved_at_close = 0;
    }

    bool need_open() {
        forget_if_inherited();
        if (mode != OpenMode::Closed) return true;
        fail(err::FILE_NOT_OPEN, name() + ": not open");
        return false;
    }

    void end_read_batch() {
        if (!read_batch) return;
        read_batch = false;
        // The rows read ahead stay, with the stamp of the snapshot they were
        // read in: the backend tells whether anybody committed since (where
        // it cannot tell, they are read again). A walk whose read
        // transaction is renewed thus goes on at its pace.
        count_stamp = Stamp();
        const int keep = errorcode();
        std::string detail = keep ? std::string(error_detail()) : std::string();
        table().end_reads();
        if (keep) set_error(keep, std::move(detail));
        else set_error(0);
    }

    // Rows read ahead at most: in record order rows lie together (a batch
    // of 1,024 takes about 0.5 ms); in key order each row is a seek of its
    // own, and a batch is what one page of a table may have to wait for.
    static constexpr int kMaxBatch = 1024;
    static constexpr int kFirstBatch = 16;
    static constexpr int kMaxKeyBatch = 256;

    // ------------------------------------------------ buffer
    void fill(const Row& r) {
        std::size_t n = std::min<std::size_t>(r.image.size(), d.record_length);
        std::memcpy(rec, r.image.data(), n);
        if (n < d.record_length) std::memset(rec + n, ' ', d.record_length - n);
        if (memo && d.memo_size) {
            std::size_t m = std::min<std::size_t>(r.memo.size(), d.memo_size);
            std::memcpy(memo, r.memo.data(), m);
            std::memset(memo + m, ' ', d.memo_size - m);
        }
    }

    // A damaged record: its image is not of the record length, or its memo
    // is longer than the memo (written by no station of ours). It is passed
    // over by every read, as if it were not there: one such record never
    // stops the rest of the file, and nothing ever rewrites it cut or
    // padded. The check names it; the repair and a key rebuild move it aside
    // into the file's quarantine (see set_aside_damaged).
    bool intact(const Row& r) const {
        return r.image.size() == d.record_length && (!d.memo_size || r.memo.size() <= d.memo_size);
    }
    void fail_damaged(int64_t recno) {
        fail(err::RECORD_NOT_FOUND, name() + ": record " + std::to_string(recno) +
                                        " is damaged and is passed over ('kova-admin check --repair' moves it aside)");
    }

    // The image and key values of the buffer, for a write.
    backend::Image image() const {
        return {rec, d.record_length, d.memo_size ? memo : nullptr, memo ? std::size_t{d.memo_size} : 0};
    }
    const backend::KeyValues& buffer_keys() {
        key_store.value.resize(d.keys.size());
        key_store.present.resize(d.keys.size());
        for (const Key* k : d.keys) {
            bool blank;
            key_value_into(*k, rec, key_store.value[k->index], blank);
            key_store.present[k->index] = !left_out(*k, blank);
        }
        return key_store;
    }

    // ------------------------------------------------ holds
    // Takes the hold on recno when one is armed. false: 43 set.
    bool take_hold_for(LONG recno) {
        if (!hold_armed) return true;
        if (held == recno) {
            hold_armed = false;
            return true;
        }
        if (!file_locked) {
            if (locks().hold(recno, hold_wait) != LockResult::ok) {
                fail(err::RECORD_HELD, name() + ": record " + std::to_string(recno) + " is held by another station");
                return false;
            }
        }
        drop_hold_lock();
        held = recno;
        hold_armed = false;
        return true;
    }

    void drop_hold_lock() {
        if (held && !file_locked && held != reserved) locks().release(held);
        held = 0;
    }

    // The reservation ended (stored or deleted): its lock goes unless the
    // record is also held.
    void end_reservation() {
        if (reserved && !file_locked && held != reserved) locks().release(reserved);
        reserved = 0;
    }

    // Whether recno carries a reservation mark (false also when the file has
    // never had a reservation). error: the question failed (set).
    bool marked_reserved(int64_t recno, bool& error) {
        error = false;
        bool marked = false;
        if (Status st = table().is_reserved(recno, marked)) {
            fail(st);
            error = true;
            return false;
        }
        return marked;
    }

    // Removes the reservations whose station is gone (their lock is free):
    // the record goes with its mark, in a write of its own, under the
    // record's lock; the delete looks at the mark again, so a reservation
    // stored meanwhile is left alone. A file locked by another station is
    // left for later. Returns the number removed, -1 on an error (set).
    LONG sweep_orphans() {
        if (streaming) return 0;   // its writes would join the bulk run's transaction
        std::vector<int64_t> marks;
        if (Status st = table().reserved(marks)) {
            fail(st);
            return -1;
        }
        LONG removed = 0;
        for (int64_t r : marks) {
            if (r == reserved || r <= 0 || r > INT32_MAX) continue;
            bool took = false;
            if (!file_locked && held != r) {
                if (locks().hold(r, 0) != LockResult::ok) continue;   // its station lives
                took = true;
            }
            auto let_go = [&] { if (took) locks().release(r); };
            // A bulk run of another station has the file: later.
            if (!file_locked && locks().bulk_elsewhere()) {
                let_go();
                break;
            }
            if (!begin_write()) {
                let_go();
                if (errorcode() != err::FILE_LOCKED) return -1;
                set_error(0);
                break;
            }
            bool gone = false;
            if (Status st = table().remove_reserved(r, gone)) {
                fail(st);
                end_write(false);
                let_go();
                return -1;
            }
            bool ok = end_write(true);
            let_go();
            if (!ok) return -1;
            if (gone) {
                ++removed;
                if (current == r) current = 0;
            }
        }
        return removed;
    }

    // ------------------------------------------------ writes
    // A write begins: passes the gate (waits for another station's file
    // lock as the wait time says) and starts a transaction unless a stream
    // is running. one: the write is one statement (the backend may make it
    // that statement's own transaction). false: the error is set.
    bool begin_write(bool one = false) {
        if (streaming && stream_lost) {
            fail(stream_lost, stream_lost_detail);
            return false;
        }
        if (!file_locked) {
            if (locks().enter_write(wait_ms()) != LockResult::ok) {
                fail(err::FILE_LOCKED, name() + ": locked by another station");
                return false;
            }
        }
        if (streaming) return true;
        if (!begin_txn(one)) {
            if (!file_locked) locks().leave_write();
            return false;
        }
        return true;
    }

    bool begin_txn(bool one = false) {
        end_read_batch();
        const int64_t wait = std::max(kBusyWindowMs, wait_ms());
        if (Status st = one ? table().begin_one(wait) : table().begin(wait)) {
            fail(st);
            return false;
        }
        return true;
    }

    bool commit_txn() {
        if (Status st = table().commit(std::max(kBusyWindowMs, wait_ms()))) {
            fail(st);
            return false;
        }
        return true;
    }

    // Ends a write: commits (unless streaming) and leaves the gate. ok: the
    // statement succeeded; otherwise its transaction is rolled back.
    bool end_write(bool ok) {
        bool result = ok;
        ++own_writes;
        if (!streaming) {
            if (ok) result = commit_txn();
            else table().rollback();
        } else if (!stream_lost) {
            // The backend gave up the stream's transaction (disk full, I/O
            // error); what it kept for the end went with it.
            Status why;
            if (table().transaction_lost(why)) lose_stream(why);
        }
        if (!file_locked) locks().leave_write();
        return result;
    }

    // The running stream's transaction is gone (see stream_lost).
    void lose_stream(const Status& why) {
        int code = why.code;
        if (code == 0 || code == err::DUPLICATE_KEY) code = err::CANNOT_LOG;
        stream_lost = code;
        stream_lost_detail = name() + ": the bulk run was given up, none of its writes are stored (" + why.detail + ")";
        table().end_bulk();
    }

    // Ends a stream that was lost: its error, the stream off. false.
    bool report_lost_stream() {
        int code = stream_lost;
        std::string detail = std::move(stream_lost_detail);
        stream_lost = 0;
        streaming = false;
        fail(code, std::move(detail));
        return false;
    }

    // Commits the running stream (streaming already cleared by the caller).
    // false: error set, nothing of the stream written.
    bool commit_stream() {
        bool ok = true;
        if (Status st = table().settle_bulk()) {
            fail(st);
            ok = false;
        }
        if (ok) ok = commit_txn();
        ErrorState keep = saved_error();
        table().end_bulk();
        restore_error(std::move(keep));
        return ok;
    }

    // The momentary lock a put or delete takes on a record it does not hold.
    // in_write: for the next write only (the backend may take it inside the
    // write's transaction; release_for_write after).
    bool lock_for_write(LONG recno, bool& took, bool in_write = false) {
        took = false;
        if (file_locked || held == recno || reserved == recno) return true;
        if ((in_write ? locks().hold_for_write(recno, wait_ms()) : locks().hold(recno, wait_ms())) != LockResult::ok) {
            fail(err::RECORD_HELD, name() + ": record " + std::to_string(recno) + " is held by another station");
            return false;
        }
        took = true;
        return true;
    }

    // ------------------------------------------------ sequences
    void drop_batch() {
        batch.clear();
        batch_stamp = Stamp();
        batch_at = 0;
        batch_dir = 0;
        batch_complete = false;
    }

    // Reads up to limit rows from the position in direction dir (+1/-1).
    // false: error set.
    bool refill(int dir, int limit, RowSet& out, Stamp& at) {
        out.clear();
        at = Stamp();
        backend::Position p;
        p.key = seq_key;
        switch (pos) {
            case PosKind::Ends: break;
            case PosKind::BeforeStart: if (dir < 0) return true; break;
            case PosKind::AfterEnd: if (dir > 0) return true; break;
            case PosKind::Point:
                p.from_end = false;
                p.recno = pos_has_recno ? pos_recno : (dir > 0 ? 0 : INT64_MAX);
                break;
            case PosKind::On:
                p.from_end = false;
                p.recno = dir > 0 ? pos_recno + 1 : pos_recno - 1;
                break;
        }
        if (!p.from_end) p.value = pos_key;
        if (Status st = table().scan(p, dir, limit, out, at)) {
            fail(st);
            return false;
        }
        return true;
    }

    // The next intact row in direction dir, read ahead when needed, into
    // out (views into the batch); damaged ones are passed over (the
    // position moves past them). false: none (or an error, then set).
    bool peek(int dir, bool& error, Row& out) {
        for (;;) {
            if (!peek_any(dir, error, out)) return false;
            if (intact(out)) return true;
            move_on(out);
            ++batch_at;
        }
    }

    bool peek_any(int dir, bool& error, Row& out) {
        error = false;
        if (mode == OpenMode::Closed || !seq_active) return false;
        if (batch_dir == dir && own_writes == batch_writes && (batch_at < batch.size() || batch_complete) &&
            table().recently_unchanged(batch_stamp, g_read_ahead_age)) {
            if (batch_at >= batch.size()) return false;
            out = batch[batch_at];
            return true;
        }
        // A run in one direction reads ahead more and more (a table's page
        // and the look past its last row first, then long batches for a scan).
        Stamp now;
        int limit = (batch_dir == dir) ? std::min(seq_key < 0 ? kMaxBatch : kMaxKeyBatch, batch_limit * 2)
                                       : kFirstBatch;
        if (!refill(dir, limit, batch, now)) {
            error = true;
            drop_batch();
            return false;
        }
        batch_at = 0;
        batch_dir = dir;
        batch_limit = limit;
        batch_complete = static_cast<int>(batch.size()) < limit;
        batch_stamp = now;
        batch_writes = own_writes;
        if (batch.empty()) return false;
        out = batch[0];
        return true;
    }

    void move_on(const Row& r) {
        pos = PosKind::On;
        pos_key = r.key;
        pos_recno = r.recno;
    }

    // Reads record recno into scratch (out views it): 1 found, 0 there is
    // none, -1 an error (set).
    int fetch(LONG recno, Row& out) {
        bool found = false;
        if (Status st = table().get(recno, scratch, found)) {
            fail(st);
            return -1;
        }
        if (!found) return 0;
        out = scratch[0];
        return 1;
    }

    // A hold taken on a record that turned out not to be there (any more):
    // let go of it, and hold the next record read instead.
    void unhold_missing() {
        drop_hold_lock();
        hold_armed = true;
    }

    // Whether reading recno now takes a new hold (which may wait for
    // another station, which may change the record meanwhile: what was read
    // before the hold is then stale). A hold armed while recno is the record
    // held is used up by this read, as a new one would be: the hold stays on
    // recno and a later read of another record does not move it.
    bool takes_new_hold(int64_t recno) {
        if (hold_armed && held == recno) hold_armed = false;
        return hold_armed;
    }

    void read_seq(int dir) {
        if (!need_open()) return;
        if (!seq_active) {
            fail(err::RECORD_NOT_AVAILABLE, name() + ": no sequence is set");
            return;
        }
        for (;;) {
            bool error;
            Row r;
            bool found = peek(dir, error, r);
            if (error) return;
            if (!found) {
                fail(err::RECORD_NOT_AVAILABLE, name() + (dir > 0 ? ": no next record" : ": no previous record"));
                return;
            }
            LONG recno = static_cast<LONG>(r.recno);
            if (takes_new_hold(recno)) {
                if (!take_hold_for(recno)) return;
                // The record as it is now that it is held.
                Row now;
                int got = fetch(recno, now);
                if (got < 0) return;
                if (got == 0 || !intact(now)) {   // deleted meanwhile: not met, the sequence goes on past it
                    unhold_missing();
                    move_on(r);
                    ++batch_at;
                    continue;
                }
                fill(now);
            } else {
                fill(r);
            }
            current = recno;
            move_on(r);   // r views the batch; move_on copies what it keeps
            ++batch_at;
            set_error(0);
            return;
        }
    }

    void start_seq(int key, PosKind kind, std::string k, int64_t recno, bool has_recno) {
        seq_active = true;
        seq_key = key;
        pos = kind;
        pos_key = std::move(k);
        pos_recno = recno;
        pos_has_recno = has_recno;
        drop_batch();
    }

    bool own_key(const Key& k) {
        if (k.file == &d && k.index >= 0 && static_cast<std::size_t>(k.index) < d.keys.size() && d.keys[k.index] == &k) return true;
        // A key of the same declaration reached through another FileDecl copy is not ours.
        fail(err::INVALID_KEY, name() + ": key " + std::string(k.name) + " is not a key of this file");
        return false;
    }

    void add_impl(bool reserve);
    std::vector<std::string> set_aside_impl();

    // ------------------------------------------------ open / close
    // The backends of the file at its path now: made anew when the data
    // directory changed since the last open, or the site was moved to
    // another backend meanwhile (a file must never be opened, or made anew,
    // where the site no longer keeps it).
    void bind_backends() {
        std::string p = data_file_path(d);
        if (be.table && p == path && site::still_current(be, path)) return;
        path = std::move(p);
        be = site::backends_for(d, path);
    }
    int open_impl(OpenMode want, bool as_implicit, bool for_rebuild);
    void close_impl();
    int create_impl();
    // True (and 64 set with the reason) while a restore is unfinished.
    bool restore_pending(const std::string& n) {
        if (platform::path_kind(restore_marker_path()) == platform::PathKind::missing) return false;
        fail(err::SHARING_VIOLATION, n + ": a restore of the data files was interrupted (" +
                                         std::string(RESTORE_MARKER) +
                                         "); run 'kova-admin restore' on this directory to finish it");
        return true;
    }
    int rebuild_impl();
};

int DataFile::Impl::open_impl(OpenMode want, bool as_implicit, bool for_rebuild) {
    forget_if_inherited();
    if (mode != OpenMode::Closed) {
        fail(err::FILE_ALREADY_OPEN, name() + ": already open" + (implicit ? " (opened implicitly)" : ""));
        return err::FILE_ALREADY_OPEN;
    }
    std::string n = name();
    if (n.empty()) {
        fail(err::INVALID_FILENAME, std::string(d.prefix) + ": no external name");
        return err::INVALID_FILENAME;
    }
    // create() binds the backends and holds the claim on the new file.
    const bool claimed = be.locks && locks().take_claim();
    if (!claimed) bind_backends();
    site::note_directory(dir_of(path));
    if (Status st = table().locate()) {
        if (claimed) locks().close();
        fail(st);
        return st.code;
    }
    if (!claimed) {
        if (Status st = locks().attach()) {
            fail(st);
            return st.code;
        }
        auto r = locks().open(want == OpenMode::Exclusive, wait_ms(), kBusyWindowMs);
        if (r != LockResult::ok) {
            locks().close();
            if (r == LockResult::busy) {
                fail(err::SHARING_VIOLATION, n + (want == OpenMode::Exclusive ? ": in use by another station" : ": opened exclusively by another station"));
                return err::SHARING_VIOLATION;
            }
            fail(err::ACCESS_DENIED, path + "-lock: cannot be locked");
            return err::ACCESS_DENIED;
        }
    }
    // Looked at once the lock is ours: a restore writes its marker while it
    // has every file claimed, so an open that got the lock after a restore
    // stopped half-way sees the marker.
    if (restore_pending(n)) {
        locks().close();
        return err::SHARING_VIOLATION;
    }
    if (Status st = table().open(for_rebuild)) {
        locks().close();
        fail(st);
        return st.code;
    }
    reset_state();
    generation = platform::fork_generation();
    mode = want;
    implicit = as_implicit;
    // A file closed and opened again (a reopen after a command) takes its
    // reservation up again when nobody removed it meanwhile.
    if (LONG r = std::exchange(reserved_at_close, 0)) {
        if (locks().hold(r, 0) == LockResult::ok) {
            bool error;
            if (marked_reserved(r, error)) reserved = r;
            else locks().release(r);
        }
    }
    // Reservations of stations that stopped go at once (not before a
    // rebuild: the keys may be unusable); a failure here is met again by
    // the next write.
    if (!for_rebuild) sweep_orphans();
    set_error(0);
    return 0;
}

void DataFile::Impl::close_impl() {
    end_read_batch();
    if (streaming && stream_lost) {
        report_lost_stream();
    } else if (streaming) {
        streaming = false;
        if (!commit_stream()) { /* error set: the stream's writes are lost and reported */ }
    }
    table().close();
    locks().close();   // drops every lock of ours: open, gate, file lock, hold, reservation
    if (reserved) reserved_at_close = reserved;
    reset_state();
}

int DataFile::Impl::create_impl() {
    forget_if_inherited();
    if (mode != OpenMode::Closed) {
        fail(err::FILE_ALREADY_OPEN, name() + ": already open");
        return err::FILE_ALREADY_OPEN;
    }
    std::string n = name();
    if (n.empty()) {
        fail(err::INVALID_FILENAME, std::string(d.prefix) + ": no external name");
        return err::INVALID_FILENAME;
    }
    bind_backends();
    site::note_directory(dir_of(path));
    if (restore_pending(n)) return err::SHARING_VIOLATION;
    if (Status st = table().create(locks())) {
        fail(st);
        return st.code;
    }
    // From the moment it has its name the file is complete. When its locks
    // could not be taken first, a station that found it missing a moment
    // ago may open it before we do: then it is an existing file like any
    // other, 5, and the caller opens it too.
    int rc_open = open_impl(OpenMode::Exclusive, false, false);
    locks().drop_claim();   // the open gave up before it reached the locks (the file went again)
    if (rc_open == err::SHARING_VIOLATION) {
        fail(err::ACCESS_DENIED, path + ": created, and opened by another station at once");
        return err::ACCESS_DENIED;
    }
    return rc_open;
}

int DataFile::Impl::rebuild_impl() {
    forget_if_inherited();
    if (mode == OpenMode::Closed) {
        int c = open_impl(OpenMode::Exclusive, false, true);
        if (c != 0) {
            if (c == err::SHARING_VIOLATION) fail(err::EXCLUSIVE_REQUIRED, name() + ": in use by another station");
            return errorcode();
        }
    } else if (mode == OpenMode::Shared) {
        if (locks().upgrade(wait_ms()) != LockResult::ok) {
            fail(err::EXCLUSIVE_REQUIRED, name() + ": in use by another station");
            return err::EXCLUSIVE_REQUIRED;
        }
        mode = OpenMode::Exclusive;
    }
    if (streaming && stream_lost) {
        report_lost_stream();
        return errorcode();
    }
    if (streaming) {
        streaming = false;
        if (!commit_stream()) return errorcode();
    }
    end_read_batch();
    drop_batch();
    ++own_writes;
    if (Status st = table().rebuild(std::max(kBusyWindowMs, wait_ms()))) {
        fail(st);
        return st.code;
    }
    current = 0;
    seq_active = false;
    set_error(0);
    return 0;
}

// ------------------------------------------------------------ DataFile

DataFile::DataFile(const FileDecl& decl, void* record, char* memo) : impl_(new Impl(decl, record, memo)) {}
DataFile::~DataFile() {
    impl_->forget_if_inherited();
    if (impl_->mode != OpenMode::Closed) {
        ErrorState keep = saved_error();
        impl_->close_impl();
        restore_error(std::move(keep));
    }
    delete impl_;
}

const FileDecl& DataFile::decl() const { return impl_->d; }
void* DataFile::record() const { return impl_->rec; }
char* DataFile::memo() const { return impl_->memo; }
void DataFile::clear_buffer() {
    std::memcpy(impl_->rec, impl_->d.blank_image, impl_->d.record_length);
    if (impl_->memo) std::memset(impl_->memo, ' ', impl_->d.memo_size);
}

void DataFile::open_exclusive() { impl_->open_impl(OpenMode::Exclusive, false, false); }
void DataFile::open_shared() { impl_->open_impl(OpenMode::Shared, false, false); }

void DataFile::close() {
    impl_->forget_if_inherited();
    if (impl_->mode == OpenMode::Closed) {
        impl_->fail(err::FILE_NOT_OPEN, impl_->name() + ": not open");
        return;
    }
    set_error(0);
    impl_->close_impl();   // a failed flush leaves its error set
}

void DataFile::create() { impl_->create_impl(); }
void DataFile::rebuild_keys() { impl_->rebuild_impl(); }

OpenMode DataFile::open_mode() const { impl_->forget_if_inherited(); return impl_->mode; }
bool DataFile::is_open() const { return open_mode() != OpenMode::Closed; }
bool DataFile::opened_implicitly() const { impl_->forget_if_inherited(); return impl_->implicit; }

void DataFile::get(LONG recno) {
    Impl& m = *impl_;
    if (!m.need_open()) return;
    if (recno <= 0) {
        m.fail(err::RECORD_NOT_FOUND, m.name() + ": no record " + std::to_string(recno));
        return;
    }
    // The hold first, then the read: what is read is the record as held.
    bool new_hold = m.takes_new_hold(recno);
    if (new_hold && !m.take_hold_for(recno)) return;
    Row r;
    int got = m.fetch(recno, r);
    if (got < 0) return;
    if (got == 0) {
        if (new_hold) m.unhold_missing();
        m.fail(err::RECORD_NOT_FOUND, m.name() + ": no record " + std::to_string(recno));
        return;
    }
    if (!m.intact(r)) {
        if (new_hold) m.unhold_missing();
        return m.fail_damaged(recno);
    }
    m.fill(r);
    m.current = recno;
    set_error(0);
}

void DataFile::get(const Key& key) {
    Impl& m = *impl_;
    if (!m.need_open() || !m.own_key(key)) return;
    bool blank;
    std::string v = key_value(key, m.rec, blank);
    if (left_out(key, blank)) {
        m.fail(err::RECORD_NOT_FOUND, m.name() + ": a blank value is not in key " + std::string(key.name));
        return;
    }
    auto not_found = [&] { m.fail(err::RECORD_NOT_FOUND, m.name() + ": no record with that " + std::string(key.name)); };
    int64_t after = 0;   // damaged records with the value are passed over
    for (int tries = 0;; ++tries) {
        bool found = false;
        if (Status st = m.table().find(key.index, v, after, m.scratch, found)) return m.fail(st);
        if (!found) return not_found();
        Row r = m.scratch[0];
        if (!m.intact(r)) {
            after = r.recno;
            --tries;
            continue;
        }
        LONG recno = static_cast<LONG>(r.recno);
        if (m.takes_new_hold(recno)) {
            if (!m.take_hold_for(recno)) return;
            // Held now, perhaps after a wait for another station: read it
            // again, and look again when it was deleted or lost the value
            // meanwhile.
            int got = m.fetch(recno, r);
            if (got < 0) return;
            bool b;
            if (got == 0 || !m.intact(r) ||
                key_value(key, reinterpret_cast<const unsigned char*>(r.image.data()), b) != v) {
                m.unhold_missing();
                if (tries < 8) continue;
                return not_found();
            }
        }
        m.fill(r);
        m.current = recno;
        set_error(0);
        return;
    }
}

void DataFile::set() {
    if (!impl_->need_open()) return;
    impl_->start_seq(-1, PosKind::Ends, {}, 0, false);
    set_error(0);
}

void DataFile::set_at(LONG recno) {
    if (!impl_->need_open()) return;
    impl_->start_seq(-1, PosKind::Point, {}, recno, true);
    set_error(0);
}

void DataFile::set(const Key& key) {
    if (!impl_->need_open() || !impl_->own_key(key)) return;
    impl_->start_seq(key.index, PosKind::Ends, {}, 0, false);
    set_error(0);
}

void DataFile::set_from_buffer(const Key& key) {
    if (!impl_->need_open() || !impl_->own_key(key)) return;
    bool blank;
    impl_->start_seq(key.index, PosKind::Point, key_value(key, impl_->rec, blank), 0, false);
    set_error(0);
}

void DataFile::set_at(const Key& key, LONG recno) {
    if (!impl_->need_open() || !impl_->own_key(key)) return;
    bool blank;
    impl_->start_seq(key.index, PosKind::Point, key_value(key, impl_->rec, blank), recno, true);
    set_error(0);
}

void DataFile::next() { impl_->read_seq(+1); }
void DataFile::previous() { impl_->read_seq(-1); }

void DataFile::skip(LONG count) {
    Impl& m = *impl_;
    if (!m.need_open()) return;
    if (!m.seq_active) {
        m.fail(err::RECORD_NOT_AVAILABLE, m.name() + ": no sequence is set");
        return;
    }
    if (count == 0) {
        set_error(0);
        return;
    }
    int dir = count > 0 ? 1 : -1;
    int64_t left = count > 0 ? int64_t{count} : -int64_t{count};
    m.drop_batch();
    RowSet rows;
    Stamp unused;
    while (left > 0) {
        if (!m.refill(dir, static_cast<int>(std::min<int64_t>(left, 256)), rows, unused)) return;
        if (rows.empty()) {
            m.pos = dir > 0 ? PosKind::AfterEnd : PosKind::BeforeStart;
            break;
        }
        m.move_on(rows.back());
        left -= static_cast<int64_t>(rows.size());
    }
    set_error(0);
}

// A read-ahead that failed says nothing about the end: not at the end, so
// that the next read meets the failure and reports it (a loop that tests
// the end before each read would otherwise stop early as if all was read).
bool DataFile::eof() {
    impl_->forget_if_inherited();
    bool error;
    Row r;
    return !impl_->peek(+1, error, r) && !error;
}

bool DataFile::bof() {
    impl_->forget_if_inherited();
    bool error;
    Row r;
    return !impl_->peek(-1, error, r) && !error;
}

void DataFile::add() { impl_->add_impl(false); }
void DataFile::reserve() { impl_->add_impl(true); }

void DataFile::Impl::add_impl(bool reserve) {
    if (!need_open()) return;
    if (reserve && (streaming || reserved)) {
        fail(err::RECORD_NOT_AVAILABLE, name() + (streaming ? ": no reservation in a bulk run"
                                                            : ": a reservation of this station is still open"));
        return;
    }
    if (!begin_write(!reserve)) return;
    int64_t recno = 0;
    if (Status st = table().insert(image(), buffer_keys(), recno)) {
        end_write(false);
        return fail(st);
    }
    // A reservation is held before it can be seen: its lock is taken inside
    // the transaction that makes it, so no other station ever meets the
    // record marked and not held while its station lives.
    bool took = false;
    if (reserve) {
        if (!file_locked) {
            if (locks().hold(recno, 0) != LockResult::ok) {
                end_write(false);
                fail(err::RECORD_HELD, name() + ": record " + std::to_string(recno) + " is held by another station");
                return;
            }
            took = true;
        }
        if (Status st = table().mark_reserved(recno)) {
            end_write(false);
            if (took) locks().release(recno);
            return fail(st);
        }
    }
    if (!end_write(true)) {
        if (took) locks().release(recno);
        return;
    }
    current = static_cast<LONG>(recno);
    if (reserve) reserved = current;
    set_error(0);
}

void DataFile::put() {
    Impl& m = *impl_;
    if (!m.need_open()) return;
    if (m.current == 0) {
        m.fail(err::RECORD_NOT_AVAILABLE, m.name() + ": no current record to rewrite");
        return;
    }
    bool took;
    LONG recno = m.current;
    if (!m.lock_for_write(recno, took, true)) return;
    auto unlock_momentary = [&] { if (took) m.locks().release_for_write(recno); };
    if (!m.begin_write(true)) return unlock_momentary();
    bool found = false;
    Status st = m.table().update(recno, m.image(), m.buffer_keys(), found);
    if (st || !found) {
        m.end_write(false);
        unlock_momentary();
        if (!st) m.fail(err::RECORD_NOT_FOUND, m.name() + ": record " + std::to_string(recno) + " was deleted");
        else m.fail(st);
        return;
    }
    bool ok = m.end_write(true);
    unlock_momentary();
    if (!ok) return;
    if (m.held == recno) m.drop_hold_lock();
    if (m.reserved == recno) m.end_reservation();   // stored: an ordinary record now
    m.hold_armed = false;
    set_error(0);
}

void DataFile::del() {
    Impl& m = *impl_;
    if (!m.need_open()) return;
    if (m.current == 0) {
        m.fail(err::RECORD_NOT_AVAILABLE, m.name() + ": no current record to delete");
        return;
    }
    bool took;
    LONG recno = m.current;
    if (!m.lock_for_write(recno, took, true)) return;
    auto unlock_momentary = [&] { if (took) m.locks().release_for_write(recno); };
    if (!m.begin_write(true)) return unlock_momentary();
    bool found = false;
    Status st = m.table().remove(recno, found);
    if (st || !found) {
        m.end_write(false);
        unlock_momentary();
        if (!st) m.fail(err::RECORD_NOT_FOUND, m.name() + ": record " + std::to_string(recno) + " was deleted");
        else m.fail(st);
        return;
    }
    bool ok = m.end_write(true);
    unlock_momentary();
    if (!ok) return;
    if (m.held == recno) m.drop_hold_lock();
    if (m.reserved == recno) m.end_reservation();
    m.hold_armed = false;
    m.current = 0;
    set_error(0);
}

bool DataFile::would_duplicate() {
    Impl& m = *impl_;
    if (!m.need_open()) return false;
    for (const Key* k : m.d.keys) {
        if (!k->unique()) continue;
        bool blank;
        std::string v = key_value(*k, m.rec, blank);
        if (left_out(*k, blank)) continue;
        bool dup = false;
        if (Status st = m.table().duplicate(k->index, v, m.current, dup)) {
            m.fail(st);
            return false;
        }
        if (dup) return true;
    }
    return false;
}

void DataFile::hold(std::optional<double> seconds) {
    Impl& m = *impl_;
    if (!m.need_open()) return;
    m.hold_wait = wait_ms(seconds);
    m.hold_armed = true;
    if (m.current != 0 && m.held != m.current) {
        if (!m.take_hold_for(m.current)) {
            m.hold_armed = true;   // the next read tries again
            return;
        }
        m.hold_armed = true;       // a read of another record moves the hold there
    }
    set_error(0);
}

void DataFile::release() {
    Impl& m = *impl_;
    if (!m.need_open()) return;
    m.drop_hold_lock();
    m.hold_armed = false;
    set_error(0);
}

LONG DataFile::held() const { impl_->forget_if_inherited(); return impl_->held; }

LONG DataFile::reservation() const { impl_->forget_if_inherited(); return impl_->reserved; }

void DataFile::cancel_reservation() {
    Impl& m = *impl_;
    if (!m.need_open()) return;
    const LONG r = m.reserved;
    if (r == 0) return set_error(0);
    if (!m.begin_write()) return;
    // Only while it is still a reservation: a record stored meanwhile (by
    // whoever found it left) is kept.
    bool gone = false;
    if (Status st = m.table().remove_reserved(r, gone)) {
        m.end_write(false);
        return m.fail(st);
    }
    if (!m.end_write(true)) return;
    if (m.current == r) m.current = 0;
    if (m.held == r) m.drop_hold_lock();
    m.end_reservation();
    set_error(0);
}

bool DataFile::reserved_elsewhere() {
    Impl& m = *impl_;
    if (!m.need_open()) return false;
    const LONG r = m.current;
    if (r == 0 || r == m.reserved) return false;
    bool error;
    if (!m.marked_reserved(r, error)) return false;
    return m.locks().held_elsewhere(r);
}

std::vector<std::string> DataFile::set_aside_damaged() { return impl_->set_aside_impl(); }

std::vector<std::string> DataFile::Impl::set_aside_impl() {
    std::vector<std::string> done;
    if (!need_open()) return done;
    if (streaming) {
        fail(err::RECORD_NOT_AVAILABLE, name() + ": nothing is moved aside in a bulk run");
        return done;
    }
    std::vector<backend::Damaged> bad;
    if (Status st = table().damaged(bad)) {
        fail(st);
        return done;
    }
    if (bad.empty()) {
        set_error(0);
        return done;
    }
    if (Status st = table().keep_aside(bad)) {
        fail(st);
        return done;
    }
    // Each out of the file in a write of its own, under its record's lock,
    // and only as it was kept (a record rewritten meanwhile stays).
    const std::string q = table().quarantine_name();
    for (const backend::Damaged& r : bad) {
        const std::string which = "record " + std::to_string(r.recno) + " (" + r.why + ")";
        bool took;
        if (r.recno <= 0 || r.recno > INT32_MAX || !lock_for_write(static_cast<LONG>(r.recno), took)) {
            set_error(0);
            done.push_back(which + ": kept in " + q + ", but held by another station: left in the file for now");
            continue;
        }
        bool ok = begin_write();
        if (ok) {
            Status st = table().remove_damaged(r);
            if (st) fail(st);
            ok = end_write(!st);
        }
        if (took) locks().release(r.recno);
        if (!ok) return done;   // the error stands; the rest stay for the next repair
        if (current == r.recno) current = 0;
        done.push_back(which + ": moved aside into " + q);
    }
    set_error(0);
    return done;
}

LONG DataFile::drop_orphans() {
    Impl& m = *impl_;
    if (!m.need_open()) return 0;
    LONG n = m.sweep_orphans();
    if (n < 0) return 0;
    set_error(0);
    return n;
}
LONG DataFile::pointer() const { impl_->forget_if_inherited(); return impl_->current; }

LONG DataFile::records() {
    Impl& m = *impl_;
    m.forget_if_inherited();
    if (m.mode == OpenMode::Closed) {
        if (m.open_impl(OpenMode::Exclusive, true, false) != 0) return 0;
    }
    if (m.own_writes == m.count_writes && m.table().unchanged_since(m.count_stamp)) {
        set_error(0);
        return m.count_cache;
    }
    Stamp v;
    int64_t kept = 0;
    if (Status st = m.table().count(kept, v)) {
        m.fail(st);
        return 0;
    }
    LONG n = static_cast<LONG>(kept);
    m.count_cache = n;
    m.count_stamp = v;
    m.count_writes = m.own_writes;
    set_error(0);
    return n;
}

LONG DataFile::next_record_number() {
    Impl& m = *impl_;
    if (!m.need_open()) return 0;
    int64_t n = 0;
    if (Status st = m.table().next_recno(n)) {
        m.fail(st);
        return 0;
    }
    set_error(0);
    return n > INT32_MAX ? 0 : static_cast<LONG>(n);
}

void DataFile::raise_next_record_number(LONG n) {
    Impl& m = *impl_;
    if (!m.need_open()) return;
    if (m.mode != OpenMode::Exclusive && !m.file_locked)
        return m.fail(err::EXCLUSIVE_REQUIRED, m.name() + ": raising the next record number needs the file to itself");
    if (n <= 1) return set_error(0);   // every file gives 1 or above
    if (!m.begin_write()) return;
    if (Status st = m.table().raise_next_recno(n)) {
        m.end_write(false);
        return m.fail(st);
    }
    if (m.end_write(true)) set_error(0);
}

void DataFile::begin_reads() {
    Impl& m = *impl_;
    m.forget_if_inherited();
    if (m.read_batch || m.mode == OpenMode::Closed || m.streaming) return;
    const int keep = errorcode();
    std::string detail = keep ? std::string(error_detail()) : std::string();
    // Where the backend offers one (in SQLite: WAL only, see the header).
    if (m.table().begin_reads()) m.read_batch = true;
    if (keep) set_error(keep, std::move(detail));
    else set_error(0);
}

void DataFile::end_reads() { impl_->end_read_batch(); }

void DataFile::lock(std::optional<double> seconds) {
    Impl& m = *impl_;
    if (!m.need_open()) return;
    if (m.file_locked) {
        set_error(0);
        return;
    }
    const int64_t own[] = {m.held, m.reserved};
    bool records_held = false;
    if (m.locks().lock_file(wait_ms(seconds), own, records_held) != LockResult::ok) {
        m.fail(err::FILE_LOCKED, m.name() + (records_held ? ": another station holds a record of it" : ": locked by another station"));
        return;
    }
    m.file_locked = true;
    set_error(0);
}

void DataFile::unlock() {
    Impl& m = *impl_;
    if (!m.need_open()) return;
    set_error(0);
    if (m.streaming) flush();
    ErrorState keep = saved_error();
    if (m.file_locked) {
        const int64_t own[] = {m.held, m.reserved};
        m.locks().unlock_file(own);   // the hold's and the reservation's locks stay
        m.file_locked = false;
    }
    m.stream_took_lock = false;
    restore_error(std::move(keep));
}

bool DataFile::locked() const { impl_->forget_if_inherited(); return impl_->file_locked; }

void DataFile::stream() {
    Impl& m = *impl_;
    if (!m.need_open()) return;
    if (m.streaming) {
        set_error(0);
        return;
    }
    if (!m.file_locked) {
        lock();
        if (errorcode()) return;
        m.stream_took_lock = true;
    }
    if (!m.begin_txn()) {
        ErrorState keep = saved_error();
        if (m.stream_took_lock) unlock();
        restore_error(std::move(keep));
        return;
    }
    m.table().begin_bulk();
    m.stream_lost = 0;
    m.streaming = true;
    set_error(0);
}

void DataFile::flush() {
    Impl& m = *impl_;
    if (!m.need_open()) return;
    set_error(0);
    if (m.streaming) {
        ++m.own_writes;
        bool ok;
        if (m.stream_lost) {
            ok = m.report_lost_stream();
        } else {
            m.streaming = false;
            ok = m.commit_stream();
        }
        if (!ok) {
            ErrorState keep = saved_error();
            if (m.stream_took_lock) unlock();
            restore_error(std::move(keep));
            return;
        }
    } else if (m.stream_took_lock && m.table().in_transaction()) {
        m.table().rollback();
        m.table().end_bulk();
    }
    if (m.stream_took_lock) {
        unlock();
        m.stream_took_lock = false;
    }
    set_error(0);
}

bool DataFile::streaming() const { impl_->forget_if_inherited(); return impl_->streaming; }

std::vector<std::string> DataFile::integrity_check() {
    return check_data_file(impl_->d, data_file_path(impl_->d));
}

// ------------------------------------------------------------ registry

DataFile& file(const FileDecl& d) {
    // One DataFile per declaration, made on first use and kept for the process.
    static std::unordered_map<const FileDecl*, std::unique_ptr<DataFile>> files;
    auto& slot = files[&d];
    if (!slot) slot = std::make_unique<DataFile>(d, d.record, d.memo);
    return *slot;
}

}  // namespace kova
