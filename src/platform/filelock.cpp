/*
 * Takes byte-range locks through the one descriptor a LockFile owns, and answers questions about
 * paths, file systems and forks. A lock file has to be opened first: with fd_ negative, try_lock
 * reports error, unlock does nothing and conflicts says false. Both ways of opening close the old
 * descriptor before trying the new one, so a failed reopen leaves the object closed. The free
 * functions work from their arguments and share no state but the fork counter.
 */
#include "platform/filelock.h"
#include "platform/files.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kova::platform {

LockFile::~LockFile() { close(); }

int LockFile::open(const std::string& path) {
    close();
    // Never through a symbolic link, and never a FIFO or a device planted at
    // the name (O_NONBLOCK: opening a FIFO does not wait for a writer).
    // One made here gets the mode of a new file of its directory, so that
    // in a directory shared by a group every user of it can lock the file.
    int fd = -1;
    // The plain open finds an existing file and the exclusive create makes a missing one. If
    // another station creates it between the two, EEXIST leads to another round, which opens that
    // station's file. Eight rounds bound the loop when the name keeps coming and going.
    for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd >= 0 || errno != ENOENT) break;
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        // The umask also cuts the mode given to open(), so fchmod sets the final bits.
        if (fd >= 0) (void)::fchmod(fd, new_file_mode(directory_of(path)));
        else if (errno != EEXIST) break;   // EEXIST: another station made it meanwhile
    }
    if (fd < 0) {
        errno_ = errno;
        return errno_;
    }
    // Judged on the descriptor, not the name, so a name replaced after the open cannot change the
    // answer.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        errno_ = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return errno_;
    }
    fd_ = fd;
    return 0;
}

int LockFile::open_existing(const std::string& path) {
    close();
    // Read-only is enough for conflicts and for read locks; a write lock needs a writable
    // descriptor, so try_lock with write set gives error after this open.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        errno_ = errno;
        return errno_;
    }
    fd_ = fd;
    return 0;
}

// Closing the last descriptor of the open file description drops all its locks, so no unlock is
// needed before. A forked child holds a copy and keeps them alive until it closes it or execs.
void LockFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// As fcntl defines it, a length of 0 reaches to the end of the file however far it grows: offset
// 100, length 0 covers everything from byte 100.
static struct flock make_lock(short type, int64_t offset, int64_t length) {
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = length;
    fl.l_pid = 0;   // required 0 for OFD locks
    return fl;
}

LockFile::Result LockFile::try_lock(int64_t offset, int64_t length, bool write) {
    if (fd_ < 0) return Result::error;
    struct flock fl = make_lock(write ? F_WRLCK : F_RDLCK, offset, length);
    if (fcntl(fd_, F_OFD_SETLK, &fl) == 0) return Result::ok;
    errno_ = errno;
    // POSIX allows either number for a range locked by another owner; other errors are real
    // failures, kept for last_errno.
    if (errno_ == EAGAIN || errno_ == EACCES) return Result::busy;
    return Result::error;
}

void LockFile::unlock(int64_t offset, int64_t length) {
    if (fd_ < 0) return;
    struct flock fl = make_lock(F_UNLCK, offset, length);
    (void)fcntl(fd_, F_OFD_SETLK, &fl);
}

bool LockFile::conflicts(int64_t offset, int64_t length, bool write) const {
    if (fd_ < 0) return false;
    struct flock fl = make_lock(write ? F_WRLCK : F_RDLCK, offset, length);
    // The kernel overwrites fl with a lock that stands in the way, or sets only l_type to F_UNLCK
    // when there is none. Nothing is taken, so the answer may be out of date at once.
    if (fcntl(fd_, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

FsInfo file_system_of(const std::string& dir) {
    struct statfs st;
    // A failed statfs returns before the environment is read, so a simulated type cannot make a
    // missing directory look present.
    if (statfs(dir.empty() ? "." : dir.c_str(), &st) != 0) return FsInfo{};
    unsigned long type = static_cast<unsigned long>(st.f_type);
    // Base 0 accepts hexadecimal and decimal alike: 0x6969 and 26985 both give nfs.
    if (const char* simulated = std::getenv("KOVA_SIMULATE_FS_TYPE"); simulated && *simulated)
        type = std::strtoul(simulated, nullptr, 0);
    return file_system_of_type(type);
}

FsInfo file_system_of_type(unsigned long f_type) {
    FsInfo info;
    info.ok = true;
    switch (f_type) {
        case 0x6969UL: info.network = true; info.name = "nfs"; break;
        case 0x517BUL: info.network = true; info.name = "smb"; break;
        case 0xFF534D42UL: info.network = true; info.name = "cifs"; break;
        case 0xFE534D42UL: info.network = true; info.name = "smb2"; break;
        // An unlisted type counts as local: ok is set, network stays false and the name empty.
        default: break;
    }
    return info;
}

namespace {
std::atomic<unsigned> g_fork_generation{0};
void after_fork_in_child() { g_fork_generation.fetch_add(1); }
}  // namespace

unsigned fork_generation() {
    // The handler is registered once, at the first call, so a fork before that goes uncounted:
    // read the number before forking. Children inherit the handler, so from 0 a child sees 1 and
    // its own child 2.
    static const bool registered = [] {
        pthread_atfork(nullptr, nullptr, after_fork_in_child);
        return true;
    }();
    (void)registered;
    return g_fork_generation.load(std::memory_order_relaxed);
}

PathKind path_kind(const std::string& path) {
    struct stat st;
    // lstat looks at a link itself, so a link is "other" even when it leads to a regular file.
    // ENOTDIR means that a file stands where the path needs a directory, so nothing can exist
    // below it.
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? PathKind::missing : PathKind::error;
    if (S_ISREG(st.st_mode)) return PathKind::regular;
    if (S_ISDIR(st.st_mode)) return PathKind::directory;
    return PathKind::other;
}

std::string describe_path(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return "";
        return std::string("cannot be looked at (") + std::strerror(errno) + ")";
    }
    if (S_ISREG(st.st_mode)) return "";
    if (S_ISDIR(st.st_mode)) return "a directory";
    if (S_ISLNK(st.st_mode)) {
        char target[4096];
        // readlink writes no terminating zero; the string is built from the returned length.
        ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        std::string to = n >= 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string("?");
        struct stat t;
        return "a symbolic link to " + to + (stat(path.c_str(), &t) != 0 ? ", which does not exist" : "");
    }
    if (S_ISFIFO(st.st_mode)) return "a named pipe";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    return "a device";
}

int link_no_replace(const std::string& from, const std::string& to) {
    if (::link(from.c_str(), to.c_str()) == 0) return 0;
    int e = errno;
    if (e == EEXIST) return e;
    // After this fallback the old name is gone, while after link() both remain. A
    // remove_file(from) afterwards suits either case.
    if (e == EPERM || e == ENOTSUP || e == EOPNOTSUPP || e == EXDEV) {
        // File systems without hard links: renameat2 refuses to replace.
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
        return errno;
    }
    return e;
}

void remove_file(const std::string& path) { (void)::unlink(path.c_str()); }

int create_new_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    // The file starts with owner-only access and is opened up here; if that fails it is removed,
    // so no file with the wrong mode is left behind.
    if (::fchmod(fd, new_file_mode(directory_of(path))) != 0) {
        // Saved first, since close and unlink may overwrite errno.
        const int e = errno;
        ::close(fd);
        ::unlink(path.c_str());
        return e;
    }
    return ::close(fd) == 0 ? 0 : errno;
}

int sync_directory(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int e = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS ? 0 : errno;
    ::close(fd);
    return e;
}

}  // namespace kova::platform
