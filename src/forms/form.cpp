#include "forms/form.h"

#include <optional>

#include "forms/history.h"
#include "forms/settings.h"
#include "forms/stops.h"
#include "library/alerts.h"
#include "library/calculator.h"
#include "library/calendar.h"
#include "library/dos1.h"
#include "library/files.h"
#include "library/messages.h"
#include "library/progress.h"
#include "screen/handler.h"

namespace kova::forms {

bool FormRun::completing() const { return screen::handler().completing(); }

namespace {
constexpr std::string_view CHANGED_ELSEWHERE = "Changed By Another Station!";
constexpr std::string_view NO_SEARCHES = "This form doesn't support searches!";

void centre_form_msg() { FORM_MSG = justify_text(FORM_MSG.view(), 30, "C"); }

}  // namespace

// One run of a form: the steps of the cycle over its configuration.
class FormCycle {
public:
    explicit FormCycle(const FormPlan& cfg)
        : plan_(cfg), run_(cfg), f_(cfg.file ? &file(*cfg.file) : nullptr), h_(screen::handler()) {}

    void run();

private:
    enum class Next { pass, leave };

    void work_out_operation();
    void before_input();
    Next store(key::Code k);
    Next held_elsewhere();
    bool leave_asked(bool via_cancel, int cur);   // true: leave the form
    bool search_action() const {
        return plan_.search_mode && (ACTION == act::SEARCH || ACTION == act::FOUND);
    }
    // Requests that show the record and wait on the pause stop.
    bool showing() const { return ACTION == act::DELETE || ACTION == act::VIEW || (plan_.search_mode && ACTION == act::FOUND); }

    const FormPlan& plan_;
    FormRun run_;
    DataFile* f_;   // null: a form over global variables only
    screen::Handler& h_;
    std::optional<History> hist_;
    FormOp op_ = FormOp::none;
    LONG recno_ = 0;
    SHORT saved_action_ = act::DONE;
    FormSettings settings_;   // this run's copy of FORM_SETTINGS
};

void FormCycle::work_out_operation() {
    if (ACTION == act::COMPLETE) {
        op_ = FormOp::rewrite;
        ACTION = act::ADD;
    } else {
        switch (ACTION) {
        case act::ADD: op_ = FormOp::add; break;
        case act::CHANGE: op_ = FormOp::rewrite; break;
        case act::DELETE: op_ = FormOp::remove; break;
        default: op_ = FormOp::none; break;
        }
    }
    recno_ = (op_ == FormOp::add || !f_) ? 0 : f_->pointer();
    saved_action_ = ACTION;
    run_.op_ = op_;
    run_.recno_ = recno_;
    run_.action_ = saved_action_;
}

void FormCycle::before_input() {
    if (plan_.message_slot) plan_.message_slot->set(FORM_MSG.view());
    if (plan_.before_input) plan_.before_input(run_);
    for (int i = 0; i < settings_.REFRESH_PASSES; ++i) {
        for (const auto& [k, stop] : plan_.hot_keys) HOT_(k, stop);
    }
}

void run_form(const FormPlan& cfg) {
    if (ACTION == act::SEARCH && !cfg.search_mode) {
        PAUSEMSG_(NO_SEARCHES);
        return;
    }
    FormCycle(cfg).run();
}

void FormCycle::run() {
    FilesOpen files(plan_.files);
    if (f_) hist_.emplace(*f_);
    struct Leaving {   // the closing part of every way out
        std::optional<History>& h;
        ~Leaving() {
            FORM_MSG.clear();
            if (h) h->free();
        }
    } leaving{hist_};

    if (hist_ && (ACTION == act::ADD || ACTION == act::CHANGE || ACTION == act::DELETE || ACTION == act::COMPLETE))
        hist_->add_buffer(plan_.loc.history_add);
    work_out_operation();

    // A screen the caller keeps open is used as it stands (its shadow is the caller's too).
    screen::Window win;
    ShadowHold shadow;
    if (!plan_.keeps_screen) {
        win = h_.open(*plan_.screen);
        screen::Rect wr = h_.window_rect();
        shadow.on(wr.row, wr.col, wr.rows, wr.cols);
    } else {
        h_.select(1);   // where an earlier run left the screen is no place to start
    }
    h_.reset_colour();
    FIELD_ADVANCE = 1;
    settings_ = FORM_SETTINGS;
    run_.stops_ = h_.stop_count();
    if (hist_) hist_->add_buffer(plan_.loc.history_add);
    if (ACTION != saved_action_) work_out_operation();
    h_.display();
    // A key left over from the caller (the Esc that ended a previous form)
    // must not act on the hidden first stop.
    h_.set_last_key(0);

    const int completion = run_.completion_stop();
    const int pause = run_.pause_stop();

    for (;;) {
        // 1-2: the request, the message slot, the alert keys, hot keys.
        ACTION = saved_action_;
        centre_form_msg();
        FORMALERT_(settings_.ALERT_UP, settings_.ALERT_TAB);
        int cur = h_.current_stop();
        FIELD_JUMP = 0;   // set again by a hot key registered just below
        if (!(h_.completing() && cur != form_stop::FIRST)) before_input();
        HOTSTOP_();
        // 3: alert and function keys leave the cursor where it was.
        // (Hidden stops take no keys: the cycle simply goes on from them.)
        if (!FIELD_ADVANCE && !h_.completing() && input_stop(h_, cur) && h_.next_stop() == cur + 1)
            h_.select(cur);

        // 4: input.
        h_.accept();
        FIELD_ADVANCE = 0;
        cur = h_.current_stop();
        if (cur >= 1) h_.update(cur, cur);
        // A stop passed while completing the screen gives key 0; a stop the
        // completion stopped at (a text that is no date) was edited and gives
        // the key that ended the edit.
        key::Code k = h_.last_key();
        run_.key_ = k;

        // 5: by the key; the form's own keys first.
        if (plan_.on_key && plan_.on_key(run_, cur)) continue;
        if (k == key::F8 || k == key::F6 || k == key::F5) {
            SHORT keep = ACTION;
            if (k == key::F8) CALENDAR_(nullptr, 1);
            else if (k == key::F6) MINICALC();
            else JUMP();
            ACTION = keep;
            h_.select(cur);
            FORM_MSG = ACTIONMSG_(plan_.noun);
            continue;
        }
        if (k == KEY_CTRLESC) {
            if (leave_asked(true, cur)) return;
            continue;
        }
        if (k == key::UP || k == key::SHIFT_TAB) {
            // Not back from the pause stop of a delete or a view: the stop
            // before it is the completion stop, which would delete without
            // the Enter the pause stop waits for.
            if (cur > form_stop::FIRST_FIELD && !(showing() && cur == pause)) h_.select(cur - 1);
            else if (cur != form_stop::FIRST) h_.select(cur);
            // (On stop 1 the screen went back by itself and goes on to stop
            // 2 again; selecting stop 1 would meet the same key there forever.)
        }
        if (k == KEY_CTRLENTER) {
            h_.update();
            h_.select(cur);
            settings_.WRAP_FORM = 0;
            h_.select_all();
        }
        if (k == key::ENTER || k == key::DOWN || k == key::TAB || key::is_printable(k)) FIELD_ADVANCE = 1;

        // 6: by the stop.
        FORM_MSG = ACTIONMSG_(plan_.noun);
        if (cur == 1) {
            if (k == key::ESC) {
                if (leave_asked(false, cur)) return;
                continue;
            }
            // A delete, a view and a found record wait on the pause stop;
            // other requests go on to stop 2.
            if (showing()) h_.select(pause);
        } else if (cur == completion) {
            if (k == key::ESC) {   // came back from the pause stop: nothing is stored
                if (leave_asked(false, cur)) return;
                continue;
            }
            if (showing() && (k == key::UP || k == key::SHIFT_TAB)) {
                // Up when it is no alert key: the screen went back from the
                // pause stop by itself. That is not the Enter a delete waits for.
                h_.beep();
                h_.select(pause);
                continue;
            }
            if (store(k) == Next::leave) return;
        } else if (cur == pause) {
            if (k == KEY_CTRLENTER || k == key::ENTER) {
                h_.select(completion);
            } else if (k == key::ESC && showing()) {
                if (leave_asked(false, cur)) return;
            } else if (k != 0) {
                h_.beep();
                h_.select(pause);
            }
        } else if (cur >= 2 && plan_.check) {
            plan_.check(run_, cur);
        }
    }
}

// The completion stop: store the record (or end the view / the criteria).
FormCycle::Next FormCycle::store(key::Code k) {
    // 1: wrapping forms go round again on a forward key.
    if (settings_.WRAP_FORM && k != 0 && (ACTION == act::ADD || ACTION == act::CHANGE || ACTION == act::SEARCH)) {
        h_.select(form_stop::FIRST);
        return Next::pass;
    }
    // 2: reached while completing the screen: stop here, refresh the form's values.
    if (k == 0) {
        h_.select(h_.current_stop());
        before_input();
    }
    // The form's own completion (a form over global variables that runs
    // something), or a form without a record: nothing to store.
    if (plan_.complete) return plan_.complete(run_) ? Next::leave : Next::pass;
    if (!f_) {
        ACTION = act::DONE;
        return Next::leave;
    }
    History& hist = *hist_;
    DataFile& f = *f_;
    // 3: views and search criteria end here.
    if (ACTION == act::VIEW || search_action()) {
        ACTION = act::DONE;
        return Next::leave;
    }
    bool gone = false;
    // A record being completed that is no longer this station's reservation
    // (its file was closed for a moment and another station found it left)
    // may have been changed meanwhile: it is stored as a change is.
    const bool completing_lost = ACTION == act::ADD && op_ == FormOp::rewrite && f.reservation() != recno_;
    // 4: a change or delete: hold, read again, compare with the starting version.
    if (ACTION == act::CHANGE || ACTION == act::DELETE || completing_lost) {
        hist.add_buffer(plan_.loc.history_add);          // entry 3: the user's version
        RecordCopy started = hist.get(1, plan_.loc.hold);
        // Make the record current (a check may have read others of the file),
        // then hold it without waiting and read it again.
        f.get(recno_);
        if (errorcode() == err::RECORD_NOT_FOUND) {
            gone = true;
        } else {
            CHKERR(plan_.loc.reread);
            f.hold(0.1);
            if (errorcode() == err::RECORD_HELD) {
                WaitAtLeast wait(HOLD_WAIT_SECONDS);
                f.hold(0.1);
            }
            if (errorcode() == err::RECORD_HELD) {
                // Still held when the wait ran out: nothing is stored, and the
                // user's version stays on the screen to be stored again.
                CLRERR();
                restore(f, hist.get(3, plan_.loc.before_write));
                hist.drop(3, plan_.loc.before_write);
                return held_elsewhere();
            }
            if (errorcode() == err::RECORD_NOT_FOUND) {
                gone = true;
            } else {
                CHKERR(plan_.loc.hold);
                f.get(recno_);
                if (errorcode() == err::RECORD_NOT_FOUND) gone = true;
                else CHKERR(plan_.loc.reread);
            }
        }
        if (gone) {
            CLRERR();
            f.release();
            CLRERR();
            if (op_ == FormOp::rewrite) {
                op_ = FormOp::add;   // the user's version is stored as a new record
                run_.op_ = op_;
            }
        } else if (copy_of(f) != started) {
            FORM_MSG = CHANGED_ELSEWHERE;
            // A delete waits on its pause stop over the other version, with the
            // reason in the message slot (through the hidden first stop the
            // message would be gone before anything waits).
            h_.select(ACTION == act::DELETE ? run_.pause_stop() : form_stop::FIRST_FIELD);
            h_.beep();
            hist.put(1, copy_of(f), plan_.loc.conflict_get, plan_.loc.conflict_put);
            f.release();
            CLRERR();
            h_.display();
            hist.drop(3, plan_.loc.conflict_drop);
            return Next::pass;
        }
        restore(f, hist.get(3, plan_.loc.before_write));
        hist.drop(3, plan_.loc.before_write);
    }
    // 5: confirm a delete.
    if (ACTION == act::DELETE && settings_.ASK_DELETE) {
        if (PAUSEYN_(TXT_ASKDELETE.view()) != "Y") {
            f.release();
            CLRERR();
            return Next::leave;   // ACTION stays 3: nothing deleted
        }
    }
    // 6: the operation.
    if (op_ == FormOp::remove && gone) {
        // Another station deleted it first: what the user asked for is done.
        ACTION = act::DONE;
        return Next::leave;
    }
    switch (op_) {
    case FormOp::add:
        f.add();
        break;
    case FormOp::rewrite: {
        bool reserved_gone = false;
        if (ACTION != act::CHANGE && f.pointer() != recno_) {
            // Completing a reserved record: make it current again without
            // losing the user's version.
            RecordCopy mine = copy_of(f);
            f.get(recno_);
            reserved_gone = errorcode() == err::RECORD_NOT_FOUND;
            if (!reserved_gone) CHKERR(plan_.loc.reread);
            restore(f, mine);
        }
        if (!reserved_gone) f.put();
        if (reserved_gone || (errorcode() == err::RECORD_NOT_FOUND && ACTION != act::CHANGE)) {
            // The record being completed was deleted by another station
            // meanwhile: the user's version is stored as a new record, as a
            // change of a deleted record is.
            CLRERR();
            op_ = FormOp::add;
            run_.op_ = op_;
            f.add();
        }
        break;
    }
    case FormOp::remove:
        f.del();
        break;
    case FormOp::none:
        break;
    }
    // 7: a duplicate key is the user's to mend.
    if (errorcode() == err::DUPLICATE_KEY) {
        FORM_MSG = error_text(err::DUPLICATE_KEY);
        h_.select(form_stop::FIRST_FIELD);
        if (ACTION == act::CHANGE || completing_lost) f.release();
        CLRERR();
        return Next::pass;
    }
    // A record held by another station (a record being completed is not
    // held by this form): nothing is stored, the user may try again.
    if (errorcode() == err::RECORD_HELD) {
        f.release();   // so that nothing of ours stays held after a refused write
        CLRERR();
        return held_elsewhere();
    }
    CHKERR(plan_.loc.write);
    // 8: stored.
    if (op_ == FormOp::add) recno_ = f.pointer();
    run_.recno_ = recno_;
    f.release();
    CLRERR();
    RecordCopy stored = copy_of(f);
    hist.put(1, stored, plan_.loc.after_get, plan_.loc.after_put);
    if (hist.count() >= 2) hist.put(2, stored, plan_.loc.after_drop, plan_.loc.after_drop);
    ACTION = act::DONE;
    return Next::leave;
}

// A store that met a record another station holds (past the wait): the
// reason in the message slot, the cursor where the user can try again.
FormCycle::Next FormCycle::held_elsewhere() {
    FORM_MSG = error_text(err::RECORD_HELD);
    h_.select(ACTION == act::DELETE ? run_.pause_stop() : form_stop::FIRST_FIELD);
    h_.beep();
    return Next::pass;
}

bool FormCycle::leave_asked(bool via_cancel, int cur) {
    if (!hist_) return true;   // no record: nothing to lose
    History& hist = *hist_;
    DataFile& f = *f_;
    bool viewing = ACTION == act::VIEW || search_action();
    if (!viewing && settings_.ASK_ABANDON && hist.buffer_differs(1)) {
        Str<1> answer = ABORTEDITYN_();
        if (answer == "N") {
            if (recno_ != 0) {
                f.get(recno_);   // the stored version comes back
                if (errorcode() == err::RECORD_NOT_FOUND) {
                    CLRERR();   // deleted meanwhile: nothing to bring back
                    f.clear_buffer();
                }
                CHKERR(via_cancel ? plan_.loc.reread_cancel : plan_.loc.reread_esc);
            }
            return true;
        }
        if (answer == "Y") {
            h_.update();
            h_.select(cur);
            settings_.WRAP_FORM = 0;
            h_.select_all();
            return false;
        }
        // Cancel: back where the user was. Esc on a pause stop arrives on
        // the completion stop before it; going on from there would store
        // (delete) without the Enter the pause stop waits for.
        h_.select(showing() && cur == run_.completion_stop() ? run_.pause_stop() : cur);
        // The key that cancelled (Esc, the cancel key) is handled: the hidden
        // first stop completes without a key of its own and would hand it to
        // the next pass, which would leave and ask again.
        CLRKCD();
        return false;
    }
    return true;
}

}  // namespace kova::forms
