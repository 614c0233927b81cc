// Running other programs and waiting for them, the environment and the
// program's own command tail.
//
// Two ways to run something, kept apart on purpose:
//   run_program()        an argument vector through fork/execvp; nothing is
//                        ever interpreted by a shell. Everything built from
//                        data (a report record, a file name) goes this way.
//   run_shell_command()  /bin/sh -c with a command string. Only for fixed
//                        command strings written into the program itself.
//
// The child gets the terminal as it is (the caller suspends the screen first
// when the child is interactive), the current directory, and no descriptor of
// ours beyond 0, 1 and 2: a data file's lock descriptor inherited by a
// program left running in the background would keep our record locks alive.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova::platform {

struct RunResult {
    bool started = false;  // false: the program could not be started
    int error = 0;         // errno of a failed start (ENOENT, EACCES, ...)
    int status = -1;       // exit code of the program; 128 + signal number
                           // when a signal ended it
};

enum class ChildIo {
    inherit,   // stdin, stdout, stderr are ours (the terminal)
    silent,    // all three on /dev/null (a spooler that chats on stdout)
};

// Runs argv[0] (searched on PATH when it holds no slash) with argv and waits.
// While it runs, SIGINT and SIGQUIT are ignored here (the child receives
// them, as the user meant it to), the way system() does it.
RunResult run_program(const std::vector<std::string>& argv, ChildIo io = ChildIo::inherit);

// Runs "/bin/sh -c command" in the current directory and waits. For the
// program's own fixed command strings only.
RunResult run_shell_command(const std::string& command, ChildIo io = ChildIo::inherit);

// The user's interactive shell: $SHELL when set and not blank, else /bin/sh.
std::string user_shell();

// Runs user_shell() interactively and waits until the user leaves it. The
// banner, when not empty, is written to the terminal just before the shell
// starts (the terminal must be suspended by the caller).
RunResult run_interactive_shell(std::string_view banner = {});

// The full path of an executable found on PATH, or nothing.
std::optional<std::string> find_on_path(std::string_view name);

// The environment as "NAME=value" entries, in the order the program got them.
std::vector<std::string> environment_entries();

// The directory of the running program's executable ("" when the system
// does not say).
std::string program_directory();
// Sets an environment variable for this program and the programs it starts,
// unless it is set already. False when it could not be set.
bool set_environment_default(const std::string& name, const std::string& value);

// Who this station is, for a log that several stations and users share:
// "USER@HOST[PID]", the user being the effective user's login name (its
// number when the system has no name for it).
std::string station_identity();

// The command tail: the arguments the program was started with, each one
// preceded by a blank (" -x file"), empty when there were none. Read from
// the kernel's record of the command line unless set_command_tail() fixed it
// (tests, or a main() that wants to hand it over itself).
std::string command_tail();
void set_command_tail(std::optional<std::string> tail);

}  // namespace kova::platform
