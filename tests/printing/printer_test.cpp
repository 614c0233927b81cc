// Choosing a printer, the port window, the printer table and form, and the
// destination dialogue, on a headless screen over a real PRNCTL_.dat.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "golden_screen.h"
#include "printing_fixture.h"

namespace kova::test {
namespace {

using key::Code;

class PrinterTest : public PrintingTest {
protected:
    void SetUp() override {
        PrintingTest::SetUp();
        add_printers({{"LASER", "LPT2", "\x1B" "E"}, {"EPSON", "LPT1"}, {"NOPORT", ""}, {"SPARE", "None"}});
    }
    Str<32> name;
    Str<30> port;
    int choose(std::string_view n) {
        name = n;
        port.clear();
        return GETPRNCTL_(name, port);
    }
};

TEST_F(PrinterTest, AKnownPrinterWithAPortIsSettledAtOnce) {
    struct Case {
        const char* name;
        const char* port;
    };
    for (const Case& c : {Case{"LASER", "LPT2"}, Case{"laser", "LPT2"}, Case{"SPARE", "None"}}) {
        SCOPED_TRACE(c.name);
        ACTION = 7;
        int presents = term.presents();
        EXPECT_EQ(choose(c.name), 1);
        EXPECT_EQ(term.presents(), presents) << "no window";
        EXPECT_EQ(port.str(), c.port);
        EXPECT_EQ(PRINTER_PORT.str(), c.port);
        EXPECT_EQ(PRINTER_NAME.str(), name.str());
        EXPECT_EQ(ACTION, 7);
        EXPECT_FALSE(file(PC_).is_open());
    }
    EXPECT_EQ(PC_.BOLDON.str(), "");   // the buffer holds the printer chosen last
    EXPECT_EQ(choose("LASER"), 1);
    EXPECT_EQ(PC_.BOLDON.str(), "\x1B" "E");
    // Without a name: the printer chosen last.
    EXPECT_EQ(GETPRNCTL_(), 1);
    EXPECT_EQ(PRINTER_NAME.str(), "LASER");
}

TEST_F(PrinterTest, AnUnknownNameOpensTheTableToPick) {
    // The table in name order: EPSON, LASER, NOPORT, SPARE; the bar starts
    // on the first name after the one asked for (LASER after HP).
    term.keys({key::ENTER});
    int r = 0;
    run([&] { r = choose("HP"); });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(port.str(), "LPT2");
    EXPECT_EQ(name.str(), "LASER");
    // Leaving the table without a pick gives up.
    term.clear_script();
    term.key(key::ESC);
    run([&] { r = choose("HP"); });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(name.str(), "HP");
}

TEST_F(PrinterTest, APrinterWithoutPortAsksForItAndStoresIt) {
    // Picking NOPORT opens the port window; Esc there brings the table back;
    // picking it again and choosing LPT3 stores the port.
    term.keys({key::DOWN, key::ENTER});
    EXPECT_TRUE(runs_out([&] { choose("HP"); }));
    EXPECT_TRUE(golden_screen(term.grid(), "printer_port_window", "the port window over the printer table"));
    term.clear_script();
    term.keys({key::DOWN, key::ENTER, key::ESC, key::ENTER, key::RIGHT, key::RIGHT, key::ENTER});
    int r = 0;
    run([&] { r = choose("HP"); });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(port.str(), "LPT3");
    EXPECT_EQ(printers(), (std::vector<std::string>{"EPSON|LPT1", "LASER|LPT2", "NOPORT|LPT3", "SPARE|None"}));
}

TEST_F(PrinterTest, ThePrinterTable) {
    ACTION = 0;
    EXPECT_TRUE(runs_out([] { GETPRNCTL__(); }));
    EXPECT_TRUE(golden_screen(term.grid(), "printer_table", "the printer table"));
}

TEST_F(PrinterTest, ThePrinterForm) {
    CUSTOM_LABELS[2] = "Draft          ";
    ACTION = 0;
    term.key(key::ENTER);   // change EPSON
    EXPECT_TRUE(runs_out([] { GETPRNCTL__(); }));
    EXPECT_TRUE(golden_screen(term.grid(), "printer_form", "the printer form changing a printer"));
    CUSTOM_LABELS[2] = "              3";
}

TEST_F(PrinterTest, HelpSaysHowToTypeCodes) {
    h.set_help_file(std::string(KOVA_SOURCE_DIR) + "/data/PROB.HLP");
    struct Case {
        std::vector<Code> keys;
        const char* text;
    };
    const std::vector<Case> cases = {
        {{key::ENTER, key::DOWN, key::DOWN, key::F1}, "press Ctrl-V and type the number: Ctrl-V 2 7 gives Esc."},
        {{key::F1}, "Ins adds a printer"},
    };
    for (const Case& c : cases) {
        term.clear_script();
        ACTION = 0;
        for (Code k : c.keys) term.key(k);
        EXPECT_TRUE(runs_out([] { GETPRNCTL__(); }));
        EXPECT_TRUE(shown(c.text)) << term.dump();
    }
}

TEST_F(PrinterTest, AddingWithCodesTypedByNumber) {
    // Ins adds: the name, the port (None), CPI 10 typed as Alt-2 Alt-7 "(s10H",
    // CPI 12 as Ctrl-V 2 7 "(s12H", then the completion.
    ACTION = 0;
    term.key(key::INS);
    term.type("okidata");
    term.keys({key::ENTER, 'N', key::ENTER});
    term.keys({key::alt('2'), key::alt('7')});
    term.type("(s10H");
    term.key(key::ENTER);
    term.keys({key::ctrl('V'), '2', '7'});
    term.type("(s12H");
    term.keys({key::ENTER, key::ctrl('V'), '0', '1', '5', key::CTRL_ENTER, key::ESC});
    run([] { GETPRNCTL__(); });
    BYTE here = 0;
    OPENPC_(here);
    PC_.NAME = "OKIDATA";
    file(PC_).get(PC__Buffer::NAMEKEY);
    ASSERT_EQ(errorcode(), 0);
    EXPECT_EQ(PC_.PORT.str(), "None");
    EXPECT_EQ(PC_.CPI_10.str(), "\x1B(s10H");
    EXPECT_EQ(PC_.CPI_12.str(), "\x1B(s12H");
    EXPECT_EQ(PC_.CPI_15.str(), "\x0F");
    CLOSEPC_(here);
}

TEST_F(PrinterTest, ADuplicateNameIsRefusedOnTheName) {
    ACTION = 0;
    term.key(key::INS);
    term.type("epson");
    term.key(key::ENTER);
    EXPECT_TRUE(runs_out([] { GETPRNCTL__(); }));
    EXPECT_TRUE(shown("Creates Duplicate Entry!"));
    EXPECT_GE(term.bells(), 1);
    EXPECT_EQ(term.cursor().row, 3) << "the cursor stays on the name";
    // Renaming a printer to another's name is refused the same way; its own name is not.
    term.clear_script();
    term.keys({key::ENTER, key::CTRL_HOME});
    term.type("LASER");
    term.key(key::ENTER);
    EXPECT_TRUE(runs_out([] { GETPRNCTL__(); }));
    EXPECT_TRUE(shown("Creates Duplicate Entry!"));
    term.clear_script();
    term.keys({key::ENTER, key::ENTER});
    EXPECT_TRUE(runs_out([] { GETPRNCTL__(); }));
    EXPECT_FALSE(shown("Creates Duplicate Entry!"));
    EXPECT_EQ(printers().size(), 4u);
}

TEST_F(PrinterTest, DeletingAsks) {
    ACTION = 0;
    term.keys({key::DEL, key::ENTER, 'N', key::ENTER, key::ESC});
    run([] { GETPRNCTL__(); });
    EXPECT_EQ(printers().size(), 4u);
    term.clear_script();
    term.keys({key::DEL, key::ENTER, key::ENTER, key::ESC});
    run([] { GETPRNCTL__(); });
    EXPECT_EQ(printers(), (std::vector<std::string>{"LASER|LPT2", "NOPORT|", "SPARE|None"}));
}

TEST_F(PrinterTest, WithoutMaintenanceTheTableOnlyPicks) {
    PRN_MAINT = 0;
    ACTION = 0;
    term.keys({key::INS, key::DEL, key::ENTER, key::ESC});
    run([] { GETPRNCTL__(); });
    EXPECT_EQ(printers().size(), 4u);
    EXPECT_EQ(h.depth(), 0);
}

TEST_F(PrintingTest, AnEmptyPrinterFileOffersToAdd) {
    // No printer yet: choosing one asks to add; No gives up, Yes opens the form.
    Str<32> name{"LASER"};
    Str<30> port;
    int r = -1;
    term.key(key::RIGHT);
    EXPECT_TRUE(runs_out([&] { r = GETPRNCTL_(name, port); }));
    EXPECT_TRUE(shown("This Table is empty.  Do you wish to add a record?")) << term.dump();
    term.clear_script();
    term.keys({key::RIGHT, key::ENTER});
    run([&] { r = GETPRNCTL_(name, port); });
    EXPECT_EQ(r, 0);
    // Yes: the form adds the first printer, which is then picked.
    term.clear_script();
    term.keys({key::ENTER});
    term.type("LASER");
    term.keys({key::ENTER, key::ENTER, key::CTRL_ENTER, key::ENTER});
    run([&] { r = GETPRNCTL_(name, port); });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(port.str(), "LPT1");
    EXPECT_EQ(printers(), std::vector<std::string>{"LASER|LPT1"});
}

// ---- The destination dialogue ----------------------------------------------------

class DeviceTest : public PrinterTest {
protected:
    SHORT mode = 0, copies = 1;
    int result = -1;
    void dialogue(std::initializer_list<Code> keys, bool noscreen = false) {
        term.keys(keys);
        mode = 0;
        copies = 1;
        run([&] { result = GETDEVICE_(mode, copies, noscreen); });
    }
};

TEST_F(DeviceTest, TheWindow) {
    PRINTER_NAME = "LASER";
    term.key(key::ENTER);   // Printer: the cursor goes to the name showing LASER
    EXPECT_TRUE(runs_out([&] { GETDEVICE_(mode, copies); }));
    EXPECT_TRUE(golden_screen(term.grid(), "device_printer", "the destination dialogue asking for the printer"));
    term.clear_script();
    DEST_KIND.clear();
    EXPECT_TRUE(runs_out([&] { GETDEVICE_(mode, copies, true); }));
    EXPECT_TRUE(golden_screen(term.grid(), "device_noscreen", "the destination dialogue of the viewer"));
}

TEST_F(DeviceTest, PrinterWithTheLastPrinterConfirmed) {
    PRINTER_NAME = "LASER";
    // Printer, Enter on the name (no table: it exists and has a port), 2 copies.
    dialogue({key::ENTER, key::ENTER, key::CTRL_HOME, '2', key::ENTER});
    EXPECT_EQ(result, 1);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(copies, 2);
    EXPECT_EQ(Mem.Device.str(), "LPT2");
    EXPECT_EQ(DEST_KIND.str(), "Printer");
    // Without PRN_ASK the last printer is settled at once and Copies is next.
    PRN_ASK = 0;
    term.clear_script();
    Mem.Device.clear();
    dialogue({key::ENTER, key::ENTER});
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Mem.Device.str(), "LPT2");
}

TEST_F(DeviceTest, ScreenMakesATemporaryFile) {
    EnvSet q("QRTTMP", nullptr), t("TEMP", nullptr);
    dialogue({key::RIGHT, key::ENTER});
    EXPECT_EQ(result, 1);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(files_named(dir, "$TR"), std::vector<std::string>{Mem.Device.str()});
    std::filesystem::remove(dir + "/" + Mem.Device.str());
}

TEST_F(DeviceTest, DiskRefusesDataFileNames) {
    EnvSet q("QRTTMP", nullptr), t("TEMP", nullptr);
    Mem.Device = "LAST.TXT";
    // Disk: the name shows Mem.Device; report.dat is refused and the cursor stays.
    term.keys({'D', key::ENTER, key::CTRL_HOME});
    term.type("report.dat");
    term.key(key::ENTER);
    EXPECT_TRUE(runs_out([&] { GETDEVICE_(mode, copies); }));
    EXPECT_TRUE(shown("Name cannot end with \".DAT\""));
    EXPECT_EQ(Mem.Device.str(), "LAST.TXT");
    term.clear_script();
    term.keys({'D', key::ENTER, key::CTRL_HOME});
    term.type("Monthly.txt");
    term.key(key::ENTER);
    mode = 0;
    run([&] { result = GETDEVICE_(mode, copies); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(Mem.Device.str(), "Monthly.txt") << "a Unix name keeps its case";
}

TEST_F(DeviceTest, CancellingLeavesTheDestination) {
    EnvSet q("QRTTMP", nullptr), t("TEMP", nullptr);
    Mem.Device = "KEEP.TXT";
    struct Case {
        const char* what;
        std::vector<Code> keys;
        std::string device;
    };
    const std::vector<Case> cases = {
        {"Esc on the choice", {key::ESC}, "KEEP.TXT"},
        {"the cancel key", {key::CTRL_ESC}, "KEEP.TXT"},
        {"Disk, then cancel", {'D', key::ENTER, key::CTRL_ESC}, "KEEP.TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        term.clear_script();
        for (Code k : c.keys) term.key(k);
        run([&] { result = GETDEVICE_(mode, copies); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Mem.Device.str(), c.device);
    }
    EXPECT_EQ(files_named(dir, "$TR"), std::vector<std::string>{});
}

}  // namespace
}  // namespace kova::test
