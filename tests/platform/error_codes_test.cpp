// The one translation of errno into the system's error codes, and the DOS
// services and the record store giving the same code for the same fault.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos.h"

using namespace kova::platform;
namespace fs = std::filesystem;

namespace {

TEST(ErrorCodes, EveryErrnoHasOneCode) {
    struct Case { int e; int code; };
    const Case cases[] = {
        {0, 0},
        {ENOENT, 3}, {ENOTDIR, 3}, {ENAMETOOLONG, 3},
        {EMFILE, 4}, {ENFILE, 4},
        {ENOMEM, 8},
        {EIO, 14},
        {ENOSPC, 49}, {EDQUOT, 49}, {EFBIG, 49},
        {EACCES, 5}, {EPERM, 5}, {EROFS, 5}, {EEXIST, 5}, {EISDIR, 5}, {ENOTEMPTY, 5},
        {ELOOP, 5}, {EINVAL, 5}, {ETXTBSY, 5},
    };
    for (const Case& c : cases) EXPECT_EQ(error_code_of_errno(c.e), c.code) << "errno " << c.e;
}

struct ErrorCodesOnDisk : ::testing::Test {
    std::string dir;
    void SetUp() override {
        char tmpl[] = "/tmp/kova-errcodes-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // A loop of links: every path through it fails with ELOOP.
        fs::create_symlink(dir + "/loop-b", dir + "/loop-a");
        fs::create_symlink(dir + "/loop-a", dir + "/loop-b");
    }
    void TearDown() override { fs::remove_all(dir); }
};

// The same fault gives the same code whichever service meets it: a loop of
// links is a name that is there but cannot be used (5), a name longer than
// the system takes is a path not found (3).
TEST_F(ErrorCodesOnDisk, TheDosServicesUseTheTable) {
    const std::string loop = dir + "/loop-a";
    const std::string too_long = dir + "/" + std::string(300, 'n');
    std::vector<FoundFile> found;
    EXPECT_EQ(make_directory(loop + "/new"), 5);
    EXPECT_EQ(remove_directory(loop + "/old"), 5);
    EXPECT_EQ(check_readable_file(loop + "/file"), 5);
    EXPECT_EQ(find_files(loop + "/*.*", found), 5);
    EXPECT_EQ(make_directory(too_long), 3);
    EXPECT_EQ(remove_directory(too_long), 3);
    EXPECT_EQ(check_readable_file(too_long + "/file"), 3);
    EXPECT_EQ(find_files(too_long + "/*.*", found), 3);
    // The calls that know more than the table still say it.
    EXPECT_EQ(check_readable_file(dir + "/missing"), 2);
    EXPECT_EQ(check_readable_file(dir + "/no/missing"), 3);
}

}  // namespace
