// The procedures the menus and the start-up reach in other subsystems, by
// name. The menus never call those subsystems directly: every such item
// names its procedure here, and an entry that is still empty (the subsystem
// is not part of the program yet) shows "Not available yet" instead. Filling
// an entry in procedures.cpp is all a new subsystem needs to appear in the
// menus.
//
// Names:
//   TASK_VAN SHO_DAT TASKQBE CLIENTS TRCODE          the data menu
//   ADMBLOG RPTDATE RPTPROB TTAKEN TRCODRPT CLIENTSR SHO_RPTS   the reports
//   TAG_START   start-up settings of the tag file (sharing mode before start-up
//               in TAG_SHARE_MODE, TAGS_AT_START 2); no notice when empty
//   TAG_CHECK   opens and closes the tag file after a command (OPENTF_,
//               CLOSETF_); no notice when empty
#pragma once
#include <functional>
#include <string_view>

namespace kova::shell {

using Procedure = std::function<void()>;

inline constexpr std::string_view NOT_AVAILABLE = "Not available yet";

// Runs the named procedure; an empty entry shows NOT_AVAILABLE with PAUSEMSG_
// and leaves ACTION as it was (nothing was done).
void run_procedure(std::string_view name);
// Runs the named procedure when its entry is filled; returns whether it ran.
bool run_if_present(std::string_view name);
bool has_procedure(std::string_view name);

// Replaces an entry (tests; a subsystem built outside the table). Returns the
// entry it replaced. An unknown name is a programming error: std::logic_error.
Procedure set_procedure(std::string_view name, Procedure p);

// Puts an entry back for the lifetime of the object (tests).
class ProcedureOverride {
public:
    ProcedureOverride(std::string_view name, Procedure p)
        : name_(name), previous_(set_procedure(name, std::move(p))) {}
    ~ProcedureOverride() { set_procedure(name_, std::move(previous_)); }
    ProcedureOverride(const ProcedureOverride&) = delete;
    ProcedureOverride& operator=(const ProcedureOverride&) = delete;

private:
    std::string_view name_;
    Procedure previous_;
};

}  // namespace kova::shell
