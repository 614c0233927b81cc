// The report cycle every report of the program follows, driven by one
// ReportPlan per report:
//   1. open the data file, the tag file and the printer-control file; note
//      the data file's current record;
//   2. ask the destination and the copies once (GETDEVICE_); cancelled:
//      nothing is printed;
//   3. per copy: SETDEST_, the progress window "Running Report" (unit
//      "printed"), the preliminary report (one CR, which creates or empties
//      the destination, or appends to it for a "+" name), the main report
//      appended to it: page header, the details of the records read in
//      order (a key of the file, or tag list 1), the closing detail (one CR)
//      and the footer of the last page; the "REPORT CANCELLED" banner when
//      the user stopped it; CLEANRPT_; the noted record read again;
//   4. ACTION 0, the three files closed.
//
// Between records a key typed ends the report when it is Esc or the cancel
// key; any other key asks "<Esc> to abort.  Any other key to continue." (in
// a message box, or on the message line for the tagged reports), where Esc
// (or the cancel key) ends it with the banner at once and once more after
// the report is closed.
//
// A destination that can be neither opened nor created (a blank one
// included) prints nothing: the system's error text for it is shown and the
// report ends.
//
// The progress bar counts every record read against the file's record
// count; the window's counter shows the records printed.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "model/declarations.h"
#include "reports/machinery.h"

namespace kova::reports {

inline constexpr std::string_view ASK_ABORT = "<Esc> to abort.  Any other key to continue.";

struct ReportPlan {
    // The data file and the name OPEN_ shows for it ("TRACK").
    const FileDecl* file = nullptr;
    BYTE* open_flag = nullptr;
    std::string_view name;
    // Key order; null: the records of tag list 1 in tag order.
    const Key* order = nullptr;
    // CHKERR location of a failing read.
    std::string_view read_location;
    // Which records are printed (null: all). Every record read counts on the bar.
    std::function<bool()> selected;

    Layout layout;                      // the main report
    const Detail* detail = nullptr;     // one per record (unless print_record is given)
    // What the report prints around its details (the time totals' groups):
    // at the start of each copy, per record instead of the detail, and
    // before the closing detail (also after a cancel).
    std::function<void(Report&)> start, print_record, finish;

    // Before the destination is asked (the backlog asks its administrator).
    std::function<void()> before_destination;

    // The date and time the header shows: set before the main report opens
    // and again after each record.
    LONG* header_date = nullptr;
    LONG* header_time = nullptr;
};

void run_report(const ReportPlan& plan);

// For tests and diagnostics: called with the destination file just before
// CLEANRPT_ shows, repairs or prints it (its bytes are the report as
// written). Empty: nothing is called.
inline std::function<void(const std::string& path, SHORT mode)> report_written;

}  // namespace kova::reports
