// The small utilities: the working date, "Days to Report", the report-writer
// destination and the two information windows.
#include "app/shell_fixture.h"

#include "records/dates.h"
#include "screen/handler.h"

namespace kova::test {
namespace {

using namespace kova::screen;

class Utilities : public ShellTest {
protected:
    // A recognisable screen under the utilities, to see it come back.
    void fill_screen() {
        for (int r = 1; r <= 25; ++r)
            for (int c = 1; c <= 80; ++c)
                h.put_cell(r, c, platform::Cell{static_cast<uint8_t>('a' + (r * 3 + c) % 26),
                                                static_cast<uint8_t>(0x10 * (r % 8) + (c % 16))});
        before = h.cells();
    }
    // The first screen row showing s, 0 when none.
    int row_of(const std::string& s) const {
        for (int r = 1; r <= 25; ++r)
            if (term.row(r).find(s) != std::string::npos) return r;
        return 0;
    }
    int col_of(int row, const std::string& s) const { return static_cast<int>(term.row(row).find(s)) + 1; }
    platform::CellGrid before{};
};

TEST_F(Utilities, SetdateTakesTodayFromTheClockAtOnce) {
    ACTION = 3;
    SETDATE();
    EXPECT_EQ(WORK_DATE, date_from_ymd(2026, 12, 22));
    EXPECT_EQ(ACTION, 0);
    EXPECT_EQ(h.depth(), 0);
    EXPECT_EQ(term.presents(), 0);   // nothing waited, nothing shown
    // Outside the years of a two-digit century too.
    platform::set_clock(platform::LocalTime{2031, 3, 4, 8, 0, 0, 0, 2});
    SETDATE();
    EXPECT_EQ(WORK_DATE, date_from_ymd(2031, 3, 4));
}

TEST_F(Utilities, EveryUtilityRefusesASearch) {
    void (*const procs[])() = {SETDATE, GNUM1, GNUM2, GNUM3, DIRECT, FUTURE, INFO};
    for (auto proc : procs) {
        term.clear_script();
        ACTION = 8;
        ASSERT_TRUE(runs_out(proc));
        EXPECT_NE(term.dump().find("This form doesn't support searches!"), std::string::npos);
        term.key('x');
        EXPECT_FALSE(runs_out(proc));
        EXPECT_EQ(ACTION, 8);
        EXPECT_EQ(h.depth(), 0);
    }
    EXPECT_EQ(WORK_DATE, 0);
}

TEST_F(Utilities, DaysToReportWindow) {
    ASSERT_TRUE(runs_out(GNUM1));
    const int r = row_of("Days to Report \xB3");
    ASSERT_GT(r, 1);
    const int c = col_of(r, "Days to Report") - 2;   // the window's left edge
    EXPECT_EQ(ch_at(r - 1, c), 0xC9);
    EXPECT_EQ(ch_at(r - 1, c + 23), 0xBB);
    EXPECT_EQ(ch_at(r + 1, c), 0xC8);
    EXPECT_EQ(at(r, c, 24), "\xBA Days to Report \xB3     \xBA");
    EXPECT_EQ(attr_at(r, c + 2), attr(YELLOW, MAGENTA));
    EXPECT_EQ(attr_at(r + 2, c + 2) & 0xF0, 0);   // its shadow
    // The cursor waits on the number (blank while 0).
    EXPECT_EQ(term.cursor().row, r);
    EXPECT_GE(term.cursor().col, c + 18);
    EXPECT_LE(term.cursor().col, c + 20);
}

TEST_F(Utilities, DaysToReportRunsItsReportWithTheNumberAndClosesOnSuccess) {
    struct Case {
        void (*proc)();
        const char* report;
    } cases[] = {{GNUM1, "RPTDATE"}, {GNUM2, "RPTPROB"}, {GNUM3, "TTAKEN"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        double days = -1;
        SHORT action = -1;
        shell::ProcedureOverride report(c.report, [&] {
            days = REPORT_DAYS;
            action = ACTION;
            ACTION = 0;   // printed
        });
        REPORT_DAYS = 0;
        term.clear_script();
        term.type("7").key(key::ENTER);
        EXPECT_FALSE(runs_out(c.proc));
        EXPECT_EQ(days, 7);
        EXPECT_EQ(action, 2);
        EXPECT_EQ(ACTION, 0);
        EXPECT_EQ(h.depth(), 0);
        EXPECT_EQ(shadows_held(), 0);
    }
}

TEST_F(Utilities, ZeroIsAcceptedAndAReportNotDoneKeepsTheWindowOnTheNumber) {
    int runs = 0;
    shell::ProcedureOverride report("RPTDATE", [&] { ++runs; });   // prints nothing: ACTION stays 2
    REPORT_DAYS = 5;
    fill_screen();
    // Backspace the 5 away: 0 days; Enter runs the report, which fails; the
    // number is edited again; Esc twice leaves with ACTION as it was.
    term.keys({key::END, key::BACKSPACE, key::ENTER, key::ESC, key::ESC});
    EXPECT_FALSE(runs_out(GNUM1));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(REPORT_DAYS, 0);
    EXPECT_EQ(ACTION, 0);
    EXPECT_TRUE(h.cells() == before);
}

TEST_F(Utilities, DaysToReportWithoutItsReportShowsTheNotice) {
    shell::ProcedureOverride missing("TTAKEN", {});
    term.type("3").key(key::ENTER);
    ASSERT_TRUE(runs_out(GNUM3));
    EXPECT_NE(term.dump().find(std::string(shell::NOT_AVAILABLE)), std::string::npos);
    // After the notice the number is edited again.
    term.clear_script();
    term.type("3").keys({key::ENTER, 'x'});
    ASSERT_TRUE(runs_out(GNUM3));
    EXPECT_NE(term.dump().find("Days to Report"), std::string::npos);
    EXPECT_EQ(term.dump().find(std::string(shell::NOT_AVAILABLE)), std::string::npos);
}

TEST_F(Utilities, DirectWindowAndTheDeviceLetterInCapitals) {
    ASSERT_TRUE(runs_out(DIRECT));
    // 15 x 47 at row 5, column 29, a frame of blocks.
    EXPECT_EQ(at(5, 29, 47), std::string(47, '\xDB'));
    EXPECT_EQ(at(19, 29, 47), std::string(47, '\xDB'));
    EXPECT_EQ(ch_at(12, 29), 0xDB);
    EXPECT_EQ(ch_at(12, 75), 0xDB);
    EXPECT_NE(at(6, 29, 47).find("SEND Reports Screen"), std::string::npos);
    EXPECT_NE(at(9, 29, 47).find("SEND Reports To"), std::string::npos);
    EXPECT_NE(at(11, 29, 47).find("P - Printer  -   Press P, Press Enter   "), std::string::npos);
    EXPECT_NE(at(13, 29, 47).find("F - File     -   Press F, Press Enter   "), std::string::npos);
    EXPECT_NE(at(15, 29, 47).find("S - Screen   -   Press S, Press Enter   "), std::string::npos);
    EXPECT_EQ(at(18, 32, 10), "DEVICE : S");
    EXPECT_EQ(attr_at(6, 31), attr(LIGHTGREY, BLACK));
    EXPECT_EQ(attr_at(20, 31) & 0xF0, 0);   // shadow under the window
    // Any letter is kept, in capitals.
    term.clear_script();
    term.type("x").key(key::ENTER);
    ACTION = 0;
    EXPECT_FALSE(runs_out(DIRECT));
    EXPECT_EQ(REPORT_DEVICE, "X");
    EXPECT_EQ(ACTION, 0);
    // Esc leaves with the letter and ACTION unchanged.
    ACTION = 6;
    term.clear_script();
    term.keys({key::ESC, key::ESC});
    EXPECT_FALSE(runs_out(DIRECT));
    EXPECT_EQ(REPORT_DEVICE, "X");
    EXPECT_EQ(ACTION, 6);
}

TEST_F(Utilities, FutureWindow) {
    fill_screen();
    ASSERT_TRUE(runs_out(FUTURE));
    // 9 x 49 at row 11, column 5; the title in the top frame.
    EXPECT_EQ(ch_at(11, 5), 0xDA);
    EXPECT_EQ(ch_at(19, 53), 0xD9);
    EXPECT_NE(at(11, 5, 49).find(" Up and Coming Future Enhancements "), std::string::npos);
    EXPECT_EQ(at(13, 8, 41), "- Enhanced Speed (up to 10 Times as Fast)");
    EXPECT_EQ(at(14, 8, 27), "- Full Btrieve File Support");
    EXPECT_EQ(at(15, 8, 20), "- Full Mouse Support");
    EXPECT_EQ(at(16, 8, 44), "- Virtual Memory Support - Completed 6/01/92");
    EXPECT_EQ(attr_at(13, 8), attr(LIGHTGREY, BLACK));
    const int p = col_of(19, "Press any Key to Continue");
    ASSERT_GT(p, 5);
    EXPECT_EQ(attr_at(19, p), attr(YELLOW, BLACK, true));
}

TEST_F(Utilities, FutureBeepsOnOtherKeysWaitsOnUpAndClosesOnEnterOrEsc) {
    for (key::Code close : {key::ENTER, KEY_CTRLENTER, key::ESC}) {
        SCOPED_TRACE(close);
        fill_screen();
        const int bells = term.bells();
        ACTION = 4;
        term.clear_script();
        term.keys({' ', key::UP, key::DOWN, close});
        EXPECT_FALSE(runs_out(FUTURE));
        EXPECT_EQ(term.bells() - bells, 2);   // the space and Down
        EXPECT_EQ(ACTION, close == key::ESC ? 4 : 0);
        EXPECT_TRUE(h.cells() == before);   // the whole screen comes back
    }
}

TEST_F(Utilities, InfoWindow) {
    fill_screen();
    ASSERT_TRUE(runs_out(INFO));
    // 17 x 69 at row 5, column 10, white on cyan.
    EXPECT_EQ(ch_at(5, 10), 0xC9);
    EXPECT_EQ(ch_at(21, 78), 0xBC);
    EXPECT_EQ(attr_at(6, 11), attr(WHITE, CYAN));
    EXPECT_NE(at(6, 10, 69).find("This Applications sole purpose is to Report and Keep Track of"),
              std::string::npos);
    EXPECT_NE(at(7, 10, 69).find("Problems that occur on Local Area Networks."), std::string::npos);
    EXPECT_NE(at(10, 10, 69).find("The KOVA Project"), std::string::npos);   // the supplier
    EXPECT_NE(at(14, 10, 69).find(std::string(40, '\xDF')), std::string::npos);   // its shadow line
    EXPECT_NE(at(17, 10, 69).find("KOVA Project"), std::string::npos);      // the author
    const int p = col_of(21, "Press \"ENTER\" to Continue");
    ASSERT_GT(p, 10);
    EXPECT_EQ(attr_at(21, p), attr(WHITE, RED, true));
    term.clear_script();
    term.keys({'q', key::ENTER});
    EXPECT_FALSE(runs_out(INFO));
    EXPECT_TRUE(h.cells() == before);
}

TEST_F(Utilities, InformationMenuOpensBothWindows) {
    term.keys({key::ENTER, key::ENTER, key::DOWN, key::ENTER});
    ASSERT_TRUE(runs_out([] { M_I(); }));
    EXPECT_NE(term.dump().find("Problems that occur on Local Area Networks."), std::string::npos);
    EXPECT_EQ(term.dump().find("Up and Coming Future Enhancements"), std::string::npos);
}

}  // namespace
}  // namespace kova::test

namespace kova::test {
namespace {

TEST_F(Utilities, DaysToReportAskedToDeleteClosesAndAskedToViewRunsTheReportAsAView) {
    std::vector<SHORT> seen;   // ACTION as each run of the report found it
    shell::ProcedureOverride report("RPTDATE", [&] { seen.push_back(ACTION); });   // prints nothing
    // 3: the pause stop waits; Enter closes the window without a report.
    ACTION = 3;
    term.key(key::ENTER);
    EXPECT_FALSE(runs_out(GNUM1));
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(ACTION, 3);
    EXPECT_EQ(h.depth(), 0);
    // 4: Enter runs the report with ACTION 4 kept; it prints nothing, so the
    // window stays, back on its pause stop (other keys beep there), and Esc
    // leaves it with the request unchanged.
    ACTION = 4;
    term.clear_script();
    int bells = term.bells();
    term.keys({key::ENTER, 'x', key::ENTER, key::ESC});
    EXPECT_FALSE(runs_out(GNUM1));
    EXPECT_EQ(seen, (std::vector<SHORT>{4, 4}));
    EXPECT_EQ(term.bells() - bells, 1);
    EXPECT_EQ(ACTION, 4);
    EXPECT_EQ(h.depth(), 0);
}

}  // namespace
}  // namespace kova::test
