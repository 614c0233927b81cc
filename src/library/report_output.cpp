/*
 * Writes report bytes to a plain file or, for a printer destination, to a temporary spool file
 * that is handed to the printer later. All reports for one port are appended to the same spool
 * until deliver_printer_output runs, either called directly or because output to a different port
 * opens. ReportOutput goes through open, write and close; a failed write is only remembered and is
 * reported through set_error at close.
 */
#include "library/report_output.h"

#include <cerrno>
#include <random>

#include "library/dos1.h"
#include "platform/dos.h"
#include "platform/report_files.h"
#include "records/errors.h"

namespace kova {

namespace {

constexpr int CRITICAL_ERROR_ABORT = 70;   // the printer could not take the report

// At most one port has output waiting at a time.
std::optional<PrinterSpool> g_spool;

std::string_view trim(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return s;
}

// Changes ASCII letters only, whatever the locale.
std::string upper(std::string_view s) {
    std::string u(s);
    for (char& c : u)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return u;
}

// The port's spool, made when the first output to it opens.
bool open_spool(const std::string& port) {
    // Delivery empties g_spool, so the next lines make a fresh file for the new port.
    if (g_spool && g_spool->port != port) deliver_printer_output();
    if (g_spool) return true;
    std::string path = make_temp_report_file();
    if (path.empty()) return false;
    g_spool = PrinterSpool{port, path};
    return true;
}

}  // namespace

// Gives the port's standard name, or an empty string when the destination is a file: "+lpt1: "
// becomes LPT1. "None" keeps its mixed case, and deliver_printer_output compares it in exactly
// that form.
std::string printer_port_of(std::string_view destination) {
    std::string_view d = trim(destination);
    if (!d.empty() && d.front() == '+') d = trim(d.substr(1));
    if (!d.empty() && d.back() == ':') d.remove_suffix(1);
    std::string u = upper(d);
    if (u == "LPT1" || u == "LPT2" || u == "LPT3") return u;
    if (u == "NONE") return "None";
    if (u == "PRN") {
        std::string p = printer_port_of(PRINTER_PORT.view());
        return p.empty() || upper(p) == "PRN" ? "LPT1" : p;
    }
    return {};
}

std::string make_temp_report_file() {
    static std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> five_digits(10000, 99999);
    // QRTTMP, then TEMP (each when set), then the current directory.
    const std::string settings[] = {ENVIRONMENT("QRTTMP"), ENVIRONMENT("TEMP")};
    for (int choice = 0; choice < 3; ++choice) {
        std::string dir(choice < 2 ? trim(settings[choice]) : std::string_view());
        const bool from_setting = choice < 2;
        if (from_setting && dir.empty()) continue;
        if (from_setting && dir.back() != '/') dir += '/';
        if (from_setting && !platform::writable_directory(dir)) continue;
        // The 12 is the file name itself: "$TR", five digits and ".TMP".
        if (dir.size() + 12 > Str<30>::size()) continue;   // the name must fit Mem.Device
        for (int attempt = 0; attempt < 50; ++attempt) {
            std::string name = dir + "$TR" + std::to_string(five_digits(random)) + ".TMP";
            int e = 0;
            // Exclusive creation claims the name in one step, so two programs cannot pick the same
            // file. A name already taken costs one of 50 attempts.
            platform::Fd fd = platform::create_exclusive(name, e);
            if (fd.ok()) return name;
            if (e != EEXIST) break;   // this directory refuses: the next one
        }
    }
    return {};
}

bool ReportOutput::open(std::string_view destination) {
    // Finishes any earlier output first, while path_ still names it for the error message.
    close();
    bool append = !destination.empty() && destination.front() == '+';
    if (append) destination.remove_prefix(1);
    destination = trim(destination);
    path_.assign(destination);
    port_ = printer_port_of(destination);
    failed_ = false;
    if (path_.empty()) {
        set_error(err::INVALID_FILENAME, "report destination is blank");
        return false;
    }
    if (!port_.empty()) {
        if (!open_spool(port_)) {
            set_error(err::ACCESS_DENIED, "no directory takes the spool file of printer " + port_);
            return false;
        }
        // From here on the bytes go to the spool file, not to a file named after the port.
        path_ = g_spool->path;
        append = true;   // a printer prints on; its spool is never emptied
    }
    // "ab" positions every write at the end and creates a missing file;
    // "wb" creates the file or empties it.
    file_ = std::fopen(path_.c_str(), append ? "ab" : "wb");
    if (!file_) {
        // Copied at once, since building the message could change errno.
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

void ReportOutput::flush() {
    if (file_ && std::fflush(file_) != 0) failed_ = true;
}

void ReportOutput::close() {
    if (!file_) return;
    // Buffered bytes may fail only now, so flushing and closing are both checked. fclose runs even
    // after an earlier failure, or the file would stay open.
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
    // The form feed ends the page, so whatever prints next starts on a new one.
    s += "\r\f\r";
    return s;
}

const std::optional<PrinterSpool>& pending_print() { return g_spool; }

// Only the record is dropped; the spool file stays on the disk.
void forget_printer_output() { g_spool.reset(); }

PrintDelivery deliver_printer_output() {
    PrintDelivery r;
    if (!g_spool) return r;
    // Copied and cleared before delivery, so a failed report is not sent again with the next one;
    // its file is named in the result instead.
    PrinterSpool spool = *g_spool;
    g_spool.reset();
    r.port = spool.port;
    std::string setting(trim(ENVIRONMENT("KOVA_" + upper(spool.port))));
    int e = 0;
    // The setting, such as KOVA_LPT1, decides the route: with a slash it is a path, otherwise it
    // goes to the spooler, even when empty. Only port None needs a setting to print at all.
    if (setting.find('/') != std::string::npos) {
        e = platform::print_to_path(spool.path, setting, r.detail);
    } else if (!setting.empty() || spool.port != "None") {
        e = platform::print_through_spooler(spool.path, setting, "KOVA report", r.detail);
    } else {
        e = ENODEV;
        r.detail = "port None is mapped to no printer";
    }
    if (e == 0) {
        // Deleted only after success, since on failure this is the sole copy of the report.
        platform::delete_file(spool.path);
        return r;
    }
    r.delivered = false;
    r.kept = spool.path;
    r.message = "Printer " + spool.port + " not ready: report kept in " + spool.path;
    set_error(CRITICAL_ERROR_ABORT, r.detail);
    return r;
}

}  // namespace kova
