// The messages and questions, the calendar and the calculator compared
// whole, characters and colours, with their golden screens, each over a
// screen of dots (white on blue) that shows where the shadows fall; the
// fatal-error window as the user types what he was doing, and for a file the
// system refused.
#include "golden_screen.h"
#include "library/files_fixture.h"
#include "library/calculator.h"
#include "library/calendar.h"
#include "messages_fixture.h"
#include "records/dates.h"

namespace kova::testing_screen {
namespace {

using namespace kova::key;
using kova::test::golden_screen;

struct GoldenBackdrop : InteractionScreen {
    void SetUp() override {
        InteractionScreen::SetUp();
        platform::set_clock(platform::LocalTime{2026, 12, 22, 10, 30, 0, 0, 2});
        CALC_MEMORY = 0;
        for (int r = 1; r <= 25; ++r) h.write(r, 1, std::string(80, '.'), 0x1F);
        backdrop = h.cells();
    }
    void TearDown() override {
        CALC_MEMORY = 0;
        InteractionScreen::TearDown();
    }
};

struct LibraryGolden;
using Case = kova::test::GoldenCase<LibraryGolden>;
struct LibraryGolden : GoldenBackdrop, ::testing::WithParamInterface<Case> {};

const Case CASES[] = {
    {"pausemsg_box", "a message in a box waiting for a key", [](LibraryGolden& t) { t.term.key(ENTER); },
     [] { PAUSEMSG_("Press any key to continue...", std::nullopt, 0); }},
    {"pausemsg_line", "a message on the message line, white on red", [](LibraryGolden& t) { t.term.key(ENTER); },
     [] { PAUSEMSG_("Record not found", std::nullopt, 0, 15, 4); }},
    {"pauseyn", "a yes/no question, Yes highlighted", [](LibraryGolden& t) { t.term.key(ENTER); },
     [] { PAUSEYN_("Delete this record?"); }},
    {"pauseyn_no", "a yes/no question, No highlighted", [](LibraryGolden& t) { t.term.key(ENTER); },
     [] { PAUSEYN_("Clear previous tags?", std::nullopt, std::nullopt, "N"); }},
    {"abortedityn", "\"Save Changes?\" with Yes, No and Cancel", [](LibraryGolden& t) { t.term.key(ENTER); },
     [] { ABORTEDITYN_(); }},
    {"pausechoice", "a question answered by a marked letter", [](LibraryGolden& t) { t.term.key('d'); },
     [] { PAUSECHOICE_("Do you want to ^Unselect or ^Delete?", "UD"); }},
    {"calendar", "the calendar on 17 May 2026, centred", [](LibraryGolden&) {},
     [] {
         LONG date = date_from_ymd(2026, 5, 17);
         CALENDAR_(&date, 0);
     }},
    {"calculator", "the calculator after 12 + 3", [](LibraryGolden& t) { t.term.type("12+3"); },
     [] { MINICALC(); }},
};

TEST_P(LibraryGolden, ScreenAsDrawn) {
    GetParam().prepare(*this);
    try {
        GetParam().run();
    } catch (const platform::ScriptEnded&) {
    }
    EXPECT_TRUE(golden_screen(term.grid(), GetParam().name, GetParam().about));
}

INSTANTIATE_TEST_SUITE_P(Screens, LibraryGolden, ::testing::ValuesIn(CASES), kova::test::golden_case_name);

// The message line holds what SETMESSAGE_ wrote while it is open; the
// buffer is read, since nothing waits for a key.
TEST_F(GoldenBackdrop, MessageLineWithAMessage) {
    {
        MessageLineOpen line;
        SETMESSAGE_("Sharing File: TRACK");
        EXPECT_TRUE(golden_screen(h.cells(), "message_line", "the message line while a file is opened"));
    }
    EXPECT_TRUE(screen_restored());
}

// The progress window half way through a run, the bar drawn.
TEST_F(GoldenBackdrop, ProgressWindowHalfWay) {
    {
        ProgressWindowOpen window("Printing Problems", "Records");
        PROGRESS_WINDOW.set_counter(1500);
        LONG count = 1499;
        PROGRESS_(count, 3000);
        EXPECT_TRUE(golden_screen(h.cells(), "progress_window", "the progress window, 1500 of 3000 records"));
    }
    EXPECT_TRUE(screen_restored());
}

using StopWindowGolden = kova::test::FilesTest;

TEST_F(StopWindowGolden, FatalErrorWindowWhileTheUserTypes) {
    set_error(err::RECORD_NOT_FOUND);
    term.type("Entering a problem");   // the keys run out before he is done
    EXPECT_THROW(CHKERR("KOVA04/240", "TRACK"), platform::ScriptEnded);
    EXPECT_TRUE(golden_screen(term.grid(), "chkerr_stop", "the fatal-error window, a description being typed"));
}

// A file the system refused: the same window, the path and the reason on
// its two last rows.
TEST_F(StopWindowGolden, FatalErrorWindowForARefusedFile) {
    set_error(err::ACCESS_DENIED, "/srv/helpdesk/TRACK.dat-lock: Permission denied", "TRACK.dat");
    term.type("Opening the problems");
    EXPECT_THROW(CHKERR("OPEN_/100", "TRACK"), platform::ScriptEnded);
    EXPECT_TRUE(golden_screen(term.grid(), "chkerr_stop_refused",
                              "the fatal-error window for a file the system refused"));
}

}  // namespace
}  // namespace kova::testing_screen
