// The problem table with tags over a large problem log, driven through the
// headless terminal (every wait for a key presents the screen, as with a real
// terminal):
//
//   opening SHO_DAT (first page) and leaving it
//   Ctrl-PgDn (the last page), PgUp from there
//   typing a document number into the locator (six digits typed ahead, one
//   positioning)
//   adding a problem: Ins reserves the next number, the form is filled in
//   (every lookup found directly) and stored
//
//   KOVA_BENCH_ROWS   problems in the log (default 1,000,000)
//   KOVA_BENCH_DIR    where the files are made and kept for the next run
//                     (default a new directory under /tmp, removed at the end)
//
// Goals: each table operation well under 10 ms; an add well under 5 ms of
// program time.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>

#include "forms/settings.h"
#include "library/files.h"
#include "library/messages.h"
#include "library/progress.h"
#include "platform/headless_terminal.h"
#include "problems/problems.h"
#include "problems/tags.h"
#include "records/dates.h"
#include "records/store.h"
#include "screen/handler.h"

#include "problem_log.h"

using namespace kova;
using kova::bench::fill_problem_log;
namespace k = kova::key;

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Milliseconds of one run of fn, the best of `rounds`.
double best_ms(int rounds, const std::function<void()>& fn) {
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        double t0 = now();
        fn();
        best = std::min(best, (now() - t0) * 1000);
    }
    return best;
}

// The form shows six digits of the document number: a log numbered past
// 999,000 loses its highest numbers, so that the adds measured get numbers
// the form can show. Returns the problems left.
LONG make_room_for_adds() {
    constexpr LONG LIMIT = 999000;
    DataFile& f = file(decl::TRA);
    f.clear_buffer();
    TRA.DOC_NUMBER = LIMIT;
    f.set_from_buffer(TRA_Buffer::DOC_KEY);
    f.stream();
    for (;;) {
        f.next();
        if (errorcode()) break;
        f.del();
    }
    CLRERR();
    f.flush();
    f.clear_buffer();
    return f.records();
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    long rows = 1000000;
    if (const char* r = std::getenv("KOVA_BENCH_ROWS")) rows = std::max(100L, std::atol(r));
    std::string dir;
    bool own_dir = false;
    if (const char* d = std::getenv("KOVA_BENCH_DIR")) {
        dir = d;
        std::filesystem::create_directories(dir);
    } else {
        char tmpl[] = "/tmp/kova-bench-problems-XXXXXX";
        if (!mkdtemp(tmpl)) return 1;
        dir = tmpl;
        own_dir = true;
    }
    set_data_directory(dir);
    CREATE_MODE = 0;
    MSG_BEEP = 0;
    SHADOWS_ON = 1;
    TAGS_AT_START = 0;   // the tags stay: no clearing run at each start
    WORK_DATE = date_from_ymd(2026, 12, 22);

    platform::HeadlessTerminal term;
    screen::Handler h(term);
    screen::UseHandler use(h);

    fill_problem_log(rows);
    std::printf("SHO_DAT over %ld problems, 15 rows a page\n", rows);

    auto table = [&](const std::function<void()>& script) {
        ACTION = 0;
        term.clear_script();
        script();
        try {
            SHO_DAT();
        } catch (const platform::ScriptEnded&) {
            std::printf("the keys ran out; the screen:\n%s\n", term.dump().c_str());
            std::exit(1);
        }
    };
    const int R = 7;
    // Opening with the problem file closed: opening it is part of the table.
    double cold = best_ms(R, [&] { table([&] { term.key(k::ESC); }); });
    // The rest with the files kept open by a caller, so the figures are the
    // table's own.
    BYTE here_tra = 0, here_tf = 0, here_ser = 0, here_cli = 0, here_trc = 0;
    OPEN_(file(decl::TRA), FILEOPEN_TRA, here_tra, TRA, "TRACK");
    OPEN_(file(decl::SER), FILEOPEN_SER, here_ser, SER, "SERVER");
    OPEN_(file(decl::CLI), FILEOPEN_CLI, here_cli, CLI, "CLIENTS");
    OPEN_(file(decl::TRC), FILEOPEN_TRC, here_trc, TRC, "TRCODE");
    OPENTF_(here_tf);
    double base = best_ms(R, [&] { table([&] { term.key(k::ESC); }); });
    double last = best_ms(R, [&] { table([&] { term.key(k::CTRL_PGDN).key(k::ESC); }); });
    double pgup = best_ms(R, [&] { table([&] { term.key(k::CTRL_PGDN).key(k::PGUP).key(k::ESC); }); });
    char number[32];
    std::snprintf(number, sizeof number, "%ld", rows / 2);
    double locate = best_ms(R, [&] { table([&] { term.type(number).key(k::ESC); }); });
    LONG left = make_room_for_adds();
    if (left != rows) std::printf("  (the adds on a log of %ld problems: the form shows six digits)\n", static_cast<long>(left));
    auto add_script = [&] {
        term.key(k::INS).key(k::ENTER).key(k::ENTER).type("3").key(k::ENTER).type("5").key(k::ENTER);
        term.type("Ann Lee").key(k::ENTER).type("A01").type("Printer jams").key(k::ENTER);
        term.keys({k::ENTER, k::ENTER, k::ENTER}).type("Bob Roe").key(KEY_CTRLENTER);
    };
    double add = best_ms(R, [&] {
        table([&] {
            add_script();
            term.key(k::ESC);
        });
    });
    // An abandoned add: the reservation is taken back.
    double abandon = best_ms(R, [&] { table([&] { term.key(k::INS).key(KEY_CTRLESC).key(k::ESC); }); });
    CLOSETF_(here_tf);
    CLOSE_(file(decl::TRC), FILEOPEN_TRC, here_trc);
    CLOSE_(file(decl::CLI), FILEOPEN_CLI, here_cli);
    CLOSE_(file(decl::SER), FILEOPEN_SER, here_ser);
    CLOSE_(file(decl::TRA), FILEOPEN_TRA, here_tra);

    std::printf("  open SHO_DAT (files closed), first page, close   %8.3f ms\n", cold);
    std::printf("  with the files open:\n");
    std::printf("  open, first page, close                          %8.3f ms\n", base);
    std::printf("  Ctrl-PgDn (last page)                            %8.3f ms\n", last - base);
    std::printf("  PgUp from the last page                          %8.3f ms\n", pgup - last);
    std::printf("  locate typing %-7s                            %8.3f ms\n", number, locate - base);
    std::printf("  add: reserve, fill in the form, store            %8.3f ms\n", add - base);
    std::printf("  add abandoned: reserve, take back                %8.3f ms\n", abandon - base);

    set_data_directory("");
    if (own_dir) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    return 0;
}
