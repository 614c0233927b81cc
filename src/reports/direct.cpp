/*
 * Builds one small form, once, and runs it over the global REPORT_DEVICE, which holds the chosen
 * letter when DIRECT returns.
 */
#include "reports/direct.h"

#include <string>

#include "forms/form.h"
#include "forms/settings.h"
#include "library/messages.h"

namespace kova {

using namespace kova::screen;

namespace {

constexpr int ROWS_ = 15, COLS_ = 47;

ScreenDef build_direct() {
    ScreenDef d;
    d.colour = attr(LIGHTGREY, BLACK);
    d.rows = ROWS_;
    d.cols = COLS_;
    d.row = 5;
    d.col = 29;
    d.elements.push_back(frame(1, 1, ROWS_, COLS_, BLOCK_FRAME));
    // Halves the spare columns: the 19 characters of the first title leave 28, so it starts in
    // column 1 + 14 = 15.
    auto centred = [&](int row, std::string_view s) {
        d.elements.push_back(text(row, 1 + (COLS_ - static_cast<int>(s.size())) / 2, s));
    };
    centred(2, "SEND Reports Screen");
    centred(5, "SEND Reports To");
    d.elements.push_back(text(7, 4, "P - Printer  -   Press P, Press Enter   "));
    d.elements.push_back(text(9, 4, "F - File     -   Press F, Press Enter   "));
    d.elements.push_back(text(11, 4, "S - Screen   -   Press S, Press Enter   "));
    d.elements.push_back(text(14, 4, "DEVICE : "));
    d.elements.push_back(hidden(14, 13));
    // The letter typed replaces the one shown.
    d.elements.push_back(entry(14, 13, str(1), REPORT_DEVICE).upper().overwrite());
    d.elements.push_back(hidden(14, 45));
    d.elements.push_back(pause(14, 45, ""));
    return d;
}

}  // namespace

const ScreenDef& direct_screen() {
    static const ScreenDef d = build_direct();
    return d;
}

void DIRECT() {
    // Only the screen is set: no data file and no check, so the entry's own options are all that
    // shapes the letter.
    forms::FormPlan cfg;
    cfg.screen = &direct_screen();
    forms::run_form(cfg);   // answers a search request itself
}

}  // namespace kova
