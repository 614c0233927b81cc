// Unfinished backups: a backup killed while it writes leaves its hidden
// folder; `backups` lists such folders, and the next backup removes those
// that no backup is still writing (each folder being written is locked).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/station.h"
#include "model/declarations.h"
#include "platform/files.h"
#include "records/store.h"

namespace kova::test {
namespace {

namespace fs = std::filesystem;
const std::string ADMIN = KOVA_BINARY_DIR "/kova-admin";

struct UnfinishedBackups : ::testing::Test {
    std::string root, data, backups;
    void SetUp() override {
        char t[] = "/tmp/kova-backup-XXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        root = t;
        data = root + "/data";
        backups = data + "/BACKUP";
        ASSERT_EQ(run_program({ADMIN, "demo", data}).status, 0);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::vector<std::string> hidden() const {
        std::vector<std::string> out;
        if (!fs::exists(backups)) return out;
        for (const auto& e : fs::directory_iterator(backups))
            if (e.path().filename().string()[0] == '.') out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // A folder as a backup that stopped leaves it: some bytes, no lock held.
    std::string left_folder(const std::string& name) const {
        const std::string p = backups + "/" + name;
        fs::create_directories(p);
        std::ofstream(p + "/TRACK.dat") << std::string(5000, 'x');
        return p;
    }
};

TEST_F(UnfinishedBackups, AreListedAndTheNextBackupRemovesTheStaleOnesOnly) {
    left_folder(".20260101-010101.partial");
    left_folder(".before-restore-20260101-010102.partial");
    const std::string writing = left_folder(".20260101-010103.partial");
    // Its backup died before it named the folder.
    left_folder(".new-backup-Old123");
    // Another backup is writing these: it holds the folders' locks.
    const std::string naming = left_folder(".new-backup-AbCdEf");
    platform::DirLock lock, lock2;
    ASSERT_EQ(lock.try_lock(writing), 0);
    ASSERT_EQ(lock2.try_lock(naming), 0);

    RunResult list = run_program({ADMIN, "backups", data});
    EXPECT_EQ(list.status, 1);   // no complete backup yet
    for (const char* n : {".20260101-010101.partial", ".before-restore-20260101-010102.partial", ".new-backup-Old123"})
        EXPECT_NE(list.out.find(std::string(n) + "  unfinished (5000 bytes): left by a backup that stopped; the "
                                                 "next backup removes it"),
                  std::string::npos)
            << n << "\n" << list.out;
    EXPECT_NE(list.out.find(".20260101-010103.partial  unfinished: a backup is writing it now"), std::string::npos)
        << list.out;
    EXPECT_NE(list.out.find(".new-backup-AbCdEf  unfinished: a backup is writing it now"), std::string::npos)
        << list.out;

    RunResult backup = run_program({ADMIN, "backup", data});
    ASSERT_EQ(backup.status, 0) << backup.out;
    EXPECT_NE(backup.out.find("Removed " + backups + "/.20260101-010101.partial, left by a backup that stopped"),
              std::string::npos)
        << backup.out;
    EXPECT_EQ(hidden(), (std::vector<std::string>{".20260101-010103.partial", ".new-backup-AbCdEf"}));

    // Once its writer is gone, the next backup takes it away too.
    lock.unlock();
    lock2.unlock();
    ASSERT_EQ(run_program({ADMIN, "backup", data}).status, 0);
    EXPECT_TRUE(hidden().empty());
    RunResult after = run_program({ADMIN, "backups", data});
    EXPECT_EQ(after.status, 0);
    EXPECT_EQ(after.out.find("unfinished"), std::string::npos) << after.out;
}

TEST_F(UnfinishedBackups, BackupsKilledAtRandomMomentsLeaveNothingTheNextOneKeeps) {
    add_problems(data, 3000, 1000);   // enough that a backup takes a while
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(run_program({ADMIN, "backup", data}).status, 0);
    const long full = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
    std::mt19937 rng(std::random_device{}());
    std::uniform_int_distribution<long> at(full / 10, full);
    int left = 0;
    for (int round = 0; round < 10; ++round) {
        run_killed_after({ADMIN, "backup", data}, std::chrono::microseconds(at(rng)));
        left += !hidden().empty();
        // Every dated folder is a complete backup, whatever the moment.
        for (const auto& e : fs::directory_iterator(backups)) {
            const std::string n = e.path().filename().string();
            if (n[0] != '.') {
                EXPECT_TRUE(fs::exists(e.path() / "MANIFEST")) << n;
            }
        }
    }
    RecordProperty("rounds_that_left_a_folder", left);
    RunResult list = run_program({ADMIN, "backups", data});
    EXPECT_EQ(list.status, 0);
    if (!hidden().empty()) {
        EXPECT_NE(list.out.find("left by a backup that stopped"), std::string::npos) << list.out;
    }
    ASSERT_EQ(run_program({ADMIN, "backup", data}).status, 0);
    EXPECT_TRUE(hidden().empty()) << left << " rounds left a folder";
}

}  // namespace
}  // namespace kova::test
