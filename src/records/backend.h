// What the record store needs of a storage engine: a table backend (one per
// open data file) and a lock manager (the sharing, holds and bulk-run locks
// of that file). The store's core (store.cpp) keeps everything else: the
// DataFile API, sequences and their read-ahead, holds and reservations as
// the API sees them, the error codes. A backend reports failures as
// store error codes (each through one table of mappings: SQLite's result
// codes in an ErrorMap, PostgreSQL's SQLSTATEs in postgres/pq.cpp) with a
// readable detail, and knows nothing of buffers or sequences.
//
// Terms:
//   record number  1 .. INT32_MAX, never given twice in a file.
//   key value      the memcmp-ordered bytes of a key over an image
//                  (keys.h); a key that leaves blanks out stores no value
//                  (absent) for a blank one, and such records are not in
//                  that key's order at all.
//   entry          (key value, record number): a key's order is the order
//                  of its entries, byte-wise on the value, then by number.
//   write          one insert, update or delete, each in a transaction of
//                  its own, or all in the one transaction of a bulk run.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/filedecl.h"

namespace kova::backend {

// Momentary write contention (another station's commit) is always ridden
// out for this long, whatever the wait time.
constexpr int64_t kBusyWindowMs = 10000;

// A failure in the store's terms: code 0 is success.
struct Status {
    int code = 0;
    std::string detail;   // what failed, readable, naming the file
    explicit operator bool() const { return code != 0; }
    static Status ok() { return {}; }
};

// One backend's failures in the store's codes: a table of these per backend,
// looked up by map_error (first match wins; `mask` picks the bits of the
// backend's code that are compared).
struct ErrorMap {
    long from;
    int to;
    long mask = ~0L;
};
int map_error(std::span<const ErrorMap> table, long code, int fallback);

// Sleeps a short, growing, jittered interval between two tries of a
// contended operation: retry loops of several stations then interleave
// instead of starving one of them.
void backoff(int attempt);

// A row read: views into the RowSet that holds it (valid until it is
// cleared or filled again).
struct Row {
    int64_t recno = 0;
    std::string_view key;     // the key value of the sequence's key ("" in record order)
    std::string_view image;
    std::string_view memo;
};

// Rows read, column by column in one buffer each: filled in order and read
// back in order, its buffers reused by the next fill, so that a long
// sequence allocates nothing once its batches have reached full size.
class RowSet {
public:
    void add(int64_t recno, std::string_view key, std::string_view image, std::string_view memo) {
        recno_.push_back(recno);
        key_.take(key);
        image_.take(image);
        memo_.take(memo);
    }
    void clear() {
        recno_.clear();
        key_.clear();
        image_.clear();
        memo_.clear();
    }
    bool empty() const { return recno_.empty(); }
    std::size_t size() const { return recno_.size(); }
    Row operator[](std::size_t k) const { return {recno_[k], key_.at(k), image_.at(k), memo_.at(k)}; }
    Row back() const { return (*this)[size() - 1]; }

private:
    struct Column {
        std::string data;
        std::vector<uint32_t> end;   // end of value i in data
        void clear() {
            data.clear();
            end.clear();
        }
        void take(std::string_view v) {
            data.append(v.data(), v.size());
            end.push_back(static_cast<uint32_t>(data.size()));
        }
        std::string_view at(std::size_t k) const {
            std::size_t b = k ? end[k - 1] : 0;
            return {data.data() + b, end[k] - b};
        }
    };
    std::vector<int64_t> recno_;
    Column key_, image_, memo_;
};

// Where a keyset batch starts. key < 0: record-number order (the value is
// unused). from_end: at the first entry (forward) or the last (backward).
// Otherwise forward reads the entries >= (value, recno), backward those
// <= (value, recno).
struct Position {
    int key = -1;
    bool from_end = true;
    std::string_view value;
    int64_t recno = 0;
};

// What a data file looked like at a moment, as far as telling whether any
// station (or another open of this process) has committed since: a
// backend's own picture (bytes of shared memory, a version, a counter row).
// A stamp that is not valid is never "unchanged".
struct Stamp {
    bool valid = false;
    int64_t version = -1;
    std::array<unsigned char, 96> bytes{};
    // The read batch it was taken in (0: none). Once that batch has ended,
    // a backend says "unchanged" of it only when it knows that nobody has
    // committed since the batch's snapshot, whose rows it describes.
    uint64_t reads = 0;
};

// How old a read-ahead may be when it is served, unless the program says
// otherwise (set_read_ahead_age): a next or previous shows the file as it
// stood at most this long ago (ms) where asking the backend costs a round
// trip; where it costs nothing, always as it stands. A tenth of a second
// is below what a person at a station can tell, and a walk of a table
// reads thousands of rows in it.
inline constexpr int64_t kReadAheadMaxAgeMs = 100;

// The key values of a record to be written: value[i] for key i, absent when
// the key leaves this (blank) value out.
struct KeyValues {
    std::vector<std::string> value;
    std::vector<bool> present;
};

// The image and memo of a write. memo: null for a DataFile without a memo
// buffer (an update then leaves the stored memo as it is).
struct Image {
    const unsigned char* image = nullptr;
    std::size_t image_size = 0;
    const char* memo = nullptr;
    std::size_t memo_size = 0;
};

// A damaged record: an image not of the record length, or a memo longer
// than the memo; kept byte for byte.
struct Damaged {
    int64_t recno = 0;
    std::string image, memo;
    bool memo_null = true;
    std::string why;
};

class LockManager;

// One open data file's rows. Every operation but the transaction ones runs
// in the current transaction when one is open, else in one of its own.
class Table {
public:
    virtual ~Table() = default;

    // Before any lock: whether there is a data file to open at all. 0, or
    // 2 (none), 3 (no such directory), 5 (cannot be looked at), 53 (not a
    // file).
    virtual Status locate() = 0;
    // Makes a new, empty data file; never replaces one (5 when one
    // exists, also one another station made a moment ago). Just before the
    // file can be seen it takes locks.claim_new(), so that the open which
    // follows is the creator's.
    virtual Status create(LockManager& locks) = 0;
    // Judges the stored file (ours, of this declaration, keys in order
    // unless for_rebuild) and connects for reading and writing; nothing is
    // written to a file that is not judged ours.
    virtual Status open(bool for_rebuild) = 0;
    virtual void close() = 0;
    // A process that forked: the child lets go of the parent's connection
    // without touching it.
    virtual void forget() = 0;

    // ---------------------------------------------------------- reads
    // Record recno into out (cleared first); found false when none.
    virtual Status get(int64_t recno, RowSet& out, bool& found) = 0;
    // The first entry of key with this value whose record number is above
    // `after`, into out; found false when none.
    virtual Status find(int key, std::string_view value, int64_t after, RowSet& out, bool& found) = 0;
    // Up to limit rows from pos in direction dir (+1 forward, -1 backward)
    // into out (cleared first), in the order met. With a key, each row carries its key value.
    // at: the change stamp of the file as it was when the rows were read
    // (or just before), so that a read-ahead knows what it shows.
    virtual Status scan(const Position& pos, int dir, int limit, RowSet& out, Stamp& at) = 0;
    // Whether another record (not except) has value in unique key `key`.
    virtual Status duplicate(int key, std::string_view value, int64_t except, bool& dup) = 0;
    // The number of records, without a walk of the table where the file
    // keeps its count (the running bulk run's own writes included); at as
    // for scan.
    virtual Status count(int64_t& n, Stamp& at) = 0;
    // The change stamp now, and whether nobody committed since st.
    virtual Stamp stamp() = 0;
    virtual bool unchanged_since(const Stamp& st) = 0;
    // Whether nobody committed since st, as far as the backend saw within
    // the last max_age_ms milliseconds: a backend whose exact answer costs a
    // round trip to a server may answer from what it saw that recently (a
    // read-ahead then shows the file as it stood at most that long ago); one
    // whose exact answer is cheap answers exactly. When it says "unchanged"
    // it may bring st up to date (the same file, as of now), so that the
    // next question is answered without asking again.
    virtual bool recently_unchanged(Stamp& st, int64_t max_age_ms) = 0;

    // ---------------------------------------------------------- writes
    // recno: the new record's number (INT32_MAX at most: 49 when used up).
    virtual Status insert(const Image& im, const KeyValues& keys, int64_t& recno) = 0;
    virtual Status update(int64_t recno, const Image& im, const KeyValues& keys, bool& found) = 0;
    virtual Status remove(int64_t recno, bool& found) = 0;
    // The number the next insert gets: one above every number the file
    // ever gave (1 for a new file); INT32_MAX + 1 when they are used up.
    virtual Status next_recno(int64_t& n) = 0;
    // Makes the next insert get n at the least (1 .. INT32_MAX); a lower n
    // changes nothing. The caller has the file to itself.
    virtual Status raise_next_recno(int64_t n) = 0;

    // ---------------------------------------------------- transactions
    // A write transaction; contention with other stations' commits is
    // ridden out for up to wait_ms (32 when it lasts).
    virtual Status begin(int64_t wait_ms) = 0;
    // A write transaction of one statement: one insert, update or remove
    // (or remove_reserved, remove_damaged), then commit() or rollback().
    // The backend may run it as that statement's own transaction, in fewer
    // round trips; the statement then reports what begin() would have
    // (contention, the gate's wait).
    virtual Status begin_one(int64_t wait_ms) { return begin(wait_ms); }
    // Commits; on a failure the transaction is rolled back.
    virtual Status commit(int64_t wait_ms) = 0;
    virtual void rollback() = 0;
    virtual bool in_transaction() = 0;
    // A bulk run: one transaction of many writes. begin_bulk() after
    // begin(); the backend may keep what costs per write (the kept count)
    // for the end: settle_bulk() writes it, before commit() (on a failure
    // it rolls back). end_bulk() after the commit or the rollback, or when
    // the transaction was lost.
    virtual void begin_bulk() = 0;
    virtual Status settle_bulk() = 0;
    virtual void end_bulk() = 0;
    // Whether the backend gave up the open transaction on its own (disk
    // full, an I/O error): code and the backend's message.
    virtual bool transaction_lost(Status& why) = 0;
    // A read transaction shared by the reads that follow (one snapshot);
    // false when the backend does not offer one here (then nothing began).
    virtual bool begin_reads() = 0;
    virtual void end_reads() = 0;

    // ----------------------------------------------------- reservations
    virtual Status mark_reserved(int64_t recno) = 0;
    virtual Status is_reserved(int64_t recno, bool& marked) = 0;
    virtual Status reserved(std::vector<int64_t>& out) = 0;
    // Deletes recno and its mark while it is still marked; removed: the
    // record went.
    virtual Status remove_reserved(int64_t recno, bool& removed) = 0;

    // ------------------------------------------------------ maintenance
    virtual Status damaged(std::vector<Damaged>& out) = 0;
    // Keeps rows in the file's quarantine (durably, before they leave).
    virtual Status keep_aside(const std::vector<Damaged>& rows) = 0;
    // Deletes recno if it is still as kept (image unchanged).
    virtual Status remove_damaged(const Damaged& r) = 0;
    // Recomputes every key from the records (the damaged ones kept aside
    // first and left out); record numbers and the counter kept. Needs the
    // file to itself; wait_ms as for begin().
    virtual Status rebuild(int64_t wait_ms) = 0;
    // Where the quarantine is, for messages.
    virtual std::string quarantine_name() const = 0;
};

// The locks of one data file: sharing, the write gate, the whole-file lock
// of a bulk run, record holds. Locks belong to this LockManager (another
// one, in this process or another, conflicts with it) and go when it is
// closed or its process dies.
class LockManager {
public:
    enum class Result { ok, busy, error };
    virtual ~LockManager() = default;

    // Ready to lock (0 or the store's code, with why).
    virtual Status attach() = 0;
    virtual void close() = 0;
    // A forked child: the parent's locks are left alone.
    virtual void forget() = 0;

    // The open: shared or exclusive, waiting up to wait_ms (and a moment
    // more while a new file's creator still has it, at least busy_ms).
    virtual Result open(bool exclusive, int64_t wait_ms, int64_t busy_ms) = 0;
    // From shared to exclusive.
    virtual Result upgrade(int64_t wait_ms) = 0;
    // create(): the new file is the creator's before it can be seen;
    // the open that follows then already has it (see open()).
    virtual bool claim_new() = 0;
    virtual bool take_claim() = 0;   // true once: the open is already ours
    virtual void drop_claim() = 0;

    // Every write passes the gate: it waits while another station's bulk
    // run has the file.
    virtual Result enter_write(int64_t wait_ms) = 0;
    virtual void leave_write() = 0;
    // Whether another station's bulk run has the file now.
    virtual bool bulk_elsewhere() = 0;

    // The whole-file lock of a bulk run: no station writes or holds while
    // it stands; busy while another bulk run has the file or any record is
    // held elsewhere (records_held tells which). own: the records this
    // manager holds, kept held when the lock cannot be had.
    virtual Result lock_file(int64_t wait_ms, std::span<const int64_t> own, bool& records_held) = 0;
    // Ends it, keeping the record locks of keep (held, reserved).
    virtual void unlock_file(std::span<const int64_t> keep) = 0;

    // A record hold (write lock on recno), and its end.
    virtual Result hold(int64_t recno, int64_t wait_ms) = 0;
    virtual void release(int64_t recno) = 0;
    // A put's or delete's momentary lock on a record not held: as hold()
    // for the length of the next write. A backend may take it in that
    // write's own transaction instead (its refusal then comes from the
    // write's statement as RECORD_HELD, after the same wait).
    virtual Result hold_for_write(int64_t recno, int64_t wait_ms) { return hold(recno, wait_ms); }
    virtual void release_for_write(int64_t recno) { release(recno); }
    // Whether another holder has recno.
    virtual bool held_elsewhere(int64_t recno) = 0;
};

// A data file as it stood in one committed state, for whole-file copies
// (see FileSnapshot).
class Snapshot {
public:
    virtual ~Snapshot() = default;
    // "" or what failed; shared: laid out as a live data file of a local
    // directory is, else as one self-contained file.
    virtual std::string copy_to_new_file(const std::string& dst, bool shared) const = 0;
};

// Exclusive use of a data file without opening it (see FileClaim).
class Claim {
public:
    virtual ~Claim() = default;
};

}  // namespace kova::backend
