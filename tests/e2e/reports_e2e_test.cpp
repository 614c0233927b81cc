// The reports in the real program in tmux, as a new user runs them on the
// demo data: "Assignments by Date" for 30 days to the screen (shown in the
// viewer), "Time Totals" to a disk file, and a tagged report from F9 on the
// problem table with tags.
#include <fstream>
#include <iterator>

#include "e2e/station.h"

namespace kova::test {
namespace {

struct ReportsE2E : DataDirTest {
    void SetUp() override {
        make_dir("kova-e2e-reports");
        if (dir.empty()) return;
        RunResult r = run_program({KOVA_ADMIN, "demo", dir});
        ASSERT_EQ(r.status, 0) << r.out;
    }
    std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void to_reports_menu(const Station& s) {
        s.expect("Press any key to continue");
        s.keys({"Enter"});
        s.expect("Main Menu");
        s.keys({"Down", "Enter"});
        s.expect("Administrators Backlog");
    }
};

TEST_F(ReportsE2E, AssignmentsByDateToTheScreenAndTimeTotalsToADiskFile) {
    if (dir.empty()) return;
    Station s(dir, "a", {"-u", "TEMP", "-u", "QRTTMP"});
    ASSERT_TRUE(s.started());
    to_reports_menu(s);
    s.keys({"Down", "Enter"});   // Assignments by Date
    s.expect("Days to Report");
    s.type("30");
    s.keys({"Enter"});
    s.expect("Please choose a destination for the report");
    s.type("S");   // Screen
    s.keys({"Enter"});
    s.expect("*** Start of Report ***");
    s.expect("Assignments in Order of Assigned Date");
    s.expect("Assigned  Priority  DOC   Code");
    s.keys({"Escape"});
    s.gone("*** Start of Report ***");
    s.expect("Administrators Backlog");

    s.keys({"Down", "Down", "Enter"});   // Time Totals (the bar was on Assignments by Date)
    s.expect("Days to Report");
    s.type("30");
    s.keys({"Enter"});
    s.expect("Please choose a destination for the report");
    s.type("D");   // Disk (the dialogue proposes the kind chosen last)
    s.keys({"Enter"});
    s.type("times.txt");
    s.keys({"Enter"});
    s.expect("Administrators Backlog");
    // The report is written first and then repaired in place (renamed over): the file
    // is whole once it holds the grand total and no byte the repair takes out.
    EXPECT_TRUE(Tmux::wait_until(
        [&] {
            const std::string now = read(dir + "/times.txt");
            return now.find("Grand Total:") != std::string::npos && now.find('\0') == std::string::npos;
        },
        15000));
    const std::string out = read(dir + "/times.txt");
    EXPECT_NE(out.find("Assignments in Order of Priority"), std::string::npos);
    EXPECT_NE(out.find("Sub Total:"), std::string::npos);
    EXPECT_EQ(out.find('\0'), std::string::npos);
}

TEST_F(ReportsE2E, ATaggedReportFromF9OnTheTableWithTags) {
    if (dir.empty()) return;
    Station s(dir, "a", {"-u", "TEMP", "-u", "QRTTMP"});
    ASSERT_TRUE(s.started());
    s.to_tag_table();
    s.keys({"C-t"});   // tag the highlighted problem
    s.keys({"F9"});
    s.expect("Reports (QBE/Tag)");
    s.keys({"Enter"});   // Assignments by Date
    s.expect("Please choose a destination for the report");
    s.type("D");   // Disk
    s.keys({"Enter"});
    s.type("tagged.txt");
    s.keys({"Enter"});
    s.expect("Reports (QBE/Tag)");
    EXPECT_TRUE(Tmux::wait_until([&] { return read(dir + "/tagged.txt").find("PAGE   1") != std::string::npos; },
                                 15000));
    const std::string out = read(dir + "/tagged.txt");
    EXPECT_NE(out.find("Assignments in Order of Assigned Date"), std::string::npos);
    EXPECT_NE(out.find("<---Date Fixed"), std::string::npos) << "one tagged problem printed";
    s.keys({"Escape"});
    s.gone("Reports (QBE/Tag)");
    s.expect("Show Problems by DOC Number");
}

}  // namespace
}  // namespace kova::test
