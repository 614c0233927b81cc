// The real terminal on a pseudo-terminal: every signal that ends the program
// gives the terminal back (normal screen, cooked mode) before the signal
// takes its course.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "platform/unix_terminal.h"

using namespace kova::platform;

namespace {

struct Outcome {
    int status = 0;          // waitpid status of the child
    std::string output;      // everything it wrote to the terminal
    struct termios after {}; // the terminal's settings once it was gone
};

// Runs the real terminal in a child on a fresh pseudo-terminal: the child
// opens it, draws once, then raises sig (ignoring it first when asked).
Outcome run_child(int sig, bool ignored_before) {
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
        if (ignored_before) ::signal(sig, SIG_IGN);
        try {
            auto term = open_unix_terminal();
            CellGrid grid{};
            for (auto& c : grid) c = Cell{'x', 0x1E};
            term->present(grid, CursorState{});
            ::raise(sig);
            (void)::write(1, "SURVIVED", 8);
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    // The parent answers the start-up query at once and reads until the
    // child has gone (EIO once no process holds the slave but us).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool answered = false;
    bool exited = false;
    while (std::chrono::steady_clock::now() < end) {
        if (!exited && ::waitpid(pid, &out.status, WNOHANG) == pid) exited = true;
        struct pollfd p{master, POLLIN, 0};
        int r = ::poll(&p, 1, 20);
        if (r > 0) {
            char buf[4096];
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) out.output.append(buf, size_t(n));
            if (!answered && out.output.find("\x1b[c") != std::string::npos) {
                (void)::write(master, "\x1b[?1;2c", 7);
                answered = true;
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

}  // namespace

TEST(UnixTerminal, EverySignalThatEndsTheProgramGivesTheTerminalBack) {
    const struct {
        int sig;
        const char* name;
    } cases[] = {
        {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"},   {SIGUSR1, "SIGUSR1"},     {SIGUSR2, "SIGUSR2"},
        {SIGALRM, "SIGALRM"}, {SIGPIPE, "SIGPIPE"}, {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},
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

TEST(UnixTerminal, ASignalIgnoredWhenTheProgramStartedStaysIgnored) {
    for (int sig : {SIGHUP, SIGUSR1, SIGPIPE, SIGALRM}) {
        SCOPED_TRACE(sig);
        Outcome o = run_child(sig, true);
        ASSERT_TRUE(WIFEXITED(o.status)) << "status " << o.status;
        EXPECT_EQ(WEXITSTATUS(o.status), 0);
        EXPECT_NE(o.output.find("SURVIVED"), std::string::npos);
    }
}
