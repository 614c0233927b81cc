// The operating-system side of report files and printers: files created
// exclusively for one station (mode 0600), a file's repaired copy put in its
// place atomically, and handing a finished report to a printer, either
// through the CUPS spooler or by writing it to a device or file path.
//
// Failures come back as errno values (0 is success) with a detail text where
// the system gave one; the layers above map them to the system's codes.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace kova::platform {

// An open file descriptor, closed when it goes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept { if (this != &o) { reset(); fd_ = o.release(); } return *this; }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    int release() { int f = fd_; fd_ = -1; return f; }
    // Closes; returns 0 or the errno of a failing close.
    int reset();
private:
    int fd_ = -1;
};

// Creates a new file at path for writing, never one that is there already
// (O_EXCL; a symbolic link at path counts as there), readable and writable
// by its owner only (0600). errno_out: 0, or why it failed.
Fd create_exclusive(const std::string& path, int& errno_out);

// Opens a file for reading. errno_out as above.
Fd open_for_reading(const std::string& path, int& errno_out);

// The size of an open file in bytes, -1 on failure.
int64_t file_size(int fd);

// Reads up to n bytes at offset; the count read (0 at the end), -1 on error
// (interrupted reads are retried).
int64_t read_at(int fd, void* buf, std::size_t n, int64_t offset);
// Reads up to n bytes from the file position; as read_at.
int64_t read_some(int fd, void* buf, std::size_t n);
// Writes all n bytes; 0 or errno.
int write_all(int fd, const void* buf, std::size_t n);

// A part of an open file mapped for reading (its pages filled at once), so
// a forward pass reads the page cache without copying it. Unmapped when it
// goes.
class MappedRange {
public:
    MappedRange() = default;
    // Maps length bytes from offset (any offset: the mapping starts at the
    // page below it). ok() false when the system refused.
    MappedRange(int fd, int64_t offset, std::size_t length);
    ~MappedRange();
    MappedRange(const MappedRange&) = delete;
    MappedRange& operator=(const MappedRange&) = delete;
    bool ok() const { return data_ != nullptr; }
    const char* data() const { return data_; }   // the byte at offset
    std::size_t size() const { return size_; }
private:
    void* base_ = nullptr;
    std::size_t mapped_ = 0;
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

// Makes what was written to fd durable, renames from over to (atomically:
// to names the old file or the new one, never neither) and makes the rename
// durable. 0 or errno; on failure from is left as it is.
int sync_and_rename(int fd, const std::string& from, const std::string& to);

// Removes a file: 0 (a missing file included) or errno.
int delete_file(const std::string& path);

// Whether a path names a directory one can create files in.
bool writable_directory(const std::string& dir);

// Whether two paths name one file (same device and inode); false when
// either does not exist.
bool same_file(const std::string& a, const std::string& b);

// Hands the file to the CUPS spooler as a raw job (the bytes go to the
// printer as they are: the report holds the printer's own control codes).
// queue: the CUPS destination, "" for the spooler's default one; title: the
// job's name. 0 when the spooler took the job; otherwise an errno-like code
// (ENODEV: no spooler or no such queue) and detail says what CUPS said.
int print_through_spooler(const std::string& file, const std::string& queue,
                          const std::string& title, std::string& detail);

// Copies the file to a device or file path (a printer's device file, or a
// file standing for the printer), appending. 0 or errno.
int print_to_path(const std::string& file, const std::string& device, std::string& detail);

}  // namespace kova::platform
