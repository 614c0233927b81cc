// Files opened by name in a directory that other users can write: the name
// may not be what it seems. Anyone who can write the data directory can put
// a symbolic link there (so that every station appends its log to a file
// anywhere), a FIFO (an open or a read that never returns) or a link to a
// device (/dev/zero: a read that never ends). These helpers open only
// regular files, never follow a link for writing, and never block on the
// open itself.
//
// Errors come back as errno values; two of them carry a meaning of their own
// here (file_error_text gives the words):
//   ELOOP   the name is a symbolic link (refused for writing)
//   EINVAL  the name is not a regular file (a FIFO, a device, a socket)
//   EISDIR  the name is a directory
//   EFBIG   a file to read is larger than the caller's bound
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace kova::platform {

// "a symbolic link", "not a regular file", "larger than allowed", or the
// system's own text of e.
std::string file_error_text(int e);

// Opens a regular file for writing: never through a symbolic link, never a
// FIFO, a device or a directory. A missing file is created with
// new_file_mode() of its directory. append: every write goes to the end;
// truncate: the file is emptied (only once it is known to be a regular
// file). Returns the descriptor (close-on-exec) or -errno.
int open_regular_for_writing(const std::string& path, bool append, bool truncate);

// Appends bytes to the regular file at path (created when missing, as
// above) in one write and forces them to disk. Returns 0 or errno.
int append_to_regular_file(const std::string& path, std::string_view bytes);

// Reads the whole of a regular file of at most max_bytes bytes into out.
// A link to a regular file is followed (an installed help file may be one);
// a FIFO, a device or a directory is refused without waiting on it, and a
// file that is (or grows while read) larger than max_bytes gives EFBIG.
// Returns 0 or errno (ENOENT when there is no such file).
int read_regular_file(const std::string& path, std::size_t max_bytes, std::string& out);

// The permission bits of a new file in dir: 0666 (0777 when executable)
// less the process's umask; when dir is group-writable or setgid (a
// directory shared by the users of one group), the group gets what the
// owner gets, so that every user of the group can go on writing it. A
// sticky directory that everyone may write (/tmp) is no group's.
unsigned new_file_mode(const std::string& dir, bool executable = false);

// An exclusive lock on a directory itself (flock), held while the object
// lives or until unlock(); the kernel drops it when the holder dies, also
// on SIGKILL. Marks a folder that a process is still writing.
class DirLock {
public:
    DirLock() = default;
    ~DirLock() { unlock(); }
    DirLock(const DirLock&) = delete;
    DirLock& operator=(const DirLock&) = delete;
    // Takes the lock without waiting: 0, EWOULDBLOCK when another holds it,
    // or errno (ENOENT, ENOTDIR, ELOOP for a symbolic link).
    int try_lock(const std::string& dir);
    void unlock();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Renames from to `to` without ever replacing what is at `to` (a file or an
// empty directory alike): 0, EEXIST, or errno.
int rename_no_replace(const std::string& from, const std::string& to);

// The permission bits of a new directory in parent: new_file_mode(parent,
// true), and setgid when parent is setgid (a chmod would drop the bit the
// directory inherited).
unsigned new_directory_mode(const std::string& parent);

// The directory part of a path ("." when it has none).
std::string directory_of(const std::string& path);

// Closes a descriptor (a negative one is ignored); for a forked child that
// must let go of a connection it shares with its parent without a word.
void close_descriptor(int fd);

}  // namespace kova::platform
