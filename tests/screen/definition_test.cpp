// Building a screen definition from named stops: a stop constant that no
// longer agrees with the element list is caught when the definition is built.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "screen/definition.h"

namespace kova::screen {
namespace {

TEST(Definition, AddStopChecksTheNumberTheStopGets) {
    static Str<3> v;
    std::vector<Element> el;
    el.push_back(text(1, 1, "Label"));                 // not a stop
    add_stop(el, 1, hidden(1, 1));
    add_stop(el, 2, choice(1, 5, str(3), &v));
    el.push_back(item(1, 9, "YES"));                   // items belong to their choice
    el.push_back(item(1, 13, "NO"));
    add_stop(el, 3, entry(2, 5, str(3), &v));
    add_stop(el, 4, pause(3, 1, ""));
    ASSERT_EQ(el.size(), 7u);

    struct Case { const char* what; int n; Element e; };
    const Case bad[] = {
        {"a number already taken", 4, hidden(3, 1)},
        {"a number skipped", 6, hidden(3, 1)},
        {"stop 0", 0, hidden(3, 1)},
        {"an element that is no stop", 5, text(3, 1, "x")},
        {"an item", 5, item(3, 1, "x")},
    };
    for (const Case& c : bad) {
        EXPECT_THROW(add_stop(el, c.n, c.e), std::logic_error) << c.what;
        EXPECT_EQ(el.size(), 7u) << c.what << ": nothing is added";
    }
    static LONG bar = 1;
    add_stop(el, 5, point(4, 1, 1, 10, &bar));
    EXPECT_EQ(el.size(), 8u);
}

}  // namespace
}  // namespace kova::screen
