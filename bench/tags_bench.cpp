// Tags over a large problem file, as the tag table works them:
//
//   tag all: a bulk run over every problem in DOC_KEY order, one SETTAG_
//            each, the "Tagging All: n" text on the message line each time
//   walk:    FSTTAG_ then NXTTAG_ to the end of the list (the raw figure the
//            count is measured against)
//   count:   CNTTAG_ with the cache dropped (the "Counting Tags:" box, one
//            number a tag), and cached; goal: within 1.5 times the walk
//   get:     GETTAG_ of single records (one keyed read each)
//   next tag: the table's Ctrl-N from the first problem with only the last
//            tagged (walk_to_tagged, its worst case), against the plain
//            DOC_KEY walk of the problems and against the same walk with a
//            statement per tag outside any read batch; goal: under 1.5 s
//   clear:   NEWTAG_ of the whole list (the "Clearing Tags:" box)
//   memory:  the program's resident anonymous memory after the bulk runs
//            (the store gives a stream's cache back when the stream ends)
//
//   KOVA_BENCH_ROWS   problems in the file (default 1,000,000)
//   KOVA_BENCH_DIR    where the files are made (default a new directory
//                     under /tmp, removed at the end)
//
// Goal: tag all over 1,000,000 problems within a few seconds, also on a new
// tag file. A run is one transaction; the tag file must grow for it on a new
// file (a new directory, or its TagFile_.DAT removed from KOVA_BENCH_DIR) and
// has the room already on a second run with KOVA_BENCH_DIR: measure both.
// (Measured on a new tag file: 20-28 s while the store's stream kept the
// default 2 MB page cache and the count triggers fired at every add; about
// 5 s with the stream's own cache and count.)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "library/alerts.h"
#include "library/files.h"
#include "library/messages.h"
#include "platform/headless_terminal.h"
#include "platform/memory_info.h"
#include "problems/problem_tables.h"
#include "problems/tags.h"
#include "records/store.h"
#include "screen/handler.h"

using namespace kova;

namespace {

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

void check(std::string_view what) {
    if (errorcode() != 0) {
        std::fprintf(stderr, "%.*s: error %d %s\n", static_cast<int>(what.size()), what.data(),
                     errorcode(), std::string(error_detail()).c_str());
        std::exit(2);
    }
}

double mb(int64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

std::string message_row(const screen::Handler& h) {
    std::string s;
    for (int c = 0; c < 80; ++c) s += static_cast<char>(h.cells()[24 * 80 + c].ch);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    return s;
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);   // figures as they come, also into a file
    long rows = 1000000;
    if (const char* e = std::getenv("KOVA_BENCH_ROWS")) rows = std::max(1L, std::atol(e));
    std::string dir;
    bool own_dir = false;
    if (const char* e = std::getenv("KOVA_BENCH_DIR")) {
        dir = e;
        std::filesystem::create_directories(dir);
    } else {
        char tmpl[] = "/tmp/kova-bench-tags-XXXXXX";
        if (!mkdtemp(tmpl)) return 1;
        dir = tmpl;
        own_dir = true;
    }
    set_data_directory(dir);

    platform::HeadlessTerminal term;
    screen::Handler h(term);
    screen::UseHandler use(h);
    CREATE_MODE = 0;
    sSingleMulti = "M";

    std::printf("tags over %ld problems in %s\n", rows, dir.c_str());

    // The problem file, filled through the store in one bulk run.
    BYTE tra_here = 0;
    OPEN_(file(TRA), FILEOPEN_TRA, tra_here, TRA, "TRACK", true);
    DataFile& tra = file(TRA);
    if (tra.records() < rows) {
        auto t0 = Clock::now();
        tra.stream();
        check("stream TRACK");
        for (long i = tra.records() + 1; i <= rows; ++i) {
            TRA.clear();
            TRA.DOC_NUMBER = static_cast<LONG>(i);
            TRA.DATE = static_cast<LONG>(80000 + i % 3000);
            TRA.FIXED = (i % 3) ? "NO" : "YES";
            TRA.PRIORITY = static_cast<LONG>(1 + i % 9);
            TRA.CLIENT_LN = "Client " + std::to_string(i % 500);
            TRA.PROBLEM = "Printer on floor " + std::to_string(i % 12) + " jams";
            tra.add();
            check("add problem");
        }
        tra.flush();
        check("flush TRACK");
        std::printf("  fill problem file      %8.2f s\n", since(t0));
    }

    BYTE tf_here = 0;
    OPENTF_(tf_here);
    NEWTAG_(1);

    // Tag all, as the tag table's Alt-T does it.
    {
        auto t0 = Clock::now();
        LONG counter = 0, done = 0;
        long shown = 0;
        MessageLineOpen line;
        TAG_(10);
        tra.set(TRA.DOC_KEY);
        while (!tra.eof()) {
            tra.next();
            check("next problem");
            ++counter;
            SETTAG_(1, tra.pointer(), TAGVALUE_(counter));
            ++done;
            SETMESSAGE_("Tagging All: " + std::to_string(done));
            ++shown;
        }
        std::string last = message_row(h);
        TAG_(11);
        double s = since(t0);
        std::printf("  tag all                %8.2f s  %10.0f tags/s  (%ld texts shown, last \"%s\")\n",
                    s, done / s, shown, last.c_str());
        const int64_t kept = platform::resident_anonymous_bytes();
        platform::release_free_memory();
        std::printf("  memory after tag all   %8.1f MB resident; %.1f MB once the heap's free memory is given back\n",
                    mb(kept), mb(platform::resident_anonymous_bytes()));
    }

    // Its two halves apart: reading the problems in DOC_KEY order, and the
    // tagging alone (a second pass over every record number, all new tags).
    {
        auto t0 = Clock::now();
        long n = 0;
        tra.set(TRA.DOC_KEY);
        while (!tra.eof()) {
            tra.next();
            check("next problem");
            ++n;
        }
        double s = since(t0);
        std::printf("    of which reading     %8.2f s  %10.0f problems/s\n", s, n / s);
        t0 = Clock::now();
        TAG_(10);
        for (long i = 1; i <= rows; ++i) SETTAG_(2, static_cast<LONG>(i), TAGVALUE_(i));
        TAG_(11);
        s = since(t0);
        std::printf("    of which tagging     %8.2f s  %10.0f tags/s (list 2)\n", s, rows / s);
        t0 = Clock::now();
        TAG_(10);
        for (long i = 1; i <= rows; ++i) SETTAG_(2, static_cast<LONG>(i), TAGVALUE_(i));
        TAG_(11);
        s = since(t0);
        std::printf("    tagging again        %8.2f s  %10.0f tags/s (all tagged already)\n", s, rows / s);
        NEWTAG_(2);
    }

    // Walk the list in value order: the raw figure for the count.
    double walk_s = 0;
    {
        auto t0 = Clock::now();
        long n = 0;
        for (LONG r = FSTTAG_(1); r != 0; r = NXTTAG_(1)) ++n;
        walk_s = since(t0);
        std::printf("  walk FSTTAG_/NXTTAG_   %8.2f s  %10.0f tags/s  (%ld tags)\n", walk_s, n / walk_s, n);
    }

    // Count: with the cache dropped, then cached.
    {
        TAG_COUNT_LIST = 0;
        auto t0 = Clock::now();
        LONG n = CNTTAG_(1);
        double s = since(t0);
        std::printf("  count, cache dropped   %8.2f s  %10.0f tags/s  (%d tags; %.2f times the walk, goal 1.5)\n",
                    s, n / s, n, s / walk_s);
        t0 = Clock::now();
        for (int i = 0; i < 1000; ++i) n = CNTTAG_(1);
        std::printf("  count, cached          %8.3f us per call (%d tags)\n", since(t0) * 1000.0, n);
    }

    // Single GETTAG_ lookups.
    {
        const long probes = std::min(rows, 200000L);
        auto t0 = Clock::now();
        long marked = 0;
        for (long i = 0; i < probes; ++i) {
            LONG r = static_cast<LONG>(1 + (i * 7919L) % rows);
            if (!GETTAG_(1, r).blank()) ++marked;
        }
        double s = since(t0);
        std::printf("  GETTAG_                %8.2f us per call  (%ld of %ld marked)\n",
                    s * 1e6 / probes, marked, probes);
    }

    // Next tag from the first problem, with only the last problem tagged: the
    // worst case of the table's Ctrl-N (every problem read and asked).
    {
        NEWTAG_(1);
        SETTAG_(1, static_cast<LONG>(rows), TAGVALUE_(1));
        auto first_problem = [&] {
            TRA.clear();
            TRA.DOC_NUMBER = 1;
            tra.get(TRA.DOC_KEY);
            check("first problem");
        };
        // The raw figure: the plain walk of the problems in DOC_KEY order.
        auto t0 = Clock::now();
        long read = 0;
        tra.set(TRA.DOC_KEY);
        while (!tra.eof()) {
            tra.next();
            check("next problem");
            ++read;
        }
        double plain = since(t0);
        std::printf("  problems in DOC_KEY order %5.2f s  %10.0f problems/s  (the plain walk)\n", plain,
                    read / plain);
        // The same walk with a statement of its own for every tag asked.
        first_problem();
        t0 = Clock::now();
        tra.set_at(TRA.DOC_KEY, tra.pointer());
        tra.next();
        LONG found = 0;
        read = 0;
        while (!tra.eof()) {
            tra.next();
            check("next problem");
            ++read;
            if (!GETTAG_(1, tra.pointer()).blank()) {
                found = tra.pointer();
                break;
            }
        }
        double unbatched = since(t0);
        std::printf("  next tag, unbatched    %8.2f s  %10.0f problems/s  (found %d after %ld)\n", unbatched,
                    read / unbatched, found, read);
        // The table's own walk.
        first_problem();
        read = 0;
        t0 = Clock::now();
        {
            SearchingBox box;   // as the table shows it, its mark turned once a problem
            found = walk_to_tagged(true, [&read, &box] {
                ++read;
                box.spin();
            });
        }
        double s = since(t0);
        std::printf("  next tag (Ctrl-N, worst case) %5.2f s  %10.0f problems/s  (found %d after %ld; "
                    "%.2f times the plain walk; goal under 1.5 s)\n",
                    s, read / s, found, read, s / plain);
    }

    // Clear a full list.
    {
        TAG_(10);
        for (long i = 1; i <= rows; ++i) SETTAG_(1, static_cast<LONG>(i), TAGVALUE_(i));
        TAG_(11);
        auto t0 = Clock::now();
        NEWTAG_(1);
        double s = since(t0);
        std::printf("  clear (NEWTAG_)        %8.2f s  %10.0f tags/s\n", s, rows / s);
        const int64_t kept = platform::resident_anonymous_bytes();
        platform::release_free_memory();
        std::printf("  memory after clear     %8.1f MB resident; %.1f MB once the heap's free memory is given back\n",
                    mb(kept), mb(platform::resident_anonymous_bytes()));
    }

    CLOSETF_(tf_here);
    CLOSE_(file(TRA), FILEOPEN_TRA, tra_here);
    if (own_dir) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    return 0;
}
