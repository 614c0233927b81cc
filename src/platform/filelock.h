// Byte-range locks on a lock file, and the file-system facts the record
// store needs about its data directory.
//
// The locks are Linux open-file-description locks (F_OFD_*): they belong to
// this LockFile's own descriptor, so two LockFiles on one file conflict even
// within one process, closing some other descriptor of the file never drops
// them, and the kernel drops them when the holder dies (also on SIGKILL).
// The descriptor is close-on-exec: a program we start never inherits locks.
#pragma once
#include <cstdint>
#include <string>

namespace kova::platform {

class LockFile {
public:
    LockFile() = default;
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // Opens the lock file at path, creating it with the mode of a new file
    // of its directory (new_file_mode) when it is missing.
    // Returns 0 or errno: ELOOP for a symbolic link at the name, EISDIR for
    // a directory, EINVAL for anything else that is not a regular file.
    int open(const std::string& path);
    // Opens an existing lock file read-only, to look at locks without
    // taking any (and without making the file). Returns 0 or errno.
    int open_existing(const std::string& path);
    void close();
    bool is_open() const { return fd_ >= 0; }

    enum class Result { ok, busy, error };
    // Takes a read (shared) or write (exclusive) lock on [offset, offset+length)
    // without waiting. A lock already held by this LockFile over the range
    // is converted (read to write, write to read).
    Result try_lock(int64_t offset, int64_t length, bool write);
    void unlock(int64_t offset, int64_t length);
    // Whether a lock of another owner conflicts with such a lock now.
    bool conflicts(int64_t offset, int64_t length, bool write) const;
    int last_errno() const { return errno_; }

private:
    int fd_ = -1;
    int errno_ = 0;
};

// What kind of file system a directory is on.
struct FsInfo {
    bool ok = false;        // false: statfs failed (the directory is missing)
    bool network = false;   // NFS, SMB/CIFS: no shared memory between hosts
    std::string name;       // "nfs", "cifs", "smb2", "" for a local one
};
// The file system a directory is on. Its type may be given instead by the
// environment variable KOVA_SIMULATE_FS_TYPE (a statfs type number, such as
// 0x6969 for NFS): a network file system cannot be mounted in a test, and
// the programs as a whole are tested on one this way.
FsInfo file_system_of(const std::string& dir);
// What a statfs type number (f_type) stands for; ok is set.
FsInfo file_system_of_type(unsigned long f_type);

// A number that changes in a child process after fork(): what a process
// opened before it forked belongs to the parent (an SQLite connection must
// never be used, or closed, on both sides of a fork).
unsigned fork_generation();

// Whether a path exists (any kind of file); errno-free.
enum class PathKind { missing, regular, directory, other, error };
PathKind path_kind(const std::string& path);

// What stands at a path when it is not a plain file, in words for a
// message: "" for a regular file and for nothing at all; "a directory",
// "a symbolic link to T", "a symbolic link to T, which does not exist",
// "a named pipe", "a device", "a socket"; "cannot be looked at (why)" when
// the system refuses to say.
std::string describe_path(const std::string& path);

// Gives the file at from a second name to without ever replacing a file
// at to. Returns 0, EEXIST, or another errno.
int link_no_replace(const std::string& from, const std::string& to);
// Removes a file; ignores a missing one.
void remove_file(const std::string& path);
// Creates a new, empty file at path, never opening one that is there
// already (O_EXCL; a symbolic link at path counts as there), with the mode
// of a new file of its directory (new_file_mode: the umask, and in a
// group-writable or setgid directory the group's write), as the lock files:
// every station's user works on the data files, and SQLite gives a file's
// journal, -wal and -shm the file's own mode. Returns 0 or errno.
int create_new_file(const std::string& path);
// Makes the names created in a directory durable (fsync of the directory).
// Returns 0 or errno; a file system that cannot sync directories counts as
// done.
int sync_directory(const std::string& dir);

}  // namespace kova::platform
