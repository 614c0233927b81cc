/*
 * Handles report files through raw descriptors and sends a finished one to a print queue or a
 * device path. Failures come back as an errno value, or as -1 with errno left for the caller; the
 * two printing functions also fill in a readable detail, on success too. print_to_path builds on
 * the open, read and write helpers here, while print_through_spooler hands the file name to CUPS.
 */
#include "platform/report_files.h"

#include "platform/files.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace kova::platform {

// The number is forgotten even when close fails, because Linux has released it by then and a
// second close could hit a descriptor opened since. The errno is returned so that a writer can
// notice a late write error.
int Fd::reset() {
    if (fd_ < 0) return 0;
    int e = ::close(fd_) == 0 ? 0 : errno;
    fd_ = -1;
    return e;
}

Fd create_exclusive(const std::string& path, int& errno_out) {
    // O_EXCL makes an existing name, even a dangling symbolic link, fail with EEXIST, so no
    // earlier file is overwritten. Mode 0600 keeps the file to its owner.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    errno_out = fd < 0 ? errno : 0;
    return Fd(fd);
}

Fd open_for_reading(const std::string& path, int& errno_out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    errno_out = fd < 0 ? errno : 0;
    if (fd >= 0) {
        // Opening a directory read-only succeeds and only a later read would fail, so it is turned
        // into EISDIR here.
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd);
            errno_out = EISDIR;
            return Fd();
        }
    }
    return Fd(fd);
}

int64_t file_size(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

// Leaves the descriptor's own file position alone, unlike read_some. The result may be shorter
// than n, and 0 means end of file.
int64_t read_at(int fd, void* buf, std::size_t n, int64_t offset) {
    for (;;) {
        ssize_t r = ::pread(fd, buf, n, static_cast<off_t>(offset));
        if (r < 0 && errno == EINTR) continue;
        return static_cast<int64_t>(r);
    }
}

int64_t read_some(int fd, void* buf, std::size_t n) {
    for (;;) {
        ssize_t r = ::read(fd, buf, n);
        if (r < 0 && errno == EINTR) continue;
        return static_cast<int64_t>(r);
    }
}

int write_all(int fd, const void* buf, std::size_t n) {
    const char* p = static_cast<const char*>(buf);
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A write may take only part: if 4096 of 10000 bytes go out, the next round starts at byte
        // 4096 with 5904 left.
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return 0;
}

MappedRange::MappedRange(int fd, int64_t offset, std::size_t length) {
    if (length == 0 || offset < 0) return;
    const auto page = static_cast<int64_t>(::sysconf(_SC_PAGESIZE));
    // mmap accepts only page-aligned offsets. With 4096-byte pages, offset 5000 and length 100 map
    // from 4096 with a lead of 904, so 1004 bytes are mapped and data_ points 904 bytes in.
    const int64_t start = offset / page * page;
    const std::size_t lead = static_cast<std::size_t>(offset - start);
    void* p = ::mmap(nullptr, length + lead, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(start));
    if (p == MAP_FAILED) return;
    base_ = p;
    mapped_ = length + lead;
    data_ = static_cast<const char*>(p) + lead;
    size_ = length;
}

MappedRange::~MappedRange() {
    // Unmapping needs the aligned base and the full mapped length, not data_ and size_.
    if (base_) ::munmap(base_, mapped_);
}

int sync_and_rename(int fd, const std::string& from, const std::string& to) {
    // The contents are synced before the rename, so that after a crash the new name does not stand
    // for data that never reached the disk. EINVAL means the descriptor does not support syncing
    // and is let pass.
    if (::fsync(fd) != 0 && errno != EINVAL) return errno;
    if (::rename(from.c_str(), to.c_str()) != 0) return errno;
    std::string dir = directory_of(to);
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return 0;   // the rename is done; only its durability is unknown
    // The new name is an entry in the directory, which needs its own sync to last. File systems
    // that cannot sync a directory count as success.
    int e = ::fsync(dfd) == 0 || errno == EINVAL || errno == EROFS ? 0 : errno;
    ::close(dfd);
    return e;
}

int delete_file(const std::string& path) {
    // A file that is already gone counts as deleted.
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return 0;
    return errno;
}

bool writable_directory(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.empty() ? "." : dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // Creating a file in a directory takes both write and search permission. An empty name stands
    // for the current directory.
    return ::access(dir.empty() ? "." : dir.c_str(), W_OK | X_OK) == 0;
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    // Device and inode together identify a file, so hard links and symbolic links to it match
    // whatever their spelling.
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int print_through_spooler(const std::string& file, const std::string& queue,
                          const std::string& title, std::string& detail) {
    cupsSetServer(nullptr);   // the spooler as the environment names it now (CUPS_SERVER)
    std::string dest = queue;
    if (dest.empty()) {
        const char* d = cupsGetDefault2(CUPS_HTTP_DEFAULT);
        if (!d || !*d) {
            const char* why = cupsLastErrorString();
            detail = std::string("no default printer queue") + (why && *why ? std::string(" (") + why + ")" : "");
            return ENODEV;
        }
        dest = d;
    }
    cups_option_t* options = nullptr;
    // The raw option asks the spooler to pass the bytes on unfiltered. cupsAddOption allocates the
    // list, which is freed below before the result is examined, so both outcomes release it.
    int n = cupsAddOption("raw", "true", 0, &options);
    int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, dest.c_str(), file.c_str(), title.c_str(), n, options);
    cupsFreeOptions(n, options);
    // Job numbers start at 1; 0 reports a failure.
    if (job <= 0) {
        const char* why = cupsLastErrorString();
        detail = "queue " + dest + ": " + (why && *why ? why : "refused");
        return ENODEV;
    }
    detail = "queue " + dest + ", job " + std::to_string(job);
    return 0;
}

int print_to_path(const std::string& file, const std::string& device, std::string& detail) {
    int e = 0;
    Fd in = open_for_reading(file, e);
    if (!in.ok()) {
        detail = file + ": " + std::strerror(e);
        return e;
    }
    // Appending keeps what an ordinary file already holds, so successive reports follow each
    // other; a missing file is created.
    Fd out(::open(device.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (!out.ok()) {
        e = errno;
        detail = device + ": " + std::strerror(e);
        return e;
    }
    std::vector<char> buf(64 * 1024);
    for (;;) {
        int64_t r = read_some(in.get(), buf.data(), buf.size());
        if (r < 0) {
            e = errno;
            detail = file + ": " + std::strerror(e);
            return e;
        }
        if (r == 0) break;
        if ((e = write_all(out.get(), buf.data(), static_cast<std::size_t>(r))) != 0) {
            detail = device + ": " + std::strerror(e);
            return e;
        }
    }
    // Closing can bring up a write error that was held back, so it is checked before success is
    // reported.
    if ((e = out.reset()) != 0) {
        detail = device + ": " + std::strerror(e);
        return e;
    }
    detail = device;
    return 0;
}

}  // namespace kova::platform
