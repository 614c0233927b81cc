// KOVA: the help-desk program, started without arguments in the directory
// that holds its data files. Every way out passes here: KOVA returns when
// the user leaves the main menu, and the fatal paths throw ProgramExit with
// their exit code. The terminal is given back by its owner's destructor
// before anything is printed; the data files are closed on the way out.
// SIGTERM and SIGHUP take the same way (the next wait for a key throws), and
// the signal takes its course at the very end.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "platform/exit.h"
#include "platform/process.h"
#include "model/declarations.h"
#include "platform/unix_terminal.h"
#include "platform/version.h"
#include "records/store.h"
#include "screen/handler.h"
#include "shell/shell.h"

namespace {

constexpr std::string_view USAGE =
    "usage: kova [--help | --version]\n"
    "\n"
    "Run kova without arguments in the data directory (the directory that holds\n"
    "the data files; kova-admin demo DIR makes one). The terminal must be at least\n"
    "80 columns by 25 rows; TERM names it, NO_COLOR draws without colours.\n"
    "See kova(1).\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";

// The command line is read before the terminal is taken, so every answer is
// plain text on a normal screen. Returns the exit code, or -1 to run.
int command_line(int argc, char** argv) {
    if (argc <= 1) return -1;
    const std::string_view a = argv[1];
    if (argc == 2 && (a == "--help" || a == "-h")) {
        std::fwrite(USAGE.data(), 1, USAGE.size(), stdout);
        return 0;
    }
    if (argc == 2 && (a == "--version" || a == "-V")) {
        std::printf("kova %s\n", kova::platform::version());
        return 0;
    }
    // The first argument not understood is named: an option, or anything
    // after a good one.
    const bool known = a == "--help" || a == "-h" || a == "--version" || a == "-V";
    const char* bad = known ? argv[2] : argv[1];
    std::fprintf(stderr, "kova: %s '%s'\n", bad[0] == '-' ? "unknown option" : "unexpected argument", bad);
    std::fwrite(USAGE.data(), 1, USAGE.size(), stderr);
    return 2;
}

void close_data_files() {
    for (const kova::FileDecl* d : kova::all_files()) {
        kova::DataFile& f = kova::file(*d);
        if (f.is_open()) f.close();
    }
}

int run() {
    // The site scripts find kova-admin beside the program through KOVA_HOME.
    if (std::string home = kova::platform::program_directory(); !home.empty())
        kova::platform::set_environment_default("KOVA_HOME", home);
    std::unique_ptr<kova::platform::Terminal> term = kova::platform::open_unix_terminal();
    kova::screen::Handler h(*term);
    kova::screen::UseHandler use(h);
    struct Files {
        ~Files() { close_data_files(); }
    } files;
    try {
        kova::KOVA();
    } catch (const kova::platform::ProgramExit& e) {
        return e.code;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (int code = command_line(argc, argv); code >= 0) return code;
    try {
        int code = run();
        if (int sig = kova::platform::quit_signal()) kova::platform::end_by_signal(sig);
        // The terminal is back in the user's hands here: repeat a fatal
        // path's message where it stays readable.
        if (code != 0 && !kova::platform::exit_note().empty())
            std::fprintf(stderr, "kova: %s\n", kova::platform::exit_note().c_str());
        return code;
    } catch (const kova::platform::ProgramExit& e) {
        return e.code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
