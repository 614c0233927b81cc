/*
 * Keeps one process-wide note, empty until set; each new note replaces the last.
 */
#include "platform/exit.h"

namespace kova::platform {

namespace {
std::string g_note;
}

void set_exit_note(std::string_view note) { g_note = note; }
const std::string& exit_note() { return g_note; }

}  // namespace kova::platform
