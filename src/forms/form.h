// The standard form cycle: every form of the program is one FormPlan (its
// screen, its files, its settings and its checks) run by run_form().
//
// The caller sets ACTION and the record buffer:
//   1 add a new record (the buffer holds what the new record starts from)
//   2 change the current record        3 delete the current record (shown first)
//   4 view the current record          5 complete a record the table already
//                                        added: an add stored by rewriting it
//   8 enter search criteria (forms with a search mode; the others refuse)
//   9 show a record found by a search (forms with a search mode)
// On return ACTION is 0 when the record was stored (or the view / search
// criteria ended); any other value means nothing was stored.
//
// The screen's stops: 1 a hidden first stop, 2 .. n-2 the data fields, n-1 a
// hidden completion stop and n a pause stop (both at the same place).
//
// Storing a change or a delete holds the record, reads it again and compares
// it (with its memo) with the version the form started from; when another
// station changed it meanwhile the form shows "Changed By Another Station!"
// with the other version and stores nothing. A record held by another
// station is waited for up to HOLD_WAIT_SECONDS (120); still held then, the
// form shows why and keeps the user's version for another attempt.
#pragma once
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "forms/files.h"
#include "forms/stops.h"
#include "platform/keys.h"
#include "records/store.h"
#include "screen/definition.h"

namespace kova::forms {

// CHKERR locations of a form, in the order of the steps of the cycle.
struct FormLocations {
    std::string_view reread_cancel;   // re-reading after "N" to "Save Changes?" (cancel key)
    std::string_view reread_esc;      // the same reached through Esc
    std::string_view hold;            // holding before the re-read
    std::string_view conflict_get;    // history after "Changed By Another Station!"
    std::string_view conflict_put;
    std::string_view conflict_drop;
    std::string_view reread;          // the re-read under the hold
    std::string_view before_write;    // history before the write
    std::string_view write;           // the add, rewrite or delete
    std::string_view after_get;       // history after the write
    std::string_view after_put;
    std::string_view after_drop;
    std::string_view history_add;     // adding a history entry
};

// The file operation a store performs.
enum class FormOp { none, add, rewrite, remove };

class FormRun;

struct FormPlan {
    const screen::ScreenDef* screen = nullptr;
    // The file whose record the form edits; null for a form over global
    // variables only (no record history, nothing stored, never a "Save
    // Changes?" question): its completion stop returns ACTION 0 unless
    // `complete` says otherwise.
    const FileDecl* file = nullptr;
    std::vector<FileUse> files;              // opened in this order, closed in reverse
    screen::ScreenText* message_slot = nullptr;   // shows FORM_MSG (30 characters)
    std::string_view noun = "Record";        // the ACTIONMSG_ name
    bool search_mode = false;                // ACTION 8 and 9 are the form's own
    // The screen is the caller's, open and current already: the run neither
    // opens nor closes it (a search shows its criteria and the records it
    // finds on one screen).
    bool keeps_screen = false;
    FormLocations loc;
    // Hot keys registered at every pass: (key, stop to jump to).
    std::vector<std::pair<key::Code, int>> hot_keys;
    // The before-input step: the form's own values into its screen strings
    // (the message slot is done by the cycle). Also runs when the completion
    // stop is reached while the screen is being completed.
    std::function<void(FormRun&)> before_input;
    // The checks of a data field (stops 2 .. n-2), run after input ended on it.
    std::function<void(FormRun&, int stop)> check;
    // The form's own keys, seen before the cycle acts on the key that ended
    // input on `stop` (the stop's variable already updated): true when the
    // hook handled it (the cycle starts the next pass).
    std::function<bool(FormRun&, int stop)> on_key;
    // When set, replaces storing at the completion stop: true leaves the form
    // (ACTION as the hook left it), false goes on with the loop at the stop
    // the hook selected.
    std::function<bool(FormRun&)> complete;
};

// What a hook sees of the running form.
class FormRun {
public:
    const FormPlan& cfg() const { return plan_; }
    int stops() const { return stops_; }
    int completion_stop() const { return stops_ - 1; }
    int pause_stop() const { return stops_; }
    FormOp op() const { return op_; }
    LONG record_number() const { return recno_; }
    key::Code key() const { return key_; }      // the key that ended input (0 when completing)
    bool completing() const;
    // The request this run serves (ACTION as remembered by the cycle).
    SHORT action() const { return action_; }

private:
    friend class FormCycle;
    explicit FormRun(const FormPlan& s) : plan_(s) {}
    const FormPlan& plan_;
    int stops_ = 0;
    FormOp op_ = FormOp::none;
    LONG recno_ = 0;
    key::Code key_ = 0;
    SHORT action_ = 0;
};

// Runs the form on ACTION and the record buffer.
void run_form(const FormPlan& cfg);

}  // namespace kova::forms
