#include "shell/procedures.h"

#include <array>
#include <stdexcept>
#include <string>
#include <utility>

#include "library/messages.h"
#include "reference/reference.h"

namespace kova::shell {

namespace {

struct Entry {
    std::string_view name;
    Procedure run;
};

// The table. A subsystem that arrives fills its entry with its procedure.
std::array<Entry, 14>& table() {
    static std::array<Entry, 14> t{{
        // The data menu.
        {"TASK_VAN", {}},
        {"SHO_DAT", {}},
        {"TASKQBE", {}},
        {"CLIENTS", CLIENTS},
        {"TRCODE", TRCODE},
        // The reports menu.
        {"ADMBLOG", {}},
        {"RPTDATE", {}},
        {"RPTPROB", {}},
        {"TTAKEN", {}},
        {"TRCODRPT", {}},
        {"CLIENTSR", {}},
        {"SHO_RPTS", {}},
        // The tag file at start-up and after a command.
        {"TAG_START", {}},
        {"TAG_CHECK", {}},
    }};
    return t;
}

Entry& entry(std::string_view name) {
    for (Entry& e : table())
        if (e.name == name) return e;
    throw std::logic_error("no procedure " + std::string(name) + " in the shell's table");
}

}  // namespace

bool has_procedure(std::string_view name) { return static_cast<bool>(entry(name).run); }

bool run_if_present(std::string_view name) {
    // A copy: the procedure may replace its own entry while it runs.
    Procedure p = entry(name).run;
    if (!p) return false;
    p();
    return true;
}

void run_procedure(std::string_view name) {
    if (!run_if_present(name)) PAUSEMSG_(NOT_AVAILABLE);
}

Procedure set_procedure(std::string_view name, Procedure p) {
    return std::exchange(entry(name).run, std::move(p));
}

}  // namespace kova::shell
