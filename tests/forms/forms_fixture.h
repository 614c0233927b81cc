// A small trouble-code form and table built on the two patterns, over a real
// TRCODE.dat in a fresh data directory, driven through a headless terminal.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "forms/form.h"
#include "forms/locations.h"
#include "forms/settings.h"
#include "forms/table.h"
#include "library/files.h"
#include "library/messages.h"
#include "platform/exit.h"
#include "platform/headless_terminal.h"
#include "records/store.h"
#include "screen/handler.h"

namespace kova::forms::testing {

using namespace kova::screen;

// ---- The form: two data fields, no checks of its own --------------------------
inline ScreenText form_slot;
inline const ScreenDef& trc_form_screen() {
    static const ScreenDef def{
        .colour = attr(WHITE, GREEN), .rows = 6, .cols = 48, .row = 15, .col = 17,
        .help = "TRCODUPD",
        .elements = {
            screen_string(2, 10, 30, form_slot),
            text(4, 3, "Trouble Code: "),
            text(5, 3, "Description : "),
            hidden(6, 46),                                                  // 1
            entry(4, 17, str(3), &TRC.TRCODE).left().numpad(),             // 2
            entry(5, 17, str(30), &TRC.TRDESCRIBE).upper().left().leave_full(),   // 3
            hidden(6, 46),                                                  // 4
            pause(6, 46, ""),                                               // 5
        }};
    return def;
}

inline const FormLocations TRC_FORM_LOC = locations::TRCODEU;

// Counts the passes of the form's checks (what a real form would validate).
inline int form_checks = 0;
// A test may run code of its own at a data field's check (another station
// acting while the form is open).
inline std::function<void(FormRun&, int)> form_check_hook;
// ... and at every before-input step (the message slot is filled by then).
inline std::function<void(FormRun&)> form_before_hook;

inline FormPlan trc_form_plan() {
    FormPlan s;
    s.screen = &trc_form_screen();
    s.file = &decl::TRC;
    s.files = {{&decl::TRC, &FILEOPEN_TRC, "TRCODE"}};
    s.message_slot = &form_slot;
    s.loc = TRC_FORM_LOC;
    s.before_input = [](FormRun& run) {
        if (form_before_hook) form_before_hook(run);
    };
    s.check = [](FormRun& run, int stop) {
        ++form_checks;
        if (form_check_hook) form_check_hook(run, stop);
    };
    return s;
}

inline void TESTFORM() {
    static const FormPlan cfg = trc_form_plan();
    run_form(cfg);
}

// ---- The table: eight rows, a text locator on the code ------------------------
inline ScreenText locator_text, row_code, row_desc;
inline LONG bar_row = 1;
inline const ScreenDef& trc_table_screen() {
    static const ScreenDef def{
        .colour = attr(YELLOW, BLACK), .rows = 14, .cols = 40, .row = 7, .col = 24,
        .help = "TRCODE",
        .elements = {
            text(2, 3, "Trouble / Code List"),
            text(4, 3, "Locate: "),
            display(4, 11, str(3), locator_text),
            hidden(1, 1),                                   // 1
            hidden(1, 1),                                   // 2
            repeat(8, 1, 1, 0, &bar_row),
            point(6, 3, 1, 36, &bar_row).in(1),             // 3: the bar
            screen_string(6, 3, 3, row_code).in(1),
            screen_string(6, 9, 30, row_desc).in(1),
        }};
    return def;
}

inline const TableLocations TRC_TABLE_LOC = locations::TRCODE;

inline TablePlan trc_table_plan() {
    TablePlan s;
    s.screen = &trc_table_screen();
    s.file = &decl::TRC;
    s.key = &TRC_Buffer::TRCODE_KEY;
    s.files = {{&decl::TRC, &FILEOPEN_TRC, "TRCODE"}};
    s.locator = LocatorKind::text;
    s.locator_display = &locator_text;
    s.locator_width = 3;
    s.put_locator = [](std::string_view text, double) { TRC.TRCODE = text; };
    s.show_row = [](const PageRow& r) {
        const auto rec = r.record<TRC_Record>();
        row_code = rec.TRCODE.view();
        row_desc = rec.TRDESCRIBE.view();
    };
    s.mark_top = 6;
    s.mark_bottom = 13;
    s.mark_left = 2;
    s.mark_right = 39;
    s.form = TESTFORM;
    s.loc = TRC_TABLE_LOC;
    return s;
}

inline TablePlan table_plan_in_use = trc_table_plan();
inline void TESTTABLE() { run_table(table_plan_in_use); }

// ---- The fixture ---------------------------------------------------------------
struct FormsTest : ::testing::Test {
    std::string dir;
    platform::HeadlessTerminal term;
    Handler h{term};
    UseHandler use{h};

    void SetUp() override {
        char tmpl[] = "/tmp/kova-forms-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        set_data_directory(dir);
        set_wait_time(std::nullopt);
        CREATE_MODE = 0;
        sSingleMulti = "M";
        CLRERR();
        reset_settings();
        DataFile& f = file(decl::TRC);
        f.create();
        ASSERT_EQ(errorcode(), 0) << error_detail();
        f.close();
        TRC.clear();
        form_checks = 0;
        form_check_hook = nullptr;
        form_before_hook = nullptr;
        table_plan_in_use = trc_table_plan();
        ACTION = 0;
        TABLE_REENTRY = 0;
        FORM_MSG.clear();
    }
    void TearDown() override {
        held.reset();
        form_check_hook = nullptr;
        form_before_hook = nullptr;
        for (const FileDecl* d : all_files()) {
            if (file(*d).is_open()) file(*d).close();
        }
        FILEOPEN_TRC = 0;
        set_wait_time(std::nullopt);
        set_data_directory("");
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    static void reset_settings() {
        FORM_SETTINGS = FormSettings{};
        TABLE_SETTINGS = TableSettings{};
        HOLD_WAIT_SECONDS = 120;
        MSG_BEEP = 0;
    }

    // Opens TRCODE.dat the way a procedure does, for the test's own reads.
    struct Open {
        BYTE here = 0;
        Open() { OPEN_(file(decl::TRC), FILEOPEN_TRC, here, TRC, "TRCODE"); }
        ~Open() { CLOSE_(file(decl::TRC), FILEOPEN_TRC, here); }
    };

    // Adds codes with descriptions; returns their record numbers.
    std::vector<LONG> add_codes(const std::vector<std::pair<std::string, std::string>>& codes) {
        Open o;
        std::vector<LONG> ids;
        DataFile& f = file(decl::TRC);
        for (const auto& [c, d] : codes) {
            TRC.clear();
            TRC.TRCODE = c;
            TRC.TRDESCRIBE = d;
            f.add();
            EXPECT_EQ(errorcode(), 0) << error_detail();
            ids.push_back(f.pointer());
        }
        return ids;
    }
    // n codes "C001".."Cnnn" cut to 3 characters would collide: codes are
    // numbers 000..n-1, descriptions "DESCRIPTION n".
    std::vector<LONG> add_numbered(int n) {
        Open o;
        DataFile& f = file(decl::TRC);
        std::vector<LONG> ids;
        f.stream();
        for (int i = 0; i < n; ++i) {
            char code[16], desc[48];
            std::snprintf(code, sizeof code, "%03d", i);
            std::snprintf(desc, sizeof desc, "DESCRIPTION %d", i);
            TRC.clear();
            TRC.TRCODE = code;
            TRC.TRDESCRIBE = desc;
            f.add();
            EXPECT_EQ(errorcode(), 0) << error_detail();
            ids.push_back(f.pointer());
        }
        f.flush();
        EXPECT_EQ(errorcode(), 0) << error_detail();
        return ids;
    }

    // Every record as "CODE|DESCRIPTION" (trimmed), in code order.
    std::vector<std::string> all_codes() {
        Open o;
        DataFile& f = file(decl::TRC);
        std::vector<std::string> out;
        f.set(TRC_Buffer::TRCODE_KEY);
        while (!f.eof()) {
            f.next();
            if (errorcode()) break;
            out.push_back(TRC.TRCODE.str() + "|" + TRC.TRDESCRIBE.str());
        }
        CLRERR();
        return out;
    }

    // Reads record recno into the buffer for a form called on it, keeping the
    // file open as the calling table would (until the test ends or unload()).
    std::optional<Open> held;
    void load(LONG recno) {
        if (!held) held.emplace();
        file(decl::TRC).get(recno);
        ASSERT_EQ(errorcode(), 0);
    }
    void unload() { held.reset(); }

    std::string at(int row, int col, int n) const { return h.row_text(row).substr(col - 1, n); }
    // The table's visible codes: screen rows 12..19 (window rows 6..13), column 26.
    std::vector<std::string> table_codes() const {
        std::vector<std::string> v;
        for (int r = 0; r < 8; ++r) v.push_back(at(12 + r, 26, 3));
        return v;
    }
};

}  // namespace kova::forms::testing
