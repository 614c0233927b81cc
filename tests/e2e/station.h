// What the end-to-end tests of users' paths share: a station (the real
// program in its own tmux server, started in a data directory), a fixture
// that makes and removes that directory, and reading a data file back as
// another station reads it.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <regex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "e2e/tmux_driver.h"
#include "model/declarations.h"
#include "records/store.h"

namespace kova::test {

inline const std::string KOVA = std::string(KOVA_BINARY_DIR) + "/kova";
inline const std::string KOVA_ADMIN = std::string(KOVA_BINARY_DIR) + "/kova-admin";

// The document number on the problem form ("DOC     :     61"), 0 when none.
inline long form_doc_number(const std::string& screen) {
    std::smatch m;
    static const std::regex re("DOC     : +([0-9]+)");
    return std::regex_search(screen, m, re) ? std::stol(m[1]) : 0;
}

// The rows of a problem table on a captured screen, from screen row `from`
// to `to`: what stands before the first column separator (code page 437
// 179, as tmux gives it back) and the document number between the first
// two. Rows without a number (blank, or covered by a window) are left out.
struct ListRow {
    std::string before;
    long doc;
};
inline std::vector<ListRow> list_rows(const std::string& screen, int from, int to) {
    static const std::string SEPARATOR = "\u2502";
    std::vector<ListRow> out;
    std::size_t at = 0;
    for (int row = 1; at < screen.size(); ++row) {
        std::size_t end = screen.find('\n', at);
        if (end == std::string::npos) end = screen.size();
        const std::string line = screen.substr(at, end - at);
        at = end + 1;
        if (row < from || row > to) continue;
        const std::size_t first = line.find(SEPARATOR);
        if (first == std::string::npos) continue;
        const std::size_t second = line.find(SEPARATOR, first + SEPARATOR.size());
        if (second == std::string::npos) continue;
        const std::string doc = line.substr(first + SEPARATOR.size(), second - first - SEPARATOR.size());
        if (doc.find_first_not_of(' ') == std::string::npos || doc.find_first_not_of(" 0123456789") != std::string::npos)
            continue;
        out.push_back({line.substr(0, first), std::stol(doc)});
    }
    return out;
}

// One station: the program in its own tmux server, started in the data
// directory; its exit code goes to "exit-<name>" beside the data files.
// The waits name the test's line that asked for them.
struct Station {
    std::unique_ptr<Tmux> t;
    std::string dir, name;

    // env: arguments of env(1) before the program (settings, "-u NAME").
    // The directory and the program are arguments of a fixed script, never
    // part of it.
    Station(const std::string& data, const std::string& station, const std::vector<std::string>& env = {})
        : dir(data), name(station) {
        std::vector<std::string> argv{"env"};
        argv.insert(argv.end(), env.begin(), env.end());
        for (const char* a : {"sh", "-c",
                              "cd \"$1\" && \"$2\"; echo $? > \"$1/exit-$3.tmp\" && mv \"$1/exit-$3.tmp\" \"$1/exit-$3\"",
                              "sh"})
            argv.push_back(a);
        for (const std::string& a : {dir, KOVA, name}) argv.push_back(a);
        t = std::make_unique<Tmux>(argv);
    }
    bool started() const { return t->started(); }
    std::string screen() const { return t->capture(); }
    bool shows(const std::string& text) const { return screen().find(text) != std::string::npos; }
    void expect(const std::string& text, int ms = 15000, int line = __builtin_LINE()) const {
        EXPECT_TRUE(t->wait_for(text, ms)) << name << ", line " << line << ": waiting for \"" << text
                                           << "\"; the screen:\n" << screen();
    }
    // Waits until a text has left the screen (an Esc must be taken alone
    // before the next keys are sent, or it begins their escape sequence).
    void gone(const std::string& text, int ms = 15000, int line = __builtin_LINE()) const {
        EXPECT_TRUE(Tmux::wait_until([&] { return !shows(text); }, ms))
            << name << ", line " << line << ": waiting for \"" << text << "\" to go; the screen:\n" << screen();
    }
    void keys(std::initializer_list<std::string> k) const { t->keys(k); }
    void type(const std::string& s) const { t->type(s); }
    // Waits until the cursor stands at a column and row of the screen (1-based).
    void cursor_at(int col, int row, int line = __builtin_LINE()) const {
        const std::string want = std::to_string(col - 1) + "," + std::to_string(row - 1);
        EXPECT_TRUE(t->wait_format("#{cursor_x},#{cursor_y}", want, 15000))
            << name << ", line " << line << ": cursor at " << t->display("#{cursor_x},#{cursor_y}")
            << ", wanted " << want << "; the screen:\n" << screen();
    }

    // A value typed into a lookup field that is not on file opens the
    // lookup's table; Enter picks the highlighted row and the table closes.
    void pick_from_lookup(const std::string& typed, const std::string& table_title,
                          int line = __builtin_LINE()) const {
        type(typed);
        keys({"Enter"});
        expect(table_title, 15000, line);
        keys({"Enter"});
        gone(table_title, 15000, line);
    }

    // From the sign-on window to the data menu.
    void to_data_menu() const {
        expect("Press any key to continue");
        keys({"Enter"});
        expect("Main Menu");
        expect("Information");
        keys({"Enter"});   // " Data " is the first item
        expect("Tasks - Vanilla");
    }
    // From the sign-on window through the data menu into " Tasks - Tag ".
    void to_tag_table() const {
        to_data_menu();
        keys({"Down", "Down", "Enter"});   // " Tasks - Tag "
        expect("Show Problems by DOC Number");
    }
    // From a submenu back to the main menu and out through "Exit".
    void leave_from_submenu(const std::string& submenu_text) const {
        keys({"Escape"});
        gone(submenu_text);
        keys({"End", "Enter"});
    }
    // The cancel key (F2) on a form; a "Save Changes?" question is answered No.
    void abandon_form(const std::string& form_text) const {
        keys({"F2"});
        bool asked = false;
        EXPECT_TRUE(Tmux::wait_until(
            [&] {
                const std::string s = screen();
                asked = s.find("Save Changes?") != std::string::npos;
                return asked || s.find(form_text) == std::string::npos;
            },
            15000))
            << screen();
        if (asked) {   // Yes is highlighted first; No is the next item
            keys({"Right"});
            keys({"Enter"});
            gone("Save Changes?");
        }
        gone(form_text);
    }
    // The exit code, once the program has ended ("" when it did not).
    std::string exit_code(int ms = 15000) const {
        const std::string file = dir + "/exit-" + name;
        if (!Tmux::wait_until([&] { return std::filesystem::exists(file); }, ms)) return "";
        std::string code;
        std::ifstream(file) >> code;
        return code;
    }
};

// A fresh data directory for the stations of one test, removed after it.
struct DataDirTest : ::testing::Test {
    std::string dir;

    // prefix: how the directory is named under /tmp.
    void make_dir(const std::string& prefix) {
        if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
        if (!std::filesystem::exists(KOVA)) GTEST_SKIP() << "kova is not built";
        std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        for (const FileDecl* d : all_files())
            if (file(*d).is_open()) file(*d).close();
        set_data_directory("");
        // A station killed inside a form may still be writing its files for
        // a moment after its tmux server is gone: remove until nothing is left.
        if (!dir.empty())
            Tmux::wait_until(
                [&] {
                    std::error_code ec;
                    std::filesystem::remove_all(dir, ec);
                    return !std::filesystem::exists(dir, ec);
                },
                5000);
    }

    // Every record of a file in the order of a key, read as another
    // station reads them; `row` turns a record buffer into what is kept.
    template <class Buffer, class Row>
    auto read_all(const FileDecl& decl, const Key& key, Row row) {
        set_data_directory(dir);
        std::vector<decltype(row(std::declval<const Buffer&>()))> out;
        Buffer rec;
        char* memo = nullptr;
        if constexpr (requires { rec.MEMO.data(); }) memo = rec.MEMO.data();
        DataFile f(decl, &rec.RECORD, memo);
        f.open_shared();
        EXPECT_EQ(errorcode(), 0) << error_detail();
        f.set(key);
        while (!f.eof()) {
            f.next();
            if (errorcode()) break;
            out.push_back(row(rec));
        }
        CLRERR();
        f.close();
        set_data_directory("");
        return out;
    }
    // The problems in document-number order.
    std::vector<TRA_Record> problems() {
        return read_all<TRA_Buffer>(decl::TRA, TRA_Buffer::DOC_KEY, [](const TRA_Buffer& r) { return r.RECORD; });
    }
};

// Runs argv (no shell; its standard output thrown away) and kills it with
// SIGKILL after `delay`, as a crash would, unless it ended first. Returns its
// exit code, or 128 + the signal.
inline int run_killed_after(const std::vector<std::string>& argv, std::chrono::microseconds delay) {
    // Made before the fork, as in run_program.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, STDOUT_FILENO);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Adds problems first_doc, first_doc + 1 ... (count of them, "problem N",
// not fixed) to the problem log of dir in one transaction, as a station
// that has the file open shared.
inline void add_problems(const std::string& dir, int count, LONG first_doc) {
    set_data_directory(dir);
    DataFile& f = file(decl::TRA);
    f.open_shared();
    f.stream();
    for (int i = 0; i < count; ++i) {
        f.clear_buffer();
        TRA.DOC_NUMBER = first_doc + i;
        TRA.PROBLEM = "problem " + std::to_string(i);
        TRA.FIXED = "NO";
        f.add();
    }
    f.flush();
    f.close();
    EXPECT_EQ(errorcode(), 0) << error_detail();
    set_data_directory("");
}

// The stations of one test on its data directory: each started station
// lives until the test ends.
template <class S>
struct StationsTest : DataDirTest {
    std::vector<std::unique_ptr<S>> stations;

    void TearDown() override {
        stations.clear();
        DataDirTest::TearDown();
    }
    S& start(const std::string& name) {
        stations.push_back(std::make_unique<S>(dir, name));
        EXPECT_TRUE(stations.back()->started());
        return *stations.back();
    }
};

}  // namespace kova::test
