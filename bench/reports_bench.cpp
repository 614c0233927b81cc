// A report over a large problem file to a disk file, against a raw baseline
// in the same run:
//
//   report:   RPTDATE with every problem in the period, through the real
//             cycle (destination dialogue on a headless screen, preliminary
//             report, page headers and footers, the progress window, the
//             key checks), then the report file's repair (CLEANRPT_)
//   baseline: one SQLite statement over the same rows in the same order,
//             each detail formatted with snprintf and written with stdio:
//             the same bytes as the report writes before its repair
//             (checked: both files are compared)
//
//   KOVA_BENCH_ROWS   problems in the file (default 1,000,000)
//   KOVA_BENCH_DIR    where the files are made (default a new directory
//                     under /tmp, removed at the end)
//
// Goal: at least 200,000 records a second, within 3x of the baseline, the
// memory flat: the anonymous resident size (heap) does not grow with the
// file; the peak resident size also counts the mapped database pages.
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "forms/settings.h"
#include "library/files.h"
#include "library/report_output.h"
#include "platform/clock.h"
#include "platform/headless_terminal.h"
#include "printing/destination.h"
#include "records/dates.h"
#include "records/store.h"
#include "reports/cycle.h"
#include "reports/reports.h"
#include "screen/handler.h"

using namespace kova;

namespace {

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

void check(std::string_view what) {
    if (errorcode() != 0) {
        std::fprintf(stderr, "%.*s: error %d %s\n", static_cast<int>(what.size()), what.data(), errorcode(),
                     std::string(error_detail()).c_str());
        std::exit(2);
    }
}

long peak_kb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The resident size split as the kernel counts it (/proc/self/status, kB):
// anonymous memory (heap, stacks) apart from file-backed pages (the store's
// memory-mapped database), which the page cache owns and gives back.
struct Resident {
    long anon_kb = -1, file_kb = -1;
};
Resident resident_now() {
    Resident r;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("RssAnon:", 0) == 0) r.anon_kb = std::atol(line.c_str() + 8);
        if (line.rfind("RssFile:", 0) == 0) r.file_kb = std::atol(line.c_str() + 8);
    }
    return r;
}

// The two files hold the same bytes (read in blocks: memory stays flat).
bool same_bytes(const std::string& a, const std::string& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::string bx(1 << 16, '\0'), by(1 << 16, '\0');
    for (;;) {
        x.read(bx.data(), static_cast<std::streamsize>(bx.size()));
        y.read(by.data(), static_cast<std::streamsize>(by.size()));
        if (x.gcount() != y.gcount()) return false;
        if (x.gcount() == 0) return true;
        if (std::memcmp(bx.data(), by.data(), static_cast<std::size_t>(x.gcount())) != 0) return false;
    }
}

// ---- The baseline: RPTDATE's bytes by hand --------------------------------------
struct Raw {
    std::FILE* out = nullptr;
    char line[1024] = {};
    int count = 0, page = 0;
    std::string date, time;

    void put(const char* s, std::size_t n) { std::fwrite(s, 1, n, out); }
    void put(const std::string& s) { put(s.data(), s.size()); }
    void header() {
        ++page;
        static const std::string nul(30, '\0');
        put(nul + " " + nul + " " + nul + "\n\n\r");
        put(date + std::string(14, ' ') + "Assignments in Order of Assigned Date" + std::string(16, ' ') + time +
            "\n\n\n\n\r");
        put("Assigned  Priority  DOC   Code                    Problem\n\r");
        std::string rule;
        for (int n : {8, -2, 8, -2, 4, -2, 4, -2, 48}) rule.append(static_cast<std::size_t>(n < 0 ? -n : n), n < 0 ? ' ' : '\xC4');
        put(rule + "\n\r" + nul + "\r\n\n\r");
        count = 0;
    }
    void footer() {
        put("\r");
        put(std::string(static_cast<std::size_t>(std::max(0, 47 - count)), '\n'));
        count = std::max(count, 47) + 2;
        // A page number wider than its 3 positions prints as stars, as every number does.
        if (page <= 999) std::snprintf(line, sizeof line, "\n\r%37sPAGE %3d\r\n\r\f\r", "", page);
        else std::snprintf(line, sizeof line, "\n\r%37sPAGE ***\r\n\r\f\r", "");
        put(line, std::strlen(line));
    }
    static std::string num(long v, int w) {
        if (v == 0) return std::string(static_cast<std::size_t>(w), ' ');
        char b[32];
        std::snprintf(b, sizeof b, "%*ld", w, v);
        if (static_cast<int>(std::strlen(b)) > w) return std::string(static_cast<std::size_t>(w), '*');
        return b;
    }
    void detail(const TRA_Record& r) {
        if (count + 5 > 47) {
            footer();
            header();
        }
        const std::string d = LONG{r.DATE} ? date_text(r.DATE) : std::string(8, ' ');
        const std::string fx = LONG{r.DATE_FIX} ? date_text(r.DATE_FIX) : std::string(8, ' ');
        int n = std::snprintf(line, sizeof line, "%s    %s     %s  %.3s  %.48s\n\r", d.c_str(),
                              num(r.PRIORITY, 2).c_str(), num(r.DOC_NUMBER, 6).c_str(), r.TR_CODE.data(),
                              r.PROBLEM.data());
        put(line, static_cast<std::size_t>(n));
        n = std::snprintf(line, sizeof line, "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4%24s%.48s\n\r", "", r.PROBLEM2.data());
        put(line, static_cast<std::size_t>(n));
        n = std::snprintf(line, sizeof line, "%s<---Date Fixed%10s%.48s\n\r", fx.c_str(), "", r.PROBLEM3.data());
        put(line, static_cast<std::size_t>(n));
        n = std::snprintf(line, sizeof line, "%32s%.48s\r\n\n\r", "", r.PROBLEM4.data());
        put(line, static_cast<std::size_t>(n));
        count += 5;
    }
};

double baseline(const std::string& dir, const std::string& out_path, LONG today_date, const std::string& time,
                long& rows_read) {
    auto t0 = Clock::now();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((dir + "/TRACK.dat").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) std::exit(3);
    sqlite3_stmt* st = nullptr;
    // The store's first key column is SUPER_KEY's (date, then problem number).
    if (sqlite3_prepare_v2(db, "SELECT image FROM records ORDER BY k0, recno", -1, &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "baseline: %s\n", sqlite3_errmsg(db));
        std::exit(3);
    }
    Raw raw;
    raw.out = std::fopen(out_path.c_str(), "wb");
    raw.date = date_text(today_date);
    raw.time = time;
    raw.put("\r");
    raw.header();
    rows_read = 0;
    TRA_Record r;
    while (sqlite3_step(st) == SQLITE_ROW) {
        std::memcpy(&r, sqlite3_column_blob(st, 0), sizeof r);
        ++rows_read;
        raw.detail(r);
    }
    raw.put("\r");
    raw.footer();
    std::fclose(raw.out);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return since(t0);
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    long rows = 1000000;
    if (const char* e = std::getenv("KOVA_BENCH_ROWS")) rows = std::max(1L, std::atol(e));
    std::string dir;
    bool own_dir = false;
    if (const char* e = std::getenv("KOVA_BENCH_DIR")) {
        dir = e;
        std::filesystem::create_directories(dir);
    } else {
        char tmpl[] = "/tmp/kova-bench-reports-XXXXXX";
        if (!mkdtemp(tmpl)) return 1;
        dir = tmpl;
        own_dir = true;
    }
    std::filesystem::current_path(dir);
    set_data_directory("");
    platform::set_clock(platform::LocalTime{2026, 12, 22, 9, 30, 15, 0, 2});

    platform::HeadlessTerminal term;
    term.one_key_per_wait(true);
    screen::Handler h(term);
    screen::UseHandler use(h);
    CREATE_MODE = 0;
    sSingleMulti = "M";
    std::printf("RPTDATE over %ld problems in %s\n", rows, dir.c_str());

    {   // The problem file, filled through the store in one bulk run.
        BYTE here = 0;
        OPEN_(file(TRA), FILEOPEN_TRA, here, TRA, "TRACK", true);
        DataFile& tra = file(TRA);
        if (tra.records() < rows) {
            auto t0 = Clock::now();
            tra.stream();
            for (long i = tra.records() + 1; i <= rows; ++i) {
                TRA.clear();
                TRA.DOC_NUMBER = static_cast<LONG>(i);
                TRA.DATE = static_cast<LONG>(today() - i % 300);
                TRA.PRIORITY = static_cast<LONG>(1 + i % 9);
                TRA.TR_CODE = "A01";
                TRA.CLIENT_LN = "Client " + std::to_string(i % 500);
                TRA.PROBLEM = "Printer on floor " + std::to_string(i % 12) + " jams";
                TRA.PROBLEM2 = "every morning";
                if (i % 3 == 0) TRA.DATE_FIX = today();
                tra.add();
                check("add problem");
            }
            tra.flush();
            check("flush TRACK");
            std::printf("  fill problem file        %8.2f s\n", since(t0));
        }
        CLOSE_(file(TRA), FILEOPEN_TRA, here);
    }
    const long peak_before = peak_kb();
    const Resident res_before = resident_now();

    // The report, through the real cycle.
    REPORT_DAYS = 1000;
    Clock::time_point repair_start{};
    long peak_printed = 0;
    Resident res_printed;
    double written_at = 0;
    auto t0 = Clock::now();
    reports::report_written = [&](const std::string& path, SHORT) {
        written_at = since(t0);
        peak_printed = peak_kb();
        res_printed = resident_now();
        // Kept for the comparison (not timed: the report is complete here).
        std::filesystem::copy_file(path, dir + "/REPORT.COPY", std::filesystem::copy_options::overwrite_existing);
        repair_start = Clock::now();
    };
    term.type("D").key(key::ENTER).type("BENCH.TXT").key(key::ENTER);
    RPTDATE();
    const double report_s = since(t0);
    const double repair_s = since(repair_start);
    const double print_s = written_at;
    const long peak_after = peak_kb();

    long read = 0;
    const std::string time = time_text(time_now());
    const double raw_s = baseline(dir, dir + "/RAW.TXT", today(), time, read);
    if (std::getenv("KOVA_BENCH_KEEP")) own_dir = false;
    const bool same = same_bytes(dir + "/REPORT.COPY", dir + "/RAW.TXT");

    std::printf("  report, printing          %8.2f s  %10.0f records/s\n", print_s, rows / print_s);
    std::printf("  report, with the repair   %8.2f s  %10.0f records/s  (repair %.2f s; %.2f s in all)\n",
                print_s + repair_s, rows / (print_s + repair_s), repair_s, report_s);
    std::printf("  raw SQLite scan + stdio   %8.2f s  %10.0f records/s  (%ld rows)\n", raw_s, read / raw_s, read);
    std::printf("  printing / raw            %8.2fx\n", print_s / raw_s);
    std::printf("  same bytes                %s (%ju bytes)\n", same ? "yes" : "NO",
                static_cast<uintmax_t>(std::filesystem::file_size(dir + "/RAW.TXT")));
    std::printf("  peak resident             %ld kB before, %ld kB once printed, %ld kB after the repair\n",
                peak_before, peak_printed, peak_after);
    std::printf("  resident anonymous        %ld kB before, %ld kB once printed (file-backed %ld kB -> %ld kB)\n",
                res_before.anon_kb, res_printed.anon_kb, res_before.file_kb, res_printed.file_kb);

    if (own_dir) std::filesystem::remove_all(dir);
    return same ? 0 : 1;
}
