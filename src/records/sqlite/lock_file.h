// The locks of a data file in its lock file NAME-lock (OFD byte-range
// locks, see platform/filelock.h):
//   byte 0              open: read lock = open shared, write lock = open exclusively
//   byte 1              write gate: every write takes a momentary read lock,
//                       a file lock (bulk run) a write lock
//   byte 2              a new file: its creator's write lock, from just before
//                       the file gets its name until the creator closes it
//                       (an open that meets the creator's exclusive open then
//                       waits again, the wait time or the busy window if that
//                       is longer, on top of the first wait)
//   REC_BASE + recno    a hold: write lock on the record's byte; the file lock
//                       covers the whole range. A reservation is held the same
//                       way, from before its record can be seen until it ends.
#pragma once
#include <string>

#include "platform/filelock.h"
#include "records/backend.h"

namespace kova::sqlite {

constexpr int64_t OPEN_BYTE = 0;
constexpr int64_t GATE_BYTE = 1;
constexpr int64_t CREATE_BYTE = 2;
constexpr int64_t REC_BASE = int64_t{1} << 32;
constexpr int64_t REC_RANGE = int64_t{1} << 31;

std::string lock_path_of(const std::string& data_path);

class LockFileManager final : public backend::LockManager {
public:
    explicit LockFileManager(std::string data_path) : path_(lock_path_of(data_path)) {}

    backend::Status attach() override;
    void close() override { file_.close(); }
    void forget() override { file_.close(); }   // the parent's locks live on in its own descriptor

    Result open(bool exclusive, int64_t wait_ms, int64_t busy_ms) override;
    Result upgrade(int64_t wait_ms) override;
    bool claim_new() override;
    bool take_claim() override;
    void drop_claim() override;

    Result enter_write(int64_t wait_ms) override;
    void leave_write() override { file_.unlock(GATE_BYTE, 1); }
    bool bulk_elsewhere() override { return file_.conflicts(GATE_BYTE, 1, false); }

    Result lock_file(int64_t wait_ms, std::span<const int64_t> own, bool& records_held) override;
    void unlock_file(std::span<const int64_t> keep) override;

    Result hold(int64_t recno, int64_t wait_ms) override;
    void release(int64_t recno) override { file_.unlock(REC_BASE + recno, 1); }
    bool held_elsewhere(int64_t recno) override { return file_.conflicts(REC_BASE + recno, 1, true); }

private:
    Result wait_for(int64_t off, int64_t len, bool write, int64_t wait);
    std::string path_;
    platform::LockFile file_;
    bool claimed_ = false;   // create() took the open and create bytes
};

// Exclusive use of a data file without opening it: the open byte.
backend::Status claim_file(const std::string& data_path, const std::string& name, platform::LockFile& out);
// Whether any station holds recno of the file at data_path, looked at
// without taking a lock or making the lock file (none there: nobody holds).
class HoldsView {
public:
    explicit HoldsView(const std::string& data_path);
    bool held(int64_t recno) const;

private:
    platform::LockFile file_;
    bool looked_ = false;
};

}  // namespace kova::sqlite
