// A report to a printer port handed to a real CUPS spooler: a private cupsd
// in a temporary directory with a raw queue whose backend appends each job
// to a file. Skipped, saying why, where cupsd is not installed or cannot
// run here (it needs root).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "printing_fixture.h"

namespace kova::test {
namespace {

namespace fs = std::filesystem;

// Calls ok about every 50 ms until it holds or ms milliseconds of sleep have added up; time spent
// inside ok is not counted. The last call after the loop catches a condition met during the final
// sleep, and with ms 0 it is the only check.
bool wait_until(const std::function<bool()>& ok, int ms) {
    for (int waited = 0; waited < ms; waited += 50) {
        if (ok()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ok();
}

class SpoolerTest : public PrintingTest {
protected:
    std::string root, sock, out;
    // Stays -1 until the fork. TearDown signals only a positive pid, because kill with -1 would
    // reach every process it may signal.
    pid_t cupsd = -1;

    // A skip or failed assertion returns from here at once, but TearDown still runs, so root and
    // cupsd must show how far the setup got.
    void SetUp() override {
        PrintingTest::SetUp();
        if (!fs::exists("/usr/sbin/cupsd") || !fs::exists("/usr/sbin/lpadmin"))
            GTEST_SKIP() << "no CUPS spooler here (the cups-daemon and cups-client packages): the spooler "
                            "test is skipped; the path-mapped printer tests still run";
        if (geteuid() != 0) GTEST_SKIP() << "a private cupsd needs root: the spooler test is skipped";
        char tmpl[] = "/tmp/kova-cups-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        // mkdtemp makes the directory 0700; other users must be able to pass through it to reach
        // the backend and its output.
        chmod(root.c_str(), 0755);
        sock = root + "/cups.sock";
        for (const char* d : {"spool", "cache", "state", "log", "bin", "bin/backend", "out"})
            fs::create_directories(root + "/" + d);
        chmod((root + "/out").c_str(), 01777);
        chmod((root + "/spool").c_str(), 0777);
        // The spooler's programs, and a backend of our own that appends the job.
        for (const auto& e : fs::directory_iterator("/usr/lib/cups"))
            if (e.path().filename() != "backend") fs::create_symlink(e.path(), root + "/bin/" + e.path().filename().string());
        // CUPS runs a backend without arguments to list its devices. For a job the sixth argument,
        // if present, is the file to print; otherwise the data comes on standard input.
        std::ofstream(root + "/bin/backend/kovatest")
            << "#!/bin/sh\n"
               "if [ $# -eq 0 ]; then echo 'direct kovatest \"Unknown\" \"KOVA test\"'; exit 0; fi\n"
               "out=\"${DEVICE_URI#kovatest:}\"\n"
               "if [ -n \"$6\" ]; then cat \"$6\"; else cat; fi >> \"$out\"\n";
        // With 0755 cupsd runs the backend as an unprivileged user, not root, which is why out is
        // writable by all.
        chmod((root + "/bin/backend/kovatest").c_str(), 0755);
        std::ofstream(root + "/cupsd.conf") << "Listen " << sock << "\nLogLevel warn\nDefaultAuthType None\n"
                                            << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                            << "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                                            << "<Policy default>\n  <Limit All>\n    Order allow,deny\n"
                                            << "    Allow all\n  </Limit>\n</Policy>\n";
        std::ofstream(root + "/cups-files.conf")
            << "ServerRoot " << root << "\nRequestRoot " << root << "/spool\nCacheDir " << root
            << "/cache\nStateDir " << root << "/state\nErrorLog " << root << "/log/error_log\nAccessLog " << root
            << "/log/access_log\nPageLog " << root << "/log/page_log\nServerBin " << root
            << "/bin\nDataDir /usr/share/cups\nTempDir " << root << "/spool\n";
        cupsd = fork();
        if (cupsd == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);   // never outlives a test that died
            // -f keeps cupsd in the foreground, so the forked pid is the one TearDown stops and
            // waits for.
            execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", (root + "/cupsd.conf").c_str(), "-s",
                  (root + "/cups-files.conf").c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (!wait_until([&] { return fs::exists(sock); }, 10000))
            GTEST_SKIP() << "cupsd did not start here (see " << root << "/log): the spooler test is skipped";
        out = root + "/out/printed";
        // Points the CUPS client programs started from here on at the private socket instead of
        // the system's spooler.
        setenv("CUPS_SERVER", sock.c_str(), 1);
        // The raw queue passes bytes on unfiltered. -E must follow -p to enable the queue; before
        // it, it would ask for encryption.
        auto r = platform::run_program({"/usr/sbin/lpadmin", "-p", "kovaq", "-E", "-v", "kovatest:" + out, "-m", "raw"},
                                       platform::ChildIo::silent);
        ASSERT_EQ(r.status, 0) << "lpadmin could not make the queue";
        ASSERT_EQ(platform::run_program({"/usr/sbin/lpadmin", "-d", "kovaq"}, platform::ChildIo::silent).status, 0);
    }
    void TearDown() override {
        unsetenv("CUPS_SERVER");
        // cupsd is stopped and reaped first, so that it no longer writes into the tree being
        // removed.
        if (cupsd > 0) {
            kill(cupsd, SIGTERM);
            waitpid(cupsd, nullptr, 0);
        }
        if (!root.empty()) {
            std::error_code ec;
            fs::remove_all(root, ec);
        }
        PrintingTest::TearDown();
    }
};

TEST_F(SpoolerTest, AReportToAPortGoesToItsQueueAsOneRawJob) {
    EnvSet q("QRTTMP", nullptr), t("TEMP", nullptr);
    struct Case {
        const char* what;
        const char* mapping;   // KOVA_LPT1: a queue, or unset for the default queue
    };
    // The backend appends, so this grows across the cases: two texts after the first, four after
    // the second.
    std::string expected;
    for (const Case& c : {Case{"the queue named", "kovaq"}, Case{"the default queue", nullptr}}) {
        SCOPED_TRACE(c.what);
        EnvSet map("KOVA_LPT1", c.mapping);
        // The literal is split before E, which would otherwise be read as another hex digit of the
        // escape.
        const std::string job = std::string("report for ") + c.what + "\x1B" "E bold\n\r";
        for (const char* dest : {"LPT1", "+LPT1"}) {
            ReportOutput o;
            ASSERT_TRUE(o.open(dest));
            o.write(job);
        }
        // The path is copied before CLEANRPT_ so that the file's removal can be checked
        // afterwards.
        const std::string spool = pending_print()->path;
        CLEANRPT_(1);
        EXPECT_EQ(errorcode(), 0) << error_detail();
        expected += job + job;
        EXPECT_TRUE(wait_until([&] { return read_bytes(out) == expected; }, 15000))
            << "printed: \"" << read_bytes(out) << "\"";
        EXPECT_FALSE(fs::exists(dir + "/" + spool));
    }
}

}  // namespace
}  // namespace kova::test
