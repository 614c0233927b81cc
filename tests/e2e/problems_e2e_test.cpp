// The real program in tmux, reaching the problem table with tags through its
// menus: a problem added through Ins with every lookup, seen in the table,
// changed, and tagged; the files read back as another station reads them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "e2e/tmux_driver.h"
#include "records/store.h"

namespace kova::test {
namespace {

const std::string KOVA = std::string(KOVA_BINARY_DIR) + "/kova";

struct ProblemsE2E : ::testing::Test {
    std::unique_ptr<Tmux> t;
    std::string dir;

    void SetUp() override {
        if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
        char tmpl[] = "/tmp/kova-e2e-prob-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        set_data_directory(dir);
        make_files();
        set_data_directory("");
        // The program runs in its data directory (an argument of a fixed
        // script, never part of it).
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

    // The reference files and one problem, made before the program starts.
    static void make_files() {
        {
            SER_Buffer rec;
            DataFile f(decl::SER, &rec.RECORD, nullptr);
            f.create();
            rec.clear();
            rec.LAN_NUM = 5;
            rec.LANNAME = "SALES";
            f.add();
            f.close();
        }
        {
            CLI_Buffer rec;
            DataFile f(decl::CLI, &rec.RECORD, nullptr);
            f.create();
            for (auto [first, last, admin] : {std::tuple{"Ann", "Lee", "NO"}, std::tuple{"Bob", "Roe", "YES"}}) {
                rec.clear();
                rec.FIRST_NAME = first;
                rec.CLIENT_LN = last;
                rec.CLIENTFN = std::string(first) + " " + last;
                rec.ADDMINISTR = admin;
                rec.MAIL_ST = "MS12";
                f.add();
            }
            f.close();
        }
        {
            TRC_Buffer rec;
            DataFile f(decl::TRC, &rec.RECORD, nullptr);
            f.create();
            rec.clear();
            rec.TRCODE = "A01";
            rec.TRDESCRIBE = "PRINTER";
            f.add();
            f.close();
        }
        {
            TRA_Buffer rec;
            DataFile f(decl::TRA, &rec.RECORD, rec.MEMO.data());
            f.create();
            rec.clear();
            rec.DOC_NUMBER = 1;
            rec.CLIENT_LN = "Cy Dee";
            rec.FIXED = "NO";
            f.add();
            f.close();
        }
        EXPECT_EQ(errorcode(), 0) << error_detail();
    }

    void expect_screen(const std::string& text, int ms = 10000) {
        EXPECT_TRUE(t->wait_for(text, ms)) << "waiting for \"" << text << "\"; the screen:\n" << t->capture();
    }
    void expect_gone(const std::string& text, int ms = 10000) {
        EXPECT_TRUE(Tmux::wait_until([&] { return t->capture().find(text) == std::string::npos; }, ms))
            << "waiting for \"" << text << "\" to go; the screen:\n" << t->capture();
    }

    // The problems in document-number order, as another station reads them.
    std::vector<TRA_Record> problems() {
        set_data_directory(dir);
        std::vector<TRA_Record> out;
        TRA_Buffer rec;
        DataFile f(decl::TRA, &rec.RECORD, rec.MEMO.data());
        f.open_shared();
        EXPECT_EQ(errorcode(), 0) << error_detail();
        f.set(TRA_Buffer::DOC_KEY);
        while (!f.eof()) {
            f.next();
            if (errorcode()) break;
            out.push_back(rec.RECORD);
        }
        CLRERR();
        f.close();
        set_data_directory("");
        return out;
    }
    // The record numbers tagged in list 1.
    std::vector<LONG> tagged() {
        set_data_directory(dir);
        std::vector<LONG> out;
        TF__Buffer rec;
        DataFile f(decl::TF_, &rec.RECORD, nullptr);
        f.open_shared();
        EXPECT_EQ(errorcode(), 0) << error_detail();
        f.set(TF__Buffer::PTRKEY);
        while (!f.eof()) {
            f.next();
            if (errorcode()) break;
            if (SHORT{rec.TBL} == 1) out.push_back(LONG{rec.PTR});
        }
        CLRERR();
        f.close();
        set_data_directory("");
        return out;
    }
};

TEST_F(ProblemsE2E, AddSeeChangeAndTagAProblem) {
    expect_screen("Press any key to continue");
    t->keys({"Enter"});
    expect_screen("Main Menu");
    t->keys({"Enter"});   // " Data "
    expect_screen("Tasks - Vanilla");
    t->keys({"Down", "Down", "Enter"});   // " Tasks - Tag "
    expect_screen("Show Problems by DOC Number");
    expect_screen("Cy Dee");

    // Ins: the form on the next number, every lookup found directly.
    t->keys({"IC"});
    expect_screen("Record will be Added");
    t->keys({"Enter", "Enter"});   // the number, the date (the working date)
    t->type("3");
    t->keys({"Enter"});
    t->type("5");
    t->keys({"Enter"});
    expect_screen("SALES");
    t->type("Ann Lee");
    t->keys({"Enter"});
    expect_screen("MS12");
    t->type("A01");
    expect_screen("PRINTER");
    t->type("Printer jams");
    t->keys({"Enter", "Enter", "Enter", "Enter"});
    t->type("Bob Roe");
    t->keys({"F10"});
    expect_gone("Record will be Added");
    expect_screen("Bob Roe");   // the new row in the table
    std::vector<TRA_Record> ps = problems();
    ASSERT_EQ(ps.size(), 2u);
    EXPECT_EQ(LONG{ps[1].DOC_NUMBER}, 2);
    EXPECT_EQ(ps[1].CLIENT_LN.str(), "Ann Lee");
    EXPECT_EQ(ps[1].LAN_NAME.str(), "SALES");
    EXPECT_EQ(ps[1].TRDESCRIBE.str(), "PRINTER");
    EXPECT_EQ(ps[1].REASSIGN.str(), "Bob Roe");
    EXPECT_NE(LONG{ps[1].DATE}, 0);   // the working date

    // Enter changes it: a new priority, stored with F10.
    t->keys({"Enter"});
    expect_screen("Record will be Changed");
    t->keys({"Enter", "Enter", "C-Home"});
    t->type("7");
    t->keys({"F10"});
    expect_gone("Record will be Changed");
    ASSERT_TRUE(Tmux::wait_until([&] { return LONG{problems()[1].PRIORITY} == 7; }, 10000))
        << LONG{problems()[1].PRIORITY} << "\n" << t->capture();

    // Ctrl-T tags it: the mark on its row, the count in the box.
    t->keys({"C-t"});
    expect_screen("1/2");
    expect_screen("\u221A");   // the check mark (code page 437, 251)
    EXPECT_EQ(tagged().size(), 1u);

    // Out: the table, the data menu, the program.
    t->keys({"Escape"});
    expect_gone("Show Problems by DOC Number");
    t->keys({"Escape"});
    expect_gone("Tasks - Vanilla");
    t->keys({"End", "Enter"});
    const std::string exit_file = dir + "/exit-code";
    EXPECT_TRUE(Tmux::wait_until([&] { return std::filesystem::exists(exit_file); }, 10000)) << t->capture();
    std::string code;
    std::ifstream(exit_file) >> code;
    EXPECT_EQ(code, "0");
}

}  // namespace
}  // namespace kova::test
