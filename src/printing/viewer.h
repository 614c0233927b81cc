// The text file viewer: shows a text file (a report sent to the screen) a
// page at a time, scrolls it both ways, searches it, freezes heading rows and
// columns, and prints all of it or a marked range to a printer or a file.
// The file is read through the line index of view_file.h, built while the
// user moves forward, so a report of any length opens at once.
//
// The screen: row 1 the message (yellow on blue), rows 2 to 24 the text
// (black on light grey), row 25 the status: Rows, Columns, Marked and the
// key help. Keys: arrows, PgUp/PgDn, Ctrl-PgUp/Ctrl-PgDn (first/last page),
// Home/End (first column / ends of the longest lines in view), and the
// letter commands, each as the capital, the small letter, Ctrl or Alt with
// it: S search, A search again, R lock rows, C lock columns, U unlock, T and
// B mark the top and bottom lines, P print (GETDEVICE_ without the screen).
// F1 the viewer's help; Esc or the cancel key leave.
#pragma once
#include <string>
#include <string_view>

#include "records/fields.h"

namespace kova {

// Shows the file. Mem.Device, the status-display flags and the printer-
// control file's state are as they were when it returns. A file that cannot
// be opened: "Cannot open <name>, Error: <text>" and return.
void VIEW_(std::string_view name);

// The viewer's help window (any key closes it).
void VIEWHELP_();

// The viewer's messages by number (1 to 13), "" for any other.
std::string VIEWMSG_(int n);

}  // namespace kova
