// The text viewer over a big report against the raw tools in the same run.
//
// A report of KOVA_BENCH_MB megabytes (default 1024) is made in a new
// directory under $TMPDIR or /tmp and removed at the end: lines of 60 to 100
// characters ended LF CR as reports are, a page header of printer markers
// and a form feed every 50 lines, and one line holding the sought word
// near the end. Then, the file in the page cache (wc -l reads it first):
//   first page   opening the file and reading the 23 lines of the first
//                screen, and the whole first screen of VIEW_ on a headless
//                terminal                              goal < 50 ms
//   Ctrl-PgDn    indexing the whole file against `wc -l` goal <= 2x wc
//   search       the word near the end from line 1 against `grep -c`
//                                                      goal <= 2x grep
//   memory       the resident size before and after indexing the whole
//                file, against the index's own bytes (4 a line): the text
//                is never held.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "library/files.h"
#include "platform/headless_terminal.h"
#include "platform/exit.h"
#include "printing/printer_control.h"
#include "printing/view_file.h"
#include "printing/viewer.h"
#include "records/store.h"
#include "screen/handler.h"

namespace {

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Resident set size now, in KiB.
long rss_kib() {
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Runs argv with its output in out; the wall time in ms.
double timed_run(const std::vector<std::string>& argv, std::string& out) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    auto t = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        std::vector<char*> a;
        for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        execvp(a[0], a.data());
        _exit(127);
    }
    close(fds[1]);
    char buf[256];
    ssize_t n;
    out.clear();
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    return ms_since(t);
}

std::string marker(int n) { return std::string(1, static_cast<char>(n)) + std::string(29, '\xFF'); }

}  // namespace

int main() {
    const long mb = std::getenv("KOVA_BENCH_MB") ? std::atol(std::getenv("KOVA_BENCH_MB")) : 1024;
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kova-viewer-bench-XXXXXX";
    if (!mkdtemp(tmpl.data())) return 1;
    const std::string dir = tmpl, path = dir + "/$TR10000.TMP";
    struct Cleanup {
        std::string d;
        ~Cleanup() {
            std::error_code ec;
            std::filesystem::remove_all(d, ec);
        }
    } cleanup{dir};

    // ---- the report
    const int64_t want = static_cast<int64_t>(mb) << 20;
    long lines = 0;
    {
        std::ofstream out(path, std::ios::binary);
        std::string block;
        const std::string header = marker(12) + " " + marker(1) + " " + marker(6) + "\n\n\r";
        int64_t written = 0;
        while (written < want) {
            block.clear();
            while (block.size() < (1u << 20)) {
                if (lines % 50 == 0) block += "\r\f\r" + header;
                int len = 60 + static_cast<int>(lines % 41);
                std::string l = "12/22/26    1    " + std::to_string(lines) + "  NET  ";
                l.resize(static_cast<std::size_t>(len), 'x');
                block += l + "\n\r";
                ++lines;
            }
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
            written += static_cast<int64_t>(block.size());
        }
        out << "the last lines hold the NEEDLE sought\n\r" << "end\n\r";
    }
    const double size_mb = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
    std::printf("viewer bench: %.0f MB report in %s\n", size_mb, dir.c_str());

    // ---- the raw tools (wc first: it brings the file into the page cache)
    std::string out;
    timed_run({"wc", "-l", path}, out);
    double wc_ms = 1e18, grep_ms = 1e18;
    for (int i = 0; i < 3; ++i) wc_ms = std::min(wc_ms, timed_run({"wc", "-l", path}, out));
    for (int i = 0; i < 3; ++i) grep_ms = std::min(grep_ms, timed_run({"grep", "-c", "NEEDLE", path}, out));

    // ---- first page
    double open_ms = 0, view_ms = 0;
    {
        auto t = Clock::now();
        kova::printing::ViewFile f;
        f.open(path);
        kova::printing::ViewLine l;
        for (kova::LONG n = 1; n <= 23; ++n) f.read(n, 1, 80, l);
        open_ms = ms_since(t);
    }
    {
        kova::platform::HeadlessTerminal term;
        kova::screen::Handler h(term);
        kova::screen::UseHandler use(h);
        std::filesystem::current_path(dir);
        kova::set_data_directory("");
        kova::CREATE_MODE = 0;
        {   // the printer file is there, as at a site
            kova::BYTE here = 0;
            kova::OPENPC_(here);
            kova::CLOSEPC_(here);
        }
        term.key(kova::key::ESC);
        auto t = Clock::now();
        try {
            kova::VIEW_(path);
        } catch (const std::exception&) {
        }
        view_ms = ms_since(t);
        for (const kova::FileDecl* d : kova::all_files())
            if (kova::file(*d).is_open()) kova::file(*d).close();
    }

    // ---- Ctrl-PgDn and search, each on a fresh index; memory around the index
    double index_ms = 1e18, search_ms = 1e18;
    long rss_before = 0, rss_after = 0, indexed = 0;
    int width = 0;
    for (int i = 0; i < 3; ++i) {
        kova::printing::ViewFile f;
        f.open(path);
        rss_before = rss_kib();
        auto t = Clock::now();
        indexed = f.index_all();
        index_ms = std::min(index_ms, ms_since(t));
        rss_after = rss_kib();
        width = f.index_width();
    }
    kova::LONG found = 0;
    for (int i = 0; i < 3; ++i) {
        kova::printing::ViewFile f;
        f.open(path);
        auto t = Clock::now();
        found = f.search("needle", 1);
        search_ms = std::min(search_ms, ms_since(t));
    }

    std::printf("  first page   open + 23 lines %.2f ms; VIEW_ first screen %.2f ms   goal < 50 ms\n", open_ms, view_ms);
    std::printf("  Ctrl-PgDn    index %ld lines %.0f ms; wc -l %.0f ms; ratio %.2f   goal <= 2.00\n", indexed,
                index_ms, wc_ms, index_ms / wc_ms);
    std::printf("  search       found at line %ld in %.0f ms; grep -c %.0f ms; ratio %.2f   goal <= 2.00\n",
                static_cast<long>(found), search_ms, grep_ms, search_ms / grep_ms);
    std::printf("  memory       resident %ld KiB before, %ld KiB after indexing (+%ld KiB); index %d bytes a "
                "line = %ld KiB; file %.0f MiB\n",
                rss_before, rss_after, rss_after - rss_before, width, indexed * width / 1024, size_mb);
    return 0;
}
