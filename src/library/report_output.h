// The report output: where the lines of a report go, and the report files
// behind it.
//
// A destination is a file name, or a printer port. A destination that starts
// with "+" asks to append (the file is created when missing); any other is
// created anew, emptied when it exists.
//
// Printer ports ("LPT1" to "LPT3", "None", and "PRN" for the port of the
// printer chosen last, PRINTER_PORT) are not files on Unix. Output to a port
// goes into the port's spool: a temporary report file made for this station
// alone. Every open of the same port, "+" or not, adds to that one spool,
// as lines sent to a printer add to what it prints, so the preliminary
// report, the report and a cancellation banner make one print job.
// deliver_printer_output() hands the spool to the printer when the report is
// done (CLEANRPT_ does, after every copy):
//   - the site setting KOVA_<PORT> (KOVA_LPT1 ...) in the environment names
//     either a path (it holds a "/": a device such as /dev/usb/lp0, or a
//     file standing for the printer, appended to) or a CUPS queue;
//   - unset, the port goes to the spooler's default queue ("None" has no
//     default: it prints only where the site maps it).
// Delivered, the spool file is deleted. When the printer cannot take it the
// spool file is kept where it is and the result names it, so the report can
// be printed later: nothing is lost.
//
// Temporary report files ($TR, five digits, .TMP) are made by
// make_temp_report_file: created exclusively (O_EXCL, mode 0600) and kept,
// so the name is this station's from the moment it is chosen.
#pragma once
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "records/fields.h"

namespace kova {

// The report destination: a file name typed by the user, a printer port or
// a temporary file. A leading "+" asks for appending. Initially blank.
struct MemGroup {
    Str<30> Device;
};
inline MemGroup Mem;

// The printer chosen last (GETPRNCTL_) and its port: "LPT1" to "LPT3",
// "None", or blank while none is known. "PRN" names that port.
inline Str<32> PRINTER_NAME;
inline Str<4> PRINTER_PORT;

class ReportOutput {
public:
    ReportOutput() = default;
    ~ReportOutput() { close(); }
    ReportOutput(const ReportOutput&) = delete;
    ReportOutput& operator=(const ReportOutput&) = delete;

    // Opens the destination by the "+" rule (trailing blanks dropped). A
    // destination that can be neither opened nor created (a blank one
    // included) sets the error code and leaves the output closed; what is
    // then written goes nowhere.
    bool open(std::string_view destination);
    bool is_open() const { return file_ != nullptr; }
    // Writes the bytes as they are (the report's own line controls).
    void write(std::string_view bytes);
    // Hands what is buffered to the file (before another output appends to
    // the same file); a failing write sets the error code at close.
    void flush();
    // Flushes and closes; a failing write or close sets the error code.
    void close();
    // The file written: the name opened (without "+"), or a port's spool file.
    const std::string& path() const { return path_; }
    // The printer port the output goes to, "" for a file.
    const std::string& port() const { return port_; }

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    std::string port_;
    bool failed_ = false;
};

// The three banner lines of a cancelled report with their line controls, as
// written to the output: each line ended by LF CR, then CR FF CR.
std::string cancel_banner_text();

// ---- Report files -------------------------------------------------------------

// The printer port a destination names ("LPT1", "LPT2", "LPT3", "None"; "PRN"
// is PRINTER_PORT, LPT1 while that is not a port), or "" when it names a
// file. Letters in any case; a leading "+", trailing blanks and one
// trailing ":" are ignored.
std::string printer_port_of(std::string_view destination);

// A new temporary report file, created exclusively (mode 0600) and left
// empty for the report output: <dir>/$TR<10000..99999>.TMP in the directory
// named by QRTTMP, else by TEMP, else the current directory (bare name).
// A directory that is missing, not writable, or too long for a 30-character
// name is passed over. "" when no directory took a file.
std::string make_temp_report_file();

// The spool of a printer port waiting for delivery, if any.
struct PrinterSpool {
    std::string port;   // "LPT1" ...
    std::string path;   // the spool file
};
const std::optional<PrinterSpool>& pending_print();

// What a delivery did.
struct PrintDelivery {
    bool delivered = true;   // nothing was pending, or the printer took it
    std::string port;        // the port delivered to
    std::string kept;        // on failure: the file that keeps the report
    std::string message;     // on failure: the line to show the user (up to 80 characters)
    std::string detail;      // what the spooler or the system said
};
// Hands the pending spool to its printer (see above). On failure the error
// code is left at 70 (CRITICAL ERROR ABORT, the printer's fault) with the
// detail; the caller shows `message`.
PrintDelivery deliver_printer_output();
// Forgets the pending spool (tests; a station starting anew).
void forget_printer_output();

}  // namespace kova
