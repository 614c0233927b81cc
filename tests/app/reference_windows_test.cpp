// The windows of the reference tables, their forms and the administrator
// prompt, drawn exactly: every row of the window's text, the colours of the
// window, the highlighted bar or field, and the shadow.
#include "reference_fixture.h"

namespace kova::test {
namespace {

using namespace kova::key;

// Frame characters (code page 437).
constexpr char DV = '\xBA', DTL = '\xC9', DTR = '\xBB', DBL = '\xC8', DBR = '\xBC', DH = '\xCD';
// The single rule across a double frame: RL and RR join the line to the double sides, RH fills
// between them.
constexpr char RL = '\xC7', RR = '\xB6', RH = '\xC4';
constexpr char SV = '\xB3', STL = '\xDA', STR = '\xBF', SBL = '\xC0', SBR = '\xD9', SH = '\xC4';
// A solid block serves as side, corner and edge alike in the LAN form and the administrator
// prompt.
constexpr char BLK = '\xDB';

// Window rows of a double-framed table window.
struct Rows {
    int cols;
    // Index 0 is window row 1; line() and text() take rows from 1 to the number of rows and
    // subtract one.
    std::vector<std::string> v;
    // Starts every row, the first and last too, as side characters around blanks, so the top and
    // bottom edges need a line() call. Blanks left in place are compared as well: an unexpected
    // character in an empty field fails the test.
    explicit Rows(int c, int rows, char side = DV) : cols(c) {
        for (int i = 0; i < rows; ++i) v.push_back(frame_row(side, "", side, cols));
    }
    // Replaces the whole row, so on a rule that carries headings line() must come before text().
    Rows& line(int r, char l, char m, char rt) { v[r - 1] = frame_line(l, m, rt, cols); return *this; }
    // Columns count from 1 at the frame: in a window at screen column 24, column 3 is screen
    // column 26.
    Rows& text(int r, int c, std::string_view s) { v[r - 1] = put(v[r - 1], c, s); return *this; }
};

struct ReferenceWindows : ReferenceTest {
    // The window's rows as shown at the last wait, and its colours.
    void expect_window(const Rows& want, int row, int col) {
        // The expected picture sets the size of the area read; what lies outside it is not
        // compared.
        std::vector<std::string> got = rect(row, col, static_cast<int>(want.v.size()), want.cols);
        for (std::size_t i = 0; i < want.v.size(); ++i)
            EXPECT_EQ(got[i], want.v[i]) << "window row " << i + 1;
    }
    // Checks n cells of one row. The high digit of the attribute is the background, the low one
    // the text: 0x4F is white (F) on red (4).
    void expect_colour(int row, int col, int n, uint8_t a, const char* what) {
        for (int c = col; c < col + n; ++c) EXPECT_EQ(attr_at(row, c), a) << what << " at " << row << "," << c;
    }
    // The shadow: the two columns right of the window, from its second row,
    // are dimmed (grey on black becomes dark grey).
    void expect_shadow(int row, int col, int rows, int cols) {
        EXPECT_EQ(attr_at(row + 1, col + cols), 0x08) << "shadow right of the window";
        // The shadow lies one row down and two columns right, so under the window it is looked for
        // from the third column on.
        EXPECT_EQ(attr_at(row + rows, col + 2), 0x08) << "shadow under the window";
        EXPECT_EQ(attr_at(row, col + cols), 0x07) << "nothing right of the top row";
    }
};

TEST_F(ReferenceWindows, TroubleCodeTableAndForm) {
    add_codes({{"A01", "ONE"}, {"B10", "TEN"}, {"C20", "TWENTY"}});
    // No keys are queued, so the table draws itself and the run ends at its first wait, leaving
    // the screen to compare.
    ASSERT_TRUE(runs_out([] { TRCODE(); }));
    Rows t(40, 14);
    t.line(1, DTL, DH, DTR).line(5, RL, RH, RR).line(14, DBL, DH, DBR);
    t.text(2, 11, "Trouble / Code List").text(4, 3, "Locate: ");
    t.text(6, 3, "A01").text(6, 9, "ONE").text(7, 3, "B10").text(7, 9, "TEN");
    t.text(8, 3, "C20").text(8, 9, "TWENTY");
    expect_window(t, 7, 24);
    expect_colour(7, 24, 40, 0x0E, "yellow on black");
    expect_colour(20, 24, 40, 0x0E, "yellow on black");
    // Column 25 lies between the frame (24) and the bar (26 to 61), so it keeps the window's
    // colour even on the bar's row.
    expect_colour(12, 25, 1, 0x0E, "corner mark column");
    expect_colour(12, 26, 36, 0x60, "the bar");
    expect_colour(13, 26, 36, 0x0E, "a row off the bar");
    expect_shadow(7, 24, 14, 40);
    // No more records either way: the corner marks are blank.
    for (int r : {12, 19})
        for (int c : {25, 62}) EXPECT_EQ(at(r, c, 1), " ");

    // Ins opens the form next to the bar: below its row, centred across.
    term.key(INS);
    // This starts the procedure afresh, with the bar on the first row again (screen row 12), so
    // the form's top is on row 13.
    ASSERT_TRUE(runs_out([] { TRCODE(); }));
    Rows f(48, 6, SV);
    f.line(1, STL, SH, STR).line(6, SBL, SH, SBR);
    f.text(2, 10, "     Record will be Added     ");
    f.text(4, 3, "Trouble Code: ").text(5, 3, "Description : ");
    expect_window(f, 13, 17);
    expect_colour(13, 17, 48, 0x2F, "white on green");
    // The edited field has the window's background colour as its text colour, on grey: 0x2F gives
    // 0x72 here, 0x4F gives 0x74 in the client form. The prompt fills window columns 3 to 16, so
    // the field starts at 17, screen column 17 + 17 - 1 = 33.
    expect_colour(16, 33, 3, 0x72, "the code being edited");
    expect_colour(17, 33, 30, 0x2F, "the description");
    expect_shadow(13, 17, 6, 48);
}

TEST_F(ReferenceWindows, ClientTableAndForm) {
    add_clients({{"Ann", "Lee", "555-1234", "YES", "Building 4", "B4-210", "", ""},
                 {"Bob", "Roe", "555-9876", "NO"}});
    ASSERT_TRUE(runs_out([] { CLIENTS(); }));
    Rows t(38, 16);
    // Row 4 is both the rule and the heading line; rows 5 to 12 hold the clients, and row 13
    // closes the list above the help text.
    t.line(1, DTL, DH, DTR).line(4, RL, RH, RR).line(13, RL, RH, RR).line(16, DBL, DH, DBR);
    t.text(2, 15, "Customers").text(3, 3, "Locate : ");
    t.text(4, 3, "Client Name").text(4, 27, "Phone");
    t.text(5, 3, "Ann Lee").text(5, 27, "555-1234").text(6, 3, "Bob Roe").text(6, 27, "555-9876");
    t.text(14, 3, "Press Ins to add a Customer to the").text(15, 3, "Database...");
    expect_window(t, 4, 10);
    expect_colour(4, 10, 38, 0x07, "grey on black");
    expect_colour(8, 12, 34, 0x70, "the bar");
    expect_colour(9, 12, 34, 0x07, "a row off the bar");
    expect_shadow(4, 10, 16, 38);

    // Enter changes the highlighted client.
    term.key(ENTER);
    ASSERT_TRUE(runs_out([] { CLIENTS(); }));
    Rows f(62, 14, SV);
    f.line(1, STL, SH, STR).line(14, SBL, SH, SBR);
    f.text(2, 18, "    Record will be Changed    ");
    f.text(4, 3, "Client (First/Last)").text(4, 24, "Ann").text(4, 45, "/").text(4, 47, "Lee");
    f.text(5, 3, "Clients Full Name").text(5, 24, "Ann Lee");
    f.text(6, 3, "Location").text(6, 24, "Building 4");
    f.text(7, 3, "Station").text(7, 11, "(Mail)").text(7, 24, "B4-210");
    f.text(7, 36, "Phone :").text(7, 44, "555-1234");
    f.text(8, 3, "Supervisor");
    f.text(10, 5, "Comment -->").text(11, 5, "Comment -->");
    f.text(13, 21, "Administrator :").text(13, 37, "YES").text(13, 41, "YES").text(13, 45, "NO");
    expect_window(f, 8, 11);
    expect_colour(8, 11, 62, 0x4F, "white on red");
    // Window column 24 is screen column 11 + 24 - 1 = 34; the last name, at window column 47,
    // starts at 57.
    expect_colour(11, 34, 20, 0x74, "the first name being edited");
    expect_colour(11, 57, 15, 0x4F, "the last name");
    expect_shadow(8, 11, 14, 62);
}

TEST_F(ReferenceWindows, LanTableAndForm) {
    // Added out of order on purpose: the table must list them by number, 3, 5, 7.
    add_lans({{7, "LAB"}, {3, "ADMIN"}, {5, "SALES"}});
    ASSERT_TRUE(runs_out([] { LNAME(); }));
    Rows t(26, 16);
    t.line(1, DTL, DH, DTR).line(4, RL, RH, RR).line(13, RL, RH, RR).line(16, DBL, DH, DBR);
    t.text(2, 3, "LAN Numbers and Names").text(3, 3, "Locate : ");
    t.text(4, 3, "Number").text(4, 13, "Name");
    t.text(5, 3, "  3").text(5, 13, "ADMIN").text(6, 3, "  5").text(6, 13, "SALES");
    t.text(7, 3, "  7").text(7, 13, "LAB");
    t.text(14, 3, "Press Ins to add a new").text(15, 3, "LAN to the Database...");
    expect_window(t, 4, 10);
    expect_colour(8, 12, 22, 0x70, "the bar");
    expect_colour(8, 34, 1, 0x07, "the corner mark column");
    expect_shadow(4, 10, 16, 26);

    term.key(INS);
    ASSERT_TRUE(runs_out([] { LNAME(); }));
    Rows f(28, 4, BLK);
    f.line(1, BLK, BLK, BLK).line(4, BLK, BLK, BLK);
    // Nothing follows the prompts, so a new LAN's number must show as blank, not as 0.
    f.text(2, 5, "Number : ").text(3, 5, "Name   :");
    expect_window(f, 13, 20);
    expect_colour(13, 20, 28, 0x07, "grey on black");
    expect_colour(14, 33, 3, 0x70, "the number being edited");
    expect_shadow(13, 20, 4, 28);
}

TEST_F(ReferenceWindows, AdministratorLookupAndPrompt) {
    // Bob Roe is no administrator, so the lookup must skip him and show Cy Dee directly under Ann
    // Lee.
    add_clients({{"Ann", "Lee", "555-1234", "YES"}, {"Bob", "Roe", "555-9876", "NO"},
                 {"Cy", "Dee", "555-0000", "YES"}});
    // ACTION 4 asks for a lookup, as in the trouble-code tests.
    ACTION = 4;
    ASSERT_TRUE(runs_out([] { GADMIN(); }));
    Rows t(38, 13);
    t.line(1, DTL, DH, DTR).line(4, RL, RH, RR).line(13, DBL, DH, DBR);
    t.text(2, 10, "Administrator Lookup").text(3, 3, "Locate : ");
    t.text(4, 3, "Administrator").text(4, 27, "Phone");
    t.text(5, 3, "Ann Lee").text(5, 27, "555-1234").text(6, 3, "Cy Dee").text(6, 27, "555-0000");
    expect_window(t, 6, 24);
    expect_colour(10, 26, 34, 0x70, "the bar");
    expect_shadow(6, 24, 13, 38);

    // The prompt must open with the name already held here, ready for editing.
    ADMIN_NAME = "Ann Lee";
    // ACTION is a global, so the lookup request above is cleared before the prompt runs.
    ACTION = 0;
    ASSERT_TRUE(runs_out([] { GADM(); }));
    Rows f(33, 6, BLK);
    f.line(1, BLK, BLK, BLK).line(6, BLK, BLK, BLK);
    f.text(2, 5, "Enter the Administrator's").text(3, 13, "Full Name").text(4, 7, "Ann Lee");
    expect_window(f, 11, 20);
    expect_colour(11, 20, 33, 0x07, "grey on black");
    // The name's field is 22 columns wide and coloured to its full width, past the seven letters
    // of the name.
    expect_colour(14, 26, 22, 0x70, "the name being edited");
    expect_shadow(11, 20, 6, 33);
}

}  // namespace
}  // namespace kova::test
