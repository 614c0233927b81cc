// kova-admin prune on real backups made by kova-admin backup: the newest N
// stay, the rest go without leaving a half-removed dated folder, a folder
// another kova-admin holds is left, and --keep is checked before anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/run_process.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

const std::string ADMIN_PROGRAM = KOVA_BINARY_DIR "/kova-admin";

// Callers pass only the subcommand and its arguments. The by-value copy lets the program's path go
// in front, so {"backup", site} runs as {ADMIN_PROGRAM, "backup", site}.
Outcome kova_admin(std::vector<std::string> args) {
    args.insert(args.begin(), ADMIN_PROGRAM);
    return run(args);
}

// The folder names under parent, sorted.
std::vector<std::string> entries(const std::string& parent) {
    // The iterator gives no fixed order, hence the sort. Names starting with a dot are listed too,
    // so a leftover ".partial" folder counts in the comparisons.
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(parent)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Each test starts from its own demo site with four backups, runs prune as a separate process, and
// judges it by exit code, messages and what is left in the backup folder.
class Prune : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(kova_admin({"demo", site}).code, 0);
        for (int i = 0; i < 4; ++i) {
            const Outcome b = kova_admin({"backup", site});
            ASSERT_EQ(b.code, 0) << b.err;
            made.push_back(b.out);
        }
        // The names before any prune; a size of 4 also proves that backups made back to back got
        // separate folders.
        all = entries(backups);
        ASSERT_EQ(all.size(), 4u);
    }
    // The names as `backups` lists them, newest first.
    std::vector<std::string> listed() {
        const Outcome r = kova_admin({"backups", site});
        std::vector<std::string> out;
        // The slash before and two spaces after match a whole name, so a name that begins another
        // one is not found inside it.
        for (const std::string& n : entries(backups))
            if (r.out.find("/" + n + "  ") != std::string::npos) out.push_back(n);
        // Age is taken from the position in the program's output, not from the name. Every name
        // here was found above, so the positions are real and distinct.
        std::sort(out.begin(), out.end(), [&](const std::string& a, const std::string& b) {
            return r.out.find("/" + a + "  ") < r.out.find("/" + b + "  ");
        });
        return out;
    }
    TempDir tmp;
    // Members initialize in declaration order: tmp must come before site, and site before backups.
    const std::string site = tmp / "site";
    const std::string backups = site + "/BACKUP";
    std::vector<std::string> made, all;
};

TEST_F(Prune, KeepsTheNewestAndRemovesTheRest) {
    const std::vector<std::string> newest_first = listed();
    ASSERT_EQ(newest_first.size(), 4u);
    fs::create_directory(backups + "/.20200101-000000.partial");   // left by a backup that stopped
    const Outcome r = kova_admin({"prune", site, "--keep", "2"});
    EXPECT_EQ(r.code, 0) << r.err;
    // entries() sorts by name while newest_first goes by age, so min and max put the two kept
    // names in name order. An exact match also proves the ".partial" folder is gone.
    EXPECT_EQ(entries(backups), (std::vector<std::string>{std::min(newest_first[0], newest_first[1]),
                                                           std::max(newest_first[0], newest_first[1])}));
    for (int i : {2, 3}) EXPECT_NE(r.out.find("Removed " + backups + "/" + newest_first[i]), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Kept the newest 2 backups"), std::string::npos) << r.out;
    // The kept ones are whole backups still: the newest restores.
    EXPECT_EQ(kova_admin({"check", site}).code, 0);
    EXPECT_EQ(kova_admin({"restore", site}).code, 0);

    // The same limit in its "--keep=" form, after a restore: still two backups, and having nothing
    // to remove is a success.
    const Outcome again = kova_admin({"prune", site, "--keep=2"});
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_NE(again.out.find("Nothing to remove: 2 backups"), std::string::npos) << again.out;
}

TEST_F(Prune, ABackupHeldByAnotherKovaAdminIsLeft) {
    const std::vector<std::string> newest_first = listed();
    kova::platform::DirLock held;
    // Index 3 is the oldest of the four. The lock lasts until held leaves scope, so it covers the
    // prune below.
    ASSERT_EQ(held.try_lock(backups + "/" + newest_first[3]), 0);
    const Outcome r = kova_admin({"prune", site, "--keep", "1"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(newest_first[3] + ": in use by another kova-admin; left"), std::string::npos) << r.err;
    // With --keep 1, index 0 stays as the newest, 1 and 2 go, and 3 survives only through the
    // lock; that leftover makes the exit code 1.
    EXPECT_EQ(entries(backups), (std::vector<std::string>{std::min(newest_first[0], newest_first[3]),
                                                           std::max(newest_first[0], newest_first[3])}));
}

TEST_F(Prune, KeepIsCheckedBeforeAnythingIsRemoved) {
    const std::vector<std::vector<std::string>> bad = {
        {"prune", site},
        {"prune", site, "--keep", "0"},
        {"prune", site, "--keep", "two"},
        {"prune", site, "--keep=-1"},
        {"prune", site, "--keep"},
        {"prune", site, "--keep", "1", "--force"},
        {"prune", "--keep", "1"},
    };
    for (const auto& args : bad) {
        const Outcome r = kova_admin(args);
        // Usage errors exit with 2, distinct from the 1 for a backup left in use.
        EXPECT_EQ(r.code, 2) << args.back() << "\n" << r.err;
        EXPECT_NE(r.err.find("usage: kova-admin"), std::string::npos) << r.err;
    }
    // One check after the loop is enough, since a folder removed by any of the calls would still
    // be missing here.
    EXPECT_EQ(entries(backups), all);
}

}  // namespace
