// OPEN_, CLOSE_ and WARNCREATE_ on real data files.
#include "library/files_fixture.h"

#include <filesystem>

#include "library/messages.h"

using namespace kova;
using namespace kova::test;
namespace fs = std::filesystem;

namespace {

using Open = FilesTest;

// Answers for the Yes/No box: Yes is highlighted first.
void answer_yes(platform::HeadlessTerminal& t) { t.key(key::ENTER); }
void answer_no(platform::HeadlessTerminal& t) { t.keys({key::RIGHT, key::ENTER}); }

}  // namespace

// ---- Missing files ------------------------------------------------------------------

TEST_F(Open, MissingFileAskedAndCreatedOnYes) {
    BYTE here = 0;
    answer_yes(term);
    OPEN_(file(TRC), FILEOPEN_TRC, here, TRC, "TRCODE");
    EXPECT_EQ(errorcode(), 0);
    EXPECT_TRUE(shown("TRCODE File not found!  Do you want to create it?")) << screen_text();
    EXPECT_EQ(here, 1);
    EXPECT_EQ(FILEOPEN_TRC, 1);
    EXPECT_EQ(file(TRC).open_mode(), OpenMode::Shared);
    EXPECT_TRUE(fs::exists("TRCODE.dat"));
    EXPECT_EQ(file(TRC).records(), 0);
    EXPECT_EQ(term.pending(), 0u);
}

TEST_F(Open, MissingFileRefusedEndsTheProgramWithExitingToDos) {
    BYTE here = 0;
    answer_no(term);
    int code = exit_code_of([&] { OPEN_(file(TRC), FILEOPEN_TRC, here, TRC, "TRCODE     "); });
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(shown("Exiting to DOS")) << screen_text();
    EXPECT_FALSE(fs::exists("TRCODE.dat"));
    EXPECT_EQ(FILEOPEN_TRC, 0);
    // Repeated after the terminal is given back, where it stays readable.
    EXPECT_EQ(platform::exit_note(), "TRCODE File not found: not created.  Exiting to DOS");
}

TEST_F(Open, CreateModeZeroCreatesWithoutAskingEvenWithoutTheArgument) {
    CREATE_MODE = 0;
    BYTE here = 0;
    // No keys in the script: any question would end the test with ScriptEnded.
    OPEN_(file(TRC), FILEOPEN_TRC, here, TRC, "TRCODE");
    EXPECT_EQ(errorcode(), 0);
    EXPECT_EQ(FILEOPEN_TRC, 1);
    EXPECT_TRUE(fs::exists("TRCODE.dat"));
}

TEST_F(Open, CreateWithoutAskingSkipsTheQuestionInModeOne) {
    BYTE here = 0;
    OPEN_(file(TRC), FILEOPEN_TRC, here, TRC, "TRCODE", true);
    EXPECT_EQ(errorcode(), 0);
    EXPECT_EQ(here, 1);
    EXPECT_TRUE(fs::exists("TRCODE.dat"));
}

TEST_F(Open, CreateModeTwoReportsAndEndsEvenWhenToldToCreate) {
    CREATE_MODE = 2;
    BYTE here = 0;
    term.key('x');   // the key the report waits for
    int code = exit_code_of([&] { OPEN_(file(TRC), FILEOPEN_TRC, here, TRC, "TRCODE", true); });
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(shown("TRCODE File not found!  Exiting to DOS...")) << screen_text();
    EXPECT_EQ(term.pending(), 0u);
    EXPECT_FALSE(fs::exists("TRCODE.dat"));
}

TEST_F(Open, MissingFileInSingleUserModeIsCreatedExclusive) {
    sSingleMulti = "S";
    BYTE here = 0;
    answer_yes(term);
    OPEN_(file(TRC), FILEOPEN_TRC, here, TRC, "TRCODE");
    EXPECT_EQ(errorcode(), 0);
    EXPECT_EQ(file(TRC).open_mode(), OpenMode::Exclusive);
    EXPECT_EQ(here, 1);
    EXPECT_EQ(FILEOPEN_TRC, 1);
}

TEST_F(Open, WarncreateForTheThreeModes) {
    CREATE_MODE = 0;
    WARNCREATE_("CLIENTS   ");   // returns at once, nothing asked

    CREATE_MODE = 1;
    answer_yes(term);
    WARNCREATE_("CLIENTS   ");
    EXPECT_TRUE(shown("CLIENTS File not found!  Do you want to create it?"));

    term.key(key::ESC);   // a cancelled question is not a Yes
    EXPECT_EQ(exit_code_of([] { WARNCREATE_("CLIENTS"); }), 1);
    EXPECT_TRUE(shown("Exiting to DOS"));

    CREATE_MODE = 2;
    term.key(key::ENTER);
    EXPECT_EQ(exit_code_of([] { WARNCREATE_("CLIENTS"); }), 1);
    EXPECT_TRUE(shown("CLIENTS File not found!  Exiting to DOS..."));
    // urgent colours on the message line
    EXPECT_EQ(term.attr(25, 1) & 0x70, (ALERT_BG & 7) << 4);
}

// ---- Open, already open, close ----------------------------------------------------------

TEST_F(Open, SecondCallerNeitherReopensNorCloses) {
    make_trcode_file(3);
    BYTE outer = 0, inner = 1;
    OPEN_(file(TRC), FILEOPEN_TRC, outer, TRC, "TRCODE");
    ASSERT_EQ(errorcode(), 0);
    EXPECT_EQ(outer, 1);
    file(TRC).get(2);
    OPEN_(file(TRC), FILEOPEN_TRC, inner, TRC, "TRCODE");
    EXPECT_EQ(inner, 0);
    EXPECT_EQ(file(TRC).pointer(), 2);   // untouched
    CLOSE_(file(TRC), FILEOPEN_TRC, inner);
    EXPECT_TRUE(file(TRC).is_open());
    EXPECT_EQ(FILEOPEN_TRC, 1);
    CLOSE_(file(TRC), FILEOPEN_TRC, outer);
    EXPECT_FALSE(file(TRC).is_open());
    EXPECT_EQ(FILEOPEN_TRC, 0);
    EXPECT_EQ(errorcode(), 0);
}

TEST_F(Open, ExplicitOpenClearsTheBuffer) {
    make_trcode_file(1);
    TRC.TRCODE = "XYZ";
    BYTE here = 0;
    OPEN_(file(TRC), FILEOPEN_TRC, here, TRC, "TRCODE");
    EXPECT_TRUE(TRC.TRCODE.blank());
    CLOSE_(file(TRC), FILEOPEN_TRC, here);
}

TEST_F(Open, ImplicitOpenIsRecoveredKeepingTheCurrentRecord) {
    make_trcode_file(3);
    DataFile& f = file(TRC);
    EXPECT_EQ(f.records(), 3);   // opens the file implicitly
    ASSERT_TRUE(f.opened_implicitly());
    f.get(2);
    ASSERT_EQ(errorcode(), 0);
    BYTE here = 1;
    term.key(' ');   // the message waits for a key
    OPEN_(f, FILEOPEN_TRC, here, TRC, "TRCODE");
    EXPECT_EQ(errorcode(), 0);
    EXPECT_TRUE(shown("TRCODE File Opened Implicitly.  Attempting To Recover.  Press a key..."))
        << screen_text();
    EXPECT_EQ(f.open_mode(), OpenMode::Shared);
    EXPECT_FALSE(f.opened_implicitly());
    EXPECT_EQ(f.pointer(), 2);
    EXPECT_EQ(TRC.TRCODE, "002");
    EXPECT_EQ(here, 0);
    EXPECT_EQ(FILEOPEN_TRC, 1);
}

TEST_F(Open, ImplicitOpenWithoutCurrentRecordAndWithoutName) {
    make_trcode_file(2);
    DataFile& f = file(TRC);
    f.records();
    TRC.TRCODE = "ZZZ";
    BYTE here = 0;
    term.key(' ');
    OPEN_(f, FILEOPEN_TRC, here, TRC);
    EXPECT_EQ(errorcode(), 0);
    EXPECT_TRUE(shown("File Opened Implicitly. Attempting To Recover...")) << screen_text();
    EXPECT_EQ(f.pointer(), 0);
    EXPECT_TRUE(TRC.TRCODE.blank());
}

TEST_F(Open, ImplicitOpenInSingleUserModeIsTakenOverQuietly) {
    make_trcode_file(2);
    sSingleMulti = "S";
    DataFile& f = file(TRC);
    f.records();
    BYTE here = 0;
    OPEN_(f, FILEOPEN_TRC, here, TRC, "TRCODE");   // no key: no message
    EXPECT_EQ(errorcode(), 0);
    EXPECT_EQ(here, 1);
    EXPECT_EQ(FILEOPEN_TRC, 1);
}

TEST_F(Open, SharedBesideAnotherStationAndExclusiveRefused) {
    make_trcode_file(2);
    Pipe ready, done;
    pid_t other = spawn([&] {
        DataFile& f = file(decl::TRC);
        f.open_shared();
        if (errorcode() != 0) return 1;
        ready.send('r');
        done.receive();
        f.close();
        return 0;
    });
    ASSERT_EQ(ready.receive(), 'r');

    BYTE here = 0;
    OPEN_(file(TRC), FILEOPEN_TRC, here, TRC, "TRCODE");
    EXPECT_EQ(errorcode(), 0);
    EXPECT_EQ(file(TRC).open_mode(), OpenMode::Shared);
    EXPECT_EQ(file(TRC).records(), 2);
    CLOSE_(file(TRC), FILEOPEN_TRC, here);

    // Single-user mode cannot have the file while the other station does:
    // the fatal-error report names OPEN_/135.
    sSingleMulti = "S";
    h.map_key(key::F10, KEY_CTRLENTER);
    term.type("second station").key(key::F10);
    int code = exit_code_of([&] { OPEN_(file(TRC), FILEOPEN_TRC, here, TRC, "TRCODE"); });
    EXPECT_EQ(code, 1);
    std::string log = error_log();
    ASSERT_GE(log.size(), 72u);
    EXPECT_EQ(log.substr(55, 15), "OPEN_/135      ");
    EXPECT_EQ(static_cast<unsigned char>(log[13]), err::SHARING_VIOLATION);
    EXPECT_EQ(log.substr(70, 6), "TRCODE");

    done.send('d');
    EXPECT_EQ(wait_child(other), 0);
}

// Stations starting together on a directory without the file: one creates it,
// the others join it once the creator's brief exclusive open is over.
TEST_F(Open, StationsCreatingTheSameMissingFileAtOnceAllGetItShared) {
    CREATE_MODE = 0;
    const int stations = 4;
    Pipe start;
    std::vector<pid_t> kids;
    for (int s = 0; s < stations; ++s) {
        kids.push_back(spawn([&] {
            start.close_write();
            start.receive();
            BYTE here = 0;
            OPEN_(file(TRC), FILEOPEN_TRC, here, TRC, "TRCODE");
            if (errorcode() != 0) return 10 + errorcode() % 100;
            return file(TRC).open_mode() == OpenMode::Shared ? 0 : 2;
        }));
    }
    start.close_read();
    start.close_write();   // every station's receive() returns at once: go
    for (pid_t k : kids) EXPECT_EQ(wait_child(k), 0);
    EXPECT_TRUE(fs::exists("TRCODE.dat"));
}

// ---- The reopen form (start-up, return from a command) ------------------------------------

TEST_F(Open, ReopenLeavesClosedFilesAloneAndReopensOpenOnes) {
    make_trcode_file(2);
    set_wait_time(15);   // as the reopen after a command runs
    BYTE dummy = 0;
    OPEN_(file(TRC), FILEOPEN_TRC, dummy, TRC, "TRCODE", true, true);
    EXPECT_FALSE(file(TRC).is_open());   // its flag was clear
    EXPECT_EQ(errorcode(), 0);

    BYTE here = 0;
    sSingleMulti = "S";
    OPEN_(file(TRC), FILEOPEN_TRC, here, TRC, "TRCODE");
    ASSERT_EQ(file(TRC).open_mode(), OpenMode::Exclusive);
    // The reopen takes the mode now in force.
    sSingleMulti = "M";
    OPEN_(file(TRC), FILEOPEN_TRC, dummy, TRC, "TRCODE", true, true);
    EXPECT_EQ(errorcode(), 0);
    EXPECT_EQ(file(TRC).open_mode(), OpenMode::Shared);
    EXPECT_EQ(FILEOPEN_TRC, 1);
    EXPECT_EQ(file(TRC).records(), 2);
    set_wait_time(std::nullopt);
}

TEST_F(Open, ReopenOfAFileDeletedMeanwhileCreatesItWithoutAsking) {
    make_trcode_file(1);
    BYTE here = 0;
    OPEN_(file(TRC), FILEOPEN_TRC, here, TRC, "TRCODE");
    // A restore script removed the file while the program had it open.
    fs::remove("TRCODE.dat");
    BYTE dummy = 0;
    OPEN_(file(TRC), FILEOPEN_TRC, dummy, TRC, "TRCODE", true, true);
    EXPECT_EQ(errorcode(), 0);
    EXPECT_TRUE(fs::exists("TRCODE.dat"));
    EXPECT_EQ(file(TRC).records(), 0);
}

// ---- Damaged keys, missing memo -------------------------------------------------------------

TEST_F(Open, DamagedKeysAreRebuiltWithTheMessage) {
    make_trcode_file(3);
    sql("TRCODE.dat", "DROP INDEX records_k0");
    BYTE here = 0;
    OPEN_(file(TRC), FILEOPEN_TRC, here, TRC, "TRCODE");
    EXPECT_EQ(errorcode(), 0) << error_detail();
    EXPECT_TRUE(shown("Rebuilding Key Files for TRCODE")) << screen_text();
    EXPECT_EQ(file(TRC).open_mode(), OpenMode::Shared);
    EXPECT_EQ(here, 1);
    EXPECT_EQ(FILEOPEN_TRC, 1);
    // The rebuilt key reads the records in its order.
    file(TRC).set(TRC_Buffer::TRCODE_KEY);
    std::string order;
    while (!file(TRC).eof()) {
        file(TRC).next();
        if (errorcode() != 0) break;
        order += TRC.TRCODE.str() + " ";
    }
    EXPECT_EQ(order, "001 002 003 ");
    CLOSE_(file(TRC), FILEOPEN_TRC, here);
    EXPECT_TRUE(check_data_file(decl::TRC, "TRCODE.dat").empty());
}

TEST_F(Open, DamagedKeysInSingleUserMode) {
    make_trcode_file(2);
    sql("TRCODE.dat", "DROP INDEX records_k1");
    sSingleMulti = "S";
    BYTE here = 0;
    OPEN_(file(TRC), FILEOPEN_TRC, here, TRC);
    EXPECT_EQ(errorcode(), 0) << error_detail();
    EXPECT_TRUE(shown("Rebuilding Key Files")) << screen_text();
    EXPECT_EQ(here, 1);
    EXPECT_TRUE(file(TRC).is_open());
    CLOSE_(file(TRC), FILEOPEN_TRC, here);
    EXPECT_TRUE(check_data_file(decl::TRC, "TRCODE.dat").empty());
}

TEST_F(Open, RebuildRefusedWhileAnotherStationHasTheFile) {
    make_trcode_file(2);
    Pipe ready, done;
    pid_t other = spawn([&] {
        DataFile& f = file(decl::TRC);
        f.open_shared();
        if (errorcode() != 0) return 1;
        ready.send('r');
        done.receive();
        return 0;
    });
    ASSERT_EQ(ready.receive(), 'r');
    sql("TRCODE.dat", "DROP INDEX records_k0");
    BYTE here = 0;
    term.key(' ');
    int code = exit_code_of([&] { OPEN_(file(TRC), FILEOPEN_TRC, here, TRC, "TRCODE"); });
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(shown("Exclusive Access Required To Rebuild Keys For TRCODE")) << screen_text();
    done.send('d');
    EXPECT_EQ(wait_child(other), 0);
}

TEST_F(Open, MissingMemoEndsTheProgram) {
    DataFile& f = file(TRA);
    f.create();
    ASSERT_EQ(errorcode(), 0);
    f.close();
    sql("TRACK.dat", "ALTER TABLE records DROP COLUMN memo");
    BYTE here = 0;
    term.key(' ');
    int code = exit_code_of([&] { OPEN_(f, FILEOPEN_TRA, here, TRA, "TRACK"); });
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(shown("Cannot Open Memo File For TRACK")) << screen_text();
    EXPECT_EQ(FILEOPEN_TRA, 0);
}

TEST_F(Open, OtherFailuresGoToTheFatalReportWithTheirLocation) {
    std::ofstream("TRCODE.dat") << "this is not a data file";
    h.map_key(key::F10, KEY_CTRLENTER);
    term.key(key::F10);
    BYTE here = 0;
    int code = exit_code_of([&] { OPEN_(file(TRC), FILEOPEN_TRC, here, TRC, "TRCODE"); });
    EXPECT_EQ(code, 1);
    std::string log = error_log();
    ASSERT_GE(log.size(), 72u);
    EXPECT_EQ(log.substr(55, 15), "OPEN_/100      ");
    EXPECT_EQ(static_cast<unsigned char>(log[13]), err::NOT_OUR_FORMAT);
    // nothing was written over the foreign file
    EXPECT_EQ(read_bytes(dir + "/TRCODE.dat"), "this is not a data file");
}

// ---- How the messages of OPEN_ and WARNCREATE_ look on the message line -------------------

// Each message stands centred on row 25 in its colours, and each rings the
// bell the procedure gives it: urgent refusals and reports in ALERT_FG on
// ALERT_BG (bright white blinking on red) with a beep, the notes in MSG_FG on
// MSG_BG (black on light grey); "Exiting to DOS" comes without a beep after
// the question, which has its own.
TEST_F(Open, MessagesOnTheMessageLineInTheirColoursAndWithTheirBeeps) {
    auto expect_line = [&](const std::string& text, uint8_t attr) {
        const int col = 1 + (80 - static_cast<int>(text.size())) / 2;
        EXPECT_EQ(term.text(25, col, static_cast<int>(text.size())), text) << screen_text();
        EXPECT_EQ(term.attr(25, col), attr) << text;
        EXPECT_EQ(term.attr(25, col + static_cast<int>(text.size()) - 1), attr) << text;
        EXPECT_EQ(term.text(25, 1, col - 1), std::string(col - 1, ' ')) << text;
    };
    const uint8_t urgent = 0xCF, note = 0x70;
    BYTE here = 0;

    answer_no(term);
    EXPECT_EQ(exit_code_of([&] { OPEN_(file(TRC), FILEOPEN_TRC, here, TRC, "TRCODE"); }), 1);
    expect_line("Exiting to DOS", note);
    EXPECT_EQ(term.bells(), 1);   // the question's beep only

    CREATE_MODE = 2;
    term.key(' ');
    EXPECT_EQ(exit_code_of([&] { OPEN_(file(TRC), FILEOPEN_TRC, here, TRC, "TRCODE"); }), 1);
    expect_line("TRCODE File not found!  Exiting to DOS...", urgent);
    EXPECT_EQ(term.bells(), 2);

    CREATE_MODE = 1;
    make_trcode_file(2);
    sql("TRCODE.dat", "DROP INDEX records_k0");
    OPEN_(file(TRC), FILEOPEN_TRC, here, TRC, "TRCODE");
    ASSERT_EQ(errorcode(), 0) << error_detail();
    expect_line("Rebuilding Key Files for TRCODE", note);
    EXPECT_EQ(term.bells(), 3);
    CLOSE_(file(TRC), FILEOPEN_TRC, here);

    file(TRC).records();   // opened implicitly
    term.key(' ');
    OPEN_(file(TRC), FILEOPEN_TRC, here, TRC, "TRCODE");
    ASSERT_EQ(errorcode(), 0) << error_detail();
    expect_line("TRCODE File Opened Implicitly.  Attempting To Recover.  Press a key...", urgent);
    EXPECT_EQ(term.bells(), 4);
    CLOSE_(file(TRC), FILEOPEN_TRC, here);
    file(TRC).close();
    CLRERR();

    DataFile& tra = file(TRA);
    tra.create();
    ASSERT_EQ(errorcode(), 0);
    tra.close();
    sql("TRACK.dat", "ALTER TABLE records DROP COLUMN memo");
    term.key(' ');
    EXPECT_EQ(exit_code_of([&] { OPEN_(tra, FILEOPEN_TRA, here, TRA); }), 1);
    expect_line("Cannot Open Memo File For ", urgent);   // the text ends in a blank without a name
    EXPECT_EQ(term.bells(), 5);
    EXPECT_EQ(term.pending(), 0u);
}
