// Preparing the destination, the temporary report files, the repair of a
// report file, and the printer's spool with its delivery.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <regex>
#include <string>
#include <vector>

#include "printing_fixture.h"

namespace kova::test {
namespace {

class DestinationTest : public PrintingTest {};

// ---- The three preparations ------------------------------------------------------

PC__Record sample_printer() {
    PC__Record r;
    r.NAME = "LASER";
    r.PORT = "LPT1";
    r.CPI_10 = "\x1B(s10H";
    // The literals are split because E and F are hex digits: written together, "\x1BE" would be
    // read as one longer escape instead of ESC followed by a letter.
    r.BOLDON = "\x1B" "E";
    r.BOLDOFF = "\x1B" "F";
    r.CUSTOM1 = "\x1B" "E" "       ";   // trailing blanks are filler
    // CUSTOM2 .. CUSTOM8 and the rest stay blank: empty strings
    std::memcpy(r.CUSTOM8.data(), "0123456789ABCDEFGHIJ0123456789", 30);   // a full 30 bytes
    return r;
}

// Runs each preparation on the same sample record, whose strings cover the different fillings:
// short, padded with blanks, empty, and a full 30 bytes.
TEST_F(DestinationTest, ThePreparationsRewriteTheNineteenStrings) {
    struct Case {
        const char* golden;
        void (*prepare)();
    };
    const std::vector<Case> cases = {
        {"initpc_prn.hex", INITPC_PRN_},
        {"initpc_disk.hex", INITPC_DISK_},
        {"initpc_view.hex", INITPC_VIEW_},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        // The preparations rewrite the global record in place, so each case needs a fresh one;
        // otherwise it would start from the result of the case before.
        PC_.RECORD = sample_printer();
        c.prepare();
        // Name and port untouched; the image shown one 30-byte string a line.
        EXPECT_EQ(PC_.NAME.str(), "LASER");
        EXPECT_EQ(PC_.PORT.str(), "LPT1");
        const auto* bytes = reinterpret_cast<const char*>(&PC_.RECORD);
        // The strings take bytes 36 to 605 of the record: 570 bytes, which is 19 strings of 30.
        // What comes before is left out of the comparison.
        expect_golden(c.golden, hex_lines(std::string_view(bytes + 36, 606 - 36), 30));
    }
}

TEST_F(DestinationTest, PreparationsRefuseAnotherRecordLength) {
    // A length that does not fit the record must stop each preparation before it changes a byte,
    // hence the final look at BOLDON.
    PC_RECLEN = 600;
    for (void (*prepare)() : {INITPC_PRN_, INITPC_DISK_, INITPC_VIEW_}) {
        term.clear_script();
        // The key is queued before the call, because the message waits for one and nobody can type
        // while the call runs.
        term.key(key::ENTER);
        PC_.RECORD = sample_printer();
        EXPECT_EQ(exit_code_of(prepare), 1);
        EXPECT_TRUE(shown("You have changed the PrnCtl_ file!"));
        EXPECT_EQ(PC_.BOLDON.str(), "\x1B" "E");   // nothing prepared
    }
}

// OPENPC_ reports through its argument whether this call opened the file: 1 for the first user, 0
// for a nested one. CLOSEPC_ takes that value back and closes only for a 1, so each caller must
// keep its own flag and pass it on unchanged.
TEST_F(DestinationTest, OpeningThePrinterFileNests) {
    CREATE_MODE = 2;   // a missing data file would end the program: not this one
    // inner starts at 9 so that the 0 expected later can only have been written by OPENPC_.
    BYTE outer = 0, inner = 9;
    OPENPC_(outer);
    EXPECT_EQ(outer, 1);
    EXPECT_EQ(CREATE_MODE, 2);
    EXPECT_TRUE(file(PC_).is_open());
    OPENPC_(inner);
    EXPECT_EQ(inner, 0);
    CLOSEPC_(inner);
    EXPECT_TRUE(file(PC_).is_open());   // still the outer user's
    CLOSEPC_(outer);
    EXPECT_FALSE(file(PC_).is_open());
    EXPECT_EQ(PC_OPEN, 0);
}

// ---- SETDEST_ --------------------------------------------------------------------

TEST_F(DestinationTest, SetDestPreparesForEachMode) {
    // With neither directory variable set, the temporary file of mode 2 is made in the current
    // directory, where the checks below look for it.
    EnvSet q("QRTTMP", nullptr), t("TEMP", nullptr);
    struct Case {
        SHORT mode;
        std::string device_before, device_after;   // "$TR": a new temporary file
        char first_bold_byte;
    };
    // The first byte of BOLDON tells which preparation ran: ESC for the printer (modes 0 and 1),
    // 0x06 for the view (mode 2), zero for the disk (mode 3). A device that is already named is
    // kept; an empty one becomes PRN or a new temporary file.
    const std::vector<Case> cases = {
        {0, "", "PRN", '\x1B'},
        {1, "", "PRN", '\x1B'},
        {1, "LPT2", "LPT2", '\x1B'},
        {2, "", "$TR", '\x06'},
        {2, "KEEP.TMP", "KEEP.TMP", '\x06'},
        {3, "REPORT.TXT", "REPORT.TXT", '\0'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + c.device_before);
        PC_.RECORD = sample_printer();
        Mem.Device = c.device_before;
        SETDEST_(c.mode);
        EXPECT_EQ(PC_.BOLDON[0], c.first_bold_byte);
        if (c.device_after == "$TR") {
            // "$TR", five digits without a leading zero and ".TMP" make 12 characters, for example
            // $TR10000.TMP.
            EXPECT_TRUE(std::regex_match(Mem.Device.str(), std::regex(R"(\$TR[1-9][0-9]{4}\.TMP)"))) << Mem.Device.str();
            EXPECT_EQ(read_bytes(dir + "/" + Mem.Device.str()), "");   // made and kept for the output
            std::filesystem::remove(dir + "/" + Mem.Device.str());
        } else {
            EXPECT_EQ(Mem.Device.str(), c.device_after);
        }
    }
}

// Mode 3 has no default device, so an empty name is an error there; 4 and -1 lie on either side of
// the valid modes 0 to 3. Each ends the program with code 1 after its message was acknowledged.
TEST_F(DestinationTest, SetDestEndsTheProgramOnAWrongCall) {
    struct Case {
        SHORT mode;
        const char* message;
    };
    for (const Case& c : {Case{3, "Filename missing from Mem:Device"}, Case{4, "Invalid call to SetDest_()"},
                          Case{-1, "Invalid call to SetDest_()"}}) {
        term.clear_script();
        term.key(key::ENTER);
        Mem.Device.clear();
        EXPECT_EQ(exit_code_of([&] { SETDEST_(c.mode); }), 1);
        EXPECT_TRUE(shown(c.message)) << c.message;
        EXPECT_EQ(term.attr(25, 1), message_attr(ALERT_FG, ALERT_BG));
    }
}

// ---- RANDOMFILE_ -------------------------------------------------------------------

TEST_F(DestinationTest, TemporaryFilesAreMadeExclusivelyWhereTheSettingsSay) {
    // The variables below hold relative names, which are resolved against the current directory;
    // the two directories made here are the only ones that exist for them.
    const std::string tmp = dir + "/tmp", other = dir + "/q";
    std::filesystem::create_directory(tmp);
    std::filesystem::create_directory(other);
    struct Case {
        const char* what;
        const char* qrttmp;
        const char* temp;
        std::string expected_dir;   // "" the current directory
    };
    // QRTTMP is tried before TEMP, and a directory that does not exist is passed over for the next
    // choice. The whole name may have at most 30 characters: the last TEMP value has 24, and with
    // a slash and the 12 of the file name it would come to 37, so the current directory is used.
    const std::vector<Case> cases = {
        {"TEMP alone", nullptr, "tmp", "tmp/"},
        {"TEMP with a slash", nullptr, "tmp/", "tmp/"},
        {"QRTTMP first", "q", "tmp", "q/"},
        {"QRTTMP missing: TEMP", "missing", "tmp", "tmp/"},
        {"both missing: here", "missing", "missing-too", ""},
        {"neither set: here", nullptr, nullptr, ""},
        {"too long for the name: here", nullptr, "tmp/../tmp/../tmp/../tmp", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EnvSet q("QRTTMP", c.qrttmp), t("TEMP", c.temp);
        const std::string name = RANDOMFILE_();
        ASSERT_TRUE(std::regex_match(name, std::regex(std::regex_replace(c.expected_dir, std::regex("/"), "/") +
                                                      R"(\$TR[1-9][0-9]{4}\.TMP)")))
            << name;
        ASSERT_LE(name.size(), 30u);
        struct stat st {};
        ASSERT_EQ(stat(name.c_str(), &st), 0) << "the file is kept for the report output";
        // Only the owner may read or write the file, since a report can lie in a directory shared
        // with others.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_size, 0);
        std::filesystem::remove(name);
    }
    // Two names in a row are two files.
    EnvSet q("QRTTMP", nullptr), t("TEMP", "tmp");
    // The first file still exists when the second is asked for, so the second call has to settle
    // on another name.
    std::string a = RANDOMFILE_(), b = RANDOMFILE_();
    EXPECT_NE(a, b);
}

// A plain name writes the file that SETDEST_ made, and a leading "+" appends to it. The mode check
// at the end shows that writing kept the private permissions of the file.
TEST_F(DestinationTest, TheReportOutputWritesIntoTheFileMadeForIt) {
    EnvSet q("QRTTMP", nullptr), t("TEMP", nullptr);
    Mem.Device.clear();
    SETDEST_(2);
    const std::string name = Mem.Device.str();
    {
        // Each output has a block of its own, so the first is gone before the second opens and
        // both are gone before the file is read.
        ReportOutput out;
        ASSERT_TRUE(out.open(name));
        out.write("line\n\r");
    }
    {
        ReportOutput out;
        ASSERT_TRUE(out.open("+" + name));
        out.write("more\n\r");
    }
    EXPECT_EQ(read_bytes(name), "line\n\rmore\n\r");
    struct stat st {};
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// ---- Disk names ---------------------------------------------------------------------

TEST_F(DestinationTest, DiskNamesThatWouldOverwriteDataAreRefused) {
    // The link has a harmless name but leads to a data file, so it has to be refused for its
    // target and not for its spelling.
    write_file(dir + "/TRACK.dat", "x");
    std::filesystem::create_symlink(dir + "/TRACK.dat", dir + "/innocent.txt");
    struct Case {
        std::string name;
        bool refused;
    };
    // Refused are names ending in .dat in any case, also with the suffixes -lock, -wal, -shm and
    // -journal, and files called error.log or error.txt in any directory. A leading "+" is not
    // part of the name. Near misses such as REPORT.DA and ERROR.LOG.old stay allowed, which keeps
    // the rule from growing too wide.
    const std::vector<Case> cases = {
        {"report.dat", true},  {"REPORT.DAT", true},  {"Report.Dat", true},   {"REPORT.DA", false},
        {"report.txt", false}, {"/tmp/x.dat", true},  {"sub/TRACK.dat", true}, {"track.DAT", true},
        {"CLIENTS.dat-lock", true}, {"TRCODE.dat-wal", true}, {"SERVER.dat-shm", true},
        {"REPORTS.dat-journal", true}, {"TagFile_.DAT", true}, {"PRNCTL_.dat", true},
        {"error.log", true}, {"ERROR.LOG", true}, {"ERROR.LOG.old", false},
        {"error.txt", true}, {"sub/ERROR.TXT", true}, {"ERROR.TXT.old", false},
        {"innocent.txt", true}, {"+report.dat", true}, {"+report.txt", false},
        {"/srv/kova/monthly report.txt", false},
    };
    // disk_name_refusal() returns the message for the user, and an empty one means that the name
    // may be used.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(!disk_name_refusal(c.name).empty(), c.refused);
    }
    EXPECT_EQ(disk_name_refusal("a.dat"), "Name cannot end with \".DAT\"");
}

// ---- FIXFILE__ --------------------------------------------------------------------------

TEST_F(DestinationTest, RepairMakesCleanLinesInPlace) {
    // A disk report: LF CR line ends, zero filler of INITPC_DISK_, an end-of-file mark.
    std::string report = std::string(30, '\0') + " " + std::string(30, '\0') + "\n\n\r";
    report += "12/22/26   Assignments\n\r";
    report += "line two\x1A with a mark\n\r";
    report += "\r\f\r";
    // 5000 characters are more than two blocks of 2048, so this line crosses a block boundary at
    // least twice and must still come out in one piece.
    report += std::string(5000, 'w') + "\n\r";   // across the 2048-byte blocks
    report += "no end";
    const std::string name = dir + "/REPORT.TXT";
    write_file(name, report);
    struct stat before {};
    ASSERT_EQ(stat(name.c_str(), &before), 0);
    FIXFILE__(name);
    EXPECT_EQ(errorcode(), 0) << error_detail();
    const std::string fixed = read_bytes(name);
    // The first 80 bytes, five rows of 16, cover the zero filler, the blank line and the short
    // lines; the long line is checked separately below.
    expect_golden("fixfile.hex", hex_lines(fixed.substr(0, 80), 16));
    EXPECT_EQ(fixed.find('\0'), std::string::npos);
    EXPECT_EQ(fixed.find('\x1A'), std::string::npos);
    EXPECT_EQ(fixed.substr(fixed.size() - 6), "no end");
    // "\r\f\r" shrinks to the form feed alone, because a CR without an LF is dropped, and the LF
    // CR after the long line becomes CR LF.
    EXPECT_NE(fixed.find("\f" + std::string(5000, 'w') + "\r\n"), std::string::npos);
    // Every CR stands before an LF.
    for (std::size_t i = 0; i < fixed.size(); ++i)
        if (fixed[i] == '\r') {
            // A CR as the very last byte fails here as well: reading a string at its size gives a
            // zero byte, not an LF.
            EXPECT_EQ(fixed[i + 1], '\n') << i;
        }
    EXPECT_EQ(files_named(dir, "$FX"), std::vector<std::string>{}) << "no new file left beside it";
    // A repaired file repaired again stays as it is.
    FIXFILE__(name);
    // CR LF pairs must pass through unchanged, so repairing a report twice does no harm.
    EXPECT_EQ(read_bytes(name), fixed);
}

TEST_F(DestinationTest, FailedRepairLeavesTheOldFile) {
    FIXFILE__(dir + "/missing.txt");
    EXPECT_EQ(errorcode(), err::PATH_NOT_FOUND);
    // The disk fills while the new file is written (a file-size limit in a
    // station of its own): the old file stays whole, nothing is left beside it.
    const std::string name = dir + "/REPORT.TXT";
    // 20002 bytes are well over the 4096 allowed below, so the write is certain to fail part of
    // the way through.
    const std::string report = std::string(20000, 'r') + "\n\r";
    write_file(name, report);
    pid_t pid = spawn([&] {
        // By default SIGXFSZ kills the process that exceeds the limit. Ignored, it lets the write
        // fail with an error, which is the path to be tested.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim {4096, 4096};
        // The hard limit is lowered too, and an ordinary process cannot raise it again; that is
        // why this happens in a child and not in the test process.
        setrlimit(RLIMIT_FSIZE, &lim);
        FIXFILE__(name);
        // The child can report only through its exit status: 0 for the expected error, otherwise
        // 10 plus the code, so a failure shows which error came instead.
        return errorcode() == err::CANNOT_LOG ? 0 : 10 + errorcode();
    });
    EXPECT_EQ(wait_child(pid), 0);
    EXPECT_EQ(read_bytes(name), report);
    EXPECT_EQ(files_named(dir, "$FX"), std::vector<std::string>{});
}

TEST_F(DestinationTest, RepairDrawsTheModulesProgress) {
    const std::string name = dir + "/BIG.TXT";
    write_file(name, std::string(100000, 'x') + "\n");
    // The window must be open before FIXFILE_ runs, because the progress is drawn into it; rows 21
    // and 23 are read while it is still there.
    ProgressWindowOpen window("Running Report", "printed");
    FIXFILE_(name);
    EXPECT_EQ(errorcode(), 0);
    EXPECT_FALSE(progress_module_on()) << "switched off again";
    EXPECT_NE(h.row_text(21).find("Fixing " + name), std::string::npos);
    EXPECT_NE(h.row_text(23).find("(100%)"), std::string::npos);
}

// ---- Printers ------------------------------------------------------------------------------

TEST_F(DestinationTest, PrinterPortsAreNamedInAnyCase) {
    PRINTER_PORT = "LPT3";
    struct Case {
        const char* dest;
        const char* port;
    };
    // Case, a leading "+", trailing blanks and a closing colon do not matter. PRN stands for the
    // port in PRINTER_PORT, here LPT3. An empty result means that the destination is no printer:
    // LPT4 is not a known port, and a path as in "./LPT1" makes it a file.
    for (const Case& c : std::vector<Case>{{"LPT1", "LPT1"}, {"lpt2", "LPT2"}, {"+LPT3  ", "LPT3"}, {"LPT1:", "LPT1"},
                                           {"PRN", "LPT3"}, {"prn:", "LPT3"}, {"None", "None"}, {"NONE", "None"},
                                           {"LPT4", ""}, {"REPORT.TXT", ""}, {"", ""}, {"./LPT1", ""}}) {
        EXPECT_EQ(printer_port_of(c.dest), c.port) << c.dest;
    }
    PRINTER_PORT.clear();
    // With no port configured, PRN falls back to LPT1.
    EXPECT_EQ(printer_port_of("PRN"), "LPT1");
}

TEST_F(DestinationTest, APrinterPortMappedToAPathGetsTheWholeReportAsOneJob) {
    EnvSet q("QRTTMP", nullptr), t("TEMP", nullptr);
    const std::string device = dir + "/lp0";
    EnvSet map("KOVA_LPT2", device.c_str());
    PRINTER_PORT = "LPT2";
    // PRN reaches LPT2 through PRINTER_PORT and the last one names it directly. All three must
    // collect in the same spool, even the first, which has no "+".
    for (const char* dest : {"PRN", "+PRN", "+LPT2"}) {   // the preliminary report, the report, a banner
        ReportOutput out;
        ASSERT_TRUE(out.open(dest));
        EXPECT_EQ(out.port(), "LPT2");
        out.write(std::string(dest) + "\n\r");
    }
    ASSERT_TRUE(pending_print().has_value());
    // The path is noted now because the delivery below clears pending_print().
    const std::string spool = pending_print()->path;
    CLEANRPT_(1);
    EXPECT_EQ(read_bytes(device), "PRN\n\r+PRN\n\r+LPT2\n\r");
    EXPECT_FALSE(std::filesystem::exists(spool)) << "the spool goes once delivered";
    EXPECT_FALSE(pending_print().has_value());
    // The next report is the next job, after the first.
    {
        ReportOutput out;
        ASSERT_TRUE(out.open("LPT2"));
        out.write("second\n\r");
    }
    // Mode 0 delivers just as mode 1 did, and the second job is added to the end of the device
    // file instead of replacing the first.
    CLEANRPT_(0);
    EXPECT_EQ(read_bytes(device), "PRN\n\r+PRN\n\r+LPT2\n\rsecond\n\r");
}

TEST_F(DestinationTest, APortWithoutAPrinterKeepsTheReportAndSaysWhere) {
    EnvSet q("QRTTMP", nullptr), t("TEMP", nullptr);
    EnvSet none("KOVA_NONE", nullptr);
    EnvSet missing("KOVA_LPT3", "/nonexistent-dir/lp");
    // LPT1 unset goes to the spooler's default queue: here there is no spooler.
    EnvSet unset("KOVA_LPT1", nullptr);
    EnvSet no_spooler("CUPS_SERVER", (dir + "/no-cupsd.sock").c_str());
    // Three ways to have no printer: a port set to none, a path that cannot be opened, and a
    // default queue whose spooler does not answer. Each must keep the report and name the spool
    // file.
    for (const char* port : {"None", "LPT3", "LPT1"}) {
        SCOPED_TRACE(port);
        term.clear_script();
        term.key(key::ENTER);
        {
            ReportOutput out;
            ASSERT_TRUE(out.open(port));
            out.write("the report\n\r");
        }
        const std::string spool = pending_print()->path;
        CLEANRPT_(1);
        EXPECT_EQ(errorcode(), 0);   // told, not fatal
        EXPECT_TRUE(shown("Printer " + std::string(port) + " not ready: report kept in " + spool)) << term.dump();
        EXPECT_EQ(read_bytes(dir + "/" + spool), "the report\n\r");
        // No key left over proves that the message really waited for the ENTER queued above.
        EXPECT_EQ(term.pending(), 0u);
    }
}

// CLEANRPT_ takes the same mode as SETDEST_: 3 repairs the file named in Mem.Device, 2 shows it
// and then deletes it.
TEST_F(DestinationTest, ADiskReportIsRepairedAndAScreenReportShownAndDeleted) {
    EnvSet q("QRTTMP", nullptr), t("TEMP", nullptr);
    Mem.Device = "REPORT.TXT";
    write_file(dir + "/REPORT.TXT", "a\n\rb\n\r");
    CLEANRPT_(3);
    EXPECT_EQ(read_bytes(dir + "/REPORT.TXT"), "a\r\nb\r\n");

    // SETDEST_ keeps a name that is already there, so REPORT.TXT has to be cleared before a
    // temporary file is made.
    Mem.Device.clear();
    SETDEST_(2);
    const std::string temp = Mem.Device.str();
    write_file(dir + "/" + temp, "screen report line\n\r");
    // ESC is queued first, since the viewer entered by CLEANRPT_ returns only when a key leaves
    // it.
    term.key(key::ESC);
    run([] { CLEANRPT_(2); });
    EXPECT_TRUE(shown("screen report line"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/" + temp));
    EXPECT_EQ(Mem.Device.str(), temp) << "the caller still finds the name it showed";
}

}  // namespace
}  // namespace kova::test
