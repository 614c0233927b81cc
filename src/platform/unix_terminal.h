// The real terminal: the controlling terminal of the program in raw mode on
// its alternate screen, the 80x25 grid drawn at its top left, keys decoded
// from what it sends. The terminal is given back as it was on every way out:
// the destructor, exit(), and every signal whose default action ends the
// program (SIGINT, SIGQUIT, SIGABRT, the fault signals, SIGPIPE, SIGALRM,
// SIGUSR1 and the like) restore it before the signal takes its course;
// SIGTSTP gives it back while stopped. A signal ignored when the program
// started stays ignored (SIGTERM and the faults excepted).
//
// SIGTERM and SIGHUP (the terminal or the link to it closed) end the program
// through its normal way out instead: the next wait for a key throws
// ProgramExit, so everything on the way out is put away as on Esc (a
// reservation is taken back, the files are closed) before end_by_signal()
// lets the signal take its course. A second one ends the program at once.
#pragma once
#include <memory>

#include "platform/terminal.h"

namespace kova::platform {

// Opens the terminal on standard input and output. Throws
// std::runtime_error with a message for the user when they are not a
// terminal (or another real terminal is already open).
std::unique_ptr<Terminal> open_unix_terminal();

// Gives the terminal back now (cooked mode, normal screen, key modes off);
// safe from a signal handler and when no terminal is open. For fatal paths
// that cannot unwind.
void restore_terminal_now() noexcept;

// The signal (SIGTERM, SIGHUP) that asked the program to end, 0 when none.
int quit_signal() noexcept;
// Ends the process by that signal, as it would have ended at once without
// the normal way out (the parent sees the signal); at the very end of main.
[[noreturn]] void end_by_signal(int sig) noexcept;

// The escape delay: how long after a lone Esc (or an unfinished sequence)
// the decoder waits for the rest before taking it as it stands.
constexpr int kEscDelayMs = 25;

// How long an escape sequence already begun past its introducer (or a
// UTF-8 character begun) may take to be completed: a slow link can split a
// key or a reply, and taking its first part alone would lose the key or
// type the rest of the reply as keys.
constexpr int kSequenceDelayMs = 300;

// How long the start-up query of the terminal's keyboard modes waits for
// its answer.
constexpr int kQueryWaitMs = 200;

}  // namespace kova::platform
