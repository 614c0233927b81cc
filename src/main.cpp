// KOVA: the help-desk program, started without arguments in the directory
// that holds its data files. Every way out passes here: KOVA returns when
// the user leaves the main menu, and the fatal paths throw ProgramExit with
// their exit code. The terminal is given back by its owner's destructor
// before anything is printed; the data files are closed on the way out.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "platform/exit.h"
#include "platform/process.h"
#include "model/declarations.h"
#include "platform/unix_terminal.h"
#include "records/store.h"
#include "screen/handler.h"
#include "shell/shell.h"

namespace {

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

int main() {
    try {
        int code = run();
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
