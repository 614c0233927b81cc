// The shell on a headless screen over a real data directory (the current
// directory, as the program runs), with the clock fixed at 22 December 2026
// 09:30 and every setting the shell changes put back afterwards.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "forms/settings.h"
#include "library/alerts.h"
#include "library/files_fixture.h"
#include "library/messages.h"
#include "library/progress.h"
#include "problems/problems.h"
#include "problems/tags.h"
#include "shell/procedures.h"
#include "shell/shell.h"

namespace kova::test {

class ShellTest : public FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        saved_memory_source = free_memory_source;
        reset_settings();
        free_memory_source = [](int) -> int64_t { return 512 * 1024; };
    }
    void TearDown() override {
        reset_settings();
        free_memory_source = saved_memory_source;
        EXPECT_EQ(MESSAGE_LINE.depth(), 0);
        FilesTest::TearDown();
    }
    static void reset_settings() {
        STARTING = 1;
        OPEN_AT_START = 0;
        START_PAUSE = 1;
        MENU_MAY_LEAVE = 1;
        MENU_CLEAR_ACTION = 1;
        MENU_AFTER_RUN = 0;
        MENU_ACCEPT_LEAVES = 0;
        SHOW_DATE = SHOW_TIME = SHOW_PATH = SHOW_MEMORY = 0;
        SHADOWS_ON = 1;
        EXTRAKEY_ACCEPT = EXTRAKEY_CANCEL = EXTRAKEY_ESCAPE = 0;
        ACTION = 0;
        FIELD_ADVANCE = 0;
        FORM_MSG.clear();
        WORK_DATE = 0;
        REPORT_DAYS = 0;
        REPORT_DEVICE = "S";
        sSingleMulti = "M";
        CREATE_MODE = 1;
        TAG_SHARE_MODE.clear();
        TAGS_AT_START = 1;
    }
    std::function<int64_t(int)> saved_memory_source;

    // Runs fn until the script of keys runs out; true when it ran out (the
    // terminal then shows the screen as it was at the last wait).
    template <class Fn>
    bool runs_out(Fn&& fn) {
        try {
            fn();
        } catch (const platform::ScriptEnded&) {
            return true;
        }
        return false;
    }

    // What the terminal showed at the last wait.
    std::string at(int r, int c, int n) const { return term.text(r, c, n); }
    uint8_t attr_at(int r, int c) const { return term.attr(r, c); }
    uint8_t ch_at(int r, int c) const { return term.ch(r, c); }

    void write_script(const std::string& name, const std::string& body) {
        std::ofstream(dir + "/" + name) << body;
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(dir + "/" + name); }
    std::vector<std::string> data_files() const {
        std::vector<std::string> v;
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
            std::string n = e.path().filename().string();
            if (n.ends_with(".dat") || n.ends_with(".DAT")) v.push_back(n);
        }
        return v;
    }
};

}  // namespace kova::test
