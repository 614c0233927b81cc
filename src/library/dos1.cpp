#include "library/dos1.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "library/messages.h"
#include "platform/dos.h"
#include "platform/exit.h"
#include "screen/handler.h"

namespace kova {

namespace {

// The work buffer of the DOS routines held 128 characters: longer names,
// paths and patterns are refused before the system is asked.
constexpr std::size_t kWorkBuffer = 128;

// A routine's name argument as the system is given it: trailing blanks
// dropped, and cut at a NUL as the C string of the work buffer would be.
std::string_view as_name(std::string_view s) {
    std::size_t nul = s.find('\0');
    if (nul != std::string_view::npos) s = s.substr(0, nul);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// ---- directory search state: one search at a time ----------------------------
struct Search {
    bool pending = false;
    int pending_error = 0;
    std::vector<platform::FoundFile> entries;
    std::size_t next = 0;
};
Search g_search;

constexpr std::size_t kFindRecord = 43;
constexpr std::size_t kNameOffset = 30, kNameWidth = 13;

void put16(char* p, uint16_t v) {
    p[0] = static_cast<char>(v & 0xFF);
    p[1] = static_cast<char>(v >> 8);
}
void put32(char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void fill_record(char* rec, const platform::FoundFile& f, std::size_t position) {
    // Bytes 0..20 belong to the search; ours keeps its place in the module,
    // the record only shows the position for whoever looks.
    std::memset(rec, 0, 21);
    put32(rec, static_cast<uint32_t>(position));
    rec[21] = static_cast<char>(f.attr);
    put16(rec + 22, f.time);
    put16(rec + 24, f.date);
    put32(rec + 26, f.size);
    std::memset(rec + kNameOffset, ' ', kNameWidth);
    // 12 characters and the NUL that DOS ends the name with (made a blank).
    std::size_t n = std::min(f.name.size(), kNameWidth - 1);
    std::memcpy(rec + kNameOffset, f.name.data(), n);
}

}  // namespace

// ---- DOS1 ------------------------------------------------------------------------

void SPOOL(std::string_view file_name) {
    set_error(0);
    auto lp = platform::find_on_path("lp");
    if (!lp) {
        set_error(err::ACCESS_DENIED, "no print spooler (lp) on PATH");
        return;
    }
    std::string_view name = as_name(file_name);
    if (name.size() > kWorkBuffer) {
        set_error(err::FILE_NOT_FOUND, "file name longer than 128 characters");
        return;
    }
    if (int e = platform::check_readable_file(name); e != 0) {
        set_error(e, std::string(name));
        return;
    }
    // The name goes to lp as one argument; a leading "-" must not read as
    // an option.
    std::string arg(name);
    if (arg.front() == '-') arg = "./" + arg;
    auto r = platform::run_program({*lp, arg}, platform::ChildIo::silent);
    if (!r.started || r.status != 0)
        set_error(err::ACCESS_DENIED, "the print spooler refused " + std::string(name));
}

namespace dos1_detail {

void setdir(std::string_view pattern, char* record, std::size_t size) {
    (void)size;
    set_error(0);
    g_search = Search{};
    g_search.pending = true;
    std::string_view p = as_name(pattern);
    int e = 0;
    if (p.size() > kWorkBuffer) {
        e = err::PATH_NOT_FOUND;
    } else if (p.empty()) {
        e = err::FILE_NOT_FOUND;
    } else {
        e = platform::find_files(p, g_search.entries);
    }
    if (e != 0) {
        g_search.entries.clear();
        g_search.pending_error = e;
        set_error(e);
        return;
    }
    fill_record(record, g_search.entries.front(), 1);
    g_search.next = 1;
}

void nextdir(char* record, std::size_t size) {
    (void)size;
    set_error(0);
    if (g_search.pending) {
        g_search.pending = false;
        if (g_search.pending_error != 0) set_error(g_search.pending_error);
        return;
    }
    if (g_search.next >= g_search.entries.size()) {
        set_error(platform::doserr::NO_MORE_FILES);
        return;
    }
    fill_record(record, g_search.entries[g_search.next], g_search.next + 1);
    ++g_search.next;
}

}  // namespace dos1_detail

void SETDIR(std::string_view pattern, std::string& find_record) {
    if (find_record.size() < kFindRecord) find_record.resize(kFindRecord, ' ');
    dos1_detail::setdir(pattern, find_record.data(), find_record.size());
}

void NEXTDIR(std::string& find_record) {
    if (find_record.size() < kFindRecord) find_record.resize(kFindRecord, ' ');
    dos1_detail::nextdir(find_record.data(), find_record.size());
}

void MAKEDIR(std::string_view path) {
    set_error(0);
    std::string_view p = as_name(path);
    int e = p.size() > kWorkBuffer ? err::PATH_NOT_FOUND : platform::make_directory(p);
    if (e != 0) set_error(e, std::string(p));
}

void REMOVEDIR(std::string_view path) {
    set_error(0);
    std::string_view p = as_name(path);
    int e = p.size() > kWorkBuffer ? err::PATH_NOT_FOUND : platform::remove_directory(p);
    if (e != 0) set_error(e, std::string(p));
}

void GODOS(int exit_code) {
    std::fflush(nullptr);
    throw platform::ProgramExit{exit_code};
}

void BOOT() {
    set_error(0);
    set_error(err::ACCESS_DENIED, "the machine is not restarted by the program");
}

std::string COMMAND_LINE() {
    std::string tail = platform::command_tail();
    if (tail.size() > kWorkBuffer) return {};
    return tail;
}

std::string ENVIRONMENT(std::string_view name) {
    if (name.size() > 255) return {};
    std::string want(name);
    while (!want.empty() && want.back() == ' ') want.pop_back();
    for (char& c : want)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (want.empty() || want.back() != '=') want += '=';
    // Entries are compared byte for byte from their start. A long entry
    // (PATH, LS_COLORS) is passed over rather than ending the search, and a
    // long value is returned whole.
    for (const std::string& entry : platform::environment_entries()) {
        if (entry.compare(0, want.size(), want) == 0) return entry.substr(want.size());
    }
    return {};
}

// ---- Keys -------------------------------------------------------------------------

key::Code bios_key(uint8_t scan, uint8_t ch) {
    using namespace key;
    if (ch != 0 && !(ch == 0xE0 && scan != 0)) {
        // An ordinary keystroke: the character decides, except for the keys
        // that share a character with another key.
        switch (scan) {
            case 0x1C: if (ch == 10) return CTRL_ENTER; break;
            case 0x37: if (ch == '*') return KP_STAR; break;
            case 0x4A: if (ch == '-') return KP_MINUS; break;
            case 0x4E: if (ch == '+') return KP_PLUS; break;
            default: break;
        }
        switch (ch) {
            case 8: return BACKSPACE;
            case 9: return TAB;
            case 10: return CTRL_ENTER;
            case 13: return ENTER;
            case 27: return ESC;
            case 127: return CTRL_BACKSPACE;
            default: break;
        }
        if (ch >= 1 && ch <= 26) return ctrl(static_cast<char>('A' + ch - 1));
        if (ch < 32) return 0;
        return ch;
    }
    // Extended keystrokes: the scan code decides.
    if (scan >= 0x3B && scan <= 0x44) return f(scan - 0x3B + 1);
    if (scan >= 0x54 && scan <= 0x5D) return shift_f(scan - 0x54 + 1);
    if (scan >= 0x5E && scan <= 0x67) return ctrl_f(scan - 0x5E + 1);
    if (scan >= 0x68 && scan <= 0x71) return alt_f(scan - 0x68 + 1);
    static constexpr char kTopRow[] = "QWERTYUIOP";   // scan 10h..19h
    static constexpr char kMidRow[] = "ASDFGHJKL";    // scan 1Eh..26h
    static constexpr char kLowRow[] = "ZXCVBNM";      // scan 2Ch..32h
    if (scan >= 0x10 && scan <= 0x19) return alt(kTopRow[scan - 0x10]);
    if (scan >= 0x1E && scan <= 0x26) return alt(kMidRow[scan - 0x1E]);
    if (scan >= 0x2C && scan <= 0x32) return alt(kLowRow[scan - 0x2C]);
    switch (scan) {
        case 0x01: return ESC;
        case 0x0F: return SHIFT_TAB;
        case 0x47: return HOME;
        case 0x48: return UP;
        case 0x49: return PGUP;
        case 0x4B: return LEFT;
        case 0x4D: return RIGHT;
        case 0x4F: return END;
        case 0x50: return DOWN;
        case 0x51: return PGDN;
        case 0x52: return INS;
        case 0x53: return DEL;
        case 0x72: return CTRL_PRTSC;
        case 0x73: return CTRL_LEFT;
        case 0x74: return CTRL_RIGHT;
        case 0x75: return CTRL_END;
        case 0x76: return CTRL_PGDN;
        case 0x77: return CTRL_HOME;
        case 0x84: return CTRL_PGUP;
        case 0x85: return F11;
        case 0x86: return F12;
        case 0x87: return shift_f(11);
        case 0x88: return shift_f(12);
        case 0x89: return ctrl_f(11);
        case 0x8A: return ctrl_f(12);
        case 0x8B: return alt_f(11);
        case 0x8C: return alt_f(12);
        default: return 0;
    }
}

// ---- PROPER -------------------------------------------------------------------------

namespace {

struct CaseTables {
    unsigned char upper[256];
    unsigned char lower[256];
    bool capital[256];
    bool small[256];
};

constexpr CaseTables make_case_tables() {
    CaseTables t{};
    for (int i = 0; i < 256; ++i) {
        t.upper[i] = t.lower[i] = static_cast<unsigned char>(i);
        t.capital[i] = t.small[i] = false;
    }
    for (int c = 'A'; c <= 'Z'; ++c) {
        t.capital[c] = true;
        t.small[c + 32] = true;
        t.lower[c] = static_cast<unsigned char>(c + 32);
        t.upper[c + 32] = static_cast<unsigned char>(c);
    }
    // Code page 437 letters with both cases.
    constexpr unsigned char pairs[][2] = {{0x80, 0x87}, {0x8E, 0x84}, {0x8F, 0x86}, {0x90, 0x82},
                                          {0x92, 0x91}, {0x99, 0x94}, {0x9A, 0x81}, {0xA5, 0xA4}};
    for (const auto& p : pairs) {
        t.capital[p[0]] = true;
        t.small[p[1]] = true;
        t.lower[p[0]] = p[1];
        t.upper[p[1]] = p[0];
    }
    // Small letters without a capital in the code page: the plain capital.
    constexpr unsigned char to_plain[][2] = {
        {0x83, 'A'}, {0x85, 'A'}, {0xA0, 'A'}, {0x88, 'E'}, {0x89, 'E'}, {0x8A, 'E'},
        {0x8B, 'I'}, {0x8C, 'I'}, {0x8D, 'I'}, {0xA1, 'I'}, {0x93, 'O'}, {0x95, 'O'},
        {0xA2, 'O'}, {0x96, 'U'}, {0x97, 'U'}, {0xA3, 'U'}, {0x98, 'Y'}};
    for (const auto& p : to_plain) {
        t.small[p[0]] = true;
        t.upper[p[0]] = p[1];
    }
    return t;
}

constexpr CaseTables kCase = make_case_tables();

}  // namespace

std::string PROPER(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    std::string out(text);
    bool in_word = false;
    int mc = 0;
    for (char& ch : out) {
        auto c = static_cast<unsigned char>(ch);
        if (!in_word) {
            if (kCase.capital[c] || kCase.small[c]) {
                c = kCase.small[c] ? kCase.upper[c] : c;
                in_word = true;
                if (c == 'M') ++mc;
            }
        } else {
            bool ended = false;
            if (kCase.capital[c]) {
                c = kCase.lower[c];
            } else if (!kCase.small[c] && c != '\'') {
                in_word = false;
                ended = true;
            }
            if (mc == 1 && c == 'c') {
                mc = 2;
            } else if (mc == 2 && !ended && (kCase.capital[c] || kCase.small[c])) {
                c = kCase.upper[c];
                mc = 0;
            } else {
                mc = 0;
            }
        }
        ch = static_cast<char>(c);
    }
    return out;
}

// ---- The tone service -------------------------------------------------------------

int tone_ticks(int length) {
    // Widened: length * 10 must not overflow for the largest lengths.
    return length <= 0 ? 0 : static_cast<int>(int64_t{length} * 10 / 55);
}

int64_t ticks_to_ms(int ticks) {
    // 18.2 ticks a second: ticks * 1000 / 18.2 ms.
    return ticks <= 0 ? 0 : static_cast<int64_t>(ticks) * 10000 / 182;
}

void TONE(std::optional<int> frequency, std::optional<int> length) {
    const int hz = frequency.value_or(150);
    const int len = length.value_or(16);
    if (hz < 0) {
        SOUND_SWITCH = len != 0 ? 1 : 0;
        return;
    }
    if (hz < 100) {
        platform::sleep_ms(ticks_to_ms(tone_ticks(len)));
        return;
    }
    if (!SOUND_SWITCH) return;
    // A terminal has one sound, the bell; the tone's length is kept so that
    // a run of beeps and silences keeps its rhythm.
    if (screen::has_handler()) screen::handler().beep();
    platform::sleep_ms(ticks_to_ms(tone_ticks(len)));
}

// ---- Keys typed ahead, the last key code ---------------------------------------------

void PUTKBD(std::string_view keystrokes) {
    constexpr int kLimit = 15;   // one entry of the 16 always stays free
    std::vector<key::Code> codes;
    int stored = 0;
    for (std::size_t i = 0; i < keystrokes.size() && stored < kLimit;) {
        uint8_t scan = 0, ch = 0;
        if (keystrokes[i] != '\0') {
            ch = static_cast<uint8_t>(keystrokes[i]);
            i += 1;
        } else {
            if (i + 2 >= keystrokes.size()) break;   // an incomplete group at the end
            scan = static_cast<uint8_t>(keystrokes[i + 1]);
            ch = static_cast<uint8_t>(keystrokes[i + 2]);
            i += 3;
        }
        ++stored;
        if (key::Code k = bios_key(scan, ch); k != 0) codes.push_back(k);
    }
    if (!screen::has_handler()) return;
    screen::Handler& h = screen::handler();
    // The keys are read as if typed: through the key mapping (F10 arrives as
    // Ctrl-Enter).
    for (key::Code& k : codes) k = h.mapped(k);
    h.clear_typeahead();
    h.put_keys(codes);
}

void CLRKCD() {
    if (screen::has_handler()) screen::handler().set_last_key(0);
}

void SETKCD(int key_code) {
    if (screen::has_handler()) screen::handler().set_last_key(key_code);
}

// ---- The command prompt and running programs ------------------------------------------

namespace {

// Hands the terminal to a child for the lifetime of the object and takes it
// back afterwards, also when an exception passes.
class TerminalHandedOver {
public:
    TerminalHandedOver() {
        if (screen::has_handler()) {
            term_ = &screen::handler().terminal();
            screen::handler().present();
            term_->suspend();
        }
    }
    ~TerminalHandedOver() {
        if (term_ != nullptr) term_->resume();
    }
    TerminalHandedOver(const TerminalHandedOver&) = delete;
    TerminalHandedOver& operator=(const TerminalHandedOver&) = delete;

private:
    platform::Terminal* term_ = nullptr;
};

// The blank full screen behind the command prompt: grey on black, no fields.
const screen::ScreenDef& jump_screen() {
    static const screen::ScreenDef def = [] {
        screen::ScreenDef d;
        d.save_screen = true;
        d.in_window = false;
        d.colour = screen::attr(screen::LIGHTGREY, screen::BLACK);
        return d;
    }();
    return def;
}

}  // namespace

void JUMP() {
    screen::Handler& h = screen::handler();
    platform::RunResult r;
    std::string shell = platform::user_shell();
    {
        screen::Window w = h.open(jump_screen());
        h.set_cursor(25, 1);
        {
            TerminalHandedOver handed;
            // A Unix shell knows "exit" in lower case, and end of input.
            r = platform::run_interactive_shell("Type exit or press Ctrl-D to return to KOVA.\n");
        }
        // Back from the prompt: the window closes and the screen it covered
        // comes back. The terminal was taken again with a full redraw due.
        // (No memory is swapped out while the shell runs, so the exit with
        // code 255 after a failed restore has no cause here.)
    }
    h.present();
    if (!r.started) PAUSEMSG_("Cannot Start The Shell " + shell);
}

int run_fixed_command(const std::string& command) {
    TerminalHandedOver handed;
    platform::RunResult r = platform::run_shell_command(command);
    return r.started ? r.status : -1;
}

platform::RunResult run_program_interactive(const std::vector<std::string>& argv) {
    TerminalHandedOver handed;
    return platform::run_program(argv);
}

}  // namespace kova
