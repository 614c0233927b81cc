// The field cycle: stops, the line editor, choice, pause, completing.
#include "screen_fixture.h"

#include "records/dates.h"

namespace kova::screen::testing {
namespace {

using namespace kova::key;

// A small form: hidden first stop, three data fields, hidden completion
// stop, pause stop.
struct FormTest : ScreenTest {
    // Declared ahead of def because def's initialiser hands these three to its entries, and
    // members are initialised in declaration order.
    Str<10> name;
    LONG number = 0;
    Str<3> code;
    // Stops are numbered in element order. The text takes no number, so seven elements give six
    // stops, and the numbers passed to select, erase and stop_rect follow this list. Inserting an
    // element that is a stop shifts every later number used in the tests.
    ScreenDef def{
        .colour = attr(WHITE, BLUE), .rows = 8, .cols = 40, .row = 5, .col = 10,
        .help = "FORMHELP",
        .elements = {
            text(2, 2, "Name:"),
            hidden(1, 1),                                                   // 1
            entry(2, 10, str(10), name, 0, attr(BLACK, LIGHTGREY)).required(),   // 2
            entry(3, 10, num_bz(5), &number).insert(),                     // 3
            entry(4, 10, str(3), code).upper().leave_full(),                // 4
            hidden(7, 38),                                                  // 5
            pause(7, 38, ""),                                               // 6
        }};
};

TEST_F(FormTest, OpenDrawsTextAndFieldsInsideTheWindow) {
    name = "ALICE";
    number = 42;
    Window w = h.open(def);
    // Element positions count from 1 inside the window, so the screen position is window + element
    // - 1: text at 2,2 in a window at 5,10 lands at 6,11. The other position checks use the same
    // sum.
    EXPECT_EQ(at(6, 11, 5), "Name:");
    EXPECT_EQ(at(6, 19, 10), "ALICE     ");
    EXPECT_EQ(at(7, 19, 5), "   42");
    EXPECT_EQ(attr_at(6, 11), attr(WHITE, BLUE));
    EXPECT_EQ(attr_at(5, 10), attr(WHITE, BLUE));    // window cleared in its colour
    EXPECT_EQ(attr_at(5, 9), DEFAULT_ATTR);          // outside untouched
    EXPECT_EQ(h.stop_count(), 6);
    // Opening only draws. No stop is current until accept runs, and the first accept takes stop 1.
    EXPECT_EQ(h.current_stop(), 0);
    EXPECT_EQ(h.next_stop(), 1);
}

TEST_F(FormTest, HiddenStopCompletesAtOnceThenFieldsTakeInput) {
    Window w = h.open(def);
    // No key is queued here. A stop that waited would end the script with ScriptEnded, so
    // returning at all shows that the hidden stop needs no input.
    h.accept();
    EXPECT_EQ(h.current_stop(), 1);
    EXPECT_EQ(h.next_stop(), 2);
    term.type("bob").key(ENTER);
    h.accept();
    EXPECT_EQ(h.current_stop(), 2);
    EXPECT_EQ(h.last_key(), ENTER);
    // The variable has a fixed width, so three typed characters come back padded to ten.
    EXPECT_EQ(name.view(), "bob       ");
    EXPECT_EQ(h.next_stop(), 3);
}

TEST_F(FormTest, RequiredFieldKeepsTheCursorUntilSomethingIsTyped) {
    Window w = h.open(def);
    // Selecting stop 2 skips the hidden stop, so the one accept below belongs to the name field.
    h.select(2);
    // All three keys try to leave the blank field and each costs one bell; after "x" the same
    // Enter is taken. A single accept uses up all five keys.
    term.keys({ENTER, TAB, DOWN}).type("x").key(ENTER);
    h.accept();
    EXPECT_EQ(h.current_stop(), 2);
    EXPECT_EQ(name.view(), "x         ");
    EXPECT_EQ(term.bells(), 3);
}

TEST_F(FormTest, EscRestoresChangedTextThenGoesBack) {
    name = "ANN";
    Window w = h.open(def);
    h.select(3);
    // Typed "7", Esc restores the blank number and stays; a second Esc goes
    // back to stop 2, where Enter completes it.
    term.type("7").key(ESC);
    term.key(ESC);
    // Enter alone is enough although the field is required, because "ANN" already fills it.
    term.key(ENTER);
    h.accept();
    EXPECT_EQ(h.current_stop(), 2);
    EXPECT_EQ(number, 0);
    // A zero in this number format is shown as blanks, so the restored field looks empty rather
    // than showing 0.
    EXPECT_EQ(at(7, 19, 5), "     ");
    EXPECT_EQ(name.view(), "ANN       ");
}

TEST_F(FormTest, EscIntoTheHiddenFirstStopReturnsWithEsc) {
    Window w = h.open(def);
    h.select(2);
    term.key(ESC);
    h.accept();
    EXPECT_EQ(h.current_stop(), 1);
    // The hidden stop reports the key that led back to it, which lets a caller tell backing out
    // from moving forward.
    EXPECT_EQ(h.last_key(), ESC);
    // Going back from stop 1 turns round: the next stop is 2.
    EXPECT_EQ(h.next_stop(), 2);
}

TEST_F(FormTest, UpAndShiftTabGoBackOneStop) {
    Window w = h.open(def);
    h.select(4);
    // Stops left backwards do not return to the caller: both moves happen inside the one accept,
    // which returns only when stop 2 is completed.
    term.key(UP).key(SHIFT_TAB);   // 4 -> 3 -> 2
    term.type("z").key(ENTER);
    h.accept();
    EXPECT_EQ(h.current_stop(), 2);
    EXPECT_EQ(name.view(), "z         ");
}

TEST_F(FormTest, UpperCaseAndLeaveWhenFull) {
    Window w = h.open(def);
    h.select(4);
    term.type("ab1");   // the third character fills the field and completes it
    h.accept();
    EXPECT_EQ(h.current_stop(), 4);
    EXPECT_EQ(code.view(), "AB1");
    // The character that filled the field counts as the completing key; no Enter was typed, and
    // none is left waiting.
    EXPECT_EQ(h.last_key(), '1');
    h.select(4);
    // The field still holds "AB1" and is full, so Ctrl-Home empties it first. The three characters
    // then fill it again, and the last one completes it without Enter.
    term.key(CTRL_HOME).key(129).key(164).key('-');   // u and n with marks: capitals of code page 437
    h.accept();
    EXPECT_EQ(code.view(), "\x9A\xA5-");
}

TEST_F(FormTest, NumericFieldsTakeOnlyNumberCharacters) {
    Window w = h.open(def);
    h.select(3);
    // The letter is refused with one bell and leaves no gap: "1", then "2", gives 12.
    term.type("1a2").key(ENTER);
    h.accept();
    EXPECT_EQ(number, 12);
    EXPECT_EQ(term.bells(), 1);
    EXPECT_EQ(at(7, 19, 5), "   12");
}

TEST_F(FormTest, CompletingPassesEveryStopRunningItsChecks) {
    // The name must be filled, since a blank required field would halt the completing pass at stop
    // 2.
    name = "CAROL";
    number = 5;
    code = "X";
    Window w = h.open(def);
    h.select(2);
    // Starts completing from the selected stop. Each accept then returns one stop further on with
    // key 0, so the caller can run its checks for that stop.
    h.select_all();
    std::vector<int> seen;
    for (int i = 0; i < 5; ++i) {
        h.accept();
        seen.push_back(h.current_stop());
        EXPECT_EQ(h.last_key(), 0);
    }
    // The hidden stop 5 and the pause stop 6 are passed like the fields, and the mode ends by
    // itself after the last stop.
    EXPECT_EQ(seen, (std::vector<int>{2, 3, 4, 5, 6}));
    EXPECT_FALSE(h.completing());
    EXPECT_EQ(term.pending(), 0u);   // no key was waited for
}

TEST_F(FormTest, CompletingStopsWhenAStopIsSelectedAgain) {
    name = "D";
    Window w = h.open(def);
    h.select(2);
    h.select_all();
    h.accept();
    EXPECT_EQ(h.current_stop(), 2);
    // Selecting a stop cancels completing, even when it is the stop just passed. The next accept
    // therefore waits for a real key.
    h.select(2);   // a check sends the cursor back
    EXPECT_FALSE(h.completing());
    term.key(ENTER);
    h.accept();
    EXPECT_EQ(h.current_stop(), 2);
    EXPECT_EQ(h.last_key(), ENTER);
}

TEST_F(FormTest, CompletingStopsAtABlankRequiredField) {
    Window w = h.open(def);
    h.select(2);
    h.select_all();
    term.type("E").key(ENTER);
    // Only the blank field stops the pass: once it has been filled by hand, completing stays off
    // and does not resume for the later stops.
    h.accept();   // the blank required field waits for input
    EXPECT_EQ(h.current_stop(), 2);
    EXPECT_EQ(h.last_key(), ENTER);
    EXPECT_FALSE(h.completing());
}

TEST_F(FormTest, AlertKeyEndsInputAtOnce) {
    Window w = h.open(def);
    h.alert_clear();
    h.alert_add(F8);
    // Two arguments add a whole range of key codes, one argument a single key.
    h.alert_add(CTRL_ESC, CTRL_ENTER);
    h.select(2);
    term.type("ab").key(F8);
    h.accept();
    EXPECT_EQ(h.current_stop(), 2);
    EXPECT_EQ(h.last_key(), F8);
    // An alert key still counts as leaving the stop, so a procedure that wants the user to stay
    // must select it again.
    EXPECT_EQ(h.next_stop(), 3);
    EXPECT_EQ(name.view(), "          ");          // the procedure updates if it wants
    // The typed text is held by the field, apart from the variable, until update copies it over. A
    // procedure can thus inspect or drop the input first.
    EXPECT_EQ(h.field_text(2), "ab        ");
    h.update(2);
    EXPECT_EQ(name.view(), "ab        ");
}

TEST_F(FormTest, PauseStopGoesOnWithAnyKeyButEscAndUp) {
    Window w = h.open(def);
    h.select(6);
    term.key('q');
    h.accept();
    EXPECT_EQ(h.current_stop(), 6);
    EXPECT_EQ(h.last_key(), 'q');
    // Esc goes back one stop: the hidden completion stop 5 completes.
    h.select(6);
    term.key(ESC);
    h.accept();
    // Stop 5 completes at once, so going back from the pause returns to the caller there instead
    // of travelling on to the data fields.
    EXPECT_EQ(h.current_stop(), 5);
    EXPECT_EQ(h.last_key(), ESC);
    h.select(6);
    term.key(UP);
    h.accept();
    EXPECT_EQ(h.current_stop(), 5);
}

TEST_F(FormTest, DisplayUpdateEraseAndFieldText) {
    Window w = h.open(def);
    name = "FRED";
    number = 77;
    // Variables changed after opening do not reach the screen by themselves; display copies them
    // into the fields.
    h.display();
    EXPECT_EQ(h.field_text(2), "FRED      ");
    EXPECT_EQ(at(7, 19, 5), "   77");
    // Erasing clears both the variable and what is shown, but only for the stops named: the name
    // survives until the range 2 to 4 is erased below.
    h.erase(3);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(at(7, 19, 5), "     ");
    EXPECT_EQ(name.view(), "FRED      ");
    h.erase(2, 4);
    EXPECT_EQ(name.view(), "          ");
    EXPECT_EQ(at(6, 19, 10), "          ");
}

TEST_F(FormTest, StopAndWindowGeometry) {
    Window w = h.open(def);
    // The rectangles are in screen positions, as row, column, height and width, where the width
    // comes from the field's format: ten characters for the name, five for the number.
    EXPECT_EQ(h.stop_rect(2), (Rect{6, 19, 1, 10}));
    EXPECT_EQ(h.stop_rect(3), (Rect{7, 19, 1, 5}));
    EXPECT_EQ(h.window_rect(), (Rect{5, 10, 8, 40}));
}

TEST_F(FormTest, FieldIsEditedInItsSelectedColour) {
    Window w = h.open(def);
    h.select(2);
    try {
        // With no key queued, accept throws as soon as it waits. That freezes the screen in its
        // editing state so that the colour and cursor can be read.
        h.accept();
    } catch (const platform::ScriptEnded&) {
    }
    EXPECT_EQ(term.attr(6, 19), attr(BLACK, LIGHTGREY));   // presented before the wait
    EXPECT_EQ(term.cursor().row, 6);
    EXPECT_EQ(term.cursor().col, 19);
}

// The colour a field is edited in: its own selected colour, else (flagged,
// none given, or one equal to its normal colour) the reverse of its normal
// colour, which has its display flags applied.
TEST_F(ScreenTest, SelectedColourOfAField) {
    const Attr screen_colour = attr(WHITE, BLUE);
    // Here normal is the colour expected right after opening and selected the one expected while
    // the field waits for a key.
    struct C {
        const char* what;
        Element field;
        Attr normal, selected;
    };
    Str<4> v;
    const C cases[] = {
        {"own selected colour", entry(1, 1, str(4), v, attr(YELLOW, RED), attr(BLACK, GREEN)),
         attr(YELLOW, RED), attr(BLACK, GREEN)},
        {"flagged: the reverse, whatever its own", entry(1, 1, str(4), v, attr(YELLOW, RED), attr(BLACK, GREEN)).sel_reverse(),
         attr(YELLOW, RED), reversed(attr(YELLOW, RED))},
        {"own equal to normal: the reverse", entry(1, 1, str(4), v, attr(YELLOW, RED), attr(YELLOW, RED)),
         attr(YELLOW, RED), reversed(attr(YELLOW, RED))},
        {"no colours: the screen's and its reverse", entry(1, 1, str(4), v),
         screen_colour, reversed(screen_colour)},
        {"bright: bit 3 set before the reverse", entry(1, 1, str(4), v, attr(LIGHTGREY, BLACK)).bright(),
         attr(WHITE, BLACK), reversed(attr(WHITE, BLACK))},
        {"blink: bit 7", entry(1, 1, str(4), v, attr(LIGHTGREY, BLACK), attr(BLACK, CYAN)).blink(),
         attr(LIGHTGREY, BLACK, true), attr(BLACK, CYAN)},
        {"reverse flag: the normal colour is reversed", entry(1, 1, str(4), v, attr(YELLOW, BLUE)).reverse(),
         reversed(attr(YELLOW, BLUE)), attr(YELLOW, BLUE)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScreenDef d{.colour = screen_colour, .rows = 3, .cols = 20, .row = 4, .col = 6,
                    .elements = {c.field, entry(2, 1, str(4), v)}};
        Window w = h.open(d);
        EXPECT_EQ(attr_at(4, 6), c.normal);
        // Empties the key script so that the accept below is sure to run out of keys while the
        // field is selected.
        term.clear_script();
        EXPECT_THROW(h.accept(), platform::ScriptEnded);
        EXPECT_EQ(term.attr(4, 6), c.selected);
        // The four-character field covers columns 6 to 9. Checking 9 and 10 shows that the
        // selected colour reaches the last column and stops there.
        EXPECT_EQ(term.attr(4, 9), c.selected);
        EXPECT_EQ(term.attr(4, 10), screen_colour);
    }
}

// ---- The line editor --------------------------------------------------------

struct EditCase {
    const char* start;
    std::vector<Code> keys;
    const char* result;
};

TEST_F(ScreenTest, LineEditorKeys) {
    // Each case starts with the cursor on the first character. Ctrl-Right moves to the start of
    // the next word, so X goes in before "def"; Backspace in the first column removes nothing, so
    // in the last case only Del takes a character.
    const EditCase cases[] = {
        {"abc", {END, 'd'}, "abcd"},
        {"abc", {HOME, 'x'}, "xabc"},                      // insert mode by default
        {"abc", {INS, 'x'}, "xbc"},                        // Ins switches to overwrite
        {"abc", {RIGHT, DEL}, "ac"},
        {"abc", {END, BACKSPACE}, "ab"},
        {"abc", {RIGHT, RIGHT, LEFT, 'Z'}, "aZbc"},
        {"abc def", {CTRL_HOME, 'q'}, "q"},
        {"abc def", {RIGHT, CTRL_END}, "a"},
        {"abc def", {CTRL_RIGHT, 'X'}, "abc Xdef"},
        {"abc def", {END, CTRL_LEFT, 'X'}, "abc Xdef"},
        {"ab", {HOME, SHIFT_SPACE}, " ab"},
        {"abc", {HOME, BACKSPACE, DEL}, "bc"},
    };
    for (const auto& c : cases) {
        // Eight characters are just enough for the longest result, "abc Xdef"; a narrower field
        // would refuse the inserted X.
        Str<8> v{c.start};
        ScreenDef d{.rows = 3, .cols = 20, .row = 1, .col = 1,
                    .elements = {entry(2, 2, str(8), v).insert()}};
        Window w = h.open(d);
        for (Code k : c.keys) term.key(k == INS && false ? k : k);
        term.key(ENTER);
        h.accept();
        // str() gives the text without its trailing padding, unlike view(), so the results can be
        // written unpadded.
        EXPECT_EQ(v.str(), c.result) << c.start;
    }
}

TEST_F(ScreenTest, InsertIntoAFullFieldBeepsAndOverwriteStopsAtTheEnd) {
    Str<3> v{"abc"};
    ScreenDef d{.rows = 3, .cols = 20, .row = 1, .col = 1,
                .elements = {entry(2, 2, str(3), v).insert(), entry(3, 2, str(3), v).overwrite()}};
    Window w = h.open(d);
    // Inserting into a full field is refused rather than pushing the last character out, so "abc"
    // stays whole.
    term.key('x').key(ENTER);
    h.accept();
    EXPECT_EQ(v.view(), "abc");
    EXPECT_EQ(term.bells(), 1);
    h.select(2);
    // Both entries share one variable, so this one starts on "abc": 1, 2 and 3 replace it and the
    // 4 is refused. The bell count is cumulative, hence 2.
    term.type("1234").key(ENTER);   // without leave-when-full a fourth character beeps
    h.accept();
    EXPECT_EQ(v.view(), "123");
    EXPECT_EQ(term.bells(), 2);
}

TEST_F(ScreenTest, LeftJustifyRemovesLeadingBlanks) {
    Str<6> v;
    ScreenDef d{.rows = 3, .cols = 20, .row = 1, .col = 1,
                .elements = {entry(2, 2, str(6), v).left()}};
    Window w = h.open(d);
    // The blanks are accepted while typing and removed when the field completes, in the variable
    // as well as on the screen.
    term.type("  ab").key(ENTER);
    h.accept();
    EXPECT_EQ(v.view(), "ab    ");
    EXPECT_EQ(at(2, 2, 6), "ab    ");
}

TEST_F(ScreenTest, DateFieldOverwriteStepsOverSeparatorsAndRefusesBadDates) {
    LONG d = date_from_ymd(2026, 1, 5);
    ScreenDef def{.rows = 3, .cols = 20, .row = 1, .col = 1,
                  .elements = {entry(2, 2, date_fmt(), &d).overwrite()}};
    Window w = h.open(def);
    EXPECT_EQ(at(2, 2, 8), " 1/05/26");
    // The digits 1 and 2 replace the month, the cursor jumps the slash, and 2 and 5 replace the
    // day. The year is not touched and stays 26.
    term.type("1225").key(ENTER);        // "12/25/26"
    h.accept();
    EXPECT_EQ(d, date_from_ymd(2026, 12, 25));
    h.select(1);
    term.type("99").key(ENTER);          // "99/25/26" is no date: beep, edit again
    term.key(CTRL_HOME).key(ENTER);      // cleared: no date
    h.accept();
    EXPECT_EQ(term.bells(), 1);
    // A cleared date field completes with 0, which stands for no date.
    EXPECT_EQ(d, 0);
}

TEST_F(ScreenTest, CalendarTypesIntoAFieldThroughTheQueue) {
    LONG d = date_from_ymd(2026, 3, 1);
    ScreenDef def{.rows = 3, .cols = 20, .row = 1, .col = 1,
                  .elements = {entry(2, 2, date_fmt(), &d).overwrite()}};
    Window w = h.open(def);
    // The first three keys leave an empty field with the cursor at its start, whatever was there
    // before, so the date that follows is not mixed with old digits.
    std::vector<Code> keys{END, HOME, CTRL_HOME};
    for (char c : std::string(" 7/04/26")) keys.push_back(static_cast<unsigned char>(c));
    // Three editing keys and eight characters make 11, which fits the type-ahead limit of 15. A
    // longer sequence would be cut short, so the returned count matters.
    EXPECT_EQ(h.put_keys(keys), 11);
    term.key(ENTER);
    h.accept();
    EXPECT_EQ(d, date_from_ymd(2026, 7, 4));
}

// ---- Choice fields -------------------------------------------------------------

struct ChoiceTest : ScreenTest {
    Str<3> fixed;
    // The items belong to the choice and are not stops: the choice is stop 1 and the entry after
    // them is stop 2. Both show the same variable.
    ScreenDef def{.colour = attr(WHITE, RED), .rows = 5, .cols = 30, .row = 2, .col = 2,
                  .elements = {
                      choice(2, 2, str(3), fixed, 0, attr(BLACK, LIGHTGREY)),
                      item(2, 7, "YES", 0, attr(BLACK, LIGHTGREY)),
                      item(2, 11, "NO", 0, attr(BLACK, LIGHTGREY)),
                      entry(4, 2, str(3), fixed),
                  }};
};

TEST_F(ChoiceTest, HighlightStartsOnTheMatchingItemElseTheFirst) {
    fixed = "NO";
    Window w = h.open(def);
    term.key(ENTER);
    h.accept();
    EXPECT_EQ(h.chosen_item(), 2);
    EXPECT_EQ(fixed.view(), "NO ");
    // No item matches this value, so the highlight falls back to the first one, and Enter replaces
    // "MAY" with that item's text.
    fixed = "MAY";
    h.display();
    h.select(1);
    term.key(ENTER);
    h.accept();
    EXPECT_EQ(h.chosen_item(), 1);
    EXPECT_EQ(fixed.view(), "YES");
    EXPECT_EQ(at(3, 3, 3), "YES");   // the field shows its variable
}

TEST_F(ChoiceTest, KeysMoveTheHighlight) {
    Window w = h.open(def);
    struct C { std::vector<Code> keys; int item; };
    // With two items the movement wraps both ways: Tab twice goes 1, 2, 1, and Up from the first
    // lands on the second. A letter jumps to the item starting with it, in either case.
    const C cases[] = {
        {{DOWN}, 2}, {{TAB, TAB}, 1}, {{RIGHT}, 2}, {{END}, 2}, {{END, HOME}, 1},
        {{UP}, 2}, {{LEFT, LEFT}, 1}, {{SHIFT_TAB}, 2}, {{'n'}, 2},
    };
    for (const auto& c : cases) {
        // A blank value matches no item, so each case starts from item 1 and not from the previous
        // case's choice.
        fixed.clear();
        h.display();
        h.select(1);
        for (Code k : c.keys) term.key(k);
        term.key(ENTER);
        h.accept();
        EXPECT_EQ(h.chosen_item(), c.item);
    }
}

TEST_F(ChoiceTest, HighlightUsesTheItemsSelectedColour) {
    Window w = h.open(def);
    term.key(DOWN);
    // Enter is left out on purpose: the accept ends while the highlight is still on the second
    // item.
    EXPECT_THROW(h.accept(), platform::ScriptEnded);
    EXPECT_EQ(term.attr(3, 12), attr(BLACK, LIGHTGREY));   // "NO" highlighted
    EXPECT_EQ(term.attr(3, 8), attr(WHITE, RED));          // "YES" normal
}

TEST_F(ChoiceTest, AFieldDropsItsHighlightAMenuKeepsIt) {
    Window w = h.open(def);
    term.keys({DOWN, ENTER});
    h.accept();
    EXPECT_EQ(attr_at(3, 12), attr(WHITE, RED));   // the form field shows its value instead
    EXPECT_EQ(at(3, 3, 3), "NO ");
    Str<8> pick;
    ScreenDef menu{.rows = 4, .cols = 12, .row = 10, .col = 10,
                   .elements = {choice(1, 1, Format{}, pick), item(2, 2, " One  "), item(3, 2, " Two  ")}};
    Window m = h.open(menu);
    term.keys({DOWN, ENTER});
    h.accept();
    EXPECT_EQ(h.chosen_item(), 2);
    // The item's text is stored as written, with its leading blank, and padded to the variable's
    // width.
    EXPECT_EQ(pick.view(), " Two    ");
    EXPECT_EQ(attr_at(12, 11), reversed(DEFAULT_ATTR));   // the bar stays while the item runs
}

TEST_F(ChoiceTest, EscGoesBackOneStop) {
    Window w = h.open(def);
    h.select(2);
    term.key(UP);               // entry 2 -> choice 1
    term.key(ESC);              // choice 1 -> back (stays at stop 1, the first)
    term.key(ENTER);
    // One accept covers all three keys; neither move back returns to the caller.
    h.accept();
    EXPECT_EQ(h.current_stop(), 1);
    EXPECT_EQ(h.last_key(), ENTER);
}

// Stops and items that take their colour from beneath keep the colour that
// lay beneath when the screen opened: the highlight they are drawn in while
// selected is not taken for it.
TEST_F(ScreenTest, ColourFromBeneathSurvivesTheHighlight) {
    const Attr under = attr(YELLOW, CYAN);
    h.colour_area(1, 1, 25, 80, under);
    Str<6> v;
    Str<8> pick;
    ScreenDef form{.colour_beneath = true, .rows = 3, .cols = 20, .row = 2, .col = 2,
                   .elements = {entry(1, 1, str(6), v)}};
    {
        Window w = h.open(form);
        term.type("a");
        EXPECT_THROW(h.accept(), platform::ScriptEnded);
        EXPECT_EQ(term.attr(2, 2), reversed(under));   // edited in the reverse of its colour
        // The "a" survived the interrupted accept, but the cursor starts at the front again. End
        // is needed to put "b" after it.
        term.keys({END, 'b', ENTER});
        h.accept();
        EXPECT_EQ(v.view(), "ab    ");
        EXPECT_EQ(attr_at(2, 2), under);                // and back in its colour after
    }
    ScreenDef menu{.rows = 4, .cols = 12, .row = 10, .col = 10,
                   .elements = {choice(1, 1, Format{}, pick), item(2, 2, " One  ").beneath(),
                                item(3, 2, " Two  ").beneath(), item(4, 2, " Three").beneath()}};
    h.colour_area(10, 10, 4, 12, under);
    Window m = h.open(menu);
    EXPECT_EQ(attr_at(11, 11), DEFAULT_ATTR);           // the window's own colour lies beneath
    // The highlight goes 1, 2, 3, 2, so every item is highlighted and left at least once before
    // the choice. An item that remembered its highlight as its own colour would show it in the
    // checks below.
    term.keys({DOWN, DOWN, UP, ENTER});
    h.accept();
    EXPECT_EQ(h.chosen_item(), 2);
    EXPECT_EQ(attr_at(11, 11), DEFAULT_ATTR);           // items left are drawn as before
    EXPECT_EQ(attr_at(13, 11), DEFAULT_ATTR);
    EXPECT_EQ(attr_at(12, 11), reversed(DEFAULT_ATTR)); // the bar stays on the chosen one
}

// ---- Key mapping, type-ahead, peek -------------------------------------------------

TEST_F(ScreenTest, KeyMappingDeliversTheSecondKeyOfAPair) {
    h.map_key(F10, CTRL_ENTER);
    h.map_key(KP_STAR, ESC);
    // Only the mapped keys change; the "a" passes through as typed.
    term.keys({F10, KP_STAR, 'a'});
    EXPECT_EQ(h.read_key(), CTRL_ENTER);
    EXPECT_EQ(h.read_key(), ESC);
    EXPECT_EQ(h.read_key(), 'a');
    h.map_key(F10, F10);   // mapping to itself removes the pair
    term.key(F10);
    EXPECT_EQ(h.read_key(), F10);
    EXPECT_EQ(h.last_key(), F10);
}

TEST_F(ScreenTest, TypeAheadHoldsFifteenKeysAndComesFirst) {
    std::vector<Code> keys(20, 'x');
    // Twenty keys are offered and fifteen taken. The call reports how many fitted and drops the
    // rest, and a further single key returns 0.
    EXPECT_EQ(h.put_keys(keys), TYPEAHEAD_LIMIT);
    EXPECT_EQ(h.typeahead(), 15);
    EXPECT_EQ(h.put_key('y'), 0);
    term.key('t');
    // Queued keys come before the "t" from the terminal, although that was already waiting.
    for (int i = 0; i < 15; ++i) EXPECT_EQ(h.read_key(), 'x');
    EXPECT_EQ(h.read_key(), 't');
    EXPECT_THROW(h.read_key(), platform::ScriptEnded);
}

TEST_F(ScreenTest, PeekLooksWithoutTaking) {
    // An empty script does not raise ScriptEnded here, because peeking never waits.
    EXPECT_EQ(h.peek_key(), 0);   // nothing waiting, no wait
    term.key('k');
    EXPECT_EQ(h.peek_key(), 'k');
    EXPECT_EQ(h.peek_key(), 'k');
    EXPECT_EQ(h.read_key(), 'k');
    EXPECT_EQ(h.peek_key(), 0);
}

TEST_F(ScreenTest, AlertSetHoldsSixteenRanges) {
    // A single key uses up a whole range entry, so codes 1000 to 1015 fill the set and the
    // seventeenth add is refused without changing it.
    for (int i = 0; i < MAX_ALERT_RANGES; ++i) EXPECT_TRUE(h.alert_add(1000 + i));
    EXPECT_FALSE(h.alert_add(2000));
    EXPECT_TRUE(h.is_alert(1015));
    EXPECT_FALSE(h.is_alert(2000));
    h.alert_clear();
    EXPECT_FALSE(h.is_alert(1000));
    EXPECT_TRUE(h.alert_add(F2, F9));
    // F5 was never added by itself; it matches because it lies between F2 and F9.
    EXPECT_TRUE(h.is_alert(F5));
}

TEST_F(ScreenTest, IdleHookRunsWhileWaiting) {
    int runs = 0;
    h.set_idle([&] { h.show(1, 70, std::to_string(++runs)); }, 1000);
    // The scripted pause of 3,500 ms makes the hook due at 1,000, 2,000 and 3,000, so it runs
    // three times before the key arrives.
    term.pause_ms(3500).key('a');
    EXPECT_EQ(h.read_key(), 'a');
    EXPECT_EQ(runs, 3);
    // Screen columns count from 1 and the row string from 0, so column 70 is index 69.
    EXPECT_EQ(term.row(1).substr(69, 1), "3");   // presented after the idle run
    h.clear_idle();
    term.pause_ms(5000).key('b');
    EXPECT_EQ(h.read_key(), 'b');
    EXPECT_EQ(runs, 3);
}

// Keys arriving more often than the interval do not hold the idle procedure
// back: the status clock keeps time while someone types.
TEST_F(ScreenTest, IdleHookKeepsItsIntervalWhileKeysKeepComing) {
    int runs = 0;
    h.set_idle([&] { ++runs; }, 1000);
    for (char c : std::string("abcde")) term.pause_ms(550).key(c);   // 2,750 ms in all
    for (char c : std::string("abcde")) EXPECT_EQ(h.read_key(), c);
    // The last key arrives at 2,750 ms, before a third run would be due at 3,000.
    EXPECT_EQ(runs, 2) << "due at 1,000 and 2,000 ms, though no gap between keys reaches 1,000";
    EXPECT_EQ(term.waited_ms(), 2750);
}

// Watches run beside the idle procedure, each at its own interval, for as
// long as they are held; one may end itself from inside.
TEST_F(ScreenTest, WatchesRunWhileWaitingBesideTheIdleProcedure) {
    int idle = 0, fast = 0, slow = 0, once = 0;
    h.set_idle([&] { ++idle; }, 1000);
    // Declared before the watch is added because the procedure reads it when it runs, by which
    // time add_watch has returned and filled it in.
    int once_id = 0;
    {
        KeyWaitWatch a(h, [&] { h.show(1, 70, std::to_string(++fast)); }, 500);
        KeyWaitWatch b(h, [&] { ++slow; }, 1500);
        // Due at 200 ms, it removes itself on that first run. Without the removal it would run
        // about sixteen times in 3,200 ms.
        once_id = h.add_watch([&] { ++once; h.remove_watch(once_id); }, 200);
        term.pause_ms(3200).key('a');
        EXPECT_EQ(h.read_key(), 'a');
        EXPECT_EQ(idle, 3);
        // In 3,200 ms the 500 ms watch is due six times, the last at 3,000, and the 1,500 ms watch
        // twice, at 1,500 and 3,000.
        EXPECT_EQ(fast, 6);
        EXPECT_EQ(slow, 2);
        EXPECT_EQ(once, 1);
        EXPECT_EQ(term.row(1).substr(69, 1), "6");   // presented after the watch ran
    }
    // Both held watches ended with the block, so their counts stand still. The idle procedure
    // keeps its own schedule and is due at 4,000, 5,000 and 6,000 within the 6,200 ms, which
    // brings it to six.
    term.pause_ms(3000).key('b');
    EXPECT_EQ(h.read_key(), 'b');
    EXPECT_EQ(fast, 6);
    EXPECT_EQ(slow, 2);
    EXPECT_EQ(idle, 6);
    h.clear_idle();
}

}  // namespace
}  // namespace kova::screen::testing
