// The reference tables on a headless screen over a real data directory (the
// current directory), the clock fixed, every table and form setting at its
// initial value. Helpers fill the files and read them back, and read what
// the terminal showed at its last wait.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "forms/settings.h"
#include "library/files.h"
#include "library/files_fixture.h"
#include "library/messages.h"
#include "library/progress.h"
#include "reference/reference.h"

namespace kova::test {

class ReferenceTest : public FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        reset_settings();
    }
    void TearDown() override {
        h.clear_idle();
        reset_settings();
        FilesTest::TearDown();
    }
    static void reset_settings() {
        CREATE_MODE = 0;   // a missing file is created without a question
        sSingleMulti = "M";
        FORM_SETTINGS = FormSettings{};
        TABLE_SETTINGS = TableSettings{};
        TABLE_REENTRY = 0;
        HOLD_WAIT_SECONDS = 120;
        MSG_BEEP = 1;
        SHADOWS_ON = 1;
        ACTION = 0;
        FIELD_ADVANCE = 0;
        FORM_MSG.clear();
        ADMIN_NAME.clear();
        TRC.clear();
        CLI.clear();
        SER.clear();
    }

    // A file opened the way a procedure opens it, for the test's own work.
    struct Open {
        const FileDecl& d;
        BYTE& flag;
        BYTE here = 0;
        Open(const FileDecl& decl, BYTE& open_flag, std::string_view name) : d(decl), flag(open_flag) {
            open_file(file(d), flag, here, [this] { d.clear_buffer(); }, name);
            EXPECT_EQ(errorcode(), 0) << error_detail();
        }
        ~Open() { CLOSE_(file(d), flag, here); }
    };

    // ---- Filling the files ---------------------------------------------------
    std::vector<LONG> add_codes(const std::vector<std::pair<std::string, std::string>>& codes) {
        Open o(decl::TRC, FILEOPEN_TRC, "TRCODE");
        std::vector<LONG> ids;
        for (const auto& [c, d] : codes) {
            TRC.clear();
            TRC.TRCODE = c;
            TRC.TRDESCRIBE = d;
            file(decl::TRC).add();
            EXPECT_EQ(errorcode(), 0) << error_detail();
            ids.push_back(file(decl::TRC).pointer());
        }
        TRC.clear();
        return ids;
    }

    struct Client {
        std::string first, last, phone = "", admin = "NO", location = "", station = "";
        std::string note3 = "", note4 = "";
    };
    std::vector<LONG> add_clients(const std::vector<Client>& clients) {
        Open o(decl::CLI, FILEOPEN_CLI, "CLIENTS");
        std::vector<LONG> ids;
        for (const Client& c : clients) {
            CLI.clear();
            CLI.FIRST_NAME = c.first;
            CLI.CLIENT_LN = c.last;
            CLI.CLIENTFN = full_name(c.first, c.last);
            CLI.PHONE = c.phone;
            CLI.ADDMINISTR = c.admin;
            CLI.LOCATION = c.location;
            CLI.MAIL_ST = c.station;
            CLI.QNOTE3 = c.note3;
            CLI.QNOTE4 = c.note4;
            file(decl::CLI).add();
            EXPECT_EQ(errorcode(), 0) << error_detail();
            ids.push_back(file(decl::CLI).pointer());
        }
        CLI.clear();
        return ids;
    }

    std::vector<LONG> add_lans(const std::vector<std::pair<int, std::string>>& lans) {
        Open o(decl::SER, FILEOPEN_SER, "SERVER");
        std::vector<LONG> ids;
        for (const auto& [n, name] : lans) {
            SER.clear();
            SER.LAN_NUM = n;
            SER.LANNAME = name;
            file(decl::SER).add();
            EXPECT_EQ(errorcode(), 0) << error_detail();
            ids.push_back(file(decl::SER).pointer());
        }
        SER.clear();
        return ids;
    }

    // ---- Reading them back ---------------------------------------------------
    // Every record of a file in one key order, each as the text fn makes of
    // the buffer.
    template <class Fn>
    static std::vector<std::string> read_all(const FileDecl& d, BYTE& flag, std::string_view name,
                                             const Key& key, Fn fn) {
        Open o(d, flag, name);
        std::vector<std::string> out;
        file(d).set(key);
        while (!file(d).eof()) {
            file(d).next();
            if (errorcode()) break;
            out.push_back(fn());
        }
        CLRERR();
        d.clear_buffer();
        return out;
    }
    // "CODE|DESCRIPTION" in code order.
    static std::vector<std::string> codes() {
        return read_all(decl::TRC, FILEOPEN_TRC, "TRCODE", TRC_Buffer::TRCODE_KEY,
                        [] { return TRC.TRCODE.str() + "|" + TRC.TRDESCRIBE.str(); });
    }
    // "Full Name|phone|admin" in full-name order.
    static std::vector<std::string> clients() {
        return read_all(decl::CLI, FILEOPEN_CLI, "CLIENTS", CLI_Buffer::K_FULNAM, [] {
            return CLI.CLIENTFN.str() + "|" + CLI.PHONE.str() + "|" + CLI.ADDMINISTR.str();
        });
    }
    // The whole client records in full-name order.
    static std::vector<CLI_Record> client_records() {
        std::vector<CLI_Record> out;
        read_all(decl::CLI, FILEOPEN_CLI, "CLIENTS", CLI_Buffer::K_FULNAM, [&out] {
            out.push_back(CLI.RECORD);
            return std::string();
        });
        return out;
    }
    // "N|NAME" in number order.
    static std::vector<std::string> lans() {
        return read_all(decl::SER, FILEOPEN_SER, "SERVER", SER_Buffer::K_NUM, [] {
            return std::to_string(SER.LAN_NUM) + "|" + SER.LANNAME.str();
        });
    }

    // ---- Running and looking ----------------------------------------------------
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
    // Runs fn to its end: every key of the script used, the screen closed again.
    template <class Fn>
    void run(Fn&& fn) {
        bool ran_out = runs_out(fn);
        EXPECT_FALSE(ran_out) << "the keys ran out:\n" << term.dump();
        EXPECT_EQ(term.pending(), 0u);
        EXPECT_EQ(h.depth(), 0);
    }

    // What the terminal showed at the last wait.
    std::string at(int r, int c, int n) const { return term.text(r, c, n); }
    uint8_t attr_at(int r, int c) const { return term.attr(r, c); }
    bool shown(std::string_view s) const { return term.dump().find(s) != std::string::npos; }
    // The rows of a rectangle of the last shown screen.
    std::vector<std::string> rect(int row, int col, int rows, int cols) const {
        std::vector<std::string> v;
        for (int r = row; r < row + rows; ++r) v.push_back(at(r, col, cols));
        return v;
    }
    // The rows as the handler's cell buffer holds them now.
    std::string live(int r, int c, int n) const { return h.row_text(r).substr(static_cast<std::size_t>(c - 1), static_cast<std::size_t>(n)); }

    // Runs fn at the first wait during a pause of the script, once (another
    // station acting while a screen waits); `then` at later pauses.
    void at_pause(std::function<void()> first, std::function<void()> then = nullptr) {
        pause_calls = 0;
        h.set_idle(
            [this, first = std::move(first), then = std::move(then)] {
                if (pause_calls++ == 0) {
                    if (first) first();
                } else if (then) {
                    then();
                }
            },
            10);
    }
    int pause_calls = 0;
};

// Frame rows of a window cols wide, as code page 437 bytes.
inline std::string frame_row(char left, std::string_view inner, char right, int cols) {
    std::string s(1, left);
    s += inner;
    s.resize(static_cast<std::size_t>(cols - 1), ' ');
    s += right;
    return s;
}
inline std::string frame_line(char left, char mid, char right, int cols) {
    return std::string(1, left) + std::string(static_cast<std::size_t>(cols - 2), mid) + std::string(1, right);
}
// Text placed on a line at a column (from 1), overwriting.
inline std::string put(std::string line, int col, std::string_view text) {
    line.replace(static_cast<std::size_t>(col - 1), text.size(), text);
    return line;
}

}  // namespace kova::test
