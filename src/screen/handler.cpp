#include "screen/handler.h"

#include <stdexcept>

namespace kova::screen {

namespace {
Handler* g_handler = nullptr;
}  // namespace

Handler& handler() {
    if (!g_handler) throw std::logic_error("no screen handler installed");
    return *g_handler;
}
bool has_handler() { return g_handler != nullptr; }

UseHandler::UseHandler(Handler& h) : previous_(g_handler) { g_handler = &h; }
UseHandler::~UseHandler() { g_handler = previous_; }

Handler::Handler(platform::Terminal& term)
    : CellBuffer(term),
      Keyboard(term, static_cast<CellBuffer&>(*this)),
      WindowStack(static_cast<CellBuffer&>(*this)),
      FieldCycle(static_cast<CellBuffer&>(*this), static_cast<Keyboard&>(*this), static_cast<WindowStack&>(*this)) {
    // The stop's help, else its screen's; a screen that names none (a
    // message box) shows the help of the screen beneath it.
    set_help_hook([this](Code) {
        if (in_help_) return false;
        show_help(help_name());
        return true;
    });
}

Handler::~Handler() {
    if (g_handler == this) g_handler = nullptr;
}

void Handler::set_help_file(std::string path) { help_file_ = std::move(path); }

}  // namespace kova::screen
