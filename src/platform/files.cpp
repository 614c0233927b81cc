/*
 * Opens, reads, appends to and renames files by name, and works out the modes of new ones. Opens
 * for reading and writing do not block; the descriptor is then checked with fstat and kind_error,
 * so the object judged is the one used. Appending goes through open_regular_for_writing, which
 * takes its mode from new_file_mode. Errors are positive errno values, negated only where a
 * descriptor is the normal result.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kova::platform {

namespace {

// The process's umask, read without changing it where the system can tell
// (Linux 4.7 and later); otherwise set and put back at once.
unsigned current_umask() {
    if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        // The kernel prints the mask in octal, hence %o: "0022" is read as 022.
        while (!found && std::fgets(line, sizeof line, f))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(f);
        if (found) return mask & 0777;
    }
    mode_t old = ::umask(022);
    ::umask(old);
    return static_cast<unsigned>(old) & 0777;
}

// After an open that refused with ENXIO (a FIFO without a reader, a device
// without its driver): the name is not a regular file.
int refine_open_error(const std::string& path, int e) {
    if (e != ENXIO) return e;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return EINVAL;
    return e;
}

int kind_error(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return 0;
    return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
}

}  // namespace

std::string file_error_text(int e) {
    switch (e) {
        case ELOOP: return "a symbolic link";
        case EINVAL: return "not a regular file";
        case EISDIR: return "a directory";
        case EFBIG: return "larger than allowed";
        default: return std::strerror(e);
    }
}

// "data/log" gives "data", "/log" gives "/" and "log" gives ".".
std::string directory_of(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

unsigned new_file_mode(const std::string& dir, bool executable) {
    unsigned mode = (executable ? 0777u : 0666u) & ~current_umask();
    struct stat st {};
    // When the directory cannot be examined, the plain umask rule stands.
    if (::stat(dir.c_str(), &st) != 0) return mode;
    // A sticky directory open to all (/tmp) is everyone's, not a group's.
    const bool everyones = (st.st_mode & S_ISVTX) && (st.st_mode & S_IWOTH);
    // Copies the owner's bits to the group's place and leaves the others' bits alone. With umask
    // 022 a file starts at 0644; 0600 shifted right by three is 0060, giving 0664. With umask 077,
    // 0600 becomes 0660.
    if ((st.st_mode & S_ISGID) || ((st.st_mode & S_IWGRP) && !everyones)) mode |= (mode & 0700u) >> 3;
    return mode;
}

// With umask 022 and a setgid parent, 0755 gains the group's write to become 0775, then the setgid
// bit: 02775.
unsigned new_directory_mode(const std::string& parent) {
    unsigned mode = new_file_mode(parent, true);
    struct stat st {};
    if (::stat(parent.c_str(), &st) == 0 && (st.st_mode & S_ISGID)) mode |= S_ISGID;
    return mode;
}

int open_regular_for_writing(const std::string& path, bool append, bool truncate) {
    const int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (append ? O_APPEND : 0);
    int fd = -1;
    // A file that vanishes between the two opens is looked for again.
    for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
        const unsigned mode = new_file_mode(directory_of(path));
        // O_EXCL separates making from finding: only a file made here gets its mode set, while an
        // existing one keeps its own.
        fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, mode);
        if (fd >= 0) {
            // open() took the umask off once more; the group rule may add
            // bits the umask takes away.
            (void)::fchmod(fd, mode);
            break;
        }
        if (errno != EEXIST) return -refine_open_error(path, errno);
        fd = ::open(path.c_str(), flags);
        if (fd < 0 && errno != ENOENT) return -refine_open_error(path, errno);
    }
    if (fd < 0) return -ENOENT;
    struct stat st {};
    // A FIFO that has a reader opens without error, so the kind still has to be checked here.
    int e = ::fstat(fd, &st) != 0 ? errno : kind_error(st);
    if (e == 0) {
        // Non-blocking mode served only the open. F_SETFL replaces the whole set of status flags,
        // so the current ones are read first; otherwise O_APPEND would be lost.
        const int now = ::fcntl(fd, F_GETFL);
        if (now < 0 || ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0) e = errno;
    }
    // Emptied only after the kind check, which O_TRUNC at the open would have preceded.
    if (e == 0 && truncate && ::ftruncate(fd, 0) != 0) e = errno;
    if (e != 0) {
        ::close(fd);
        return -e;
    }
    return fd;
}

int append_to_regular_file(const std::string& path, std::string_view bytes) {
    int fd = open_regular_for_writing(path, true, false);
    if (fd < 0) return -fd;
    int err = 0;
    std::size_t done = 0;
    // write may take only part: if 60 of 100 bytes go out, the next round sends the 40 from offset
    // 60. An interrupted call is repeated.
    while (done < bytes.size()) {
        ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        done += static_cast<std::size_t>(w);
    }
    // EINVAL means the file does not support syncing, and does not count as failure.
    if (err == 0 && ::fsync(fd) != 0 && errno != EINVAL) err = errno;
    // The first error wins. On Linux an interrupted close has already released the descriptor, so
    // it is not repeated.
    if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
    return err;
}

int read_regular_file(const std::string& path, std::size_t max_bytes, std::string& out) {
    out.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return refine_open_error(path, errno);
    struct stat st {};
    int e = ::fstat(fd, &st) != 0 ? errno : kind_error(st);
    // Refuses a large file before reading any of it. The size is only a first estimate: the loop
    // below reads to the end and checks the bound again with each block.
    if (e == 0 && static_cast<unsigned long long>(st.st_size) > max_bytes) e = EFBIG;
    if (e == 0) {
        out.reserve(static_cast<std::size_t>(st.st_size));
        char buf[65536];
        for (;;) {
            ssize_t r = ::read(fd, buf, sizeof buf);
            if (r < 0) {
                if (errno == EINTR) continue;
                e = errno;
                break;
            }
            if (r == 0) break;
            if (out.size() + static_cast<std::size_t>(r) > max_bytes) {   // it grew while read
                e = EFBIG;
                break;
            }
            out.append(buf, static_cast<std::size_t>(r));
        }
    }
    ::close(fd);
    // A failure part way leaves no partial contents with the caller.
    if (e != 0) out.clear();
    return e;
}

int DirLock::try_lock(const std::string& dir) {
    // Any lock already held is given up first, even if the new one then fails.
    unlock();
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int e = errno == EAGAIN ? EWOULDBLOCK : errno;
        ::close(fd);
        return e;
    }
    fd_ = fd;
    return 0;
}

void DirLock::unlock() {
    // The flock goes with the descriptor, so closing is the whole release.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int rename_no_replace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // Unlike link_no_replace there is no second method: a file system that does not support the
    // flag gives its error to the caller.
    return errno;
}

void close_descriptor(int fd) {
    if (fd >= 0) ::close(fd);
}

}  // namespace kova::platform
