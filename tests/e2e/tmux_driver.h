// Driving a full-screen program in a private tmux server, for the
// end-to-end tests: start it at a fixed size, send keys, poll the screen.
// Every wait polls with a time limit; nothing sleeps a fixed time and hopes.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace kova::test {

struct RunResult {
    int status = -1;   // exit code, or 128 + signal
    std::string out;   // standard output
};

// Runs a program from an argument vector (no shell) and collects its
// standard output; standard error goes to the test's own. Safe from several
// threads at once: everything the child needs is made before the fork (a
// child of a threaded process that allocates can hang on a lock another
// thread held at the fork).
inline RunResult run_program(const std::vector<std::string>& argv) {
    RunResult r;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return r;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) ::dup2(devnull, STDIN_FILENO);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) r.out.append(buf, size_t(n));
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

class Tmux {
public:
    // tmux is installed.
    static bool available() { return run_program({"tmux", "-V"}).status == 0; }

    // A private server (its own socket and configuration) with one session
    // of cols x rows running argv. Without a status line, with no escape
    // delay of its own, extended keys on and tmux-256color as TERM.
    explicit Tmux(const std::vector<std::string>& argv, int cols = 80, int rows = 25) {
        char tmpl[] = "/tmp/kova-e2e-XXXXXX";
        if (::mkdtemp(tmpl)) dir_ = tmpl;
        static std::atomic<int> counter{0};
        socket_ = "kova-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        conf_ = dir_ + "/tmux.conf";
        std::ofstream(conf_) << "set -g status off\n"
                                "set -g escape-time 0\n"
                                "set -g extended-keys on\n"
                                "set -g default-terminal tmux-256color\n"
                                "set -g remain-on-exit on\n"
                                "set -g history-limit 0\n";
        std::vector<std::string> cmd = {"new-session", "-d", "-x", std::to_string(cols),
                                        "-y", std::to_string(rows), "--"};
        cmd.insert(cmd.end(), argv.begin(), argv.end());
        started_ = tmux(cmd).status == 0;
    }

    ~Tmux() {
        tmux({"kill-server"});
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    bool started() const { return started_; }
    // A private directory for the test's files, removed at the end.
    const std::string& dir() const { return dir_; }

    // Runs a tmux command against this server.
    RunResult tmux(std::vector<std::string> args) const {
        args.insert(args.begin(), {"tmux", "-L", socket_, "-f", conf_});
        return run_program(args);
    }

    // The screen as text (UTF-8), one line per row; with colours, tmux's
    // SGR sequences are kept.
    std::string capture(bool colours = false) const {
        std::vector<std::string> a = {"capture-pane", "-p"};
        if (colours) a.push_back("-e");
        return tmux(a).out;
    }

    // One row of the screen (1-based), without trailing blanks.
    std::string row(int n, bool colours = false) const {
        std::string s = capture(colours);
        size_t at = 0;
        for (int i = 1; i < n && at != std::string::npos; ++i) {
            at = s.find('\n', at);
            if (at != std::string::npos) ++at;
        }
        if (at == std::string::npos || at >= s.size()) return {};
        return s.substr(at, s.find('\n', at) - at);
    }

    // Polls until the screen holds text; false when time_ms passed first.
    bool wait_for(const std::string& text, int time_ms = 10000, bool colours = false) const {
        return wait_until([&] { return capture(colours).find(text) != std::string::npos; }, time_ms);
    }

    // Polls until a tmux format (display -p) gives value.
    bool wait_format(const std::string& format, const std::string& value, int time_ms = 10000) const {
        return wait_until([&] { return display(format) == value; }, time_ms);
    }

    template <class Pred>
    static bool wait_until(Pred pred, int time_ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(time_ms);
        for (;;) {
            if (pred()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
    }

    // Keys by tmux's names (Enter, Escape, BTab, F1, C-PageDown, KP*, M-a);
    // keys sent in one call arrive in one read.
    void keys(std::initializer_list<std::string> names) const {
        std::vector<std::string> a = {"send-keys"};
        a.insert(a.end(), names.begin(), names.end());
        tmux(a);
    }
    // Text typed as it stands.
    void type(const std::string& text) const { tmux({"send-keys", "-l", "--", text}); }
    // Exact bytes.
    void bytes(const std::string& raw) const {
        std::vector<std::string> a = {"send-keys", "-H"};
        char hex[3];
        for (unsigned char c : raw) {
            std::snprintf(hex, sizeof hex, "%02x", c);
            a.push_back(hex);
        }
        tmux(a);
    }

    // A tmux format of the pane: "#{cursor_x},#{cursor_y}", "#{alternate_on}".
    std::string display(const std::string& format) const {
        std::string s = tmux({"display-message", "-p", format}).out;
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        return s;
    }

    void resize(int cols, int rows) const {
        tmux({"resize-window", "-x", std::to_string(cols), "-y", std::to_string(rows)});
    }

private:
    std::string dir_, socket_, conf_;
    bool started_ = false;
};

}  // namespace kova::test
