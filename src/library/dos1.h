// The operating-system services of the system: the command prompt (JUMP),
// running the program's own commands and outside programs, the DOS1 routines
// (directory search, directories, print spooler, program end, environment,
// command tail), keys typed ahead (PUTKBD), proper case (PROPER), the error
// and last-key codes, and the tone service behind every beep.
//
// Every DOS1 routine that can fail first sets the error code to 0 and reports
// a failure only through it (codes and texts in records/errors.h); nothing is
// shown. Names, paths and patterns arrive blank-padded: trailing blanks are
// dropped here, and one longer than 128 characters is refused before the
// system is asked (2 for SPOOL, 3 for SETDIR, MAKEDIR and REMOVEDIR).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keys.h"
#include "platform/process.h"
#include "records/errors.h"
#include "records/fields.h"

namespace kova {

// ---- The command prompt and running programs ---------------------------------

// Gives the user an interactive shell ($SHELL, else /bin/sh) over a blank
// full screen and comes back to the same screen: the terminal is handed back
// in its normal state for the shell and taken again afterwards, then
// everything is redrawn. A shell that cannot be started shows a message and
// returns; nothing is lost.
void JUMP();

// Runs one of the program's own fixed command strings (never one built from
// data) through /bin/sh -c in the current directory, with the terminal handed
// to it. The exit status, or -1 when the shell could not be started.
int run_fixed_command(const std::string& command);

// Runs an outside program with an argument vector (fork and exec, no shell:
// nothing in the arguments is interpreted), with the terminal handed to it.
platform::RunResult run_program_interactive(const std::vector<std::string>& argv);

// ---- DOS1 ---------------------------------------------------------------------

// Hands the file to the system's print spooler (lp on PATH). 5 when there is
// none or it refuses the file; 2, 3, 5 when the file is missing or unreadable.
void SPOOL(std::string_view file_name);

// Directory search. The find record is the caller's string of at least 43
// characters (it is lengthened to 43 when shorter), by reference:
//   0  21  reserved for the search (do not change between the calls)
//  21   1  attribute byte (01 read-only, 02 hidden, 04 system, 10 directory, 20 archive)
//  22   2  time of last change, DOS packed, little-endian
//  24   2  date of last change, DOS packed, little-endian
//  26   4  size in bytes, little-endian
//  30  13  the name, blank-padded (names longer than 12 characters are cut to 12)
// SETDIR starts a search (the pattern's directory part honoured, "*" and "?",
// letters in either case, "." and ".." never listed) and leaves the first
// entry in the record; the first NEXTDIR after it returns that same entry
// (or the failure of SETDIR), each later one the next entry, until the error
// code is set (18 "NO MORE FILES" at the end; 3 for a missing directory).
void SETDIR(std::string_view pattern, std::string& find_record);
void NEXTDIR(std::string& find_record);
template <std::size_t N>
void SETDIR(std::string_view pattern, Str<N>& find_record);
template <std::size_t N>
void NEXTDIR(Str<N>& find_record);

// 0, or 3 path not found, 5 access denied (it exists, not permitted).
void MAKEDIR(std::string_view path);
// 0, or 3 path not found, 5 not empty or not permitted, 16 the current
// directory.
void REMOVEDIR(std::string_view path);

// Ends the program with the exit code, through the one exit path (the
// exception main() catches; files and the terminal are restored on the way
// out). The error code is not touched.
[[noreturn]] void GODOS(int exit_code);

// A shared Unix machine is not restarted by one of its users: BOOT sets
// error 5 "ACCESS DENIED" and returns.
void BOOT();

// The arguments the program was started with, each preceded by a blank; ""
// when there were none or the tail is longer than 128 characters.
std::string COMMAND_LINE();

// The value of an environment variable: the name without trailing blanks,
// a to z made capitals, with "=" added unless it ends with one ("temp",
// "TEMP" and "TEMP=" are one request). "" when not set or the name is longer
// than 255 characters. Never fails; the error code is not touched.
std::string ENVIRONMENT(std::string_view name);

// ---- Keys, case, codes --------------------------------------------------------

// Replaces the keys waiting to be read by the keystrokes of the text: a
// character other than NUL is that character's key; NUL, scan code,
// character code is one extended keystroke (NUL, 1, 27 is Esc; NUL, 59, 0 is
// F1); an incomplete group at the end is ignored; at most 15 keystrokes.
void PUTKBD(std::string_view keystrokes);

// The system key code of a PC keystroke (scan code, character code), before
// the key mapping; 0 for a keystroke the system has no code for.
key::Code bios_key(uint8_t scan, uint8_t ch);

// The text in proper case, trailing blanks dropped: first letter of each
// word a capital, the rest small; "Mc" names keep the capital after Mc
// (MCDONALD -> McDonald); an apostrophe keeps a word going (O'brien). Letters
// are A-Z, a-z and the code page 437 letters (accented small letters without
// a capital there become the plain capital).
std::string PROPER(std::string_view text);

// CLRERR (error code to 0) is the record store's, from records/errors.h.
using ::kova::CLRERR;

// Last key code of the screen handler to 0, or to the given code.
void CLRKCD();
void SETKCD(int key_code);

// ---- The tone service ---------------------------------------------------------

// The sound switch: on at start-up; TONE with a negative frequency sets it.
inline BYTE SOUND_SWITCH = 1;

// Frequency in hertz (omitted: 150), length in hundredths of a second
// (omitted: 16). A negative frequency only sets the sound switch (on when the
// length is not 0). A frequency below 100 is a silence: it waits the length,
// sound on or off. Otherwise, with sound on, the terminal bell rings and the
// tone's length is waited; with sound off nothing happens and nothing waits.
void TONE(std::optional<int> frequency = std::nullopt, std::optional<int> length = std::nullopt);

// The length in clock ticks of 1/18.2 s: length * 10 / 55, remainder dropped
// (16 -> 2); negative lengths are 0.
int tone_ticks(int length);
// The wait of that many ticks in milliseconds (2 ticks -> 109 ms).
int64_t ticks_to_ms(int ticks);

// ---- template definitions -------------------------------------------------------
namespace dos1_detail {
void setdir(std::string_view pattern, char* record, std::size_t size);
void nextdir(char* record, std::size_t size);
}  // namespace dos1_detail

template <std::size_t N>
void SETDIR(std::string_view pattern, Str<N>& find_record) {
    static_assert(N >= 43, "the find record holds 43 characters");
    dos1_detail::setdir(pattern, find_record.data(), N);
}
template <std::size_t N>
void NEXTDIR(Str<N>& find_record) {
    static_assert(N >= 43, "the find record holds 43 characters");
    dos1_detail::nextdir(find_record.data(), N);
}

}  // namespace kova
