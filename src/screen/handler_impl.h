// Internal to the screen handler's parts: the record of an open screen
// (open_screen.h) and the lookup of help texts in the help file
// (format: docs/HELP-FORMAT.md).
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "screen/handler.h"
#include "screen/open_screen.h"

namespace kova::screen {

struct HelpTopic {
    std::string title;
    std::vector<std::string> lines;
    std::string problem;   // why the file could not be read (unreadable)
};
// unreadable: the help file is there but is not a regular file, is too
// large, or refuses reading; nothing of it is read.
enum class HelpLookup { found, no_file, no_topic, unreadable };
HelpLookup find_help(const std::string& file, std::string_view name, HelpTopic& out);

}  // namespace kova::screen
