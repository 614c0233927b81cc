// Help from the help file: the window, scrolling, and the notices.
#include "screen_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

namespace kova::screen::testing {
namespace {

using namespace kova::key;

// Opens a screen whose first field names its own help topic and whose second names none, so the
// second depends on the screen's SCREENHELP. Each test gets an empty directory, and the help file
// does not exist until the test makes it.
struct HelpTest : ScreenTest {
    std::string dir;
    Str<5> v;
    ScreenDef def{.colour = attr(WHITE, BLUE), .rows = 3, .cols = 20, .row = 2, .col = 2,
                  .help = "SCREENHELP",
                  .elements = {entry(2, 2, str(5), v).with_help("FIELD   "), entry(3, 2, str(5), v)}};
    void SetUp() override {
        // mkdtemp writes the final name into its argument, so this must be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/kova-help-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        h.set_help_file(dir + "/PROB.HLP");
    }
    // Removes whatever a test left at the path, be it a file, a FIFO or a directory; a symbolic
    // link goes without its target.
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // handler looks for it. An earlier file is replaced.
    void write_file(const std::string& s) { std::ofstream(dir + "/PROB.HLP") << s; }
    // Runs input until the script ends, returning the presented screen.
    void run() {
        // accept throws ScriptEnded when it wants a key and the script has run out. Unwinding
        // closes the help window in the handler's cells, but the terminal still holds what was
        // last presented, so tests look for help text in term and not in h.
        try {
            h.accept();
        } catch (const platform::ScriptEnded&) {
        }
    }
};

TEST_F(HelpTest, F1OpensTheFieldsTextAndEscClosesIt) {
    // The topic is written "field" and asked for as "FIELD   ": neither case nor trailing blanks
    // count in a name. The text ends at the next @@ line.
    write_file("; comment\n@@ field Field Help\nType the name here.\n\n@@ SCREENHELP The Screen\nAll about the screen.\n");
    Window w = h.open(def);
    term.key(F1);
    run();   // the script ends while the help window waits
    for (int r = 1; r <= ROWS; ++r)   // the help window was closed on the way out
        EXPECT_EQ(h.row_text(r).find("Field Help"), std::string::npos);
    std::string all = term.dump();
    EXPECT_NE(all.find(" Field Help "), std::string::npos);
    EXPECT_NE(all.find("Type the name here."), std::string::npos);
    EXPECT_EQ(all.find("All about the screen."), std::string::npos);
    // Esc closes it and the field takes input again.
    h.select(1);
    term.keys({F1, ESC}).type("ab").key(ENTER);
    h.accept();
    EXPECT_EQ(v.view(), "ab   ");
    EXPECT_EQ(term.dump().find("Field Help"), std::string::npos);
}

TEST_F(HelpTest, AStopWithoutAHelpNameUsesTheScreens) {
    write_file("@@ SCREENHELP The Screen\nAll about the screen.\n");
    Window w = h.open(def);
    h.select(2);
    term.key(SHIFT_F1);
    run();
    EXPECT_NE(term.dump().find("All about the screen."), std::string::npos);
}

TEST_F(HelpTest, AScreenWithoutHelpShowsTheHelpOfTheScreenBeneath) {
    write_file("@@ FIELD Field Help\nType the name here.\n");
    Window w = h.open(def);
    // Enter completes the first field, leaving it as the stop that help falls back to once the box
    // is open above.
    term.keys({ENTER});
    h.accept();   // input ended on the field that names "FIELD"
    // Neither the box nor its pause names a topic, so the lookup goes on to the field last used
    // beneath. The file has no SCREENHELP topic, so choosing the screen's own name would give a
    // notice instead.
    ScreenDef box{.rows = 3, .cols = 20, .row = 10, .col = 10, .elements = {pause(2, 2, "Press a key")}};
    Window b = h.open(box);
    term.key(F1);
    run();
    EXPECT_NE(term.dump().find("Type the name here."), std::string::npos);
}

TEST_F(HelpTest, LongTextsScroll) {
    std::string s = "@@ FIELD Long\n";
    for (int i = 1; i <= 40; ++i) s += "line " + std::to_string(i) + "\n";
    write_file(s);
    Window w = h.open(def);
    term.keys({F1, PGDN, DOWN});
    run();
    std::string all = term.dump();
    EXPECT_EQ(all.find("line 1 "), std::string::npos);
    EXPECT_NE(all.find("line 20"), std::string::npos);   // 18 rows a page, one more line down
    EXPECT_NE(all.find("line 37"), std::string::npos);
    EXPECT_EQ(all.find("line 38"), std::string::npos);
}

TEST_F(HelpTest, MissingFileOrTopicGivesAOneLineNotice) {
    Window w = h.open(def);
    // Kept to check later that the notice puts back the row it covered.
    auto row25 = h.row_text(25);
    term.key(F1);
    run();
    EXPECT_NE(term.row(25).find("was not found.  Press any key."), std::string::npos);
    // Any key takes the notice away and input goes on.
    h.select(1);
    // The x is used up by the notice and never reaches the field, which ends up holding only the
    // q.
    term.keys({F1, 'x'}).type("q").key(ENTER);
    h.accept();
    EXPECT_EQ(v.view(), "q    ");
    EXPECT_EQ(h.row_text(25), row25);

    // The file now exists but lacks the topic, which gives a different notice. The same handler
    // finds it, so a file not found earlier is looked for again at the next request.
    write_file("@@ OTHER x\ny\n");
    h.select(1);
    term.key(F1);
    run();
    EXPECT_NE(term.row(25).find("No help text \"FIELD\""), std::string::npos);
}

// A help file that is not what it seems: nothing is read from it, the
// station never waits on it, and the notice says why.
TEST_F(HelpTest, AHelpFileThatIsNotAPlainFileGivesANoticeAtOnce) {
    const std::string path = dir + "/PROB.HLP";
    struct Case {
        const char* what;
        // Run inside the loop, after the path has been cleared. An ASSERT in a lambda leaves only
        // the lambda, not the test.
        std::function<void()> make;
        const char* says;
    };
    const Case cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); }, "cannot be read: not a regular file."},
        {"a link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", path); },
         "cannot be read: not a regular file."},
        {"a directory", [&] { std::filesystem::create_directory(path); }, "cannot be read: a directory."},
        {"a file of more than 8 MB",
         [&] {
             std::ofstream f(path);
             f << "@@ FIELD Big\n";
             // The x's alone are exactly 8 MB; the topic line and the line end take the file over
             // the limit.
             f << std::string((8u << 20), 'x') << "\n";
         },
         "cannot be read: larger than 8 MB."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // mkfifo, create_symlink and create_directory need the path free, so the previous case's
        // entry goes first. With nothing there this does nothing.
        std::filesystem::remove_all(path);
        c.make();
        Window w = h.open(def);
        h.select(1);
        term.key(F1);
        run();
        EXPECT_NE(term.row(25).find("Help file " + path), std::string::npos) << term.row(25);
        EXPECT_NE(term.row(25).find(c.says), std::string::npos) << term.row(25);
    }
}

// One line of megabytes is broken into pieces of the window's width at its
// blanks, every character kept in order.
TEST_F(HelpTest, AVeryLongLineIsBrokenIntoPiecesOfTheWindowsWidth) {
    // About 4 MB of words plus 1 MB without a blank stays under the 8 MB limit on help files.
    std::string word_run;
    for (int i = 0; word_run.size() < (4u << 20); ++i) word_run += "w" + std::to_string(i % 1000) + " ";
    word_run.pop_back();
    const std::string unbroken((1u << 20), 'z');   // no blank at all: cut at the width
    write_file("@@ FIELD Long\n" + word_run + "\n" + unbroken + "\n");
    HelpTopic t;
    ASSERT_EQ(find_help(h.help_file(), "FIELD", t), HelpLookup::found);
    std::string joined;
    std::size_t i = 0;
    // Pieces of the first line start with w and those of the second with z, which tells where one
    // ends. A break takes the place of one blank, so joining the pieces with single blanks must
    // give the line back exactly.
    for (; i < t.lines.size() && t.lines[i][0] == 'w'; ++i) {
        ASSERT_LE(t.lines[i].size(), 68u);
        joined += t.lines[i] + " ";
    }
    joined.pop_back();
    EXPECT_EQ(joined, word_run);
    std::size_t z = 0;
    // Cuts inside the unbroken run drop nothing, so the lengths must add up to the whole.
    for (; i < t.lines.size(); ++i) {
        ASSERT_LE(t.lines[i].size(), 68u);
        z += t.lines[i].size();
    }
    EXPECT_EQ(z, unbroken.size());
}

TEST_F(HelpTest, TheShippedHelpFileHasEveryNameTheSystemUses) {
    h.set_help_file(std::string(KOVA_SOURCE_DIR) + "/data/PROB.HLP");
    // Names stand here with their padding and mixed case, since find_help has to match them in
    // that form.
    const char* names[] = {
        "M_", "M_D", "M_R", "M_U", "M_I", "GETREP", "NUMBER", "FUTURE", "INFO",
        "PROB_UPD", "PNMS_DOC", "BEGIN", "PAIN    ", "LAN", "CLIENT  ", "TR_CODE", "PROB",
        "REASSIGN", "FIXED   ", "DT_FIX", "MINUTE", "SOLUTION", "SDOC", "TRCODE", "TRCODUPD",
        "CLIENTT", "LNAME", "FIRST_NM", "CLIENT_L", "LOCATION", "MAILSTAT", "PHONE", "SUPER",
        "CLINOTE", "ADMIN", "sho_rpt", "rpt_desc", "rpt_path", "rpt_def", "dat_path", "data_def",
        "Minicalc",
    };
    for (const char* n : names) {
        HelpTopic t;
        ASSERT_EQ(find_help(h.help_file(), n, t), HelpLookup::found) << n;
        EXPECT_FALSE(t.title.empty()) << n;
        EXPECT_GE(t.lines.size(), 2u) << n;
    }
}

}  // namespace
}  // namespace kova::screen::testing
