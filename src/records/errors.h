// The global error code of the system.
//
// Every record-store operation sets it (0 on success); callers that expect a
// failure test the code themselves, the others hand it to CHKERR. The codes
// and their texts are fixed: stored logs and the procedures rely on them.
//
// Beside the code the store keeps a detail text for the last error (which
// file, what SQLite or the OS said): error_text() is the fixed message,
// error_detail() the explanation for a log or an administrator.
#pragma once
#include <string>
#include <string_view>

#include "platform/dos.h"

namespace kova {

// Named codes. The procedures test FILE_NOT_FOUND, ENTRY_NOT_FOUND,
// RECORD_NOT_AVAILABLE, RECORD_NOT_FOUND, DUPLICATE_KEY, RECORD_HELD,
// REBUILD_KEYS, FILE_ALREADY_OPEN and MEMO_NOT_FOUND themselves.
namespace err {
constexpr int NONE = 0;
constexpr int FILE_NOT_FOUND = 2;
constexpr int PATH_NOT_FOUND = 3;
constexpr int TOO_MANY_OPEN_FILES = 4;
constexpr int ACCESS_DENIED = 5;          // read-only directory or file, no permission, file exists on create
constexpr int INSUFFICIENT_MEMORY = 8;
constexpr int UNKNOWN_DOS_ERROR = 14;     // an I/O error of the operating system
constexpr int FILE_MISMATCH = 27;         // DATA FILE DOES NOT MATCH PROGRAM: one of ours, but another file's records
constexpr int ENTRY_NOT_FOUND = 30;       // memory tables
constexpr int FILE_LOCKED = 32;           // another station has the whole file locked (bulk run)
constexpr int RECORD_NOT_AVAILABLE = 33;  // no current record; next/previous past the end
constexpr int END_OF_FILE = 34;
constexpr int RECORD_NOT_FOUND = 35;
constexpr int INVALID_DATA_FILE = 36;     // a damaged database (SQLite reports corruption)
constexpr int FILE_NOT_OPEN = 37;
constexpr int DUPLICATE_KEY = 40;
constexpr int INVALID_KEY = 42;           // a key that is not one of this file's keys
constexpr int RECORD_HELD = 43;
constexpr int INVALID_FILENAME = 45;
constexpr int REBUILD_KEYS = 46;          // KEY FILE MUST BE REBUILT
constexpr int INVALID_RECORD_DECL = 47;
constexpr int CANNOT_LOG = 49;            // UNABLE TO LOG TRANSACTION: disk full, a write that could not be committed
constexpr int FILE_ALREADY_OPEN = 51;
constexpr int NOT_OUR_FORMAT = 53;        // a file at the data file's name that is not a KOVA data file
constexpr int EXCLUSIVE_REQUIRED = 63;
constexpr int SHARING_VIOLATION = 64;     // open refused: another station has the file open in a conflicting mode
constexpr int MEMO_NOT_FOUND = 73;
constexpr int LAST_KNOWN = 73;
}  // namespace err

// The code of the last error (0 = none).
int errorcode();
// Sets the code and clears the detail text.
void set_error(int code);
// Sets the code with an explanation (file name, the underlying cause).
void set_error(int code, std::string detail);
// Sets the code with an explanation and the external name of the data file
// it concerns ("TRACK.dat").
void set_error(int code, std::string detail, std::string file);
// Sets the code to 0.
void CLRERR();

// The fixed message of a code: "" for 0, "UNKNOWN ERROR" for 74 and above
// (and for negative codes).
std::string_view error_text(int code);
// The explanation of the last error, "" when the store gave none.
std::string_view error_detail();
// The data file the last error concerns, "" when none was named: the fatal
// window names it when its caller names no file.
std::string_view error_file();

// The last error whole, to be put back after work that may set another.
struct ErrorState {
    int code = 0;
    std::string detail, file;
};
ErrorState saved_error();
void restore_error(ErrorState e);

// An errno becomes one of these codes through the platform's one table
// (platform::error_code_of_errno); its codes are these.
static_assert(err::FILE_NOT_FOUND == platform::doserr::FILE_NOT_FOUND);
static_assert(err::PATH_NOT_FOUND == platform::doserr::PATH_NOT_FOUND);
static_assert(err::TOO_MANY_OPEN_FILES == platform::doserr::TOO_MANY_OPEN_FILES);
static_assert(err::ACCESS_DENIED == platform::doserr::ACCESS_DENIED);
static_assert(err::INSUFFICIENT_MEMORY == platform::doserr::INSUFFICIENT_MEMORY);
static_assert(err::UNKNOWN_DOS_ERROR == platform::doserr::UNKNOWN_DOS_ERROR);
static_assert(err::CANNOT_LOG == platform::doserr::CANNOT_LOG);

}  // namespace kova
