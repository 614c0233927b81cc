// The reports on a headless screen over a real data directory: a small fixed
// data set (problems, codes, clients, one printer whose control strings are
// visible text), the clock at 12/22/26 09:30, and running a report to a disk
// file or to the screen through the real destination dialogue.
#pragma once
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/problems_fixture.h"
#include "forms/settings.h"
#include "library/progress.h"
#include "library/report_output.h"
#include "printing/destination.h"
#include "printing/printer_control.h"
#include "reports/cycle.h"
#include "reports/reports.h"

namespace kova::test {

inline std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Report bytes as readable lines: printable characters as they are, the
// line controls as <CR> and <FF> and <LF> followed by a line break, and any
// other byte in hex with the length of its run: <#C4*8>, <#01>.
inline std::string visible(std::string_view bytes) {
    static const char* hex = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < bytes.size();) {
        const char ch = bytes[i];
        const auto b = static_cast<unsigned char>(ch);
        if (b == '\n') s += "<LF>\n";
        else if (b == '\r') s += "<CR>";
        else if (b == '\f') s += "<FF>";
        else if (b >= 32 && b < 127 && b != '<') s += ch;
        else {
            std::size_t n = 1;
            while (i + n < bytes.size() && bytes[i + n] == ch) ++n;
            s += "<#";
            s += hex[b >> 4];
            s += hex[b & 15];
            if (n > 1) s += "*" + std::to_string(n);
            s += '>';
            i += n;
            continue;
        }
        ++i;
    }
    return s;
}

// Compares report bytes with tests/reports/golden/NAME (the visible form).
// A difference names the first line that differs, with both versions.
// KOVA_UPDATE_GOLDEN=1 writes the file instead.
inline void expect_report_golden(const std::string& name, std::string_view bytes) {
    const std::string path = std::string(KOVA_SOURCE_DIR) + "/tests/reports/golden/" + name;
    const std::string actual = visible(bytes);
    if (const char* up = std::getenv("KOVA_UPDATE_GOLDEN"); up && *up == '1') {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << actual;
        return;
    }
    const std::string expected = file_bytes(path);
    ASSERT_FALSE(expected.empty()) << "no golden file " << path;
    if (actual == expected) return;
    std::istringstream a(actual), e(expected);
    std::string la, le;
    int line = 0;
    for (;;) {
        ++line;
        const bool ga = static_cast<bool>(std::getline(a, la));
        const bool ge = static_cast<bool>(std::getline(e, le));
        if (!ga && !ge) break;
        if (la != le || ga != ge) {
            ADD_FAILURE() << name << " differs at line " << line << ":\n  expected: " << (ge ? le : "(end)")
                          << "\n  actual:   " << (ga ? la : "(end)");
            return;
        }
    }
    ADD_FAILURE() << name << " differs";
}

inline void write_file_bytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class ReportsTest : public ProblemsTest {
protected:
    LONG d1220 = 0, d1221 = 0, d1201 = 0;
    std::vector<LONG> ids;   // record numbers of the problems, in the order added

    void SetUp() override {
        ProblemsTest::SetUp();
        reset_report_settings();
        d1220 = date_from_ymd(2026, 12, 20);
        d1221 = date_from_ymd(2026, 12, 21);
        d1201 = date_from_ymd(2026, 12, 1);
    }
    void TearDown() override {
        reset_report_settings();
        ProblemsTest::TearDown();
    }
    static void reset_report_settings() {
        Mem.Device.clear();
        DEST_KIND.clear();
        PRINTER_NAME.clear();
        PRINTER_PORT.clear();
        PRN_ASK = 1;
        PC_CREATE_MODE = 0;
        REPORT_DAYS = 0;
        REPORT_DEVICE = "S";
        ADMIN_NAME.clear();
        REPORT_PAGE = 0;
        REPORT_LINE = 0;
        PC_.clear();
        REP.clear();
        reports::report_written = nullptr;
        forget_printer_output();
    }

    struct Full {
        LONG doc, date, priority;
        std::string code, client, admin, fixed;
        LONG date_fix, minutes;
        std::string problem1, problem2 = "", solution1 = "", solution2 = "";
    };
    void add_full(const std::vector<Full>& ps) {
        Open o(decl::TRA, FILEOPEN_TRA, "TRACK");
        for (const Full& p : ps) {
            TRA.clear();
            TRA.DOC_NUMBER = p.doc;
            TRA.DATE = p.date;
            TRA.PRIORITY = p.priority;
            TRA.TR_CODE = p.code;
            TRA.CLIENT_LN = p.client;
            TRA.CLIENTPH = "555-0101";
            TRA.CLIENTLOC = "Building 4";
            TRA.LAN = 5;
            TRA.LAN_NAME = "SALES";
            TRA.REASSIGN = p.admin;
            TRA.FIXED = p.fixed;
            TRA.DATE_FIX = p.date_fix;
            TRA.TOTAL_TIME = p.minutes;
            TRA.PROBLEM = p.problem1;
            TRA.PROBLEM2 = p.problem2;
            TRA.COMMENT1 = p.solution1;
            TRA.COMMENT2 = p.solution2;
            file(decl::TRA).add();
            EXPECT_EQ(errorcode(), 0) << error_detail();
            ids.push_back(file(decl::TRA).pointer());
        }
        TRA.clear();
    }

    // The fixed data set: three problems on 12/20/26 (30, 45 and 0 minutes),
    // one on 12/21/26 (20), one on 12/22/26 reported by the administrator Bob
    // Roe and assigned to Cy Dee, one three weeks old; codes, clients, a
    // printer whose strings are visible text.
    void data_set() {
        add_codes({{"A01", "PRINTER JAMS"}, {"B10", "NETWORK DOWN"}, {"C20", "E-MAIL"}});
        add_clients({{"Ann", "Lee", "555-0101", "NO", "Building 4", "MS12"},
                     {"Bob", "Roe", "555-0202", "YES", "Help Desk", "MS01"},
                     {"Cy", "Dee", "555-0303", "YES", "Help Desk", "MS02"},
                     {"Dora", "Fay", "555-0404", "NO", "Annex", "MS30"}});
        add_full({
            {101, d1220, 1, "A01", "Ann Lee", "Bob Roe", "NO", 0, 30, "Printer on floor 2 jams", "every morning"},
            {102, d1220, 2, "B10", "Ann Lee", "Cy Dee", "YES", d1221, 45, "No network in room 12", "",
             "Replaced the patch cable", "and the switch port"},
            {103, d1220, 3, "A01", "Dora Fay", "Bob Roe", "NO", 0, 0, "Toner low"},
            {104, d1221, 1, "C20", "Dora Fay", "Bob Roe", "", 0, 20, "Mail bounces"},
            {105, today, 2, "B10", "Bob Roe", "Cy Dee", "NO", 0, 0, "Hub in the help desk blinks"},
            {90, d1201, 3, "A01", "Ann Lee", "Bob Roe", "NO", 0, 15, "Old problem"},
        });
        BYTE here = 0;
        OPENPC_(here);
        PC_.clear();
        PC_.NAME = "LASER";
        PC_.PORT = "LPT1";
        PC_.CUSTOM1 = "[C1]";
        PC_.CPI_10 = "[10CPI]";
        PC_.BOLDON = "[B]";
        PC_.BOLDOFF = "[/B]";
        file(PC_).add();
        EXPECT_EQ(errorcode(), 0) << error_detail();
        CLOSEPC_(here);
        PC_.clear();
    }

    // Three reports of the outside writer in the catalogue.
    void add_catalogue() {
        Open o(decl::REP, FILEOPEN_REP, "REPORTS");
        const char* rows[][5] = {{"PROBLEMS BY LAN", "/srv/rpt/", "lan.rpt", "/srv/data/", "track.dd"},
                                 {"CLIENT PHONES", "", "phones.rpt", "/srv/data/", "clients.dd"},
                                 {"OPEN CALLS PER ADMINISTRATOR", "/srv/rpt/", "open.rpt", "", "track.dd"}};
        for (auto& r : rows) {
            REP.clear();
            REP.DESCR = r[0];
            REP.RPT_PATH = r[1];
            REP.RPT_DEF = r[2];
            REP.DAT_PATH = r[3];
            REP.DATA_DEF = r[4];
            file(decl::REP).add();
            EXPECT_EQ(errorcode(), 0) << error_detail();
        }
        REP.clear();
    }

    // Keys of the destination dialogue for a disk file / the screen.
    void to_disk(const std::string& name) {
        term.type("D");
        term.key(key::ENTER);
        term.type(name);
        term.key(key::ENTER);
    }
    void to_screen() {
        term.type("S");
        term.key(key::ENTER);
    }

    // Runs the report with every key used and every window closed.
    template <class Fn>
    void run(Fn&& fn) {
        bool ran_out = false;
        try {
            fn();
        } catch (const platform::ScriptEnded&) {
            ran_out = true;
        }
        EXPECT_FALSE(ran_out) << "the keys ran out:\n" << term.dump();
        EXPECT_EQ(term.pending(), 0u);
        EXPECT_EQ(h.depth(), 0);
    }

    // A report to a disk file: the file's bytes after the report.
    template <class Fn>
    std::string disk_report(Fn&& report, const std::string& name = "OUT.TXT") {
        to_disk(name);
        run(report);
        return file_bytes(dir + "/" + (name.front() == '+' ? name.substr(1) : name));
    }

    // A report to the screen: the bytes the viewer was given (Esc leaves it).
    template <class Fn>
    std::string screen_report(Fn&& report) {
        std::string written;
        reports::report_written = [&written](const std::string& path, SHORT) { written = file_bytes(path); };
        to_screen();
        term.key(key::ESC);
        run(report);
        reports::report_written = nullptr;
        return written;
    }
};

}  // namespace kova::test
