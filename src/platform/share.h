// Where the files the programs ship with (the help file PROB.HLP and the
// sample site scripts under demo/) are found: a directory laid out like the
// source tree's data/.
#pragma once
#include <string>

namespace kova::platform {

// $KOVA_SHARE when set; else share/kova of the installation the running
// program belongs to (found from the program's own location, bin/../share/kova
// as installed); else, for a program run from its build directory, the
// data/ folder of the source tree it was built from. "" when none exists.
std::string share_directory();

// A file of the data directory (the current directory) by its name when it
// is there, else the shipped one of that name when there is one, else the
// name itself (so that a message names the file that was looked for).
std::string local_or_shipped(const std::string& name);

}  // namespace kova::platform
