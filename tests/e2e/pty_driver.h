// A pseudo-terminal for the end-to-end tests that play the terminal
// themselves: the master end opened at a size, and the child's side (a
// session of its own with the slave as controlling terminal and standard
// input, output and error, TERM naming xterm with 256 colours).
#pragma once
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace kova::test {

// The master end (-1 on failure); slave_name receives the slave's path.
inline int open_pty_master(int rows, int cols, std::string& slave_name) {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) return -1;
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        ::close(master);
        return -1;
    }
    slave_name = ::ptsname(master);
    struct winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ::ioctl(master, TIOCSWINSZ, &ws);
    return master;
}

// In a child just forked: a new session on the slave, as a terminal's
// program starts.
inline void become_pty_child(const std::string& slave_name) {
    ::setsid();
    int fd = ::open(slave_name.c_str(), O_RDWR);   // the controlling terminal
    ::dup2(fd, 0);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::setenv("TERM", "xterm-256color", 1);
    ::unsetenv("NO_COLOR");
}

}  // namespace kova::test
