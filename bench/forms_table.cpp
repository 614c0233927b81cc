// The two patterns on a large file: a trouble-code table over 100,000 codes
// and its form, driven through the headless terminal (every wait for a key
// presents the screen, as with a real terminal).
//
//   opening the table and moving to the last page (Ctrl-PgDn)
//   locating by typing (three characters typed ahead, one positioning)
//   paging (PgDn, PgUp) and one-row scrolls (Down on the last row)
//   a form pass (a key on a field of the change form)
//
//   KOVA_BENCH_ROWS   codes in the file (default 100,000)
//   KOVA_BENCH_DIR    where the file is made (default a new directory under
//                     /tmp, removed at the end)
//
// Goals: each table operation well under 10 ms; a form pass well under 1 ms.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

#include "forms/form.h"
#include "forms/settings.h"
#include "forms/table.h"
#include "library/files.h"
#include "library/messages.h"
#include "platform/headless_terminal.h"
#include "records/store.h"
#include "screen/handler.h"

using namespace kova;
using namespace kova::screen;
using namespace kova::forms;
namespace k = kova::key;

namespace {

ScreenText slot;
const ScreenDef& form_screen() {
    static const ScreenDef def{
        .colour = attr(WHITE, GREEN), .rows = 6, .cols = 48, .row = 15, .col = 17,
        .elements = {
            screen_string(2, 10, 30, slot),
            text(4, 3, "Trouble Code: "),
            text(5, 3, "Description : "),
            hidden(6, 46),
            entry(4, 17, str(3), &TRC.TRCODE).left(),
            entry(5, 17, str(30), &TRC.TRDESCRIBE).upper().left().leave_full(),
            hidden(6, 46),
            pause(6, 46, ""),
        }};
    return def;
}

void FORM() {
    static const FormPlan cfg = [] {
        FormPlan s;
        s.screen = &form_screen();
        s.file = &decl::TRC;
        s.files = {{&decl::TRC, &FILEOPEN_TRC, "TRCODE"}};
        s.message_slot = &slot;
        s.loc = {"B/1", "B/2", "B/3", "B/4", "B/5", "B/6", "B/7", "B/8", "B/9", "B/10", "B/11", "B/12", "B/13"};
        return s;
    }();
    run_form(cfg);
}

ScreenText locator, code, desc;
LONG bar = 1;
const ScreenDef& table_screen() {
    static const ScreenDef def{
        .colour = attr(YELLOW, BLACK), .rows = 14, .cols = 40, .row = 7, .col = 24,
        .elements = {
            text(2, 3, "Trouble / Code List"),
            text(4, 3, "Locate: "),
            display(4, 11, str(5), locator),
            hidden(1, 1),
            hidden(1, 1),
            repeat(8, 1, 1, 0, &bar),
            point(6, 3, 1, 36, &bar).in(1),
            screen_string(6, 3, 5, code).in(1),
            screen_string(6, 9, 30, desc).in(1),
        }};
    return def;
}

void TABLE() {
    static const TablePlan cfg = [] {
        TablePlan s;
        s.screen = &table_screen();
        s.file = &decl::TRC;
        s.key = &TRC_Buffer::TRCODE_KEY;
        s.files = {{&decl::TRC, &FILEOPEN_TRC, "TRCODE"}};
        s.locator = LocatorKind::text;
        s.locator_display = &locator;
        s.locator_width = 3;
        s.put_locator = [](std::string_view t, double) { TRC.TRCODE = t; };
        s.show_row = [](const PageRow& r) {
            const auto rec = r.record<TRC_Record>();
            code = rec.TRCODE.view();
            desc = rec.TRDESCRIBE.view();
        };
        s.mark_top = 6;
        s.mark_bottom = 13;
        s.mark_left = 2;
        s.mark_right = 39;
        s.form = FORM;
        s.loc = {"T/1", "T/2", "T/3", "T/4", "T/5", "T/6", "T/7", "T/8"};
        return s;
    }();
    run_table(cfg);
}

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
        char tmpl[] = "/tmp/kova-bench-forms-XXXXXX";
        if (!mkdtemp(tmpl)) return 1;
        dir = tmpl;
        own_dir = true;
    }
    set_data_directory(dir);
    CREATE_MODE = 0;
    MSG_BEEP = 0;

    platform::HeadlessTerminal term;
    Handler h(term);
    UseHandler use(h);

    // The file: codes are 3 characters, so the key is code and description.
    {
        DataFile& f = file(decl::TRC);
        f.open_shared();
        if (errorcode() == err::FILE_NOT_FOUND) {
            CLRERR();
            f.create();
        }
        if (f.records() < rows) {
            double t0 = now();
            f.stream();
            for (long i = f.records(); i < rows; ++i) {
                char c[8], d[40];
                std::snprintf(c, sizeof c, "%03ld", i % 1000);
                std::snprintf(d, sizeof d, "DESCRIPTION %07ld", i);
                TRC.clear();
                TRC.TRCODE = c;
                TRC.TRDESCRIBE = d;
                f.add();
            }
            f.flush();
            std::printf("filled %ld codes in %.1f s\n", rows, now() - t0);
        }
        f.close();
        CLRERR();
    }
    std::printf("table over %ld trouble codes, 8 rows a page\n", rows);

    auto run_table_with = [&](const std::function<void()>& script) {
        ACTION = 0;
        term.clear_script();
        script();
        TABLE();
    };
    const int R = 7;
    const int P = 200;
    // The table with its data file closed before: opening the file is part of
    // opening the table (the record store's share is shown on its own).
    double cold = best_ms(R, [&] { run_table_with([&] { term.key(k::CTRL_PGDN).key(k::ESC); }); });
    double open_close = best_ms(R, [&] {
        BYTE here = 0;
        OPEN_(file(decl::TRC), FILEOPEN_TRC, here, TRC, "TRCODE");
        CLOSE_(file(decl::TRC), FILEOPEN_TRC, here);
    });
    // The rest with the file kept open by a caller (as for a lookup from a
    // form), so the figures are the table's own.
    BYTE here = 0;
    OPEN_(file(decl::TRC), FILEOPEN_TRC, here, TRC, "TRCODE");
    double base = best_ms(R, [&] { run_table_with([&] { term.key(k::ESC); }); });
    double last = best_ms(R, [&] { run_table_with([&] { term.key(k::CTRL_PGDN).key(k::ESC); }); });
    double locate = best_ms(R, [&] { run_table_with([&] { term.type("507").key(k::ESC); }); });
    double paging = best_ms(3, [&] {
        run_table_with([&] {
            for (int i = 0; i < P / 2; ++i) term.key(k::PGDN);
            for (int i = 0; i < P / 2; ++i) term.key(k::PGUP);
            term.key(k::ESC);
        });
    });
    // One-row scrolls: Down on the last row, one at a time (a pause between
    // them, so they are not taken together).
    double scrolls = best_ms(3, [&] {
        run_table_with([&] {
            term.key(k::END);
            for (int i = 0; i < P; ++i) term.key(k::DOWN).pause_ms(1);
            term.key(k::ESC);
        });
    });
    CLOSE_(file(decl::TRC), FILEOPEN_TRC, here);

    std::printf("  open the table, last page, close      %8.3f ms  (of which opening and closing\n"
                "                                                    the data file %.3f ms)\n",
                cold, open_close);
    std::printf("  with the file open:\n");
    std::printf("  table: open, first page, close        %8.3f ms\n", base);
    std::printf("  table: open, last page, close         %8.3f ms  (last page %.3f ms)\n", last, last - base);
    std::printf("  table: open, locate typing 507, close %8.3f ms  (locate %.3f ms)\n", locate, locate - base);
    std::printf("  page (PgDn / PgUp)                    %8.3f ms each\n", (paging - base) / P);
    std::printf("  one-row scroll (Down on last row)     %8.3f ms each\n", (scrolls - base) / P);

    // A form pass: Down and Up between the two fields of the change form.
    {
        BYTE here = 0;
        OPEN_(file(decl::TRC), FILEOPEN_TRC, here, TRC, "TRCODE");
        const int N = 2000;
        auto form_run = [&](int passes) {
            file(decl::TRC).get(1);
            ACTION = 2;
            term.clear_script();
            for (int i = 0; i < passes / 2; ++i) term.key(k::ENTER).key(k::UP);
            term.key(k::ESC);
            FORM();
        };
        double empty = best_ms(R, [&] { form_run(0); });
        double full = best_ms(3, [&] { form_run(N); });
        CLOSE_(file(decl::TRC), FILEOPEN_TRC, here);
        std::printf("form: open and close %.3f ms, one pass %.4f ms\n", empty, (full - empty) / N);
    }

    set_data_directory("");
    if (own_dir) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    return 0;
}
