// A whole-file claim (what a restore holds while it replaces files) and the
// marker of an unfinished restore, as the stations meet them.
#include "records/store_fixture.h"

#include <fstream>

using namespace kova;
using namespace kova::test;

namespace {

TEST_F(StoreTest, AClaimKeepsEveryStationOutAndFailsWhileOneIsIn) {
    fresh(decl::TRC).close();
    {
        FileClaim claim(decl::TRC);
        ASSERT_EQ(claim.code(), 0) << claim.detail();
        // Neither this process nor another one opens the file meanwhile.
        file(decl::TRC).open_shared();
        EXPECT_EQ(errorcode(), err::SHARING_VIOLATION);
        CLRERR();
        int other = wait_child(spawn([] {
            file(decl::TRC).open_shared();
            return errorcode();
        }));
        EXPECT_EQ(other, err::SHARING_VIOLATION);
        // A second claim fails as well.
        FileClaim second(decl::TRC);
        EXPECT_EQ(second.code(), err::SHARING_VIOLATION);
    }
    // Once it ends, the file opens; while it is open, no claim is granted.
    file(decl::TRC).open_shared();
    ASSERT_EQ(errorcode(), 0) << error_detail();
    FileClaim refused(decl::TRC);
    EXPECT_EQ(refused.code(), err::SHARING_VIOLATION);
    EXPECT_NE(refused.detail().find("in use by another station"), std::string::npos);
    file(decl::TRC).close();

    // A file that is missing can be claimed too (its lock file is made), and
    // no station creates it meanwhile.
    FileClaim missing(decl::SER);
    EXPECT_EQ(missing.code(), 0) << missing.detail();
    file(decl::SER).create();
    EXPECT_NE(errorcode(), 0);
    CLRERR();
}

TEST_F(StoreTest, WhileARestoreIsUnfinishedNoFileIsOpenedOrCreated) {
    fresh(decl::TRC).close();
    std::ofstream(path(RESTORE_MARKER)) << "KOVA restore\n";
    EXPECT_EQ(restore_marker_path(), path(RESTORE_MARKER));
    struct Case {
        const char* what;
        std::function<void()> op;
    };
    const Case cases[] = {
        {"open shared", [] { file(decl::TRC).open_shared(); }},
        {"open exclusively", [] { file(decl::TRC).open_exclusive(); }},
        {"create", [] { file(decl::CLI).create(); }},
        {"count (opens implicitly)", [] { (void)file(decl::TRC).records(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.op();
        EXPECT_EQ(errorcode(), err::SHARING_VIOLATION);
        EXPECT_NE(error_detail().find("a restore of the data files was interrupted (RESTORE.PENDING)"),
                  std::string::npos)
            << error_detail();
        CLRERR();
        EXPECT_FALSE(file(decl::TRC).is_open());
    }
    EXPECT_FALSE(std::filesystem::exists(path("CLIENTS.dat")));
    std::filesystem::remove(path(RESTORE_MARKER));
    file(decl::TRC).open_shared();
    EXPECT_EQ(errorcode(), 0) << error_detail();
}

}  // namespace
