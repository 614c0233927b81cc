// kova-admin restore stopped anywhere: killed at each of its steps, killed
// at random moments, its rerun killed in turn, its staged files taken away.
// Whatever happens, the seven files are never a mixture of the backup and
// what was there before without the marker that keeps every station out,
// and a rerun leaves the backup whole (or, when it cannot, the files as
// they were). The real program and real data directories throughout.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/station.h"
#include "model/declarations.h"
#include "records/store.h"

namespace kova::test {
namespace {

namespace fs = std::filesystem;
const std::string ADMIN = KOVA_BINARY_DIR "/kova-admin";

// Every record of a data file (every column: number, image, memo, keys), read straight
// from SQLite without the store: the store refuses while a restore is
// unfinished, and this look must change nothing.
std::string content(const std::string& path) {
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return "(cannot open)";
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT * FROM records ORDER BY recno", -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const void* b = sqlite3_column_blob(st, c);
                if (b) out.append(static_cast<const char*>(b), static_cast<std::size_t>(sqlite3_column_bytes(st, c)));
                out += "|";
            }
            out += "\n";
        }
    } else {
        out = "(no records table)";
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

// Runs kova-admin with environment settings of env(1) before it.
int admin(const std::vector<std::string>& env, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"env"};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.push_back(ADMIN);
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv).status;
}

// One record more in each of the seven files, through the store.
void add_one_to_every_file(const std::string& dir, int n) {
    set_data_directory(dir);
    const std::string tag = "T" + std::to_string(n);
    const std::vector<std::pair<const FileDecl*, std::function<void()>>> fills = {
        {&decl::TRC, [&] { TRC.TRCODE = "Z" + std::to_string(n); TRC.TRDESCRIBE = tag; }},
        {&decl::TRA, [&] { TRA.DOC_NUMBER = 90000 + n; TRA.PROBLEM = tag; TRA.FIXED = "NO"; }},
        {&decl::CLI, [&] { CLI.FIRST_NAME = tag; CLI.CLIENT_LN = tag; CLI.CLIENTFN = tag + " " + tag; }},
        {&decl::PC_, [&] { PC_.NAME = tag; PC_.PORT = "LPT3"; }},
        {&decl::REP, [&] { REP.DESCR = tag; }},
        {&decl::SER, [&] { SER.LAN_NUM = 900 + n; SER.LANNAME = tag; }},
        {&decl::TF_, [&] { TF_.USR = n; TF_.TBL = 1; TF_.PTR = n; TF_.VAL = "x"; }},
    };
    for (const auto& [decl, fill] : fills) {
        DataFile& f = file(*decl);
        f.open_shared();
        ASSERT_EQ(errorcode(), 0) << error_detail();
        f.clear_buffer();
        fill();
        f.add();
        ASSERT_EQ(errorcode(), 0) << decl->external_name() << ": " << error_detail();
        f.close();
    }
    set_data_directory("");
}

struct RestoreKilled : ::testing::Test {
    std::string root, tmpl, work;
    std::map<std::string, std::string> in_backup, now;   // file -> content
    std::string backup;

    void SetUp() override {
        char t[] = "/tmp/kova-restore-XXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        root = t;
        tmpl = root + "/template";
        work = root + "/work";
        ASSERT_EQ(run_program({ADMIN, "demo", tmpl}).status, 0);
        // Enough problems that copying takes a while, and a record in every
        // file, so that each file of the backup differs from its data file.
        add_problems(tmpl, 1500, 1000);
        add_one_to_every_file(tmpl, 1);
        ASSERT_EQ(run_program({ADMIN, "backup", tmpl}).status, 0);
        for (const auto& e : fs::directory_iterator(tmpl + "/BACKUP")) backup = e.path().filename().string();
        add_one_to_every_file(tmpl, 2);
        for (const FileDecl* d : all_files()) {
            const std::string n = d->external_name();
            in_backup[n] = content(tmpl + "/BACKUP/" + backup + "/" + n);
            now[n] = content(tmpl + "/" + n);
            ASSERT_NE(in_backup[n], now[n]) << n;
        }
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // A fresh copy of the template to restore into.
    void fresh_work() {
        std::error_code ec;
        fs::remove_all(work, ec);
        fs::copy(tmpl, work, fs::copy_options::recursive);
    }
    bool marker() const { return fs::exists(work + "/" + RESTORE_MARKER); }

    // "backup", "before", or "mixture: ..." naming each file's state.
    std::string state() const {
        int from_backup = 0, as_before = 0;
        std::string each;
        for (const FileDecl* d : all_files()) {
            const std::string n = d->external_name(), c = content(work + "/" + n);
            if (c == in_backup.at(n)) ++from_backup, each += " " + n + "=backup";
            else if (c == now.at(n)) ++as_before, each += " " + n + "=before";
            else each += " " + n + "=NEITHER";
        }
        const int all = static_cast<int>(all_files().size());
        if (from_backup == all) return "backup";
        if (as_before == all) return "before";
        return "mixture:" + each;
    }

    // What must hold after any stop: without the marker the files are all
    // the backup's or all as before; with it, every station is kept out.
    void expect_no_visible_mixture(const std::string& when) {
        SCOPED_TRACE(when);
        if (!marker()) {
            std::string s = state();
            EXPECT_TRUE(s == "backup" || s == "before") << s;
            return;
        }
        set_data_directory(work);
        file(decl::TRA).open_shared();
        EXPECT_EQ(errorcode(), err::SHARING_VIOLATION);
        CLRERR();
        file(decl::TRA).close();
        CLRERR();
        set_data_directory("");
        RunResult check = run_program({ADMIN, "check", work});
        EXPECT_EQ(check.status, 1);
        EXPECT_NE(check.out.find("UNFINISHED RESTORE"), std::string::npos) << check.out;
        EXPECT_EQ(admin({}, {"backup", work}), 1);
        EXPECT_EQ(admin({}, {"rebuild", work}), 1);
    }

    // A rerun leaves the backup whole, the marker and the staged files gone,
    // and the files sound.
    void expect_rerun_finishes(const std::string& when) {
        SCOPED_TRACE(when);
        ASSERT_EQ(admin({}, {"restore", work}), 0);
        EXPECT_EQ(state(), "backup");
        EXPECT_FALSE(marker());
        EXPECT_FALSE(fs::exists(work + "/.restore-staging"));
        RunResult check = run_program({ADMIN, "check", work});
        EXPECT_EQ(check.status, 0) << check.out;
    }
};

// The steps of a restore of seven files: taking the files, keeping them,
// staging seven copies, the marker, seven switches, the marker removed.
constexpr int kSteps = 1 + 1 + 7 + 1 + 7 + 1;

TEST_F(RestoreKilled, AtEveryStepAndItsRerunAtEveryStepOfItsOwn) {
    for (int n = 1; n <= kSteps + 1; ++n) {
        fresh_work();
        const int status = admin({"KOVA_ADMIN_CRASH_AT=" + std::to_string(n)}, {"restore", work});
        const std::string when = "killed at step " + std::to_string(n);
        if (n > kSteps) {   // past the last step: the restore was not stopped
            EXPECT_EQ(status, 0) << when;
            EXPECT_EQ(state(), "backup");
            break;
        }
        ASSERT_EQ(status, 128 + SIGKILL) << when;
        expect_no_visible_mixture(when);
        // Once the marker is down, a rerun is killed at each of its own
        // steps in turn (at most the seven switches and the marker's removal).
        if (marker() && (n == 10 || n == 13)) {
            for (int m = 1; marker() && m <= 8; ++m) {
                const int again = admin({"KOVA_ADMIN_CRASH_AT=" + std::to_string(m)}, {"restore", work});
                EXPECT_TRUE(again == 128 + SIGKILL || again == 0) << again;
                expect_no_visible_mixture(when + ", rerun killed at step " + std::to_string(m));
            }
        }
        expect_rerun_finishes(when);
    }
}

TEST_F(RestoreKilled, AtRandomMoments) {
    // How long a whole restore takes here, to spread the kills over it.
    fresh_work();
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(admin({}, {"restore", work}), 0);
    const auto full = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
    std::mt19937 rng(std::random_device{}());
    std::uniform_int_distribution<long> at(0, full.count());
    for (int round = 0; round < 12; ++round) {
        fresh_work();
        const long delay = at(rng);
        run_killed_after({ADMIN, "restore", work}, std::chrono::microseconds(delay));
        const std::string when = "killed after " + std::to_string(delay) + " us of " + std::to_string(full.count());
        expect_no_visible_mixture(when);
        expect_rerun_finishes(when);
    }
}

TEST_F(RestoreKilled, WhenTheStagedFilesAreGoneTheRerunPutsEverythingBack) {
    fresh_work();
    ASSERT_EQ(admin({"KOVA_ADMIN_CRASH_AT=switched TRACK.dat"}, {"restore", work}), 128 + SIGKILL);
    ASSERT_TRUE(marker());
    EXPECT_NE(state(), "backup");   // TRCODE.dat and TRACK.dat are switched, the others not
    fs::remove(work + "/.restore-staging/CLIENTS.dat");
    RunResult rerun = run_program({ADMIN, "restore", work});
    EXPECT_EQ(rerun.status, 0) << rerun.out;
    EXPECT_NE(rerun.out.find("putting the files back as they were before it"), std::string::npos) << rerun.out;
    EXPECT_EQ(state(), "before");
    EXPECT_FALSE(marker());
    EXPECT_EQ(run_program({ADMIN, "check", work}).status, 0);
    // And the restore can simply be run again.
    expect_rerun_finishes("after the files were put back");
}

TEST_F(RestoreKilled, ARerunNamingAnotherBackupFinishesTheInterruptedOneAndThenRestoresThat) {
    fresh_work();
    // A second backup, of the files as they are now.
    ASSERT_EQ(admin({}, {"backup", work}), 0);
    std::string second;
    for (const auto& e : fs::directory_iterator(work + "/BACKUP"))
        if (e.path().filename().string() != backup) second = e.path().string();
    ASSERT_FALSE(second.empty());
    const std::string first = work + "/BACKUP/" + backup;
    ASSERT_EQ(admin({"KOVA_ADMIN_CRASH_AT=marker written"}, {"restore", work, first}), 128 + SIGKILL);
    ASSERT_TRUE(marker());
    RunResult rerun = run_program({ADMIN, "restore", work, second});
    EXPECT_EQ(rerun.status, 0) << rerun.out;
    EXPECT_NE(rerun.out.find("Finishing the restore from " + fs::canonical(first).string()), std::string::npos)
        << rerun.out;
    EXPECT_NE(rerun.out.find("Restoring " + work + " from " + second), std::string::npos) << rerun.out;
    EXPECT_EQ(state(), "before");   // the second backup holds the files as they were
    EXPECT_FALSE(marker());
    EXPECT_EQ(run_program({ADMIN, "check", work}).status, 0);
}

}  // namespace
}  // namespace kova::test
