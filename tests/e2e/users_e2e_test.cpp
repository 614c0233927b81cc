// The real program in tmux as a new user meets it: the reference tables
// kept from an empty directory, the calendar and the calculator on a date
// field, the three site scripts of the utilities menu, two stations on one
// client (changed at both, deleted at one) and on the problem log, and picks
// from the lookup tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/station.h"
#include "records/dates.h"
#include "records/store.h"

namespace kova::test {
namespace {

// The site scripts find kova-admin through KOVA_ADMIN and keep their backups
// beside the data.
std::vector<std::string> scripts_env() { return {"-u", "KOVA_BACKUP_DIR", "KOVA_ADMIN=" + KOVA_ADMIN}; }

struct UsersE2E : DataDirTest {
    void SetUp() override { make_dir("kova-e2e-users"); }
    void make_demo() {
        RunResult r = run_program({KOVA_ADMIN, "demo", dir});
        ASSERT_EQ(r.status, 0) << r.out;
    }

    std::vector<std::string> codes() {
        return read_all<TRC_Buffer>(decl::TRC, TRC_Buffer::TRCODE_KEY, [](const TRC_Buffer& r) {
            return r.TRCODE.str() + "|" + r.TRDESCRIBE.str();
        });
    }
    std::vector<std::string> clients() {
        return read_all<CLI_Buffer>(decl::CLI, CLI_Buffer::K_FULNAM, [](const CLI_Buffer& r) {
            return r.CLIENTFN.str() + "|" + r.PHONE.str();
        });
    }
};

// A date as the screens show it (mm/dd/yy, the month's leading zero as a
// blank), today plus some days.
std::string shown_date(int days_from_today) { return date_text(today() + days_from_today); }

TEST_F(UsersE2E, ReferenceTablesKeptFromAnEmptyDirectory) {
    Station s(dir, "a", scripts_env());
    ASSERT_TRUE(s.t->started());
    s.to_data_menu();

    // Codes: the file is created on Yes, the empty table offers an add.
    s.keys({"Down", "Down", "Down", "Down", "Enter"});
    s.expect("TRCODE File not found!  Do you want to create it?");
    s.keys({"Enter"});
    s.expect("This Table is empty.  Do you wish to add a record?");
    s.keys({"Enter"});
    s.expect("Record will be Added");
    s.type("B10");
    s.keys({"Enter"});
    s.type("network down");
    s.keys({"Enter"});
    s.expect("B10   NETWORK DOWN");
    s.gone("Record will be Added");
    // Ins: a second code, before the first in code order.
    s.keys({"IC"});
    s.expect("Record will be Added");
    s.type("A01");
    s.keys({"Enter"});
    s.type("printer");
    s.keys({"Enter"});
    s.expect("A01   PRINTER");
    s.gone("Record will be Added");
    EXPECT_EQ(codes(), (std::vector<std::string>{"A01|PRINTER", "B10|NETWORK DOWN"}));

    // Ctrl-C on the highlighted code (the one just added): the form shows a
    // copy; a new code for it, stored with F10.
    s.keys({"C-c"});
    s.expect("Record will be Added");
    s.expect("Trouble Code: A01");
    s.keys({"C-Home"});
    s.type("C20");
    s.keys({"F10"});
    s.expect("C20   PRINTER");
    s.gone("Record will be Added");
    EXPECT_EQ(codes(), (std::vector<std::string>{"A01|PRINTER", "B10|NETWORK DOWN", "C20|PRINTER"}));

    // Alt-M (Ctrl-M): one code after another until a form is left unstored.
    s.keys({"M-m"});
    s.expect("Multi-Add Mode");
    s.expect("Record will be Added");
    s.type("D30");
    s.keys({"Enter"});
    s.type("disk full");
    s.keys({"Enter"});
    s.expect("D30   DISK FULL");
    s.expect("Record will be Added");   // the next one at once
    s.type("E40");
    s.keys({"Enter"});
    s.type("email");
    s.keys({"Enter"});
    s.expect("E40   EMAIL");
    s.expect("Record will be Added");
    s.abandon_form("Record will be Added");
    s.gone("Multi-Add Mode");
    EXPECT_EQ(codes(), (std::vector<std::string>{"A01|PRINTER", "B10|NETWORK DOWN", "C20|PRINTER",
                                                 "D30|DISK FULL", "E40|EMAIL"}));

    // Locate by typing: B puts the bar on B10, Enter changes it.
    s.type("B");
    s.keys({"Enter"});
    s.expect("Record will be Changed");
    s.expect("Trouble Code: B10");
    s.keys({"Enter", "C-Home"});
    s.type("network slow");
    s.keys({"F10"});
    s.expect("B10   NETWORK SLOW");
    s.gone("Record will be Changed");

    // Locate C20 and delete it: "Press Enter to Delete", Enter.
    s.type("C");
    s.keys({"DC"});
    s.expect("Press Enter to Delete");
    s.expect("Trouble Code: C20");
    s.keys({"Enter"});
    s.gone("Press Enter to Delete");
    s.gone("C20   PRINTER");
    EXPECT_EQ(codes(), (std::vector<std::string>{"A01|PRINTER", "B10|NETWORK SLOW", "D30|DISK FULL",
                                                 "E40|EMAIL"}));
    // Del then Esc keeps the code.
    s.type("A");
    s.keys({"DC"});
    s.expect("Trouble Code: A01");
    s.keys({"Escape"});
    s.gone("Press Enter to Delete");
    EXPECT_EQ(codes(), (std::vector<std::string>{"A01|PRINTER", "B10|NETWORK SLOW", "D30|DISK FULL",
                                                 "E40|EMAIL"}));

    // Clients, the same way.
    s.keys({"Escape"});
    s.gone("Trouble / Code List");
    s.keys({"Up", "Enter"});   // " Clients ", just above " Codes "
    s.expect("CLIENTS File not found!  Do you want to create it?");
    s.keys({"Enter"});
    s.expect("This Table is empty.  Do you wish to add a record?");
    s.keys({"Enter"});
    s.expect("Record will be Added");
    s.type("Ann");
    s.keys({"Enter"});
    s.type("Lee");
    s.keys({"Enter"});
    s.type("Building 4");
    s.keys({"Enter", "Enter"});
    s.type("555-1234");
    s.keys({"F10"});
    s.expect("Ann Lee                 555-1234");
    s.gone("Record will be Added");
    s.keys({"IC"});
    s.expect("Record will be Added");
    s.type("Sam");
    s.keys({"Enter"});
    s.type("Smith");
    s.keys({"Enter", "Enter", "Enter"});
    s.type("555-9999");
    s.keys({"F10"});
    s.expect("Sam Smith               555-9999");
    s.gone("Record will be Added");
    EXPECT_EQ(clients(), (std::vector<std::string>{"Ann Lee|555-1234", "Sam Smith|555-9999"}));

    // Locate "Ann", change her phone.
    s.type("Ann");
    s.keys({"Enter"});
    s.expect("Record will be Changed");
    s.expect("Ann Lee");
    s.keys({"Enter", "Enter", "Enter", "Enter", "C-Home"});
    s.type("555-4321");
    s.keys({"F10"});
    s.expect("Ann Lee                 555-4321");
    s.gone("Record will be Changed");

    // Ctrl-C on Ann: a copy under a new first name.
    s.type("Ann");
    s.keys({"C-c"});
    s.expect("Record will be Added");
    s.expect("Building 4");
    s.keys({"C-Home"});
    s.type("Bea");
    s.keys({"F10"});
    s.expect("Bea Lee                 555-4321");
    s.gone("Record will be Added");
    EXPECT_EQ(clients(),
              (std::vector<std::string>{"Ann Lee|555-4321", "Bea Lee|555-4321", "Sam Smith|555-9999"}));

    // Locate Sam and delete him.
    s.type("Sam");
    s.keys({"DC"});
    s.expect("Press Enter to Delete");
    s.expect("Smith");
    s.keys({"Enter"});
    s.gone("Press Enter to Delete");
    s.gone("Sam Smith");
    EXPECT_EQ(clients(), (std::vector<std::string>{"Ann Lee|555-4321", "Bea Lee|555-4321"}));

    // Out through the main menu.
    s.keys({"Escape"});
    s.gone("Customers");
    s.leave_from_submenu("Tasks - Vanilla");
    EXPECT_EQ(s.exit_code(), "0") << s.screen();
}

TEST_F(UsersE2E, CalendarAndCalculatorOnTheProblemFormsDateField) {
    make_demo();
    const size_t before = problems().size();
    Station s(dir, "a", scripts_env());
    ASSERT_TRUE(s.t->started());
    s.to_tag_table();
    s.keys({"IC"});
    s.expect("Record will be Added");
    s.keys({"Enter"});                   // past the number, onto the date
    s.cursor_at(34, 6);   // the date, column 28 of the form at column 6

    // F8 on the date: the calendar starts on today; Right, Enter picks
    // tomorrow, which is typed into the field.
    s.keys({"F8"});
    s.expect("Sun Mon Tue Wed Thu Fri Sat");
    s.keys({"Right"});
    s.keys({"Enter"});
    s.gone("Sun Mon Tue Wed Thu Fri Sat");
    s.expect("Date: " + shown_date(1));
    s.cursor_at(55, 6);   // the typed date filled the field: on to the priority
    // Back on the date, the calendar starts on the field's date.
    s.keys({"BTab"});
    s.cursor_at(34, 6);
    s.keys({"F8"});
    s.expect("Sun Mon Tue Wed Thu Fri Sat");
    s.keys({"Right"});
    s.keys({"Enter"});
    s.gone("Sun Mon Tue Wed Thu Fri Sat");
    s.expect("Date: " + shown_date(2));
    s.cursor_at(55, 6);
    // Esc leaves the calendar and the field as it was.
    s.keys({"BTab"});
    s.cursor_at(34, 6);
    s.keys({"F8"});
    s.expect("Sun Mon Tue Wed Thu Fri Sat");
    s.keys({"Right"});
    s.keys({"Escape"});
    s.gone("Sun Mon Tue Wed Thu Fri Sat");
    s.expect("Date: " + shown_date(2));
    s.cursor_at(34, 6);

    // F6: the calculator, a sum, its result, and back to the form.
    s.keys({"F6"});
    s.expect(" MC  ");
    s.type("12+30=");
    s.expect("42   ");
    EXPECT_TRUE(s.t->wait_for("=                      42")) << s.screen();
    s.keys({"Escape"});
    s.gone(" MC  ");
    s.expect("Record will be Added");
    s.expect("Date: " + shown_date(2));

    // Abandoned: the table deletes the reserved record again.
    s.abandon_form("Record will be Added");
    s.expect("Show Problems by DOC Number");
    EXPECT_TRUE(Tmux::wait_until([&] { return problems().size() == before; }, 10000));
    s.keys({"Escape"});
    s.gone("Show Problems by DOC Number");
    s.leave_from_submenu("Tasks - Vanilla");
    EXPECT_EQ(s.exit_code(), "0") << s.screen();
}

TEST_F(UsersE2E, BackupRestoreAndRebuildFromTheUtilitiesMenu) {
    make_demo();
    const std::vector<std::string> demo_codes = codes();
    ASSERT_FALSE(demo_codes.empty());
    Station s(dir, "a", scripts_env());
    ASSERT_TRUE(s.t->started());
    s.expect("Press any key to continue");
    s.keys({"Enter"});
    s.expect("Main Menu");
    s.expect("Information");
    s.keys({"Down", "Down", "Enter"});   // " Utilities "
    s.expect("Backup Data");

    // Backup: the script runs, the menu comes back after its pause.
    s.keys({"Enter"});
    s.expect("Backup complete.");
    s.expect("Press Enter to return");
    s.keys({"Enter"});
    s.expect("Rebuild Key Files");
    s.expect("Main Menu");
    ASSERT_TRUE(std::filesystem::exists(dir + "/BACKUP"));

    // Meanwhile the codes are lost (another station deletes them all).
    {
        set_data_directory(dir);
        TRC_Buffer rec;
        DataFile f(decl::TRC, &rec.RECORD, nullptr);
        f.open_shared();
        ASSERT_EQ(errorcode(), 0) << error_detail();
        f.set(TRC_Buffer::TRCODE_KEY);
        while (!f.eof()) {
            f.next();
            if (errorcode()) break;
            f.del();
            ASSERT_EQ(errorcode(), 0) << error_detail();
        }
        CLRERR();
        f.close();
        set_data_directory("");
    }
    ASSERT_TRUE(codes().empty());

    // Restore: the script asks, Y puts the backup back.
    s.keys({"Down", "Enter"});
    s.expect("Replace the data files by the newest backup listed first? (Y/N)");
    s.type("y");
    s.keys({"Enter"});
    s.expect("Restore complete.");
    s.expect("Press Enter to return");
    s.keys({"Enter"});
    s.expect("Rebuild Key Files");
    EXPECT_EQ(codes(), demo_codes);

    // Rebuild.
    s.keys({"Down", "Enter"});
    s.expect("Key files rebuilt.");
    s.expect("Press Enter to return");
    s.keys({"Enter"});
    s.expect("Rebuild Key Files");
    EXPECT_EQ(codes(), demo_codes);
    EXPECT_EQ(run_program({KOVA_ADMIN, "check", dir}).status, 0);

    // The restored data in the program: the codes' table lists them.
    s.keys({"Escape"});
    s.gone("Backup Data");
    s.keys({"Home", "Enter"});
    s.expect("Tasks - Vanilla");
    s.keys({"Down", "Down", "Down", "Down", "Enter"});
    s.expect("Trouble / Code List");
    s.expect(demo_codes.front().substr(0, 3) + "   ");
    s.keys({"Escape"});
    s.gone("Trouble / Code List");
    s.leave_from_submenu("Tasks - Vanilla");
    EXPECT_EQ(s.exit_code(), "0") << s.screen();
}

// Locates the demo's client Karen Whitfield in the clients' table and opens her form.
void open_karen(const Station& s) {
    s.to_data_menu();
    s.keys({"Down", "Down", "Down", "Enter"});   // " Clients "
    s.expect("Customers");
    s.expect("Karen Whitfield");
    s.type("Karen");
    s.keys({"Enter"});
    s.expect("Record will be Changed");
    s.expect("Whitfield");
}

TEST_F(UsersE2E, TwoStationsChangeOneClient) {
    make_demo();
    Station a(dir, "a", scripts_env()), b(dir, "b", scripts_env());
    ASSERT_TRUE(a.t->started());
    ASSERT_TRUE(b.t->started());
    open_karen(a);
    open_karen(b);

    // The phone is stop 6: four Enters from the first name.
    a.keys({"Enter", "Enter", "Enter", "Enter", "C-Home"});
    a.type("555-1111");
    a.keys({"F10"});
    a.expect("Karen Whitfield         555-1111");
    a.gone("Record will be Changed");

    b.keys({"Enter", "Enter", "Enter", "Enter", "C-Home"});
    b.type("555-2222");
    b.keys({"F10"});
    b.expect("Changed By Another Station!");
    b.expect("555-1111");   // the first station's version on the form
    std::vector<std::string> cs = clients();
    EXPECT_NE(std::find(cs.begin(), cs.end(), "Karen Whitfield|555-1111"), cs.end());

    // Both leave: b without storing (its form now holds a's version).
    b.abandon_form("Changed By Another Station!");
    b.gone("Record will be Changed");
    for (const Station* s : {&a, &b}) {
        s->keys({"Escape"});
        s->gone("Customers");
        s->leave_from_submenu("Tasks - Vanilla");
    }
    EXPECT_EQ(a.exit_code(), "0") << a.screen();
    EXPECT_EQ(b.exit_code(), "0") << b.screen();
    cs = clients();
    EXPECT_NE(std::find(cs.begin(), cs.end(), "Karen Whitfield|555-1111"), cs.end());
}

TEST_F(UsersE2E, AClientDeletedAtOneStationWhileTheOtherWorksOnIt) {
    make_demo();
    Station a(dir, "a", scripts_env()), b(dir, "b", scripts_env());
    ASSERT_TRUE(a.t->started());
    ASSERT_TRUE(b.t->started());
    open_karen(a);
    b.to_data_menu();
    b.keys({"Down", "Down", "Down", "Enter"});
    b.expect("Karen Whitfield         555-0100");

    // b deletes Karen while a has her on the form.
    b.type("Karen");
    b.keys({"DC"});
    b.expect("Press Enter to Delete");
    b.expect("Whitfield");
    b.keys({"Enter"});
    b.gone("Press Enter to Delete");
    b.gone("Karen Whitfield");
    std::vector<std::string> cs = clients();
    EXPECT_EQ(std::find(cs.begin(), cs.end(), "Karen Whitfield|555-0100"), cs.end());

    // a stores its change: the record is gone, so a's version is added anew.
    a.keys({"Enter", "Enter", "Enter", "Enter", "C-Home"});
    a.type("555-7777");
    a.keys({"F10"});
    a.gone("Record will be Changed");
    a.expect("Karen Whitfield         555-7777");
    cs = clients();
    EXPECT_NE(std::find(cs.begin(), cs.end(), "Karen Whitfield|555-7777"), cs.end());

    // Both ask to delete Sam; b deletes him first; a's Enter then finds
    // nothing to delete and the program goes on.
    a.type("Sam");
    a.keys({"DC"});
    a.expect("Press Enter to Delete");
    a.expect("Oduya");
    b.type("Sam");
    b.keys({"DC"});
    b.expect("Press Enter to Delete");
    b.expect("Oduya");
    b.keys({"Enter"});
    b.gone("Press Enter to Delete");
    b.gone("Sam Oduya");
    a.keys({"Enter"});
    a.gone("Press Enter to Delete");
    a.expect("Customers");
    a.gone("Sam Oduya");
    EXPECT_FALSE(std::filesystem::exists(dir + "/ERROR.LOG"));
    cs = clients();
    EXPECT_TRUE(std::none_of(cs.begin(), cs.end(), [](const std::string& c) { return c.rfind("Sam Oduya", 0) == 0; }));

    for (const Station* s : {&a, &b}) {
        s->keys({"Escape"});
        s->gone("Customers");
        s->leave_from_submenu("Tasks - Vanilla");
    }
    EXPECT_EQ(a.exit_code(), "0") << a.screen();
    EXPECT_EQ(b.exit_code(), "0") << b.screen();
}

TEST_F(UsersE2E, TwoStationsOnTheProblemLog) {
    make_demo();
    const std::vector<TRA_Record> before = problems();
    ASSERT_FALSE(before.empty());
    Station a(dir, "a", scripts_env()), b(dir, "b", scripts_env());
    ASSERT_TRUE(a.t->started());
    ASSERT_TRUE(b.t->started());
    for (const Station* s : {&a, &b}) s->to_tag_table();

    // Ins at both stations at once: each reserves its own number.
    a.keys({"IC"});
    b.keys({"IC"});
    a.expect("Record will be Added");
    b.expect("Record will be Added");
    long na = 0, nb = 0;
    EXPECT_TRUE(Tmux::wait_until([&] { return (na = form_doc_number(a.screen())) > 0; }, 10000)) << a.screen();
    EXPECT_TRUE(Tmux::wait_until([&] { return (nb = form_doc_number(b.screen())) > 0; }, 10000)) << b.screen();
    EXPECT_NE(na, nb);
    const long last = LONG{before.back().DOC_NUMBER};
    EXPECT_TRUE((na == last + 1 && nb == last + 2) || (na == last + 2 && nb == last + 1)) << na << " " << nb;
    EXPECT_EQ(problems().size(), before.size() + 2);
    // The first fills its problem in and stores it; the second abandons its
    // own, whose reserved record is deleted again.
    a.keys({"Enter", "Enter"});   // the number, the date
    a.type("4");
    a.keys({"Enter"});
    a.type("101");
    a.keys({"Enter"});
    a.expect("HQ-ADMIN");
    a.type("Karen Whitfield");
    a.keys({"Enter"});
    a.expect("555-0100");
    a.type("PRN");
    a.expect("Printer or print queue problem");
    a.type("Toner empty");
    a.keys({"Enter", "Enter", "Enter", "Enter"});
    a.type("Priya Raman");
    a.keys({"F10"});
    a.gone("Record will be Added");
    b.abandon_form("Record will be Added");
    std::vector<TRA_Record> now;
    EXPECT_TRUE(Tmux::wait_until(
        [&] {
            now = problems();
            return now.size() == before.size() + 1;
        },
        10000));
    ASSERT_FALSE(now.empty());
    EXPECT_EQ(LONG{now.back().DOC_NUMBER}, na);
    EXPECT_EQ(now.back().PROBLEM.str(), "Toner empty");
    EXPECT_EQ(now.back().REASSIGN.str(), "Priya Raman");

    // Both change the first problem (the bar starts on it).
    const long first = LONG{before.front().DOC_NUMBER};
    for (const Station* s : {&a, &b}) {
        s->keys({"C-PageUp"});
        s->keys({"Enter"});
        s->expect("Record will be Changed");
        EXPECT_EQ(form_doc_number(s->screen()), first) << s->screen();
        s->keys({"Enter", "Enter", "C-Home"});   // the priority
    }
    a.type("7");
    a.keys({"F10"});
    a.gone("Record will be Changed");
    EXPECT_TRUE(Tmux::wait_until([&] { return LONG{problems().front().PRIORITY} == 7; }, 10000));
    b.type("8");
    b.keys({"F10"});
    b.expect("Changed By Another Station!");
    b.expect("Priority:  7");   // the first station's version on the form
    EXPECT_EQ(LONG{problems().front().PRIORITY}, 7);

    // Changed again on the version now shown, the store goes through.
    b.keys({"Enter", "Enter", "C-Home"});
    b.type("8");
    b.keys({"F10"});
    b.gone("Record will be Changed");
    EXPECT_TRUE(Tmux::wait_until([&] { return LONG{problems().front().PRIORITY} == 8; }, 10000))
        << b.screen();
    for (const Station* s : {&a, &b}) {
        s->keys({"Escape"});
        s->gone("Show Problems by DOC Number");
        s->leave_from_submenu("Tasks - Vanilla");
    }
    EXPECT_EQ(a.exit_code(), "0") << a.screen();
    EXPECT_EQ(b.exit_code(), "0") << b.screen();
    EXPECT_EQ(LONG{problems().front().PRIORITY}, 8);
}

TEST_F(UsersE2E, UnknownValuesOpenTheLookupTablesAndThePickIsCopied) {
    make_demo();
    const size_t before = problems().size();
    Station s(dir, "a", scripts_env());
    ASSERT_TRUE(s.t->started());
    s.to_tag_table();
    s.keys({"IC"});
    s.expect("Record will be Added");
    s.keys({"Enter", "Enter"});          // the number, the date
    s.type("3");
    s.keys({"Enter"});                   // the priority

    // LAN 99 is not on file: the LAN table opens on the next number (101).
    s.pick_from_lookup("99", "LAN Numbers and Names");
    s.expect("LAN     : 101  Name: HQ-ADMIN");

    // A client "Bo" is not on file: the clients' table opens after it.
    s.pick_from_lookup("Bo", "Customers");
    s.expect("Customer: Christopher Dunn       Station: A1-102");
    s.expect("Phone   : 555-0102    Location: Computer Room");

    // Trouble code "PQ": the table opens on the next code, PRN.
    s.pick_from_lookup("PQ", "Trouble / Code List");
    s.expect("TR Code : PRN    TR Descr.: Printer or print queue problem");

    // The problem lines, then an administrator "Kz" who is not on file.
    s.type("Cannot print");
    s.keys({"Enter", "Enter", "Enter", "Enter"});
    s.pick_from_lookup("Kz", "Administrator Lookup");
    s.expect("Administrator: Priya Raman");
    s.keys({"F10"});
    s.gone("Record will be Added");

    std::vector<TRA_Record> ps;
    ASSERT_TRUE(Tmux::wait_until(
        [&] {
            ps = problems();
            return ps.size() == before + 1 && !ps.back().REASSIGN.str().empty();
        },
        10000))
        << s.screen();
    const TRA_Record& p = ps.back();
    EXPECT_EQ(LONG{p.LAN}, 101);
    EXPECT_EQ(p.LAN_NAME.str(), "HQ-ADMIN");
    EXPECT_EQ(p.CLIENT_LN.str(), "Christopher Dunn");
    EXPECT_EQ(p.CLIENTST.str(), "A1-102");
    EXPECT_EQ(p.CLIENTPH.str(), "555-0102");
    EXPECT_EQ(p.CLIENTLOC.str(), "Computer Room");
    EXPECT_EQ(p.TR_CODE.str(), "PRN");
    EXPECT_EQ(p.TRDESCRIBE.str(), "Printer or print queue problem");
    EXPECT_EQ(p.PROBLEM.str(), "Cannot print");
    EXPECT_EQ(p.REASSIGN.str(), "Priya Raman");
    EXPECT_EQ(LONG{p.PRIORITY}, 3);
    EXPECT_EQ(LONG{p.DATE}, today());   // the working date by default

    s.keys({"Escape"});
    s.gone("Show Problems by DOC Number");
    s.leave_from_submenu("Tasks - Vanilla");
    EXPECT_EQ(s.exit_code(), "0") << s.screen();
}

}  // namespace
}  // namespace kova::test
