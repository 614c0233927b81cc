// The stops' editors on their own: the line editor, the choice field and the
// table bar take keys and answer what the stop does, with no screen at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/bar.h"
#include "screen/choice.h"
#include "screen/editor.h"

namespace kova::screen {
namespace {

using namespace kova::key;
using Keys = std::vector<Code>;

// Turns a step into a word so that a failed comparison prints "stay" or "refuse" instead of a bare
// enum value. The tests compare these words with EXPECT_STREQ, so two steps sharing one word would
// pass as equal.
const char* name(Step s) {
    switch (s) {
        case Step::stay: return "stay";
        case Step::complete: return "complete";
        case Step::back: return "back";
        case Step::refuse: return "refuse";
    }
    // Reached only for a value that is none of the four steps. With no default label in the
    // switch, a compiler that checks enum switches can point out a step added later.
    return "?";
}

// Keys given one by one; the steps they gave.
template <class Machine>
std::vector<Step> feed(Machine& m, const Keys& keys) {
    // One step is kept for each key, in order, so no keys give an empty vector. A caller that uses
    // back() must pass at least one key. The machine is taken by reference, and its state after
    // the last key is there for the caller to check.
    std::vector<Step> out;
    for (Code k : keys) out.push_back(m.key(k));
    return out;
}
// Converts each char on its own. The sign of a char above 127 depends on the platform, so give
// code page letters as numbers, as the upper case row does with 129 and 164.
Keys typed(std::string_view s) { return Keys(s.begin(), s.end()); }
// The left operand is a copy, so joining leaves both lists as they were. This lets a row mix named
// keys with typed text, as in Keys{END} + typed("7").
Keys operator+(Keys a, const Keys& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- the line editor ------------------------------------------------------------

EditorOptions text_field(int width) { return {.width = width}; }
// Works on its own copy of the options, so the width and the other settings carry over and only
// the typing mode differs.
EditorOptions overwrite(EditorOptions o) { o.insert = false; return o; }

// One row gives an editor its starting text and keys, then states what must hold after the last
// key. Steps before the last are checked only through the count of refusals.
struct EditCase {
    const char* what;
    // May be shorter than the field: "ab" in a width of 5 is padded with blanks on the right.
    const char* shown;
    EditorOptions opt;
    Keys keys;
    const char* text;    // the editor's text afterwards (full width)
    // Counted from 0, and may equal the width once the last position is filled: "1234" typed into
    // a width of 3 ends at 3.
    int pos;
    Step last;           // what the last key gave
    // Includes the last key, so a row whose last step is refuse has at least 1 here.
    int refused;         // keys refused on the way
};

TEST(LineEditor, KeysChangeTextCursorAndSayWhatTheStopDoes) {
    // Typing 1225 over " 1/05/26" ends at 5, on the second slash. A separator is stepped over when
    // the next digit arrives, not when the cursor reaches it.
    const EditorOptions date{.width = 8, .masked = true, .insert = false};
    // With neither sign nor point allowed, "1x.e-E+2" keeps 1 and 2 and refuses the six keys
    // between them. A right-aligned "   42" is moved left for editing, so End goes to 2 and a
    // typed 7 gives "427  ".
    const EditorOptions number{.width = 5, .numeric = true};
    // Options a row leaves out keep their defaults. In the upper case row the expected string is
    // split before "1" because a hex escape would otherwise take in that digit. In the Del and
    // Backspace row, "abcd" becomes "acd" by Del at 1, then "ad" by Backspace at 2. At no width
    // only the two characters are refused; Right, Del and Ins still answer stay.
    const EditCase cases[] = {
        {"typing inserts at the cursor", "ab", text_field(5), typed("X"), "Xab  ", 1, Step::stay, 0},
        {"overwrite replaces", "ab", overwrite(text_field(5)), typed("XYZ"), "XYZ  ", 3, Step::stay, 0},
        {"insert refuses when the last position is taken", "abc", text_field(3), typed("x"), "abc", 0,
         Step::refuse, 1},
        {"nothing typed past the width", "", overwrite(text_field(3)), typed("1234"), "123", 3, Step::refuse,
         1},
        {"leave when full completes on the last position", "",
         {.width = 3, .leave_full = true}, typed("abc"), "abc", 3, Step::complete, 0},
        {"upper case, code page 437 letters too", "", {.width = 4, .upper = true}, Keys{'a', 129, 164, '1'},
         "A\x9a\xa5" "1", 4, Step::stay, 0},
        {"numbers take only digits", "", number, typed("1x.e-E+2"), "12   ", 2, Step::stay, 6},
        {"a sign where the number may be negative: first, once", "", {.width = 5, .numeric = true, .sign = true},
         typed("-1-2"), "-12  ", 3, Step::stay, 1},
        {"a point where the number has decimals: once", "", {.width = 5, .numeric = true, .point = true},
         typed("1.2.3"), "1.23 ", 4, Step::stay, 1},
        {"a number is edited from the left", "   42", number, Keys{END} + typed("7"), "427  ", 3, Step::stay,
         0},
        {"Home, End, Left, Right", "abc", text_field(6), Keys{END, LEFT, LEFT, 'X', HOME, 'Y'}, "YaXbc ", 1,
         Step::stay, 0},
        {"Right stops at the width", "ab", text_field(3), Keys{RIGHT, RIGHT, RIGHT, RIGHT}, "ab ", 3,
         Step::stay, 0},
        {"Ctrl-Left, Ctrl-Right by words", "ab cd ef", text_field(8),
         Keys{CTRL_RIGHT, CTRL_RIGHT, CTRL_LEFT}, "ab cd ef", 3, Step::stay, 0},
        {"Del and Backspace close up", "abcd", text_field(4), Keys{RIGHT, DEL, RIGHT, BACKSPACE}, "ad  ", 1,
         Step::stay, 0},
        {"Backspace at the start does nothing", "ab", text_field(2), Keys{BACKSPACE}, "ab", 0, Step::stay, 0},
        {"Ctrl-End blanks from the cursor, Ctrl-Home all", "abcd", text_field(4),
         Keys{RIGHT, RIGHT, CTRL_END, RIGHT, CTRL_HOME}, "    ", 0, Step::stay, 0},
        {"Ins swaps the mode", "abc", text_field(3), Keys{INS, 'x'}, "xbc", 1, Step::stay, 0},
        {"keypad keys and Shift-Space type characters", "", text_field(4), Keys{KP_MINUS, KP_PLUS, KP_STAR,
         SHIFT_SPACE}, "-+* ", 4, Step::stay, 0},
        {"a key with no meaning is refused", "ab", text_field(2), Keys{F3, alt('X')}, "ab", 0,
         Step::refuse, 2},
        {"Esc brings the text back and stays", "ab", text_field(3), Keys{'x', ESC}, "ab ", 0, Step::stay, 0},
        {"Esc on an unchanged text goes back", "ab", text_field(3), Keys{'x', ESC, ESC}, "ab ", 0, Step::back,
         0},
        {"Esc after an edit undone by hand goes back", "ab", text_field(3), Keys{'x', BACKSPACE, ESC}, "ab ",
         0, Step::back, 0},
        {"Enter completes", "ab", text_field(3), Keys{ENTER}, "ab ", 0, Step::complete, 0},
        {"Tab completes", "ab", text_field(3), Keys{TAB}, "ab ", 0, Step::complete, 0},
        {"Down completes", "ab", text_field(3), Keys{DOWN}, "ab ", 0, Step::complete, 0},
        {"Ctrl-Enter completes", "ab", text_field(3), Keys{CTRL_ENTER}, "ab ", 0, Step::complete, 0},
        {"Up goes back", "ab", text_field(3), Keys{UP}, "ab ", 0, Step::back, 0},
        {"Shift-Tab goes back", "ab", text_field(3), Keys{SHIFT_TAB}, "ab ", 0, Step::back, 0},
        {"a date steps over its separators", " 1/05/26", date, typed("1225"), "12/25/26", 5, Step::stay, 0},
        {"typing the separator steps over it", " 1/05/26", date, typed("01/"), "01/05/26", 3, Step::stay, 0},
        {"inserting into a date does not step", "        ", {.width = 8, .masked = true}, typed("12/2"),
         "12/2    ", 4, Step::stay, 0},
        {"a field of no width takes nothing", "", text_field(0), typed("a") + Keys{RIGHT, DEL, INS, 'b'}, "", 0,
         Step::refuse, 2},
    };
    for (const auto& c : cases) {
        // A fresh editor for each row, so a mode swapped by Ins or an edited text can't reach the
        // next one.
        LineEditor ed(c.shown, c.opt);
        const auto steps = feed(ed, c.keys);
        int refused = 0;
        // The comparison counts as 0 or 1, so the sum is the number of refused keys.
        for (Step s : steps) refused += s == Step::refuse;
        EXPECT_EQ(ed.text(), c.text) << c.what;
        EXPECT_EQ(ed.pos(), c.pos) << c.what;
        // Must come before steps.back(), which is undefined on an empty vector. A failure here
        // ends the whole test, not just this row.
        ASSERT_FALSE(steps.empty()) << c.what;
        EXPECT_STREQ(name(steps.back()), name(c.last)) << c.what;
        EXPECT_EQ(refused, c.refused) << c.what;
    }
}

TEST(LineEditor, TheCursorStaysOnTheLastPositionAndRestingNumbersAlignRight) {
    struct Case {
        const char* shown;
        EditorOptions opt;
        Keys keys;
        // Where the cursor is shown, counted from 0. After End on "abc" in a width of 3 it is 2,
        // the last position, while "ab" in a width of 4 also gives 2, the blank after the text.
        int cursor;
        const char* resting;
        // Tells whether the content was edited. Alignment alone doesn't count: " 4 2 " rests as "
        // 4 2" and is still unchanged.
        bool changed;
    };
    const EditorOptions number{.width = 5, .numeric = true};
    const Case cases[] = {
        {"abc", text_field(3), Keys{END}, 2, "abc", false},   // past the end: on the last position
        {"ab", text_field(4), Keys{END}, 2, "ab  ", false},
        {"   42", number, Keys{}, 0, "   42", false},
        {"   42", number, Keys{END, '7'}, 3, "  427", true},
        {"   42", number, Keys{CTRL_HOME}, 0, "     ", true},
        {" 4 2 ", number, Keys{}, 0, "  4 2", false},           // inner blanks kept, the whole right-aligned
        {"", text_field(0), Keys{'x'}, 0, "", false},
    };
    for (const auto& c : cases) {
        LineEditor ed(c.shown, c.opt);
        // The steps are dropped because only the final state matters here, which is why rows with
        // no keys are allowed.
        feed(ed, c.keys);
        EXPECT_EQ(ed.cursor(), c.cursor) << c.shown;
        EXPECT_EQ(ed.resting_text(), c.resting) << c.shown;
        EXPECT_EQ(ed.changed(), c.changed) << c.shown;
    }
}

TEST(LineEditor, StartsInTheModeItIsGivenAndInsSwapsIt) {
    // Relies on insert being the default mode, since text_field sets only the width.
    LineEditor ins("", text_field(3));
    LineEditor over("", overwrite(text_field(3)));
    EXPECT_TRUE(ins.insert());
    EXPECT_FALSE(over.insert());
    ins.key(INS);
    over.key(INS);
    EXPECT_FALSE(ins.insert());
    EXPECT_TRUE(over.insert());
}

TEST(LineEditor, HelpersOfTheField) {
    // The length is kept: leading blanks move to the end, and an all-blank or empty text comes
    // back as it was.
    EXPECT_EQ(left_justified("  ab "), "ab   ");
    EXPECT_EQ(left_justified("     "), "     ");
    EXPECT_EQ(left_justified(""), "");
    // Codes without a capital in the code page, such as 160, map to themselves, and so do
    // capitals, digits and keys such as ENTER.
    const std::pair<Code, Code> capitals[] = {{'a', 'A'}, {'z', 'Z'}, {'A', 'A'}, {'1', '1'}, {129, 154},
                                              {130, 144}, {132, 142}, {134, 143}, {135, 128}, {145, 146},
                                              {148, 153}, {164, 165}, {160, 160}, {ENTER, ENTER}};
    for (auto [from, to] : capitals) EXPECT_EQ(cp437_upper(from), to) << from;
}

// ---- the choice field -------------------------------------------------------------

struct ChoiceCase {
    const char* what;
    // May lie outside the list; the field brings it to the nearest item, so with four items 9
    // becomes 4 and 0 becomes 1.
    int start;
    Keys keys;
    int highlighted;
    Step last;
};

TEST(ChoiceField, KeysMoveTheHighlightRoundAndSayWhatTheStopDoes) {
    // Two items start with g, one of them after a blank and in the last place. That lets the rows
    // search from 1 to 2, from 2 to 4, and from 4 round to 2.
    const std::vector<std::string> items{" Red ", "Green", "Blue", " gold"};
    const ChoiceCase cases[] = {
        {"Tab, Down and Right go on", 1, Keys{TAB, DOWN, RIGHT}, 4, Step::stay},
        {"past the last: the first", 4, Keys{DOWN}, 1, Step::stay},
        {"Up, Left and Shift-Tab go back", 4, Keys{UP, LEFT, SHIFT_TAB}, 1, Step::stay},
        {"before the first: the last", 1, Keys{UP}, 4, Step::stay},
        {"Home and End", 2, Keys{END, HOME}, 1, Step::stay},
        {"a letter: the next item that starts with it", 1, Keys{'g'}, 2, Step::stay},
        {"again: the next one after it", 2, Keys{'g'}, 4, Step::stay},
        {"round past the end; capitals match", 4, Keys{'G'}, 2, Step::stay},
        {"leading blanks do not count", 3, Keys{'r'}, 1, Step::stay},
        {"the only match is the highlighted item", 3, Keys{'b'}, 3, Step::stay},
        {"a letter no item starts with is refused", 2, Keys{'x'}, 2, Step::refuse},
        {"Enter chooses", 3, Keys{ENTER}, 3, Step::complete},
        {"Ctrl-Enter chooses", 2, Keys{CTRL_ENTER}, 2, Step::complete},
        {"Esc goes back", 2, Keys{ESC}, 2, Step::back},
        {"other keys are refused", 2, Keys{PGDN}, 2, Step::refuse},
        {"a start past the items is the last", 9, Keys{ENTER}, 4, Step::complete},
        {"a start before the items is the first", 0, Keys{ENTER}, 1, Step::complete},
    };
    for (const auto& c : cases) {
        ChoiceField ch(items, c.start);
        const auto steps = feed(ch, c.keys);
        EXPECT_EQ(ch.highlighted(), c.highlighted) << c.what;
        // back() has no guard here, so every row must have at least one key.
        EXPECT_STREQ(name(steps.back()), name(c.last)) << c.what;
    }
}

TEST(ChoiceField, OneItemStaysPut) {
    // With a single item, moving on or back wraps to the same item, and its own letter matches it.
    // All three answer stay, not refuse.
    ChoiceField ch({"Only"}, 1);
    EXPECT_EQ(ch.key(DOWN), Step::stay);
    EXPECT_EQ(ch.key(UP), Step::stay);
    EXPECT_EQ(ch.key('o'), Step::stay);
    EXPECT_EQ(ch.highlighted(), 1);
    EXPECT_EQ(ch.count(), 1);
}

// ---- the table bar ------------------------------------------------------------------

struct BarCase {
    const char* what;
    // Position of the bar, last row holding data, rows in a column and number of columns. Rows are
    // numbered from 1, down the first column and then on into the next.
    int row, last, down, across;
    Keys keys;
    int after;
    Step last_step;
};

TEST(TableBar, KeysMoveTheBarWithinTheRowsAndHandTheRestOver) {
    // Right adds the rows of one column and Left takes them away: with 4 down, row 2 goes to 6 and
    // row 7 to 3. Right from 6 would need row 10 of 8, so it is refused and the bar stays. On the
    // first row Up completes but Shift-Tab goes back. A last row of 0 still leaves row 1 to stand
    // on.
    const BarCase cases[] = {
        {"Down and Tab move down", 1, 5, 5, 1, Keys{DOWN, TAB}, 3, Step::stay},
        {"Down on the last row completes", 5, 5, 5, 1, Keys{DOWN}, 5, Step::complete},
        {"Tab on the last row completes", 3, 3, 5, 1, Keys{TAB}, 3, Step::complete},
        {"the last row is the last with data", 2, 3, 8, 1, Keys{DOWN, DOWN}, 3, Step::complete},
        {"Up moves up", 4, 5, 5, 1, Keys{UP, UP}, 2, Step::stay},
        {"Up on the first row completes", 1, 5, 5, 1, Keys{UP}, 1, Step::complete},
        {"Shift-Tab moves up", 3, 5, 5, 1, Keys{SHIFT_TAB}, 2, Step::stay},
        {"Shift-Tab on the first row goes back", 1, 5, 5, 1, Keys{SHIFT_TAB}, 1, Step::back},
        {"Esc goes back from any row", 4, 5, 5, 1, Keys{ESC}, 4, Step::back},
        {"Home and End", 3, 5, 5, 1, Keys{END, HOME}, 1, Step::stay},
        {"End goes to the last row with data", 1, 3, 5, 1, Keys{END}, 3, Step::stay},
        {"Right moves a column across", 2, 8, 4, 2, Keys{RIGHT}, 6, Step::stay},
        {"Left moves a column back", 7, 8, 4, 2, Keys{LEFT}, 3, Step::stay},
        {"Right where no row lies is refused", 6, 8, 4, 2, Keys{RIGHT}, 6, Step::refuse},
        {"Right past the rows with data is refused", 3, 6, 4, 2, Keys{RIGHT}, 3, Step::refuse},
        {"Left in the first column is refused", 2, 8, 4, 2, Keys{LEFT}, 2, Step::refuse},
        {"Left and Right in one column are refused", 2, 5, 5, 1, Keys{LEFT, RIGHT}, 2, Step::refuse},
        {"other keys are refused", 2, 5, 5, 1, Keys{F3}, 2, Step::refuse},
        {"no rows with data: one row", 1, 0, 5, 1, Keys{DOWN}, 1, Step::complete},
        {"a row past the data moves back into it", 7, 5, 8, 1, Keys{UP}, 6, Step::stay},
        {"and hands Down over", 7, 5, 8, 1, Keys{DOWN}, 7, Step::complete},
    };
    for (const auto& c : cases) {
        TableBar bar(c.row, c.last, c.down, c.across);
        const auto steps = feed(bar, c.keys);
        EXPECT_EQ(bar.row(), c.after) << c.what;
        // As with the choice rows, an empty key list would make back() undefined.
        EXPECT_STREQ(name(steps.back()), name(c.last_step)) << c.what;
    }
    // The keys that are the table's: the bar completes where it is.
    for (Code k : {ENTER, BACKSPACE, PGUP, PGDN, INS, DEL, CTRL_PGUP, CTRL_PGDN, Code{'7'}, Code{' '}}) {
        // Starting on row 2 of 5 leaves room both ways, so a key that wrongly moved the bar would
        // show in the row check.
        TableBar bar(2, 5, 5, 1);
        EXPECT_EQ(bar.key(k), Step::complete) << k;
        EXPECT_EQ(bar.row(), 2) << k;
    }
}

}  // namespace
}  // namespace kova::screen
