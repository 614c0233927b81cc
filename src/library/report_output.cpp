#include "library/report_output.h"

#include <cerrno>

#include "platform/dos.h"
#include "records/errors.h"

namespace kova {

bool ReportOutput::open(std::string_view destination) {
    close();
    bool append = !destination.empty() && destination.front() == '+';
    if (append) destination.remove_prefix(1);
    while (!destination.empty() && destination.back() == ' ') destination.remove_suffix(1);
    while (!destination.empty() && destination.front() == ' ') destination.remove_prefix(1);
    path_.assign(destination);
    failed_ = false;
    if (path_.empty()) {
        set_error(err::INVALID_FILENAME, "report destination is blank");
        return false;
    }
    // "ab" positions every write at the end and creates a missing file;
    // "wb" creates the file or empties it.
    file_ = std::fopen(path_.c_str(), append ? "ab" : "wb");
    if (!file_) {
        int e = errno;
        set_error(platform::error_code_of_errno(e), "report destination " + path_ + ": " + std::to_string(e));
        return false;
    }
    return true;
}

void ReportOutput::write(std::string_view bytes) {
    if (!file_ || bytes.empty()) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) failed_ = true;
}

void ReportOutput::close() {
    if (!file_) return;
    bool bad = failed_ || std::fflush(file_) != 0;
    if (std::fclose(file_) != 0) bad = true;
    file_ = nullptr;
    if (bad) set_error(err::UNKNOWN_DOS_ERROR, "writing report destination " + path_ + " failed");
}

std::string cancel_banner_text() {
    std::string s;
    for (const char* line : {"**********************", "*  REPORT CANCELLED  *", "**********************"}) {
        s += line;
        s += "\n\r";
    }
    s += "\r\f\r";
    return s;
}

}  // namespace kova
