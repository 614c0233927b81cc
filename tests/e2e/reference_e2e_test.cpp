// The real program in tmux, reaching the reference tables through its
// menus: a client and a trouble code added on empty files, a client changed
// while another station (this test process) changes it too, and the program
// left through its main menu.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "e2e/tmux_driver.h"
#include "model/declarations.h"
#include "records/store.h"

namespace kova::test {
namespace {

const std::string KOVA = std::string(KOVA_BINARY_DIR) + "/kova";

struct ReferenceE2E : ::testing::Test {
    std::unique_ptr<Tmux> t;
    std::string dir;

    void SetUp() override {
        if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
        char tmpl[] = "/tmp/kova-e2e-ref-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // The program runs in its data directory; its exit code is written
        // to a file there (the directory and the program are arguments of a
        // fixed script, never part of it).
        t = std::make_unique<Tmux>(std::vector<std::string>{
            "sh", "-c", "cd \"$1\" && \"$2\"; echo $? > \"$1/exit-code\"", "sh", dir, KOVA});
        ASSERT_TRUE(t->started());
    }
    void TearDown() override {
        for (const FileDecl* d : all_files())
            if (file(*d).is_open()) file(*d).close();
        set_data_directory("");
        t.reset();
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }

    void expect_screen(const std::string& text, int ms = 10000) {
        EXPECT_TRUE(t->wait_for(text, ms)) << "waiting for \"" << text << "\"; the screen:\n" << t->capture();
    }
    // Waits until a text has left the screen (an Esc must be taken alone
    // before the next keys are sent, or it begins their escape sequence).
    void expect_gone(const std::string& text, int ms = 10000) {
        EXPECT_TRUE(Tmux::wait_until([&] { return t->capture().find(text) == std::string::npos; }, ms))
            << "waiting for \"" << text << "\" to go; the screen:\n" << t->capture();
    }
    // From the sign-on window to the data menu.
    void to_data_menu() {
        expect_screen("Press any key to continue");
        t->keys({"Enter"});
        expect_screen("Main Menu");
        t->keys({"Enter"});   // " Data " is the first item
        expect_screen("Tasks - Vanilla");
    }
    // The clients in full-name order, "Full Name|phone|admin", read as
    // another station reads them.
    std::vector<std::string> clients() {
        set_data_directory(dir);
        std::vector<std::string> out;
        CLI_Buffer rec;
        DataFile f(decl::CLI, &rec.RECORD, nullptr);
        f.open_shared();
        EXPECT_EQ(errorcode(), 0) << error_detail();
        f.set(CLI_Buffer::K_FULNAM);
        while (!f.eof()) {
            f.next();
            if (errorcode()) break;
            out.push_back(rec.CLIENTFN.str() + "|" + rec.PHONE.str() + "|" + rec.ADDMINISTR.str());
        }
        CLRERR();
        f.close();
        return out;
    }
};

TEST_F(ReferenceE2E, ClientsAndTroubleCodesFromTheDataMenu) {
    to_data_menu();
    t->keys({"Down", "Down", "Down", "Enter"});   // " Clients "
    expect_screen("CLIENTS File not found!");
    t->keys({"Enter"});                           // Yes, create it
    expect_screen("This Table is empty.");
    t->keys({"Enter"});                           // Yes, add one
    expect_screen("Record will be Added");
    t->type("Ann");
    t->keys({"Enter"});
    t->type("Lee");
    t->keys({"Enter"});
    t->type("Building 4");
    t->keys({"Enter", "Enter"});
    t->type("555-1234");
    t->keys({"F10"});
    expect_screen("Ann Lee                 555-1234");
    EXPECT_TRUE(t->capture().find("Customers") != std::string::npos);
    EXPECT_EQ(clients(), std::vector<std::string>{"Ann Lee|555-1234|YES"});

    // Back in the data menu: the trouble codes.
    t->keys({"Escape"});
    expect_gone("Customers");
    t->keys({"Home", "Down", "Down", "Down", "Down", "Enter"});   // " Codes "
    expect_screen("TRCODE File not found!");
    t->keys({"Enter"});
    expect_screen("This Table is empty.");
    t->keys({"Enter"});
    expect_screen("Trouble Code:");
    t->type("a01");
    t->keys({"Enter"});
    t->type("first code");
    t->keys({"Enter"});
    expect_screen("a01   FIRST CODE");
    EXPECT_TRUE(t->capture().find("Trouble / Code List") != std::string::npos);

    // Out through the main menu's last item.
    t->keys({"Escape"});
    expect_gone("Trouble / Code List");
    t->keys({"Escape"});
    expect_gone("Tasks - Vanilla");
    t->keys({"End", "Enter"});
    const std::string exit_file = dir + "/exit-code";
    EXPECT_TRUE(Tmux::wait_until([&] { return std::filesystem::exists(exit_file); }, 10000)) << t->capture();
    std::string code;
    std::ifstream(exit_file) >> code;
    EXPECT_EQ(code, "0");
}

TEST_F(ReferenceE2E, AClientChangedByAnotherStationIsNotOverwritten) {
    // Ann Lee on file before the program starts.
    {
        set_data_directory(dir);
        CLI_Buffer rec;
        DataFile f(decl::CLI, &rec.RECORD, nullptr);
        f.create();
        ASSERT_EQ(errorcode(), 0) << error_detail();
        rec.clear();
        rec.FIRST_NAME = "Ann";
        rec.CLIENT_LN = "Lee";
        rec.CLIENTFN = "Ann Lee";
        rec.PHONE = "555-1234";
        rec.ADDMINISTR = "NO";
        f.add();
        ASSERT_EQ(errorcode(), 0) << error_detail();
        f.close();
    }
    to_data_menu();
    t->keys({"Down", "Down", "Down", "Enter"});
    expect_screen("Ann Lee                 555-1234");
    t->keys({"Enter"});   // change her
    expect_screen("Record will be Changed");
    t->keys({"Enter", "Enter", "Enter", "Enter", "C-Home"});
    t->type("555-1111");

    // Meanwhile another station changes her phone.
    {
        CLI_Buffer rec;
        DataFile other(decl::CLI, &rec.RECORD, nullptr);
        other.open_shared();
        ASSERT_EQ(errorcode(), 0) << error_detail();
        rec.CLIENTFN = "Ann Lee";
        other.get(CLI_Buffer::K_FULNAM);
        ASSERT_EQ(errorcode(), 0) << error_detail();
        rec.PHONE = "555-2222";
        other.put();
        ASSERT_EQ(errorcode(), 0) << error_detail();
        other.close();
    }
    t->keys({"F10"});
    expect_screen("Changed By Another Station!");
    expect_screen("555-2222");   // the other station's version is on the form
    EXPECT_EQ(clients(), std::vector<std::string>{"Ann Lee|555-2222|NO"});

    // Storing again goes through.
    t->keys({"Enter", "Enter", "Enter", "Enter", "C-Home"});
    t->type("555-3333");
    t->keys({"F10"});
    expect_screen("Ann Lee                 555-3333");
    EXPECT_EQ(clients(), std::vector<std::string>{"Ann Lee|555-3333|NO"});
}

}  // namespace
}  // namespace kova::test
