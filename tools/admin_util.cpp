/*
 * Gives the kova-admin commands their common ground: building and testing paths, complaining on
 * stderr, and writing files so that they are either finished or taken back. Helpers whose work
 * must succeed throw Failure with the path and the errno text, while the yes/no tests and
 * read_text_file answer through their return value. Descriptors sit in an Fd, so a throw closes
 * them too. New files and directories start out private to their owner and get their final mode as
 * a later step. Durability takes two steps: the file is fsynced, then the directory that holds its
 * name.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "admin.h"
#include "platform/clock.h"
#include "platform/filelock.h"
#include "platform/files.h"
#include "records/postgres/setting.h"

namespace kova::admin {

void complain(std::string_view text) {
    // stdout may be buffered; flushing it first keeps a problem behind the progress lines that led
    // up to it when both streams go to one place.
    std::fflush(stdout);
    // A string_view need not end in a null byte, so the precision carries its length.
    std::fprintf(stderr, "kova-admin: %.*s\n", static_cast<int>(text.size()), text.data());
}

const std::vector<std::string>& data_file_names() {
    static const std::vector<std::string> names = {
        "TRCODE.dat", "TRACK.dat", "CLIENTS.dat", "PRNCTL_.dat",
        "REPORTS.dat", "SERVER.dat", "TagFile_.DAT",
    };
    return names;
}

std::string join(std::string_view dir, std::string_view name) {
    // Built by one append each (assigning a literal to the copy made GCC's
    // optimiser see an overlapping copy that is not there).
    std::string out;
    // The two extra bytes cover an empty dir, which adds both "." and "/".
    out.reserve(dir.size() + name.size() + 2);
    // An empty dir means the current directory: join("", "A") gives "./A", not "/A". It also means
    // out is never empty when back() is called.
    out.append(dir.empty() ? std::string_view(".") : dir);
    if (out.back() != '/') out += '/';
    out.append(name);
    return out;
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
    struct stat st {};
    // lstat looks at the link itself, while the stat in is_directory and is_regular_file follows
    // it.
    return lstat(path.c_str(), &st) == 0;
}

bool is_regular_file(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string os_error(const std::string& path, int err) {
    return path + ": " + std::strerror(err);
}

void require_directory(const std::string& dir) {
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) throw Failure{os_error(dir, errno)};
    if (!S_ISDIR(st.st_mode)) throw Failure{dir + ": not a directory"};
}

std::string timestamp_now() {
    platform::LocalTime t = platform::now();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return buf;
}

namespace {

// Writes all of data to fd; false with errno set on failure.
bool write_all(int fd, const char* data, std::size_t n) {
    // write may take just part of the data, so the loop advances by what was taken and repeats a
    // call that a signal interrupted.
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Owns one descriptor. A negative one means there is nothing to close, so the result of a failed
// open can be wrapped first and tested through get() afterwards. Copying is off because two owners
// would close the same number twice.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { if (fd_ >= 0) ::close(fd_); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now and reports a failed close (a late write error on some file systems).
    bool close() {
        int fd = fd_;
        // Given up before the close, whatever its result: the destructor must not close a number
        // that may by then belong to another file.
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

}  // namespace

void write_text_file(const std::string& path, std::string_view text) {
    // The temporary file lies beside path, so the rename stays within one directory.
    std::string tmp = path + ".tmp";
    ::unlink(tmp.c_str());  // a leftover of an interrupted run of ours
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0) throw Failure{os_error(tmp, errno)};
    // The text must be on disk before the rename shows it under path. The chain stops at the first
    // step that fails, so errno belongs to that step.
    if (!write_all(fd.get(), text.data(), text.size()) || ::fsync(fd.get()) != 0 ||
        ::fchmod(fd.get(), platform::new_file_mode(platform::directory_of(path))) != 0 || !fd.close()) {
        // Saved because unlink may change errno.
        int e = errno;
        ::unlink(tmp.c_str());
        throw Failure{os_error(tmp, e)};
    }
    // rename replaces an existing path in one step, so a reader finds either the old text or the
    // new.
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        throw Failure{os_error(path, e)};
    }
    sync_directory(platform::directory_of(path));
}

std::string records_text(long n) { return std::to_string(n) + " record" + (n == 1 ? "" : "s"); }

std::optional<std::vector<std::string>> headed_lines(const std::string& path, std::string_view head,
                                                     const std::string& missing, const std::string& not_ours,
                                                     std::string* why) {
    auto text = read_text_file(path);
    if (!text) {
        *why = missing;
        return std::nullopt;
    }
    std::istringstream in(*text);
    std::string line;
    // An empty file has no first line and counts as not_ours too.
    if (!std::getline(in, line) || line != head) {
        *why = not_ours;
        return std::nullopt;
    }
    std::vector<std::string> lines;
    while (std::getline(in, line)) lines.push_back(std::move(line));
    // A file with nothing but the head gives an empty list, not std::nullopt.
    return lines;
}

// An empty file gives "", while a read that fails half-way drops what was read and gives
// std::nullopt.
std::optional<std::string> read_text_file(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    std::string out;
    char buf[8192];
    for (;;) {
        ssize_t r = ::read(fd.get(), buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (r == 0) break;
        out.append(buf, static_cast<std::size_t>(r));
    }
    return out;
}

void copy_plain_file(const std::string& from, const std::string& to) {
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) throw Failure{os_error(from, errno)};
    struct stat st {};
    if (fstat(in.get(), &st) != 0) throw Failure{os_error(from, errno)};
    // An existing target is refused here, before fail can run, so the unlink in fail meets a file
    // this call created.
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) throw Failure{os_error(to, errno)};
    // A copy that fails half-way is taken back: a later run would keep a
    // truncated file as the site's own.
    auto fail = [&](const std::string& which, int e) {
        // The error number arrives as an argument, taken before close and unlink can change errno.
        out.close();
        ::unlink(to.c_str());
        return Failure{os_error(which, e)};
    };
    char buf[65536];
    for (;;) {
        ssize_t r = ::read(in.get(), buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR) continue;
            throw fail(from, errno);
        }
        if (r == 0) break;
        if (!write_all(out.get(), buf, static_cast<std::size_t>(r))) throw fail(to, errno);
    }
    // The mode of a new file of the directory (the umask, and the group of
    // a shared directory), executable when the original is.
    const unsigned mode = platform::new_file_mode(platform::directory_of(to), (st.st_mode & 0111) != 0);
    if (::fchmod(out.get(), mode) != 0 || ::fsync(out.get()) != 0) throw fail(to, errno);
    // Handled without fail, which closes out itself.
    if (!out.close()) {
        int e = errno;
        ::unlink(to.c_str());
        throw Failure{os_error(to, e)};
    }
}

void sync_directory(const std::string& dir) {
    if (int e = platform::sync_directory(dir); e != 0) throw Failure{os_error(dir, e)};
}

void set_new_directory_mode(const std::string& dir) {
    if (::chmod(dir.c_str(), platform::new_directory_mode(platform::directory_of(dir))) != 0)
        throw Failure{os_error(dir, errno)};
}

void make_directories(const std::string& dir) {
    if (is_directory(dir)) return;
    if (exists(dir)) throw Failure{dir + ": exists and is not a directory"};
    auto slash = dir.find_last_of('/');
    // Parents come first: for a/b/c with just a present, the inner call makes a/b. A slash at
    // position 0 is the root and ends the recursion.
    if (slash != std::string::npos && slash > 0) make_directories(dir.substr(0, slash));
    if (::mkdir(dir.c_str(), 0700) != 0) {
        // Another process made it since the test above; its mode is left to that process.
        if (errno == EEXIST && is_directory(dir)) return;
        throw Failure{os_error(dir, errno)};
    }
    set_new_directory_mode(dir);
}

void remove_tree(const std::string& path) {
    struct stat st {};
    // Because of lstat, a link to a directory is removed as a link and its target stays.
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        if (DIR* d = opendir(path.c_str())) {
            // The names are collected and the handle closed before going deeper, so nothing is
            // removed while the directory is being read.
            std::vector<std::string> names;
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                if (n != "." && n != "..") names.push_back(n);
            }
            closedir(d);
            for (const auto& n : names) remove_tree(join(path, n));
        }
        ::rmdir(path.c_str());
    } else {
        ::unlink(path.c_str());
    }
}

bool site_in_postgresql(const std::string& dir) {
    const pg::SettingResult site = pg::read_site_setting(dir);
    if (!site.ok) throw Failure{join(dir, site.message)};
    return site.setting.backend == pg::SiteSetting::Backend::postgresql;
}

}  // namespace kova::admin
