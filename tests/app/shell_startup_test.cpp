// Start-up: the sign-on window, the backdrop, the main menu, the key mapping
// and idle display installed, and the one normal way out through "Exit".
#include "app/shell_fixture.h"

#include "records/dates.h"
#include "records/store.h"
#include "screen/handler.h"

namespace kova::test {
namespace {

using namespace kova::screen;

class StartUp : public ShellTest {};

TEST_F(StartUp, SignOnWindowIsDrawnAndWaitsForAKeyWithNoFileOpened) {
    EXPECT_TRUE(runs_out([] { KOVA(); }));
    // 23 x 70 at row 1, column 8: single lines top and left, double right and bottom.
    EXPECT_EQ(ch_at(1, 8), 0xDA);
    EXPECT_EQ(at(1, 9, 68), std::string(68, '\xC4'));
    EXPECT_EQ(ch_at(1, 77), 0xB7);
    EXPECT_EQ(ch_at(12, 8), 0xB3);
    EXPECT_EQ(ch_at(12, 77), 0xBA);
    EXPECT_EQ(ch_at(23, 8), 0xD4);
    EXPECT_EQ(at(23, 9, 68), std::string(68, '\xCD'));
    EXPECT_EQ(ch_at(23, 77), 0xBC);
    EXPECT_EQ(attr_at(1, 8), attr(LIGHTGREY, BLACK));
    // The name in spaced capitals on rows 2 and 4, a bar of blocks under it.
    EXPECT_EQ(at(2, 8, 70).find("K   O   V   A"), 28u);
    EXPECT_NE(at(4, 8, 70).find("H E L P   D E S K"), std::string::npos);
    EXPECT_NE(at(5, 8, 70).find(std::string(31, '\xDF')), std::string::npos);
    // Outside the window the screen is blank light grey on black.
    EXPECT_EQ(at(24, 1, 80), std::string(80, ' '));
    EXPECT_EQ(at(5, 1, 7), std::string(7, ' '));
    EXPECT_EQ(attr_at(24, 1), attr(LIGHTGREY, BLACK));
    // "Press any key to continue..." in a box, no beep.
    EXPECT_NE(term.dump().find("Press any key to continue..."), std::string::npos);
    EXPECT_EQ(term.bells(), 0);
    EXPECT_EQ(STARTING, 1);
    EXPECT_TRUE(data_files().empty());
    // No help file of its own in the data directory: the shipped one (from
    // a build tree, the source tree's).
    EXPECT_EQ(h.help_file(), KOVA_SOURCE_DIR "/data/PROB.HLP");
}

// A data directory on a network file system is said once at start-up, on
// the message line in the alert colours, before the sign-on's own question;
// on a local one nothing is said.
TEST_F(StartUp, ANetworkDataDirectoryIsSaidOnceAtStartUp) {
    const std::string warning = "Data directory on a network file system (test): keep every station on one host";
    struct Reset {
        ~Reset() { treat_directories_as_network(false); }
    } reset;
    for (bool network : {true, false}) {
        SCOPED_TRACE(network ? "network" : "local");
        treat_directories_as_network(network);
        term.clear_script();
        // The first wait: the warning on a network directory, else the sign-on's question.
        EXPECT_TRUE(runs_out([] { KOVA(); }));
        const std::size_t col = at(25, 1, 80).find(warning);
        EXPECT_EQ(col != std::string::npos, network) << at(25, 1, 80);
        EXPECT_EQ(term.dump().find("Press any key to continue...") != std::string::npos, !network);
        if (network) {
            EXPECT_EQ(attr_at(25, static_cast<int>(col) + 1), 0xCF);   // bright white, blinking, on red
            EXPECT_EQ(term.bells(), 1);
            // A key answers it; the sign-on's question follows, the warning gone.
            term.clear_script();
            term.key(key::ENTER);
            EXPECT_TRUE(runs_out([] { KOVA(); }));
            EXPECT_NE(term.dump().find("Press any key to continue..."), std::string::npos);
        }
    }
}

TEST_F(StartUp, AfterTheSignOnTheBackdropAndTheMainMenuWithTheStartSettings) {
    sSingleMulti = "S";
    FORM_TITLE = "Left from before";
    SHADOWS_ON = 0;
    SHOW_DATE = SHOW_TIME = SHOW_PATH = 1;
    SHOW_MEMORY = 0;
    START_PAUSE = 0;
    term.key('x');
    EXPECT_TRUE(runs_out([] { KOVA(); }));
    EXPECT_EQ(STARTING, 0);
    EXPECT_EQ(START_PAUSE, 1);   // set again: the sign-on waited for the 'x'
    EXPECT_TRUE(FORM_TITLE.blank());
    EXPECT_EQ(SHADOWS_ON, 1);
    EXPECT_EQ(sSingleMulti, "M");
    EXPECT_EQ(TAG_SHARE_MODE, "S");   // the mode found before start-up
    EXPECT_EQ(TAGS_AT_START, 2);
    EXPECT_EQ(SHOW_MEMORY, 1);
    EXPECT_EQ(SHOW_DATE + SHOW_TIME + SHOW_PATH, 0);
    EXPECT_EQ(WORK_DATE, date_from_ymd(2026, 12, 22));
    EXPECT_TRUE(data_files().empty());   // start-up opens no data file
    // The key mapping of the start-up.
    EXPECT_EQ(h.mapped(key::F10), KEY_CTRLENTER);
    EXPECT_EQ(h.mapped(key::F2), KEY_CTRLESC);
    EXPECT_EQ(h.mapped(key::KP_STAR), key::ESC);
    EXPECT_EQ(term.cursor().shape, CursorShape::hidden);

    // The backdrop: a frame of full blocks at rows 7 to 13, columns 35 to 72,
    // the name inside on row 9.
    EXPECT_EQ(at(7, 35, 38), std::string(38, '\xDB'));
    EXPECT_EQ(at(13, 35, 38), std::string(38, '\xDB'));
    for (int r = 8; r <= 12; ++r) {
        EXPECT_EQ(ch_at(r, 35), 0xDB) << r;
        EXPECT_EQ(ch_at(r, 72), 0xDB) << r;
    }
    EXPECT_EQ(at(9, 36, 36), "           K   O   V   A            ");
    EXPECT_EQ(at(10, 36, 36), std::string(36, ' '));
    EXPECT_NE(at(20, 1, 80).find("KOVA"), std::string::npos);   // the pattern
    EXPECT_EQ(attr_at(20, 1), attr(DARKGREY, BLACK));

    // The main menu: 9 x 19 at row 5, column 10, a frame of blocks, the title
    // on row 2 over a rule, the five items, the bar on the first.
    EXPECT_EQ(at(5, 10, 19), std::string(19, '\xDB'));
    EXPECT_EQ(at(13, 10, 19), std::string(19, '\xDB'));
    EXPECT_EQ(at(6, 10, 19), "\xDB    Main Menu    \xDB");
    EXPECT_EQ(at(7, 11, 17), std::string(17, '\xC4'));
    const char* items[] = {"     Data      ", "    Reports    ", "   Utilities   ",
                           "  Information  ", "     Exit      "};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(at(8 + i, 12, 15), items[i]);
        EXPECT_EQ(attr_at(8 + i, 12), i == 0 ? attr(BLACK, LIGHTGREY) : attr(LIGHTGREY, BLACK)) << i;
    }
    EXPECT_EQ(attr_at(6, 11), attr(LIGHTGREY, BLACK));
    // Its shadow: one column to the right, one row below, dimmed.
    EXPECT_EQ(attr_at(9, 29), 0x00);
    EXPECT_EQ(attr_at(14, 20), 0x00);
    EXPECT_EQ(attr_at(15, 20), attr(DARKGREY, BLACK));
}

TEST_F(StartUp, TheIdleDisplayShowsTheFreeMemoryWhileTheMenuWaits) {
    term.key('x').pause_ms(2500);
    EXPECT_TRUE(runs_out([] { KOVA(); }));
    EXPECT_NE(at(25, 60, 21).find("512K Free"), std::string::npos) << at(25, 1, 80);
}

TEST_F(StartUp, ExitEndsTheProgramNormallyAndEscInTheMainMenuDoesNot) {
    // Esc and F2 on the main menu change nothing; Up from the first item
    // reaches "Exit".
    term.key('x').keys({key::ESC, key::F2, key::ESC, key::UP, key::ENTER});
    EXPECT_FALSE(runs_out([] { KOVA(); })) << term.dump();
    EXPECT_EQ(term.pending(), 0u);
    EXPECT_EQ(h.depth(), 0);
    EXPECT_EQ(shadows_held(), 0);
}

TEST_F(StartUp, OpenAtStartReopensTheOpenFilesAtTheSignOn) {
    // OPEN_AT_START: the first G_OPENFILES also runs the reopen; with no
    // file open nothing is opened, and the sign-on still waits.
    OPEN_AT_START = 1;
    EXPECT_TRUE(runs_out([] { KOVA(); }));
    EXPECT_NE(term.dump().find("Press any key to continue..."), std::string::npos);
    EXPECT_TRUE(data_files().empty());
    EXPECT_EQ(wait_time(), std::nullopt);
}

TEST_F(StartUp, StartPauseClearShowsNoQuestion) {
    START_PAUSE = 0;
    STARTING = 1;
    G_OPENFILES();   // returns at once: the window is removed again
    EXPECT_EQ(h.depth(), 0);
    EXPECT_EQ(term.presents(), 0);
}

}  // namespace
}  // namespace kova::test

namespace kova::test {
namespace {

TEST_F(StartUp, WhileTheSignOnWaitsTheKeysAreNotMappedYetAndNoStatusIsShown) {
    // The key mapping comes after the sign-on: at its wait F10, F2 and
    // keypad "*" are still plain keys, and however long it waits no status
    // display appears on the message line.
    term.pause_ms(5000);
    EXPECT_TRUE(runs_out([] { KOVA(); }));
    EXPECT_EQ(term.row(25), std::string(80, ' '));
    EXPECT_EQ(h.mapped(key::F10), key::F10);
    EXPECT_EQ(h.mapped(key::F2), key::F2);
    EXPECT_EQ(h.mapped(key::KP_STAR), key::KP_STAR);
    EXPECT_NE(term.dump().find("Press any key to continue..."), std::string::npos);
}

}  // namespace
}  // namespace kova::test
