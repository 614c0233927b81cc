#include "platform/unix_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>

#include "platform/clock.h"
#include "platform/exit.h"
#include "platform/key_decoder.h"
#include "platform/renderer.h"
#include "platform/terminfo.h"

namespace kova::platform {
namespace {

// ---------------------------------------------------------------------------
// State the signal handlers use. Only plain data and lock-free atomics; the
// handlers call nothing but write(), tcsetattr(), sigaction(), sigprocmask()
// and raise(), which are async-signal-safe.
//
// The sequences that put our modes on and take them off are kept in two
// slots each: a rebuild (after the start-up query, with the handlers already
// installed) writes the slot not in use and then publishes it, so a handler
// that interrupts the rebuild writes the whole old sequence, never a torn
// one. Which of the program and a handler gives the terminal back is decided
// by one exchange on `active`, so it is given back exactly once.

constexpr size_t kSeqMax = 512;

struct Seq {
    char bytes[kSeqMax];
    size_t len = 0;
};

static_assert(std::atomic<int>::is_always_lock_free, "the signal handlers need a lock-free atomic int");

struct SignalState {
    std::atomic<int> active{0};         // our modes are on the terminal
    volatile sig_atomic_t open = 0;     // a UnixTerminal exists
    int in_fd = STDIN_FILENO;
    int out_fd = STDOUT_FILENO;
    int wake_fd = -1;                   // write end of the self-pipe
    struct termios cooked {};
    struct termios raw {};
    Seq leave[2];
    Seq enter[2];
    std::atomic<int> shown{0};          // the slot of leave and enter in force
};
SignalState g;

void write_raw(int fd, const char* p, size_t n) noexcept {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                struct pollfd pf{fd, POLLOUT, 0};
                ::poll(&pf, 1, 100);
                continue;
            }
            return;   // the terminal is gone: nothing more to do
        }
        p += w;
        n -= size_t(w);
    }
}

void leave_modes() noexcept {
    if (g.active.exchange(0) == 0) return;
    const Seq& s = g.leave[g.shown.load(std::memory_order_acquire)];
    write_raw(g.out_fd, s.bytes, s.len);
    ::tcsetattr(g.in_fd, TCSADRAIN, &g.cooked);
}

// Marked active before anything is changed: a signal from the first step on
// gives the terminal back (the leave sequence is harmless on a terminal only
// half set up), where one between the steps and a late mark would leave it raw.
void enter_modes() noexcept {
    g.active.store(1);
    ::tcsetattr(g.in_fd, TCSADRAIN, &g.raw);
    const Seq& s = g.enter[g.shown.load(std::memory_order_acquire)];
    write_raw(g.out_fd, s.bytes, s.len);
}

void wake(char why) noexcept {
    if (g.wake_fd >= 0) {
        int saved = errno;
        // A full pipe already holds a wake up: nothing is lost.
        const ssize_t n = ::write(g.wake_fd, &why, 1);
        (void)n;
        errno = saved;
    }
}

// Signals that end the program: the terminal is given back, the previous
// disposition put back, and the signal raised again; it is delivered when
// the handler returns (a fault signal simply recurs).
// Every signal whose default action ends the process is here, so that none
// leaves the terminal raw on the alternate screen.
constexpr int kFatalSignals[] = {SIGTERM, SIGHUP,    SIGINT,  SIGQUIT, SIGABRT, SIGSEGV,
                                 SIGBUS,  SIGFPE,    SIGILL,  SIGUSR1, SIGUSR2, SIGALRM,
                                 SIGPIPE, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGSYS};
struct sigaction g_previous[NSIG];
bool g_installed[NSIG];

void on_fatal(int sig, siginfo_t* info, void*) {
    int saved = errno;
    leave_modes();
    ::sigaction(sig, &g_previous[sig], nullptr);
    g_installed[sig] = false;
    // A real fault recurs by itself when the handler returns, and reaches
    // the previous handler (a sanitizer's, say) with its own details; a sent
    // signal is sent again.
    bool fault = (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL) &&
                 info != nullptr && info->si_code > 0;
    if (!fault) ::raise(sig);
    errno = saved;
}

// SIGTERM and SIGHUP: noted, and the input wait woken; the program leaves
// through its normal way out from there (see quit_signal). A second one
// (the program did not get to a wait soon enough) ends it as the other
// fatal signals do.
volatile sig_atomic_t g_quit = 0;
constexpr int kQuitSignals[] = {SIGTERM, SIGHUP};

void on_quit(int sig, siginfo_t* info, void* ctx) {
    if (g_quit != 0) return on_fatal(sig, info, ctx);
    int saved = errno;
    g_quit = sig;
    struct sigaction sa{};
    sa.sa_sigaction = on_fatal;
    sa.sa_flags = SA_RESTART | SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
    wake('q');
    errno = saved;
}

bool is_quit_signal(int sig) {
    for (int q : kQuitSignals)
        if (q == sig) return true;
    return false;
}

void on_winch(int) { wake('w'); }

void on_tstp(int) {
    int saved = errno;
    bool was_active = g.active.load() != 0;
    leave_modes();
    // Stop for real: default action, unblocked.
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    struct sigaction mine{};
    ::sigaction(SIGTSTP, &dfl, &mine);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(SIGTSTP);
    // Continued.
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
    ::sigaction(SIGTSTP, &mine, nullptr);
    if (was_active) enter_modes();
    wake('c');
    errno = saved;
}

void on_cont(int) { wake('c'); }

// While the terminal is handed to another program, Ctrl-C and Ctrl-\ go to
// the whole foreground process group: they are meant for that program, not
// for us. A handler that does nothing (rather than SIG_IGN) is reset to the
// default in the program started, so it can still be interrupted.
void on_ignored(int) {}

void install(int sig, void (*handler)(int), void (*action)(int, siginfo_t*, void*) = nullptr) {
    struct sigaction sa{};
    if (action) {
        sa.sa_sigaction = action;
        sa.sa_flags = SA_RESTART | SA_SIGINFO;
    } else {
        sa.sa_handler = handler;
        sa.sa_flags = SA_RESTART;
    }
    sigemptyset(&sa.sa_mask);
    struct sigaction old{};
    ::sigaction(sig, nullptr, &old);
    // A signal ignored when the program started (nohup, a parent that ignores
    // SIGPIPE) stays ignored; only SIGTERM and the faults are always caught.
    const bool always = sig == SIGTERM || sig == SIGABRT || sig == SIGSEGV || sig == SIGBUS ||
                        sig == SIGFPE || sig == SIGILL;
    if (old.sa_handler == SIG_IGN && !always) return;
    ::sigaction(sig, &sa, &g_previous[sig]);
    g_installed[sig] = true;
}

// Is one of our handlers the disposition of sig now? Another part of the
// program (or a library, a sanitizer) may have put its own in meanwhile;
// that one is left alone.
bool ours_now(int sig) {
    struct sigaction now{};
    if (::sigaction(sig, nullptr, &now) != 0) return false;
    if (now.sa_flags & SA_SIGINFO) return now.sa_sigaction == on_fatal || now.sa_sigaction == on_quit;
    return now.sa_handler == on_winch || now.sa_handler == on_tstp || now.sa_handler == on_cont ||
           now.sa_handler == on_ignored;
}

// Replaces our handler of sig by sa, when ours is still the one in force.
void replace_ours(int sig, const struct sigaction& sa) {
    if (g_installed[sig] && ours_now(sig)) ::sigaction(sig, &sa, nullptr);
}

void uninstall_all() {
    for (int sig = 1; sig < NSIG; ++sig)
        if (g_installed[sig]) {
            replace_ours(sig, g_previous[sig]);
            g_installed[sig] = false;
        }
}

void at_exit() { leave_modes(); }

void copy_seq(const std::string& s, Seq& dst) {
    dst.len = std::min(s.size(), kSeqMax);
    std::memcpy(dst.bytes, s.data(), dst.len);
}

// Writes both sequences into the slots not in use, then makes them the ones
// in force (see SignalState).
void publish_sequences(const std::string& enter, const std::string& leave) {
    const int next = 1 - g.shown.load(std::memory_order_relaxed);
    copy_seq(enter, g.enter[next]);
    copy_seq(leave, g.leave[next]);
    g.shown.store(next, std::memory_order_release);
}

struct termios make_raw(const struct termios& t) {
    struct termios r = t;
    r.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    r.c_oflag &= ~tcflag_t(OPOST);
    r.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    r.c_cflag &= ~tcflag_t(CSIZE | PARENB);
    r.c_cflag |= CS8;
    r.c_cc[VMIN] = 1;
    r.c_cc[VTIME] = 0;
    return r;
}

std::string or_default(const std::string& s, const char* def) { return s.empty() ? def : s; }

// ---------------------------------------------------------------------------

class UnixTerminal final : public Terminal {
public:
    UnixTerminal() {
        if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO))
            throw std::runtime_error(
                "kova: standard input and output must be a terminal (run it from a terminal window)");
        if (g.open) throw std::runtime_error("kova: the terminal is already open");

        caps_ = load_terminfo(nullptr);
        RendererOptions ro;
        const char* no_color = std::getenv("NO_COLOR");
        // A terminfo entry without 8 colours (vt100: none) is a monochrome
        // terminal; a terminal without an entry is taken to have 8.
        if ((no_color && *no_color) || (caps_.found && caps_.colors < 8)) ro.colors = ColorMode::mono;
        else ro.colors = caps_.colors >= 16 ? ColorMode::sixteen : ColorMode::eight;
        ro.scroll_by_count = caps_.found ? caps_.scroll_by_count : true;
        std::string cnorm = or_default(caps_.cnorm, "\x1b[?25h");
        ro.cursor_hidden = or_default(caps_.civis, "\x1b[?25l");
        if (!caps_.found) {
            ro.cursor_underline = "\x1b[?25h\x1b[4 q";
            ro.cursor_block = "\x1b[?25h\x1b[2 q";
        } else if (!caps_.cursor_underline.empty()) {
            ro.cursor_underline = cnorm + caps_.cursor_underline;
            ro.cursor_block = cnorm + caps_.cursor_block;
        } else {
            ro.cursor_underline = cnorm;
            ro.cursor_block = or_default(caps_.cvvis, cnorm.c_str());
        }
        renderer_ = Renderer(ro);
        decoder_ = KeyDecoder(caps_.keys);

        if (::tcgetattr(STDIN_FILENO, &g.cooked) != 0)
            throw std::runtime_error(std::string("kova: cannot read the terminal settings: ") +
                                     std::strerror(errno));
        g.raw = make_raw(g.cooked);
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            throw std::runtime_error(std::string("kova: pipe: ") + std::strerror(errno));
        wake_r_ = fds[0];
        g.wake_fd = fds[1];
        build_sequences();

        static bool registered = false;
        if (!registered) {
            std::atexit(at_exit);
            registered = true;
        }
        for (int sig : kFatalSignals) install(sig, nullptr, is_quit_signal(sig) ? on_quit : on_fatal);
        install(SIGWINCH, on_winch);
        install(SIGTSTP, on_tstp);
        install(SIGCONT, on_cont);
        g.open = 1;

        try {
            enter_modes();
            query_keyboard();
            update_size();
        } catch (...) {
            shut_down();
            throw;
        }
    }

    ~UnixTerminal() override { shut_down(); }

    void present(const CellGrid& grid, const CursorState& cursor) override {
        last_grid_ = grid;
        last_cursor_ = cursor;
        have_grid_ = true;
        draw();
    }

    void scrolled(int top, int bottom, int n) override {
        if (!too_small_) renderer_.scrolled(top, bottom, n);
    }

    key::Code read_key(int timeout_ms) override {
        const int64_t start = monotonic_ms();
        bool polled = false;   // looked for input at least once
        for (;;) {
            if (g_quit) quit();
            if (!queue_.empty() && !too_small_) {
                key::Code k = queue_.front();
                queue_.pop_front();
                return k;
            }
            if (key::Code k = decoder_.next()) {
                // While the screen cannot be shown, keys are not acted on
                // blind: they are dropped, except Esc and Ctrl-C, which end
                // the program the orderly way (the notice says so).
                if (!too_small_) return k;
                if (k == key::ESC || k == key::ctrl('C')) {
                    set_exit_note("the terminal has " + std::to_string(cols_) + " columns and " +
                                  std::to_string(rows_) + " rows; KOVA needs at least 80 by 25");
                    leave_modes();
                    throw ProgramExit{1};
                }
                continue;
            }
            const int64_t now = monotonic_ms();
            int wait = -1;
            if (timeout_ms >= 0) {
                int64_t left = start + timeout_ms - now;
                if (left <= 0 && polled) return 0;
                wait = int(std::max<int64_t>(left, 0));
            }
            if (decoder_.pending()) {
                // The escape delay runs from the last byte, whatever the
                // caller's own time limit.
                const int delay = decoder_.pending_sequence() ? kSequenceDelayMs : kEscDelayMs;
                int64_t esc_left = last_input_ms_ + delay - now;
                if (esc_left <= 0) {
                    decoder_.timeout();
                    continue;
                }
                if (wait < 0 || wait > esc_left) wait = int(esc_left);
            }
            wait_input(wait);
            polled = true;
        }
    }

    void bell() override { write_raw(g.out_fd, "\a", 1); }

    void suspend() override {
        leave_modes();
        // What the child writes starts on a clear screen with the cursor on
        // the last row, as at a command prompt: no output of an earlier shell
        // or script shows, and its own scrolls up from the bottom.
        update_size();
        const std::string clear = "\x1b[H\x1b[2J\x1b[" + std::to_string(std::max(rows_, 1)) + ";1H";
        write_raw(g.out_fd, clear.data(), clear.size());
        for (int sig : {SIGINT, SIGQUIT}) {
            struct sigaction sa{};
            sa.sa_handler = on_ignored;
            sigemptyset(&sa.sa_mask);
            replace_ours(sig, sa);
        }
    }

    void resume() override {
        for (int sig : {SIGINT, SIGQUIT}) {
            struct sigaction sa{};
            sa.sa_sigaction = on_fatal;
            sigemptyset(&sa.sa_mask);
            sa.sa_flags = SA_RESTART | SA_SIGINFO;
            replace_ours(sig, sa);
        }
        if (!g.active.load()) enter_modes();
        update_size();
        renderer_.invalidate();
        notice_shown_ = false;
    }

private:
    // A quit signal came: the program leaves through its normal way out.
    [[noreturn]] void quit() {
        leave_modes();
        throw ProgramExit{128 + int(g_quit)};
    }

    void shut_down() {
        leave_modes();
        uninstall_all();
        g.open = 0;
        int w = g.wake_fd;
        g.wake_fd = -1;
        ::close(w);
        ::close(wake_r_);
    }

    // The byte strings that put our modes on and take them off again.
    void build_sequences() {
        // A terminal without an alternate screen (the Linux console) is
        // cleared on the way out instead, so no screen of ours stays behind.
        const bool no_alt_screen = caps_.found && caps_.smcup.empty();
        std::string enter = no_alt_screen ? std::string() : or_default(caps_.smcup, "\x1b[?1049h");
        enter += or_default(caps_.smkx, "\x1b[?1h\x1b=");
        if (kitty_) enter += "\x1b[>1u";
        enter += "\x1b[>4;2m";   // xterm modifyOtherKeys; tmux extended keys
        // CAN first: it ends any sequence a signal may have cut in two.
        std::string leave = "\x18\x1b[0m\x1b[r";
        if (kitty_) leave += "\x1b[<u";   // popped before the screen it was pushed on
        leave += "\x1b[>4m";
        leave += or_default(caps_.rmkx, "\x1b[?1l\x1b>");
        leave += or_default(caps_.cnorm, "\x1b[?25h");
        leave += caps_.found ? caps_.cursor_reset : std::string("\x1b[0 q");
        leave += no_alt_screen ? std::string("\x1b[H\x1b[2J") : or_default(caps_.rmcup, "\x1b[?1049l");
        publish_sequences(enter, leave);
    }

    // Asks for the kitty keyboard protocol (CSI ? u) and, as a fence, for the
    // primary device attributes, which every terminal answers. A kitty reply
    // before the DA1 reply means the protocol is there. Keys typed meanwhile
    // are kept.
    void query_keyboard() {
        constexpr std::string_view query = "\x1b[?u\x1b[c";
        write_raw(g.out_fd, query.data(), query.size());
        const int64_t end = monotonic_ms() + kQueryWaitMs;
        while (decoder_.replies().da1 == 0) {
            while (key::Code k = decoder_.next()) queue_.push_back(k);
            if (decoder_.replies().da1 != 0) break;
            int64_t left = end - monotonic_ms();
            if (left <= 0) break;
            // What is left unfinished at the end is decided by read_key,
            // after its own delays.
            wait_input(int(left));
        }
        while (key::Code k = decoder_.next()) queue_.push_back(k);
        if (decoder_.replies().kitty_flags >= 0 && decoder_.replies().da1 > 0) {
            // The way out learns to pop the flags before they are pushed, so
            // a signal in between cannot leave them on.
            kitty_ = true;
            build_sequences();
            write_raw(g.out_fd, "\x1b[>1u", 5);
        }
    }

    // Waits up to wait_ms (negative: no limit) for input or a signal's wake
    // up; feeds what came to the decoder. Returns 0 when the time ran out.
    int wait_input(int wait_ms) {
        struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_r_, POLLIN, 0}};
        int r = ::poll(fds, 2, wait_ms);
        if (r < 0) return errno == EINTR ? 1 : 0;
        if (r == 0) return 0;
        if (fds[1].revents & POLLIN) handle_wake();
        if (g_quit) quit();
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[4096];
            ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n > 0) {
                decoder_.feed(std::string_view(buf, size_t(n)));
                last_input_ms_ = monotonic_ms();
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                // The terminal went away: end the program the orderly way.
                leave_modes();
                throw ProgramExit{1};
            }
        }
        return 1;
    }

    void handle_wake() {
        char buf[64];
        bool redraw = false, cont = false;
        ssize_t n;
        while ((n = ::read(wake_r_, buf, sizeof buf)) > 0)
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] == 'q') continue;   // the program is ending: nothing to draw
                redraw = true;
                if (buf[i] == 'c') cont = true;
            }
        if (cont && g.active.load()) ::tcsetattr(g.in_fd, TCSADRAIN, &g.raw);   // a shell may have changed it
        if (redraw && g.active.load()) {
            update_size();
            renderer_.invalidate();
            notice_shown_ = false;
            draw();
        }
    }

    void update_size() {
        struct winsize ws{};
        if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
            rows_ = ws.ws_row;
            cols_ = ws.ws_col;
        } else {
            rows_ = ROWS;
            cols_ = COLS;
        }
        bool small = rows_ < ROWS || cols_ < COLS;
        if (small != too_small_) {
            too_small_ = small;
            renderer_.invalidate();
            notice_shown_ = false;
        }
    }

    void draw() {
        if (!g.active.load()) return;
        if (too_small_) {
            if (!notice_shown_) show_notice();
            return;
        }
        if (!have_grid_) return;
        out_.clear();
        renderer_.render(last_grid_, last_cursor_, out_);
        write_raw(g.out_fd, out_.data(), out_.size());
    }

    // A terminal smaller than the screen: a notice, until it is resized.
    void show_notice() {
        std::string text = "KOVA needs a terminal of at least 80 columns and 25 rows; this one has " +
                           std::to_string(cols_) + " columns and " + std::to_string(rows_) +
                           " rows. Please enlarge the window, or press Esc or Ctrl-C to leave.";
        std::string out = "\x1b[0m\x1b[r\x1b[H\x1b[2J";
        out += or_default(caps_.civis, "\x1b[?25l");
        // Word-wrapped to the width there is.
        size_t width = size_t(std::max(cols_, 10));
        size_t line = 0;
        int row = 1;
        size_t i = 0;
        while (i < text.size() && row <= rows_) {
            size_t j = text.find(' ', i);
            if (j == std::string::npos) j = text.size();
            size_t word = j - i;
            if (line > 0 && line + 1 + word > width) {
                out += "\r\n";
                ++row;
                line = 0;
            } else if (line > 0) {
                out += ' ';
                ++line;
            }
            out.append(text, i, std::min(word, width));
            line += std::min(word, width);
            i = j + 1;
        }
        write_raw(g.out_fd, out.data(), out.size());
        notice_shown_ = true;
    }

    TermCaps caps_;
    Renderer renderer_;
    KeyDecoder decoder_;
    std::deque<key::Code> queue_;   // keys that arrived during the start-up query
    std::string out_;
    CellGrid last_grid_{};
    CursorState last_cursor_{};
    bool have_grid_ = false;
    bool kitty_ = false;
    bool too_small_ = false;
    bool notice_shown_ = false;
    int rows_ = ROWS, cols_ = COLS;
    int wake_r_ = -1;
    int64_t last_input_ms_ = 0;
};

}  // namespace

std::unique_ptr<Terminal> open_unix_terminal() { return std::make_unique<UnixTerminal>(); }

void restore_terminal_now() noexcept { leave_modes(); }

int quit_signal() noexcept { return int(g_quit); }

void end_by_signal(int sig) noexcept {
    leave_modes();
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);   // a signal the process may not die of
}

}  // namespace kova::platform
