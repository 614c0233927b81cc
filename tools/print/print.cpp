// kova-print: the report cycle of KOVA over a text file that is already
// there (a report kept when its printer was not ready, a file written
// elsewhere), and the viewer over any text file. Run in the data directory,
// like kova: the printers are those of its PRNCTL_.dat.
//
//   kova-print FILE          asks for the destination (printer, screen or
//                            disk file) and the copies, then sends FILE there
//                            as a report: to a printer's port, to the viewer
//                            through a temporary file deleted afterwards, or
//                            into a disk file repaired into CR LF lines
//   kova-print --view FILE   shows FILE in the viewer (search, marks, print)
//   kova-print --help | --version
//
// Exit status: 0 done or cancelled, 1 a fatal error, 2 a usage error or a
// FILE that cannot be read. The command line is answered before the
// terminal is taken.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "forms/settings.h"
#include "library/alerts.h"
#include "library/files.h"
#include "library/report_output.h"
#include "model/declarations.h"
#include "platform/exit.h"
#include "platform/version.h"
#include "platform/report_files.h"
#include "platform/share.h"
#include "platform/unix_terminal.h"
#include "printing/destination.h"
#include "printing/printer_control.h"
#include "printing/viewer.h"
#include "records/store.h"
#include "screen/handler.h"

namespace {

using namespace kova;

constexpr const char* USAGE =
    "usage: kova-print FILE\n"
    "       kova-print --view FILE\n"
    "       kova-print --help | --version\n";

int usage() {
    std::fputs(USAGE, stderr);
    return 2;
}

// The report cycle over the file's bytes, copy by copy.
void print_file(const std::string& name) {
    PrinterControlOpen pc;
    SHORT mode = 0, copies = 1;
    Mem.Device.clear();
    if (GETDEVICE_(mode, copies) != 1) return;
    for (; copies > 0; --copies) {
        SETDEST_(mode);
        {
            int e = 0;
            platform::Fd in = platform::open_for_reading(name, e);
            ReportOutput out;
            if (in.ok() && out.open(Mem.Device.view())) {
                std::vector<char> buf(64 * 1024);
                int64_t got = 0;
                while ((got = platform::read_some(in.get(), buf.data(), buf.size())) > 0)
                    out.write(std::string_view(buf.data(), static_cast<std::size_t>(got)));
            }
        }
        CHKERR("KOVAPRN/1");
        CLEANRPT_(mode);
    }
}

int run(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::printf("kova-print %s\n", platform::version());
        return 0;
    }
    const bool view = argc == 3 && std::string(argv[1]) == "--view";
    if (!(argc == 2 && argv[1][0] != '-') && !view) return usage();
    const std::string name = argv[argc - 1];
    if (int e = 0; !platform::open_for_reading(name, e).ok()) {
        std::fprintf(stderr, "kova-print: %s cannot be read\n", name.c_str());
        return 2;
    }
    std::unique_ptr<platform::Terminal> term = platform::open_unix_terminal();
    screen::Handler h(*term);
    screen::UseHandler use(h);
    struct Files {
        ~Files() {
            for (const FileDecl* d : all_files())
                if (file(*d).is_open()) file(*d).close();
        }
    } files;
    h.set_help_file(platform::local_or_shipped("PROB.HLP"));
    EXTRAKEYS_(XKEY_ACCEPT, XKEY_CANCEL, XKEY_ESCAPE);
    try {
        if (view) VIEW_(name);
        else print_file(name);
    } catch (const platform::ProgramExit& e) {
        return e.code;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const int code = run(argc, argv);
        // The terminal is given back by now: a fatal path's message is
        // repeated where it stays readable, as kova does.
        if (code != 0 && !platform::exit_note().empty())
            std::fprintf(stderr, "kova-print: %s\n", platform::exit_note().c_str());
        return code;
    } catch (const platform::ProgramExit& e) {
        return e.code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kova-print: %s\n", e.what());
        return 1;
    }
}
