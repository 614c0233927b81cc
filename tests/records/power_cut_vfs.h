// A power cut for the tests: an SQLite VFS over the default one that keeps,
// for every file, what each write since the file's last sync overwrote, and
// can cut the power at a chosen write, truncate or sync. From the cut on
// nothing reaches the files any more (every write, truncate, sync and
// delete fails as a dead disk would); power_back() then drops every write
// that was not synced, as a disk losing its cache does, and the files are
// as a machine finds them when it starts again.
//
// The shared memory of WAL mode is not kept: after a cut the first
// connection rebuilds it from the log, as after a real one. Deleting a file
// counts as durable at once (SQLite syncs the directory where it matters).
#pragma once
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace kova::test {

class PowerCutVfs {
public:
    // Installs itself as SQLite's default VFS for as long as it lives.
    PowerCutVfs() {
        real_ = sqlite3_vfs_find(nullptr);
        self() = this;
        vfs_ = *real_;
        vfs_.zName = "kova-power-cut";
        vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
        vfs_.pAppData = this;
        vfs_.xOpen = &PowerCutVfs::open;
        vfs_.xDelete = &PowerCutVfs::remove;
        build_methods();
        sqlite3_vfs_register(&vfs_, 1);
    }
    ~PowerCutVfs() {
        sqlite3_vfs_register(real_, 1);
        sqlite3_vfs_unregister(&vfs_);
        self() = nullptr;
    }
    PowerCutVfs(const PowerCutVfs&) = delete;
    PowerCutVfs& operator=(const PowerCutVfs&) = delete;

    // The power goes at the n-th write, truncate or sync from now (1: the
    // very next one), that operation included; 0: never.
    void cut_at(long n) {
        cut_at_ = n;
        ops_ = 0;
    }
    long operations() const { return ops_; }   // counted since cut_at()
    bool cut() const { return cut_; }

    // The power comes back: every write not synced before the cut is undone.
    void power_back() {
        for (auto& [path, undo] : unsynced_) {
            int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) continue;   // removed since
            for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
                if (!it->before.empty()) (void)!::pwrite(fd, it->before.data(), it->before.size(), it->offset);
                (void)!::ftruncate(fd, it->size_before);
            }
            ::close(fd);
        }
        unsynced_.clear();
        cut_ = false;
        cut_at_ = 0;
    }

private:
    // What one write or truncate changed: the bytes it overwrote (those
    // that existed) and the file's size before it.
    struct Undo {
        sqlite3_int64 offset;
        std::string before;
        sqlite3_int64 size_before;
    };
    struct File {
        sqlite3_file base;
        sqlite3_file* real;   // follows this struct in the same allocation
        std::string* path;    // null for a temporary file without a name
    };

    static PowerCutVfs*& self() {
        static PowerCutVfs* p = nullptr;
        return p;
    }
    static sqlite3_file* real_of(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

    // Counts an operation that changes a file; false when the power is (now) gone.
    bool powered() {
        if (cut_) return false;
        if (cut_at_ > 0 && ++ops_ >= cut_at_) {
            cut_ = true;
            return false;
        }
        if (cut_at_ == 0) ++ops_;
        return true;
    }

    void note(File* f, sqlite3_int64 offset, sqlite3_int64 length) {
        if (!f->path) return;
        sqlite3_int64 size = 0;
        f->real->pMethods->xFileSize(f->real, &size);
        Undo u{offset, {}, size};
        if (offset < size) {
            u.before.resize(static_cast<std::size_t>(std::min(length, size - offset)));
            f->real->pMethods->xRead(f->real, u.before.data(), static_cast<int>(u.before.size()), offset);
        }
        unsynced_[*f->path].push_back(std::move(u));
    }

    static int open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
        PowerCutVfs& me = *static_cast<PowerCutVfs*>(vfs->pAppData);
        File* f = reinterpret_cast<File*>(file);
        f->real = reinterpret_cast<sqlite3_file*>(f + 1);
        f->path = nullptr;
        int rc = me.real_->xOpen(me.real_, name, f->real, flags, out_flags);
        if (rc != SQLITE_OK) {
            f->base.pMethods = nullptr;
            return rc;
        }
        if (name) f->path = new std::string(name);
        f->base.pMethods = &me.methods_;
        return SQLITE_OK;
    }

    // Every method but those that change a file is the real file's own
    // (reads, locks, shared memory, mapping). The file control that hands
    // out the file pointer gives ours, whose methods reach the real ones.
    void build_methods() {
        methods_.iVersion = 3;
        methods_.xClose = &PowerCutVfs::close;
        methods_.xWrite = &PowerCutVfs::write;
        methods_.xTruncate = &PowerCutVfs::truncate;
        methods_.xSync = &PowerCutVfs::sync;
        methods_.xRead = [](sqlite3_file* p, void* b, int n, sqlite3_int64 o) { return real_of(p)->pMethods->xRead(real_of(p), b, n, o); };
        methods_.xFileSize = [](sqlite3_file* p, sqlite3_int64* s) { return real_of(p)->pMethods->xFileSize(real_of(p), s); };
        methods_.xLock = [](sqlite3_file* p, int l) { return real_of(p)->pMethods->xLock(real_of(p), l); };
        methods_.xUnlock = [](sqlite3_file* p, int l) { return real_of(p)->pMethods->xUnlock(real_of(p), l); };
        methods_.xCheckReservedLock = [](sqlite3_file* p, int* r) { return real_of(p)->pMethods->xCheckReservedLock(real_of(p), r); };
        methods_.xFileControl = [](sqlite3_file* p, int op, void* a) {
            if (op == SQLITE_FCNTL_FILE_POINTER) {
                *static_cast<sqlite3_file**>(a) = p;
                return SQLITE_OK;
            }
            return real_of(p)->pMethods->xFileControl(real_of(p), op, a);
        };
        methods_.xSectorSize = [](sqlite3_file* p) { return real_of(p)->pMethods->xSectorSize(real_of(p)); };
        methods_.xDeviceCharacteristics = [](sqlite3_file* p) { return real_of(p)->pMethods->xDeviceCharacteristics(real_of(p)); };
        methods_.xShmMap = [](sqlite3_file* p, int pg, int sz, int ext, void volatile** pp) {
            return real_of(p)->pMethods->xShmMap(real_of(p), pg, sz, ext, pp);
        };
        methods_.xShmLock = [](sqlite3_file* p, int o, int n, int fl) { return real_of(p)->pMethods->xShmLock(real_of(p), o, n, fl); };
        methods_.xShmBarrier = [](sqlite3_file* p) { real_of(p)->pMethods->xShmBarrier(real_of(p)); };
        methods_.xShmUnmap = [](sqlite3_file* p, int d) { return real_of(p)->pMethods->xShmUnmap(real_of(p), d); };
        methods_.xFetch = [](sqlite3_file* p, sqlite3_int64 o, int n, void** pp) { return real_of(p)->pMethods->xFetch(real_of(p), o, n, pp); };
        methods_.xUnfetch = [](sqlite3_file* p, sqlite3_int64 o, void* pp) { return real_of(p)->pMethods->xUnfetch(real_of(p), o, pp); };
    }

    static int close(sqlite3_file* file) {
        File* f = reinterpret_cast<File*>(file);
        int rc = f->real->pMethods->xClose(f->real);
        delete f->path;
        f->path = nullptr;
        return rc;
    }

    static int write(sqlite3_file* file, const void* data, int n, sqlite3_int64 offset) {
        PowerCutVfs& me = *self();
        if (!me.powered()) return SQLITE_IOERR_WRITE;
        File* f = reinterpret_cast<File*>(file);
        me.note(f, offset, n);
        return f->real->pMethods->xWrite(f->real, data, n, offset);
    }

    static int truncate(sqlite3_file* file, sqlite3_int64 size) {
        PowerCutVfs& me = *self();
        if (!me.powered()) return SQLITE_IOERR_TRUNCATE;
        File* f = reinterpret_cast<File*>(file);
        sqlite3_int64 now = 0;
        f->real->pMethods->xFileSize(f->real, &now);
        if (size < now) me.note(f, size, now - size);
        return f->real->pMethods->xTruncate(f->real, size);
    }

    static int sync(sqlite3_file* file, int flags) {
        PowerCutVfs& me = *self();
        if (!me.powered()) return SQLITE_IOERR_FSYNC;
        (void)flags;
        // What is synced is what survives the cut: the undo goes. The real
        // disk is not asked to sync (no real power is cut), which keeps a
        // run of hundreds of cuts quick.
        File* f = reinterpret_cast<File*>(file);
        if (f->path) me.unsynced_.erase(*f->path);
        return SQLITE_OK;
    }

    static int remove(sqlite3_vfs* vfs, const char* name, int sync_dir) {
        PowerCutVfs& me = *static_cast<PowerCutVfs*>(vfs->pAppData);
        if (me.cut_) return SQLITE_IOERR_DELETE;
        me.unsynced_.erase(name);
        return me.real_->xDelete(me.real_, name, sync_dir);
    }

    sqlite3_vfs* real_ = nullptr;
    sqlite3_vfs vfs_{};
    sqlite3_io_methods methods_{};
    long cut_at_ = 0, ops_ = 0;
    bool cut_ = false;
    std::map<std::string, std::vector<Undo>> unsynced_;
};

}  // namespace kova::test
