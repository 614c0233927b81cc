// A handler driven by a headless terminal, for the screen tests.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "platform/exit.h"
#include "platform/headless_terminal.h"
#include "screen/handler.h"
#include "screen/handler_impl.h"

namespace kova::screen::testing {

struct ScreenTest : ::testing::Test {
    platform::HeadlessTerminal term;
    Handler h{term};
    UseHandler use{h};

    // Screen text read back from the handler's cell buffer.
    std::string at(int row, int col, int n) const { return h.row_text(row).substr(col - 1, n); }
    Attr attr_at(int row, int col) const { return h.cell(row, col).attr; }
};

}  // namespace kova::screen::testing
