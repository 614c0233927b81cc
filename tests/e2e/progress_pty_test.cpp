// Long work shows its progress as it goes: the real program on a
// pseudo-terminal whose other end this test plays, over a problem file large
// enough that tagging every problem takes a while. What reaches the terminal
// during the run is counted: the message line's count must arrive several
// times while the run goes on, at a steady rate, never once per record.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "e2e/pty_driver.h"
#include "model/declarations.h"
#include "platform/vt_screen.h"
#include "records/store.h"

namespace kova::test {
namespace {

const std::string kKova = std::string(KOVA_BINARY_DIR) + "/kova";
constexpr int kProblems = 40000;

using Clock = std::chrono::steady_clock;

class ProgressPty : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kKova)) GTEST_SKIP() << "kova is not built";
        char tmpl[] = "/tmp/kova-progress-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        make_problems();
        std::string slave;
        master_ = open_pty_master(25, 80, slave);
        ASSERT_GE(master_, 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            become_pty_child(slave);
            if (::chdir(dir_.c_str()) != 0) ::_exit(126);
            ::execl(kKova.c_str(), "kova", (char*)nullptr);
            ::_exit(127);
        }
        ASSERT_GT(pid_, 0);
    }
    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }

    // Problems 1 .. kProblems, straight through the store in one bulk run.
    void make_problems() {
        set_data_directory(dir_);
        TRA_Buffer rec;
        DataFile f(decl::TRA, &rec.RECORD, rec.MEMO.data());
        f.create();
        f.stream();
        for (int i = 1; i <= kProblems; ++i) {
            rec.clear();
            rec.DOC_NUMBER = i;
            rec.CLIENT_LN = "Client " + std::to_string(i % 100);
            rec.FIXED = "NO";
            f.add();
        }
        f.flush();
        f.close();
        ASSERT_EQ(errorcode(), 0) << error_detail();
        set_data_directory("");
    }

    // Reads what the program writes until pred holds (or time_ms pass);
    // each_read runs after every read.
    template <class Pred, class Each>
    bool read_until(Pred pred, Each each_read, int time_ms = 60000) {
        auto end = Clock::now() + std::chrono::milliseconds(time_ms);
        while (!pred()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0) return false;
            struct pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, int(std::min<long>(left.count(), 20))) <= 0) continue;
            char buf[4096];
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) return pred();
            bytes_ += n;
            screen_.feed(std::string_view(buf, size_t(n)));
            each_read();
        }
        return true;
    }
    bool wait_text(const std::string& s) {
        return read_until([&] { return dump().find(s) != std::string::npos; }, [] {});
    }
    std::string row(int r) const {
        std::string s;
        for (int c = 1; c <= 80; ++c) {
            char32_t ch = screen_.at(r, c).ch;
            s += ch < 128 ? char(ch) : '?';
        }
        return s;
    }
    std::string dump() const {
        std::string s;
        for (int r = 1; r <= 25; ++r) s += row(r) + "\n";
        return s;
    }
    void send(const std::string& s) { ASSERT_EQ(::write(master_, s.data(), s.size()), ssize_t(s.size())); }

    std::string dir_;
    int master_ = -1;
    pid_t pid_ = -1;
    long bytes_ = 0;
    VtScreen screen_;
};

TEST_F(ProgressPty, TaggingEveryProblemShowsItsCountAtASteadyRate) {
    ASSERT_TRUE(wait_text("Press any key to continue...")) << dump();
    send("\r");
    ASSERT_TRUE(wait_text("Information")) << dump();
    send("\r");   // Data
    ASSERT_TRUE(wait_text("Tasks - Tag")) << dump();
    send("\x1b[B\x1b[B\r");   // Tasks - Tag, the third item
    const std::string all = std::to_string(kProblems);
    ASSERT_TRUE(wait_text("0/" + all)) << dump();

    // Alt-T: every problem tagged, "Tagging All: n" on the message line.
    const long before = bytes_;
    std::set<std::string> counts;   // the counts the terminal showed during the run
    const auto t0 = Clock::now();
    send("\x1bt");
    ASSERT_TRUE(read_until([&] { return dump().find(all + "/" + all) != std::string::npos; },
                           [&] {
                               const std::string line = row(25);
                               const auto at = line.find("Tagging All: ");
                               if (at != std::string::npos) counts.insert(line.substr(at));
                           }))
        << dump();
    const long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    const long sent = bytes_ - before;
    std::printf("tag all over %d problems: %ld ms, %ld bytes, %zu counts shown\n", kProblems, ms, sent, counts.size());

    // Shown as it went: more than one count reached the screen while the
    // run lasted (one every 80 ms or so; a run of some seconds shows many).
    EXPECT_GE(counts.size(), 3u) << ms << " ms, " << sent << " bytes";
    // And at a steady rate, not per record: each present of the message
    // line is some tens of bytes; allow one per 40 ms, and the table's
    // redraw at the end.
    const long presents_allowed = ms / 40 + 5;
    EXPECT_LE(sent, presents_allowed * 60 + 6000) << ms << " ms, " << counts.size() << " counts shown";
    EXPECT_LE(static_cast<long>(counts.size()), presents_allowed);
}

}  // namespace
}  // namespace kova::test
