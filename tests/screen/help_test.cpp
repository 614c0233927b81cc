// Help from the help file: the window, scrolling, and the notices.
#include "screen_fixture.h"

#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace kova::screen::testing {
namespace {

using namespace kova::key;

struct HelpTest : ScreenTest {
    std::string dir;
    Str<5> v;
    ScreenDef def{.colour = attr(WHITE, BLUE), .rows = 3, .cols = 20, .row = 2, .col = 2,
                  .help = "SCREENHELP",
                  .elements = {entry(2, 2, str(5), v).with_help("FIELD   "), entry(3, 2, str(5), v)}};
    void SetUp() override {
        char tmpl[] = "/tmp/kova-help-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        h.set_help_file(dir + "/PROB.HLP");
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    void write_file(const std::string& s) { std::ofstream(dir + "/PROB.HLP") << s; }
    // Runs input until the script ends, returning the presented screen.
    void run() {
        try {
            h.accept();
        } catch (const platform::ScriptEnded&) {
        }
    }
};

TEST_F(HelpTest, F1OpensTheFieldsTextAndEscClosesIt) {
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
    term.keys({ENTER});
    h.accept();   // input ended on the field that names "FIELD"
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
    auto row25 = h.row_text(25);
    term.key(F1);
    run();
    EXPECT_NE(term.row(25).find("was not found.  Press any key."), std::string::npos);
    // Any key takes the notice away and input goes on.
    h.select(1);
    term.keys({F1, 'x'}).type("q").key(ENTER);
    h.accept();
    EXPECT_EQ(v.view(), "q    ");
    EXPECT_EQ(h.row_text(25), row25);

    write_file("@@ OTHER x\ny\n");
    h.select(1);
    term.key(F1);
    run();
    EXPECT_NE(term.row(25).find("No help text \"FIELD\""), std::string::npos);
}

TEST_F(HelpTest, TheShippedHelpFileHasEveryNameTheSystemUses) {
    h.set_help_file(std::string(KOVA_SOURCE_DIR) + "/data/PROB.HLP");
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
