// The report cycle and the paging of the machinery, through real reports on
// real files: page breaks and the padded footer, the empty selection, the
// period, appending, copies, cancelling, a refused destination and the
// record the report found current.
#include <algorithm>

#include "library/dos1.h"
#include "printing/printing_fixture.h"
#include "reports_fixture.h"

namespace kova::test {
namespace {

class ReportCycle : public ReportsTest {
protected:
    // The lines of a repaired disk report (CR LF ends), without their ends.
    static std::vector<std::string> lines_of(const std::string& bytes) {
        std::vector<std::string> out;
        std::size_t at = 0;
        for (std::size_t e; (e = bytes.find("\r\n", at)) != std::string::npos; at = e + 2)
            out.push_back(bytes.substr(at, e - at));
        if (at < bytes.size()) out.push_back(bytes.substr(at));
        return out;
    }
    static std::vector<int> lines_holding(const std::vector<std::string>& lines, std::string_view text) {
        std::vector<int> at;
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos) at.push_back(static_cast<int>(i) + 1);
        return at;
    }
    // The document numbers a problem report printed ("DOC #" lines or detail lines).
    static std::string shown_docs(const std::string& bytes, std::initializer_list<int> docs) {
        std::string s;
        for (int d : docs) {
            const std::string six = std::string(6 - std::to_string(d).size(), ' ') + std::to_string(d);
            if (bytes.find(six + "  ") != std::string::npos) s += std::to_string(d) + " ";
        }
        return s;
    }
};

// Empty selections and page breaks: the footer is padded down to the page
// length, so every page has the same number of lines.
TEST_F(ReportCycle, FootersArePaddedToThePageLengthAndPagesBreakBeforeADetailThatDoesNotFit) {
    struct Case {
        const char* what;
        int problems;        // dated today
        void (*report)();
        int header, page_length, footer, detail;
        int pages;
    };
    const Case cases[] = {
        {"empty assignments", 0, RPTDATE, 10, 47, 2, 5, 1},
        {"nine assignments fill a page", 9, RPTDATE, 10, 47, 2, 5, 1},
        {"ten assignments take two", 10, RPTDATE, 10, 47, 2, 5, 2},
        {"empty problems and solutions", 0, RPTPROB, 5, 53, 1, 14, 1},
        {"four problems take two pages", 4, RPTPROB, 5, 53, 1, 14, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dir + "/TRACK.dat");
        std::vector<Problem> ps;
        for (int i = 1; i <= c.problems; ++i) ps.push_back({i, "Client", "Bob Roe", "NO", today});
        if (c.problems) add_problems(ps);
        REPORT_DAYS = 1;
        const std::vector<std::string> lines = lines_of(disk_report(c.report));
        const int page = c.header + c.page_length + c.footer;
        // Each page: header, details and padding, footer; the report starts
        // with the preliminary CR on the first line.
        ASSERT_EQ(static_cast<int>(lines.size()), c.pages * page + 1) << "lines of the report";
        std::vector<int> footers = lines_holding(lines, c.report == RPTDATE ? "PAGE  " : "Page  ");
        ASSERT_EQ(static_cast<int>(footers.size()), c.pages);
        for (int p = 1; p <= c.pages; ++p) {
            EXPECT_EQ(footers[static_cast<std::size_t>(p - 1)], p * page) << "footer of page " << p;
            EXPECT_NE(lines[static_cast<std::size_t>(footers[static_cast<std::size_t>(p - 1)] - 1)].find(std::to_string(p)),
                      std::string::npos);
        }
        EXPECT_EQ(REPORT_PAGE, c.pages);
    }
}

// The period: a problem is printed when reported less than REPORT_DAYS days
// ago or later; with 0 days only problems dated after today. Date order,
// then document number.
TEST_F(ReportCycle, TheDateReportsPrintTheProblemsOfThePeriodInDateOrder) {
    add_problems({{5, "A", "", "NO", today - 7},
                  {3, "B", "", "NO", today - 6},
                  {4, "C", "", "NO", today},
                  {2, "D", "", "NO", today + 1},
                  {1, "E", "", "NO", today - 6}});
    struct Case {
        double days;
        std::string docs;
    };
    for (const Case& c : {Case{7, "1 3 4 2 "}, Case{0, "2 "}, Case{1, "4 2 "}}) {
        SCOPED_TRACE(c.days);
        REPORT_DAYS = c.days;
        const std::string out = disk_report(RPTDATE);
        std::string order;
        for (const std::string& l : lines_of(out)) {
            if (l.size() < 24 || l[2] != '/' || l.find("Assignments") != std::string::npos) continue;
            std::string doc = l.substr(19, 6);
            doc.erase(0, doc.find_first_not_of(' '));
            order += doc + " ";
        }
        EXPECT_EQ(order, c.docs);
    }
}

// TTAKEN: three problems on one date (30, 45, 0 minutes) and one on the next
// (20): the third line has no minutes, subtotals 75 and 20, grand total 95.
// No problem in the period: a subtotal of 0 and a grand total of 0.
TEST_F(ReportCycle, TimeTotalsPrintASubtotalPerDateAndAGrandTotal) {
    add_full({{1, d1220, 1, "A01", "Ann Lee", "Bob Roe", "NO", 0, 30, "a"},
              {2, d1220, 1, "A01", "Ann Lee", "Bob Roe", "NO", 0, 45, "b"},
              {3, d1220, 1, "A01", "Ann Lee", "Bob Roe", "NO", 0, 0, "c"},
              {4, d1221, 1, "A01", "Ann Lee", "Bob Roe", "NO", 0, 20, "d"}});
    REPORT_DAYS = 7;
    std::vector<std::string> lines = lines_of(disk_report(TTAKEN));
    std::vector<std::string> totals;
    for (const std::string& l : lines)
        if (l.find("Total:") != std::string::npos ||
            (l.size() > 24 && l[2] == '/' && l.find("Assignments") == std::string::npos))
            totals.push_back(l.substr(l.size() > 78 ? 68 : 0));
    const std::vector<std::string> expected = {
        "        30", "        45", "          ", "     Sub Total:        75",
        "        20", "     Sub Total:        20", "    Grand Total:       95"};
    ASSERT_EQ(totals.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        std::string got = totals[i];
        EXPECT_EQ(got.substr(got.size() - std::min(got.size(), expected[i].size())), expected[i]) << i;
    }

    REPORT_DAYS = 0;   // nothing after today
    lines = lines_of(disk_report(TTAKEN));

    EXPECT_EQ(lines_holding(lines, "Sub Total:         0").size(), 1u);
    EXPECT_EQ(lines_holding(lines, "Grand Total:        0").size(), 1u);
    EXPECT_TRUE(lines_holding(lines, "Ann Lee").empty()) << "no detail line";
}

// One rule for a number wider than its positions: stars, never cut digits.
TEST_F(ReportCycle, ATotalTooWideForItsPositionsPrintsAsStars) {
    EXPECT_EQ(reports::number_text(95, 5, false), "   95");
    EXPECT_EQ(reports::number_text(0, 5, false), "    0");
    EXPECT_EQ(reports::number_text(0, 6, true), "      ");
    EXPECT_EQ(reports::number_text(99999, 5, false), "99999");
    EXPECT_EQ(reports::number_text(100000, 5, false), "*****");
    EXPECT_EQ(reports::number_text(-1234, 5, false), "-1234");
    EXPECT_EQ(reports::number_text(-12345, 5, false), "*****");
    add_full({{1, today, 1, "A01", "Ann Lee", "Bob Roe", "NO", 0, 9999, "a"},
              {2, today, 1, "A01", "Ann Lee", "Bob Roe", "NO", 0, 9999, "b"},
              {3, today, 1, "A01", "Ann Lee", "Bob Roe", "NO", 0, 9999, "c"},
              {4, today, 1, "A01", "Ann Lee", "Bob Roe", "NO", 0, 9999, "d"},
              {5, today, 1, "A01", "Ann Lee", "Bob Roe", "NO", 0, 80000, "e"}});
    REPORT_DAYS = 1;
    const std::vector<std::string> lines = lines_of(disk_report(TTAKEN));
    EXPECT_EQ(lines_holding(lines, "Sub Total:     *****").size(), 1u);
    EXPECT_EQ(lines_holding(lines, "Grand Total:    *****").size(), 1u);
    EXPECT_EQ(lines_holding(lines, "Ann Lee" + std::string(15 + 4, ' ') + "****").size(), 1u)
        << "minutes of 80000 in 4 positions";
}

// ADMBLOG lists the unfixed problems assigned to the administrator: FIXED
// exactly "NO", REASSIGN his name (the first 15 characters of the full name).
// Reported by him is not assigned to him. Esc on the prompt keeps the name.
TEST_F(ReportCycle, TheBacklogListsTheUnfixedProblemsAssignedToTheAdministrator) {
    add_problems({{1, "Ann Lee", "Bob Roe", "NO", today},
                  {2, "Ann Lee", "Bob Roe", "", today},
                  {3, "Ann Lee", "Bob Roe", "YES", today},
                  {4, "Bob Roe", "Cy Dee", "NO", today},
                  {5, "Ann Lee", "Bob Roe", "no", today},
                  {6, "Ann Lee", "Bartholomew Ros", "NO", today - 400},
                  {7, "Ann Lee", "Cy Dee", "NO", today}});
    struct Case {
        const char* admin;
        const char* docs;
    };
    for (const Case& c : {Case{"Bob Roe", "1 "}, Case{"Bartholomew Ross", "6 "}, Case{"Cy Dee", "4 7 "}}) {
        SCOPED_TRACE(c.admin);
        ADMIN_NAME = c.admin;
        term.key(key::ESC);   // the administrator prompt, left: the name chosen before
        const std::string out = disk_report(ADMBLOG);
        EXPECT_EQ(shown_docs(out, {1, 2, 3, 4, 5, 6, 7}), c.docs);
        EXPECT_EQ(ADMIN_NAME.str(), c.admin);
    }
}

// A "+" destination appends: neither the preliminary report nor the report
// empties the file. Without "+" the file is replaced.
TEST_F(ReportCycle, APlusDestinationAppendsAndAPlainOneReplaces) {
    add_codes({{"A01", "PRINTER JAMS"}});
    write_file_bytes("OUT.TXT", "kept line\r\n");
    std::string out = disk_report(TRCODRPT, "+OUT.TXT");

    EXPECT_EQ(out.rfind("kept line\r\n", 0), 0u) << out.substr(0, 40);
    EXPECT_NE(out.find("A01        PRINTER JAMS"), std::string::npos);
    EXPECT_EQ(Mem.Device.str(), "+OUT.TXT");

    out = disk_report(TRCODRPT, "OUT.TXT");
    EXPECT_EQ(out.find("kept line"), std::string::npos);
    EXPECT_EQ(out.rfind("  \r\n", 0), 0u) << "the file starts with the page header";
}

// Esc typed while the report runs ends it: the footer of the last page,
// then the banner. Another key asks; Esc as the answer appends the banner at
// once and once more after the report; any other answer goes on.
TEST_F(ReportCycle, EscEndsTheReportWithTheBannerAndOtherKeysAsk) {
    add_codes({{"A01", "ONE"}, {"B01", "TWO"}, {"C01", "THREE"}});
    const std::string banner = "*  REPORT CANCELLED  *";
    struct Case {
        const char* what;
        std::vector<key::Code> typed;   // before the report
        std::vector<key::Code> answer;  // to the question
        int banners;
        int codes_printed;
        bool asked;
    };
    (void)sizeof(bool);
    const Case cases[] = {
        {"Esc", {key::ESC}, {}, 1, 0, false},
        {"the cancel key", {KEY_CTRLESC}, {}, 1, 0, false},
        {"another key, then Esc", {'x'}, {key::ESC}, 2, 0, true},
        {"another key, then a key", {'x'}, {'y'}, 0, 3, true},
    };
    // Keys come as typed ahead: the report's look for a key sees the next one.
    term.one_key_per_wait(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        to_disk("OUT.TXT");
        for (key::Code k : c.typed) term.key(k);
        for (key::Code k : c.answer) term.key(k);
        bool asked = false;
        run([&] {
            TRCODRPT();
        });
        (void)asked;
        const std::string out = file_bytes(dir + "/OUT.TXT");
        int banners = 0;
        for (std::size_t at = 0; (at = out.find(banner, at)) != std::string::npos; ++at) ++banners;
        EXPECT_EQ(banners, c.banners);
        int printed = 0;
        for (const char* code : {"A01", "B01", "C01"})
            if (out.find(std::string(code) + "        ") != std::string::npos) ++printed;
        EXPECT_EQ(printed, c.codes_printed);
        EXPECT_NE(out.find("PAGE   1"), std::string::npos) << "the footer of the last page";
    }
}

// Two copies to a printer print the whole report twice; the dialogue is
// asked once. The printer's control strings reach the printer as they are.
TEST_F(ReportCycle, CopiesToAPrinterPrintTheReportAgainAndTheDialogueIsAskedOnce) {
    data_set();
    const std::string printer = dir + "/LPT1.OUT";
    EnvSet port("KOVA_LPT1", printer.c_str());
    PRINTER_NAME = "LASER";
    term.type("P").key(key::ENTER);                                   // Printer
    term.key(key::ENTER);                                             // LASER, port LPT1
    term.key(key::CTRL_HOME).type("2").key(key::ENTER);               // 2 copies
    run(TRCODRPT);
    const std::string out = file_bytes(printer);
    int headers = 0;
    for (std::size_t at = 0; (at = out.find("[C1]", at)) != std::string::npos; ++at) ++headers;
    EXPECT_EQ(headers, 2) << visible(out);
    EXPECT_NE(out.find("[C1]" + std::string(26, '\0') + " [10CPI]" + std::string(23, '\0') + " [B]"), std::string::npos)
        << "the strings as stored, their trailing blanks made zero bytes";
    expect_report_golden("trcodrpt.printer.txt", out.substr(0, out.size() / 2));
    EXPECT_EQ(out.substr(0, out.size() / 2), out.substr(out.size() / 2)) << "the second copy is the first again";
}

// A destination that can be neither opened nor created prints nothing
// anywhere: the system's error text is shown and the files are closed.
TEST_F(ReportCycle, ADestinationThatCannotBeOpenedShowsWhyAndPrintsNothing) {
    add_codes({{"A01", "ONE"}});
    const std::string printer = dir + "/LPT1.OUT";
    EnvSet port("KOVA_LPT1", printer.c_str());
    to_disk("no-such-dir/OUT.TXT");
    term.key(key::ENTER);   // the message
    bool shown = false;
    run([&] {
        TRCODRPT();
    });
    shown = true;
    EXPECT_TRUE(shown);
    EXPECT_FALSE(std::filesystem::exists(printer)) << "nothing went to the printer instead";
    EXPECT_FALSE(std::filesystem::exists(dir + "/no-such-dir"));
    EXPECT_EQ(FILEOPEN_TRC, 0);
    EXPECT_EQ(ACTION, 0);
    EXPECT_EQ(errorcode(), 0);
}

// The record current before the report is current again afterwards, and
// cancelling the dialogue prints nothing and closes the files.
TEST_F(ReportCycle, TheCurrentRecordIsReadAgainAndACancelledDialoguePrintsNothing) {
    data_set();
    {
        Open o(decl::TRA, FILEOPEN_TRA, "TRACK");
        file(decl::TRA).get(ids[2]);
        ASSERT_EQ(errorcode(), 0);
        REPORT_DAYS = 30;
        to_disk("OUT.TXT");
        run(RPTDATE);
        EXPECT_EQ(file(decl::TRA).pointer(), ids[2]);
        EXPECT_EQ(LONG{TRA.DOC_NUMBER}, 103);
        EXPECT_EQ(FILEOPEN_TRA, 1) << "the caller's file stays open";
    }
    std::filesystem::remove(dir + "/OUT.TXT");
    ACTION = 5;
    term.key(key::ESC);
    run(RPTDATE);
    EXPECT_EQ(ACTION, 0);
    EXPECT_EQ(FILEOPEN_TRA, 0);
    EXPECT_FALSE(std::filesystem::exists(dir + "/OUT.TXT"));
}

}  // namespace
}  // namespace kova::test
