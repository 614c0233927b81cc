// Tags between stations: real processes on one data directory. Every child
// opens the tag file itself; the parent closes it before each fork.
#include <signal.h>

#include <chrono>
#include <string>

#include "app/tags_fixture.h"

namespace kova::test {
namespace {

class TagsStationsTest : public TagsTest {
protected:
    // A child station: its own program state (flags and cache as at start).
    static void as_new_station() {
        FILEOPEN_TF_ = 0;
        TAG_COUNT = 0;
        TAG_COUNT_LIST = 0;
    }
};

TEST_F(TagsStationsTest, TagsOfAnotherStationCountAfterTheCacheIsDropped) {
    SETTAG_(1, 1, "1");
    EXPECT_EQ(CNTTAG_(1), 1);
    pid_t pid = spawn([] {
        as_new_station();
        for (LONG r = 2; r <= 6; ++r) SETTAG_(1, r, TAGVALUE_(r));
        CLRTAG_(1, 1);
        return CNTTAG_(1) == 5 && errorcode() == 0 ? 0 : 1;
    });
    ASSERT_EQ(wait_child(pid), 0);
    EXPECT_EQ(CNTTAG_(1), 1) << "this program's count holds until it is dropped";
    EXPECT_EQ(GETTAG_(1, 4).view(), std::string("\xFB") + "    ") << "the tags themselves are shared";
    TAG_COUNT_LIST = 0;
    EXPECT_EQ(CNTTAG_(1), 5);
    EXPECT_EQ(walk(1), (std::vector<LONG>{2, 3, 4, 5, 6}));
}

// A count held here goes stale when another station tags; removing one of
// that station's tags here must not take the count below nothing. The count
// is dropped instead and made again from the file.
TEST_F(TagsStationsTest, RemovingAnotherStationsTagNeverMakesTheCountNegative) {
    EXPECT_EQ(CNTTAG_(1), 0);   // held: none
    pid_t pid = spawn([] {
        as_new_station();
        for (LONG r = 1; r <= 3; ++r) SETTAG_(1, r, TAGVALUE_(r));
        return errorcode();
    });
    ASSERT_EQ(wait_child(pid), 0);
    EXPECT_EQ(CNTTAG_(1), 0) << "this program's count holds";
    CLRTAG_(1, 1);
    EXPECT_EQ(CNTTAG_(1), 2) << "counted again from the file";
    RVSTAG_(1, 2);
    EXPECT_EQ(CNTTAG_(1), 1);
    EXPECT_EQ(walk(1), (std::vector<LONG>{3}));

    // The same through reversing: another station's tag reversed away while
    // this program holds 0.
    NEWTAG_(1);
    EXPECT_EQ(CNTTAG_(1), 0);
    pid = spawn([] {
        as_new_station();
        SETTAG_(1, 7, "7");
        return errorcode();
    });
    ASSERT_EQ(wait_child(pid), 0);
    RVSTAG_(1, 7);
    EXPECT_EQ(CNTTAG_(1), 0);
    EXPECT_EQ(TAG_COUNT, 0);
}

TEST_F(TagsStationsTest, StationKilledInABulkRunLeavesNothing) {
    SETTAG_(1, 1, "1");   // an earlier tag, kept
    Pipe ready;
    pid_t pid = spawn([&] {
        as_new_station();
        ready.close_read();
        BYTE here = 0;
        OPENTF_(here);
        TAG_(10);
        for (LONG r = 2; r <= 2000; ++r) SETTAG_(1, r, TAGVALUE_(r));
        NEWTAG_(1);           // also inside the run
        SETTAG_(1, 9000, "9");
        ready.send('r');
        pause();              // killed here, before the run ends
        return 0;
    });
    ready.close_write();
    ASSERT_EQ(ready.receive(), 'r');
    kill(pid, SIGKILL);
    EXPECT_EQ(wait_child(pid), 128 + SIGKILL);
    EXPECT_EQ(tags_on_disk(1), 1) << "none of the run";
    EXPECT_EQ(walk(1), (std::vector<LONG>{1}));
    EXPECT_TRUE(file(decl::TF_).integrity_check().empty());
    SETTAG_(1, 2, "2");   // the lock went with the station
    EXPECT_EQ(tags_on_disk(1), 2);
}

TEST_F(TagsStationsTest, FinishedBulkRunIsAllThere) {
    pid_t pid = spawn([] {
        as_new_station();
        TAG_(10);
        for (LONG r = 1; r <= 2000; ++r) RVSTAG_(1, r, TAGVALUE_(r));
        TAG_(11);
        return errorcode();
    });
    ASSERT_EQ(wait_child(pid), 0);
    EXPECT_EQ(CNTTAG_(1), 2000);
    EXPECT_EQ(FSTTAG_(1), 1);
    EXPECT_EQ(LSTTAG_(1), 2000);
}

TEST_F(TagsStationsTest, SingleTagWaitsForAnotherStationsRun) {
    Pipe ready, done;
    pid_t pid = spawn([&] {
        as_new_station();
        ready.close_read();
        TAG_(10);
        for (LONG r = 1; r <= 100; ++r) SETTAG_(1, r, TAGVALUE_(r));
        ready.send('r');
        usleep(800 * 1000);   // the run takes its time
        TAG_(11);
        return errorcode();
    });
    ready.close_write();
    ASSERT_EQ(ready.receive(), 'r');
    // The other station holds the file locked: this add waits, then lands
    // after the other run, instead of ending the program.
    auto t0 = std::chrono::steady_clock::now();
    SETTAG_(1, 500, "5");
    auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(errorcode(), 0);
    EXPECT_GE(waited, std::chrono::milliseconds(400)) << "it waited for the other run";
    EXPECT_EQ(wait_child(pid), 0);
    EXPECT_EQ(tags_on_disk(1), 101);
    EXPECT_FALSE(wait_time().has_value()) << "the wait time is put back";
}

TEST_F(TagsStationsTest, RunWithoutTheLockStillTagsEverything) {
    Pipe ready;
    pid_t pid = spawn([&] {
        as_new_station();
        ready.close_read();
        TAG_(10);
        SETTAG_(1, 1000, "9");
        ready.send('r');
        usleep(1500 * 1000);
        TAG_(11);
        return errorcode();
    });
    ready.close_write();
    ASSERT_EQ(ready.receive(), 'r');
    BYTE here = 0;
    OPENTF_(here);
    auto t0 = std::chrono::steady_clock::now();
    TAG_(10);   // the other station has the file: gives up the lock after a second
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5)) << "no long wait";
    EXPECT_TRUE(tag_bulk_run_active());
    EXPECT_FALSE(file(decl::TF_).streaming()) << "write by write";
    for (LONG r = 1; r <= 20; ++r) SETTAG_(1, r, TAGVALUE_(r));
    TAG_(11);
    CLOSETF_(here);
    EXPECT_EQ(wait_child(pid), 0);
    EXPECT_EQ(tags_on_disk(1), 21);
    EXPECT_FALSE(wait_time().has_value());
}

TEST_F(TagsStationsTest, ClearingWaitsForTheLockOfAnotherStation) {
    for (LONG r = 1; r <= 10; ++r) SETTAG_(1, r, TAGVALUE_(r));
    Pipe ready;
    pid_t pid = spawn([&] {
        as_new_station();
        ready.close_read();
        TAG_(10);
        SETTAG_(1, 50, "5");
        ready.send('r');
        usleep(1500 * 1000);   // longer than the clearing's one-second wait
        TAG_(11);
        return errorcode();
    });
    ready.close_write();
    ASSERT_EQ(ready.receive(), 'r');
    NEWTAG_(1);   // no lock within a second: clears tag by tag, waiting
    EXPECT_EQ(wait_child(pid), 0);
    EXPECT_LE(tags_on_disk(1), 1) << "at most the other station's late tag";
    EXPECT_EQ(GETTAG_(1, 3).view(), "     ");
}

}  // namespace
}  // namespace kova::test
