// The client table CLIENTS and its form CLIENTU over a large client file,
// and the administrator lookup GADMIN over its range of the same file,
// driven through the headless terminal (every wait for a key presents the
// screen, as with a real terminal).
//
//   opening the table and moving to the last page (Ctrl-PgDn)
//   locating by typing (a name typed ahead, one positioning)
//   paging (PgDn, PgUp) and one-row scrolls (Down on the last row)
//   a form pass (a key on a field of the change form, the full name built)
//   the administrator lookup: open, last page
//
//   KOVA_BENCH_ROWS   clients in the file (default 100,000; every tenth an
//                     administrator)
//   KOVA_BENCH_DIR    where the file is made (default a new directory under
//                     /tmp, removed at the end)
//
// Goals: each table operation well under 10 ms; a form pass well under 1 ms.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "forms/settings.h"
#include "library/files.h"
#include "library/messages.h"
#include "platform/headless_terminal.h"
#include "records/store.h"
#include "reference/reference.h"
#include "screen/handler.h"

using namespace kova;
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

constexpr const char* FIRST_NAMES[] = {"Ann", "Bob", "Carla", "Dan", "Eve", "Frank", "Gina", "Hal",
                                       "Ida", "Jon", "Kim", "Lou", "Mae", "Ned", "Olga", "Pat",
                                       "Quinn", "Rosa", "Sam", "Smith", "Tina", "Uma", "Vic", "Walt"};

}  // namespace

int main() {
    long rows = 100000;
    if (const char* r = std::getenv("KOVA_BENCH_ROWS")) rows = std::max(100L, std::atol(r));
    std::string dir;
    bool own_dir = false;
    if (const char* d = std::getenv("KOVA_BENCH_DIR")) {
        dir = d;
        std::filesystem::create_directories(dir);
    } else {
        char tmpl[] = "/tmp/kova-bench-clients-XXXXXX";
        if (!mkdtemp(tmpl)) return 1;
        dir = tmpl;
        own_dir = true;
    }
    set_data_directory(dir);
    CREATE_MODE = 0;
    MSG_BEEP = 0;

    platform::HeadlessTerminal term;
    screen::Handler h(term);
    screen::UseHandler use(h);

    {
        DataFile& f = file(decl::CLI);
        f.open_shared();
        if (errorcode() == err::FILE_NOT_FOUND) {
            CLRERR();
            f.create();
        }
        if (f.records() < rows) {
            double t0 = now();
            f.stream();
            constexpr long NAMES = sizeof FIRST_NAMES / sizeof FIRST_NAMES[0];
            for (long i = f.records(); i < rows; ++i) {
                char last[24], phone[24];
                std::snprintf(last, sizeof last, "Last%06ld", i);
                std::snprintf(phone, sizeof phone, "555-%04ld", i % 10000);
                CLI.clear();
                CLI.FIRST_NAME = FIRST_NAMES[i % NAMES];
                CLI.CLIENT_LN = last;
                CLI.CLIENTFN = full_name(CLI.FIRST_NAME.view(), CLI.CLIENT_LN.view());
                CLI.PHONE = phone;
                CLI.LOCATION = "Building 4";
                CLI.ADDMINISTR = i % 10 == 0 ? "YES" : "NO";
                f.add();
            }
            f.flush();
            std::printf("filled %ld clients in %.1f s\n", rows, now() - t0);
        }
        f.close();
        CLRERR();
    }
    std::printf("client table over %ld clients (%ld administrators), 8 rows a page\n", rows, (rows + 9) / 10);

    auto run_with = [&](const std::function<void()>& script, void (*procedure)(), SHORT action) {
        ACTION = action;
        term.clear_script();
        script();
        procedure();
    };
    const int R = 7;
    const int P = 200;
    // With the data file closed before: opening the file is part of opening
    // the table (the record store's share is shown on its own).
    double cold = best_ms(R, [&] { run_with([&] { term.key(k::CTRL_PGDN).key(k::ESC); }, CLIENTS, 0); });
    double open_close = best_ms(R, [&] {
        BYTE here = 0;
        OPEN_(file(decl::CLI), FILEOPEN_CLI, here, CLI, "CLIENTS");
        CLOSE_(file(decl::CLI), FILEOPEN_CLI, here);
    });

    // The rest with the file kept open by a caller (as for a lookup from the
    // problem form), so the figures are the table's own.
    BYTE here = 0;
    OPEN_(file(decl::CLI), FILEOPEN_CLI, here, CLI, "CLIENTS");
    double base = best_ms(R, [&] { run_with([&] { term.key(k::ESC); }, CLIENTS, 0); });
    double last = best_ms(R, [&] { run_with([&] { term.key(k::CTRL_PGDN).key(k::ESC); }, CLIENTS, 0); });
    double locate = best_ms(R, [&] { run_with([&] { term.type("smith last05").key(k::ESC); }, CLIENTS, 0); });
    double paging = best_ms(3, [&] {
        run_with([&] {
            for (int i = 0; i < P / 2; ++i) term.key(k::PGDN);
            for (int i = 0; i < P / 2; ++i) term.key(k::PGUP);
            term.key(k::ESC);
        }, CLIENTS, 0);
    });
    double scrolls = best_ms(3, [&] {
        run_with([&] {
            term.key(k::END);
            for (int i = 0; i < P; ++i) term.key(k::DOWN).pause_ms(1);
            term.key(k::ESC);
        }, CLIENTS, 0);
    });
    // The administrator lookup over its range (every tenth client).
    double admin_base = best_ms(R, [&] {
        CLI.clear();
        run_with([&] { term.key(k::ESC); }, GADMIN, 4);
    });
    double admin_last = best_ms(R, [&] {
        CLI.clear();
        run_with([&] { term.key(k::CTRL_PGDN).key(k::ESC); }, GADMIN, 4);
    });
    double admin_locate = best_ms(R, [&] {
        CLI.clear();
        run_with([&] { term.type("walt").key(k::ESC); }, GADMIN, 4);
    });

    std::printf("  CLIENTS: open, last page, close (file closed before)  %8.3f ms\n"
                "           of which opening and closing the data file   %8.3f ms\n",
                cold, open_close);
    std::printf("  with the file open:\n");
    std::printf("  CLIENTS: open, first page, close       %8.3f ms\n", base);
    std::printf("  CLIENTS: open, last page, close        %8.3f ms  (last page %.3f ms)\n", last, last - base);
    std::printf("  CLIENTS: open, locate typing, close    %8.3f ms  (locate %.3f ms)\n", locate, locate - base);
    std::printf("  page (PgDn / PgUp)                     %8.3f ms each\n", (paging - base) / P);
    std::printf("  one-row scroll (Down on last row)      %8.3f ms each\n", (scrolls - base) / P);
    std::printf("  GADMIN: open, first page, close        %8.3f ms\n", admin_base);
    std::printf("  GADMIN: open, last page, close         %8.3f ms  (last page %.3f ms)\n", admin_last,
                admin_last - admin_base);
    std::printf("  GADMIN: open, locate typing, close     %8.3f ms  (locate %.3f ms)\n", admin_locate,
                admin_locate - admin_base);

    // A form pass: Enter and Up between the first two fields of the change
    // form; each pass builds and shows the full name.
    {
        const int N = 2000;
        auto form_run = [&](int passes) {
            file(decl::CLI).get(1);
            ACTION = 2;
            term.clear_script();
            for (int i = 0; i < passes / 2; ++i) term.key(k::ENTER).key(k::UP);
            term.key(k::ESC);
            CLIENTU();
        };
        double empty = best_ms(R, [&] { form_run(0); });
        double full = best_ms(3, [&] { form_run(N); });
        std::printf("CLIENTU: open and close %.3f ms, one pass %.4f ms\n", empty, (full - empty) / N);
    }
    CLOSE_(file(decl::CLI), FILEOPEN_CLI, here);

    set_data_directory("");
    if (own_dir) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    return 0;
}
