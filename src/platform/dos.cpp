/*
 * Carries out file operations through POSIX calls and reports them in DOS terms: wildcard matches,
 * attributes, packed dates and times, and error codes, with 0 for success. find_files passes each
 * directory entry through dos_name_match, packs its timestamp with dos_time and dos_date, and
 * sorts the result. Failed system calls mostly go through error_code_of_errno, so errno has to be
 * read before another call can change it.
 */
#include "platform/dos.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kova::platform {

namespace {

// Folds ASCII letters only, whatever the locale; bytes above 127 must match exactly.
char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Plain wildcard match, "*" and "?", case folded. Iterative with one
// backtrack point: linear in practice, never exponential.
bool glob_match(std::string_view p, std::string_view n) {
    std::size_t pi = 0, ni = 0;
    // star is the place of the latest "*" in the pattern, mark the place in the name where the
    // text after it was last tried.
    std::size_t star = std::string_view::npos, mark = 0;
    while (ni < n.size()) {
        if (pi < p.size() && (p[pi] == '?' || fold(p[pi]) == fold(n[ni]))) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = ni;
        } else if (star != std::string_view::npos) {
            // On a mismatch the star takes one more character and the rest is retried: "*.TXT" on
            // "a.b.txt" fails at the first dot, then succeeds from the second.
            pi = star + 1;
            ni = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

class Dir {
public:
    // Owns the directory handle, hence no copying, which would close it twice. A failed open
    // leaves get() null and the reason in errno.
    explicit Dir(const std::string& path) : d_(opendir(path.c_str())) {}
    ~Dir() {
        if (d_ != nullptr) closedir(d_);
    }
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
    DIR* get() const { return d_; }

private:
    DIR* d_;
};

std::string to_path(std::string_view p) { return std::string(p); }

std::tm local(int64_t t) {
    std::tm tm{};
    time_t tt = static_cast<time_t>(t);
    localtime_r(&tt, &tm);
    return tm;
}

}  // namespace

bool dos_name_match(std::string_view pattern, std::string_view name) {
    // An empty pattern matches nothing, so find_files on "sub/" ends in NO_MORE_FILES when the
    // directory can be read.
    if (pattern.empty()) return false;
    if (glob_match(pattern, name)) return true;
    const bool name_has_dot = name.find('.') != std::string_view::npos;
    if (!name_has_dot) {
        // "NAME.*" and "NAME." both reach names without an extension.
        if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*")
            return glob_match(pattern.substr(0, pattern.size() - 2), name);
        // Only a single final dot is dropped; a pattern ending in ".." is left alone.
        if (pattern.back() == '.' && (pattern.size() < 2 || pattern[pattern.size() - 2] != '.'))
            return glob_match(pattern.substr(0, pattern.size() - 1), name);
    }
    return false;
}

// Packs hours, minutes and two-second units into 5, 6 and 5 bits: 13:45:30 gives 26624 + 1440 + 15
// = 28079. An odd second is rounded down.
uint16_t dos_time(int64_t t) {
    std::tm tm = local(t);
    if (tm.tm_year + 1900 < 1980) return 0;
    if (tm.tm_year + 1900 > 2107) return static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
    return static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

// Packs years since 1980, month and day into 7, 4 and 5 bits: 15 March 2024 gives 22528 + 96 + 15
// = 22639. Years outside 1980 to 2107 are clamped to the nearest end, in step with dos_time.
uint16_t dos_date(int64_t t) {
    std::tm tm = local(t);
    int year = tm.tm_year + 1900;
    if (year < 1980) return static_cast<uint16_t>((0 << 9) | (1 << 5) | 1);
    if (year > 2107) return static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
    return static_cast<uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

int find_files(std::string_view pattern, std::vector<FoundFile>& out) {
    out.clear();
    std::string dir = ".";
    std::string_view name_part = pattern;
    std::size_t slash = pattern.rfind('/');
    if (slash != std::string_view::npos) {
        dir = slash == 0 ? std::string("/") : to_path(pattern.substr(0, slash));
        name_part = pattern.substr(slash + 1);
    }
    Dir d(dir);
    if (d.get() == nullptr) return error_code_of_errno(errno);
    // Lets fstatat look names up in the opened directory instead of the current one. The
    // descriptor belongs to d and must not be closed separately.
    int dfd = dirfd(d.get());
    while (true) {
        // readdir returns null both at the end and on an error; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        dirent* e = readdir(d.get());
        if (e == nullptr) {
            // An error part way through is not the end of the directory: a
            // partial listing must not pass for the whole one.
            if (errno != 0) {
                out.clear();
                return doserr::ACCESS_DENIED;
            }
            break;
        }
        std::string_view n(e->d_name);
        if (n == "." || n == "..") continue;
        if (!dos_name_match(name_part, n)) continue;
        struct stat st {};
        // Follows a symbolic link first; if its target is missing, the link itself is examined, so
        // a dangling link is still listed, as ATTR_SYSTEM.
        if (fstatat(dfd, e->d_name, &st, 0) != 0 &&
            fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;  // vanished between readdir and stat
        FoundFile f;
        f.name = std::string(n);
        if (S_ISDIR(st.st_mode)) {
            f.attr = ATTR_DIRECTORY;
        } else if (S_ISREG(st.st_mode)) {
            f.attr = ATTR_ARCHIVE;
            // The size field has 32 bits, so larger files show the maximum instead of wrapping
            // round.
            f.size = st.st_size >= 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
        } else {
            f.attr = ATTR_SYSTEM;
        }
        if (n.front() == '.') f.attr |= ATTR_HIDDEN;
        // Looks at the owner's write bit alone, not at whether this process may write.
        if ((st.st_mode & S_IWUSR) == 0) f.attr |= ATTR_READONLY;
        f.time = dos_time(st.st_mtime);
        f.date = dos_date(st.st_mtime);
        out.push_back(std::move(f));
    }
    if (out.empty()) return doserr::NO_MORE_FILES;
    // Directory order is arbitrary. Names sort case-folded, a shorter one before its extensions;
    // raw bytes break ties, so "Ab" comes before "aB".
    std::sort(out.begin(), out.end(), [](const FoundFile& a, const FoundFile& b) {
        std::size_t n = std::min(a.name.size(), b.name.size());
        for (std::size_t i = 0; i < n; ++i) {
            char x = fold(a.name[i]), y = fold(b.name[i]);
            if (x != y) return x < y;
        }
        if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
        return a.name < b.name;
    });
    return 0;
}

int error_code_of_errno(int e) {
    switch (e) {
        case 0: return 0;
        case ENOENT: case ENOTDIR: case ENAMETOOLONG: return doserr::PATH_NOT_FOUND;
        case EMFILE: case ENFILE: return doserr::TOO_MANY_OPEN_FILES;
        case ENOMEM: return doserr::INSUFFICIENT_MEMORY;
        case EIO: return doserr::UNKNOWN_DOS_ERROR;
        case ENOSPC: case EDQUOT: case EFBIG: return doserr::CANNOT_LOG;
        default: return doserr::ACCESS_DENIED;
    }
}

int make_directory(std::string_view path) {
    std::string p = to_path(path);
    if (p.empty()) return doserr::PATH_NOT_FOUND;
    // The umask reduces these permissions. An existing path gives EEXIST, which maps to
    // ACCESS_DENIED by default.
    if (::mkdir(p.c_str(), 0777) == 0) return 0;
    return error_code_of_errno(errno);
}

int remove_directory(std::string_view path) {
    std::string p = to_path(path);
    if (p.empty()) return doserr::PATH_NOT_FOUND;
    // DOS refuses to remove the current directory; Linux would remove it
    // (when empty) and leave the program standing nowhere.
    struct stat target {}, here {};
    // Compares device and inode, so any spelling of the current directory is recognised, such as
    // "../here" or a link to it.
    if (::stat(p.c_str(), &target) == 0 && ::stat(".", &here) == 0 &&
        target.st_dev == here.st_dev && target.st_ino == here.st_ino)
        return doserr::CURRENT_DIRECTORY;
    if (::rmdir(p.c_str()) == 0) return 0;
    const int e = errno;
    if (e == EBUSY || e == EINVAL) return doserr::CURRENT_DIRECTORY;   // EINVAL: "." as the last component
    return error_code_of_errno(e);
}

int check_readable_file(std::string_view path) {
    std::string p = to_path(path);
    struct stat st {};
    if (p.empty()) return doserr::FILE_NOT_FOUND;
    if (::stat(p.c_str(), &st) != 0) {
        switch (errno) {
            case ENOENT: {
                // DOS tells a missing directory on the way from a missing file.
                std::size_t slash = p.rfind('/');
                // Without a directory part, or directly under the root, there is no parent to
                // check.
                if (slash == std::string::npos || slash == 0) return doserr::FILE_NOT_FOUND;
                struct stat dir {};
                std::string parent = p.substr(0, slash);
                if (::stat(parent.c_str(), &dir) == 0 && S_ISDIR(dir.st_mode))
                    return doserr::FILE_NOT_FOUND;
                return doserr::PATH_NOT_FOUND;
            }
            default:
                return error_code_of_errno(errno);
        }
    }
    if (S_ISDIR(st.st_mode)) return doserr::ACCESS_DENIED;
    // access() tests the real user id, not the effective one.
    if (::access(p.c_str(), R_OK) != 0) return doserr::ACCESS_DENIED;
    return 0;
}

void sleep_ms(int64_t ms) {
    if (ms <= 0) return;
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(ms / 1000);
    // The carry below keeps tv_nsec under one second, as the call requires: 1500 ms from 0.7 s
    // gives 1.2 s, so one second moves over and 0.2 s stays.
    deadline.tv_nsec += static_cast<long>((ms % 1000) * 1000000);
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    // The deadline is absolute, so resuming after a signal does not lengthen the wait. The error
    // comes back as the return value, not in errno.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

}  // namespace kova::platform
