/*
 * Starts other programs with fork and execvp, waits for them, and looks up facts about the
 * environment, the command line and the process itself. Both shell variants end in run_program,
 * which prepares its data, forks, learns over a pipe whether exec worked, reaps the child and
 * takes the terminal back. The lookups further down keep no state between calls except the fixed
 * command tail, which has to be set before command_tail() is called to have an effect.
 */
#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace kova::platform {

namespace {

// Signals whose disposition a child must not inherit from us: the terminal
// layer may ignore or catch some of them, and an ignored disposition survives
// exec.
constexpr int kResetSignals[] = {SIGINT, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN,
                                 SIGTTOU, SIGWINCH, SIGCHLD, SIGHUP, SIGTERM};

// Marks every descriptor from 3 up close-on-exec. Runs in the child between
// fork and exec, so only async-signal-safe calls.
void cloexec_from_3() {
    // One call covers the whole range; the loop below is the fallback for when the kernel refuses
    // it.
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    long max = sysconf(_SC_OPEN_MAX);
    // The limit can be unknown (-1) or huge, and one fcntl per number would then delay each start
    // noticeably.
    if (max < 0 || max > 65536) max = 65536;
    for (int fd = 3; fd < max; ++fd) {
        int flags = fcntl(fd, F_GETFD);
        if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

// Ignores SIGINT and SIGQUIT for the lifetime of the object (while a child
// runs in the foreground), restoring the previous handlers afterwards.
class IgnoreInterrupts {
public:
    IgnoreInterrupts() {
        struct sigaction ign {};
        ign.sa_handler = SIG_IGN;
        sigemptyset(&ign.sa_mask);
        sigaction(SIGINT, &ign, &old_int_);
        sigaction(SIGQUIT, &ign, &old_quit_);
    }
    ~IgnoreInterrupts() {
        sigaction(SIGINT, &old_int_, nullptr);
        sigaction(SIGQUIT, &old_quit_, nullptr);
    }
    IgnoreInterrupts(const IgnoreInterrupts&) = delete;
    IgnoreInterrupts& operator=(const IgnoreInterrupts&) = delete;

private:
    struct sigaction old_int_ {};
    struct sigaction old_quit_ {};
};

// Owns one descriptor, with -1 meaning none. Copying is disabled because two owners would close
// the same number twice, and by then it might belong to another file.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// An interactive shell may move the terminal's foreground process group to
// its own and, if it dies badly, leave it there: our next read would stop
// us with SIGTTIN. Take the terminal back when it was ours before.
void reclaim_terminal(bool was_foreground) {
    if (!was_foreground) return;
    if (tcgetpgrp(STDIN_FILENO) == getpgrp()) return;
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGTTOU);
    // Calling tcsetpgrp from a background group raises SIGTTOU, which would stop us here. With the
    // signal blocked the call goes through, and the old mask is put back right after.
    pthread_sigmask(SIG_BLOCK, &block, &old);
    tcsetpgrp(STDIN_FILENO, getpgrp());
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

RunResult run_program(const std::vector<std::string>& argv, ChildIo io) {
    RunResult result;
    if (argv.empty() || argv[0].empty()) {
        result.error = ENOENT;
        return result;
    }
    // Everything the child needs is prepared before fork: after it, only
    // async-signal-safe calls.
    std::vector<char*> args;
    // The pointers borrow the strings in argv, which outlive the call to execvp. The extra slot is
    // for the null pointer that ends the vector.
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    Fd null_fd(io == ChildIo::silent ? ::open("/dev/null", O_RDWR | O_CLOEXEC) : -1);
    if (io == ChildIo::silent) {
        if (null_fd.get() < 0) {
            result.error = errno;
            return result;
        }
    }

    // The exec error travels back through a close-on-exec pipe: end of file
    // means the exec succeeded.
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) {
        result.error = errno;
        return result;
    }
    Fd err_read(p[0]), err_write(p[1]);

    // Sampled before the fork, because afterwards the child may already have changed the
    // foreground group.
    const bool was_foreground =
        isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp();

    IgnoreInterrupts quiet;
    // Text still in our stdio buffers would otherwise appear after the child's own output.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        result.error = errno;
        return result;
    }
    if (pid == 0) {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        // Default dispositions come before the mask is opened, so a signal let through here never
        // meets a handler meant for the parent.
        for (int s : kResetSignals) sigaction(s, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // The copies dup2 makes do not carry close-on-exec, so they stay open in the new program
        // while the original goes away.
        if (null_fd.get() >= 0) {
            dup2(null_fd.get(), STDIN_FILENO);
            dup2(null_fd.get(), STDOUT_FILENO);
            dup2(null_fd.get(), STDERR_FILENO);
        }
        // Marking instead of closing keeps the error pipe usable until exec itself succeeds.
        cloexec_from_3();
        execvp(args[0], args.data());
        // Reached only when execvp failed. _exit skips the atexit handlers and stdio flushing that
        // belong to the parent.
        int e = errno;
        ssize_t w = write(err_write.get(), &e, sizeof e);
        (void)w;
        _exit(127);
    }
    // The parent's copy of the write end must go before the read below; while it is open, end of
    // file never comes and the read would block forever.
    err_write.reset();

    int exec_errno = 0;
    ssize_t n;
    do {
        n = read(err_read.get(), &exec_errno, sizeof exec_errno);
    } while (n < 0 && errno == EINTR);

    int wstatus = 0;
    pid_t w;
    // The child is reaped even when exec failed, since it exits with 127 and would otherwise
    // remain a zombie.
    do {
        w = waitpid(pid, &wstatus, 0);
    } while (w < 0 && errno == EINTR);
    reclaim_terminal(was_foreground);

    // A full int in the pipe is the child's errno, so started stays false and the 127 is not
    // reported as the program's exit code. After a successful exec the read returned 0.
    if (n == static_cast<ssize_t>(sizeof exec_errno)) {
        result.error = exec_errno;
        return result;
    }
    result.started = true;
    if (w < 0) {
        result.status = -1;
    } else if (WIFEXITED(wstatus)) {
        result.status = WEXITSTATUS(wstatus);
    } else if (WIFSIGNALED(wstatus)) {
        // A program killed by SIGKILL (9) gives 137, the number a shell would show.
        result.status = 128 + WTERMSIG(wstatus);
    }
    return result;
}

RunResult run_shell_command(const std::string& command, ChildIo io) {
    return run_program({"/bin/sh", "-c", command}, io);
}

std::string user_shell() {
    const char* s = std::getenv("SHELL");
    if (s != nullptr) {
        std::string_view v(s);
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
        // Only trailing blanks are dropped: "/bin/zsh " gives "/bin/zsh", and a value of blanks
        // alone falls through to the default.
        if (!v.empty()) return std::string(v);
    }
    return "/bin/sh";
}

RunResult run_interactive_shell(std::string_view banner) {
    if (!banner.empty()) {
        std::fwrite(banner.data(), 1, banner.size(), stdout);
        std::fflush(stdout);
    }
    return run_program({user_shell()});
}

std::optional<std::string> find_on_path(std::string_view name) {
    if (name.empty()) return std::nullopt;
    auto executable = [](const std::string& path) {
        // The regular file test is needed because directories usually carry execute permission and
        // would pass access().
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
               access(path.c_str(), X_OK) == 0;
    };
    // A name with a slash is a path already and is tested as it stands, without consulting PATH.
    if (name.find('/') != std::string_view::npos) {
        std::string p(name);
        if (executable(p)) return p;
        return std::nullopt;
    }
    const char* env = std::getenv("PATH");
    std::string_view path = env != nullptr ? env : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        std::size_t colon = path.find(':');
        // Without a colon, substr takes the rest of the string. An empty element means the current
        // directory: "/bin::/usr/bin" tries "./name" second, and a trailing colon adds the same at
        // the end.
        std::string_view dir = path.substr(0, colon);
        std::string candidate = dir.empty() ? std::string(".") : std::string(dir);
        candidate += '/';
        candidate += name;
        if (executable(candidate)) return candidate;
        if (colon == std::string_view::npos) break;
        path.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

std::vector<std::string> environment_entries() {
    std::vector<std::string> out;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) out.emplace_back(*e);
    return out;
}

namespace {
// Kept optional so that a tail fixed as empty differs from none fixed, which reads the kernel's
// record.
std::optional<std::string> g_fixed_tail;
}

void set_command_tail(std::optional<std::string> tail) { g_fixed_tail = std::move(tail); }

std::string command_tail() {
    if (g_fixed_tail) return *g_fixed_tail;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // NUL-separated arguments; the first is the program's own name.
    std::string tail;
    std::size_t pos = all.find('\0');
    // Also the way out when the record could not be read, since the string is then empty.
    if (pos == std::string::npos) return tail;
    ++pos;
    // From "prog", "-x" and "file", each ended by NUL, this builds " -x file". An empty argument
    // adds just its blank, and blanks inside an argument are not quoted.
    while (pos < all.size()) {
        std::size_t end = all.find('\0', pos);
        if (end == std::string::npos) end = all.size();
        tail += ' ';
        tail.append(all, pos, end - pos);
        pos = end + 1;
    }
    return tail;
}

std::string program_directory() {
    char buf[4096];
    // readlink writes no terminating NUL, so the string is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string path(buf, static_cast<std::size_t>(n));
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    // "/opt/app/prog" gives "/opt/app"; a program directly under the root gives "/" instead of an
    // empty string, which stands for unknown.
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool set_environment_default(const std::string& name, const std::string& value) {
    if (name.empty() || name.find('=') != std::string::npos) return false;
    // The 0 tells setenv not to overwrite, so a variable that is already set keeps its value and
    // the result is still true.
    return ::setenv(name.c_str(), value.c_str(), 0) == 0;
}

std::string station_identity() {
    std::string user;
    const uid_t uid = ::geteuid();
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buf[4096];
    // The name points into buf, so it is copied into user before the function returns.
    if (::getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name && *found->pw_name)
        user = found->pw_name;
    else
        user = std::to_string(uid);
    // Zero filling and passing one byte less keep the name terminated even if gethostname cuts it
    // short.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || !host[0]) std::strcpy(host, "localhost");
    return user + "@" + host + "[" + std::to_string(::getpid()) + "]";
}

}  // namespace kova::platform
