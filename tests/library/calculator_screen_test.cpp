// The calculator as the user sees it: keys pushed into the headless terminal,
// the 80x25 cells (text and colours) read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#include "library/calculator.h"
#include "platform/exit.h"
#include "platform/headless_terminal.h"
#include "screen/handler.h"

using namespace kova;
using namespace kova::screen;

namespace {

constexpr Attr BENEATH = attr(YELLOW, MAGENTA);
constexpr Attr WINDOW = attr(WHITE, BLUE);
constexpr Attr DISPLAY = attr(BLACK, LIGHTGREY);
constexpr Attr SHADOW = attr(LIGHTGREY, BLACK);

const ScreenDef CALLER{.colour = BENEATH, .elements = {}};

// Members are built in this order and destroyed in reverse, so the caller's window goes before the
// handler it was opened on, and the handler before its terminal.
struct CalculatorScreen : ::testing::Test {
    platform::HeadlessTerminal term;
    Handler h{term};
    UseHandler use{h};
    Window caller;

    void SetUp() override {
        // The memory is a global that outlives MINICALC, so a value left by one test would show as
        // an M in the next.
        CALC_MEMORY = 0;
        caller = h.open(CALLER);
        // A screen beneath whose every cell tells where it is.
        for (int row = 1; row <= 25; ++row) {
            // Neighbouring cells differ: row 7, column 25 gives (7 + 25) % 26 = 6, the letter G,
            // and column 26 gives H. Cells restored one place off are caught, except along a
            // diagonal where row + col stays the same.
            std::string line;
            for (int col = 1; col <= 80; ++col) line += static_cast<char>('A' + (row + col) % 26);
            h.write(row, 1, line, BENEATH);
        }
    }
    void TearDown() override { CALC_MEMORY = 0; }

    // Runs the calculator with keys that do not close it; the presented
    // screen is what the user saw at the last wait for a key.
    void run_open(std::string_view typed) {
        // The keys are queued first because MINICALC runs to its end inside this call. When the
        // queue is empty the next wait throws ScriptEnded, which also proves that none of the keys
        // closed the calculator.
        term.type(typed);
        EXPECT_THROW(MINICALC(), platform::ScriptEnded);
    }
    void run_open_keys(std::initializer_list<key::Code> keys) {
        term.keys(keys);
        EXPECT_THROW(MINICALC(), platform::ScriptEnded);
    }

    // Where the helpers below expect the window's corner, counted from 1. They do not follow the
    // window: a test that moves it has to set both before reading.
    int top = 7, left = 25;
    std::string wtext(int r, int c, int n) const { return term.text(top + r - 1, left + c - 1, n); }
    Attr wattr(int r, int c) const { return term.attr(top + r - 1, left + c - 1); }
    std::string shown() const { return wtext(2, 5, 23); }
    std::string sign() const { return wtext(2, 3, 1); }
    std::string memory_sign() const { return wtext(2, 29, 1); }

    static char beneath(int row, int col) { return static_cast<char>('A' + (row + col) % 26); }
};

// Takes at most 23 characters: with a longer text the unsigned subtraction would wrap round and
// ask for an enormous string.
std::string right(std::string_view s) { return std::string(23 - s.size(), ' ') + std::string(s); }

}  // namespace

TEST_F(CalculatorScreen, OpensAtRow7Column25WithItsKeyPicture) {
    run_open("");
    EXPECT_EQ(wtext(1, 1, 31), "\xC9" + std::string(29, '\xCD') + "\xBB");
    EXPECT_EQ(wtext(2, 1, 31), "\xBA   " + right("0") + "   \xBA");
    const std::string top_line = "\xCC\xCD\xCD\xCD\xCD\xCD\xCB\xCD\xCD\xCD\xCD\xCD\xCB\xCD\xCD\xCD\xCD\xCD"
                                 "\xCB\xCD\xCD\xCD\xCD\xCD\xCB\xCD\xCD\xCD\xCD\xCD\xB9";
    const std::string mid_line = "\xCC\xCD\xCD\xCD\xCD\xCD\xCE\xCD\xCD\xCD\xCD\xCD\xCE\xCD\xCD\xCD\xCD\xCD"
                                 "\xCE\xCD\xCD\xCD\xCD\xCD\xCE\xCD\xCD\xCD\xCD\xCD\xB9";
    const std::string bottom_line = "\xC8\xCD\xCD\xCD\xCD\xCD\xCA\xCD\xCD\xCD\xCD\xCD\xCA\xCD\xCD\xCD\xCD\xCD"
                                    "\xCA\xCD\xCD\xCD\xCD\xCD\xCA\xCD\xCD\xCD\xCD\xCD\xBC";
    EXPECT_EQ(wtext(3, 1, 31), top_line);
    EXPECT_EQ(wtext(4, 1, 31), "\xBA Esc \xBA MC  \xBA MR  \xBA M+  \xBA M-  \xBA");
    EXPECT_EQ(wtext(5, 1, 31), mid_line);
    EXPECT_EQ(wtext(6, 1, 31), "\xBA  C  \xBA  7  \xBA  8  \xBA  9  \xBA  *  \xBA");
    EXPECT_EQ(wtext(7, 1, 31), mid_line);
    EXPECT_EQ(wtext(8, 1, 31), "\xBA <-- \xBA  4  \xBA  5  \xBA  6  \xBA  -  \xBA");
    EXPECT_EQ(wtext(9, 1, 31), mid_line);
    EXPECT_EQ(wtext(10, 1, 31), "\xBA <\xC4\xD9 \xBA  1  \xBA  2  \xBA  3  \xBA  +  \xBA");
    EXPECT_EQ(wtext(11, 1, 31), mid_line);
    EXPECT_EQ(wtext(12, 1, 31), "\xBA F1  \xBA  0  \xBA  .  \xBA  =  \xBA  /  \xBA");
    EXPECT_EQ(wtext(13, 1, 31), bottom_line);

    for (int r = 1; r <= 13; ++r)
        for (int c = 1; c <= 31; ++c)
            if (!(r == 2 && c >= 5 && c <= 27)) {
                ASSERT_EQ(wattr(r, c), WINDOW) << r << "," << c;
            }
    for (int c = 5; c <= 27; ++c) EXPECT_EQ(wattr(2, c), DISPLAY);

    // The shadow shows the screen beneath in grey on black.
    for (int r = 2; r <= 13; ++r)
        for (int c = 32; c <= 33; ++c) {
            EXPECT_EQ(wtext(r, c, 1)[0], beneath(top + r - 1, left + c - 1));
            EXPECT_EQ(wattr(r, c), SHADOW);
        }
    for (int c = 3; c <= 33; ++c) {
        EXPECT_EQ(wtext(14, c, 1)[0], beneath(top + 13, left + c - 1));
        EXPECT_EQ(wattr(14, c), SHADOW);
    }
    // The shadow is set off one row down and two columns right, so the cells beside the top row
    // and those under the first two columns keep the caller's colours.
    for (int c : {32, 33}) EXPECT_EQ(wattr(1, c), BENEATH);
    for (int c : {1, 2}) EXPECT_EQ(wattr(14, c), BENEATH);
    EXPECT_EQ(term.cursor().shape, CursorShape::hidden);
}

TEST_F(CalculatorScreen, OperationsShowTheirResultsAndSigns) {
    struct Case { const char* keys; const char* display; const char* sign; int bells; };
    // Operators run left to right with no precedence: 2+3*4= is (2+3)*4 = 20. A repeated operator
    // takes the shown number again, so 5++ gives 10. C also drops the pending operation, which is
    // why 5+3c2= gives 2 and not 7, and after an overflow the next digit starts afresh.
    const Case cases[] = {
        {"2+3*4=", "20", "=", 0},
        {"2+3*4=5", "5", " ", 0},   // the "=" sign goes with the next key
        {"10/4=", "2.5", "=", 0},
        {"7/0=", "0", "=", 0},
        {"5++", "10", "+", 0},
        {"12-", "12", "-", 0},
        {"6*7", "7", "*", 0},
        {"9/", "9", "/", 0},
        {"1.2.3", "1.23", " ", 1},
        {"5+3C", "0", " ", 0},
        {"5+3c2=", "2", "=", 0},
        {"4x", "4", " ", 1},
        {"10000000000000000000000*****", "Overflow", " ", 1},
        {"10000000000000000000000*****2+3=", "5", "=", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        // The terminal's count runs on over the whole test, so each case looks at the difference.
        const int bells = term.bells();
        run_open(c.keys);
        EXPECT_EQ(shown(), right(c.display));
        EXPECT_EQ(sign(), c.sign);
        EXPECT_EQ(term.bells() - bells, c.bells);
    }
}

TEST_F(CalculatorScreen, BackspaceAndEnter) {
    run_open_keys({'1', '2', '3', key::BACKSPACE});
    EXPECT_EQ(shown(), right("12"));
    run_open_keys({'8', key::ENTER, key::BACKSPACE});
    EXPECT_EQ(shown(), right("")) << "an empty entry shows a blank display";
    run_open_keys({'8', key::KP_PLUS, '2', key::ENTER});
    EXPECT_EQ(shown(), right("10"));
    EXPECT_EQ(sign(), "=");
}

TEST_F(CalculatorScreen, KeypadSignsAreOperatorsEvenWhereKeypadStarMeansEsc) {
    h.map_key(key::KP_STAR, key::ESC);   // the start-up key mapping
    // Runs as 6*7 = 42, 42-2 = 40, 40+1 = 41. Under the mapping above, keypad * would have closed
    // the calculator after the 6, so that mapping must not apply while the calculator is open.
    run_open_keys({'6', key::KP_STAR, '7', key::KP_MINUS, '2', key::KP_PLUS, '1', '='});
    EXPECT_EQ(shown(), right("41"));
    EXPECT_EQ(h.mapped(key::KP_STAR), key::ESC) << "the program's mapping is back";
    // Had keypad * acted as Esc, MINICALC would have returned with the real Esc still queued, and
    // pending() would be 1.
    term.keys({key::KP_STAR, key::ESC});
    MINICALC();
    EXPECT_EQ(term.pending(), 0u) << "keypad * did not close the calculator; Esc did";
}

TEST_F(CalculatorScreen, MemoryOutlivesTheCall) {
    // Ends with Esc so that MINICALC returns normally: the memory has to survive a finished call,
    // not just an interrupted one.
    term.type("5M+");
    term.key(key::ESC);
    MINICALC();
    EXPECT_EQ(CALC_MEMORY, 5);

    run_open("");
    EXPECT_EQ(memory_sign(), "M") << "shown from the start";
    EXPECT_EQ(shown(), right("0")) << "the accumulator starts at 0 again";
    run_open("MR");
    EXPECT_EQ(shown(), right("5"));
    // Takes 3 from the 5 kept since the first call, leaving 2; the 2m- below brings it to 0, and
    // the M goes out.
    run_open("3m-");
    EXPECT_EQ(CALC_MEMORY, 2);
    EXPECT_EQ(memory_sign(), "M");
    run_open("2m-");
    EXPECT_EQ(CALC_MEMORY, 0);
    EXPECT_EQ(memory_sign(), " ");
    CALC_MEMORY = 9;
    run_open("mc");
    EXPECT_EQ(CALC_MEMORY, 0);
    EXPECT_EQ(memory_sign(), " ");
}

TEST_F(CalculatorScreen, MovingTheWindowKeepsTheDisplayAndRestoresTheScreenBeneath) {
    run_open_keys({'4', '+', '2', key::RIGHT, key::DOWN, key::DOWN});
    top = 9;
    left = 26;
    EXPECT_EQ(shown(), right("2"));
    EXPECT_EQ(sign(), "+");
    EXPECT_EQ(wtext(1, 1, 1), "\xC9");
    // Where the window was and is no more, the screen beneath is back.
    EXPECT_EQ(term.text(7, 25, 1)[0], beneath(7, 25));
    // Row 7, column 25 was the old corner, and row 8, column 40 lay in the old display; with the
    // window now starting at row 9, neither is covered.
    EXPECT_EQ(term.attr(7, 25), BENEATH);
    EXPECT_EQ(term.text(8, 40, 1)[0], beneath(8, 40));
    EXPECT_EQ(term.attr(8, 40), BENEATH);
    // The entry stayed as it was: typing goes on after its digits.
    run_open_keys({'4', '+', '2', key::RIGHT, '5', '='});
    // A new call opens at row 7, column 25 again, and the single Right leads to column 26, which
    // left still holds from above. The sum is 4+25.
    top = 7;
    EXPECT_EQ(shown(), right("29"));

    // PgDn: the window's top on row 12 and its shadow row on 25; Down then
    // changes nothing. End: column 48; Right then changes nothing.
    run_open_keys({key::PGDN, key::DOWN, key::END, key::RIGHT});
    // From row 12 the frame ends on row 24, and from column 48 on column 78, with the shadow in
    // columns 79 and 80: the furthest place where window and shadow both fit on 80x25.
    top = 12;
    left = 48;
    EXPECT_EQ(wtext(1, 1, 31), "\xC9" + std::string(29, '\xCD') + "\xBB");
    EXPECT_EQ(term.attr(25, 80), SHADOW);
    EXPECT_EQ(term.attr(25, 50), SHADOW);
    EXPECT_EQ(term.attr(25, 49), BENEATH);
    EXPECT_EQ(term.attr(24, 80), SHADOW);
    EXPECT_EQ(term.attr(12, 80), BENEATH);

    run_open_keys({key::PGUP, key::UP, key::HOME, key::LEFT});
    top = 1;
    left = 1;
    EXPECT_EQ(wtext(1, 1, 31), "\xC9" + std::string(29, '\xCD') + "\xBB");
    EXPECT_EQ(shown(), right("0"));
    EXPECT_EQ(term.bells(), 0) << "a move off the range does nothing, quietly";
}

TEST_F(CalculatorScreen, EscRestoresTheScreenAndTheCursor) {
    h.set_cursor(3, 4);
    h.set_cursor_shape(CursorShape::underline);
    const CellGrid before = h.cells();
    term.keys({'1', '+', key::RIGHT, key::PGDN, key::ESC});
    MINICALC();
    EXPECT_TRUE(h.cells() == before);
    EXPECT_EQ(h.cursor().row, 3);
    EXPECT_EQ(h.cursor().col, 4);
    EXPECT_EQ(h.cursor().shape, CursorShape::underline);
    EXPECT_EQ(h.depth(), 1);
}

TEST_F(CalculatorScreen, F1ShowsTheMinicalcHelpText) {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/kova-calc-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/PROB.HLP";
    {
        std::ofstream out(file);
        out << "@@ OTHER Something else\nNot this one\n"
               "@@ MINICALC The calculator\nOperations run when the next operator key is pressed.\n";
    }
    h.set_help_file(file);
    run_open_keys({'7', key::F1});
    EXPECT_NE(term.dump().find("Operations run when the next operator key is pressed."), std::string::npos)
        << term.dump();
    // A second calculator: F1 and Esc in the middle of an entry must neither lose the 7 nor close
    // the window, or the + would not reach it.
    run_open_keys({'7', key::F1, key::ESC, '+'});
    EXPECT_EQ(term.dump().find("Operations run"), std::string::npos) << "Esc closes the help only";
    EXPECT_EQ(shown(), right("7"));
    EXPECT_EQ(sign(), "+");
    std::remove(file.c_str());
    rmdir(dir);
}
