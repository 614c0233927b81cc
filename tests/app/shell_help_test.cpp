// F1 on the shell's screens: every menu and every small utility opens the
// help text its screen or its field names, from the help file the program
// ships, and the text says what the keys there really do.
#include "app/shell_fixture.h"

#include <fstream>

#include "screen/handler.h"

namespace kova::test {
namespace {

using namespace kova::screen;

class ShellHelp : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        h.set_help_file(std::string(KOVA_SOURCE_DIR) + "/data/PROB.HLP");
    }
    bool shown(std::string_view s) const { return term.dump().find(s) != std::string::npos; }
};

TEST_F(ShellHelp, EveryMenuAndUtilityOpensItsHelpText) {
    struct Case {
        const char* where;
        void (*procedure)();
        SHORT action;
        std::vector<key::Code> keys;   // to the stop, before F1
        const char* title;             // the help window's title
        const char* text;              // words of its text
    };
    const std::vector<Case> cases = {
        {"main menu", M_, 0, {}, "Main Menu", "The main menu is the way into every part of KOVA."},
        {"main menu, lower item", M_, 0, {key::DOWN, key::DOWN}, "Main Menu", "choose Exit to leave"},
        {"data menu", M_D, 0, {}, "Data Menu", "Maintain the problem log"},
        {"reports menu", M_R, 0, {}, "Reports Menu", "Printed reports over the problem log"},
        {"utilities menu", M_U, 0, {}, "Utilities Menu", "runs BACKUP.BAT"},
        {"information menu", M_I, 0, {}, "Information Menu", "enhancements planned for KOVA"},
        // The number names its own text; the window's shows on its pause stop.
        {"days to report, the number", GNUM1, 0, {}, "Number of Days", "A whole number of days"},
        {"days to report, the window", GNUM2, 4, {}, "Days to Report", "Type the number of days"},
        {"future upgrades", FUTURE, 0, {}, "Future Upgrades", "other keys only beep"},
        {"program information", INFO, 0, {}, "Program Information", "Press Enter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        term.clear_script();
        ACTION = c.action;
        for (key::Code k : c.keys) term.key(k);
        term.key(key::F1);
        ASSERT_TRUE(runs_out(c.procedure));
        EXPECT_TRUE(shown(c.title)) << term.dump();
        EXPECT_TRUE(shown(c.text)) << term.dump();
        EXPECT_FALSE(shown("No help text")) << term.dump();
    }
}

TEST_F(ShellHelp, HelpClosesAndTheScreenGoesOnWhereItWas) {
    // Esc closes the help window; the information window still waits and
    // Enter closes it with ACTION 0.
    ACTION = 6;
    term.keys({key::F1, key::ESC, key::ENTER});
    EXPECT_FALSE(runs_out(FUTURE));
    EXPECT_EQ(ACTION, 0);
    EXPECT_EQ(h.depth(), 0);
}

TEST_F(ShellHelp, EveryLineOfTheShippedTextsFitsTheHelpWindow) {
    // The window is 68 columns wide and breaks longer lines at a blank, which
    // would tear the key tables apart: every text line fits as written.
    std::ifstream in(std::string(KOVA_SOURCE_DIR) + "/data/PROB.HLP", std::ios::binary);
    ASSERT_TRUE(in);
    std::string line;
    bool in_topic = false;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with("@@")) {
            in_topic = true;
            continue;
        }
        if (!in_topic || line.starts_with(";")) continue;
        EXPECT_LE(line.size(), 68u) << "line " << n << ": " << line;
        EXPECT_EQ(line.find('\t'), std::string::npos) << "line " << n;
    }
}

}  // namespace
}  // namespace kova::test
