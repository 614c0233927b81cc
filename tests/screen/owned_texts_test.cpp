// Screen definitions own what they show: texts, choice items, pause prompts,
// help names and patterns built at run time outlive the strings they were
// built from, and a copy of a definition stands on its own. The frame
// element draws a window's border in one piece.
#include "screen_fixture.h"

#include <memory>

namespace kova::screen::testing {
namespace {

ScreenText g_pattern_target;
Str<3> g_choice;

// Built from temporaries that are gone once this returns: a view of any of
// them would read freed memory.
ScreenDef built_at_run_time(const std::string& title) {
    ScreenDef d{.rows = 6, .cols = 70, .row = 3, .col = 5};
    d.help = std::string("HELP_") + title;
    d.elements.push_back(text(1, 2, title + " built at run time"));
    d.elements.push_back(display(2, 2, pattern(std::string(20, '-') + title), g_pattern_target));
    d.elements.push_back(choice(3, 2, str(3), g_choice));
    d.elements.push_back(item(3, 2, std::string("YES") + " and more words"));
    d.elements.push_back(pause(5, 2, "Press a key to go on with " + title).with_help(title + "_PAUSE_HELP"));
    return d;
}

TEST_F(ScreenTest, TextsBuiltAtRunTimeBelongToTheDefinition) {
    auto d = std::make_unique<ScreenDef>(built_at_run_time(std::string("A title long enough for the heap")));
    const ScreenDef copy = *d;
    d.reset();   // the copy holds its own texts
    Window w = h.open(copy);
    EXPECT_EQ(at(3, 6, 50), "A title long enough for the heap built at run time");
    EXPECT_EQ(at(4, 6, 52), std::string(20, '-') + "A title long enough for the heap");
    EXPECT_EQ(at(5, 6, 24), "YES and more words      ");
    EXPECT_EQ(at(7, 6, 40), "Press a key to go on with A title long e");
    EXPECT_EQ(copy.help, "HELP_A title long enough for the heap");
    EXPECT_EQ(copy.elements[4].help, "A title long enough for the heap_PAUSE_HELP");
}

}  // namespace
}  // namespace kova::screen::testing
