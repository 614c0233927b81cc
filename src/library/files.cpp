#include "library/files.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include "library/dos1.h"
#include "library/messages.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/exit.h"
#include "platform/files.h"
#include "platform/process.h"
#include "records/dates.h"
#include "records/errors.h"
#include "screen/handler.h"

namespace kova {

namespace {

std::string_view trim_right(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

bool has_name(OptName name) { return name && !trim_right(*name).empty(); }
std::string name_of(OptName name) { return name ? std::string(trim_right(*name)) : std::string(); }

// A refusal on the message line (urgent colours, with a beep), then the end.
[[noreturn]] void refuse(std::string_view text) {
    PAUSEMSG_(text, std::nullopt, 1, ALERT_FG, ALERT_BG);
    platform::set_exit_note(text);
    GODOS(1);
}

// Makes what was just written visible before the program ends: the end
// restores the terminal without drawing again.
void present_now() {
    if (screen::has_handler()) screen::handler().present();
}

void ask_about_missing_file(OptName name, OptFlag create_without_asking) {
    if (CREATE_MODE == 2 || !create_without_asking.value_or(false)) WARNCREATE_(name_of(name));
}

// The rebuild of damaged keys; the failure that counts is the rebuild's own,
// not the close that follows it.
void rebuild(DataFile& f) {
    f.close();
    f.rebuild_keys();
    int e = errorcode();
    std::string detail(error_detail());
    f.close();
    if (e != 0) set_error(e, detail);
}

std::string rebuilding_text(OptName name) {
    return has_name(name) ? "Rebuilding Key Files for " + name_of(name) : "Rebuilding Key Files";
}

// Creating a missing file. Another station may have created it between our
// open and our create (the store then refuses with 5): open what it made.
// (The store itself waits out the creator's moment of exclusive use.)
// Returns true when the file ended up open in the given mode.
bool create_or_join(DataFile& f, OpenMode mode) {
    f.create();
    if (errorcode() != err::ACCESS_DENIED) return false;
    std::string detail(error_detail());
    CLRERR();
    if (mode == OpenMode::Shared) f.open_shared(); else f.open_exclusive();
    if (errorcode() == 0) return true;
    set_error(err::ACCESS_DENIED, detail);
    return false;
}

}  // namespace

// ---- OPEN_ -----------------------------------------------------------------------

void open_file(DataFile& f, BYTE& open_flag, BYTE& opened_here,
               const std::function<void()>& clear_buffer, OptName name,
               OptFlag create_without_asking, OptFlag reopen) {
    if (!reopen.value_or(false)) {
        if (open_flag) {
            opened_here = 0;
            return;
        }
    } else {
        if (!open_flag) return;
        f.close();
        CLRERR();
    }

    if (sSingleMulti == "M") {
        f.open_shared();
        switch (errorcode()) {
            case err::REBUILD_KEYS: {
                f.open_exclusive();
                // 46 again: we are alone with the file. 0: the keys were
                // mended meanwhile; rebuilding once more does no harm.
                // Anything else: another station has it.
                if (errorcode() != err::REBUILD_KEYS && errorcode() != 0) {
                    refuse(has_name(name)
                               ? "Exclusive Access Required To Rebuild Keys For " + name_of(name)
                               : std::string("Exclusive Access Required To Rebuild Keys"));
                }
                MessageLineOpen line;
                SETMESSAGE_(rebuilding_text(name), std::nullopt, 1);
                present_now();
                rebuild(f);
                CHKERR("OPEN_/53", name);
                f.open_shared();
                CHKERR("OPEN_/54", name);
                opened_here = 1;
                open_flag = 1;
                clear_buffer();
                break;
            }
            case err::FILE_NOT_FOUND:
                ask_about_missing_file(name, create_without_asking);
                if (!create_or_join(f, OpenMode::Shared)) {
                    CHKERR("OPEN_/63", name);
                    f.close();
                    CHKERR("OPEN_/64", name);
                    f.open_shared();
                    CHKERR("OPEN_/65", name);
                }
                clear_buffer();
                opened_here = 1;
                open_flag = 1;
                break;
            case err::MEMO_NOT_FOUND:
                refuse("Cannot Open Memo File For " + name_of(name));
            case err::FILE_ALREADY_OPEN: {
                PAUSEMSG_(has_name(name) ? name_of(name) + " File Opened Implicitly.  " +
                                               "Attempting To Recover.  Press a key..."
                                         : std::string("File Opened Implicitly. Attempting To Recover..."),
                          std::nullopt, 1, ALERT_FG, ALERT_BG);
                LONG current = f.pointer();
                f.close();
                CHKERR("OPEN_/90", name);
                f.open_shared();
                CHKERR("OPEN_/91", name);
                if (current != 0) {
                    f.get(current);
                    CHKERR("OPEN_/93", name);
                } else {
                    clear_buffer();
                }
                opened_here = 0;
                open_flag = 1;
                break;
            }
            default:
                CHKERR("OPEN_/100", name);
                opened_here = 1;
                open_flag = 1;
                clear_buffer();
                break;
        }
    } else {
        f.open_exclusive();
        switch (errorcode()) {
            case err::REBUILD_KEYS: {
                MessageLineOpen line;
                SETMESSAGE_(rebuilding_text(name), std::nullopt, 1);
                present_now();
                f.close();
                f.rebuild_keys();
                // A rebuild that failed would otherwise go unnoticed until
                // the next operation met the damaged keys again.
                CHKERR("OPEN_/116", name);
                opened_here = 1;
                // The store leaves the rebuilt file open exclusively.
                open_flag = f.is_open() ? 1 : 0;
                clear_buffer();
                break;
            }
            case err::FILE_NOT_FOUND:
                ask_about_missing_file(name, create_without_asking);
                create_or_join(f, OpenMode::Exclusive);
                CHKERR("OPEN_/125", name);
                clear_buffer();
                opened_here = 1;
                open_flag = 1;
                break;
            case err::FILE_ALREADY_OPEN:
                CLRERR();
                clear_buffer();
                opened_here = 1;
                open_flag = 1;
                break;
            default:
                CHKERR("OPEN_/135", name);
                opened_here = 1;
                open_flag = 1;
                clear_buffer();
                break;
        }
    }
}

void CLOSE_(DataFile& f, BYTE& open_flag, BYTE& opened_here) {
    if (!opened_here) return;
    f.close();
    CLRERR();
    open_flag = 0;
}

// ---- WARNCREATE_ ---------------------------------------------------------------------

void WARNCREATE_(std::string_view name) {
    std::string n(trim_right(name));
    switch (CREATE_MODE) {
        case 0:
            return;
        case 2: {
            MessageLineOpen line;
            SETMESSAGE_(n + " File not found!  Exiting to DOS...", std::nullopt, 1, ALERT_FG,
                        ALERT_BG);
            present_now();
            if (screen::has_handler()) screen::handler().read_key();
            platform::set_exit_note(n + " File not found!  Exiting to DOS...");
            GODOS(1);
        }
        default: {   // 1, and any value nobody defined: ask rather than create unasked
            Str<1> answer = PAUSEYN_(n + " File not found!  Do you want to create it?",
                                     std::nullopt, 1);
            if (answer == "Y") return;
            MessageLineOpen line;
            SETMESSAGE_("Exiting to DOS", std::nullopt, 0);
            present_now();
            platform::set_exit_note(n + " File not found: not created.  Exiting to DOS");
            GODOS(1);
        }
    }
}

// ---- CHKERR ---------------------------------------------------------------------------

namespace {

using namespace screen;

constexpr Attr kStopColour = attr(WHITE, RED);
constexpr Attr kTypingColour = attr(RED, LIGHTGREY);

// The five rows of the word STOP drawn with full blocks.
const std::array<std::string, 5>& stop_banner() {
    static const std::array<std::string, 5> rows = [] {
        const char* glyphs[5] = {
            "##### ##### ##### #####",
            "#       #   #   # #   #",
            "#####   #   #   # #####",
            "    #   #   #   # #    ",
            "#####   #   ##### #    ",
        };
        std::array<std::string, 5> out;
        for (int r = 0; r < 5; ++r) {
            out[r] = glyphs[r];
            std::replace(out[r].begin(), out[r].end(), '#', '\xDB');
        }
        return out;
    }();
    return rows;
}

ScreenText g_err_text, g_err_location, g_err_file;
// The store's explanation on the window's two last rows: labelled lines of
// 42 characters, blank when the store gave none.
ScreenText g_err_path, g_err_reason;
constexpr std::size_t kDetailWidth = 32;   // after the 10-character label
Str<30> g_desc1, g_desc2, g_desc3;

// The STOP window: 25 rows by 46 columns at row 1, column 18.
const ScreenDef& stop_screen() {
    static const ScreenDef def = [] {
        ScreenDef d;
        d.save_screen = false;
        d.in_window = true;
        d.colour = kStopColour;
        d.rows = 25;
        d.cols = 46;
        d.row = 1;
        d.col = 18;
        d.elements.push_back(frame(1, 1, 25, 46, DOUBLE_FRAME));
        // STOP in block characters, letters 5 wide, one column apart.
        for (int r = 0; r < 5; ++r) d.elements.push_back(text(2 + r, 12, stop_banner()[r]));
        d.elements.push_back(text(8, 7, "An unexpected error has occurred!"));
        d.elements.push_back(text(10, 3, "Error   :"));
        d.elements.push_back(text(11, 3, "Location:"));
        d.elements.push_back(text(12, 3, "File    :"));
        d.elements.push_back(screen_string(10, 13, 30, g_err_text));
        d.elements.push_back(screen_string(11, 13, 30, g_err_location));
        d.elements.push_back(screen_string(12, 13, 30, g_err_file));
        d.elements.push_back(text(14, 4, "Please describe what you were doing when"));
        d.elements.push_back(text(15, 4, "the error occurred, then call your"));
        d.elements.push_back(text(16, 4, "techsupport person as soon as possible."));
        // The entry area: the window's colours, the line being typed in red
        // on light grey. Lines 1 and 2 move on when full; line 3 takes no
        // 91st character.
        d.elements.push_back(entry(18, 9, str(30), Var(g_desc1), 0, kTypingColour).leave_full());
        d.elements.push_back(entry(19, 9, str(30), Var(g_desc2), 0, kTypingColour).leave_full());
        d.elements.push_back(entry(20, 9, str(30), Var(g_desc3), 0, kTypingColour));
        d.elements.push_back(text(22, 9, "Ctrl-Enter or F10 when done."));
        d.elements.push_back(screen_string(23, 3, 42, g_err_path));
        d.elements.push_back(screen_string(24, 3, 42, g_err_reason));
        return d;
    }();
    return def;
}


// The store's explanation, "PATH: REASON", split at its first ": " (an
// explanation without one is all reason).
std::pair<std::string, std::string> split_detail(std::string_view detail) {
    const auto colon = detail.find(": ");
    if (colon == std::string_view::npos) return {std::string(), std::string(detail)};
    return {std::string(detail.substr(0, colon)), std::string(detail.substr(colon + 2))};
}

// A path too long for its line keeps its end, where the file's name is.
std::string fit_path(const std::string& path) {
    if (path.size() <= kDetailWidth) return path;
    return "..." + path.substr(path.size() - (kDetailWidth - 3));
}

// A reason too long for its line keeps the system's own words, which the
// store puts last ("cannot be created: Permission denied"), else its start.
std::string fit_reason(const std::string& reason) {
    if (reason.size() <= kDetailWidth) return reason;
    if (auto colon = reason.rfind(": "); colon != std::string::npos && reason.size() - colon - 2 <= kDetailWidth)
        return reason.substr(colon + 2);
    return reason.substr(0, kDetailWidth - 3) + "...";
}

// The description typed into the window (90 characters).
std::string ask_description(const std::string& err_text, std::string_view location,
                            std::string_view file_name, std::string_view detail) {
    Handler& h = handler();
    g_desc1.clear();
    g_desc2.clear();
    g_desc3.clear();
    Window w = h.open(stop_screen());
    g_err_text = err_text;
    g_err_location = location;
    g_err_file = file_name;
    const auto [path, reason] = split_detail(detail);
    g_err_path = path.empty() ? std::string() : "Path    : " + fit_path(path);
    g_err_reason = reason.empty() ? std::string() : "Reason  : " + fit_reason(reason);
    h.display();
    h.present();   // the window stands while the beeps sound

    TONE();
    TONE(0, 16);
    TONE();
    TONE(0, 16);
    TONE();

    // Ctrl-Enter ends the description, and so does F10 as the window says:
    // mapped to Ctrl-Enter after start-up, arriving as itself when a file
    // fails during the sign-on, before the mapping is installed.
    h.alert_clear();
    h.alert_add(KEY_CTRLENTER);
    h.alert_add(key::F10);
    h.select(1);
    while (true) {
        h.accept();
        if (h.last_key() == KEY_CTRLENTER || h.last_key() == key::F10) break;
        int next = h.next_stop();
        if (next < 1 || next > 3) h.select(1);   // Enter on the last line: back to the first
    }
    h.update();
    return std::string(g_desc1.view()) + std::string(g_desc2.view()) + std::string(g_desc3.view());
}

template <std::size_t N>
void put_field(std::string& rec, std::size_t offset, std::string_view s) {
    Str<N> f(s);
    std::memcpy(rec.data() + offset, f.data(), N);
}

}  // namespace

std::string error_log_line(std::string_view date, std::string_view time,
                           std::string_view location, std::string_view error_text,
                           int error_code, std::string_view file_name,
                           std::string_view description) {
    std::string rec(190, ' ');
    put_field<8>(rec, 0, date);
    put_field<5>(rec, 8, time);
    auto code = static_cast<uint16_t>(error_code);
    rec[13] = static_cast<char>(code & 0xFF);
    rec[14] = static_cast<char>(code >> 8);
    put_field<40>(rec, 15, error_text);
    put_field<15>(rec, 55, location);
    put_field<30>(rec, 70, file_name);
    put_field<90>(rec, 100, description);
    while (!rec.empty() && rec.back() == ' ') rec.pop_back();
    return rec;
}

namespace {

// Bytes that would break a log line (a newline in a directory's name) are
// shown as "?".
void append_printable(std::string& out, std::string_view s) {
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        out += (u < 0x20 || u == 0x7F) ? '?' : c;
    }
}

// The description as typed: three lines of 30 in code page 437, joined with
// one blank where a line was not typed to its end (a full line ran on into
// the next), in UTF-8.
std::string description_text(std::string_view typed) {
    std::string out;
    bool run_on = false;   // the line before was typed to its last column
    for (std::size_t at = 0; at < typed.size(); at += 30) {
        std::string_view line = typed.substr(at, 30);
        const bool full = line.size() == 30 && line.back() != ' ';
        line = trim_right(line);
        if (!line.empty() && !out.empty() && !run_on) out += ' ';
        for (char c : line) {
            const auto u = static_cast<unsigned char>(c);
            if (u < 0x20 || u == 0x7F) out += '?';
            else if (u < 0x80) out += c;
            else out += platform::cp437_utf8(u);
        }
        run_on = full;
    }
    return out;
}

}  // namespace

std::string error_text_log_line(const platform::LocalTime& t, std::string_view station,
                                int error_code, std::string_view error_text,
                                std::string_view location, std::string_view file_name,
                                std::string_view detail, std::string_view description) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    std::string line = stamp;
    line += ' ';
    append_printable(line, station);
    line += ": error " + std::to_string(error_code);
    if (!trim_right(error_text).empty()) {
        line += ' ';
        append_printable(line, trim_right(error_text));
    }
    line += " at ";
    append_printable(line, trim_right(location));
    if (!trim_right(file_name).empty()) {
        line += ", file ";
        append_printable(line, trim_right(file_name));
    }
    if (!detail.empty()) {
        line += ": ";
        append_printable(line, detail);
    }
    if (std::string said = description_text(description); !said.empty()) line += "; described: " + said;
    return line;
}

bool append_error_text_log(int error_code, std::string_view error_text, std::string_view location,
                           std::string_view file_name, std::string_view detail,
                           std::string_view description) {
    std::string line = error_text_log_line(platform::now(), platform::station_identity(), error_code,
                                           error_text, location, file_name, detail, description);
    line += '\n';
    return platform::append_to_regular_file(std::string(ERROR_TEXT_LOG_NAME), line) == 0;
}

bool CHKERRSAVE_(std::string_view location, std::string_view error_text, int error_code,
                 std::string_view file_name, std::string_view description) {
    std::string line = error_log_line(date_text(today()), time_text(time_now()), location,
                                      error_text, error_code, file_name, description);
    line += "\r\n";
    return platform::append_to_regular_file(std::string(ERROR_LOG_NAME), line) == 0;
}

void CHKERR(std::string_view location, OptName file_name) {
    int code = errorcode();
    if (code == 0) return;
    std::string text(error_text(code).substr(0, 30));
    // The caller's name for the file, else the data file the error concerns
    // (a write refused inside a table names no file of its own).
    std::string file = name_of(file_name);
    if (file.empty()) file = std::string(error_file());
    // The path and the system's reason, as the store gave them: on the
    // window's last rows, clipped, and whole in ERROR.TXT and the last word.
    const std::string detail(error_detail());
    std::string description;
    // Without a screen (a tool, or a failure before the screen is up) the
    // error is still logged and the program still ends.
    if (screen::has_handler()) description = ask_description(text, location, file, detail);
    const bool logged = CHKERRSAVE_(location, text, code, file, description);
    const bool text_logged = append_error_text_log(code, text, location, file, detail, description);
    // The last word printed after the terminal is given back must not claim
    // a log line that was never written (a full disk, a read-only directory).
    platform::set_exit_note("An unexpected error has occurred! " + text + " (" +
                            std::string(location) + (file.empty() ? "" : ", " + file) + ")" +
                            (detail.empty() ? "" : ": " + detail) +
                            (logged ? ", logged in ERROR.LOG" : "; ERROR.LOG could not be written") +
                            (text_logged ? "" : "; ERROR.TXT could not be written"));
    GODOS(1);
}

}  // namespace kova
