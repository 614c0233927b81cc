// The one way out of the program for fatal paths: GODOS throws ProgramExit,
// main() catches it, restores the terminal, closes the files and returns the
// code. Tests catch it to see the exit code.
#pragma once
#include <stdexcept>
#include <string>
#include <string_view>

namespace kova::platform {

struct ProgramExit {
    int code;
};

// A fatal path's last word ("TRCODE File not found!  Exiting to DOS..."): shown
// on the screen first, and printed by main once the terminal is given back,
// since leaving the alternate screen takes the message away with it.
void set_exit_note(std::string_view note);
const std::string& exit_note();

// Thrown by the headless terminal when a test's script of keys is used up, so
// that a wrong expectation ends the run instead of blocking.
struct ScriptEnded : std::runtime_error {
    ScriptEnded() : std::runtime_error("headless terminal: script of keys ran out") {}
};

}  // namespace kova::platform
