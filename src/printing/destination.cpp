// Preparing a report's destination, the temporary report files, the repair
// of a report file and the clean-up after a report. The dialogue is in
// device_dialog.cpp.
#include "printing/destination.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "library/dos1.h"
#include "library/files.h"
#include "library/messages.h"
#include "library/progress.h"
#include "library/report_output.h"
#include "platform/dos.h"
#include "platform/files.h"
#include "platform/report_files.h"
#include "printing/printer_control.h"
#include "printing/viewer.h"
#include "model/declarations.h"
#include "records/errors.h"
#include "screen/handler.h"

namespace kova {

namespace {

// Only ASCII a to z change, whatever the locale; bytes of UTF-8 characters pass through untouched.
std::string upper(std::string_view s) {
    std::string u(s);
    for (char& c : u)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return u;
}

// Strips spaces only, not tabs; a text of nothing but spaces becomes "".
std::string trimmed(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return std::string(s);
}

// A path ending in "/" gives "", one without a slash comes back whole.
std::string base_name(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The names a report must never be written over (upper case).
bool protected_name(const std::string& name) {
    std::string u = upper(name);
    // The length test comes first because size() - 4 is unsigned and would wrap around for shorter
    // names.
    if (u.size() >= 4 && u.compare(u.size() - 4, 4, ".DAT") == 0) return true;
    if (u == ERROR_LOG_NAME || u == ERROR_TEXT_LOG_NAME) return true;
    for (const FileDecl* d : all_files()) {
        std::string data = upper(d->external_name());
        if (u == data) return true;
        // The suffixes are upper case because u already is. PRNCTL_.dat-wal does not end in .DAT,
        // so only this loop catches it.
        for (const char* companion : {"-LOCK", "-WAL", "-SHM", "-JOURNAL"})
            if (u == data + companion) return true;
    }
    return false;
}

// Draws the module's progress now and then: when the shown part changes,
// and onto the terminal at most every 100 ms, so a long repair shows how far
// it is without drawing for every block.
class ModuleProgress {
public:
    explicit ModuleProgress(int64_t total) : total_(total) {}
    void at(int64_t count) {
        if (!progress_module_on() || total_ <= 0) return;
        // Thousandths of the whole: 2048 of 50000 bytes gives 40. In a file of several megabytes
        // many blocks leave the figure unchanged and return on the next line. shown_ starts at -1,
        // so at(0) still draws.
        int permille = static_cast<int>(count * 1000 / total_);
        if (permille == shown_) return;
        shown_ = permille;
        // LONG holds the bar's figures: large files are counted in KiB.
        const int shift = total_ > 0x7FFFFFFF ? 10 : 0;
        // Both figures are shifted alike, so the proportion holds: 3 GiB becomes 3145728 KiB,
        // which fits.
        progress_module_draw(static_cast<LONG>(count >> shift), static_cast<LONG>(total_ >> shift));
        if (!screen::has_handler()) return;
        auto& h = screen::handler();
        int64_t now = h.terminal().now_ms();
        // The last block is presented even within the 100 ms, otherwise the screen could stop
        // short of the full bar.
        if (count >= total_ || now - presented_ >= 100) {
            h.present();
            presented_ = now;
        }
    }
private:
    int64_t total_;
    int shown_ = -1;
    int64_t presented_ = -1000;
};

}  // namespace

// Tests the name first, by its last path component so that the directory does not matter, then the
// file it leads to. The "+" that asks for appending is not part of the name and goes first: "+
// report.txt" is tested as "report.txt".
std::string disk_name_refusal(std::string_view name) {
    std::string n = trimmed(name);
    if (!n.empty() && n.front() == '+') n = trimmed(n.substr(1));
    auto refusal = [](const std::string& s) -> std::string {
        std::string u = upper(s);
        if (u.size() >= 4 && u.compare(u.size() - 4, 4, ".DAT") == 0)
            return "Name cannot end with \".DAT\"";
        return "Name of a data file";
    };
    if (protected_name(base_name(n))) return refusal(base_name(n));
    // A link (or another name) for a data file is refused the same way.
    for (const FileDecl* d : all_files())
        for (const std::string& target :
             {d->external_name(), std::string(ERROR_LOG_NAME), std::string(ERROR_TEXT_LOG_NAME)})
            if (platform::same_file(n, target)) return "Name of a data file";
    return {};
}

std::string RANDOMFILE_() { return make_temp_report_file(); }

// Only a blank Mem.Device is filled in, so a destination settled by the dialogue stays, and later
// copies of the same report go to the same place.
void SETDEST_(SHORT mode) {
    switch (mode) {
        case 0:
        case 1:
            INITPC_PRN_();
            if (Mem.Device.blank()) Mem.Device = "PRN";
            return;
        case 2:
            INITPC_VIEW_();
            if (Mem.Device.blank()) Mem.Device = RANDOMFILE_();
            return;
        case 3:
            INITPC_DISK_();
            if (Mem.Device.blank()) {
                PAUSEMSG_("Filename missing from Mem:Device", std::nullopt, 1, ALERT_FG, ALERT_BG);
                GODOS(1);
            }
            return;
        default:
            PAUSEMSG_("Invalid call to SetDest_()", std::nullopt, 1, ALERT_FG, ALERT_BG);
            GODOS(1);
    }
}

// Copies the file block by block through the filter into a new file, then renames that over the
// old one. Failures return early with the error state set; the caller has to check it. Repairing a
// repaired file changes nothing, since each CR is dropped and put back before its LF.
void FIXFILE__(std::string_view name_in) {
    const std::string name = trimmed(name_in);
    CLRERR();
    int e = 0;
    platform::Fd in = platform::open_for_reading(name, e);
    if (!in.ok()) {
        set_error(platform::error_code_of_errno(e), name + ": cannot be opened for repair");
        return;
    }
    // The new file: a unique name beside the old one, this station's alone.
    std::string dir = platform::directory_of(name);
    // "out" becomes "out/", while "" and "/" are already right as prefixes. Staying in the same
    // directory keeps the rename within one file system.
    if (!dir.empty() && dir != "/") dir += '/';
    static std::mt19937 random{std::random_device{}()};
    std::string fresh;
    platform::Fd out;
    // Only a name already taken is worth another try; any other error would meet the next name
    // too, so it ends the loop and is reported below.
    for (int attempt = 0; attempt < 50 && !out.ok(); ++attempt) {
        fresh = dir + "$FX" + std::to_string(std::uniform_int_distribution<int>(10000, 99999)(random)) + ".TMP";
        out = platform::create_exclusive(fresh, e);
        if (!out.ok() && e != EEXIST) break;
    }
    if (!out.ok()) {
        set_error(platform::error_code_of_errno(e), "no new file beside " + name);
        return;
    }
    // Removes the new file on every early return. It refers to fresh rather than copying it, so
    // fresh must be declared earlier and keep its value from here on.
    struct Cleanup {
        const std::string& path;
        bool keep = false;
        ~Cleanup() { if (!keep) platform::delete_file(path); }
    } cleanup{fresh};

    // The size only scales the bar; the loop below runs until a read returns 0, even if the file's
    // length has changed meanwhile.
    const int64_t total = platform::file_size(in.get());
    ModuleProgress progress(total);
    progress.at(0);
    std::array<char, 2048> rd;
    std::vector<char> wr;
    // The worst case is a block of 2048 LFs, each written as two bytes, so the buffer never has to
    // grow.
    wr.reserve(4096);
    int64_t count = 0;
    for (;;) {
        int64_t got = platform::read_some(in.get(), rd.data(), rd.size());
        if (got < 0) {
            set_error(err::UNKNOWN_DOS_ERROR, name + ": read failed during repair");
            return;
        }
        if (got == 0) break;
        count += got;
        wr.clear();
        for (int64_t k = 0; k < got; ++k) {
            char c = rd[static_cast<std::size_t>(k)];
            // The bytes A CR LF 0 B come out as A CR LF B. Since every CR is dropped and made anew
            // from the LF, a pair split between two blocks needs no state carried over.
            if (c == 0 || c == 13 || c == 26) continue;
            if (c == 10) wr.push_back(13);
            wr.push_back(c);
        }
        if ((e = platform::write_all(out.get(), wr.data(), wr.size())) != 0) {
            set_error(platform::error_code_of_errno(e), fresh + ": write failed during repair");
            return;
        }
        progress.at(count);
    }
    in.reset();
    // out must still be open here, because its descriptor is what gets synced before the rename.
    if ((e = platform::sync_and_rename(out.get(), fresh, name)) != 0) {
        set_error(platform::error_code_of_errno(e), "the repaired " + name + " could not replace the old one");
        return;
    }
    // After the rename the data lives under the old name, so the clean-up must no longer delete by
    // the temporary one.
    cleanup.keep = true;
    // The repaired file is already in place at this point; a failed close is reported but undoes
    // nothing.
    if ((e = out.reset()) != 0) set_error(platform::error_code_of_errno(e), fresh + ": close failed");
}

void FIXFILE_(std::string_view name) {
    PROGRESS_WINDOW.set_title("Fixing " + trimmed(name));
    // The colours are packed as background times 16 plus foreground: background 1 with foreground
    // 15 gives 31.
    PROGRESSPOS_(23, 4, 74, static_cast<SHORT>(PROGRESS_DONE_BG * 16 + PROGRESS_DONE_FG),
                 static_cast<SHORT>(PROGRESS_LEFT_BG * 16 + PROGRESS_LEFT_FG));
    PROGRESS_WINDOW.set_counter(0);
    PROGRESS_WINDOW.set_unit("");
    // The zeros clear the bar's settings on every way out, after FIXFILE__ has returned or thrown.
    struct Off {
        ~Off() { PROGRESSPOS_(0, 0, 0, 0, 0); }
    } off;
    FIXFILE__(name);
}

void CLEANRPT_(SHORT mode) {
    switch (mode) {
        case 3:
            // Leaves the switch for the printer delivery below: a port has no report file to
            // repair.
            if (!printer_port_of(Mem.Device.view()).empty()) break;   // a port typed as the name
            FIXFILE_(Mem.Device.view());
            CHKERR("CLNRPT_/9");
            return;
        case 2: {
            CLRERR();
            // Copied before the viewer runs: its own destination dialogue can change Mem.Device,
            // and the file to delete is still this one.
            std::string name = trimmed(Mem.Device.view());
            VIEW_(name);
            // Drops whatever error viewing left, so that the check below speaks only of the
            // deletion.
            CLRERR();
            int e = platform::delete_file(name);
            if (e) set_error(platform::error_code_of_errno(e), name + ": the screen report could not be deleted");
            CHKERR("CLNRPT_/12");
            return;
        }
        // Modes 0 and 1, and any unknown mode, go on to the delivery.
        default: break;
    }
    // A printer: the spool goes to the printer now.
    PrintDelivery d = deliver_printer_output();
    // The user is told and the error state cleared, so a failed delivery does not surface again in
    // a later check.
    if (!d.delivered) {
        PAUSEMSG_(d.message, std::nullopt, 1, ALERT_FG, ALERT_BG);
        CLRERR();
    }
}

}  // namespace kova
