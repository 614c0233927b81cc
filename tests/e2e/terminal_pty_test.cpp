// The real terminal against a pseudo-terminal whose other end this test
// plays: what KOVA asks the terminal at start, how it takes the answers
// (the kitty keyboard protocol, keys typed while the answer is on its way),
// and what it leaves behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/pty_driver.h"
#include "platform/vt_screen.h"

namespace {

const std::string kTermcheck = std::string(KOVA_BINARY_DIR) + "/kova-termcheck";

class PtyTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kTermcheck)) GTEST_SKIP() << "kova-termcheck is not built";
        std::string slave_name;
        master_ = kova::test::open_pty_master(25, 80, slave_name);
        ASSERT_GE(master_, 0);
        // Held open here too, to read the settings after the program ended.
        slave_ = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave_, 0);
        slave_name_ = slave_name;
        launch(false);
    }

    // Starts kova-termcheck on the pseudo-terminal. As a job: in a process
    // group of its own in the foreground, under a session leader that waits
    // for it the way a job-control shell does (a program alone in its
    // session is in an orphaned group, which SIGTSTP cannot stop).
    void launch(bool as_job) {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        int pidpipe[2];
        ASSERT_EQ(::pipe(pidpipe), 0);
        pid_t leader = ::fork();
        if (leader == 0) {
            kova::test::become_pty_child(slave_name_);
            pid_t prog = as_job ? ::fork() : 0;
            if (prog == 0) {
                if (as_job) {
                    ::setpgid(0, 0);
                    ::signal(SIGTTOU, SIG_IGN);
                    ::tcsetpgrp(0, ::getpid());
                    ::signal(SIGTTOU, SIG_DFL);
                }
                ::execl(kTermcheck.c_str(), "kova-termcheck", (char*)nullptr);
                ::_exit(127);
            }
            ::setpgid(prog, prog);
            (void)::write(pidpipe[1], &prog, sizeof prog);
            int status;
            while (::waitpid(prog, &status, 0) < 0 && errno == EINTR) {
            }
            ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        }
        ::close(pidpipe[1]);
        pid_ = leader;
        prog_ = leader;
        if (as_job) {
            ASSERT_EQ(::read(pidpipe[0], &prog_, sizeof prog_), ssize_t(sizeof prog_));
        }
        ::close(pidpipe[0]);
    }

    void TearDown() override {
        // A job left running by a failed test goes too.
        if (HasFailure() && prog_ > 0 && prog_ != pid_) ::kill(prog_, SIGKILL);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
        if (slave_ >= 0) ::close(slave_);
    }

    // Reads what the program wrote until pred holds (or 10 s pass).
    template <class Pred>
    bool read_until(Pred pred, int time_ms = 10000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(time_ms);
        while (!pred()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            struct pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, int(std::min<long>(left.count(), 20))) <= 0) continue;
            char buf[4096];
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) return pred();
            out_.append(buf, size_t(n));
            screen_.feed(std::string_view(buf, size_t(n)));
        }
        return true;
    }
    bool wait_output(const std::string& s) {
        return read_until([&] { return out_.find(s) != std::string::npos; });
    }
    std::string row(int r) const {
        std::string s;
        for (int c = 1; c <= 80; ++c) {
            char32_t ch = screen_.at(r, c).ch;
            s += ch < 128 ? char(ch) : '?';
        }
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    bool wait_row(int r, const std::string& prefix) {
        return read_until([&] { return row(r).rfind(prefix, 0) == 0; });
    }
    void send(const std::string& s) { ASSERT_EQ(::write(master_, s.data(), s.size()), ssize_t(s.size())); }
    int wait_exit() {
        int status = 0;
        read_until([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; });
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string slave_name_;
    int master_ = -1, slave_ = -1;
    pid_t pid_ = -1;    // what the test waits for
    pid_t prog_ = -1;   // kova-termcheck itself
    std::string out_;
    kova::test::VtScreen screen_;
};

}  // namespace

TEST_F(PtyTerminal, KittyProtocolIsUsedWhenTheTerminalAnswersItsQuery) {
    ASSERT_TRUE(wait_output("\x1b[?u\x1b[c")) << out_;
    EXPECT_EQ(out_.find('\0'), std::string::npos);   // the query is its 7 bytes, no NUL after it
    // Keys typed before and after the answer are kept; the answer itself
    // never reaches the program as keys.
    send("a\x1b[?0u\x1b[?62;22cb");
    ASSERT_TRUE(wait_output("\x1b[>1u"));
    ASSERT_TRUE(wait_row(21, "N=2 LAST=98")) << row(21) << "\n" << row(22);
    EXPECT_EQ(row(22), " 97 98");
    send("\x1b[13;5u");   // Ctrl-Enter
    ASSERT_TRUE(wait_row(21, "N=3 LAST=280")) << row(21);
    send("\x1b[27u");     // Esc: at once, no delay needed
    ASSERT_TRUE(wait_row(21, "N=4 LAST=256")) << row(21);
    send("\x1b[109;5u\x1b[105;5u\x1b[32;2u");   // Ctrl-M, Ctrl-I, Shift-Space
    ASSERT_TRUE(wait_row(21, "N=7 LAST=289")) << row(21);
    EXPECT_EQ(row(22), " 97 98 280 256 589 585 289");
    send("\x1b[120;5u");  // Ctrl-X ends
    EXPECT_EQ(wait_exit(), 0);
    read_until([] { return false; }, 100);
    size_t pop = out_.rfind("\x1b[<u"), leave = out_.rfind("\x1b[?1049l");
    ASSERT_NE(pop, std::string::npos);
    ASSERT_NE(leave, std::string::npos);
    EXPECT_LT(pop, leave);   // popped on the screen it was pushed on
    EXPECT_NE(out_.find("\x1b[>4m", pop), std::string::npos);
    struct termios t{};
    ASSERT_EQ(::tcgetattr(slave_, &t), 0);
    EXPECT_TRUE(t.c_lflag & ICANON);
    EXPECT_TRUE(t.c_lflag & ECHO);
    EXPECT_TRUE(t.c_lflag & ISIG);
}

TEST_F(PtyTerminal, ATerminalThatAnswersOnlyDeviceAttributesGetsNoKittyMode) {
    ASSERT_TRUE(wait_output("\x1b[?u\x1b[c"));
    send("\x1b[?1;2c");   // tmux's answer
    ASSERT_TRUE(wait_row(23, "PID ")) << out_;
    EXPECT_EQ(out_.find("\x1b[>1u"), std::string::npos);
    EXPECT_NE(out_.find("\x1b[>4;2m"), std::string::npos);   // modifyOtherKeys asked for
    send("\x1b[27;5;13~");   // Ctrl-Enter the xterm way
    ASSERT_TRUE(wait_row(21, "N=1 LAST=280")) << row(21);
    send("\x18");
    EXPECT_EQ(wait_exit(), 0);
}

TEST_F(PtyTerminal, ATerminalThatNeverAnswersStillStartsAndALateAnswerIsSwallowed) {
    ASSERT_TRUE(wait_output("\x1b[?u\x1b[c"));
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_row(23, "PID ")) << out_;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    send("\x1b[?62;22c" "z");
    ASSERT_TRUE(wait_row(21, "N=1 LAST=122")) << row(21);
    send("\x1b");   // a lone Esc, after the escape delay
    ASSERT_TRUE(wait_row(21, "N=2 LAST=256")) << row(21);
    send("\x18");
    EXPECT_EQ(wait_exit(), 0);
}

TEST_F(PtyTerminal, AKeyOrAnAnswerSplitByASlowLinkArrivesWhole) {
    ASSERT_TRUE(wait_output("\x1b[?u\x1b[c"));
    // The answer split in two, well past the escape delay: not typed as keys.
    send("\x1b[?1;");
    ::usleep(100 * 1000);
    send("2c");
    ASSERT_TRUE(wait_row(23, "PID ")) << out_;
    // Ctrl-Left split after its parameters, then a plain key.
    send("\x1b[1;5");
    ::usleep(100 * 1000);
    send("Dq");
    ASSERT_TRUE(wait_row(21, "N=2 LAST=113")) << row(21) << "\n" << row(22);
    EXPECT_EQ(row(22), " 285 113");
    // A lone Esc still comes after the short escape delay.
    auto t0 = std::chrono::steady_clock::now();
    send("\x1b");
    ASSERT_TRUE(wait_row(21, "N=3 LAST=256")) << row(21);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(250));
    send("\x18");
    EXPECT_EQ(wait_exit(), 0);
}

TEST_F(PtyTerminal, SigtstpGivesTheTerminalBackWhileStoppedAndSigcontTakesItAgain) {
    launch(true);
    ASSERT_TRUE(wait_output("\x1b[?u\x1b[c"));
    send("\x1b[?1;2c");
    ASSERT_TRUE(wait_row(23, "PID ")) << out_;
    out_.clear();
    ASSERT_EQ(::kill(prog_, SIGTSTP), 0);
    ASSERT_TRUE(wait_output("\x1b[?1049l")) << out_;
    // Stopped for real (state T in /proc).
    auto state = [&] {
        std::ifstream in("/proc/" + std::to_string(prog_) + "/stat");
        std::string pid, comm, st;
        in >> pid >> comm >> st;
        return st;
    };
    ASSERT_TRUE(read_until([&] { return state() == "T"; })) << state();
    struct termios t{};
    ASSERT_EQ(::tcgetattr(slave_, &t), 0);
    EXPECT_TRUE(t.c_lflag & ICANON) << "cooked while stopped";
    out_.clear();
    ASSERT_EQ(::kill(prog_, SIGCONT), 0);
    ASSERT_TRUE(wait_output("\x1b[?1049h")) << out_;
    ASSERT_TRUE(wait_output("KOVA TERMCHECK")) << out_;   // drawn in full again
    ASSERT_EQ(::tcgetattr(slave_, &t), 0);
    EXPECT_FALSE(t.c_lflag & ICANON) << "raw again";
    send("\x1bOj");
    ASSERT_TRUE(wait_row(21, "N=1 LAST=260")) << row(21);
    send("\x18");
    EXPECT_EQ(wait_exit(), 0);
}
