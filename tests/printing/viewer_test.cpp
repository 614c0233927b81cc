// The text file viewer on a headless screen: its layout, every key, search,
// locked rows and columns, marks and printing a marked range.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "golden_screen.h"
#include "printing_fixture.h"

namespace kova::test {
namespace {

using key::Code;

// Each test writes a report, queues keys and runs VIEW_ on it, then reads the screen left behind.
// Screen row 1 holds the title, rows 2 to 24 the 23 text rows and row 25 the status line; the
// helpers below turn these into plain strings.
class ViewerTest : public PrintingTest {
protected:
    std::string report;   // the report shown, in the test's data directory
    void SetUp() override {
        PrintingTest::SetUp();
        report = dir + "/$TR12345.TMP";
    }
    // n lines "line 1" ... "line n", LF CR ended as reports are.
    void numbered(int n, const std::string& extra = "") {
        std::string t;
        for (int i = 1; i <= n; ++i) t += "line " + std::to_string(i) + extra + "\n\r";
        write_file(report, t);
    }
    void view(std::initializer_list<Code> keys) { view(std::vector<Code>(keys)); }
    // The viewer on the report with these keys, then Esc, from a fresh script.
    void view(const std::vector<Code>& keys) {
        // Keys left by an earlier run are dropped first, and the Esc at the end makes VIEW_
        // return. A test that wants the screen with a window still open must queue its own keys
        // and use runs_out.
        term.clear_script();
        for (Code k : keys) term.key(k);
        term.key(key::ESC);
        run([this] { VIEW_(report); });
    }
    std::string text_row(int r) const { return at(r + 1, 1, 80); }   // text rows 1..23
    std::string status(int col, int n) const { return at(25, col, n); }
    std::string rows() const { return status(7, 11); }
    // Trims the blanks on both sides. A blank title gives an empty string, which is what the tests
    // expect in the middle of a report.
    std::string title() const {
        std::string t = at(1, 2, 78);
        auto b = t.find_first_not_of(' ');
        return b == std::string::npos ? "" : t.substr(b, t.find_last_not_of(' ') - b + 1);
    }
    // Callers cut the result to the width of a field, so a comparison also fails when characters
    // of a longer earlier value stay behind it.
    static std::string padded(std::string s) {
        s.resize(80, ' ');
        return s;
    }
};

TEST_F(ViewerTest, FirstPageOfAReport) {
    std::string t = marker(12) + " " + marker(1) + " " + marker(6) + "\n\n\r";
    t += "12/22/26              Assignments in Order of Assigned Date                09:30\n\r";
    t += "Assigned  Priority  DOC   Code\n\r";
    t += marker(7) + "\r\n\n\r";
    for (int i = 1; i <= 6; ++i) t += "12/0" + std::to_string(i) + "/26     1     " + std::to_string(40 + i) + "  NET  Printer offline\n\r";
    t += "\r\n\r                                     PAGE   1\r\n\r\f\r" + marker(12) + "\n\r";
    t += "after the page break\n\r";
    write_file(report, t);
    term.key(key::ESC);
    run([this] { VIEW_(report); });
    EXPECT_TRUE(golden_screen(term.grid(), "viewer_first_page", "a report's first page in the viewer"));
    // The whole report has fewer than 23 lines, so its end is already on the first page and the
    // title names the end, not the start.
    EXPECT_EQ(title(), "*** End of Report ***");
}

TEST_F(ViewerTest, MovingAroundTheReport) {
    numbered(100, std::string(120, '.') + "|");
    struct Case {
        const char* what;
        std::vector<Code> keys;
        std::string first_row, rows, columns, title;
    };
    const std::vector<Case> cases = {
        {"opened", {}, "line 1.", "1-23", "1-80", "*** Start of Report ***"},
        {"Down", {key::DOWN}, "line 2.", "2-24", "1-80", ""},
        {"Up at the top", {key::UP}, "line 1.", "1-23", "1-80", "*** Start of Report ***"},
        {"PgDn", {key::PGDN}, "line 24.", "24-46", "1-80", ""},
        {"PgDn PgUp", {key::PGDN, key::PGUP}, "line 1.", "1-23", "1-80", "*** Start of Report ***"},
        {"Ctrl-PgDn", {key::CTRL_PGDN}, "line 78.", "78-100", "1-80", "*** End of Report ***"},
        {"Ctrl-PgDn Ctrl-PgUp", {key::CTRL_PGDN, key::CTRL_PGUP}, "line 1.", "1-23", "1-80", "*** Start of Report ***"},
        {"PgDn to the end stops at the last full page", {key::PGDN, key::PGDN, key::PGDN, key::PGDN, key::PGDN},
         "line 78.", "78-100", "1-80", "*** End of Report ***"},
        {"Right", {key::RIGHT}, "....", "1-23", "11-90", "*** Start of Report ***"},
        {"Right Left", {key::RIGHT, key::LEFT}, "line 1.", "1-23", "1-80", "*** Start of Report ***"},
        {"Left at column 1", {key::LEFT}, "line 1.", "1-23", "1-80", "*** Start of Report ***"},
        {"End", {key::END}, ".....", "1-23", "49-128", "*** Start of Report ***"},
        {"End Home", {key::END, key::HOME}, "line 1.", "1-23", "1-80", "*** Start of Report ***"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view(c.keys);
        EXPECT_EQ(text_row(1).substr(0, c.first_row.size()), c.first_row);
        EXPECT_EQ(rows(), padded(c.rows).substr(0, 11));
        EXPECT_EQ(status(27, 7), padded(c.columns).substr(0, 7));
        EXPECT_EQ(title(), c.title);
        EXPECT_EQ(status(42, 11), padded("ALL").substr(0, 11));
    }
}

TEST_F(ViewerTest, OneLineDownScrollsInsteadOfRedrawing) {
    numbered(60);
    view({key::DOWN});
    ASSERT_FALSE(term.scrolls().empty());
    // One line down moves the text area alone, screen rows 2 to 24, and the new line appears in
    // the last of them. Title and status line stay outside the scroll.
    EXPECT_EQ(term.scrolls().back().top, 2);
    EXPECT_EQ(term.scrolls().back().bottom, 24);
    EXPECT_EQ(text_row(23).substr(0, 8), "line 24 ");
}

TEST_F(ViewerTest, AReportOfOnePageStaysOnItsFirstLine) {
    numbered(23);
    view({key::PGDN});
    EXPECT_EQ(text_row(1).substr(0, 7), "line 1 ");
    EXPECT_EQ(rows(), padded("1-23").substr(0, 11));
    EXPECT_EQ(title(), "*** End of Report ***");
}

TEST_F(ViewerTest, EmptyAndMissingFiles) {
    write_file(report, "");
    view({key::PGDN, key::DOWN, key::CTRL_PGDN, key::END});
    EXPECT_EQ(text_row(1), std::string(80, ' '));
    EXPECT_EQ(rows(), padded("1-1").substr(0, 11));
    EXPECT_EQ(title(), "*** End of Report ***");

    term.clear_script();
    // Enter answers the error message, and VIEW_ then returns without an Esc.
    term.key(key::ENTER);
    run([this] { VIEW_(dir + "/gone.TMP"); });
    EXPECT_TRUE(shown("Cannot open " + dir + "/gone.TMP, Error: FILE NOT FOUND"));
}

TEST_F(ViewerTest, LockedRowsStayWhileTheOthersMove) {
    numbered(100);
    // R: the pointer starts on row 1; Down twice and Enter lock rows 1 to 3.
    view({'r', key::DOWN, key::DOWN, key::ENTER, key::PGDN});
    for (int r = 1; r <= 3; ++r) {
        EXPECT_EQ(text_row(r).substr(0, 7), "line " + std::to_string(r) + " ");
        EXPECT_EQ(term.attr(r + 1, 1), screen::attr(screen::WHITE, screen::RED));
    }
    EXPECT_EQ(text_row(4).substr(0, 8), "line 24 ");
    EXPECT_EQ(text_row(23).substr(0, 8), "line 43 ");
    EXPECT_EQ(term.attr(5, 1), screen::attr(screen::BLACK, screen::LIGHTGREY));
    EXPECT_EQ(rows(), padded("24-43").substr(0, 11));

    // A second lock before U is refused with message 8; U unlocks.
    term.clear_script();
    term.keys({key::alt('R'), key::ENTER, key::ctrl('R')});
    // The second lock waits at its message with no key left, so runs_out stops there with the
    // message still on screen.
    EXPECT_TRUE(runs_out([this] { VIEW_(report); }));
    EXPECT_TRUE(shown("Already locked!  Press \"U\" to unlock rows and columns.")) << term.dump();
    term.clear_script();
    view({'R', key::ENTER, 'u'});
    EXPECT_EQ(term.attr(2, 1), screen::attr(screen::BLACK, screen::LIGHTGREY));
    EXPECT_EQ(text_row(1).substr(0, 7), "line 2 ");
}

TEST_F(ViewerTest, LockedColumnsStayWhileTheTextMovesRight) {
    std::string t;
    for (int i = 1; i <= 30; ++i) t += "ROW" + std::to_string(100 + i) + " " + std::string(100, static_cast<char>('a' + i % 26)) + "|end\n\r";
    write_file(report, t);
    // C: the pointer starts on column 1; Right 6 times and Enter lock columns 1 to 7.
    term.key('c');
    for (int i = 0; i < 6; ++i) term.key(key::RIGHT);
    term.keys({key::ENTER, key::RIGHT, key::RIGHT, key::DOWN});
    term.key(key::ESC);
    run([this] { VIEW_(report); });
    EXPECT_EQ(text_row(1).substr(0, 7), "ROW102 ");
    EXPECT_EQ(term.attr(2, 7), screen::attr(screen::WHITE, screen::RED));
    EXPECT_EQ(term.attr(2, 8), screen::attr(screen::BLACK, screen::LIGHTGREY));
    EXPECT_EQ(text_row(1).substr(7, 5), std::string(5, 'c'));
    // Columns 8 to 80 are 73 free columns. Two steps of 10 to the right move them from 8-80 to
    // 28-100.
    EXPECT_EQ(status(27, 7), "28-100 ");
}

TEST_F(ViewerTest, SearchAndSearchAgain) {
    std::string t;
    for (int i = 1; i <= 80; ++i) {
        std::string l = "line " + std::to_string(i);
        if (i == 30) l += " Grand TOTAL";
        if (i == 50) l += " sub" + marker(6) + "Total" + marker(7);
        if (i == 70) l += " total";
        t += l + "\n\r";
    }
    write_file(report, t);
    auto search = [](std::string_view s) {
        std::vector<Code> k{'s'};
        for (char c : s) k.push_back(static_cast<unsigned char>(c));
        k.push_back(key::ENTER);
        return k;
    };
    struct Case {
        const char* what;
        std::vector<Code> keys;
        std::string first_row, title;
    };
    std::vector<Case> cases = {
        {"found", search("total"), "line 30 ", "*** Found ***"},
        {"again", {}, "line 50 ", "*** Found ***"},
        {"again with A", {}, "line 70 ", "*** Found ***"},
        {"not found from the last", {}, "line 70 ", "*** Not Found ***"},
        {"again without a text", {key::alt('A')}, "line 1 ", "*** No Search Specified ***"},
        {"not there at all", search("nowhere"), "line 1 ", "*** Not Found ***"},
        {"Esc on the question", {'S', 't', key::ESC, key::ESC}, "line 1 ", "*** Not Found ***"},
    };
    // Each case opens the viewer anew, so searching again needs the full run of keys before it.
    // Small a, capital A and Ctrl-A all ask for the next match after the top line.
    cases[1].keys = search("total");
    cases[1].keys.push_back('a');
    cases[2].keys = cases[1].keys;
    cases[2].keys.push_back('A');
    cases[3].keys = cases[2].keys;
    cases[3].keys.push_back(key::ctrl('A'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view(c.keys);
        EXPECT_EQ(text_row(1).substr(0, c.first_row.size()), c.first_row);
        EXPECT_EQ(title(), c.title);
    }
}

TEST_F(ViewerTest, TheSearchWindow) {
    numbered(30);
    term.keys({'S', 'a', 'b'});
    EXPECT_TRUE(runs_out([this] { VIEW_(report); }));
    EXPECT_TRUE(golden_screen(term.grid(), "viewer_search", "the viewer's search question"));
}

TEST_F(ViewerTest, HelpWindow) {
    numbered(30);
    term.key(key::F1);
    EXPECT_TRUE(runs_out([this] { VIEW_(report); }));
    EXPECT_TRUE(golden_screen(term.grid(), "viewer_help", "the viewer's help window"));
    term.clear_script();
    view({key::F1, 'x'});
    EXPECT_EQ(text_row(3).substr(0, 7), "line 3 ");
}

TEST_F(ViewerTest, MarksShowInTheStatusLine) {
    numbered(100);
    struct Case {
        std::vector<Code> keys;
        std::string marked, title;
    };
    // The pointer for the top mark starts on the first row, the one for the bottom mark on the
    // last: after PgDn the page is 24-46, so B and Up mark 45. An end not marked reads TOP or END,
    // and Esc sets no mark.
    const std::vector<Case> cases = {
        {{'t', key::DOWN, key::DOWN, key::DOWN, key::DOWN, key::ENTER}, "5-END", "*** Top Line Marked ***"},
        {{key::PGDN, 'b', key::UP, key::ENTER}, "TOP-45", "*** Bottom Line Marked ***"},
        {{'t', key::ENTER, key::PGDN, 'B', key::ENTER}, "1-46", "*** Bottom Line Marked ***"},
        {{'t', key::ESC}, "ALL", "*** Start of Report ***"},
    };
    for (const Case& c : cases) {
        view(c.keys);
        EXPECT_EQ(status(42, 11), padded(c.marked).substr(0, 11));
        EXPECT_EQ(title(), c.title);
    }
}

TEST_F(ViewerTest, PrintingAMarkedRangeToAFile) {
    numbered(60, marker(6) + " bold" + marker(7));
    Mem.Device = "$TR12345.TMP";   // the report being shown: kept as it was afterwards
    const std::string out = "marked.txt";   // in the data directory
    struct Case {
        const char* what;
        std::vector<Code> marks;
        std::string expected;
    };
    std::string five_to_ten;
    // On disk the markers are dropped and the LF CR of the report becomes CR LF.
    for (int i = 5; i <= 10; ++i) five_to_ten += "line " + std::to_string(i) + " bold\r\n";
    std::string all;
    for (int i = 1; i <= 60; ++i) all += "line " + std::to_string(i) + " bold\r\n";
    const std::vector<Case> cases = {
        {"top 5, bottom 10", {'T', key::DOWN, key::DOWN, key::DOWN, key::DOWN, key::ENTER,
                              'B', key::HOME, key::DOWN, key::DOWN, key::DOWN, key::DOWN, key::DOWN, key::DOWN,
                              key::DOWN, key::DOWN, key::DOWN, key::ENTER}, five_to_ten},
        {"no marks: everything", {}, all},
        {"top below bottom prints nothing", {key::PGDN, key::PGDN, 'T', key::ENTER, key::CTRL_PGUP, 'B', key::HOME,
                                              key::DOWN, key::DOWN, key::ENTER}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(out, "old");
        term.clear_script();
        for (Code k : c.marks) term.key(k);
        // P: the destination without the screen; D picks Disk, then the name.
        term.keys({'p', 'D', key::ENTER});
        term.key(key::CTRL_HOME);
        term.type(out);
        term.keys({key::ENTER, key::ESC});
        run([this] { VIEW_(report); });
        EXPECT_EQ(read_bytes(out), c.expected);
        EXPECT_EQ(Mem.Device.str(), "$TR12345.TMP");
    }
}

TEST_F(ViewerTest, PrintingToAPrinterSendsItsStringsForTheMarkers) {
    EnvSet q("QRTTMP", nullptr), t("TEMP", nullptr);
    add_printers({{"LASER", "LPT1", "\x1B" "E"}});
    const std::string device = dir + "/lp0";
    // LPT1 is led to a plain file here, whose bytes can then be read back.
    EnvSet map("KOVA_LPT1", device.c_str());
    write_file(report, "head" + marker(6) + "bold\n\rtwo\n\r");
    // P, Printer, the name, Enter (LASER has a port: no table), Copies.
    term.keys({'P', key::ENTER});
    term.type("LASER");
    term.keys({key::ENTER, key::ENTER, key::ESC});
    run([this] { VIEW_(report); });
    // A printer gets the report's LF CR unchanged, and in place of the marker its bold string
    // padded with NULs to 30 bytes.
    EXPECT_EQ(read_bytes(device), "head\x1B" "E" + std::string(28, '\0') + "bold\n\rtwo\n\r");
    EXPECT_FALSE(pending_print().has_value());
}

TEST_F(ViewerTest, APrintErrorIsShownAndTheViewerStays) {
    numbered(40);
    // Clears the script and stops after the Enter behind the file name, so a caller can add the
    // keys that follow the error.
    auto to_missing_dir = [this] {
        term.clear_script();
        term.keys({'p', 'D', key::ENTER, key::CTRL_HOME});
        term.type("no-such-dir/out.txt");
        term.key(key::ENTER);
    };
    to_missing_dir();
    EXPECT_TRUE(runs_out([this] { VIEW_(report); }));
    EXPECT_TRUE(shown("Error:  PATH NOT FOUND")) << term.dump();
    to_missing_dir();
    term.keys({key::ENTER, key::DOWN, key::ESC});   // the message, then on in the viewer
    run([this] { VIEW_(report); });
    EXPECT_EQ(text_row(1).substr(0, 7), "line 2 ") << "the viewer went on";
}

}  // namespace
}  // namespace kova::test
