// Opening and closing the data files, the missing-file question, and the
// fatal-error report.
//
// Every procedure that uses a file calls OPEN_ first and CLOSE_ when it is
// done. The file's open flag (FILEOPEN_TRA ...) says the file was opened
// through OPEN_ and is open now; the caller's own opened-here flag says this
// caller opened it, so that only that caller closes it again:
//
//   BYTE here = 0;
//   OPEN_(file(TRA), FILEOPEN_TRA, here, TRA, "TRACK");
//   ...
//   CLOSE_(file(TRA), FILEOPEN_TRA, here);
//
// A record operation whose failure nobody handles is followed by CHKERR,
// which, when the error code is set, shows the STOP window, asks the user to
// describe what he was doing, appends a line to "ERROR.LOG" (and a readable
// one to "ERROR.TXT") in the current directory and ends the program with
// exit code 1.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "model/declarations.h"
#include "platform/clock.h"
#include "records/fields.h"
#include "records/store.h"

namespace kova {

// ---- Settings -------------------------------------------------------------
// "M": files are opened shared (several stations); "S": exclusively.
inline Str<1> sSingleMulti{"M"};
// A missing data file: 0 created without asking, 1 the user is asked,
// 2 reported, and the program ends.
inline BYTE CREATE_MODE = 1;
// The CREATE_MODE in force while the printer control file is opened.
inline BYTE PC_CREATE_MODE = 0;
// One flag per file: opened through OPEN_ and open now.
inline BYTE FILEOPEN_TRC = 0;
inline BYTE FILEOPEN_TRA = 0;
inline BYTE FILEOPEN_CLI = 0;
inline BYTE FILEOPEN_PC_ = 0;
inline BYTE FILEOPEN_REP = 0;
inline BYTE FILEOPEN_SER = 0;

// Optional arguments: std::nullopt (or leaving them off) means "omitted".
using OptName = std::optional<std::string_view>;
using OptFlag = std::optional<bool>;

// ---- OPEN_ / CLOSE_ -------------------------------------------------------

// Opens the file in the sharing mode of sSingleMulti, unless the open flag
// says it is open already (then the caller's opened-here flag is cleared).
// Damaged keys are rebuilt; a missing file is created (after WARNCREATE_
// unless create_without_asking is set and CREATE_MODE is not 2); a file that
// a record count opened implicitly is reopened with its current record kept.
// A missing memo file, a rebuild without exclusive access, or a refused
// creation ends the program (exit code 1). With reopen set, a file whose
// open flag is set is closed and opened again (after a command that may have
// replaced the files); one whose flag is clear is left alone.
// buffer: the file's record buffer (TRA ...), or its declaration, which
// clears the global buffer.
void open_file(DataFile& file, BYTE& open_flag, BYTE& opened_here,
               const std::function<void()>& clear_buffer, OptName name = std::nullopt,
               OptFlag create_without_asking = std::nullopt, OptFlag reopen = std::nullopt);

template <class Buffer>
void OPEN_(DataFile& file, BYTE& open_flag, BYTE& opened_here, Buffer& buffer,
           OptName name = std::nullopt, OptFlag create_without_asking = std::nullopt,
           OptFlag reopen = std::nullopt) {
    std::function<void()> clear;
    if constexpr (requires { buffer.clear_buffer(); })
        clear = [&buffer] { buffer.clear_buffer(); };
    else
        clear = [&buffer] { buffer.clear(); };
    open_file(file, open_flag, opened_here, clear, name, create_without_asking, reopen);
}

// Closes the file when the caller opened it (opened-here flag set): then the
// error code is cleared and the open flag too. Otherwise nothing happens.
void CLOSE_(DataFile& file, BYTE& open_flag, BYTE& opened_here);

// ---- The missing-file question ---------------------------------------------
// CREATE_MODE 0: returns (the file is created). 1: asks "<name> File not
// found!  Do you want to create it?"; Y returns, anything else shows
// "Exiting to DOS" and ends the program. 2: shows "<name> File not found!
// Exiting to DOS..." and ends the program after a key.
void WARNCREATE_(std::string_view name);

// ---- The fatal-error report -------------------------------------------------
// With the error code 0: returns. Otherwise the STOP window (error text,
// location, file name), three beeps, the user's description (3 lines of 30,
// ended by Ctrl-Enter or F10), a line in "ERROR.LOG" and one in "ERROR.TXT",
// and the end of the program with exit code 1. location: module and line
// ("KOVA04/240"). When the store explained the error ("PATH: REASON"), the
// window's two last rows show the path and the system's reason, clipped to
// fit; without an explanation they stay blank.
void CHKERR(std::string_view location, OptName file_name = std::nullopt);

// Appends one line to "ERROR.LOG" in the current directory (created when
// missing): the 190-byte record below, trailing blanks removed, then CR LF.
//   0   8  date (mm/dd/yy)       8  5  time (hh:mm)
//  13   2  error code, 16-bit little-endian binary
//  15  40  error text          55 15  location
//  70  30  file name          100 90  description
// Returns false when the log could not be written (the caller goes on).
bool CHKERRSAVE_(std::string_view location, std::string_view error_text, int error_code,
                 std::string_view file_name, std::string_view description);

// The log line CHKERRSAVE_ writes (without the CR LF), for the given date and
// time texts.
std::string error_log_line(std::string_view date, std::string_view time,
                           std::string_view location, std::string_view error_text,
                           int error_code, std::string_view file_name,
                           std::string_view description);

// ---- The plain-text log beside ERROR.LOG ---------------------------------------
// ERROR.LOG keeps its fixed binary layout; ERROR.TXT, in the same directory,
// gets one readable line per fatal error for an administrator (grep, tail):
//   2026-12-22 09:30:00 alice@desk[4711]: error 5 ACCESS DENIED at OPEN_/100,
//   file TRACK: /srv/helpdesk/TRACK.dat-lock: Permission denied; described: ...
// (one line). ", file NAME" is left out when no file is named, ": DETAIL" (the
// store's path and the system's reason) when the store gave none, and
// "; described: ..." when the user typed nothing. Control characters become
// "?", so that a line is always one line; the description, typed in code
// page 437, is written in UTF-8.
inline constexpr std::string_view ERROR_LOG_NAME = "ERROR.LOG";
inline constexpr std::string_view ERROR_TEXT_LOG_NAME = "ERROR.TXT";

std::string error_text_log_line(const platform::LocalTime& when, std::string_view station,
                                int error_code, std::string_view error_text,
                                std::string_view location, std::string_view file_name,
                                std::string_view detail, std::string_view description);

// Appends error_text_log_line() for now and this station, and a newline, to
// ERROR.TXT in the current directory, in one write to a file opened with
// O_APPEND (stations append side by side), created like the data files
// (group-writable in a group's directory). Returns false when it could not
// be written; nothing else happens then.
bool append_error_text_log(int error_code, std::string_view error_text, std::string_view location,
                           std::string_view file_name, std::string_view detail,
                           std::string_view description);

}  // namespace kova
