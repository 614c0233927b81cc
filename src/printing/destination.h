// The output destination of a report: the destination dialogue, the
// preparation of the printer strings and of the destination name, the
// temporary report files, and the clean-up after a report.
//
// The report cycle (the report machinery follows it for every report):
//
//   SHORT mode = 0, copies = 1;  Mem.Device.clear();
//   PrinterControlOpen pc;                       // OPENPC_ ... CLOSEPC_
//   if (GETDEVICE_(mode, copies) == 1)
//       for (; copies > 0; --copies) {
//           SETDEST_(mode);                      // PC_ prepared, Mem.Device settled
//           ... write the report to Mem.Device through ReportOutput ...
//           CLEANRPT_(mode);                     // deliver, repair, or view and delete
//       }
//
// Destination modes: 1 printer (0 is taken as 1), 2 screen, 3 disk file.
// Mem.Device (library/report_output.h) holds the destination: a printer
// port ("LPT1" ...; "PRN" is the last printer's port), a file name typed by
// the user (a Unix path, relative to the data directory or absolute; a
// leading "+" appends), or a temporary file of RANDOMFILE_. It keeps its
// value from one report to the next.
#pragma once
#include <string>
#include <string_view>

#include "records/fields.h"

namespace kova {

// ---- Settings and shared state ------------------------------------------------
inline Str<7> DEST_KIND;   // the kind chosen last: "Printer", "Screen" or "Disk"
inline BYTE PRN_ASK = 1;   // choosing "Printer" always asks to confirm the printer's name

// ---- The dialogue ------------------------------------------------------------------
// Asks for the destination and the number of copies. Returns 1 with mode,
// copies and Mem.Device set, 0 when the user cancelled (Mem.Device unchanged
// unless a kind had been chosen in this dialogue). With noscreen (the
// viewer) only "Printer" and "Disk" are offered. A temporary file that the
// "Screen" choice made is deleted again when the dialogue ends otherwise.
int GETDEVICE_(SHORT& mode, SHORT& copies, bool noscreen = false);

// Why a typed disk file name is refused, "" when it is accepted: a name
// ending in ".DAT" (any case), and the names of the data files, their
// companion files (NAME-lock, -wal, -shm, -journal), ERROR.LOG and ERROR.TXT, in any
// directory and through a symbolic link.
std::string disk_name_refusal(std::string_view name);

// ---- Preparing and cleaning up ------------------------------------------------------
// 0, 1: INITPC_PRN_, a blank Mem.Device becomes "PRN". 2: INITPC_VIEW_, a
// blank Mem.Device becomes a new temporary file. 3: INITPC_DISK_; a blank
// Mem.Device ends the program ("Filename missing from Mem:Device"), as does
// any other mode ("Invalid call to SetDest_()"), with exit code 1.
void SETDEST_(SHORT mode);

// The name of a new temporary report file (library/report_output.h:
// make_temp_report_file): created exclusively, mode 0600, and kept empty for
// the report output, which writes into that very file. A text that names no
// usable file ("") when no directory took one.
std::string RANDOMFILE_();

// After a report has been written and its output closed:
//   3: FIXFILE_ on Mem.Device (error check "CLNRPT_/9");
//   2: VIEW_ on Mem.Device, then the file is deleted ("CLNRPT_/12");
//   0, 1: the printer's spool is handed to the printer; when the printer
//      cannot take it the message names the file that keeps the report.
void CLEANRPT_(SHORT mode);

// Repairs a report file in place (FIXFILE__) with the progress window's bar
// showing how far it is ("Fixing " and the name as its title). Errors stay
// in the error state for the caller's check.
void FIXFILE_(std::string_view name);

// The repair: every byte 0, 13 (CR) and 26 (end-of-file mark) dropped,
// every LF written as CR LF, into a new file of a unique name in the same
// directory, which is made durable and then renamed over the old file: the
// old file stays whole until the new one replaces it. Failure: the system's
// error code (the old file untouched, the new one removed).
void FIXFILE__(std::string_view name);

}  // namespace kova
