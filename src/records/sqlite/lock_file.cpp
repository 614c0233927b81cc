/*
 * Coordinates stations through byte-range locks in a separate lock file, so that opening, writing,
 * bulk runs and record holds exclude each other without touching the data. Most requests pass
 * through one retry loop with a deadline. A bulk lock takes the gate first and then the whole
 * record range, and is undone while chosen records stay held. All locks of a manager belong to its
 * one open file, so closing that drops them together.
 */
#include "records/sqlite/lock_file.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/dos.h"
#include "records/errors.h"

namespace kova::sqlite {

using Result = backend::LockManager::Result;

namespace {
Result result_of(platform::LockFile::Result r) {
    switch (r) {
        case platform::LockFile::Result::ok: return Result::ok;
        case platform::LockFile::Result::busy: return Result::busy;
        default: return Result::error;
    }
}
}  // namespace

std::string lock_path_of(const std::string& data_path) { return data_path + "-lock"; }

backend::Status LockFileManager::attach() {
    // After claim_new() the file is already open and holds the creator's locks, so it must not be
    // opened again.
    if (claimed_) return {};
    if (int e = file_.open(path_); e != 0) return {platform::error_code_of_errno(e), path_ + ": " + std::strerror(e)};
    return {};
}

// Takes a lock, retrying until the deadline.
Result LockFileManager::wait_for(int64_t off, int64_t len, bool write, int64_t wait) {
    int64_t deadline = platform::monotonic_ms() + wait;
    for (int attempt = 0;; ++attempt) {
        auto r = file_.try_lock(off, len, write);
        if (r != platform::LockFile::Result::busy) return result_of(r);
        if (platform::monotonic_ms() >= deadline) return result_of(r);
        platform::sleep_ms(std::min<int64_t>(50, 2 + attempt * 5));
    }
}

Result LockFileManager::open(bool exclusive, int64_t wait_ms, int64_t busy_ms) {
    Result r = wait_for(OPEN_BYTE, 1, exclusive, wait_ms);
    // A file another station has just created is its creator's for a
    // moment (create, close, open shared): that moment is waited out.
    if (r == Result::busy && file_.conflicts(CREATE_BYTE, 1, false))
        r = wait_for(OPEN_BYTE, 1, exclusive, std::max(busy_ms, wait_ms));
    return r;
}

Result LockFileManager::upgrade(int64_t wait_ms) { return wait_for(OPEN_BYTE, 1, true, wait_ms); }

// The create byte comes before the open byte, so a station that finds the open byte busy can
// already see that a creator is the reason. If either lock fails, closing the file also drops the
// one that was taken.
bool LockFileManager::claim_new() {
    claimed_ = false;
    if (file_.open(path_) != 0) return false;
    if (file_.try_lock(CREATE_BYTE, 1, true) == platform::LockFile::Result::ok &&
        file_.try_lock(OPEN_BYTE, 1, true) == platform::LockFile::Result::ok) {
        claimed_ = true;
        return true;
    }
    file_.close();
    return false;
}

// Tells whether a claim stood and clears the mark only; the file stays open and its locks stay in
// force.
bool LockFileManager::take_claim() { return std::exchange(claimed_, false); }

void LockFileManager::drop_claim() {
    if (!claimed_) return;
    claimed_ = false;
    file_.close();
}

// A shared lock, so many writers can pass together, while a bulk run's exclusive lock on the same
// byte keeps them all out.
Result LockFileManager::enter_write(int64_t wait_ms) { return wait_for(GATE_BYTE, 1, false, wait_ms); }

// The gate comes first so that no new write begins while the record range is awaited. Each step
// has the full wait_ms, so the call can take twice that. records_held tells a failure at the range
// from one at the gate.
Result LockFileManager::lock_file(int64_t wait_ms, std::span<const int64_t> own, bool& records_held) {
    records_held = false;
    Result g = wait_for(GATE_BYTE, 1, true, wait_ms);
    if (g != Result::ok) return g;
    Result r = wait_for(REC_BASE, REC_RANGE, true, wait_ms);
    if (r != Result::ok) {
        records_held = true;
        file_.unlock(GATE_BYTE, 1);
        // The caller's own holds are requested again after the failed range lock; a 0 in the list
        // means no record and is skipped.
        for (int64_t o : own)
            if (o) (void)file_.try_lock(REC_BASE + o, 1, true);
    }
    return r;
}

// Lets go of the gate and of every record byte but those kept.
void LockFileManager::unlock_file(std::span<const int64_t> keep_in) {
    file_.unlock(GATE_BYTE, 1);
    std::vector<int64_t> keep;
    for (int64_t r : keep_in)
        if (r > 0 && std::find(keep.begin(), keep.end(), r) == keep.end()) keep.push_back(r);
    std::sort(keep.begin(), keep.end());
    // Unlocks the gaps between kept records, so a kept byte is not free even for a moment. Keeping
    // 7, 3, 7 and 0 becomes 3 and 7, which frees offsets 0 to 2, 4 to 6, and 8 to the end.
    int64_t from = 0;
    for (int64_t r : keep) {
        if (r > from) file_.unlock(REC_BASE + from, r - from);
        from = r + 1;
    }
    if (from < REC_RANGE) file_.unlock(REC_BASE + from, REC_RANGE - from);
}

Result LockFileManager::hold(int64_t recno, int64_t wait_ms) {
    if (wait_ms <= 0) return result_of(file_.try_lock(REC_BASE + recno, 1, true));
    return wait_for(REC_BASE + recno, 1, true, wait_ms);
}

// On success the lock lives in out, and the claim lasts until the caller closes it. On failure to
// lock, out is closed again, and a busy byte is reported apart from a lock that cannot be taken at
// all.
backend::Status claim_file(const std::string& data_path, const std::string& name, platform::LockFile& out) {
    const std::string lp = lock_path_of(data_path);
    if (int e = out.open(lp); e != 0) return {platform::error_code_of_errno(e), lp + ": " + std::strerror(e)};
    auto r = out.try_lock(OPEN_BYTE, 1, true);
    if (r == platform::LockFile::Result::ok) return {};
    out.close();
    if (r == platform::LockFile::Result::busy) return {err::SHARING_VIOLATION, name + ": in use by another station"};
    return {err::ACCESS_DENIED, name + ": the lock file cannot be locked"};
}

HoldsView::HoldsView(const std::string& data_path) { looked_ = file_.open_existing(lock_path_of(data_path)) == 0; }

bool HoldsView::held(int64_t recno) const {
    // The bounds keep the probed byte inside the record range: INT32_MAX is its last offset, as
    // REC_RANGE is 2 to the power of 31.
    return looked_ && recno > 0 && recno <= INT32_MAX && file_.conflicts(REC_BASE + recno, 1, true);
}

}  // namespace kova::sqlite
