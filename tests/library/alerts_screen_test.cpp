// Alert sets, the start-up key mapping, hot-key jumps through a form's
// fields, the table locators on the last key, the "Searching" box and the
// status display.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "messages_fixture.h"

namespace kova {
namespace {

using testing_screen::InteractionScreen;

// ---- Alert sets ---------------------------------------------------------------------

TEST_F(InteractionScreen, AlertRanges) {
    enum Set { MENU, MENU_ARROWS, FORM, FORM_UP_TAB, FORM_SEARCH, TABLE, TABLE_UPDOWN, N };
    auto apply = [&](int s) {
        ACTION = 0;
        switch (s) {
        case MENU: MENUALERT_(); break;
        case MENU_ARROWS: MENUALERT_(1); break;
        case FORM: FORMALERT_(0, 0); break;
        case FORM_UP_TAB: FORMALERT_(1, 1); break;
        case FORM_SEARCH: ACTION = 8; FORMALERT_(0, 0); break;
        case TABLE: TABLEALERT_(0); break;
        case TABLE_UPDOWN: TABLEALERT_(1); break;
        }
    };
    struct Row {
        key::Code k;
        const char* in;   // one letter per set, in the order above: x = alert, . = not
    } rows[] = {
        {'a', "......."},
        {' ', "......."},
        {key::ESC, "......."},
        {key::ENTER, "....x.."},
        {key::BACKSPACE, "xx...xx"},
        {key::TAB, "...x.xx"},
        {key::KP_STAR, "xx...xx"},
        {key::HOME, "......."},
        {key::UP, "...x..x"},
        {key::PGUP, "xx...xx"},
        {key::KP_MINUS, "xx...xx"},
        {key::LEFT, ".x...xx"},
        {key::RIGHT, ".x...xx"},
        {key::KP_PLUS, "xx...xx"},
        {key::END, "......."},
        {key::DOWN, "....x.x"},
        {key::PGDN, "xx...xx"},
        {key::INS, "xx...xx"},
        {key::DEL, "xx...xx"},
        {key::SHIFT_ESC, "xxxxxxx"},
        {key::SHIFT_BACKSPACE, "xxxxxxx"},
        {key::SHIFT_TAB, "..xxxxx"},   // inside 273..282 of every form set
        {key::SHIFT_KP_MINUS, "xxxxxxx"},
        {key::CTRL_ESC, "xxxxxxx"},
        {key::CTRL_ENTER, "xxxxxxx"},
        {key::CTRL_PRTSC, "xxxxxxx"},
        {key::CTRL_HOME, "xx...xx"},
        {key::CTRL_PGUP, "xxxxxxx"},
        {key::CTRL_LEFT, "xx...xx"},
        {key::CTRL_END, "xx...xx"},
        {key::CTRL_PGDN, "xxxxxxx"},
        {key::SHIFT_SPACE, "xx...xx"},
        {key::CTRL_SPACE, "xxxxxxx"},
        {key::ctrl('A'), "xxxxxxx"},
        {key::ctrl('Z'), "xxxxxxx"},
        {key::ctrl('['), "xxxxxxx"},
        {key::ctrl('\\'), "xx...xx"},
        {key::ctrl(']'), "xxxxxxx"},
        {key::alt('D'), "xxxxxxx"},
        {key::F1, "xxxxxxx"},
        {key::F10, "xxxxxxx"},
        {key::alt_f(4), "xxxxxxx"},
        {key::shift_f(12), "xxxxxxx"},
        {key::shift_f(12) + 1, "......."},
    };
    for (int s = 0; s < N; ++s) {
        apply(s);
        for (const auto& r : rows)
            EXPECT_EQ(h.is_alert(r.k), r.in[s] == 'x') << "set " << s << " key " << r.k;
    }
}

TEST_F(InteractionScreen, AlertKeyEndsInputOnAForm) {
    Str<10> v;
    screen::ScreenDef def{.rows = 3, .cols = 20, .row = 5, .col = 5,
                          .elements = {screen::entry(2, 2, screen::str(10), v)}};
    auto win = h.open(def);
    FORMALERT_(0, 0);
    term.type("ab").key(key::alt('D'));
    h.accept();
    EXPECT_EQ(h.last_key(), key::alt('D'));
    EXPECT_EQ(h.current_stop(), 1);
}

// ---- Key mapping ----------------------------------------------------------------------

TEST_F(InteractionScreen, ExtraKeysMapsAndUnmaps) {
    EXTRAKEYS_(XKEY_ACCEPT, XKEY_CANCEL, XKEY_ESCAPE);
    EXPECT_EQ(h.mapped(key::F10), KEY_CTRLENTER);
    EXPECT_EQ(h.mapped(key::F2), KEY_CTRLESC);
    EXPECT_EQ(h.mapped(key::KP_STAR), key::ESC);
    EXPECT_EQ(EXTRAKEY_ACCEPT, key::F10);

    EXTRAKEYS_(0);   // only the first slot: F10 is itself again
    EXPECT_EQ(h.mapped(key::F10), key::F10);
    EXPECT_EQ(h.mapped(key::F2), KEY_CTRLESC);
    EXPECT_EQ(h.mapped(key::KP_STAR), key::ESC);
    EXPECT_EQ(EXTRAKEY_ACCEPT, 0);

    EXTRAKEYS_(std::nullopt, key::F3);   // a new cancel key replaces F2
    EXPECT_EQ(h.mapped(key::F2), key::F2);
    EXPECT_EQ(h.mapped(key::F3), KEY_CTRLESC);
    EXPECT_EQ(h.mapped(key::KP_STAR), key::ESC);

    // Keys read from the terminal arrive mapped.
    term.key(key::F3).key(key::KP_STAR);
    EXPECT_EQ(h.read_key(), KEY_CTRLESC);
    EXPECT_EQ(h.read_key(), key::ESC);
    EXTRAKEYS_(0, 0, 0);
    EXPECT_EQ(h.mapped(key::F3), key::F3);
    EXPECT_EQ(h.mapped(key::KP_STAR), key::KP_STAR);
}

// ---- Hot keys -------------------------------------------------------------------------

// A form of six stops like the problem form's first ones: stop 1 hidden,
// 2..6 entries. The loop runs the form's per-stop check after every input
// and the two hot keys Alt-D (stop 2) and Alt-A (stop 5); it ends on Esc
// from stop 6 or when the script runs dry.
struct HotForm {
    InteractionScreen& t;
    Str<6> f[7];
    screen::ScreenDef def;
    std::map<int, int> checks;          // stop -> how often its check ran
    std::vector<key::Code> seen;        // last key the form saw after each input
    std::vector<int> stops;             // where each input ended

    explicit HotForm(InteractionScreen& t) : t(t) {
        def.rows = 10;
        def.cols = 30;
        def.row = 2;
        def.col = 2;
        def.elements.push_back(screen::hidden(1, 1));
        for (int i = 2; i <= 6; ++i) def.elements.push_back(screen::entry(i, 3, screen::str(6), f[i]));
    }
    void run(int steps) {
        for (int n = 0; n < steps; ++n) {
            HOTSTOP_();
            FORMALERT_(0, 0);
            t.h.accept();
            const int s = t.h.current_stop();
            stops.push_back(s);
            ++checks[s];
            HOT_(key::alt('D'), 2);
            HOT_(key::alt('A'), 5);
            seen.push_back(t.h.last_key());
        }
    }
};

TEST_F(InteractionScreen, HotKeyBackwardSelectsTheFieldDirectly) {
    HotForm form(*this);
    auto win = h.open(form.def);
    // Enter through stops 2, 3, 4; on stop 5 Alt-D.
    term.keys({key::ENTER, key::ENTER, key::ENTER, key::alt('D')});
    form.run(5);   // 1 (hidden), 2, 3, 4, 5
    EXPECT_EQ(form.stops, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(FIELD_JUMP, 1);
    EXPECT_EQ(h.next_stop(), 2);
    EXPECT_EQ(HOT_TARGET, 0);
    term.type("x").key(key::ENTER);
    form.run(1);
    EXPECT_EQ(form.stops.back(), 2);
    EXPECT_EQ(form.f[2].str(), "x");
}

TEST_F(InteractionScreen, HotKeyForwardRunsTheChecksInBetween) {
    HotForm form(*this);
    auto win = h.open(form.def);
    // On stop 2, Alt-A heads for stop 5: stops 3 and 4 are passed with their
    // checks, input stops on 5 and the form sees a blank as the last key.
    term.key(key::alt('A'));
    form.run(2);   // 1 (hidden), 2 with Alt-A
    EXPECT_EQ(HOT_TARGET, 5);
    EXPECT_TRUE(h.completing());
    form.run(3);   // 3, 4, 5 passed without keys
    EXPECT_EQ(form.stops, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(form.checks[3], 1);
    EXPECT_EQ(form.checks[4], 1);
    HOTSTOP_();    // the top of the next round
    EXPECT_EQ(HOT_TARGET, 0);
    EXPECT_EQ(h.last_key(), ' ');
    EXPECT_FALSE(h.completing());
    EXPECT_EQ(h.next_stop(), 5);
    term.type("here").key(key::ENTER);
    FORMALERT_(0, 0);
    h.accept();
    EXPECT_EQ(h.current_stop(), 5);
    EXPECT_EQ(form.f[5].str(), "here");
}

TEST_F(InteractionScreen, HotKeyFromTheFirstStop) {
    // Pressed on stop 1 (a visible field here) the jump to stop 2 runs
    // forward through stop 1 to stop 2 and stops there.
    Str<6> a, b, c;
    screen::ScreenDef def{.rows = 6, .cols = 20, .row = 3, .col = 3,
                          .elements = {screen::entry(1, 2, screen::str(6), a), screen::entry(2, 2, screen::str(6), b),
                                       screen::entry(3, 2, screen::str(6), c)}};
    auto win = h.open(def);
    std::vector<int> stops;
    std::vector<key::Code> seen;
    term.key(key::alt('D'));
    for (int n = 0; n < 2; ++n) {
        HOTSTOP_();
        FORMALERT_(0, 0);
        h.accept();
        stops.push_back(h.current_stop());
        HOT_(key::alt('D'), 2);
    }
    HOTSTOP_();
    EXPECT_EQ(stops, (std::vector<int>{1, 2}));
    EXPECT_EQ(h.last_key(), ' ');
    EXPECT_EQ(h.next_stop(), 2);
    EXPECT_EQ(HOT_TARGET, 0);
}

TEST_F(InteractionScreen, HotKeyRunStoppedByARequiredFieldIsDropped) {
    Str<6> a, b, c, d;
    screen::ScreenDef def{.rows = 6, .cols = 20, .row = 3, .col = 3,
                          .elements = {screen::entry(1, 2, screen::str(6), a),
                                       screen::entry(2, 2, screen::str(6), b).required(),
                                       screen::entry(3, 2, screen::str(6), c), screen::entry(4, 2, screen::str(6), d)}};
    auto win = h.open(def);
    term.key(key::alt('X'));
    FORMALERT_(0, 0);
    h.accept();
    HOT_(key::alt('X'), 4);
    EXPECT_EQ(HOT_TARGET, 4);
    // Stop 2 cannot be passed blank: the handler stops the run and takes input there.
    term.type("v").key(key::ENTER);
    HOTSTOP_();
    h.accept();
    EXPECT_EQ(h.current_stop(), 2);
    HOTSTOP_();
    EXPECT_EQ(HOT_TARGET, 0);      // no jump left pending to fire later
    EXPECT_FALSE(h.completing());
    EXPECT_EQ(h.next_stop(), 3);
}

TEST_F(InteractionScreen, HotKeyIgnoresOtherKeys) {
    HotForm form(*this);
    auto win = h.open(form.def);
    term.key(key::alt('Q'));
    form.run(2);
    EXPECT_EQ(FIELD_JUMP, 0);
    EXPECT_EQ(HOT_TARGET, 0);
    EXPECT_EQ(h.next_stop(), 3);
}

// ---- Locators ---------------------------------------------------------------------------

TEST_F(InteractionScreen, LocateBreakLooksAtTheWaitingKey) {
    LONG active = 1, inactive = 0;
    EXPECT_EQ(LOCATEBREAK_(active), 0);   // nothing waiting
    struct Case {
        key::Code k;
        int expect;
    } cases[] = {{'a', 1}, {' ', 1}, {254, 1}, {key::BACKSPACE, 1}, {key::ENTER, 0},
                 {key::ESC, 0}, {key::DOWN, 0}, {255, 0}};
    for (const auto& c : cases) {
        h.clear_typeahead();
        h.put_key(c.k);
        EXPECT_EQ(LOCATEBREAK_(active), c.expect) << c.k;
        EXPECT_EQ(LOCATEBREAK_(inactive), 0);
        EXPECT_EQ(h.typeahead(), 1);   // looked at, not taken
    }
    h.clear_typeahead();
    term.one_key_per_wait(false);
    term.key('q');   // a key already typed at the terminal counts as waiting
    EXPECT_EQ(LOCATEBREAK_(active), 1);
    EXPECT_EQ(h.read_key(), 'q');
}

TEST_F(InteractionScreen, LocatorsUseTheLastKey) {
    double result = 0;
    h.set_last_key('3');
    EXPECT_EQ(RJUSTLOCATE_(12, result), 123);
    EXPECT_EQ(result, 123);
    h.set_last_key(key::ENTER);
    EXPECT_EQ(RJUSTLOCATE_(12, result), 0);
    EXPECT_EQ(result, 0);

    Str<10> loc;
    SHORT len = 0;
    for (key::Code k : {'S', 'M', 'I'}) {
        h.set_last_key(k);
        LJUSTLOCATE_(loc, len);
    }
    EXPECT_EQ(loc.str(), "SMI");
    EXPECT_EQ(len, 3);
    h.set_last_key(key::BACKSPACE);
    LJUSTLOCATE_(loc, len);
    EXPECT_EQ(loc.str(), "SM");
    h.set_last_key(key::LEFT);
    LJUSTLOCATE_(loc, len);
    EXPECT_TRUE(loc.blank());
    EXPECT_EQ(len, 0);
}

// ---- The "Searching" box -------------------------------------------------------------------

TEST_F(InteractionScreen, SearchingBoxSpins) {
    {
        SearchingBox box;
        EXPECT_EQ(now(12, 36, 9), "Searching");
        EXPECT_EQ(h.cell(12, 36).attr, 0x74);
        EXPECT_EQ(h.cell(11, 32).ch, 219);
        EXPECT_EQ(h.cell(13, 50).ch, 219);
        EXPECT_EQ(h.cell(14, 40).attr & 0xF0, 0);   // its shadow
        const uint8_t expect[] = {196, '\\', '|', '/', 196};
        for (uint8_t e : expect) {
            box.spin();
            EXPECT_EQ(h.cell(12, 34).ch, e);
            EXPECT_EQ(static_cast<uint8_t>(box.mark[0]), e);
        }
    }
    EXPECT_TRUE(screen_restored());
}

// ---- Status display ---------------------------------------------------------------------------

TEST_F(InteractionScreen, ClockDrawsOnlyTheItemsSwitchedOn) {
    auto saved = free_memory_source;
    free_memory_source = [](int) -> int64_t { return 512 * 1024; };
    h.set_cursor(7, 9);
    h.set_cursor_shape(platform::CursorShape::block);
    CLOCK_();
    EXPECT_TRUE(screen_restored());   // all four off: nothing drawn

    SHOW_MEMORY = 1;
    CLOCK_();
    EXPECT_EQ(now(25, 68, 11), " 512K Free ");
    for (int c = 68; c <= 78; ++c) EXPECT_EQ(h.cell(25, c).attr, 0x5F) << c;
    EXPECT_EQ(h.cell(25, 67), backdrop[24 * 80 + 66]);
    EXPECT_EQ(h.cell(25, 79), backdrop[24 * 80 + 78]);
    EXPECT_EQ(h.cursor().row, 7);
    EXPECT_EQ(h.cursor().col, 9);
    EXPECT_EQ(h.cursor().shape, platform::CursorShape::block);

    struct Mem {
        int64_t bytes;
        const char* text;
    } mems[] = {{0, "   0K Free "}, {1023, "   0K Free "}, {7 * 1024, "   7K Free "},
                {999 * 1024, " 999K Free "}, {-1, "   0K Free "}};
    for (const auto& m : mems) {
        free_memory_source = [&](int) { return m.bytes; };
        CLOCK_();
        EXPECT_EQ(now(25, 68, 11), m.text);
    }
    // A figure of more digits is shown whole, still never past column 80.
    free_memory_source = [](int) -> int64_t { return int64_t{123456} * 1024; };
    CLOCK_();
    EXPECT_EQ(now(25, 68, 13), " 123456K Free");   // the closing blank falls off at column 80
    free_memory_source = saved;
}

TEST_F(InteractionScreen, ClockDateTimeAndPath) {
    platform::set_clock(platform::LocalTime{2026, 1, 5, 9, 5, 0, 0, 1});
    SHOW_DATE = SHOW_TIME = 1;
    CLOCK_();
    EXPECT_EQ(now(1, 3, 10), "  1/05/26 ");
    EXPECT_EQ(now(1, 70, 9), "  9:05AM ");
    EXPECT_EQ(h.cell(1, 3).attr, 0x5F);
    EXPECT_EQ(h.cell(1, 78).attr, 0x5F);
    struct Case {
        int hour, minute;
        const char* text;
    } times[] = {{0, 15, "12:15AM"}, {12, 30, "12:30PM"}, {13, 0, " 1:00PM"}, {23, 59, "11:59PM"}, {11, 59, "11:59AM"}};
    for (const auto& c : times) {
        platform::set_clock(platform::LocalTime{1999, 12, 31, c.hour, c.minute, 0, 0, 5});
        EXPECT_EQ(status_time_text(), c.text);
        EXPECT_EQ(status_date_text(), "12/31/99");
    }
    SHOW_DATE = SHOW_TIME = 0;
    SHOW_PATH = 1;
    CLOCK_();
    std::string path = status_path_text();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(now(25, 3, 1), " ");
    EXPECT_EQ(now(25, 4, std::min<int>(path.size(), 77)), path.substr(0, 77));
}

TEST_F(InteractionScreen, ClockItemsInTheDefaultColourAndMovedItems) {
    auto saved_item = MEMORY_ITEM;
    auto saved = free_memory_source;
    free_memory_source = [](int) -> int64_t { return 64 * 1024; };
    SHOW_MEMORY = 1;
    MEMORY_ITEM = {3, 10, -1, 5};   // negative foreground: the colour already there
    CLOCK_();
    EXPECT_EQ(now(3, 10, 11), "  64K Free ");
    for (int c = 10; c <= 20; ++c) EXPECT_EQ(h.cell(3, c).attr, backdrop[2 * 80 + c - 1].attr);
    MEMORY_ITEM = saved_item;
    free_memory_source = saved;
}

TEST_F(InteractionScreen, IdleRunsTheClockWhileWaitingForAKey) {
    auto saved = free_memory_source;
    free_memory_source = [](int) -> int64_t { return 300 * 1024; };
    SHOW_MEMORY = 1;
    register_idle_();
    term.pause_ms(1500).key('k');
    EXPECT_EQ(h.read_key(), 'k');
    EXPECT_EQ(now(25, 68, 11), " 300K Free ");
    h.clear_idle();
    IDLE_ON = 0;
    register_idle_();   // switched off: not registered
    IDLE_ON = 1;
    free_memory_source = saved;
}

TEST_F(InteractionScreen, StatusDisplaySuspendedRestoresOnExceptions) {
    SHOW_DATE = 1;
    SHOW_PATH = 1;
    try {
        StatusDisplaySuspended s;
        EXPECT_EQ(SHOW_DATE + SHOW_TIME + SHOW_PATH + SHOW_MEMORY, 0);
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(SHOW_DATE, 1);
    EXPECT_EQ(SHOW_PATH, 1);
    EXPECT_EQ(SHOW_TIME, 0);
}

TEST(FreeMemory, RealSourcesAnswer) {
    EXPECT_GE(free_memory_source(0), 0);
    EXPECT_GT(free_memory_source(1), 0);
}

}  // namespace
}  // namespace kova

namespace kova {
namespace {

using testing_screen::InteractionScreen;

// A check that sends input back while a hot-key run is under way ends the
// run there: the jump is dropped and input goes where the check sent it,
// and a later stop on the old target is not taken for the jump's arrival.
TEST_F(InteractionScreen, HotKeyRunSentBackByACheckIsDropped) {
    Str<6> f[6];
    screen::ScreenDef def{.rows = 8, .cols = 20, .row = 3, .col = 3};
    def.elements.push_back(screen::hidden(1, 1));
    for (int i = 2; i <= 5; ++i) def.elements.push_back(screen::entry(i, 2, screen::str(6), f[i]));
    auto win = h.open(def);
    std::vector<int> stops;
    auto round = [&] {
        HOTSTOP_();
        FORMALERT_(0, 0);
        h.accept();
        const int s = h.current_stop();
        stops.push_back(s);
        if (s == 3 && f[3].blank()) h.select(2);   // the check of stop 3 refuses a blank
        HOT_(key::alt('A'), 5);
    };
    term.key(key::alt('A'));
    round();   // 1 (hidden)
    round();   // 2: Alt-A heads for 5
    EXPECT_EQ(HOT_TARGET, 5);
    round();   // 3 passed, its check sends input back to 2
    HOTSTOP_();
    EXPECT_EQ(HOT_TARGET, 0);
    EXPECT_FALSE(h.completing());
    EXPECT_EQ(h.next_stop(), 2);
    // The user goes on by hand: Enter on 2, types on 3, Enter on 4 and 5.
    term.key(key::ENTER).type("x").key(key::ENTER).key(key::ENTER).key(key::ENTER);
    for (int n = 0; n < 4; ++n) round();
    EXPECT_EQ(stops, (std::vector<int>{1, 2, 3, 2, 3, 4, 5}));
    EXPECT_EQ(h.last_key(), key::ENTER);   // the Enter on 5 is the form's, not a blank
    HOTSTOP_();
    EXPECT_EQ(h.next_stop(), 6);
}

}  // namespace
}  // namespace kova
