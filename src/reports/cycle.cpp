#include "reports/cycle.h"

#include "forms/files.h"
#include "library/dos1.h"
#include "library/files.h"
#include "library/messages.h"
#include "library/progress.h"
#include "library/report_output.h"
#include "printing/destination.h"
#include "printing/printer_control.h"
#include "problems/problems.h"
#include "problems/tags.h"
#include "records/dates.h"
#include "records/errors.h"
#include "screen/handler.h"

namespace kova::reports {

namespace {

using key::Code;

// The terminal is asked for a key every so many records read; keys already
// typed ahead are seen at once. The bar and the counter are drawn when the
// shared steady rate has a present due (the progress bar presents them):
// drawing them for every record would cost more than reading it.
constexpr LONG DRAW_EVERY = 1024;

const Detail& closing_detail() {
    static const Detail d{lit("\r")};
    return d;
}

// The tag file for the length of the report.
class TagFileOpen {
public:
    TagFileOpen() { OPENTF_(here_); }
    ~TagFileOpen() { CLOSETF_(here_); }
    TagFileOpen(const TagFileOpen&) = delete;
    TagFileOpen& operator=(const TagFileOpen&) = delete;
private:
    BYTE here_ = 0;
};

bool is_stop_key(Code k) { return k == key::ESC || k == KEY_CTRLESC; }

std::string trimmed(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return std::string(s);
}

// A destination the output refused: the system's error text, nothing printed.
void refuse_destination(std::string_view destination) {
    const int code = errorcode();
    std::string name = trimmed(destination);
    if (!name.empty() && name.front() == '+') name = trimmed(name.substr(1));
    std::string text = "Cannot open " + (name.empty() ? std::string("(no name)") : name) + ", Error: " +
                       std::string(error_text(code));
    CLRERR();
    PAUSEMSG_(text.substr(0, 78));
}

// One copy of the report: the reading step and the printing around it.
class Pass {
public:
    explicit Pass(const ReportPlan& plan) : plan_(plan), f_(file(*plan.file)) {}

    // false: the destination was refused (the report ends).
    bool run() {
        screen::Handler& h = screen::handler();
        total_ = f_.records();
        CLRERR();
        if (plan_.order) f_.clear_buffer();

        {   // The preliminary report: creates, empties or (for "+") appends to the destination.
            static const Layout preliminary{59, nullptr, nullptr};
            Report pre(preliminary);
            if (!pre.open(Mem.Device.view())) {
                refuse_destination(Mem.Device.view());
                return false;
            }
            pre.print(closing_detail());
            pre.close();
        }

        if (plan_.order) f_.set(*plan_.order);
        bool more = next_record();
        stamp();
        const std::string dev(Mem.Device.view());
        Report report(plan_.layout);
        if (!report.open(!dev.empty() && dev.front() == '+' ? dev : "+" + dev)) {
            refuse_destination(dev);
            return false;
        }
        report_ = &report;
        if (plan_.start) plan_.start(report);
        while (more) {
            if (plan_.print_record) plan_.print_record(report);
            else report.print(*plan_.detail);
            more = next_record();
            stamp();
        }
        if (plan_.finish) plan_.finish(report);
        report.print(closing_detail());
        report.close();
        report_ = nullptr;
        draw(h);
        h.present();
        if (cancelled_) SHOWCANCEL_();
        return true;
    }

private:
    void stamp() {
        if (plan_.header_date) *plan_.header_date = today();
        if (plan_.header_time) *plan_.header_time = time_now();
    }

    void draw(screen::Handler&) {
        PROGRESS_WINDOW.set_counter(printed_);
        PROGRESSBAR_(read_, total_, 23, 4, 74,
                     static_cast<SHORT>(PROGRESS_DONE_BG * 16 + PROGRESS_DONE_FG),
                     static_cast<SHORT>(PROGRESS_LEFT_BG * 16 + PROGRESS_LEFT_FG));
    }

    // One more record read: the bar counts it.
    void count_read(screen::Handler& h) {
        ++read_;
        if (read_ == total_ || h.progress_due()) draw(h);
    }

    // A key typed: Esc or the cancel key stop; any other asks whether to.
    // True when the report is to stop.
    bool key_stops(screen::Handler& h) {
        if (h.typeahead() == 0 && read_ % DRAW_EVERY != 0) return false;
        if (h.peek_key() == 0) return false;
        const Code k = h.read_key();
        if (is_stop_key(k)) {
            cancelled_ = true;
            return true;
        }
        Code answer = 0;
        if (report_) report_->flush();
        if (plan_.order) {
            PAUSEMSG_(ASK_ABORT);
            answer = h.last_key();
        } else {
            MessageLineOpen line;
            SETMESSAGE_(ASK_ABORT);
            answer = h.read_key();
        }
        if (is_stop_key(answer)) {
            // The banner at once, and once more after the report is closed.
            SHOWCANCEL_();
            cancelled_ = true;
            return true;
        }
        return false;
    }

    // Finds the next record to print; false when the reading has finished.
    bool next_record() {
        screen::Handler& h = screen::handler();
        for (;;) {
            if (key_stops(h)) return false;
            if (plan_.order) {
                if (f_.eof()) return false;
                f_.next();
                CHKERR(plan_.read_location);
            } else {
                const LONG recno = first_tag_ ? FSTTAG_(PROBLEM_TAG_LIST) : NXTTAG_(PROBLEM_TAG_LIST);
                first_tag_ = false;
                if (recno == 0) {
                    if (printed_ == 0) f_.clear_buffer();
                    return false;
                }
                f_.get(recno);
                // A problem another station deleted since it was tagged is passed over.
                if (errorcode() == err::RECORD_NOT_FOUND) {
                    CLRERR();
                    count_read(h);
                    continue;
                }
                CHKERR(plan_.read_location);
            }
            if (plan_.selected && !plan_.selected()) {
                count_read(h);
                continue;
            }
            ++printed_;
            count_read(h);
            return true;
        }
    }

    const ReportPlan& plan_;
    DataFile& f_;
    Report* report_ = nullptr;
    LONG total_ = 0, read_ = 0, printed_ = 0;
    bool first_tag_ = true;
    bool cancelled_ = false;
};

// CLEANRPT_ works on the file itself: a "+" the user typed to append is
// not part of its name (the repair would look for "+NAME"), and is put back
// afterwards.
void clean_up(SHORT mode) {
    const Str<30> chosen = Mem.Device;
    const std::string name = trimmed(chosen.view());
    if (!name.empty() && name.front() == '+') Mem.Device = trimmed(name.substr(1));
    if (report_written) report_written(Mem.Device.str(), mode);
    CLEANRPT_(mode);
    Mem.Device = chosen;
}

}  // namespace

void run_report(const ReportPlan& plan) {
    {
        const std::vector<forms::FileUse> files{{plan.file, plan.open_flag, plan.name}};
        forms::FilesOpen data(files);
        TagFileOpen tags;
        PrinterControlOpen pc;
        DataFile& f = file(*plan.file);
        const LONG noted = f.pointer();

        SHORT copies = 1, mode = 0;
        Mem.Device.clear();
        if (plan.before_destination) plan.before_destination();
        if (GETDEVICE_(mode, copies) == 1) {
            for (; copies > 0; --copies) {
                SETDEST_(mode);
                bool printed = false;
                {   // CLEANRPT_ runs while the progress window is up (the repair shows its bar there).
                    ProgressWindowOpen progress("Running Report", "printed");
                    Pass pass(plan);
                    printed = pass.run();
                    if (printed) clean_up(mode);
                }
                if (noted != 0) {
                    f.get(noted);
                    CLRERR();   // gone meanwhile: nothing to go back to
                }
                if (!printed) break;
            }
        }
    }
    ACTION = act::DONE;
}

}  // namespace kova::reports
