#include "records/sqlite/change_stamp.h"

#include <atomic>
#include <cstring>

#include "records/sqlite/db.h"

namespace kova::sqlite {

namespace {
// The WAL-index region SQLite uses (its fixed page size of the index).
constexpr int kWalIndexPage = 32768;
}  // namespace

void ChangeStamp::watch(sqlite3* db) {
    drop();
    db_ = db;
    std::string jm;
    {
        Once q(db, "PRAGMA journal_mode");
        if (q.step() == SQLITE_ROW) jm = col_text(q.s, 0);
    }
    if (jm != "wal") return;
    sqlite3_file* fp = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &fp) != SQLITE_OK || !fp) return;
    if (!fp->pMethods || fp->pMethods->iVersion < 2 || !fp->pMethods->xShmMap) return;
    void volatile* p = nullptr;
    if (fp->pMethods->xShmMap(fp, 0, kWalIndexPage, 0, &p) != SQLITE_OK || !p) return;
    wal_index_ = static_cast<const volatile unsigned char*>(p);
}

void ChangeStamp::drop() {
    sqlite3_finalize(version_);
    version_ = nullptr;
    wal_index_ = nullptr;
    db_ = nullptr;
}

// The number has meaning only when compared on the same connection. The statement is prepared once
// and kept; the reset after each step ends its read, which would otherwise stay open.
int64_t ChangeStamp::data_version() {
    if (!db_) return -1;
    if (!version_ && sqlite3_prepare_v3(db_, "PRAGMA data_version", -1, SQLITE_PREPARE_PERSISTENT, &version_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(version_);
        version_ = nullptr;
        return -1;
    }
    int64_t v = sqlite3_step(version_) == SQLITE_ROW ? sqlite3_column_int64(version_, 0) : -1;
    sqlite3_reset(version_);
    return v;
}

backend::Stamp ChangeStamp::now() {
    backend::Stamp st;
    if (wal_index_) {
        // Plain loads of shared memory that other processes write; the
        // fences keep the compiler and CPU from moving them across the
        // reads that follow.
        std::atomic_thread_fence(std::memory_order_acquire);
        std::memcpy(st.bytes.data(), const_cast<const unsigned char*>(wal_index_), st.bytes.size());
        std::atomic_thread_fence(std::memory_order_acquire);
        st.valid = true;
        return st;
    }
    st.version = data_version();
    st.valid = st.version >= 0;
    return st;
}

bool ChangeStamp::unchanged_since(const backend::Stamp& st) {
    if (!st.valid) return false;
    if (wal_index_) {
        std::atomic_thread_fence(std::memory_order_acquire);
        bool same = std::memcmp(st.bytes.data(), const_cast<const unsigned char*>(wal_index_), st.bytes.size()) == 0;
        std::atomic_thread_fence(std::memory_order_acquire);
        // A version of zero or more marks a stamp taken without the WAL index, so it cannot match
        // here.
        return same && st.version < 0;
    }
    return st.version >= 0 && data_version() == st.version;
}

}  // namespace kova::sqlite
