// The printing tests: a data directory that is the current directory, a
// headless screen, the printing settings at their initial values, and
// helpers to write files and read what the terminal showed.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "forms/settings.h"
#include "library/files_fixture.h"
#include "library/messages.h"
#include "library/progress.h"
#include "library/report_output.h"
#include "printing/destination.h"
#include "printing/printer_control.h"
#include "printing/viewer.h"

namespace kova::test {

// A marker as INITPC_VIEW_ makes it: the byte and 29 bytes of 255.
inline std::string marker(int n) { return std::string(1, static_cast<char>(n)) + std::string(29, '\xFF'); }

inline void write_file(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// An environment variable set for one test (unset again, or put back).
class EnvSet {
public:
    EnvSet(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~EnvSet() {
        if (had_) setenv(name_.c_str(), old_.c_str(), 1);
        else unsetenv(name_.c_str());
    }
private:
    std::string name_, old_;
    bool had_ = false;
};

class PrintingTest : public FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        reset();
    }
    void TearDown() override {
        forget_printer_output();
        reset();
        FilesTest::TearDown();
    }
    static void reset() {
        CREATE_MODE = 0;
        PC_CREATE_MODE = 0;
        PRN_MAINT = 1;
        PRN_ASK = 1;
        PC_RECLEN = 606;
        DEST_KIND.clear();
        PRINTER_NAME.clear();
        PRINTER_PORT.clear();
        Mem.Device.clear();
        FORM_MSG.clear();
        ACTION = 0;
        MSG_BEEP = 1;
        SHADOWS_ON = 1;
        ASK_ABANDON = 1;
        PC_.clear();
    }

    // Printers in PRNCTL_.dat: name, port, bold on.
    struct Printer {
        std::string name, port, boldon = "";
    };
    void add_printers(const std::vector<Printer>& ps) {
        BYTE here = 0;
        OPENPC_(here);
        for (const Printer& p : ps) {
            PC_.clear();
            PC_.NAME = p.name;
            PC_.PORT = p.port;
            PC_.BOLDON = p.boldon;
            file(PC_).add();
            EXPECT_EQ(errorcode(), 0) << error_detail();
        }
        CLOSEPC_(here);
        PC_.clear();
    }
    // "NAME|PORT" in name order.
    std::vector<std::string> printers() {
        std::vector<std::string> out;
        BYTE here = 0;
        OPENPC_(here);
        file(PC_).set(PC__Buffer::NAMEKEY);
        while (!file(PC_).eof()) {
            file(PC_).next();
            if (errorcode()) break;
            out.push_back(PC_.NAME.str() + "|" + PC_.PORT.str());
        }
        CLRERR();
        CLOSEPC_(here);
        return out;
    }

    template <class Fn>
    bool runs_out(Fn&& fn) {
        try {
            fn();
        } catch (const platform::ScriptEnded&) {
            return true;
        }
        return false;
    }
    // Runs fn to its end: every key used, every window closed.
    template <class Fn>
    void run(Fn&& fn) {
        bool ran_out = runs_out(fn);
        EXPECT_FALSE(ran_out) << "the keys ran out:\n" << term.dump();
        EXPECT_EQ(term.pending(), 0u);
        EXPECT_EQ(h.depth(), 0);
    }
    std::string at(int r, int c, int n) const { return term.text(r, c, n); }
    // Every file of the directory whose name starts with prefix.
    std::vector<std::string> files_named(const std::string& d, const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(d)) {
            std::string n = e.path().filename().string();
            if (n.rfind(prefix, 0) == 0) out.push_back(n);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Bytes compared whole with tests/printing/golden/NAME; KOVA_UPDATE_GOLDEN=1
// writes the file instead (read it before checking it in).
inline void expect_golden(const std::string& name, const std::string& actual) {
    const std::string path = std::string(KOVA_SOURCE_DIR) + "/tests/printing/golden/" + name;
    if (const char* up = std::getenv("KOVA_UPDATE_GOLDEN"); up && *up == '1') {
        write_file(path, actual);
        return;
    }
    std::string expected = read_bytes(path);
    ASSERT_FALSE(expected.empty()) << "no golden file " << path;
    EXPECT_EQ(actual, expected) << "differs from " << path;
}

// Bytes as a hex dump, `per_line` bytes a line: the golden form of bytes.
inline std::string hex_lines(std::string_view bytes, std::size_t per_line) {
    static const char* hex = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto b = static_cast<unsigned char>(bytes[i]);
        s += hex[b >> 4];
        s += hex[b & 15];
        s += (i + 1) % per_line == 0 || i + 1 == bytes.size() ? '\n' : ' ';
    }
    return s;
}

}  // namespace kova::test
