// CHKERR: the STOP window, the user's description, the line in ERROR.LOG and
// the end of the program; CHKERRSAVE_ on its own.
#include "library/files_fixture.h"
#include "platform/process.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

using namespace kova;
using namespace kova::test;
namespace fs = std::filesystem;

namespace {

using Chkerr = FilesTest;

std::string pad(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
}

// The log line of the fixture's fixed clock (12/22/26 09:30).
std::string expected_line(int code, const std::string& text, const std::string& location,
                          const std::string& file, const std::string& description) {
    std::string rec = "12/22/26" + std::string("09:30");
    rec += static_cast<char>(code & 0xFF);
    rec += static_cast<char>((code >> 8) & 0xFF);
    rec += pad(text, 40) + pad(location, 15) + pad(file, 30) + pad(description, 90);
    while (!rec.empty() && rec.back() == ' ') rec.pop_back();
    return rec + "\r\n";
}

}  // namespace

TEST_F(Chkerr, NothingHappensWithoutAnError) {
    CLRERR();
    CHKERR("KOVA04/240", "TRACK");
    EXPECT_FALSE(fs::exists("ERROR.LOG"));
    EXPECT_EQ(term.bells(), 0);
}

TEST_F(Chkerr, TheSystemsReasonAndThePathReachTheLastWord) {
    set_error(err::ACCESS_DENIED, "/srv/helpdesk/TRACK.dat: cannot be opened: Permission denied");
    h.map_key(key::F10, KEY_CTRLENTER);
    term.key(key::F10);
    EXPECT_EQ(exit_code_of([] { CHKERR("KOVA04/240", "TRACK"); }), 1);
    EXPECT_NE(platform::exit_note().find("(KOVA04/240, TRACK): /srv/helpdesk/TRACK.dat: cannot be opened: "
                                         "Permission denied, logged in ERROR.LOG"),
              std::string::npos)
        << platform::exit_note();
}

TEST_F(Chkerr, WindowDescriptionLogLineAndExitCodeOne) {
    set_error(err::RECORD_NOT_FOUND);
    h.map_key(key::F10, KEY_CTRLENTER);   // as start-up maps it
    term.type("Entering a problem").key(key::F10);
    auto t0 = platform::monotonic_ms();
    int code = exit_code_of([] { CHKERR("KOVA04/240", "TRACK"); });
    EXPECT_EQ(code, 1);
    // beep, silence, beep, silence, beep: five waits of two ticks each
    EXPECT_GE(platform::monotonic_ms() - t0, 5 * 109);
    EXPECT_EQ(error_log(), expected_line(35, "RECORD NOT FOUND", "KOVA04/240", "TRACK", "Entering a problem"));
    EXPECT_EQ(platform::exit_note(),
              "An unexpected error has occurred! RECORD NOT FOUND (KOVA04/240, TRACK), logged in ERROR.LOG");

    // Three beeps of the default tone (sound is on at start-up).
    EXPECT_EQ(term.bells(), 3);

    // The window as it stood while the user typed: 25 x 46 at row 1,
    // column 18, white on red, double frame.
    const uint8_t red = 0x4F;
    EXPECT_EQ(term.ch(1, 18), 0xC9);
    EXPECT_EQ(term.ch(1, 63), 0xBB);
    EXPECT_EQ(term.ch(25, 18), 0xC8);
    EXPECT_EQ(term.ch(25, 63), 0xBC);
    EXPECT_EQ(term.ch(13, 18), 0xBA);
    EXPECT_EQ(term.ch(13, 63), 0xBA);
    EXPECT_EQ(term.ch(1, 40), 0xCD);
    EXPECT_EQ(term.attr(1, 18), red);
    EXPECT_EQ(term.attr(13, 40), red);
    EXPECT_NE(term.attr(13, 17), red);   // nothing outside the window
    EXPECT_NE(term.attr(13, 64), red);
    // STOP in full blocks
    EXPECT_EQ(term.text(2, 29, 23), std::string(5, '\xDB') + " " + std::string(5, '\xDB') + " " +
                                        std::string(5, '\xDB') + " " + std::string(5, '\xDB'));
    EXPECT_EQ(term.text(8, 24, 33), "An unexpected error has occurred!");
    EXPECT_EQ(term.text(10, 30, 30), pad("RECORD NOT FOUND", 30));
    EXPECT_EQ(term.text(11, 30, 30), pad("KOVA04/240", 30));
    EXPECT_EQ(term.text(12, 30, 30), pad("TRACK", 30));
    EXPECT_EQ(term.text(14, 21, 40), "Please describe what you were doing when");
    EXPECT_EQ(term.text(15, 21, 34), "the error occurred, then call your");
    EXPECT_EQ(term.text(16, 21, 39), "techsupport person as soon as possible.");
    EXPECT_EQ(term.text(18, 26, 30), pad("Entering a problem", 30));
    EXPECT_EQ(term.attr(18, 26), 0x74);   // the line being typed: red on light grey
    EXPECT_EQ(term.attr(19, 26), red);
}

TEST_F(Chkerr, F10EndsTheDescriptionAlsoBeforeStartUpMapsIt) {
    // A file opened by the sign-on window fails before the key mapping is
    // installed: F10, as the window's hint says, still ends the description.
    ASSERT_EQ(h.mapped(key::F10), key::F10);
    set_error(err::RECORD_NOT_FOUND);
    term.type("at sign-on").key(key::F10);
    EXPECT_EQ(exit_code_of([] { CHKERR("OPEN_/100", "TRACK"); }), 1);
    EXPECT_EQ(error_log(), expected_line(35, "RECORD NOT FOUND", "OPEN_/100", "TRACK", "at sign-on"));
    EXPECT_EQ(term.pending(), 0u);
}

TEST_F(Chkerr, DescriptionRunsOverThreeLinesAndStopsAtNinety) {
    set_error(err::DUPLICATE_KEY);
    std::string typed;
    for (int i = 0; i < 100; ++i) typed += static_cast<char>('a' + i % 26);
    term.type(typed).key(KEY_CTRLENTER);
    EXPECT_EQ(exit_code_of([] { CHKERR("KOVA10/77"); }), 1);
    std::string log = error_log();
    ASSERT_EQ(log.size(), 190u + 2);
    EXPECT_EQ(log.substr(100, 90), typed.substr(0, 90));
    EXPECT_EQ(log.substr(70, 30), std::string(30, ' '));   // no file name
    EXPECT_EQ(log.substr(190), "\r\n");
}

TEST_F(Chkerr, EnterMovesToTheNextLine) {
    set_error(err::RECORD_HELD);
    term.type("one").key(key::ENTER).type("two").key(key::ENTER).type("three").key(KEY_CTRLENTER);
    EXPECT_EQ(exit_code_of([] { CHKERR("KOVA20/5", "CLIENTS"); }), 1);
    std::string log = error_log();
    ASSERT_GE(log.size(), 100u);
    EXPECT_EQ(log.substr(100), pad("one", 30) + pad("two", 30) + "three\r\n");
}

TEST_F(Chkerr, EmptyDescriptionIsTrimmedAwayAndLinesAreAppended) {
    set_error(err::FILE_NOT_FOUND);
    term.key(KEY_CTRLENTER);
    EXPECT_EQ(exit_code_of([] { CHKERR("OPEN_/63", "SERVER"); }), 1);
    set_error(300);   // beyond the list: "UNKNOWN ERROR", two bytes of code
    term.key(KEY_CTRLENTER);
    EXPECT_EQ(exit_code_of([] { CHKERR("KOVA01/1"); }), 1);
    EXPECT_EQ(error_log(), expected_line(2, "FILE NOT FOUND", "OPEN_/63", "SERVER", "") +
                               expected_line(300, "UNKNOWN ERROR", "KOVA01/1", "", ""));
    // the first line ends with the file name
    EXPECT_EQ(error_log().find("SERVER\r\n"), 70u);
}

TEST_F(Chkerr, ALogThatCannotBeWrittenStillEndsWithCodeOne) {
    // A directory where the log would go: no permission bits involved, so
    // the test holds as root too.
    fs::create_directory("ERROR.LOG");
    set_error(err::CANNOT_LOG);
    term.key(KEY_CTRLENTER);
    EXPECT_EQ(exit_code_of([] { CHKERR("KOVA04/240", "TRACK"); }), 1);
    // The last word on standard error says the line is missing.
    EXPECT_EQ(platform::exit_note(),
              "An unexpected error has occurred! UNABLE TO LOG TRANSACTION (KOVA04/240, TRACK); "
              "ERROR.LOG could not be written");
    EXPECT_FALSE(CHKERRSAVE_("X/1", "TEXT", 1, "", ""));
}

// A failure the caller names no file for (a write refused inside a table):
// the window's File line and the log name the data file the store's error
// concerns, and the last word carries the store's explanation. A file the
// caller names is the one shown.
TEST_F(Chkerr, TheFileOfAStoreErrorIsNamedWhenTheCallerNamesNone) {
    struct Case {
        const char* name;
        std::optional<std::string_view> caller_file;
        std::string shown;
    };
    const Case cases[] = {
        {"no file named by the caller", std::nullopt, "TRACK.dat"},
        {"the caller's name", "TRACK", "TRACK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove("ERROR.LOG");
        set_error(err::CANNOT_LOG, "TRACK.dat: database or disk is full", "TRACK.dat");
        std::string file_line;
        // The File line: window row 12, column 13.
        h.set_idle([this, &file_line] { file_line = h.row_text(12).substr(29, 30); }, 10);
        term.pause_ms(30).key(KEY_CTRLENTER);
        EXPECT_EQ(exit_code_of([&c] { CHKERR("KOVA19/1208", c.caller_file); }), 1);
        h.clear_idle();
        EXPECT_EQ(file_line, pad(c.shown, 30));
        EXPECT_EQ(error_log().substr(70, c.shown.size()), c.shown);
        EXPECT_EQ(platform::exit_note(), "An unexpected error has occurred! UNABLE TO LOG TRANSACTION (KOVA19/1208, " +
                                             c.shown + "): TRACK.dat: database or disk is full, logged in ERROR.LOG");
    }
}

TEST_F(Chkerr, TheErrorTextIsCutToThirtyCharacters) {
    set_error(err::INSUFFICIENT_MEMORY);   // short
    set_error(41);                          // "MODULE NOT COMPILED WITH CURRENT GLOBAL DATA"
    term.key(KEY_CTRLENTER);
    EXPECT_EQ(exit_code_of([] { CHKERR("KOVA02/9"); }), 1);
    EXPECT_EQ(error_log().substr(15, 40), pad("MODULE NOT COMPILED WITH CURRE", 40));
}

TEST_F(Chkerr, ChkerrsaveCreatesAndAppends) {
    EXPECT_TRUE(CHKERRSAVE_("A/1", "FIRST", 513, "F1", "desc one"));
    EXPECT_TRUE(CHKERRSAVE_("B/2", "SECOND", 7, "", ""));
    std::string log = error_log();
    EXPECT_EQ(log, expected_line(513, "FIRST", "A/1", "F1", "desc one") +
                       expected_line(7, "SECOND", "B/2", "", ""));
    EXPECT_EQ(log[13], '\x01');   // 513 = 0x0201, little-endian
    EXPECT_EQ(log[14], '\x02');
}

TEST(ChkerrNoScreen, LogsAndEndsWithoutAScreen) {
    char tmpl[] = "/tmp/kova-chkerr-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    auto old = fs::current_path();
    fs::current_path(tmpl);
    ASSERT_FALSE(screen::has_handler());
    set_error(err::INVALID_DATA_FILE);
    int code = -1;
    try {
        CHKERR("KOVAADM/1", "TRACK");
    } catch (const platform::ProgramExit& e) {
        code = e.code;
    }
    EXPECT_EQ(code, 1);
    std::ifstream in("ERROR.LOG", std::ios::binary);
    std::string log((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(log.substr(55, 15), pad("KOVAADM/1", 15));
    EXPECT_EQ(log.substr(log.size() - 7), "TRACK\r\n");
    fs::current_path(old);
    fs::remove_all(tmpl);
}

// Anyone who can write the data directory can put something else at a
// log's name; no station may then append to a file elsewhere, wait on a
// FIFO or write to a device. Both logs, ERROR.LOG and ERROR.TXT.
TEST_F(Chkerr, ALogNameThatIsNotAPlainFileIsNeverWrittenThrough) {
    const std::string outside = fs::current_path().string() + "/someone-elses-file";
    for (const char* log : {"ERROR.LOG", "ERROR.TXT"}) {
        struct Case {
            const char* what;
            std::function<void()> make;
        };
        const Case cases[] = {
            {"a link to another user's file", [&] {
                 std::ofstream(outside) << "keep me\n";
                 fs::create_symlink(outside, log);
             }},
            {"a dangling link", [&] { fs::create_symlink(outside, log); }},
            {"a FIFO without a reader", [&] { ASSERT_EQ(mkfifo(log, 0666), 0); }},
            {"a link to a device", [&] { fs::create_symlink("/dev/null", log); }},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(log) + ": " + c.what);
            fs::remove(outside);
            fs::remove(log);
            c.make();
            const bool existed = fs::exists(outside);
            if (std::string_view(log) == "ERROR.LOG") {
                EXPECT_FALSE(CHKERRSAVE_("X/1", "TEXT", 1, "", ""));
            } else {
                EXPECT_FALSE(append_error_text_log(1, "TEXT", "X/1", "", "", ""));
            }
            set_error(err::CANNOT_LOG);
            term.key(KEY_CTRLENTER);
            EXPECT_EQ(exit_code_of([] { CHKERR("KOVA04/240", "TRACK"); }), 1);
            if (existed) {
                std::ifstream in(outside);
                EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "keep me\n");
            } else {
                EXPECT_FALSE(fs::exists(outside));
            }
            EXPECT_NE(platform::exit_note().find(std::string(log) + " could not be written"), std::string::npos)
                << platform::exit_note();
        }
        fs::remove(log);
        fs::remove("ERROR.LOG");
        fs::remove("ERROR.TXT");
    }
    fs::remove(outside);
}

// The store's explanation ("PATH: REASON") on the window's two last rows,
// labelled and clipped to fit (a path keeps its end, where the file's name
// is; a reason keeps the system's words, which come last); without an
// explanation the rows stay blank, as the window always was.
TEST_F(Chkerr, TheWindowShowsThePathAndTheSystemsReason) {
    struct Case {
        const char* what;
        std::string detail, path_row, reason_row;
    };
    const std::string blank(42, ' ');
    const Case cases[] = {
        {"no explanation", "", blank, blank},
        {"a path and the system's reason", "/srv/helpdesk/TRACK.dat-lock: Permission denied",
         pad("Path    : /srv/helpdesk/TRACK.dat-lock", 42), pad("Reason  : Permission denied", 42)},
        {"a long path keeps its end", "/srv/helpdesk/sites/north-building/TRACK.dat-lock: Permission denied",
         pad("Path    : ...north-building/TRACK.dat-lock", 42), pad("Reason  : Permission denied", 42)},
        {"a path of exactly 32", "/srv/helpdesk/abc/TRACK.dat-lock: Permission denied",
         pad("Path    : /srv/helpdesk/abc/TRACK.dat-lock", 42), pad("Reason  : Permission denied", 42)},
        {"a long reason keeps the system's words",
         "/srv/TRACK.dat: the directory does not accept new files: Permission denied",
         pad("Path    : /srv/TRACK.dat", 42), pad("Reason  : Permission denied", 42)},
        {"a long reason of one piece is cut", "TRACK.dat: the new file could not be written completely",
         pad("Path    : TRACK.dat", 42), pad("Reason  : the new file could not be wri...", 42)},
        {"an explanation that names no path", "the system refuses this user",
         blank, pad("Reason  : the system refuses this user", 42)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_error(err::ACCESS_DENIED, c.detail);
        term.type("x");   // the keys run out while the window stands
        EXPECT_THROW(CHKERR("OPEN_/100", "TRACK"), platform::ScriptEnded);
        // Window rows 23 and 24 from column 3: screen columns 20 to 61.
        EXPECT_EQ(term.text(23, 20, 42), c.path_row);
        EXPECT_EQ(term.text(24, 20, 42), c.reason_row);
        EXPECT_EQ(term.ch(23, 18), 0xBA);   // the frame stands beside them
        EXPECT_EQ(term.ch(24, 63), 0xBA);
        EXPECT_EQ(term.attr(24, 30), 0x4F);
        EXPECT_EQ(term.text(12, 30, 30), pad("TRACK", 30));   // the rows above as before
        EXPECT_EQ(term.text(22, 26, 28), "Ctrl-Enter or F10 when done.");
    }
}

// ERROR.TXT beside ERROR.LOG: one readable line per fatal error, appended;
// the fixture's clock says 12/22/26 09:30:15.
TEST_F(Chkerr, EveryFatalErrorAddsALineToTheTextLog) {
    const std::string who = platform::station_identity();
    set_error(err::ACCESS_DENIED, "/srv/helpdesk/TRACK.dat-lock: Permission denied", "TRACK.dat");
    term.type("Opening the problems").key(KEY_CTRLENTER);
    EXPECT_EQ(exit_code_of([] { CHKERR("OPEN_/100", "TRACK"); }), 1);
    set_error(err::RECORD_NOT_FOUND);
    term.key(KEY_CTRLENTER);
    EXPECT_EQ(exit_code_of([] { CHKERR("KOVA04/240"); }), 1);
    EXPECT_EQ(read_bytes(dir + "/ERROR.TXT"),
              "2026-12-22 09:30:15 " + who +
                  ": error 5 ACCESS DENIED at OPEN_/100, file TRACK: /srv/helpdesk/TRACK.dat-lock: "
                  "Permission denied; described: Opening the problems\n"
                  "2026-12-22 09:30:15 " + who + ": error 35 RECORD NOT FOUND at KOVA04/240\n");
    // ERROR.LOG has its two lines as ever, and the last word is unchanged.
    EXPECT_EQ(error_log(), expected_line(5, "ACCESS DENIED", "OPEN_/100", "TRACK", "Opening the problems") +
                               expected_line(35, "RECORD NOT FOUND", "KOVA04/240", "", ""));
    EXPECT_EQ(platform::exit_note(),
              "An unexpected error has occurred! RECORD NOT FOUND (KOVA04/240), logged in ERROR.LOG");
}

// A text log that cannot be written (a directory at its name: no permission
// bits involved) costs nothing else: ERROR.LOG is written, the program ends
// with 1, and the last word says which log is missing.
TEST_F(Chkerr, ATextLogThatCannotBeWrittenChangesNothingElse) {
    fs::create_directory("ERROR.TXT");
    set_error(err::ACCESS_DENIED, "TRACK.dat-lock: Permission denied");
    term.key(KEY_CTRLENTER);
    EXPECT_EQ(exit_code_of([] { CHKERR("OPEN_/100", "TRACK"); }), 1);
    EXPECT_EQ(error_log(), expected_line(5, "ACCESS DENIED", "OPEN_/100", "TRACK", ""));
    EXPECT_EQ(platform::exit_note(),
              "An unexpected error has occurred! ACCESS DENIED (OPEN_/100, TRACK): TRACK.dat-lock: "
              "Permission denied, logged in ERROR.LOG; ERROR.TXT could not be written");
    EXPECT_TRUE(fs::is_directory("ERROR.TXT"));
    EXPECT_TRUE(fs::is_empty("ERROR.TXT"));
}

// The text log's line: parts left out when empty, one line whatever the
// path holds, the description joined as typed and written in UTF-8.
TEST(ErrorTextLogLine, PartsAndCharacters) {
    const platform::LocalTime t{2027, 3, 4, 5, 6, 7, 0, 4};
    struct Case {
        const char* what;
        int code;
        std::string text, location, file, detail, description, line;
    };
    const std::string full_line(30, 'a');
    const Case cases[] = {
        {"everything", 5, "ACCESS DENIED", "OPEN_/63", "CLIENTS", "CLIENTS.dat: cannot be created: Permission denied",
         "making clients", "2027-03-04 05:06:07 st: error 5 ACCESS DENIED at OPEN_/63, file CLIENTS: "
         "CLIENTS.dat: cannot be created: Permission denied; described: making clients"},
        {"no file, no explanation, no description", 35, "RECORD NOT FOUND", "KOVA04/240", "", "", "",
         "2027-03-04 05:06:07 st: error 35 RECORD NOT FOUND at KOVA04/240"},
        {"a code without a text", 28, "", "X/1", "", "", "", "2027-03-04 05:06:07 st: error 28 at X/1"},
        {"a newline and a tab in the directory's name", 5, "ACCESS DENIED", "OPEN_/100", "TRACK",
         "/srv/a\nb\tc/TRACK.dat-lock: Permission denied", "",
         "2027-03-04 05:06:07 st: error 5 ACCESS DENIED at OPEN_/100, file TRACK: "
         "/srv/a?b?c/TRACK.dat-lock: Permission denied"},
        {"three lines, short ones joined by a blank", 43, "RECORD IS ALREADY HELD", "KOVA20/5", "CLIENTS", "",
         pad("one", 30) + pad("two", 30) + "three",
         "2027-03-04 05:06:07 st: error 43 RECORD IS ALREADY HELD at KOVA20/5, file CLIENTS; described: one two three"},
        {"a full line runs on into the next", 43, "RECORD IS ALREADY HELD", "KOVA20/5", "", "",
         full_line + pad("bc", 30) + "",
         "2027-03-04 05:06:07 st: error 43 RECORD IS ALREADY HELD at KOVA20/5; described: " + full_line + "bc"},
        {"an empty middle line", 43, "RECORD IS ALREADY HELD", "KOVA20/5", "", "",
         full_line + std::string(30, ' ') + "z",
         "2027-03-04 05:06:07 st: error 43 RECORD IS ALREADY HELD at KOVA20/5; described: " + full_line + " z"},
        {"code page 437 letters become UTF-8", 35, "RECORD NOT FOUND", "K/1", "", "", "caf\x82 \x9C" "5",
         "2027-03-04 05:06:07 st: error 35 RECORD NOT FOUND at K/1; described: caf\xC3\xA9 \xC2\xA3" "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(error_text_log_line(t, "st", c.code, c.text, c.location, c.file, c.detail, c.description),
                  c.line);
    }
}
