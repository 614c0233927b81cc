// Justification, the action prompts and the cancellation banner.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "library/messages.h"
#include "library/report_output.h"
#include "records/errors.h"

namespace kova {
namespace {

// L, C and R place the text without its outer blanks and fill up to the width. For "abc" centred
// in 8, five blanks are spare: two go left, three right. Text that is too long keeps its first
// characters even under R.
TEST(Justify, LeftCentreRight) {
    struct Case {
        std::string text, how;
        int width;
        std::string expect;
    } cases[] = {
        {"  abc", "L", 8, "abc     "},
        {"abc  ", "R", 8, "     abc"},
        {"abc", "C", 8, "  abc   "},      // odd spare blank to the right
        {"  abc  ", "C", 9, "   abc   "},
        {"abcd", "C", 8, "  abcd  "},
        {"abcdefghij", "L", 8, "abcdefgh"},   // cut at the width
        {"abcdefghij", "C", 8, "abcdefgh"},
        {"abcdefghij", "R", 8, "abcdefgh"},
        {"", "C", 4, "    "},
        {" x", "?", 4, " x  "},            // unknown letter: as it is
        {"ab", "l", 4, "ab  "},            // lower-case letters count
    };
    for (const auto& c : cases)
        EXPECT_EQ(justify_text(c.text, c.width, c.how), c.expect) << "[" << c.text << "] " << c.how;
}

class ActionMsg : public ::testing::Test {
protected:
    // ACTION and ACTION_JUSTIFY are globals, so a value left behind would change the prompts in
    // later tests.
    void TearDown() override { ACTION = 0; ACTION_JUSTIFY = "C"; }
};

TEST_F(ActionMsg, TextForEachAction) {
    struct Case {
        int action;
        std::string name, text;
    } cases[] = {
        {1, "Record", "Record will be Added"},
        {2, "Record", "Record will be Changed"},
        {2, "Client      ", "Client will be Changed"},
        {1, "", "will be Added"},
        {3, "Record", "Press Enter to Delete"},
        {4, "Record", "Press <Enter> to Continue"},
        {5, "Record", ""},
        {6, "Record", "Record Will NOT Be Saved"},
        {7, "Record", ""},
        {8, "Record", "Enter Search Criteria"},
        {9, "Record", "[Enter]-Edit,  [Esc]-Next"},
        {0, "Record", ""},
    };
    for (const auto& c : cases) {
        ACTION = static_cast<SHORT>(c.action);
        Str<30> got = ACTIONMSG_(c.name);
        // The expected text goes through justify_text as well, so this loop checks which wording
        // each action picks, and the literals below check the placing. "Record will be Changed"
        // has 22 characters: centred in 30 it gets 4 blanks on each side, right-justified 8 in
        // front.
        EXPECT_EQ(got.view(), justify_text(c.text, 30, "C")) << c.action;
    }
    ACTION = 2;
    EXPECT_EQ(ACTIONMSG_("Record").view(), "    Record will be Changed    ");
    ACTION_JUSTIFY = "L";
    EXPECT_EQ(ACTIONMSG_("Record").str(), "Record will be Changed");
    ACTION_JUSTIFY = "R";
    EXPECT_EQ(ACTIONMSG_("Record").view(), "        Record will be Changed");
}

TEST(ShowCancel, AppendsBannerAndKeepsDestination) {
    char tmpl[] = "/tmp/kova-cancel-XXXXXX";
    // mkdtemp writes the chosen name into tmpl, which therefore has to be a writable array.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    // Mem.Device holds 30 characters: work with short names in the directory.
    auto old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    std::string file = "R.TXT";
    {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // SHOWCANCEL_ opens the file.
        std::ofstream(file, std::ios::binary) << "page one\r\n";
    }
    const std::string banner =
        "**********************\n\r*  REPORT CANCELLED  *\n\r**********************\n\r\r\f\r";
    EXPECT_EQ(cancel_banner_text(), banner);

    // Without a "+" an ordinary open empties the file, yet both passes must append. That is why
    // the file ends up with the page text once and the banner twice.
    for (std::string dest : {file, "+" + file}) {
        Mem.Device = dest;
        CLRERR();
        SHOWCANCEL_();
        EXPECT_EQ(errorcode(), 0);
        EXPECT_EQ(Mem.Device.str(), dest);   // "+" taken off again only if added
    }
    std::stringstream ss;
    ss << std::ifstream(file, std::ios::binary).rdbuf();
    EXPECT_EQ(ss.str(), "page one\r\n" + banner + banner);

    // A destination that does not exist yet is created.
    std::string fresh = "NEW.TXT";
    Mem.Device = fresh;
    SHOWCANCEL_();
    std::stringstream s2;
    s2 << std::ifstream(fresh, std::ios::binary).rdbuf();
    EXPECT_EQ(s2.str(), banner);

    // A destination that cannot be opened sets the error and loses nothing.
    Mem.Device = "no/such/dir/X";
    // Cleared first, so that a code other than 0 can only come from this call.
    CLRERR();
    SHOWCANCEL_();
    EXPECT_NE(errorcode(), 0);
    EXPECT_EQ(Mem.Device.str(), "no/such/dir/X");
    // A name of the full 30 characters keeps its last character.
    std::string full(30, 'F');
    // A "+" in front of 30 characters makes 31, one more than Mem.Device holds.
    Mem.Device = full;
    SHOWCANCEL_();
    EXPECT_EQ(Mem.Device.str(), full);
    std::remove(full.c_str());
    Mem.Device = "";
    CLRERR();
    // These names are relative, so the files go before the working directory changes back; rmdir
    // then needs the directory to be empty.
    std::remove(file.c_str());
    std::remove(fresh.c_str());
    std::filesystem::current_path(old_cwd);
    rmdir(dir.c_str());
}

TEST(ReportOutput, CreateEmptiesAppendKeeps) {
    char tmpl[] = "/tmp/kova-rpt-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string file = std::string(tmpl) + "/OUT";
    {
        ReportOutput o;
        // The trailing blanks are not part of the file name: the reads below find the text under
        // the plain name.
        ASSERT_TRUE(o.open(file + "   "));
        o.write("first");
    }
    {
        ReportOutput o;
        // Only a "+" at the start of the name means append. The one in the written text is data
        // and reaches the file.
        ASSERT_TRUE(o.open("+" + file));
        o.write("+second");
    }
    std::stringstream ss;
    ss << std::ifstream(file, std::ios::binary).rdbuf();
    EXPECT_EQ(ss.str(), "first+second");
    {
        ReportOutput o;
        ASSERT_TRUE(o.open(file));
        o.write("new");
    }
    std::stringstream s2;
    s2 << std::ifstream(file, std::ios::binary).rdbuf();
    EXPECT_EQ(s2.str(), "new");
    ReportOutput blank;
    CLRERR();
    EXPECT_FALSE(blank.open("   "));
    EXPECT_NE(errorcode(), 0);
    CLRERR();
    std::remove(file.c_str());
    rmdir(tmpl);
}

}  // namespace
}  // namespace kova
