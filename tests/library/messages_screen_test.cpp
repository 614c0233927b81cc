// Message boxes, the message line and the questions, read back from the
// headless terminal's cells.
#include <gtest/gtest.h>

#include <string>

#include "messages_fixture.h"
#include "platform/exit.h"

namespace kova {
namespace {

using testing_screen::InteractionScreen;
using platform::ProgramExit;
using platform::ScriptEnded;

// expect_frame looks for BLOCK in the corners and down both sides, UPPER along the top row and
// LOWER along the bottom row. The fixture's backdrop holds only small letters, so none of these
// codes can come from the screen beneath a box.
constexpr uint8_t BLOCK = 219, UPPER = 223, LOWER = 220;

// Screen column and width of a box, then where its text area starts and how wide it is. text_col
// counts from 1 inside the box, so the area's screen column is col + text_col - 1: 24 + 3 - 1 = 26
// for the narrowest box. expect_frame reads only col and width.
struct Box {
    int col, width, text_col, area;
};

// Checks the block frame of a box of `rows` rows at row 11 in the shown screen.
void expect_frame(const InteractionScreen& t, const Box& b, int rows, uint8_t colour) {
    // Both edges are inclusive. A box at column 24, 34 wide and 3 rows high ends at column 57 and
    // row 13; with a menu row added it ends at row 14.
    const int right = b.col + b.width - 1, bottom = 11 + rows - 1;
    EXPECT_EQ(t.shown_ch(11, b.col), BLOCK);
    EXPECT_EQ(t.shown_ch(11, b.col + 1), UPPER);
    EXPECT_EQ(t.shown_ch(11, right - 1), UPPER);
    EXPECT_EQ(t.shown_ch(11, right), BLOCK);
    EXPECT_EQ(t.shown_ch(bottom, b.col), BLOCK);
    EXPECT_EQ(t.shown_ch(bottom, b.col + 1), LOWER);
    EXPECT_EQ(t.shown_ch(bottom, right), BLOCK);
    for (int r = 12; r < bottom; ++r) {
        EXPECT_EQ(t.shown_ch(r, b.col), BLOCK) << r;
        EXPECT_EQ(t.shown_ch(r, right), BLOCK) << r;
    }
    EXPECT_EQ(t.shown_attr(11, b.col), colour);
    EXPECT_EQ(t.shown_attr(bottom, right), colour);
    // the cells just outside the box belong to the screen beneath (or its shadow)
    if (b.col > 1) {
        // The backdrop is a flat array, row after row, counted from 0, while screen positions
        // count from 1: cell (r, c) is at (r - 1) * 80 + c - 1. This is row 12, one column left of
        // the box.
        EXPECT_EQ(t.shown_ch(12, b.col - 1), t.backdrop[11 * 80 + b.col - 2].ch);
    }
}

// The lengths sit on both sides of each step between box sizes: 30 still fits the 30 area, 31
// moves to the 40 area, and above 60 the box takes the whole width. The box is already closed when
// PAUSEMSG_ returns, so the checks read the terminal as it stood at the wait for Enter, not the
// handler's buffer.
TEST_F(InteractionScreen, PauseMsgBoxSizeByLength) {
    struct Case {
        int length;
        Box box;
    } cases[] = {
        {1, {24, 34, 3, 30}},  {30, {24, 34, 3, 30}}, {31, {19, 44, 3, 40}}, {40, {19, 44, 3, 40}},
        {41, {14, 54, 3, 50}}, {50, {14, 54, 3, 50}}, {51, {9, 64, 3, 60}},  {60, {9, 64, 3, 60}},
        {61, {1, 80, 2, 78}},  {78, {1, 80, 2, 78}},  {80, {1, 80, 2, 78}},
    };
    for (const auto& c : cases) {
        // Cycling letters make each position recognisable, so a row that was shifted or cut at the
        // wrong end would not match.
        std::string text;
        for (int i = 0; i < c.length; ++i) text += static_cast<char>('A' + i % 26);
        term.key(key::ENTER);
        PAUSEMSG_(text, std::nullopt, 0);
        SCOPED_TRACE(c.length);
        expect_frame(*this, c.box, 3, 0x74);
        const int area_col = c.box.col + c.box.text_col - 1;
        std::string row = shown(12, area_col, c.box.area);
        std::string expect = justify_text(text, c.box.area, "C");
        EXPECT_EQ(row, expect);
        // The middle of the area, column 26 + 15 = 41 in the narrowest box, must have the message
        // colour even when the text is a single character.
        EXPECT_EQ(shown_attr(12, area_col + c.box.area / 2), 0x74);
        if (c.length == 80) {
            EXPECT_EQ(row, text.substr(0, 78));   // cut at the area, the frame stays
        }
        EXPECT_TRUE(screen_restored());
        EXPECT_EQ(h.depth(), 0);
    }
}

// The first text is 65 characters long but counts as 25, so it gets the 30 box. PAUSEYN_ measures
// differently: there leading blanks are dropped as well.
TEST_F(InteractionScreen, PauseMsgTrailingBlanksDoNotCountButLeadingDo) {
    term.key(key::ENTER);
    PAUSEMSG_(std::string(25, 'x') + std::string(40, ' '), std::nullopt, 0);
    expect_frame(*this, {24, 34, 3, 30}, 3, 0x74);
    term.key(key::ENTER);
    PAUSEMSG_(std::string(35, ' ') + std::string(10, 'x'), std::nullopt, 0);
    expect_frame(*this, {14, 54, 3, 50}, 3, 0x74);   // 45 characters: the 50 box
}

// The 30 area runs from column 26 to 55, so "right" starts at 55 - 5 + 1 = 51 and column 56 is the
// blank margin before the frame. The shadow checks below look at this second box, the last one
// that waited for a key.
TEST_F(InteractionScreen, PauseMsgJustificationAndShadow) {
    term.key(key::ENTER);
    PAUSEMSG_("left", "L", 0);
    EXPECT_EQ(shown(12, 26, 6), "left  ");
    term.key(key::ENTER);
    PAUSEMSG_("right", "R", 0);
    EXPECT_EQ(shown(12, 51, 5), "right");
    EXPECT_EQ(shown_ch(12, 56), ' ');
    // Shadow: the row below from the second column to one past the right
    // edge, and the column right of it from row 12; cells keep their
    // characters and lose their background.
    for (int c = 25; c <= 58; ++c) {
        EXPECT_EQ(shown_ch(14, c), backdrop[13 * 80 + c - 1].ch) << c;
        EXPECT_EQ(shown_attr(14, c) & 0xF0, 0) << c;
    }
    EXPECT_EQ(shown_attr(14, 24), backdrop[13 * 80 + 23].attr);   // left of the strip: untouched
    EXPECT_EQ(shown_attr(11, 58), backdrop[10 * 80 + 57].attr);   // above the strip: untouched
    EXPECT_EQ(shown_attr(12, 58) & 0xF0, 0);
    EXPECT_EQ(shown_attr(13, 58) & 0xF0, 0);
    EXPECT_TRUE(screen_restored());
}

// Two keys are scripted and one must be left, so the message takes exactly one. Callers can then
// read last_key() to tell Esc from another key, as the text of this message promises the user.
TEST_F(InteractionScreen, PauseMsgKeyIsConsumedAndStaysTheLastKey) {
    term.key(key::ESC).key('z');
    PAUSEMSG_("<Esc> to abort.  Any other key to continue.", std::nullopt, 0);
    EXPECT_EQ(h.last_key(), key::ESC);
    EXPECT_EQ(term.pending(), 1u);
}

// The bell count runs on through the test, so it must stay at 1 after the first message. An
// explicit 0 silences the beep although MSG_BEEP is 1; a missing or empty argument falls back to
// MSG_BEEP.
TEST_F(InteractionScreen, PauseMsgBeepsByFlagAndSetting) {
    term.key(key::ENTER);
    PAUSEMSG_("beep", std::nullopt, std::nullopt);   // MSG_BEEP is 1
    EXPECT_EQ(term.bells(), 1);
    term.key(key::ENTER);
    PAUSEMSG_("quiet", std::nullopt, 0);
    EXPECT_EQ(term.bells(), 1);
    MSG_BEEP = 0;
    term.key(key::ENTER);
    PAUSEMSG_("quiet too");
    EXPECT_EQ(term.bells(), 1);
}

// One colour is enough to move the message from the box to row 25; the other then comes from its
// setting. The attribute holds the background in the high four bits and the foreground in the low
// four: 15 on MSG_BG 7 gives 0x7F, MSG_FG 0 on 1 gives 0x10.
TEST_F(InteractionScreen, PauseMsgOnTheMessageLineWhenAColourIsGiven) {
    struct Case {
        OptByte fg, bg;
        uint8_t attr;
    } cases[] = {
        {15, std::nullopt, 0x7F},        // background from MSG_BG
        {std::nullopt, 1, 0x10},         // foreground from MSG_FG
        {ALERT_FG, ALERT_BG, 0xCF},      // bright white blinking on red
    };
    for (const auto& c : cases) {
        term.key(key::ENTER);
        PAUSEMSG_("On the line", std::nullopt, 0, c.fg, c.bg);
        EXPECT_EQ(shown(25, 1, 80), justify_text("On the line", 80, "C"));
        EXPECT_EQ(shown_attr(25, 1), c.attr);
        EXPECT_EQ(shown_attr(25, 80), c.attr);
        EXPECT_EQ(shown(12, 24, 3), std::string(term.text(12, 24, 3)));   // no box
        EXPECT_NE(shown_ch(11, 24), BLOCK);
        EXPECT_TRUE(screen_restored());
    }
}

TEST_F(InteractionScreen, PauseMsgSuspendsTheStatusDisplayWhileItWaits) {
    SHOW_MEMORY = 1;
    SHOW_DATE = 1;
    // A fixed amount of free memory makes the status text predictable: 512 * 1024 bytes appear as
    // " 512K Free " further down.
    free_memory_source = [](int) -> int64_t { return 512 * 1024; };
    h.set_idle(IDLE_, 1000);
    term.pause_ms(3000).key(key::ENTER);
    // The scripted pause of 3000 ms is longer than the idle interval of 1000, so IDLE_ would have
    // had time to draw. Afterwards the buffer holds the restored backdrop, and comparing it with
    // what was shown at the wait reveals anything drawn over the status area.
    PAUSEMSG_("waiting", std::nullopt, 0);
    // Nothing was drawn over the screen while it waited.
    EXPECT_EQ(shown(25, 68, 11), now(25, 68, 11));
    EXPECT_TRUE(screen_restored());
    // The settings must read 1 again after the message, or the status display would stay off for
    // the rest of the program.
    EXPECT_EQ(SHOW_MEMORY, 1);
    EXPECT_EQ(SHOW_DATE, 1);
    // A question leaves the status display running.
    term.pause_ms(1500).key(key::ENTER);
    PAUSEYN_("Running?");
    EXPECT_EQ(shown(25, 68, 11), " 512K Free ");
    h.clear_idle();
}

// With no key scripted, the first wait throws ScriptEnded from inside the open message or
// question. Each one must still close its window, give back the screen and restore the status
// settings while the exception passes through.
TEST_F(InteractionScreen, PauseMsgClosesEverythingWhenTheScriptEnds) {
    SHOW_MEMORY = 1;
    EXPECT_THROW(PAUSEMSG_("no key will come", std::nullopt, 0), ScriptEnded);
    EXPECT_EQ(h.depth(), 0);
    EXPECT_TRUE(screen_restored());
    EXPECT_EQ(SHOW_MEMORY, 1);
    EXPECT_THROW(PAUSEMSG_("line", std::nullopt, 0, 15, 4), ScriptEnded);
    EXPECT_TRUE(screen_restored());
    EXPECT_THROW(PAUSEYN_("question"), ScriptEnded);
    EXPECT_TRUE(screen_restored());
    EXPECT_THROW(ABORTEDITYN_(), ScriptEnded);
    EXPECT_TRUE(screen_restored());
    EXPECT_THROW(PAUSECHOICE_("^Yes or ^No", "YN"), ScriptEnded);
    EXPECT_TRUE(screen_restored());
    EXPECT_EQ(h.depth(), 0);
}

// Nothing waits for a key while the line is merely open, so these checks read the handler's buffer
// through now() and cell() instead of the terminal. The line opens blank in 0x4F, and each
// SETMESSAGE_ then sets its own colours.
TEST_F(InteractionScreen, MessageLineOpensWritesAndRestores) {
    {
        MessageLineOpen line;
        EXPECT_TRUE(MESSAGE_LINE.is_open());
        EXPECT_EQ(now(25, 1, 80), std::string(80, ' '));
        EXPECT_EQ(h.cell(25, 1).attr, 0x4F);
        SETMESSAGE_("Rebuilding Key Files");
        EXPECT_EQ(now(25, 1, 80), justify_text("Rebuilding Key Files", 80, "C"));
        EXPECT_EQ(h.cell(25, 1).attr, 0x70);   // MSG_FG on MSG_BG
        SETMESSAGE_("Tagging All: 12", "L", 0, ALERT_FG, ALERT_BG);
        EXPECT_EQ(now(25, 1, 16), "Tagging All: 12 ");
        EXPECT_EQ(h.cell(25, 40).attr, 0xCF);
        {
            // A message of its own on top (PAUSEMSG_ in line mode) gives the
            // line back as it was.
            term.key(key::ENTER);
            // The colours put this message on row 25 too, while the outer line is still open. When
            // it closes, the outer text must come back and the outer line must stay open for the
            // calls that follow.
            PAUSEMSG_("inner", std::nullopt, 0, 14, 1);
            EXPECT_EQ(now(25, 1, 16), "Tagging All: 12 ");
        }
        SETMESSAGE_();   // blank
        EXPECT_EQ(now(25, 1, 80), std::string(80, ' '));
        EXPECT_EQ(h.colour(), std::nullopt);   // the current colour is reset
        // longer than the line: cut, never wrapping onto another row
        SETMESSAGE_(std::string(100, 'w'), "L", 0);
        EXPECT_EQ(now(25, 1, 80), std::string(80, 'w'));
        for (int c = 1; c <= 80; ++c) EXPECT_EQ(h.cell(24, c), backdrop[23 * 80 + c - 1]);
    }
    EXPECT_FALSE(MESSAGE_LINE.is_open());
    EXPECT_TRUE(screen_restored());
    MESSAGE_LINE.close();   // closing a closed line does nothing
    EXPECT_TRUE(screen_restored());
}

// LINE_BEEP is 0, so the plain call is silent; the explicit 1 in the second call overrides it.
TEST_F(InteractionScreen, SetMessageBeepsByLineBeep) {
    MessageLineOpen line;
    SETMESSAGE_("a");
    EXPECT_EQ(term.bells(), 0);
    SETMESSAGE_("b", std::nullopt, 1);
    EXPECT_EQ(term.bells(), 1);
}

// ---- PAUSEYN_ -------------------------------------------------------------------------

struct YnCase {
    // keys only refers to its list of codes and does not own it. The lists last as long as the
    // array of cases they are written in, so a YnCase must not be kept beyond that array. An empty
    // def means that no default is passed.
    std::initializer_list<key::Code> keys;
    std::optional<std::string_view> def;
    const char* answer;
};

// A letter only moves the highlight, so 'n' still needs Enter. Ctrl-Enter accepts whichever answer
// is highlighted, Esc and Ctrl-Esc give a blank even when a default was passed, and moving twice
// comes back to Yes. No key may be left over, which shows that the question took the whole script.
TEST_F(InteractionScreen, PauseYnAnswersAndKeys) {
    YnCase cases[] = {
        {{key::ENTER}, std::nullopt, "Y"},
        {{key::ENTER}, "N", "N"},
        {{key::ENTER}, "Y", "Y"},
        {{key::RIGHT, key::ENTER}, std::nullopt, "N"},
        {{key::TAB, key::TAB, key::ENTER}, std::nullopt, "Y"},
        {{'n', key::ENTER}, std::nullopt, "N"},
        {{key::ESC}, std::nullopt, " "},
        {{key::ESC}, "N", " "},
        {{KEY_CTRLESC}, std::nullopt, " "},
        {{KEY_CTRLENTER}, std::nullopt, "Y"},
        {{KEY_CTRLENTER}, "N", "N"},
        {{key::RIGHT, KEY_CTRLENTER}, std::nullopt, "N"},
        {{key::UP, key::UP, key::ENTER}, std::nullopt, "Y"},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(i++);
        term.keys(c.keys);
        Str<1> a = PAUSEYN_("Are you sure?", std::nullopt, std::nullopt, c.def);
        EXPECT_EQ(a.view(), c.answer);
        EXPECT_EQ(term.pending(), 0u);
        EXPECT_TRUE(screen_restored());
    }
}

// yes and no are columns inside the box, counted from 1. They grow as the box starts further left,
// so the menu stays put on the screen: 24 + 13 - 1 and 1 + 36 - 1 are both 36 for Yes, and No is
// at 42 in each case.
TEST_F(InteractionScreen, PauseYnBoxMenuAndHighlight) {
    struct Case {
        int length;
        Box box;
        int yes, no;
    } cases[] = {
        {30, {24, 34, 3, 30}, 13, 19}, {40, {19, 44, 3, 40}, 18, 24}, {50, {14, 54, 3, 50}, 23, 29},
        {60, {9, 64, 3, 60}, 28, 34},  {61, {1, 80, 2, 78}, 36, 42},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        term.key(key::ENTER);
        PAUSEYN_(std::string(c.length, 'q'), std::nullopt, std::nullopt, "N");
        expect_frame(*this, c.box, 4, 0x71);
        EXPECT_EQ(shown(12, c.box.col + c.box.text_col - 1, c.box.area),
                  justify_text(std::string(c.length, 'q'), c.box.area, "C"));
        EXPECT_EQ(shown_attr(12, c.box.col + c.box.text_col - 1), 0x74);   // the message in red
        const int yes = c.box.col + c.yes - 1, no = c.box.col + c.no - 1;
        EXPECT_EQ(shown(13, yes, 5), " Yes ");
        EXPECT_EQ(shown(13, no, 4), " No ");
        // "N" given: No is highlighted, Yes in the box colour
        EXPECT_EQ(shown_attr(13, yes + 1), 0x71);
        EXPECT_NE(shown_attr(13, no + 1), 0x71);
        EXPECT_EQ(term.cursor().shape, platform::CursorShape::hidden);
    }
    term.key(key::ENTER);
    PAUSEYN_("x");
    // Columns 37 and 43 are the first letters of Yes and No, one past the blank that begins each
    // menu item at 36 and 42.
    EXPECT_NE(shown_attr(13, 37), 0x71);   // no default: Yes first
    EXPECT_EQ(shown_attr(13, 43), 0x71);
}

// The 45 characters count as 10 once the leading blanks go, so the 30 box is used, where PAUSEMSG_
// would take the 50 box. In the second call the 10 remaining characters end at column 55 and so
// start at 46.
TEST_F(InteractionScreen, PauseYnMeasuresWithoutLeadingBlanks) {
    term.key(key::ENTER);
    PAUSEYN_(std::string(35, ' ') + std::string(10, 'L'));
    expect_frame(*this, {24, 34, 3, 30}, 4, 0x71);
    EXPECT_EQ(shown(12, 26, 30), justify_text(std::string(10, 'L'), 30, "C"));
    term.key(key::ENTER);
    PAUSEYN_("  ends right", "R");
    EXPECT_EQ(shown(12, 46, 10), "ends right");
}

// An Esc left over from earlier input must not answer the question: the result has to come from
// the Enter pressed now.
TEST_F(InteractionScreen, PauseYnIgnoresAStaleLastKeyAndBeepsByAskBeep) {
    h.set_last_key(key::ESC);
    term.key(key::ENTER);
    EXPECT_EQ(PAUSEYN_("stale Esc").view(), "Y");
    EXPECT_EQ(term.bells(), 0);   // ASK_BEEP is 0
    term.key(key::ENTER);
    PAUSEYN_("beep", std::nullopt, 1);
    EXPECT_EQ(term.bells(), 1);
}

// Moving to No first shows that F10 accepts the highlighted answer rather than always Yes. F2 and
// the keypad star both end the question with a blank, like Esc.
TEST_F(InteractionScreen, PauseYnThroughTheStartUpKeyMapping) {
    EXTRAKEYS_(XKEY_ACCEPT, XKEY_CANCEL, XKEY_ESCAPE);
    term.keys({key::RIGHT, key::F10});
    EXPECT_EQ(PAUSEYN_("F10 accepts").view(), "N");
    term.key(key::F2);
    EXPECT_EQ(PAUSEYN_("F2 cancels").view(), " ");
    term.key(key::KP_STAR);
    EXPECT_EQ(PAUSEYN_("keypad * is Esc").view(), " ");
    EXTRAKEYS_(0, 0, 0);
}

// ---- ABORTEDITYN_ -------------------------------------------------------------------------

TEST_F(InteractionScreen, AbortEditBoxAndAnswers) {
    term.key(key::ENTER);
    EXPECT_EQ(ABORTEDITYN_().view(), "Y");
    // This box has a fixed size, columns 30 to 52 and rows 11 to 14. The two zeros stand for the
    // text area, which expect_frame does not read.
    expect_frame(*this, {30, 23, 0, 0}, 4, 0x70);
    EXPECT_EQ(shown(12, 35, 13), "Save Changes?");
    EXPECT_EQ(shown_attr(12, 35), 0x74);
    EXPECT_EQ(shown(13, 32, 5), " Yes ");
    EXPECT_EQ(shown(13, 38, 4), " No ");
    EXPECT_EQ(shown(13, 43, 8), " Cancel ");
    EXPECT_NE(shown_attr(13, 33), 0x70);   // Yes highlighted first
    EXPECT_EQ(shown_attr(13, 39), 0x70);
    EXPECT_TRUE(screen_restored());

    // Cancel and Esc both give a blank, so a caller cannot tell them apart. End goes to the last
    // item, Cancel, and 'c' highlights it but still needs Enter.
    struct Case {
        std::initializer_list<key::Code> keys;
        const char* answer;
    } cases[] = {
        {{key::RIGHT, key::ENTER}, "N"},
        {{key::RIGHT, key::RIGHT, key::ENTER}, " "},   // Cancel
        {{key::END, key::ENTER}, " "},
        {{key::ESC}, " "},
        {{KEY_CTRLESC}, " "},
        {{key::RIGHT, KEY_CTRLENTER}, "N"},
        {{KEY_CTRLENTER}, "Y"},
        {{'c', key::ENTER}, " "},
    };
    for (const auto& c : cases) {
        term.keys(c.keys);
        EXPECT_EQ(ABORTEDITYN_().view(), c.answer);
        EXPECT_EQ(term.pending(), 0u);
        EXPECT_TRUE(screen_restored());
    }
}

// ---- PAUSECHOICE_ -------------------------------------------------------------------------

TEST_F(InteractionScreen, PauseChoiceMarksTheAnswerLetters) {
    // The key is a small letter, but the answer comes back as the capital listed in the call.
    term.key('d');
    Str<1> a = PAUSECHOICE_("Do you want to ^Unselect or ^Delete?", "UD");
    EXPECT_EQ(a.view(), "D");
    // 34 characters without the carets: the 40 box at column 19, the area
    // from column 21, the text centred from column 24.
    expect_frame(*this, {19, 44, 3, 40}, 3, 0x74);
    const std::string text = "Do you want to Unselect or Delete?";
    EXPECT_EQ(shown(12, 24, 34), text);
    const int u = 24 + static_cast<int>(text.find('U'));
    // The search is for the whole word because the first 'D' of the text belongs to "Do". The
    // caret has to mark the D of "Delete", at 24 + 27 = 51, and the loop below also checks that
    // the D at column 24 keeps the plain colour.
    const int d = 24 + static_cast<int>(text.find("Delete"));
    for (int c = 21; c <= 60; ++c) {
        uint8_t expect = (c == u || c == d) ? 0x7F : 0x74;
        EXPECT_EQ(shown_attr(12, c), expect) << c;
    }
    EXPECT_TRUE(screen_restored());
}

// Without carets, each answer letter is found by its capital in the text, here the S of "Search"
// and the E of "Exit". The small e and s in earlier words do not count.
TEST_F(InteractionScreen, PauseChoiceLettersWithoutCaretsAndInAnyOrder) {
    term.key('E');
    EXPECT_EQ(PAUSECHOICE_("There are no selected records.  Search or Exit?", "SE").view(), "E");
    const std::string text = "There are no selected records.  Search or Exit?";   // 47: the 50 box
    const int start = 16 + 1;   // area from 16, 3 spare: 1 to the left
    EXPECT_EQ(shown(12, start, 47), text);
    EXPECT_EQ(shown_attr(12, start + static_cast<int>(text.find('S'))), 0x7F);
    EXPECT_EQ(shown_attr(12, start + static_cast<int>(text.find('E'))), 0x7F);
    EXPECT_EQ(shown_attr(12, start + 1), 0x74);

    // Letters listed in another order than their carets stand in the text.
    term.key('u');
    EXPECT_EQ(PAUSECHOICE_("^Unselect or ^Delete", "DU").view(), "U");
    const std::string t2 = "Unselect or Delete";   // 18 in 30: 6 to the left
    EXPECT_EQ(shown(12, 26 + 6, 18), t2);
    EXPECT_EQ(shown_attr(12, 32), 0x7F);
    EXPECT_EQ(shown_attr(12, 32 + 12), 0x7F);
    EXPECT_EQ(shown_attr(12, 33), 0x74);
    EXPECT_EQ(shown_attr(12, 32 + 11), 0x74);
}

// Keys outside the answers, Enter included, are passed over and the question waits again. Unlike
// the yes/no menu, a valid letter answers at once. With the beep asked for, every wait rings:
// three ignored keys and the 'u' make 4.
TEST_F(InteractionScreen, PauseChoiceWaitsForALetterOfTheAnswers) {
    term.keys({'x', key::ENTER, '7', 'u'});
    EXPECT_EQ(PAUSECHOICE_("Do you want to ^Unselect or ^Delete?", "UD", std::nullopt, 1).view(), "U");
    EXPECT_EQ(term.bells(), 4);   // before each of the four keys
    term.keys({'q', key::ESC});
    EXPECT_EQ(PAUSECHOICE_("^Unselect or ^Delete", "UD").view(), " ");
    EXPECT_EQ(term.bells(), 4);   // ASK_BEEP is 0
    term.key(KEY_CTRLESC);
    EXPECT_EQ(PAUSECHOICE_("^Unselect or ^Delete", "UD").view(), " ");
    EXPECT_TRUE(screen_restored());
}

// A missing text, missing or blank letters, or a letter that the text does not contain in that
// exact case shows an error message and then ends the program with code 1. The scripted Enter is
// for that message, not for the question.
TEST_F(InteractionScreen, PauseChoiceInvalidCallsEndTheProgram) {
    struct Case {
        std::optional<std::string_view> text, letters;
    } cases[] = {
        {std::nullopt, "UD"},
        {"^Unselect", std::nullopt},
        {"^Unselect", "   "},
        {"^Unselect or ^Delete", "UX"},   // X is nowhere in the text
        {"^Unselect or ^Delete", "Ud"},   // exact case: no small d
    };
    for (const auto& c : cases) {
        term.key(key::ENTER);
        // Starting from -1, a call that returned normally would fail the check for code 1 below.
        int code = -1;
        try {
            PAUSECHOICE_(c.text, c.letters);
        } catch (const ProgramExit& e) {
            code = e.code;
        }
        EXPECT_EQ(code, 1);
        const std::string msg = "Invalid call to PauseChoice_() function";
        EXPECT_EQ(shown(12, 21, 40), justify_text(msg, 40, "C"));   // in a box
        EXPECT_EQ(h.depth(), 0);
        EXPECT_TRUE(screen_restored());
    }
    EXPECT_EQ(term.bells(), 5);   // the default beep of the message
}

// Without the caret the text has 79 characters, and the area covers columns 2 to 79. The Z would
// fall on column 80, the right frame, so it must not be coloured there, yet it is still accepted
// as an answer.
TEST_F(InteractionScreen, PauseChoiceLetterCutOffWithTheTextIsNotDrawnOutsideTheBox) {
    std::string text = std::string(78, 'a') + "^Z";   // Z lies beyond the 78 area
    term.key('z');
    EXPECT_EQ(PAUSECHOICE_(text, "Z").view(), "Z");
    EXPECT_EQ(shown_ch(12, 80), BLOCK);
    EXPECT_EQ(shown_attr(12, 80), 0x74);
}

// ---- CHKADDEMPTY_ -------------------------------------------------------------------------

TEST_F(InteractionScreen, ChkAddEmpty) {
    // With a first argument of 0 there is nothing to ask: the result is 1, the choice keeps its
    // value and the screen is not presented at all.
    LONG choice = 7;
    EXPECT_EQ(CHKADDEMPTY_(0, choice), 1);
    EXPECT_EQ(choice, 7);
    EXPECT_EQ(term.presents(), 0);   // nothing shown
    EXPECT_TRUE(screen_restored());

    // The caller's screen: four stops, input ended on stop 3.
    Str<5> a, b, c;
    screen::ScreenDef def{.rows = 5, .cols = 30, .row = 2, .col = 2,
                          .elements = {screen::hidden(1, 1), screen::entry(2, 2, screen::str(5), a),
                                       screen::entry(3, 2, screen::str(5), b),
                                       screen::entry(4, 2, screen::str(5), c)}};
    auto win = h.open(def);
    // Two keys are enough for three accepts, because the hidden element at stop 1 takes none.
    term.keys({key::ENTER, key::ENTER});
    h.accept();   // stop 1 (hidden)
    h.accept();   // stop 2
    h.accept();   // stop 3
    ASSERT_EQ(h.current_stop(), 3);

    // Right moves from Yes to No. Refusing returns 0, clears the caller's choice and sends the
    // input back from stop 3 to stop 1; Esc below has the same result, while Yes returns 1 and
    // leaves the choice at 4.
    term.keys({key::RIGHT, key::ENTER});
    SHORT sc = 4;
    EXPECT_EQ(CHKADDEMPTY_(1, sc), 0);
    EXPECT_EQ(sc, 0);
    EXPECT_EQ(h.next_stop(), 1);   // two stops back from stop 3
    EXPECT_EQ(shown(12, 16, 50), TXT_ASKADD.view());   // 50 characters: the 50 box
    EXPECT_EQ(term.bells(), 1);    // MSG_BEEP

    term.key(key::ESC);
    sc = 4;
    EXPECT_EQ(CHKADDEMPTY_(1, sc), 0);
    EXPECT_EQ(sc, 0);

    term.key(key::ENTER);
    sc = 4;
    EXPECT_EQ(CHKADDEMPTY_(1, sc), 1);
    EXPECT_EQ(sc, 4);
    win.close();
    EXPECT_TRUE(screen_restored());
}

}  // namespace
}  // namespace kova

namespace kova {
namespace {

using testing_screen::InteractionScreen;

// The answer letters stand bright white over their own letters whatever the
// justification, also when the text starts with blanks that the
// justification moves away.
TEST_F(InteractionScreen, PauseChoiceLettersFollowTheJustifiedText) {
    // The blanks go before the text is justified, leaving 9 characters in an area of 30. The 21
    // spare columns put the start at 26 for left, 26 + 10 for centred and 26 + 21 for right. The N
    // stands 7 columns after the Y.
    const std::string text = "    ^Yes or ^No   ";   // 9 characters once the blanks go
    struct Case {
        const char* how;
        int first;   // screen column of "Yes or No" in the 30 area from column 26
    } cases[] = {{"L", 26}, {"C", 26 + 10}, {"R", 26 + 21}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        term.key('n');
        EXPECT_EQ(PAUSECHOICE_(text, "YN", std::string_view(c.how)).view(), "N");
        EXPECT_EQ(shown(12, c.first, 9), "Yes or No");
        for (int col = 26; col < 56; ++col) {
            const bool letter = col == c.first || col == c.first + 7;
            EXPECT_EQ(shown_attr(12, col), letter ? 0x7F : 0x74) << col;
        }
        EXPECT_TRUE(screen_restored());
    }
}

// The questions carry the shadow of their box, and take it away again.
TEST_F(InteractionScreen, QuestionsCastTheirShadows) {
    // True when the cell keeps its character and its colour is darkened onto black: a bright
    // foreground loses 8 and a dark one becomes 8. An attribute of 0x3C turns into 0x04, and 0x35
    // into 0x08.
    auto shadowed = [&](int r, int c) {
        const platform::Cell was = backdrop[(r - 1) * 80 + c - 1];
        const int fg = was.attr & 0x0F;
        return shown_ch(r, c) == was.ch && shown_attr(r, c) == (fg >= 8 ? fg - 8 : 8);
    };
    struct Case {
        const char* name;
        int col, width;   // the 4-row box at row 11
    } cases[] = {{"PAUSEYN_", 24, 34}, {"ABORTEDITYN_", 30, 23}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        term.key(key::ENTER);
        if (c.col == 24) PAUSEYN_("Shadow?"); else ABORTEDITYN_();
        const int right = c.col + c.width - 1;
        // The shadow is shifted one row down and one column right. For the box at columns 24 to 57
        // it covers column 58 on rows 12 to 14 and columns 25 to 58 on row 15; the two checks
        // after the loops make sure that its open corners keep the backdrop's colours.
        for (int r = 12; r <= 14; ++r) EXPECT_TRUE(shadowed(r, right + 1)) << r;
        for (int x = c.col + 1; x <= right + 1; ++x) EXPECT_TRUE(shadowed(15, x)) << x;
        EXPECT_EQ(shown_attr(11, right + 1), backdrop[10 * 80 + right].attr);
        EXPECT_EQ(shown_attr(15, c.col), backdrop[14 * 80 + c.col - 1].attr);
        EXPECT_TRUE(screen_restored());
    }
}

// A default letter given in lower case starts the menu on that answer.
TEST_F(InteractionScreen, PauseYnDefaultInLowerCase) {
    term.key(key::ENTER);
    EXPECT_EQ(PAUSEYN_("Lower?", std::nullopt, std::nullopt, "n").view(), "N");
    // The menu begins at column 36 whatever the size of the box, so 24 + 13 = 37 is the Y of " Yes
    // ".
    EXPECT_EQ(shown_attr(13, 24 + 13), 0x71);   // Yes not highlighted
}

}  // namespace
}  // namespace kova
