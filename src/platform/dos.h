// The operating-system services the DOS routines stand on, in this system's
// terms: directory searches with DOS wildcards, making and removing
// directories, the print spooler, and the waits of
// the tone service. Failures come back as the DOS error numbers the record
// store's error list starts with (2 file not found, 3 path not found,
// 5 access denied, 16 current directory, 18 no more files), mapped from errno
// here (error_code_of_errno) so that nothing above this layer sees errno.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kova::platform {

namespace doserr {
constexpr int FILE_NOT_FOUND = 2;
constexpr int PATH_NOT_FOUND = 3;
constexpr int TOO_MANY_OPEN_FILES = 4;
constexpr int ACCESS_DENIED = 5;
constexpr int INSUFFICIENT_MEMORY = 8;
constexpr int UNKNOWN_DOS_ERROR = 14;
constexpr int CURRENT_DIRECTORY = 16;
constexpr int NO_MORE_FILES = 18;
// Not an operating-system number: the store's "UNABLE TO LOG TRANSACTION",
// which is what a full disk means to every writer of the system.
constexpr int CANNOT_LOG = 49;
}  // namespace doserr

// The one translation of an errno into the system's error codes, for every
// caller (the record store, the report output, the DOS services below):
//   ENOENT, ENOTDIR, ENAMETOOLONG      3 path not found (a name too long is
//                                        what a path over 128 characters is)
//   EMFILE, ENFILE                     4 too many open files
//   ENOMEM                             8 insufficient memory
//   EIO                               14 unknown DOS error
//   ENOSPC, EDQUOT, EFBIG             49 unable to log transaction
//   anything else                      5 access denied: the name is there but
//                                        may not be used so (EACCES, EPERM,
//                                        EROFS, EEXIST, EISDIR, ENOTEMPTY,
//                                        ELOOP: a link refused or a loop)
// 0 gives 0. A call whose errno means more than this table knows (a missing
// file against a missing directory, the current directory) decides that
// before asking the table.
int error_code_of_errno(int e);

// Attribute bits of a directory entry, as DOS reports them.
constexpr uint8_t ATTR_READONLY = 0x01;   // the owner may not write it
constexpr uint8_t ATTR_HIDDEN = 0x02;     // name begins with a dot
constexpr uint8_t ATTR_SYSTEM = 0x04;     // neither a file nor a directory (device, socket, fifo)
constexpr uint8_t ATTR_DIRECTORY = 0x10;
constexpr uint8_t ATTR_ARCHIVE = 0x20;    // every regular file

struct FoundFile {
    std::string name;    // as the directory holds it, any length
    uint8_t attr = 0;
    uint16_t time = 0;   // last change, DOS packed: hour<<11 | minute<<5 | second/2
    uint16_t date = 0;   // last change, DOS packed: (year-1980)<<9 | month<<5 | day
    uint32_t size = 0;   // bytes; 0 for directories, 0xFFFFFFFF for 4 GB and more
    bool operator==(const FoundFile&) const = default;
};

// DOS wildcard matching of one name against one pattern, letters compared
// without regard to case: "?" is any one character, "*" any run of
// characters. As in DOS, a pattern ending in ".*" also matches names without
// an extension ("*.*" is every name, "README.*" finds "README"), and one
// ending in a single "." matches only names without one ("*." ).
bool dos_name_match(std::string_view pattern, std::string_view name);

// Every entry of the pattern's directory (the part up to the last "/", the
// current directory when there is none) whose name matches the part after
// it, sorted by name; "." and ".." are left out. Returns 0, or 3 when the
// directory does not exist, 5 when it cannot be read, 18 when nothing
// matched.
int find_files(std::string_view pattern, std::vector<FoundFile>& out);

// Local time as DOS packs it; years before 1980 give 1 January 1980 00:00,
// years after 2107 the last day DOS can hold.
uint16_t dos_time(int64_t unix_seconds);
uint16_t dos_date(int64_t unix_seconds);

// 0, or 5 (exists, not permitted, read-only file system), 3 (parent missing).
int make_directory(std::string_view path);

// 0, or 3 (missing), 5 (not empty, not permitted), 16 (the current
// directory, or a mount point).
int remove_directory(std::string_view path);

// Whether a file can be handed to a program for reading: 0, 2 (missing),
// 3 (a directory on the way is missing), 5 (not readable, or a directory).
int check_readable_file(std::string_view path);

// Waits ms milliseconds on the monotonic clock (a change of the wall clock
// does not shorten or stretch it; signals do not cut it short).
void sleep_ms(int64_t ms);

}  // namespace kova::platform
