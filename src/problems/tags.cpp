// The tag procedures over the tag file TF_.
//
// On their normal paths the procedures leave the error code at 0: the end
// of a list is a read error that is cleared, a missing tag a failed get that
// is cleared. Failures nobody expects go to CHKERR.
#include "problems/tags.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library/dos1.h"
#include "library/files.h"
#include "library/messages.h"
#include "library/progress.h"
#include "records/store.h"
#include "screen/definition.h"
#include "screen/handler.h"

namespace kova {

std::function<void()> tag_box_watch;

namespace {

DataFile& tf() { return file(decl::TF_); }

// A write of a single tag waits this long for another station's bulk run or
// tag clearing to end, instead of failing at once (which would end this
// program through CHKERR while the other station merely held the file for a
// few seconds). Seconds.
constexpr double TAG_WRITE_WAIT = 120.0;

// The tag file open for the length of one procedure (a no-op when a caller
// holds it open).
class TagFileUse {
public:
    TagFileUse() { OPENTF_(here_); }
    ~TagFileUse() { CLOSETF_(here_); }
    TagFileUse(const TagFileUse&) = delete;
    TagFileUse& operator=(const TagFileUse&) = delete;
private:
    BYTE here_ = 0;
};

// While it lives, the store waits at least TAG_WRITE_WAIT for a file locked
// by another station.
struct WriteWait : WaitAtLeast {
    WriteWait() : WaitAtLeast(TAG_WRITE_WAIT) {}
};

// The list's slice of the buffer: cleared, owner and list set.
void start_buffer(SHORT list) {
    TF_.clear();
    TF_.USR = TAG_USER;
    TF_.TBL = list;
}

// A get by TF_.PTRKEY: true when the record is tagged in the list (the tag is
// then current and in the buffer). A miss clears its error.
bool find_tag(SHORT list, LONG record) {
    start_buffer(list);
    TF_.PTR = record;
    tf().get(TF_.PTRKEY);
    if (errorcode() == 0) return true;
    CLRERR();
    return false;
}

// Is the tag just read (error code of the read as it stands) one of this
// owner's list? A read error is cleared.
bool read_in_list(SHORT list) {
    if (errorcode() != 0) {
        CLRERR();
        return false;
    }
    return LONG{TF_.USR} == TAG_USER && SHORT{TF_.TBL} == list;
}

LONG result_of_read(SHORT list) { return read_in_list(list) ? LONG{TF_.PTR} : 0; }

// A count that would fall below 0 was stale (another station tagged after
// it was taken): it is dropped, so that the next CNTTAG_ counts the file,
// instead of showing a negative number.
void adjust_count(SHORT list, LONG n) {
    if (list == TAG_COUNT_LIST && TAG_COUNT + n >= 0) {
        TAG_COUNT += n;
    } else {
        TAG_COUNT = 0;
        TAG_COUNT_LIST = 0;
    }
}

// Many writes at once: the file locked (waiting up to 1 second) and writing
// deferred, one flush at the end. When the lock cannot be had (another
// station is in a run of its own), the writes go one by one, each waiting
// for the other station (WriteWait) as a single tag write does.
class BulkRun {
public:
    void begin() {
        tf().lock(1.0);
        if (errorcode() != 0) {
            CLRERR();
            return;
        }
        tf().stream();
        if (errorcode() != 0) {
            CLRERR();
            tf().unlock();
            CLRERR();
            return;
        }
        bulk_ = true;
    }
    // Writes out and unlocks; a flush that fails is fatal (the run is lost
    // and must not pass for done).
    // Called while the program is on its way out (a fatal error unwinding
    // through a caller's clean-up), it writes out what it can and reports
    // nothing: no second fatal error may start from a clean-up.
    void end(std::string_view location) {
        if (bulk_) {
            bulk_ = false;
            tf().flush();
            if (std::uncaught_exceptions() > 0) CLRERR();
            else CHKERR(location, "TagFile_");
            tf().unlock();
            CLRERR();
        }
    }
    // The file went away under the run (closed, so already written out).
    void forget() { bulk_ = false; }
private:
    bool bulk_ = false;
};

// The bulk run of TAG_ 10 .. 11, and whether function 10 opened the file.
BulkRun g_run;
bool g_run_active = false;
BYTE g_run_opened_here = 0;

// Is a bulk run of TAG_ 10 .. 11 in progress? A run whose file was closed
// under it (the program ended through its exit path) is forgotten.
bool run_live() {
    if (g_run_active && !tf().is_open()) {
        g_run.forget();
        g_run_active = false;
        g_run_opened_here = 0;
    }
    return g_run_active;
}

// The half-block box of NEWTAG_ and CNTTAG_, opened on first show().
class TagBox {
public:
    TagBox(int row, int col, int width, std::string_view label, int num_col, int num_width)
        : row_(row), col_(col), width_(width), label_(label), num_col_(num_col),
          num_width_(num_width) {}
    ~TagBox() { close(); }
    TagBox(const TagBox&) = delete;
    TagBox& operator=(const TagBox&) = delete;

    void show(LONG n) {
        if (!win_.is_open()) open();
        // One number a tag: its digits go straight into the box's cells, as
        // the display variable's format shows them (right-aligned, '#' when
        // too wide) but without its general path, which took two thirds of
        // a count of a million tags.
        char digits[16];
        const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
        const int len = ec == std::errc() ? static_cast<int>(end - digits) : num_width_ + 1;
        std::string text(static_cast<std::size_t>(num_width_), ' ');
        if (len <= num_width_) std::copy(digits, end, text.end() - len);
        else text.assign(static_cast<std::size_t>(num_width_), '#');
        screen::handler().write(row_ + 1, col_ + num_col_ - 1, text, NUMBER);
        screen::handler().present_progress();
        if (tag_box_watch) tag_box_watch();
    }
    void close() {
        SHADOWOFF_(shadow_);
        win_.close();
    }

private:
    static constexpr screen::Attr NUMBER = 0x70;   // black on light grey
    void open() {
        using namespace screen;
        constexpr Attr FRAME = 0x74;    // red on light grey
        def_.colour = FRAME;
        def_.rows = 3;
        def_.cols = width_;
        def_.row = row_;
        def_.col = col_;
        def_.elements = {
            frame(1, 1, 3, width_, HALF_BLOCK_FRAME),
            text(2, 3, label_),
            display(2, num_col_, num(num_width_), number_, NUMBER),
        };
        win_ = handler().open(def_);
        SHADOWON__(static_cast<SHORT>(row_), static_cast<SHORT>(col_), 3,
                   static_cast<SHORT>(width_), shadow_);
    }

    int row_, col_, width_;
    std::string_view label_;
    int num_col_, num_width_;
    screen::ScreenText number_;
    screen::ScreenDef def_;
    screen::Window win_;
    LONG shadow_ = 0;
};

// Deletes tags in TF_.PTRKEY order from the position that position() sets,
// for as long as read() reads a tag to delete; deleted(list) follows each
// deletion. Tags are gathered a batch at a time and then deleted by their
// record numbers: deleting under a running sequence would make every read
// fetch its batch again. read() returns false at the end and handles read
// errors itself.
template <class Position, class Read, class Deleted>
void delete_tags(Position position, Read read, Deleted deleted, std::string_view del_location) {
    struct Found {
        LONG recno;
        SHORT list;
    };
    constexpr std::size_t BATCH = 4096;
    std::vector<Found> batch;
    batch.reserve(BATCH);
    for (;;) {
        position();
        batch.clear();
        while (batch.size() < BATCH && read()) batch.push_back({tf().pointer(), SHORT{TF_.TBL}});
        const bool more = batch.size() == BATCH;
        for (const Found& t : batch) {
            tf().get(t.recno);
            if (errorcode() != 0) {   // gone meanwhile (another station's clearing)
                CLRERR();
                continue;
            }
            tf().del();
            CHKERR(del_location, "TagFile_");
            deleted(t.list);
        }
        if (!more) break;
    }
}

Str<10> text10(LONG n) { return Str<10>(std::to_string(n)); }

}  // namespace

// ---- Tag values ------------------------------------------------------------------

Str<5> TAGVALUE_(LONG number) {
    char b[8];
    if (number >= 0 && number <= 99999) {
        std::snprintf(b, sizeof b, "%05d", static_cast<int>(number));
        return Str<5>(std::string_view(b, 5));
    }
    if (number < 0) {
        if (number < -9999) return Str<5>("-0000");
        std::snprintf(b, sizeof b, "-%04d", static_cast<int>(10000 + number));
        return Str<5>(std::string_view(b, 5));
    }
    // A leading letter then four base-36 digits ("0".."9", "A".."Z"): bytes in
    // ascending order, none of them a lower-case letter that the key would
    // fold.
    static constexpr char DIGITS[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    constexpr int64_t BLOCK = 36LL * 36 * 36 * 36;
    int64_t m = static_cast<int64_t>(number) - 100000;
    if (m >= 26 * BLOCK) return Str<5>("ZZZZZ");
    b[0] = static_cast<char>('A' + m / BLOCK);
    m %= BLOCK;
    for (int i = 4; i >= 1; --i) {
        b[i] = DIGITS[m % 36];
        m /= 36;
    }
    return Str<5>(std::string_view(b, 5));
}

// ---- Opening and closing ---------------------------------------------------------

void OPENTF_(BYTE& opened_here) {
    if (FILEOPEN_TF_) {
        opened_here = 0;
        return;
    }
    const BYTE saved_create = CREATE_MODE;
    CREATE_MODE = TAG_CREATE_MODE;
    if (TAG_SHARE_MODE.blank()) TAG_SHARE_MODE = sSingleMulti;
    const Str<1> saved_share = sSingleMulti;
    sSingleMulti = TAG_SHARE_MODE;
    struct Restore {
        BYTE create;
        Str<1> share;
        ~Restore() {
            sSingleMulti = share;
            CREATE_MODE = create;
        }
    } restore{saved_create, saved_share};
    OPEN_(tf(), FILEOPEN_TF_, opened_here, TF_, "TagFile_", true);
}

void CLOSETF_(BYTE& opened_here) {
    if (opened_here && run_live()) {
        // A bulk run its caller left open ends with the file: written out.
        g_run_active = false;
        g_run.end("TAG_/11");
    }
    CLOSE_(tf(), FILEOPEN_TF_, opened_here);
}

// ---- Single tags -----------------------------------------------------------------

Str<5> GETTAG_(SHORT list, LONG record) {
    if (list == 0) return {};
    TagFileUse use;
    if (find_tag(list, record)) return TAG_MARK;
    TF_.clear();
    return {};
}

namespace {

// Adds the tag and counts it: true when added, false when the record is
// tagged in the list already (the failed add changes nothing). An add comes
// first because it is the one keyed probe a new tag needs; any other failure
// ends the program.
bool add_tag(SHORT list, LONG record, const Str<5>& value, std::string_view location) {
    start_buffer(list);
    TF_.PTR = record;
    TF_.VAL = value;
    tf().add();
    if (errorcode() == err::DUPLICATE_KEY) {
        CLRERR();
        return false;
    }
    CHKERR(location, "TagFile_");
    adjust_count(list, +1);
    return true;
}

// The tag was untagged at another station between the failed add and the
// get: add it once more; a duplicate now is a fault like any other.
void add_tag_again(SHORT list, LONG record, const Str<5>& value, std::string_view location) {
    if (!add_tag(list, record, value, location)) {
        set_error(err::DUPLICATE_KEY);
        CHKERR(location, "TagFile_");
    }
}

}  // namespace

void SETTAG_(SHORT list, LONG record, const Str<5>& value) {
    if (list == 0 || record == 0) return;
    TagFileUse use;
    WriteWait wait;
    if (add_tag(list, record, value, "SETTAG_/37")) return;
    if (!find_tag(list, record)) {
        add_tag_again(list, record, value, "SETTAG_/37");
        return;
    }
    if (TF_.VAL == value) return;   // the same value: nothing to rewrite
    TF_.VAL = value;
    tf().put();
    CHKERR("SETTAG_/39", "TagFile_");
}

void CLRTAG_(SHORT list, LONG record) {
    if (list == 0 || record == 0) return;
    TagFileUse use;
    WriteWait wait;
    if (find_tag(list, record)) {
        tf().del();
        if (errorcode() == 0) adjust_count(list, -1);
        else CLRERR();   // gone meanwhile: nothing to count
    }
    TF_.clear();
}

void RVSTAG_(SHORT list, LONG record, const Str<5>& value) {
    if (list == 0 || record == 0) return;
    TagFileUse use;
    WriteWait wait;
    if (add_tag(list, record, value, "RVSTAG_/37")) return;
    if (!find_tag(list, record)) {
        add_tag_again(list, record, value, "RVSTAG_/37");
        return;
    }
    tf().del();
    CHKERR("RVSTAG_/39", "TagFile_");
    TF_.clear();
    adjust_count(list, -1);
}

// ---- Whole lists -----------------------------------------------------------------

void NEWTAG_(SHORT list) {
    if (list == 0) return;
    TagFileUse use;
    WriteWait wait;
    LONG deleted = 0;
    BulkRun run;
    const bool nested = run_live();   // inside TAG_ 10 .. 11: its lock, its flush
    if (!nested) run.begin();
    TagBox box(11, 29, 25, "Clearing Tags:", 18, 6);
    delete_tags(
        [list] {
            start_buffer(list);
            TF_.PTR = std::numeric_limits<LONG>::min();
            tf().set_from_buffer(TF_.PTRKEY);
        },
        [list] {
            tf().next();
            return read_in_list(list);
        },
        [&](SHORT) { box.show(++deleted); }, "NEWTAG_/33");
    TF_.clear();
    TAG_COUNT = 0;
    TAG_COUNT_LIST = list;
    if (!nested) run.end("NEWTAG_/45");
    box.close();
}

LONG CNTTAG_(SHORT list) {
    if (list == 0) return 0;
    if (list == TAG_COUNT_LIST) return TAG_COUNT;
    TagFileUse use;
    TAG_COUNT = 0;
    if (FSTTAG_(list) != 0) {
        TagBox box(11, 28, 26, "Counting Tags:", 17, 8);
        start_buffer(list);
        std::memset(TF_.VAL.data(), 0, TF_.VAL.size());
        tf().set_from_buffer(TF_.VALKEY);
        for (;;) {
            tf().next();
            if (!read_in_list(list)) break;
            ++TAG_COUNT;
            box.show(TAG_COUNT);
        }
    }
    TAG_COUNT_LIST = list;
    return TAG_COUNT;
}

// ---- Walking a list ---------------------------------------------------------------

LONG FSTTAG_(SHORT list) {
    if (list == 0) return 0;
    TagFileUse use;
    start_buffer(list);
    std::memset(TF_.VAL.data(), 0, TF_.VAL.size());   // below every value, blank included
    tf().set_from_buffer(TF_.VALKEY);
    tf().next();
    return result_of_read(list);
}

LONG LSTTAG_(SHORT list) {
    if (list == 0) return 0;
    TagFileUse use;
    // Highest values first, then owner and list: the last entry of the list.
    TF_.clear();
    TF_.USR = TAG_USER;
    TF_.TBL = list;
    TF_.PTR = std::numeric_limits<LONG>::max();
    std::memset(TF_.VAL.data(), 0xFF, TF_.VAL.size());
    tf().set_from_buffer(TF_.VALKEY);
    tf().previous();
    return result_of_read(list);
}

LONG NXTTAG_(SHORT list) {
    if (list == 0) return 0;
    TagFileUse use;
    tf().next();
    return result_of_read(list);
}

LONG PRVTAG_(SHORT list) {
    if (list == 0) return 0;
    TagFileUse use;
    tf().previous();
    return result_of_read(list);
}

// ---- The dispatcher ----------------------------------------------------------------

namespace {

// Deletes every tag of TAG_USER in every list, with progress on the message
// line.
void clear_all_lists() {
    TagFileUse use;
    WriteWait wait;
    LONG deleted = 0, lists = 0;
    SHORT current = 0;
    bool first_list = true;
    BulkRun run;
    const bool nested = run_live();
    if (!nested) run.begin();
    std::optional<MessageLineOpen> line;
    delete_tags(
        [] {
            TF_.clear();
            TF_.USR = TAG_USER;
            TF_.TBL = std::numeric_limits<SHORT>::min();   // every list, negative ones too
            TF_.PTR = std::numeric_limits<LONG>::min();
            tf().set_from_buffer(TF_.PTRKEY);
        },
        [] {
            if (tf().eof()) return false;
            tf().next();
            CHKERR("TAG_/197", "TagFile_");
            return LONG{TF_.USR} == TAG_USER;
        },
        [&](SHORT list) {
            if (first_list || list != current) {
                ++lists;
                current = list;
                first_list = false;
            }
            if (!line) line.emplace();
            ++deleted;
            SETMESSAGE_("Clearing Table " + std::to_string(lists) + ", Tags " + std::to_string(deleted),
                        "C");
            screen::handler().present_progress();
            if (tag_box_watch) tag_box_watch();
        },
        "TAG_/203");
    TF_.clear();
    if (!nested) run.end("TAG_/210");
    TAG_COUNT_LIST = 0;
    TAG_COUNT = 0;
}

void begin_bulk_run() {
    if (run_live()) return;   // already in a run: one lock, one flush
    g_run_opened_here = 0;
    OPENTF_(g_run_opened_here);
    g_run.begin();
    g_run_active = true;
}

void end_bulk_run() {
    if (!run_live()) return;
    g_run_active = false;
    g_run.end("TAG_/11");
    BYTE here = g_run_opened_here;
    g_run_opened_here = 0;
    CLOSE_(tf(), FILEOPEN_TF_, here);
}

}  // namespace

bool tag_bulk_run_active() { return run_live(); }

TagResult TAG_(BYTE function, SHORT list, LONG record, const Str<5>& value) {
    TagResult r;
    switch (function) {
    case 1: break;
    case 2: clear_all_lists(); break;
    case 3: NEWTAG_(list); break;
    case 4: r.text = GETTAG_(list, record).view(); break;
    case 5: SETTAG_(list, record, value); break;
    case 6: CLRTAG_(list, record); break;
    case 7: RVSTAG_(list, record, value); break;
    case 8: r.number = FSTTAG_(list); r.text = text10(r.number); break;
    case 9: r.number = NXTTAG_(list); r.text = text10(r.number); break;
    case 10: begin_bulk_run(); break;
    case 11: end_bulk_run(); break;
    default:
        PAUSEMSG_("Invalid Call To Tag_()", std::nullopt, 1, ALERT_FG, ALERT_BG);
        GODOS(1);
    }
    return r;
}

}  // namespace kova
