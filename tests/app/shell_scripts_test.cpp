// Running the site's scripts: the script runs by name in the data directory
// with the terminal handed over, then the open data files are reopened (a
// script may have replaced them), the tag file is checked and the screen
// comes back as it was.
#include "app/shell_fixture.h"

#include "records/dates.h"
#include "screen/handler.h"

namespace kova::test {
namespace {

using namespace kova::screen;

// Each test starts as if the shell were already running (STARTING 0) with a patterned screen,
// calls G_RUNPROC, G_OPENFILES or the utilities menu, and checks the files and the screen left
// behind. TRC serves as the data file that is open when a script runs.
class Scripts : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        STARTING = 0;
        // The pattern changes from one column or row to the next (row 1, column 1 is 'C', column 2
        // is 'D'), so a screen put back one cell off, or left blank, no longer equals the snapshot
        // in before.
        for (int r = 1; r <= 25; ++r)
            for (int c = 1; c <= 80; ++c)
                h.put_cell(r, c, platform::Cell{static_cast<uint8_t>('A' + (r + c) % 26),
                                                static_cast<uint8_t>(0x10 * (r % 8) + 1)});
        before = h.cells();
    }
    void TearDown() override {
        // A test whose reopen fails sets FILEOPEN_TRC to 0 itself, which makes this step skip the
        // close.
        if (FILEOPEN_TRC) CLOSE_(file(decl::TRC), FILEOPEN_TRC, trc_here);
        ShellTest::TearDown();
    }
    // A failed ASSERT in here leaves this helper but not the calling test, which carries on.
    void open_trcode() {
        OPEN_(file(decl::TRC), FILEOPEN_TRC, trc_here, TRC, "TRCODE", true);
        ASSERT_EQ(errorcode(), 0);
        ASSERT_EQ(FILEOPEN_TRC, 1);
    }
    BYTE trc_here = 0;
    platform::CellGrid before{};
};

TEST_F(Scripts, ARunScriptComesBackWithTheOpenFilesReopenedAndTheScreenAsItWas) {
    open_trcode();
    // The non-zero exit status must make no difference: the reopen, the tag check and the restored
    // screen are expected all the same.
    write_script("BACKUP.BAT", "pwd > ran.txt\nexit 3\n");
    int checks = 0;
    // The override counts the checks and also keeps the real one from making TagFile_.DAT, which
    // data_files() would list below.
    shell::ProcedureOverride tags("TAG_CHECK", [&] { ++checks; });
    G_RUNPROC("BACKUP.BAT");
    EXPECT_EQ(read_bytes(dir + "/ran.txt"), std::filesystem::canonical(dir).string() + "\n");
    EXPECT_FALSE(term.suspended());
    EXPECT_EQ(FILEOPEN_TRC, 1);
    EXPECT_TRUE(file(decl::TRC).is_open());
    EXPECT_EQ(FILEOPEN_TRA + FILEOPEN_CLI + FILEOPEN_PC_ + FILEOPEN_REP + FILEOPEN_SER, 0);
    EXPECT_EQ(data_files(), std::vector<std::string>{"TRCODE.dat"});   // nothing else opened
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(wait_time(), std::nullopt);
    EXPECT_TRUE(h.cells() == before);
    EXPECT_EQ(h.depth(), 0);
}

// The record added first tells the old file from the new one: 0 records afterwards means it was
// made afresh. No key is scripted, so a question would throw ScriptEnded out of the test and fail
// it.
TEST_F(Scripts, AFileTheScriptRemovedIsCreatedAgainWithoutAQuestion) {
    open_trcode();
    TRC.clear();
    TRC.TRCODE = "001";
    file(decl::TRC).add();
    ASSERT_EQ(errorcode(), 0);
    write_script("RESTORE.BAT", "rm -f TRCODE.dat TRCODE.dat-wal TRCODE.dat-shm\n");
    G_RUNPROC("RESTORE.BAT");
    EXPECT_TRUE(exists("TRCODE.dat"));
    EXPECT_EQ(FILEOPEN_TRC, 1);
    EXPECT_EQ(file(decl::TRC).records(), 0);
    EXPECT_TRUE(h.cells() == before);
}

TEST_F(Scripts, TheFilesAreReopenedInTheSharingModeInForce) {
    struct Case {
        const char* mode;
        OpenMode expected;
    } cases[] = {{"S", OpenMode::Exclusive}, {"M", OpenMode::Shared}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        open_trcode();
        write_script("REBUILD_.BAT", "true\n");
        // The mode changes after the file was opened, so in the "S" round Exclusive has to come
        // from the reopen.
        sSingleMulti = c.mode;
        G_RUNPROC("REBUILD_.BAT");
        EXPECT_EQ(file(decl::TRC).open_mode(), c.expected);
        // open_trcode expects a count of 1 after its own open, so the file must be closed before
        // the next round.
        CLOSE_(file(decl::TRC), FILEOPEN_TRC, trc_here);
        sSingleMulti = "M";
    }
}

TEST_F(Scripts, AFileThatIsNotOursAfterTheScriptGoesToTheFatalErrorReport) {
    open_trcode();
    write_script("RESTORE.BAT",
                 "rm -f TRCODE.dat TRCODE.dat-wal TRCODE.dat-shm\n"
                 "echo 'not a data file' > TRCODE.dat\n");
    // With no keys scripted the run stops at the error report, and the terminal still shows it for
    // the checks below.
    ASSERT_TRUE(runs_out([] { G_RUNPROC("RESTORE.BAT"); }));
    EXPECT_NE(term.dump().find("An unexpected error has occurred!"), std::string::npos);
    EXPECT_NE(term.dump().find("File    : TRCODE"), std::string::npos);
    FILEOPEN_TRC = 0;
    // ScriptEnded passed through the reopen on its way out, so these two also check that the
    // message line and the wait time are given back when an exception unwinds it.
    EXPECT_EQ(MESSAGE_LINE.depth(), 0);
    EXPECT_EQ(wait_time(), std::nullopt);
}

TEST_F(Scripts, AnInvalidSharingModeEndsTheProgram) {
    sSingleMulti = "X";
    // The key answers the pause after the message and lets the program reach its exit. The second
    // call has no key and stops at that pause, where the message can be read.
    term.key('x');
    EXPECT_EQ(exit_code_of([] { G_OPENFILES(); }), 1);
    sSingleMulti = "X";
    term.clear_script();
    EXPECT_TRUE(runs_out([] { G_OPENFILES(); }));
    EXPECT_NE(term.row(25).find("Invalid sSingleMulti Value: X"), std::string::npos);
    EXPECT_EQ(attr_at(25, 40), message_attr(ALERT_FG, ALERT_BG));
    EXPECT_GE(term.bells(), 1);
    EXPECT_EQ(wait_time(), std::nullopt);
}

TEST_F(Scripts, AMissingScriptIsReportedAndTheFilesAreReopenedAllTheSame) {
    int checks = 0;
    shell::ProcedureOverride tags("TAG_CHECK", [&] { ++checks; });
    ASSERT_TRUE(runs_out([] { G_RUNPROC("RESTORE.BAT"); }));
    EXPECT_NE(term.dump().find("RESTORE.BAT not found in the data directory"), std::string::npos);
    // The count is already 1 although nobody answered the notice, so the tag check does not depend
    // on that key.
    EXPECT_EQ(checks, 1);
    term.key(key::ENTER);
    G_RUNPROC("RESTORE.BAT");
    EXPECT_TRUE(h.cells() == before);
    EXPECT_TRUE(data_files().empty());
}

TEST_F(Scripts, AScriptThatIsADirectoryIsReportedAsUnreadable) {
    std::filesystem::create_directory(dir + "/BACKUP.BAT");
    ASSERT_TRUE(runs_out([] { G_RUNPROC("BACKUP.BAT"); }));
    EXPECT_NE(term.dump().find("BACKUP.BAT cannot be read: nothing was run"), std::string::npos);
}

TEST_F(Scripts, AScriptNameIsNeverACommandLine) {
    write_script("BACKUP.BAT", "echo ok > ran.txt\n");
    term.key(key::ENTER);
    // BACKUP.BAT exists, so the absence of ran.txt shows that the part before the semicolon was
    // not run either. Enter is there to answer the notice.
    G_RUNPROC("BACKUP.BAT; touch injected.txt");
    EXPECT_FALSE(exists("injected.txt"));
    EXPECT_FALSE(exists("ran.txt"));
}

// TAG_CHECK is not overridden here, so the real check has to make the tag file and close it again.
TEST_F(Scripts, AfterACommandTheTagFileIsThereAndClosedAgain) {
    write_script("BACKUP.BAT", "rm -f TagFile_.DAT*\n");
    G_RUNPROC("BACKUP.BAT");
    EXPECT_TRUE(exists("TagFile_.DAT"));
    EXPECT_EQ(FILEOPEN_TF_, 0);
    EXPECT_FALSE(file(decl::TF_).is_open());
}

TEST_F(Scripts, TheTagFileIsCheckedOnlyAfterACommand) {
    int checks = 0;
    shell::ProcedureOverride tags("TAG_CHECK", [&] { ++checks; });
    STARTING = 1;
    // No key is scripted, so a pause at the start would throw ScriptEnded out of the test.
    START_PAUSE = 0;
    G_OPENFILES();
    EXPECT_EQ(checks, 0);
    STARTING = 0;
    G_OPENFILES();
    EXPECT_EQ(checks, 1);
}

TEST_F(Scripts, TheUtilitiesMenuRunsEachScriptAndGoesOn) {
    open_trcode();
    write_script("BACKUP.BAT", "echo backup >> ran.txt\n");
    write_script("RESTORE.BAT", "echo restore >> ran.txt\n");
    write_script("REBUILD_.BAT", "echo rebuild >> ran.txt\n");
    // The scripts append to ran.txt, so its three lines give the order of the runs. The window's
    // top row is 4, which puts the third item on row 7.
    term.keys({key::ENTER, key::DOWN, key::ENTER, key::DOWN, key::ENTER});
    ASSERT_TRUE(runs_out([] { M_U(); }));
    EXPECT_EQ(read_bytes(dir + "/ran.txt"), "backup\nrestore\nrebuild\n");
    EXPECT_EQ(FILEOPEN_TRC, 1);
    // The menu is back on the last item run.
    EXPECT_EQ(at(7, 41, 17), "Rebuild Key Files");
    EXPECT_EQ(attr_at(7, 41), attr(WHITE, BLUE));
    EXPECT_EQ(ch_at(4, 40), 0xDA);
}

}  // namespace
}  // namespace kova::test

namespace kova::test {
namespace {

// A headless terminal that keeps the message line of every screen it was sent.
class LineRecorder : public platform::HeadlessTerminal {
public:
    std::vector<std::string> lines;
    void present(const platform::CellGrid& grid, const platform::CursorState& cursor) override {
        // The base class must take the grid first, because row(25) reads what it stored. The text
        // is kept without its outer blanks, and a blank line is kept as an empty string.
        HeadlessTerminal::present(grid, cursor);
        std::string r = row(25);
        const std::size_t first = r.find_first_not_of(' ');
        lines.push_back(first == std::string::npos ? "" : r.substr(first, r.find_last_not_of(' ') - first + 1));
    }
};

TEST_F(Scripts, TheReopenShowsEachFileInTurnWithTheVerbOfTheSharingMode) {
    // No data file open: each name still stands on the message line while
    // its file would be reopened, nothing is opened, and the tag file is
    // checked all the same.
    const char* names[] = {"TRCODE", "TRACK", "CLIENTS", "PRNCTL_", "REPORTS", "SERVER"};
    for (const char* mode : {"M", "S"}) {
        SCOPED_TRACE(mode);
        LineRecorder screen;
        Handler station(screen);
        // The recorder, its handler and the use of it last for one round, so each mode starts with
        // an empty list of lines.
        UseHandler use_station(station);
        sSingleMulti = mode;
        int checks = 0;
        shell::ProcedureOverride tags("TAG_CHECK", [&] { ++checks; });
        G_OPENFILES();
        std::vector<std::string> expected;
        for (const char* n : names) expected.push_back(std::string(*mode == 'M' ? "Sharing " : "Opening ") + "File: " + n);
        // Whole-list equality means one screen per name and none in between. Closing the line
        // sends no further screen, so the next check reads the handler's own cells instead of the
        // recorder.
        EXPECT_EQ(screen.lines, expected);
        EXPECT_EQ(station.row_text(25), std::string(80, ' '));   // the line is closed again
        EXPECT_EQ(checks, 1);
        EXPECT_TRUE(data_files().empty());
        EXPECT_EQ(wait_time(), std::nullopt);
    }
}

}  // namespace
}  // namespace kova::test

namespace kova::test {
namespace {

TEST_F(Scripts, AFileTheScriptRemovedEndsTheProgramWhenMissingFilesAreNotToBeCreated) {
    // CREATE_MODE 2: a file gone after the script is reported on the message
    // line and the program ends (exit code 1) without making it again.
    open_trcode();
    write_script("RESTORE.BAT", "rm -f TRCODE.dat TRCODE.dat-wal TRCODE.dat-shm\n");
    // Set only after open_trcode, whose open has to create the file in the empty directory.
    CREATE_MODE = 2;
    term.key(key::ENTER);
    EXPECT_EQ(exit_code_of([] { G_RUNPROC("RESTORE.BAT"); }), 1);
    EXPECT_NE(term.row(25).find("TRCODE File not found!  Exiting to DOS..."), std::string::npos) << term.row(25);
    EXPECT_FALSE(exists("TRCODE.dat"));
    FILEOPEN_TRC = 0;
    EXPECT_EQ(wait_time(), std::nullopt);
}

}  // namespace
}  // namespace kova::test
