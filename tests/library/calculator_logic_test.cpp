// The calculator's state machine and number display, without a screen.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "library/calculator.h"

using namespace kova;
using namespace kova::calc;

namespace {

// Drives one calculator for a test: text or single key codes go through press() one at a time, and
// both methods return the object so that characters and special keys can be chained in one script.
// The memory is kept beside the State because press() takes it by reference.
struct Keys {
    State s;
    double memory = 0;
    int beeps = 0;

    Keys& keys(std::string_view typed) {
        // Where char is signed, a character above 127 would otherwise turn into a negative key
        // code.
        for (char c : typed) key(static_cast<unsigned char>(c));
        return *this;
    }
    Keys& key(key::Code k) {
        // Only a refused step counts as a beep; an overflow comes back as refused too, so it is
        // counted here as well.
        if (press(s, k, memory) == Step::refused) ++beeps;
        return *this;
    }
};

}  // namespace

// Numbers show at most 15 significant digits, which is why 0.1 + 0.2, really 0.30000000000000004,
// reads 0.3. Negative zero loses its sign and non-finite values show as 0.
TEST(CalculatorNumbers, DisplayText) {
    struct Case { double v; const char* text; };
    const Case cases[] = {
        {0, "0"}, {-0.0, "0"}, {2.5, "2.5"}, {20, "20"}, {-7, "-7"},
        {1.0 / 3, "0.333333333333333"}, {0.1 + 0.2, "0.3"},
        {123456789012345.0, "123456789012345"},
        {1e20, "1e+20"}, {1.5e-7, "1.5e-07"},
        {-1.23456789012345e-308, "-1.23456789012345e-308"},
        {std::numeric_limits<double>::max(), "1.79769313486232e+308"},
        {std::numeric_limits<double>::infinity(), "0"},
        {std::numeric_limits<double>::quiet_NaN(), "0"},
    };
    for (const auto& c : cases) {
        std::string t = format_number(c.v);
        EXPECT_EQ(t, c.text) << c.v;
        // The longest text in the table, -1.23456789012345e-308, takes 22 characters.
        EXPECT_LE(t.size(), static_cast<std::size_t>(DISPLAY_WIDTH));
    }
    EXPECT_EQ(read_number("                    2.5"), 2.5);
    EXPECT_EQ(read_number(""), 0);
    EXPECT_EQ(read_number("   "), 0);
    EXPECT_EQ(read_number("."), 0);
    EXPECT_EQ(read_number("Overflow"), 0);
    EXPECT_EQ(read_number("-1e+20"), -1e20);
    EXPECT_EQ(read_number("1e999"), 0) << "an infinite reading counts as 0";
}

// There is no precedence: in 2+3*4= the star first completes 2+3 to 5, then the equals sign makes
// 5*4 = 20. An operator only stores the operation, so 6*7 still shows 7. Dividing by zero gives 0
// without a beep.
TEST(CalculatorKeys, OperationsRunLeftToRight) {
    struct Case { const char* keys; const char* display; char sign; };
    const Case cases[] = {
        {"2+3*4=", "20", '='},
        {"10/4=", "2.5", '='},
        {"7/0=", "0", '='},
        {"5++", "10", '+'},       // an operator twice works on the display's own value
        {"9-12=", "-3", '='},
        {"6*", "6", '*'},
        {"6*7", "7", '*'},
        {"1.5*4=", "6", '='},
        {"3=", "3", '='},
        {"2*3=+1=", "7", '='},      // chained after a result
        {"8/2/2=", "2", '='},
        {".5+.25=", "0.75", '='},
        {"0.1+0.2=", "0.3", '='},
        {"007+1=", "8", '='},
        {"=", "0", '='},
    };
    for (const auto& c : cases) {
        Keys r;
        r.keys(c.keys);
        EXPECT_EQ(r.s.display, c.display) << c.keys;
        EXPECT_EQ(r.s.sign, c.sign) << c.keys;
        EXPECT_EQ(r.beeps, 0) << c.keys;
    }
}

TEST(CalculatorKeys, KeypadSignsAndEnterActLikeTheirCharacters) {
    Keys r;
    // Worked left to right: 2+3 = 5, times 4 = 20, minus 5 = 15, with Enter as the equals sign.
    r.keys("2").key(key::KP_PLUS).keys("3").key(key::KP_STAR).keys("4").key(key::KP_MINUS)
        .keys("5").key(key::ENTER);
    EXPECT_EQ(r.s.display, "15");
    EXPECT_EQ(r.s.sign, '=');
}

TEST(CalculatorKeys, TheEqualsSignIsClearedByTheNextKey) {
    Keys r;
    r.keys("4=");
    EXPECT_EQ(r.s.sign, '=');
    r.keys("1");
    EXPECT_EQ(r.s.sign, ' ');
    EXPECT_EQ(r.s.display, "1");
    r.keys("+");
    r.keys("2");
    EXPECT_EQ(r.s.sign, '+') << "the signs of the four operations stay";
}

TEST(CalculatorKeys, EntryEditing) {
    Keys r;
    // Only the second point is refused; the 3 after it still joins the entry.
    r.keys("1.2.3");
    EXPECT_EQ(r.s.display, "1.23");
    EXPECT_EQ(r.beeps, 1);

    Keys b;
    b.keys("123").key(key::BACKSPACE);
    EXPECT_EQ(b.s.display, "12");
    // Three presses for two remaining digits: the extra one on an empty entry is accepted
    // silently.
    b.key(key::BACKSPACE).key(key::BACKSPACE).key(key::BACKSPACE);
    EXPECT_EQ(b.s.display, "") << "an empty entry shows a blank display";
    EXPECT_EQ(b.beeps, 0);
    // Backspace blanks the 5 still showing after the plus; had it stayed, the sum would be 10.
    b.keys("5+").key(key::BACKSPACE).keys("=");
    EXPECT_EQ(b.s.display, "5") << "a blank display reads as 0: 5 + 0";

    // The entry stops at the display's width, so what is shown is what counts.
    Keys l;
    l.keys(std::string(30, '9'));
    EXPECT_EQ(l.s.display, std::string(DISPLAY_WIDTH, '9'));
    EXPECT_EQ(l.beeps, 30 - DISPLAY_WIDTH);
    l.keys("=");
    // The nines round up at 15 digits to the next power of ten, so this exponent equals
    // DISPLAY_WIDTH and must change with it.
    EXPECT_EQ(l.s.display, "1e+23");
}

TEST(CalculatorKeys, ClearForgetsThePendingOperationNotTheMemory) {
    Keys r;
    r.memory = 4;
    // Had the pending 5+ survived the clear, the later 2= would show 7.
    r.keys("5+3c");
    EXPECT_EQ(r.s.display, "0");
    EXPECT_EQ(r.s.sign, ' ');
    r.keys("2=");
    EXPECT_EQ(r.s.display, "2") << "the addition was forgotten";
    EXPECT_EQ(r.memory, 4);
    r.keys("9C");
    EXPECT_EQ(r.s.display, "0");
}

TEST(CalculatorKeys, OverflowClearsInsteadOfCarryingInfinity) {
    Keys r;
    // The 1 and its 22 zeros just fit the display. The first star stores 1e22, the second
    // multiplies it by the same number still displayed.
    r.keys("1" + std::string(22, '0') + "**");   // 1e22 squared, still finite
    EXPECT_EQ(r.s.display, "1e+44");
    for (int i = 0; i < 3; ++i) r.keys("*");      // 1e88, 1e176, then 1e352
    EXPECT_EQ(r.s.display, OVERFLOW_TEXT);
    EXPECT_EQ(r.beeps, 1);
    EXPECT_EQ(r.s.accumulator, 0);
    EXPECT_EQ(r.s.sign, ' ');
    r.keys("2+3=");
    EXPECT_EQ(r.s.display, "5") << "the calculator goes on normally";

    Keys d;
    d.keys("1e");   // 'e' is not a key of the calculator
    EXPECT_EQ(d.beeps, 1);
    EXPECT_EQ(d.s.display, "1");
}

// The letter m, in either case, is a prefix: the key after it selects the command, so a plus here
// adds to the memory instead of starting an addition.
TEST(CalculatorKeys, MemoryCommands) {
    Keys r;
    r.keys("5m+");
    EXPECT_EQ(r.memory, 5);
    EXPECT_EQ(r.s.display, "5");
    r.keys("c2M+");
    EXPECT_EQ(r.memory, 7);
    r.keys("c3m-");
    EXPECT_EQ(r.memory, 4);
    r.keys("cMR");
    EXPECT_EQ(r.s.display, "4");
    r.keys("*2=");
    EXPECT_EQ(r.s.display, "8") << "a recalled memory is the display's number";
    r.keys("mc");
    EXPECT_EQ(r.memory, 0);
    // The x is used up as the command's second key, so the pair beeps once, not twice.
    r.keys("mx");
    EXPECT_EQ(r.beeps, 1) << "an unknown memory command beeps";
    EXPECT_EQ(r.s.display, "8");
    // From 0 the memory goes to 4, back to 0 and to 4 again, since the display keeps its 4
    // throughout.
    r.keys("4m").key(key::KP_PLUS).keys("m").key(key::KP_MINUS).keys("m+");
    EXPECT_EQ(r.memory, 4);

    // Recall does not change the entry: typing goes on after the old digits.
    Keys e;
    e.memory = 9;
    // Recall changes the display to 9 but leaves 12 in the entry, so the next digit makes 123.
    e.keys("12mr");
    EXPECT_EQ(e.s.display, "9");
    e.keys("3");
    EXPECT_EQ(e.s.display, "123");

    // A memory sum too large keeps the memory as it was.
    Keys o;
    o.memory = std::numeric_limits<double>::max();
    // Set directly because m+ takes its number from the display; the largest double plus 1e308 is
    // infinite.
    o.s.display = "1e+308";
    o.keys("m+");
    EXPECT_EQ(o.memory, std::numeric_limits<double>::max());
    EXPECT_EQ(o.beeps, 1);
}

// The window starts at row 7, column 25 and may range over rows 1 to 12 and columns 1 to 48. Page
// keys jump to the top or bottom row, Home and End to the first or last column.
TEST(CalculatorKeys, MovingTheWindowStaysOnTheScreen) {
    struct Case { std::vector<key::Code> keys; int row, col; };
    const Case cases[] = {
        {{key::UP}, 6, 25}, {{key::DOWN}, 8, 25}, {{key::LEFT}, 7, 24}, {{key::RIGHT}, 7, 26},
        {{key::PGUP}, 1, 25}, {{key::PGDN}, 12, 25}, {{key::HOME}, 7, 1}, {{key::END}, 7, 48},
        {{key::PGDN, key::DOWN}, 12, 25}, {{key::PGUP, key::UP}, 1, 25},
        {{key::END, key::RIGHT}, 7, 48}, {{key::HOME, key::LEFT}, 7, 1},
    };
    for (const auto& c : cases) {
        State s;
        double m = 0;
        Step last = Step::go_on;
        for (auto k : c.keys) last = press(s, k, m);
        EXPECT_EQ(s.row, c.row);
        EXPECT_EQ(s.col, c.col);
        // The number of keys tells the cases apart: in each pair the first key reaches an edge and
        // the second pushes against it. A pair whose second key really moves would need another
        // test.
        if (c.keys.size() == 2) EXPECT_EQ(last, Step::go_on) << "a move off the range does nothing";
        else EXPECT_EQ(last, Step::moved);
    }
    State s;
    double m = 0;
    press(s, '4', m);
    press(s, key::END, m);
    EXPECT_EQ(s.entry, "4") << "the entry stays as it was";
}

TEST(CalculatorKeys, OtherKeysBeepAndChangeNothing) {
    for (key::Code k : {key::Code('a'), key::Code('Z'), key::Code(' '), key::TAB, key::F9, key::INS}) {
        Keys r;
        // Leaves an addition pending and a digit typed, so that a change to either would show.
        r.keys("12+3");
        State before = r.s;
        r.key(k);
        EXPECT_EQ(r.beeps, 1) << k;
        EXPECT_EQ(r.s.display, before.display);
        EXPECT_EQ(r.s.entry, before.entry);
        EXPECT_EQ(r.s.pending, before.pending);
    }
    State s;
    double m = 0;
    EXPECT_EQ(press(s, key::ESC, m), Step::leave);
    EXPECT_EQ(press(s, key::F1, m), Step::help);
}
