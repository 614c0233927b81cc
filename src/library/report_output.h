// The report output: where the lines of a report go. A destination that
// starts with "+" names a file to append to (created when missing); any other
// destination is created anew, emptied when it exists.
//
// This is the minimal output the cancellation banner needs; the report
// machinery writes through the same class.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

#include "records/fields.h"

namespace kova {

// The report destination: a file name typed by the user, a printer name or a
// temporary file. A leading "+" asks for appending. Initially blank.
struct MemGroup {
    Str<30> Device;
};
inline MemGroup Mem;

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
    // Flushes and closes; a failing write or close sets the error code.
    void close();
    // The file name opened (without "+").
    const std::string& path() const { return path_; }

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    bool failed_ = false;
};

// The three banner lines of a cancelled report with their line controls, as
// written to the output: each line ended by LF CR, then CR FF CR.
std::string cancel_banner_text();

}  // namespace kova
