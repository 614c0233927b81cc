// The standard scrolling table over trouble codes: paging, the one-row
// scroll, collapsed type-ahead, locators, pick mode, adds of every kind,
// deletes, leave keys and re-entry.
#include <algorithm>

#include "forms_fixture.h"
#include "records/store_fixture.h"

namespace kova::forms::testing {
namespace {

using namespace kova::key;

// What the table showed at one pass (just before it waited for a key).
struct Shot {
    std::vector<std::string> codes;   // the eight rows' codes
    int bar = 0;                      // the bar row
    char top_left = 0, bottom_left = 0, top_right = 0, bottom_right = 0;
    std::string row25;
};

struct TableCase : FormsTest {
    std::vector<Shot> shots;
    int rows_drawn = 0;

    void SetUp() override {
        FormsTest::SetUp();
        table_plan_in_use.draw_counter = [this](TableRun& run) {
            if (h.next_stop() != 3) return;   // passing the hidden stops
            Shot s;
            s.codes = table_codes();
            s.bar = run.bar();
            s.top_left = static_cast<char>(h.cell(12, 25).ch);
            s.bottom_left = static_cast<char>(h.cell(19, 25).ch);
            s.top_right = static_cast<char>(h.cell(12, 62).ch);
            s.bottom_right = static_cast<char>(h.cell(19, 62).ch);
            s.row25 = h.row_text(25);
            shots.push_back(s);
        };
        auto show = table_plan_in_use.show_row;
        table_plan_in_use.show_row = [this, show](const PageRow& r) {
            ++rows_drawn;
            show(r);
        };
    }

    static std::vector<std::string> codes(int from, int n) {
        std::vector<std::string> v;
        for (int i = 0; i < 8; ++i) {
            char c[8];
            std::snprintf(c, sizeof c, "%03d", from + i);
            v.push_back(i < n ? std::string(c) : std::string("   "));
        }
        return v;
    }
    static std::vector<std::string> rows(std::initializer_list<const char*> cs) {
        std::vector<std::string> v;
        for (const char* c : cs) v.push_back(std::string(c).append(3 - std::string(c).size(), ' '));
        while (v.size() < 8) v.push_back("   ");
        return v;
    }
};

TEST_F(TableCase, PagesThroughAHundredRecordsWithCornerMarks) {
    add_numbered(120);
    term.keys({PGDN, PGDN, CTRL_PGDN, PGUP, CTRL_PGUP, PGUP, ESC});
    TESTTABLE();
    EXPECT_EQ(term.pending(), 0u);
    ASSERT_EQ(shots.size(), 7u);
    EXPECT_EQ(shots[0].codes, codes(0, 8));
    EXPECT_EQ(shots[0].bar, 1);
    EXPECT_EQ(shots[0].top_left, ' ');            // nothing above the first page
    EXPECT_EQ(shots[0].top_right, ' ');
    EXPECT_EQ(shots[0].bottom_left, '\x19');      // more below
    EXPECT_EQ(shots[0].bottom_right, '\x19');
    EXPECT_EQ(shots[1].codes, codes(8, 8));
    EXPECT_EQ(shots[1].top_left, '\x18');
    EXPECT_EQ(shots[2].codes, codes(16, 8));
    EXPECT_EQ(shots[3].codes, codes(112, 8));     // last page, bar on its last row
    EXPECT_EQ(shots[3].bar, 8);
    EXPECT_EQ(shots[3].top_left, '\x18');
    EXPECT_EQ(shots[3].bottom_left, ' ');         // nothing below the last page
    EXPECT_EQ(shots[4].codes, codes(104, 8));
    EXPECT_EQ(shots[5].codes, codes(0, 8));       // first page, bar on row 1
    EXPECT_EQ(shots[5].bar, 1);
    EXPECT_EQ(shots[6].codes, codes(0, 8));       // nothing before the first page
    EXPECT_EQ(ACTION, 0);
    EXPECT_EQ(FILEOPEN_TRC, 0);
    EXPECT_EQ(h.depth(), 0);
}

TEST_F(TableCase, NextPageNearTheEndStopsAtTheLastRecord) {
    add_numbered(12);
    term.keys({PGDN, PGDN, ESC});
    TESTTABLE();
    ASSERT_EQ(shots.size(), 3u);
    EXPECT_EQ(shots[1].codes, codes(4, 8));   // the reading ran out: the bar on the last row
    EXPECT_EQ(shots[1].bar, 8);
    EXPECT_EQ(shots[2].codes, codes(4, 8));
}

TEST_F(TableCase, OneRowScrollDrawsOneRow) {
    add_numbered(30);
    term.keys({END, DOWN, ESC});
    TESTTABLE();
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(shots[1].codes, codes(1, 8));
    EXPECT_EQ(shots[1].bar, 8);
    EXPECT_EQ(rows_drawn, 8 + 1);   // the first page, then the one row that came in
    EXPECT_EQ(shots[1].top_left, '\x18');
}

TEST_F(TableCase, WaitingDownKeysAreTakenTogetherAndRedrawOnce) {
    add_numbered(30);
    term.keys({END, DOWN, DOWN, DOWN, DOWN, DOWN, ESC});
    TESTTABLE();
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(shots[1].codes, codes(5, 8));   // five records on
    EXPECT_EQ(rows_drawn, 8 + 8);             // one redisplay for all five
    // And back up from the first row.
    shots.clear();
    rows_drawn = 0;
    term.keys({UP, UP, UP, ESC});
    ACTION = 0;
    TESTTABLE();
    ASSERT_EQ(shots.size(), 4u);
    for (const Shot& s : shots) EXPECT_EQ(s.codes, codes(0, 8));   // nothing above the first record
    EXPECT_EQ(rows_drawn, 8);
}

TEST_F(TableCase, TheTableMovesItsBarItselfWhenUpAndDownAreAlertKeys) {
    add_numbered(30);
    ALERT_UPDOWN = 1;
    // Three rows down; back up one; then Downs past the last row, typed ahead.
    term.keys({DOWN, DOWN, DOWN, UP}).pause_ms(10);
    term.keys({DOWN, DOWN, DOWN, DOWN, DOWN, DOWN}).pause_ms(10).keys({DOWN, DOWN, DOWN, ESC});
    TESTTABLE();
    EXPECT_EQ(term.pending(), 0u);
    ASSERT_GE(shots.size(), 6u);
    EXPECT_EQ(shots[3].bar, 4);
    EXPECT_EQ(shots[4].bar, 3);
    EXPECT_EQ(shots[4].codes, codes(0, 8));
    // The last row reached, then the Downs still waiting are taken together.
    EXPECT_EQ(shots.back().bar, 8);
    EXPECT_EQ(shots.back().codes, codes(4, 8));
}

TEST_F(TableCase, ScrollingUpAtTheTopRowBringsOneRowIn) {
    add_numbered(30);
    term.keys({PGDN, UP, ESC});
    TESTTABLE();
    ASSERT_EQ(shots.size(), 3u);
    EXPECT_EQ(shots[2].codes, codes(7, 8));
    EXPECT_EQ(shots[2].bar, 1);
    EXPECT_EQ(rows_drawn, 8 + 8 + 1);
}

TEST_F(TableCase, TextLocatorPositionsWithContextRows) {
    add_codes({{"A01", "ONE"}, {"A02", "TWO"}, {"A03", "THREE"}, {"A04", "FOUR"}, {"A05", "FIVE"},
               {"A06", "SIX"}, {"A07", "SEVEN"}, {"A08", "EIGHT"}, {"A09", "NINE"},
               {"B10", "TEN"}, {"C20", "TWENTY"}});
    // A pause between the keys: each is positioned on by itself.
    term.type("b").pause_ms(10).type("Z").pause_ms(10);
    term.key(BACKSPACE).pause_ms(10).key(BACKSPACE).pause_ms(10).key(ESC);
    TESTTABLE();
    EXPECT_EQ(term.pending(), 0u);
    ASSERT_EQ(shots.size(), 5u);
    // "b" finds B10 (case does not matter) with three codes above it.
    EXPECT_EQ(shots[1].codes, rows({"A07", "A08", "A09", "B10", "C20"}));
    EXPECT_EQ(shots[1].bar, 4);
    
    // "BZ" lies past every code: the last one, C20, with three above it.
    EXPECT_EQ(shots[2].codes, rows({"A08", "A09", "B10", "C20"}));
    EXPECT_EQ(shots[2].bar, 4);
    // Backspace: "B" again; Backspace on one letter: the start of the file.
    EXPECT_EQ(shots[3].codes, rows({"A07", "A08", "A09", "B10", "C20"}));
    EXPECT_EQ(shots[4].codes, rows({"A01", "A02", "A03", "A04", "A05", "A06", "A07", "A08"}));
    EXPECT_EQ(shots[4].bar, 1);
    EXPECT_EQ(locator_text.get(), "   ");
}

TEST_F(TableCase, LocatorKeysTypedAheadArePositionedOnOnce) {
    add_codes({{"A01", "X"}, {"B10", "X"}, {"B20", "X"}, {"B21", "X"}, {"C01", "X"}});
    term.type("B2").key(ESC);
    TESTTABLE();
    ASSERT_EQ(shots.size(), 2u);   // both letters taken in one pass
    EXPECT_EQ(shots[1].codes, rows({"A01", "B10", "B20", "B21", "C01"}));
    EXPECT_EQ(shots[1].bar, 3);
}

TEST_F(TableCase, PickReturnsTheChosenRecordInTheBuffer) {
    add_codes({{"A01", "ONE"}, {"B10", "TEN"}, {"C20", "TWENTY"}});
    struct Case {
        const char* name;
        const char* typed;        // what the calling form put into TRC.TRCODE
        std::vector<key::Code> keys;
        SHORT action;
        const char* code, *desc;
    };
    const std::vector<Case> cases = {
        {"an existing code is highlighted", "B10", {ENTER}, 0, "B10", "TEN"},
        {"an unknown code opens on the next", "B0", {ENTER}, 0, "B10", "TEN"},
        {"past the end: the last code", "Z", {ENTER}, 0, "C20", "TWENTY"},
        {"moving the bar picks another", "B10", {DOWN, ENTER}, 0, "C20", "TWENTY"},
        {"Esc chooses nothing", "B10", {ESC}, 4, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open caller;   // the calling form has the file open
        TRC.clear();
        TRC.TRCODE = c.typed;
        ACTION = 4;
        for (auto k : c.keys) term.key(k);
        TESTTABLE();
        EXPECT_EQ(term.pending(), 0u);
        EXPECT_EQ(ACTION, c.action);
        if (c.code) {
            EXPECT_EQ(TRC.TRCODE.str(), c.code);
            EXPECT_EQ(TRC.TRDESCRIBE.str(), c.desc);
        }
    }
}

TEST_F(TableCase, CtrlEnterPicksWhenTheSettingSaysSo) {
    add_codes({{"A01", "ONE"}, {"B10", "TEN"}});
    CTRLENTER_PICKS = 1;
    Open caller;
    term.keys({DOWN, KEY_CTRLENTER});
    TESTTABLE();
    EXPECT_EQ(ACTION, 0);
    EXPECT_EQ(TRC.TRCODE.str(), "B10");
}

TEST_F(TableCase, InsAddsThroughTheFormAndPositionsOnTheNewRecord) {
    add_numbered(20);
    term.key(INS).type("00A").key(ENTER).type("added").key(ENTER).key(ESC);
    TESTTABLE();
    EXPECT_EQ(term.pending(), 0u);
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(shots[1].codes, rows({"007", "008", "009", "00A", "010", "011", "012", "013"}));
    EXPECT_EQ(shots[1].bar, 4);
    EXPECT_EQ(all_codes().size(), 21u);
    EXPECT_EQ(ACTION, 0);
}

TEST_F(TableCase, AFormThatDrewOverTheBarStillHasItsRecordPositionedOn) {
    add_numbered(20);
    // The form leaves a mark where the bar was (outside its own window), so
    // the table draws its page again before it positions on the new record.
    form_before_hook = [&](FormRun&) { h.show(12, 26, "#"); };
    term.key(INS).type("00A").key(ENTER).type("added").key(ENTER);
    term.keys({KEY_COPY, ENTER, ENTER, ESC});   // the copy source is the record added
    TESTTABLE();
    EXPECT_EQ(term.pending(), 0u);
    ASSERT_EQ(shots.size(), 3u);
    EXPECT_EQ(shots[1].codes, rows({"007", "008", "009", "00A", "010", "011", "012", "013"}));
    EXPECT_EQ(shots[1].bar, 4);
    auto all = all_codes();
    EXPECT_EQ(std::count(all.begin(), all.end(), "00A|ADDED"), 2);
}

TEST_F(TableCase, EnterChangesTheHighlightedRecord) {
    add_codes({{"A01", "ONE"}, {"B10", "TEN"}});
    term.keys({DOWN, ENTER, ENTER, CTRL_HOME}).type("changed").keys({ENTER, ESC});
    TESTTABLE();
    EXPECT_EQ(all_codes(), (std::vector<std::string>{"A01|ONE", "B10|CHANGED"}));
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(shots[1].bar, 2);
}

TEST_F(TableCase, CopyAddStartsFromTheHighlightedRecord) {
    add_codes({{"A01", "ONE"}, {"B10", "TEN"}});
    std::string shown_code;
    form_before_hook = [&](FormRun&) { shown_code = at(18, 33, 3); };
    term.keys({DOWN, KEY_COPY, ENTER, ENTER, ESC});
    TESTTABLE();
    EXPECT_EQ(shown_code, "B10");
    EXPECT_EQ(all_codes(), (std::vector<std::string>{"A01|ONE", "B10|TEN", "B10|TEN"}));
}

TEST_F(TableCase, MultiAddAddsUntilTheFormStoresNothing) {
    add_codes({{"A01", "ONE"}});
    std::vector<std::string> line25;
    std::vector<screen::Attr> colour25;
    form_before_hook = [&](FormRun&) {
        line25.push_back(h.row_text(25));
        colour25.push_back(h.cell(25, 1).attr);
    };
    term.key(KEY_MULTIADD);
    term.type("M1").key(ENTER).type("first").key(ENTER);
    term.type("M2").key(ENTER).type("second").key(ENTER);
    term.key(ESC);                 // a blank record is left without a question
    term.key(ESC);
    TESTTABLE();
    EXPECT_EQ(term.pending(), 0u);
    EXPECT_EQ(all_codes(), (std::vector<std::string>{"A01|ONE", "M1|FIRST", "M2|SECOND"}));
    ASSERT_FALSE(line25.empty());
    EXPECT_EQ(line25.front(), justify_text("Multi-Add Mode", 80, "C"));
    EXPECT_EQ(colour25.front(), attr(MSG_FG, MSG_BG));   // in the message-line colours
    // Row 25 is put back after each record.
    ASSERT_FALSE(shots.empty());
    EXPECT_EQ(shots.back().row25, std::string(80, ' '));
    EXPECT_EQ(shots.back().codes, rows({"A01", "M1", "M2"}));
    EXPECT_EQ(shots.back().bar, 3);
}

TEST_F(TableCase, MultiAddEndsPositionedOnTheLastRecordAdded) {
    add_numbered(20);
    term.key(KEY_MULTIADD);
    term.type("00A").key(ENTER).type("a").key(ENTER);
    term.type("00B").key(ENTER).type("b").key(ENTER);
    term.key(ESC).key(ESC);
    TESTTABLE();
    ASSERT_FALSE(shots.empty());
    EXPECT_EQ(shots.back().codes, rows({"008", "009", "00A", "00B", "010", "011", "012", "013"}));
    EXPECT_EQ(shots.back().bar, 4);
}

TEST_F(TableCase, AddCopiesStartsTheNextAddFromTheLastStored) {
    add_codes({{"A01", "ONE"}});
    ADD_COPIES = 1;
    term.keys({ENTER, ENTER, CTRL_HOME}).type("two").keys({ENTER});   // change A01: now the copy source
    term.keys({INS, ENTER, ENTER, ESC});                                  // add starting from it
    TESTTABLE();
    EXPECT_EQ(all_codes(), (std::vector<std::string>{"A01|TWO", "A01|TWO"}));
}

TEST_F(TableCase, EmptyTableOffersAnAddAtOnce) {
    struct Case {
        const char* name;
        const char* mode;
        std::vector<key::Code> keys;
        std::vector<std::string> stored;
    };
    const std::vector<Case> cases = {
        {"declined: the table closes", "S", {RIGHT, ENTER}, {}},
        {"cancelled with Esc: the table closes", "S", {ESC}, {}},
        {"cancelled with the cancel key: the table closes", "S", {KEY_CTRLESC}, {}},
        {"single add, then browse", "S",
         {ENTER, 'E', '1', ENTER, 'x', ENTER, ESC}, {"E1|X"}},
        {"nothing added: the table closes", "S", {ENTER, ESC}, {}},
        {"multi-add", "M",
         {ENTER, 'E', '1', ENTER, 'x', ENTER, 'E', '2', ENTER, 'y', ENTER, ESC, ESC},
         {"E1|X", "E2|Y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            Open o;
            DataFile& f = file(decl::TRC);
            f.set();
            while (!f.eof()) {
                f.next();
                f.del();
            }
            CLRERR();
        }
        EMPTY_ADD_MODE = c.mode;
        ACTION = 0;
        for (auto k : c.keys) term.key(k);
        TESTTABLE();
        EXPECT_EQ(term.pending(), 0u);
        EXPECT_EQ(all_codes(), c.stored);
        EXPECT_EQ(h.depth(), 0);
    }
}

TEST_F(TableCase, DelDeletesThroughTheFormAndClosesTheGap) {
    add_numbered(10);
    term.keys({DOWN, DEL, ENTER, ESC});
    TESTTABLE();
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(shots[1].codes, rows({"000", "002", "003", "004", "005", "006", "007", "008"}));
    EXPECT_EQ(shots[1].bar, 2);
    EXPECT_EQ(all_codes().size(), 9u);
}

TEST_F(TableCase, ActionsTheTableDoesNotAllowAreRefused) {
    add_codes({{"A01", "ONE"}});
    table_plan_in_use.allow_add = false;
    table_plan_in_use.allow_delete = false;
    table_plan_in_use.allow_change = false;
    // Ins and Del show their message (a key closes it); Enter only views.
    std::string seen;   // every screen shown while a message waits
    h.set_idle([&] {
        for (int r = 1; r <= 25; ++r) seen += h.row_text(r) + "\n";
    }, 5);
    term.key(INS).pause_ms(20).key(ENTER).key(DEL).pause_ms(20).key(ENTER);
    term.key(KEY_MULTIADD).pause_ms(20).key(ENTER);
    term.keys({ENTER, ENTER, ESC});
    TESTTABLE();
    h.clear_idle();
    EXPECT_EQ(term.pending(), 0u);
    EXPECT_EQ(all_codes(), std::vector<std::string>{"A01|ONE"});
    EXPECT_NE(seen.find("You may not Add records!"), std::string::npos);
    EXPECT_NE(seen.find("You may not Delete records!"), std::string::npos);
    EXPECT_EQ(seen.find("There are no records available"), std::string::npos);
}

TEST_F(TableCase, AnEmptyTableThatMayNotAddSaysSoAndCloses) {
    table_plan_in_use.allow_add = false;
    std::string seen;
    h.set_idle([&] {
        for (int r = 1; r <= 25; ++r) seen += h.row_text(r) + "\n";
    }, 5);
    term.pause_ms(20).key(ENTER);
    TESTTABLE();
    h.clear_idle();
    EXPECT_EQ(term.pending(), 0u);
    EXPECT_NE(seen.find("There are no records available"), std::string::npos);
    EXPECT_EQ(h.depth(), 0);
    EXPECT_TRUE(all_codes().empty());
}

TEST_F(TableCase, LeaveKeyKeepsTheBarRowForReentry) {
    add_numbered(40);
    term.keys({PGDN, DOWN, DOWN, TAB});
    TESTTABLE();
    EXPECT_EQ(TABLE_REENTRY, 3);
    EXPECT_EQ(TRC.TRCODE.str(), "010");   // the highlighted record is in the buffer
    // Re-entering puts the bar on the same record in the same row.
    shots.clear();
    Open caller;
    file(decl::TRC).get(11);              // "010" is record 11
    ASSERT_EQ(errorcode(), 0);
    ACTION = 100;
    term.keys({ESC});
    TESTTABLE();
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0].bar, 3);
    EXPECT_EQ(shots[0].codes, codes(8, 8));
    EXPECT_EQ(ACTION, 0);
    EXPECT_EQ(TABLE_REENTRY, 0);
}

TEST_F(TableCase, ReentryIsHonouredOnlyWhileTheSettingIsSet) {
    add_numbered(40);
    Open caller;
    file(decl::TRC).get(20);
    TABLE_REENTRY = 0;
    ACTION = 104;
    term.keys({ESC});
    TESTTABLE();
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0].codes, codes(0, 8));   // the first page
    EXPECT_EQ(ACTION, 104);                    // the request as it came
}

TEST_F(TableCase, HighlightedRecordDeletedElsewhereRepositions) {
    add_numbered(10);
    // Another station deletes the highlighted record while the table waits.
    bool done = false;
    auto counter = table_plan_in_use.draw_counter;
    table_plan_in_use.draw_counter = [&, counter](TableRun& run) {
        counter(run);
        if (!done && shots.size() == 1) {
            done = true;
            EXPECT_EQ(kova::test::wait_child(kova::test::spawn([] {
                          TRC_Buffer rec;
                          DataFile other(decl::TRC, &rec.RECORD, nullptr);
                          other.open_shared();
                          other.get(2);   // "001"
                          other.del();
                          return errorcode();
                      })),
                      0);
        }
    };
    term.keys({DOWN, ENTER, ESC});   // Enter on the deleted record changes nothing
    TESTTABLE();
    EXPECT_EQ(term.pending(), 0u);
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(shots.back().codes, rows({"000", "002", "003", "004", "005", "006", "007", "008"}));
    EXPECT_EQ(shots.back().bar, 2);
    EXPECT_EQ(all_codes().size(), 9u);
}

TEST_F(TableCase, CornerMarksFollowRecordsOtherStationsAdd) {
    add_numbered(8);   // exactly one page: no marks
    bool added = false;
    auto counter = table_plan_in_use.draw_counter;
    table_plan_in_use.draw_counter = [&, counter](TableRun& run) {
        counter(run);
        if (added || shots.size() != 1) return;
        added = true;
        // Another station adds a code after the last and one before the first.
        EXPECT_EQ(kova::test::wait_child(kova::test::spawn([] {
                      TRC_Buffer rec;
                      DataFile other(decl::TRC, &rec.RECORD, nullptr);
                      other.open_shared();
                      for (const char* c : {"999", "  0"}) {
                          rec.clear();
                          rec.TRCODE = c;
                          other.add();
                          if (errorcode()) return 1;
                      }
                      return 0;
                  })),
                  0);
    };
    term.keys({F6, ESC, ESC});   // the calculator and back: one more pass, the page unmoved
    TESTTABLE();
    ASSERT_GE(shots.size(), 2u);
    EXPECT_EQ(shots[0].top_left, ' ');
    EXPECT_EQ(shots[0].bottom_left, ' ');
    EXPECT_EQ(shots[1].codes, codes(0, 8));        // the page stays where it was
    EXPECT_EQ(shots[1].top_left, '\x18');          // but now more lies above
    EXPECT_EQ(shots[1].bottom_right, '\x19');      // and below
}

TEST_F(TableCase, CalculatorFromTheTableRedrawsThePage) {
    add_numbered(10);
    ACTION = 0;
    term.keys({F6, ESC, DOWN, ESC});
    TESTTABLE();
    EXPECT_EQ(term.pending(), 0u);
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(shots[1].codes, codes(0, 8));
    EXPECT_EQ(shots[1].bar, 1);
    EXPECT_EQ(ACTION, 0);
}

// ---- A numeric locator: LAN numbers -------------------------------------------

ScreenText ser_locator, ser_num, ser_name;
LONG ser_bar = 1;
const ScreenDef& ser_table_screen() {
    static const ScreenDef def{
        .colour = attr(WHITE, BLACK), .rows = 10, .cols = 30, .row = 3, .col = 5,
        .elements = {
            text(1, 2, "Locate: "),
            display(1, 12, num_bz(3), ser_locator),
            hidden(1, 1),
            hidden(1, 1),
            repeat(5, 1, 1, 0, &ser_bar),
            point(3, 2, 1, 20, &ser_bar).in(1),
            display(3, 3, num(3), ser_num).in(1),
            screen_string(3, 8, 12, ser_name).in(1),
        }};
    return def;
}

TEST_F(TableCase, NumericLocatorPositionsOnTheFirstNumberAtLeastTheTyped) {
    DataFile& f = file(decl::SER);
    f.create();
    ASSERT_EQ(errorcode(), 0);
    for (int n : {5, 10, 12, 100, 120, 125, 130, 200}) {
        f.clear_buffer();
        SER.LAN_NUM = n;
        SER.LANNAME = "LAN " + std::to_string(n);
        f.add();
        ASSERT_EQ(errorcode(), 0);
    }
    f.close();
    TablePlan cfg;
    cfg.screen = &ser_table_screen();
    cfg.file = &decl::SER;
    cfg.key = &SER_Buffer::K_NUM;
    cfg.files = {{&decl::SER, &FILEOPEN_SER, "SERVER"}};
    cfg.locator = LocatorKind::numeric;
    cfg.locator_display = &ser_locator;
    cfg.locator_width = 3;
    cfg.put_locator = [](std::string_view, double v) { SER.LAN_NUM = static_cast<LONG>(v); };
    cfg.show_row = [](const PageRow& r) {
        const auto rec = r.record<SER_Record>();
        LONG n;
        std::memcpy(&n, &rec.LAN_NUM, sizeof n);
        ser_num.set(static_cast<double>(n));
        ser_name = rec.LANNAME.view();
    };
    cfg.loc = TRC_TABLE_LOC;
    std::vector<std::pair<std::string, int>> seen;   // highlighted number, locator
    cfg.draw_counter = [&](TableRun& run) {
        if (h.next_stop() != 3) return;
        seen.push_back({h.row_text(3 + 3 - 1 + run.bar() - 1).substr(5 + 3 - 2, 3),
                        std::atoi(ser_locator.get().c_str())});
    };
    // One key per pass: a break between them (the keys are not waiting).
    term.key('1').pause_ms(10).key('2').pause_ms(10).key('3').pause_ms(10).key(BACKSPACE)
        .pause_ms(10).key('9').pause_ms(10).key('9').pause_ms(10).key(ESC);
    CONTEXT_ROWS = 1;
    run_table(cfg);
    FILEOPEN_SER = 0;
    EXPECT_EQ(term.pending(), 0u);
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_EQ(seen[0], (std::pair<std::string, int>{"  5", 0}));
    EXPECT_EQ(seen[1], (std::pair<std::string, int>{"  5", 1}));
    EXPECT_EQ(seen[2], (std::pair<std::string, int>{" 12", 12}));
    EXPECT_EQ(seen[3], (std::pair<std::string, int>{"125", 123}));
    EXPECT_EQ(seen[4], (std::pair<std::string, int>{" 12", 12}));
    EXPECT_EQ(seen[5], (std::pair<std::string, int>{"130", 129}));
    // 1299 is wider than the locator: divided by 10 again.
    EXPECT_EQ(seen[6], (std::pair<std::string, int>{"130", 129}));
}

}  // namespace
}  // namespace kova::forms::testing

namespace kova::forms::testing {
namespace {

// A row's record is read through its file's record type; an image of
// another size is refused rather than read past its end.
TEST(PageRowRecord, ReadsTheImageAsItsRecordTypeAndRefusesAnotherSize) {
    TRC_Record trc;
    trc.TRCODE = "A1";
    trc.TRDESCRIBE = "Printer jam";
    PageRow r;
    r.image.assign(reinterpret_cast<const char*>(&trc), reinterpret_cast<const char*>(&trc) + sizeof trc);
    const auto rec = r.record<TRC_Record>();
    EXPECT_EQ(rec.TRCODE.str(), "A1");
    EXPECT_EQ(rec.TRDESCRIBE.str(), "Printer jam");
    EXPECT_THROW(r.record<CLI_Record>(), std::logic_error);
    EXPECT_THROW(r.record<SER_Record>(), std::logic_error);
    r.image.clear();
    EXPECT_THROW(r.record<TRC_Record>(), std::logic_error);
}

}  // namespace
}  // namespace kova::forms::testing
