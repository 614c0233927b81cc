#include "shell/procedures.h"

#include <array>
#include <stdexcept>
#include <string>
#include <utility>

#include "library/files.h"
#include "library/messages.h"
#include "problems/problems.h"
#include "problems/tags.h"
#include "reference/reference.h"
#include "reports/reports.h"

namespace kova::shell {

namespace {

struct Entry {
    std::string_view name;
    Procedure run;
};

// The tag file keeps the sharing mode found before start-up; the problem
// table offers to clear the tags left from before.
void start_tags() {
    TAG_SHARE_MODE = sSingleMulti;
    TAGS_AT_START = 2;
}

// A command may have removed the tag file: opening it makes it again.
void check_tag_file() {
    BYTE here = 0;
    OPENTF_(here);
    CLOSETF_(here);
}

// The table. A subsystem that arrives fills its entry with its procedure.
std::array<Entry, 14>& table() {
    static std::array<Entry, 14> t{{
        // The data menu.
        {"TASK_VAN", TASK_VAN},
        {"SHO_DAT", SHO_DAT},
        {"TASKQBE", TASKQBE},
        {"CLIENTS", CLIENTS},
        {"TRCODE", TRCODE},
        // The reports menu.
        {"ADMBLOG", ADMBLOG},
        {"RPTDATE", RPTDATE},
        {"RPTPROB", RPTPROB},
        {"TTAKEN", TTAKEN},
        {"TRCODRPT", TRCODRPT},
        {"CLIENTSR", CLIENTSR},
        {"SHO_RPTS", SHO_RPTS},
        // The tag file at start-up and after a command.
        {"TAG_START", start_tags},
        {"TAG_CHECK", check_tag_file},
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
