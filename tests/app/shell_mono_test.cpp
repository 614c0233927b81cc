// Every menu's highlight bar stays visible in every colour mode, NO_COLOR's
// monochrome included: the bar and the items never map to the same pen.
// (The menus' own tests check that these are the colours drawn.)
#include <gtest/gtest.h>

#include "platform/renderer.h"
#include "shell/shell.h"

namespace kova::test {
namespace {

using platform::ColorMode;
using platform::pen_for;

TEST(MenuColours, BarDiffersFromItemsInEveryMode) {
    const MenuPlan* menus[] = {&main_menu(), &data_menu(), &reports_menu(), &utilities_menu(),
                               &information_menu(), &tagged_reports_menu()};
    for (const MenuPlan* m : menus)
        for (ColorMode mode : {ColorMode::sixteen, ColorMode::eight, ColorMode::mono})
            EXPECT_FALSE(pen_for(m->colour, mode) == pen_for(m->bar, mode))
                << m->name << " (" << m->frame_title << ") mode " << int(mode);
}

}  // namespace
}  // namespace kova::test
