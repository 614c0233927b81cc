// The record store: keyed, record-numbered files shared between stations.
//
// A DataFile is one data file as this process sees it: its declaration, its
// record buffer (the global buffer of the file, or one of the caller's), and
// the per-file state: open mode, current record number, current sequence,
// the record held. Every operation sets the global error code (errors.h):
// 0 on success, the documented code on failure, and the program goes on.
// Pure queries (eof, bof, pointer, would_duplicate, is_open) leave the code
// alone unless they themselves fail.
//
// Files live in the data directory (default: the current directory), one
// file per data file under its external name. Several processes on one host
// may use a directory at once; sharing, holds and file locks work between
// processes and between DataFile objects of one process alike.
//
// Record numbers start at 1 and are never reused; 0 means "none".
//
// Sequences. set...() positions a sequence and reads nothing; next() and
// previous() read from the position and leave the sequence ON the record
// read, so a following next() reads the record after it and a previous()
// the record before it. A positioned set is inclusive in both directions:
// after set_from_buffer(key) next() reads the first entry whose key value is
// >= the buffer's, previous() the last entry whose value is <= it. After a
// plain set(key) next() reads the first entry and previous() the last.
// Sequences remember their place by (key value, record number), so records
// that other stations add, change or delete meanwhile never derail them: a
// deleted record is simply not met again, a new one is met where it belongs.
// eof() is true when next() has no record to read from the position (after
// next() read the last one), bof() likewise for previous(); both are true
// when no sequence is set or the file is closed, and false when looking
// ahead failed (the error is set, and the next read reports it too).
//
// Holds. hold() marks the current record (or, without one, the next record
// read) as held by this DataFile; another DataFile (another station) then
// gets 43 from hold() and from reads taken under a hold, and waits as the
// wait time says before it gives up. Reads without hold ignore holds; put()
// and del() of a record held elsewhere wait and then fail with 43. A hold
// ends with release(), put(), del(), close() or the holder's death.
//
// Reservations. reserve() adds the buffer as a new record that is held by
// this DataFile from before any other station can see it, and marked as a
// reservation: a number taken for a record still being filled in. It lives
// while its station does: put() of it (by anyone) makes it an ordinary
// record, del() or cancel_reservation() takes it back; release() and the end
// of a bulk run leave it held. A reservation whose station is gone (the
// process died, or closed the file and did not open it again) is an orphan:
// every open of the file and drop_orphans() remove orphans with their
// records, and the check reports them (reservations_of).
//
// Wait time. Off by default. While set, an operation that meets a file locked
// by another station or a record held by another station retries for up to
// that long before it fails. Momentary write contention between stations is
// always ridden out (a few seconds) whatever the wait time.
//
// In short (the application's global buffer TRA and its DataFile file(TRA)):
//   DataFile& f = file(TRA);
//   f.open_shared();                       // 2: missing -> f.create()
//   TRA.DOC_NUMBER = 17; f.get(TRA.DOC_KEY);        // 35 when none
//   f.set(TRA.SUPER_KEY);                  // date order
//   while (!f.eof()) { f.next(); ... }     // check errorcode() after next()
//   f.clear_buffer(); TRA.DOC_NUMBER = 18; f.add();  // 40 on a duplicate
//   f.hold(0.1); f.get(recno);             // 43: held elsewhere
//   ... change TRA ...; f.put();           // releases the hold
//   f.stream(); ... many add() ...; f.flush();      // one transaction
//   f.close();
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <initializer_list>
#include <vector>

#include "records/filedecl.h"
#include "records/errors.h"

namespace kova {

// ------------------------------------------------------------ global state

// The directory of the data files ("" = the current directory).
void set_data_directory(std::string dir);
const std::string& data_directory();
// The full path of a data file in the data directory.
std::string data_file_path(const FileDecl& decl);

// The wait time for busy files and held records: seconds (kept in tenths),
// or std::nullopt for no waiting (the initial state).
void set_wait_time(std::optional<double> seconds);
std::optional<double> wait_time();

// How old (ms) a record served from a sequence's read-ahead may be where
// the backend's exact answer to "changed since?" costs a round trip to a
// database server: a next or previous shows the file as it stood at most
// this long ago (a record another station deleted in that moment may still
// be read; reading it by number then finds it gone). 0: every next asks.
// Where the answer is free (the SQLite files) every read sees the file as
// it stands, whatever this says. The initial age is
// backend::kReadAheadMaxAgeMs.
void set_read_ahead_age(int64_t ms);
int64_t read_ahead_age();

// While it lives, the wait time is at least `seconds` (a longer one is
// kept); the setting it found comes back when it ends, also when an
// exception passes through.
class WaitAtLeast {
public:
    explicit WaitAtLeast(double seconds) : before_(wait_time()) {
        if (!before_ || *before_ < seconds) set_wait_time(seconds);
    }
    ~WaitAtLeast() { set_wait_time(before_); }
    WaitAtLeast(const WaitAtLeast&) = delete;
    WaitAtLeast& operator=(const WaitAtLeast&) = delete;

private:
    std::optional<double> before_;
};

// A warning about the data directory in force (for instance: it is on a
// network file system, so the files use the rollback journal instead of WAL
// and every station of the directory must run on one host), in at most 80
// characters; "" when none. The directory is looked at once. The store never
// prints: the program shows it once at start-up, kova-admin check in its
// report.
std::string store_warning();

// For tests: treat every data directory as one on a network file system
// (rollback journal instead of WAL, and the warning above).
void treat_directories_as_network(bool on);

enum class OpenMode { Closed, Shared, Exclusive };

class DataFile {
public:
    // A DataFile over the caller's buffer (image of decl.record_length bytes,
    // memo of decl.memo_size characters or null).
    DataFile(const FileDecl& decl, void* record, char* memo);
    ~DataFile();   // closes the file
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    const FileDecl& decl() const;
    void* record() const;   // the record buffer
    char* memo() const;     // the memo buffer (null without memo)
    void clear_buffer();    // blanks and zeros, memo blank

    // -------------------------------------------------------- open / close
    // 0; 2 no data file; 3 no such directory; 4 no file descriptor free;
    // 5 the directory or lock file refuses us; 46 keys damaged or missing (the file stays closed);
    // 51 already open (also when opened implicitly); 73 memo store missing;
    // 53 not a KOVA data file; 27 a KOVA file of another kind; 36 damaged;
    // 64 another station has it open in a conflicting mode (after the wait).
    void open_exclusive();
    void open_shared();
    // 0; 37 when not open. Ends a bulk run (flushes), releases the hold.
    void close();
    // Creates an empty data file and leaves it open exclusively. Never
    // replaces an existing file: 5 when one exists at the name, also when
    // another station created it a moment ago (then open that one).
    void create();
    // Recomputes every key from the records. Needs exclusive use: a closed
    // file is opened exclusively and left open so; a shared one is taken
    // exclusively when no other station has it, else 63.
    void rebuild_keys();

    OpenMode open_mode() const;
    bool is_open() const;
    bool opened_implicitly() const;

    // ---------------------------------------------------------- reading
    // Fills the buffer with record recno and makes it current; 35 if none.
    void get(LONG recno);
    // Reads the first record (lowest record number) whose key value equals
    // the value built from the buffer's key fields; 35 if none.
    void get(const Key& key);

    // ------------------------------------------------------- sequences
    void set();                                  // record-number order, both ends
    void set_at(LONG recno);                     // record-number order at recno
    void set(const Key& key);                    // key order, both ends
    void set_from_buffer(const Key& key);        // key order at the buffer's key value
    void set_at(const Key& key, LONG recno);     // key order at the entry (buffer's value, recno)
    // Read the next / previous record of the sequence into the buffer and
    // make it current; 33 when there is none (or no sequence is set).
    void next();
    void previous();
    // Moves the position by count records (negative: backwards) without
    // reading; stops at either end.
    void skip(LONG count);
    bool eof();
    bool bof();

    // ---------------------------------------------------------- writing
    // Appends the buffer as a new record (it becomes current); 40 and nothing
    // added when a unique key would be duplicated.
    void add();
    // Rewrites the current record from the buffer; 33 no current record;
    // 35 it was deleted meanwhile; 40 duplicate; 43 held elsewhere.
    void put();
    // Deletes the current record (afterwards none is current; the sequence
    // keeps its place); 33 no current record; 35 gone; 43 held elsewhere.
    void del();
    // Adds the buffer as a new record like add() and makes it this
    // DataFile's reservation (see above); 40 on a duplicate, 33 inside a bulk
    // run or while a reservation of this DataFile is still open.
    void reserve();
    // The record number of this DataFile's reservation, 0 when none.
    LONG reservation() const;
    // Deletes the record of the reservation while it is still one (a record
    // another station stored meanwhile is kept) and lets go of it.
    void cancel_reservation();
    // Whether the current record is a reservation that another station
    // (another DataFile) holds: a record being added there.
    bool reserved_elsewhere();
    // Moves the file's damaged records (an image not of the record length, a
    // memo longer than the memo; every read passes them over) into its
    // quarantine file NAME-quarantine, where they are kept byte for byte,
    // and out of the file; one line per record on what was done. A key
    // rebuild does the same first. Error set when the quarantine cannot be
    // written (then nothing leaves the file).
    std::vector<std::string> set_aside_damaged();
    // Removes every reservation whose station is gone; the number removed.
    // A file locked by another station's bulk run is left for later.
    LONG drop_orphans();
    // Would storing the buffer break a unique key? The current record does
    // not count (a rewrite never duplicates itself); with no current record
    // this is the question for an add.
    bool would_duplicate();

    // --------------------------------------------------- record numbers
    // The number the next add will get: one above every number the file
    // ever gave (1 for a new file), also when the records that had the
    // highest ones were deleted since; 0 when the numbers are used up (the
    // file gave 2147483647). 37 when not open.
    LONG next_record_number();
    // Makes the next add get n at the least (1 .. 2147483647): the numbers
    // below n are never given by this file afterwards. A lower n changes
    // nothing, so no number is ever given twice. For a file this DataFile
    // has to itself (open exclusively, or in its bulk run; else 63). In a
    // bulk run it is one of the run's writes; kept in PostgreSQL even when
    // the run is rolled back (as numbers given in it are). 37 when not open.
    void raise_next_record_number(LONG n);

    // ------------------------------------------------------------ holds
    // Holds the current record, or the next one read when there is none (the
    // read then fails with 43 and fills nothing if another station holds
    // it). seconds: how long to wait for a record held elsewhere, in whole
    // seconds (0.1 is 0); the wait time, when set and longer, wins.
    void hold(std::optional<double> seconds = std::nullopt);
    void release();
    LONG held() const;   // the record held, 0 when none

    // ------------------------------------------------------ state queries
    LONG pointer() const;   // current record number, 0 when none
    // Number of records; opens a closed file implicitly (exclusively).
    LONG records();

    // -------------------------------------------------------- bulk runs
    // lock(): locks the whole file against other stations' writes and holds
    // (waiting as the wait time or the given seconds say); 32 when another
    // station has it locked or holds a record.
    void lock(std::optional<double> seconds = std::nullopt);
    void unlock();          // flushes a pending stream first
    bool locked() const;
    // stream(): deferred writing. The following writes form one transaction
    // that flush() commits (and ends): all of them or none survive a crash.
    // Takes the file lock for the duration when it is not already held.
    // While it runs, the file's connection may keep up to 256 MB of pages in
    // memory (given back at its end, to the system too).
    void stream();
    void flush();
    bool streaming() const;

    // ------------------------------------------------------ read batches
    // begin_reads(): the reads that follow share one read transaction (one
    // snapshot, taken by the first of them) instead of paying for one each:
    // for a run of many reads with no wait for a key between them (a walk
    // over a million records). end_reads() ends it; so do a write, a stream
    // and close(). Does nothing inside a write transaction or a stream, and
    // under the rollback journal, where a reader would keep other stations'
    // writes out. Other stations' changes stay unseen while it lasts: end it
    // (and begin again) every few thousand records, never keep it across a
    // key wait. Neither call changes the error code.
    void begin_reads();
    void end_reads();

    // ------------------------------------------------------- maintenance
    // The full check of this file on disk (see check_data_file).
    std::vector<std::string> integrity_check();

    struct Impl;
private:
    Impl* impl_;
};

// A read batch of one or more files for a scope (see begin_reads);
// renew() ends it and begins the next, so that a long walk sees other
// stations' changes and keeps no snapshot for long.
class ReadBatch {
public:
    explicit ReadBatch(std::initializer_list<DataFile*> files) : files_(files) { begin(); }
    ~ReadBatch() { end(); }
    ReadBatch(const ReadBatch&) = delete;
    ReadBatch& operator=(const ReadBatch&) = delete;
    void renew() {
        end();
        begin();
    }

private:
    void begin() {
        for (DataFile* f : files_) f->begin_reads();
    }
    void end() {
        for (DataFile* f : files_) f->end_reads();
    }
    std::vector<DataFile*> files_;
};

// The process's DataFile of a declaration, over the global buffer.
DataFile& file(const FileDecl& decl);
inline DataFile& file(const Key& key) { return file(*key.file); }
template <class Buffer>
    requires requires(const Buffer& b) { decl_of(b); }
DataFile& file(const Buffer& buffer) { return file(decl_of(buffer)); }

// While a file of this name stands in the data directory, a restore of the
// data files is unfinished (kova-admin restore writes it once the backup's
// files are staged and removes it once every file is switched): some files
// may be the backup's and the others not. No data file of the directory is
// opened or created meanwhile: open and create fail with 64 and say so. The
// next kova-admin restore finishes the switch (or puts the files back).
inline constexpr const char* RESTORE_MARKER = "RESTORE.PENDING";
// The marker's path in the data directory.
std::string restore_marker_path();

// Exclusive use of a data file without opening it: while a FileClaim lives,
// no station opens or creates the file (they get 64, as for a file opened
// exclusively), and the claim itself fails (64) while any station, this
// process included, has it open. It holds no connection to the database, so
// the file may be replaced as a whole (renamed over) meanwhile. The lock
// file is made when missing. code(): 0, 64, or the error of the lock file.
class FileClaim {
public:
    explicit FileClaim(const FileDecl& decl);
    ~FileClaim();
    FileClaim(const FileClaim&) = delete;
    FileClaim& operator=(const FileClaim&) = delete;
    int code() const { return code_; }
    const std::string& detail() const { return detail_; }

private:
    struct Lock;
    Lock* lock_;
    int code_ = 0;
    std::string detail_;
};

// Whole-file copies of data files, for backup and restore. A FileSnapshot
// shows a data file as it stood in one committed state (the moment it was
// taken), whatever other stations commit meanwhile: taking the snapshots of
// several files one after the other and copying afterwards gives copies of
// them as they all stood within a few milliseconds. A copy is laid out
// alone (one self-contained file, to archive or move) or shared (as a live
// data file of a local directory is, ready for stations at once). wait_ms:
// how long another station's lock (a commit, a checkpoint) is waited for.
enum class CopyLayout { alone, shared };
class FileSnapshot {
public:
    FileSnapshot(const std::string& path, int64_t wait_ms);
    ~FileSnapshot();
    FileSnapshot(const FileSnapshot&) = delete;
    FileSnapshot& operator=(const FileSnapshot&) = delete;
    // "" when the snapshot stands, else what failed (naming the file).
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }
    // Writes the snapshot into a new file at dst (nothing may stand there),
    // and checks the copy's integrity. "" or what failed; a failed copy
    // leaves nothing at dst.
    std::string copy_to_new_file(const std::string& dst, CopyLayout layout = CopyLayout::alone) const;

private:
    struct Impl;
    Impl* impl_;
    std::string path_, error_;
};
// The layout of the data file at path (alone also when it cannot be read).
CopyLayout layout_of(const std::string& path, int64_t wait_ms);
// "ok" when the storage engine's own integrity check finds nothing wrong
// with the file at path, otherwise the first problems it lists, or why the
// file could not be read.
std::string stored_integrity(const std::string& path, int64_t wait_ms);
// The size of the data file's content in bytes; -1 when it cannot be read.
long long stored_bytes(const std::string& path, int64_t wait_ms);

// A restore into a site that keeps its data files in a database: the
// backup's records are first filled into the same files of a staging site
// (a directory whose site file names another schema of the same database),
// then each file is switched by replace_from_staged: in one transaction,
// every record of data file d of the data directory is replaced by the
// staged file's (numbers, images, memos), and the staged file is removed.
// The file's next record number is the higher of the two, so no number it
// ever gave is given again. replaced: false when there was no staged file
// (switched already). "" or what failed (then the file is as it was).
std::string replace_from_staged(const FileDecl& d, const std::string& staged_dir, bool& replaced);
// Removes data file d of the staging site staged_dir with its records,
// when there is one. "" or what failed.
std::string discard_staged(const FileDecl& d, const std::string& staged_dir);
// Once every file of the staging site staged_dir is switched or removed,
// the staging site's place in the database goes too (nothing for a staging
// site of SQLite files). "" or what failed.
std::string discard_staging_site(const std::string& staged_dir);

// What a check of a data file found: one thing wrong, of a kind a caller
// can act on, with the readable text the check prints.
struct Finding {
    enum class Kind {
        missing,       // no file at the name
        refused,       // the system does not let this user read it: nothing is known of its state
        not_a_file,    // a directory, a device, a link ...
        unreadable,    // it cannot be opened (not a refusal)
        interrupted,   // a station stopped in the middle of a write: the next open rolls it back
        not_ours,      // not a KOVA data file, or one of another file's records, or its records or memo store missing
        damaged,       // the storage engine's own check fails, or the records cannot be read
        keys,          // the keys must be rebuilt: declared differently, an index missing, a stored value wrong
        record,        // a damaged record (its number, image or memo)
        count,         // the kept record count is wrong or incomplete (rebuilding the keys mends it)
        counter,       // the record number counter is behind the records
        more,          // further findings of records or keys left out
    };
    Kind kind;
    std::string file;   // the path of the file checked
    LONG recno = 0;     // the record concerned, 0 when none
    std::string text;   // the readable finding
};

// Checks a data file on disk without changing it: the storage engine's own
// integrity check, the stored declaration against decl, every index
// present, every stored key value recomputed from its record and compared.
// Empty when the file is sound. A missing file or a file that is not ours is
// a finding.
std::vector<Finding> check_findings(const FileDecl& decl, const std::string& path);
// The texts of check_findings.
std::vector<std::string> check_data_file(const FileDecl& decl, const std::string& path);

// The reservations of a data file on disk, read without changing anything:
// held ones (being added at a station now) and orphans (their station is
// gone). Empty for a missing file or one that is not ours.
struct Reservations {
    std::vector<LONG> held, orphaned;
};
Reservations reservations_of(const FileDecl& decl, const std::string& path);

// Everything a check of a data file on disk finds, without changing
// anything (not even the lock file).
struct FileReport {
    // refused: the system does not let this user read the file (its owner
    // or mode), so nothing is known of its state.
    enum class State { sound, missing, damaged, refused };
    State state = State::sound;
    std::vector<Finding> found;          // what is wrong (check_findings); empty when sound
    std::vector<std::string> findings;   // their texts
    LONG records = -1;                   // the number of records of a sound file
    Reservations reservations;
    // The records kept in its quarantine (NAME-quarantine), one line each.
    std::vector<std::string> set_aside;
    // The lock file beside it is in the way (a directory, a link ...):
    // whatever the state, no station can open the file.
    std::vector<std::string> lock_findings;
};
FileReport examine_data_file(const FileDecl& decl, const std::string& path);

// The records kept in the quarantine of the data file at path (see
// DataFile::set_aside_damaged), one line each; the quarantine's path.
std::vector<std::string> quarantined_of(const std::string& path);
std::string quarantine_path(const std::string& path);

}  // namespace kova
