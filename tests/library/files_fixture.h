// A data directory that is also the current directory (ERROR.LOG is written
// there), a screen on a headless terminal, and the file settings at their
// initial values, for the tests of OPEN_, CLOSE_, WARNCREATE_ and CHKERR.
#pragma once
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "library/files.h"
#include "platform/clock.h"
#include "platform/exit.h"
#include "platform/headless_terminal.h"
#include "records/store_fixture.h"
#include "screen/handler.h"

namespace kova::test {

class FilesTest : public StoreTest {
protected:
    platform::HeadlessTerminal term;
    screen::Handler h{term};
    screen::UseHandler use{h};
    std::filesystem::path old_cwd;

    void SetUp() override {
        StoreTest::SetUp();
        // Every key waited for, as a person types: what a message or
        // question shows is presented before its key is read.
        term.one_key_per_wait(true);
        old_cwd = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        set_data_directory("");   // the current directory, as the program runs
        sSingleMulti = "M";
        CREATE_MODE = 1;
        for (BYTE* f : {&FILEOPEN_TRC, &FILEOPEN_TRA, &FILEOPEN_CLI, &FILEOPEN_PC_, &FILEOPEN_REP,
                        &FILEOPEN_SER})
            *f = 0;
        platform::set_clock(platform::LocalTime{2026, 12, 22, 9, 30, 15, 0, 2});
    }
    void TearDown() override {
        platform::set_clock(std::nullopt);
        close_all_files();
        std::filesystem::current_path(old_cwd);
        StoreTest::TearDown();
    }

    // Runs fn, which must end the program; returns the exit code (-1 when it
    // returned instead).
    template <class Fn>
    int exit_code_of(Fn&& fn) {
        try {
            fn();
        } catch (const platform::ProgramExit& e) {
            return e.code;
        }
        return -1;
    }

    // A trouble-code file with n records (codes "001" ...), closed.
    void make_trcode_file(int n) {
        DataFile& f = file(decl::TRC);
        f.create();
        ASSERT_EQ(errorcode(), 0) << error_detail();
        for (int i = 1; i <= n; ++i) {
            TRC.clear();
            TRC.TRCODE = (i < 10 ? "00" : "0") + std::to_string(i);
            TRC.TRDESCRIBE = "Trouble " + std::to_string(i);
            f.add();
            ASSERT_EQ(errorcode(), 0) << error_detail();
        }
        f.close();
        TRC.clear();
    }

    // Runs SQL on a data file behind the store's back (to damage it).
    static void sql(const std::string& path, const std::string& statement) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        char* msg = nullptr;
        int rc = sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &msg);
        std::string m = msg ? msg : "";
        sqlite3_free(msg);
        sqlite3_close(db);
        ASSERT_EQ(rc, SQLITE_OK) << m;
    }

    std::string error_log() const { return read_bytes(dir + "/ERROR.LOG"); }
    std::string screen_text() const { return term.dump(); }
    bool shown(const std::string& s) const { return term.dump().find(s) != std::string::npos; }
};

}  // namespace kova::test
