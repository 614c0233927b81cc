// The real terminal on a pseudo-terminal: every signal that ends the program
// gives the terminal back (normal screen, cooked mode) before the signal
// takes its course; SIGTERM and SIGHUP end it through its normal way out.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstring>
#include <string>

#include "platform/exit.h"
#include "platform/unix_terminal.h"

using namespace kova::platform;

namespace {

struct Outcome {
    int status = 0;          // waitpid status of the child
    std::string output;      // everything it wrote to the terminal
    struct termios after {}; // the terminal's settings once it was gone
};

// How the parent answers the terminal's start-up query.
enum class Reply { plain, kitty };

// Runs child() in a child process on a fresh pseudo-terminal (its standard
// input, output and error, its controlling terminal); the child ends with
// _exit(0) when child() returns. The parent answers the start-up query (with
// the kitty keyboard protocol when asked, which makes the terminal rebuild
// its sequences), calls answered(pid) right after, and reads everything
// until the child has gone.
Outcome on_pty(const std::function<void()>& child, Reply reply = Reply::plain,
               const std::function<void(pid_t)>& answered = nullptr) {
    Outcome out;
    int master = -1, slave = -1;
    struct winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
        ADD_FAILURE() << "openpty: " << std::strerror(errno);
        return out;
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(master);
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(slave, 0);
        ::dup2(slave, 1);
        ::dup2(slave, 2);
        if (slave > 2) ::close(slave);
        ::setenv("TERM", "xterm-256color", 1);
        ::unsetenv("NO_COLOR");
        child();
        ::_exit(0);
    }
    // The parent answers the start-up query at once and reads until the
    // child has gone (EIO once no process holds the slave but us).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool replied = false;
    bool exited = false;
    while (std::chrono::steady_clock::now() < end) {
        if (!exited && ::waitpid(pid, &out.status, WNOHANG) == pid) exited = true;
        struct pollfd p{master, POLLIN, 0};
        int r = ::poll(&p, 1, 20);
        if (r > 0) {
            char buf[4096];
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) out.output.append(buf, size_t(n));
            if (!replied && out.output.find("\x1b[c") != std::string::npos) {
                const std::string a = reply == Reply::kitty ? "\x1b[?0u\x1b[?1;2c" : "\x1b[?1;2c";
                (void)::write(master, a.data(), a.size());
                replied = true;
                if (answered) answered(pid);
            }
            if (n <= 0 && exited) break;
        } else if (exited) {
            break;
        }
    }
    if (!exited) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &out.status, 0);
        ADD_FAILURE() << "the child did not end";
    }
    ::tcgetattr(slave, &out.after);
    ::close(master);
    ::close(slave);
    return out;
}

// Runs the real terminal in a child on a fresh pseudo-terminal: the child
// opens it, draws once, then raises sig (ignoring it first when asked) and,
// when asked, waits for a key, as the program does between its steps.
// times: how often the signal is raised.
Outcome run_child(int sig, bool ignored_before, bool then_wait = false, int times = 1) {
    return on_pty([&] {
        if (ignored_before) ::signal(sig, SIG_IGN);
        try {
            auto term = open_unix_terminal();
            CellGrid grid{};
            for (auto& c : grid) c = Cell{'x', 0x1E};
            term->present(grid, CursorState{});
            for (int i = 0; i < times; ++i) ::raise(sig);
            (void)::write(1, "SURVIVED", 8);
            if (then_wait) {
                try {
                    term->read_key(5000);
                } catch (const ProgramExit& e) {
                    // The normal way out: what is open is put away here.
                    term.reset();
                    std::string left = "LEFT " + std::to_string(e.code);
                    (void)::write(1, left.data(), left.size());
                    if (quit_signal() == sig) end_by_signal(sig);
                    ::_exit(4);
                }
                ::_exit(5);
            }
        } catch (...) {
            ::_exit(3);
        }
    });
}

}  // namespace

TEST(UnixTerminal, EverySignalThatEndsTheProgramGivesTheTerminalBack) {
    const struct {
        int sig;
        const char* name;
    } cases[] = {
        {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"},     {SIGALRM, "SIGALRM"},
        {SIGPIPE, "SIGPIPE"}, {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = run_child(c.sig, false);
        ASSERT_TRUE(WIFSIGNALED(o.status)) << "status " << o.status;
        EXPECT_EQ(WTERMSIG(o.status), c.sig);
        std::size_t on = o.output.rfind("\x1b[?1049h");
        ASSERT_NE(on, std::string::npos);
        EXPECT_NE(o.output.find("\x1b[?1049l", on), std::string::npos) << "still on the alternate screen";
        EXPECT_TRUE(o.after.c_lflag & ICANON);
        EXPECT_TRUE(o.after.c_lflag & ECHO);
        EXPECT_TRUE(o.after.c_lflag & ISIG);
    }
}

// SIGTERM and SIGHUP are noted and end the program at its next wait for a
// key, through its normal way out, and then by the signal itself; a second
// one before that wait ends it at once, the terminal given back all the same.
TEST(UnixTerminal, TermAndHangUpLeaveThroughTheNormalWayOut) {
    const struct {
        int sig;
        const char* name;
        int times;
        bool normal_way;
    } cases[] = {
        {SIGTERM, "SIGTERM", 1, true},
        {SIGHUP, "SIGHUP", 1, true},
        {SIGTERM, "SIGTERM twice", 2, false},
        {SIGHUP, "SIGHUP twice", 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = run_child(c.sig, false, true, c.times);
        ASSERT_TRUE(WIFSIGNALED(o.status)) << "status " << o.status << "\n" << o.output;
        EXPECT_EQ(WTERMSIG(o.status), c.sig);
        EXPECT_EQ(o.output.find("SURVIVED") != std::string::npos, c.normal_way);
        if (c.normal_way) {
            EXPECT_NE(o.output.find("LEFT " + std::to_string(128 + c.sig)), std::string::npos);
        }
        std::size_t on = o.output.rfind("\x1b[?1049h");
        ASSERT_NE(on, std::string::npos);
        EXPECT_NE(o.output.find("\x1b[?1049l", on), std::string::npos) << "still on the alternate screen";
        EXPECT_TRUE(o.after.c_lflag & ICANON);
        EXPECT_TRUE(o.after.c_lflag & ECHO);
    }
}

TEST(UnixTerminal, ASignalIgnoredWhenTheProgramStartedStaysIgnored) {
    for (int sig : {SIGHUP, SIGUSR1, SIGPIPE, SIGALRM}) {
        SCOPED_TRACE(sig);
        Outcome o = run_child(sig, true);
        ASSERT_TRUE(WIFEXITED(o.status)) << "status " << o.status;
        EXPECT_EQ(WEXITSTATUS(o.status), 0);
        EXPECT_NE(o.output.find("SURVIVED"), std::string::npos);
    }
}

namespace {

void their_handler(int) {}
void previous_handler(int) {}

bool handler_is(int sig, void (*h)(int)) {
    struct sigaction now{};
    ::sigaction(sig, nullptr, &now);
    return !(now.sa_flags & SA_SIGINFO) && now.sa_handler == h;
}

void put_handler(int sig, void (*h)(int)) {
    struct sigaction sa{};
    sa.sa_handler = h;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
}

// The bytes from the last leave sequence (it starts with CAN) to the end.
std::string last_leave(const std::string& output) {
    std::size_t at = output.rfind('\x18');
    return at == std::string::npos ? std::string() : output.substr(at);
}

}  // namespace

// A handler that another part of the program put in while the terminal was
// open is left as it is when the terminal closes (and when the command
// prompt gives the terminal back): only where ours is still installed does
// the handler from before come back.
TEST(UnixTerminal, TheHandlersFromBeforeComeBackOnlyWhereOursAreStillInstalled) {
    Outcome o = on_pty([] {
        put_handler(SIGUSR2, previous_handler);
        put_handler(SIGUSR1, previous_handler);
        auto term = open_unix_terminal();
        put_handler(SIGUSR1, their_handler);   // someone else's, after ours
        term->suspend();
        put_handler(SIGINT, their_handler);    // the command prompt's run changed it
        term->resume();
        const bool int_kept = handler_is(SIGINT, their_handler);
        term.reset();
        std::string r = std::string("USR1 ") + (handler_is(SIGUSR1, their_handler) ? "theirs" : "lost") +
                        " USR2 " + (handler_is(SIGUSR2, previous_handler) ? "previous" : "not back") +
                        " INT " + (int_kept ? "theirs" : "lost") + " END";
        (void)::write(1, r.data(), r.size());
    });
    ASSERT_TRUE(WIFEXITED(o.status)) << "status " << o.status;
    EXPECT_NE(o.output.find("USR1 theirs USR2 previous INT theirs END"), std::string::npos) << o.output;
}

// A signal while the terminal rebuilds its sequences (after the start-up
// query found the kitty keyboard protocol, with the handlers installed)
// writes one whole leave sequence, the old or the new one, never a torn one
// and never two; the terminal is given back. The signal is sent at moments
// spread over the rebuild.
TEST(UnixTerminal, ASignalDuringTheRebuildOfTheSequencesWritesOneWholeLeaveSequence) {
    auto opened = [] {
        auto term = open_unix_terminal();
        ::usleep(1500 * 1000);   // the signal ends it here at the latest
    };
    // The two leave sequences, as a terminal that closes normally writes them.
    const std::string plain = last_leave(on_pty(opened, Reply::plain).output);
    const std::string kitty = last_leave(on_pty(opened, Reply::kitty).output);
    ASSERT_NE(plain, "");
    ASSERT_NE(kitty, plain);
    for (int delay_us = 0; delay_us < 2000; delay_us += 100) {
        SCOPED_TRACE(delay_us);
        Outcome o = on_pty(opened, Reply::kitty, [delay_us](pid_t pid) {
            if (delay_us) ::usleep(delay_us);
            ::kill(pid, SIGUSR1);
        });
        ASSERT_TRUE(WIFSIGNALED(o.status)) << "status " << o.status;
        EXPECT_EQ(WTERMSIG(o.status), SIGUSR1);
        const std::size_t on = o.output.rfind("\x1b[?1049h");
        ASSERT_NE(on, std::string::npos);
        const std::string after = o.output.substr(on);
        EXPECT_EQ(std::count(after.begin(), after.end(), '\x18'), 1) << "one leave sequence";
        const std::string leave = last_leave(after);
        EXPECT_TRUE(leave == plain || leave == kitty) << "a torn leave sequence";
        EXPECT_TRUE(o.after.c_lflag & ICANON);
        EXPECT_TRUE(o.after.c_lflag & ECHO);
    }
}
