// End to end: kova-print runs the report cycle and the viewer of the real
// program over a report file in a demo data directory, driven in tmux as a
// user would: a report to the screen shown in the viewer and its temporary
// file gone afterwards, a report to a printer port mapped to a file, and a
// marked range printed from the viewer to a disk file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/station.h"

namespace kova::test {
namespace {

const std::string KOVA_PRINT = std::string(KOVA_BINARY_DIR) + "/kova-print";

struct PrintingE2E : DataDirTest {
    std::unique_ptr<Tmux> t;

    void SetUp() override {
        make_dir("kova-print-e2e");
        if (dir.empty()) return;
        ASSERT_EQ(run_program({KOVA_ADMIN, "demo", dir}).status, 0);
        std::ofstream out(dir + "/report.txt", std::ios::binary);
        for (int i = 1; i <= 60; ++i) out << "Report line " << i << (i == 30 ? " Grand TOTAL" : "") << "\n\r";
    }
    // kova-print with its arguments in the data directory; env: settings.
    // Its standard error goes to stderr.out there (what it prints once the
    // terminal is given back would scroll off the pane).
    void start(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        std::vector<std::string> argv{"env"};
        argv.insert(argv.end(), env.begin(), env.end());
        for (const char* a : {"sh", "-c", "cd \"$1\" && shift && \"$@\" 2> stderr.out; echo $? > exit.tmp && mv exit.tmp exit", "sh"})
            argv.push_back(a);
        argv.push_back(dir);
        argv.push_back(KOVA_PRINT);
        argv.insert(argv.end(), args.begin(), args.end());
        t = std::make_unique<Tmux>(argv);
        ASSERT_TRUE(t->started());
    }
    void expect(const std::string& text, int line = __builtin_LINE()) {
        EXPECT_TRUE(t->wait_for(text, 15000)) << "line " << line << ": waiting for \"" << text << "\":\n" << t->capture();
    }
    std::string exit_code() {
        const std::string f = dir + "/exit";
        if (!Tmux::wait_until([&] { return std::filesystem::exists(f); }, 15000)) return "";
        std::string code;
        std::ifstream(f) >> code;
        return code;
    }
    std::vector<std::string> temp_reports() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().filename().string().rfind("$TR", 0) == 0) out.push_back(e.path().filename().string());
        return out;
    }
    static std::string read(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(PrintingE2E, AReportToTheScreenIsShownAndItsTemporaryFileGoes) {
    if (dir.empty()) return;
    start({"report.txt"}, {"-u", "TEMP", "-u", "QRTTMP"});
    expect("Please choose a destination for the report");
    t->keys({"Right", "Enter"});   // Screen
    expect("*** Start of Report ***");
    expect("Report line 23");
    EXPECT_EQ(temp_reports().size(), 1u) << "the report is written to a temporary file";
    t->keys({"s"});
    expect("Search");
    t->type("total");
    t->keys({"Enter"});
    expect("*** Found ***");
    EXPECT_NE(t->row(2).find("Report line 30 Grand TOTAL"), std::string::npos) << t->capture();
    t->keys({"C-PageDown"});
    expect("*** End of Report ***");
    EXPECT_TRUE(Tmux::wait_until([&] { return t->capture().find("Rows:38-60") != std::string::npos; }, 15000))
        << t->capture();
    Tmux::wait_until([] { return false; }, 100);
    t->keys({"Escape"});
    EXPECT_EQ(exit_code(), "0");
    EXPECT_TRUE(temp_reports().empty()) << "the temporary report is deleted after the viewer";
}

TEST_F(PrintingE2E, AReportToAPrinterPortMappedToAFile) {
    if (dir.empty()) return;
    const std::string device = dir + "/lpt1.out";
    start({"report.txt"}, {"-u", "TEMP", "-u", "QRTTMP", "KOVA_LPT1=" + device});
    expect("Please choose a destination for the report");
    t->keys({"Enter"});   // Printer: the name is asked for
    t->type("HP LASERJET");
    t->keys({"Enter"});   // not a printer's exact name: the table opens
    expect("Printers");
    t->keys({"Enter"});   // the highlighted printer, on LPT1
    expect("Copies");
    t->keys({"Enter"});
    EXPECT_EQ(exit_code(), "0");
    const std::string printed = read(device);
    EXPECT_EQ(printed, read(dir + "/report.txt"));
    EXPECT_TRUE(temp_reports().empty()) << "the spool goes once the printer took it";
}

TEST_F(PrintingE2E, AMarkedRangePrintedFromTheViewerToAFile) {
    if (dir.empty()) return;
    start({"--view", "report.txt"});
    expect("*** Start of Report ***");
    // T on the third line, B on the fifth, then P to the disk file marked.txt.
    t->keys({"t"});
    expect("Mark Top Line");
    t->keys({"Down", "Down", "Enter"});
    expect("*** Top Line Marked ***");
    t->keys({"b"});
    expect("Mark Bottom Line");
    t->keys({"Home", "Down", "Down", "Down", "Down", "Enter"});
    expect("Marked:3-5");
    t->keys({"p"});
    expect("Please choose a destination for the report");
    t->keys({"Right", "Enter"});   // Disk (the viewer offers no screen)
    t->type("marked.txt");
    t->keys({"Enter"});
    EXPECT_TRUE(Tmux::wait_until([&] { return read(dir + "/marked.txt").size() > 0; }, 15000)) << t->capture();
    t->keys({"Escape"});
    EXPECT_EQ(exit_code(), "0");
    EXPECT_EQ(read(dir + "/marked.txt"), "Report line 3\r\nReport line 4\r\nReport line 5\r\n");
}

// A printer table the system refuses (a directory where its lock file
// belongs: no permission bits involved): the fatal window with the path and
// the reason, exit status 1, the same on standard error once the terminal
// is back, and a line in each log.
TEST_F(PrintingE2E, ARefusedPrinterTableEndsInTheFatalWindowAndIsSaidOnStandardError) {
    if (dir.empty()) return;
    std::filesystem::remove(dir + "/PRNCTL_.dat-lock");
    std::filesystem::create_directory(dir + "/PRNCTL_.dat-lock");
    start({"report.txt"});
    expect("An unexpected error has occurred!");
    expect("Path    : PRNCTL_.dat-lock");
    expect("Reason  : Is a directory");
    t->type("printing a kept report");
    t->keys({"F10"});
    EXPECT_EQ(exit_code(), "1");
    EXPECT_EQ(read(dir + "/stderr.out"),
              "kova-print: An unexpected error has occurred! ACCESS DENIED (OPEN_/100, PrnCtl_): "
              "PRNCTL_.dat-lock: Is a directory, logged in ERROR.LOG\n");
    const std::string text_log = read(dir + "/ERROR.TXT");
    EXPECT_NE(text_log.find(": error 5 ACCESS DENIED at OPEN_/100, file PrnCtl_: PRNCTL_.dat-lock: Is a directory; "
                            "described: printing a kept report\n"),
              std::string::npos)
        << text_log;
    EXPECT_EQ(read(dir + "/ERROR.LOG").substr(55, 9), "OPEN_/100");
}

}  // namespace
}  // namespace kova::test
