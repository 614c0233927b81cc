// The DOS routines on this system: directory search, directories,
// environment, command tail, proper case, the tone service's timing, the
// spooler, program end and the processes behind them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "library/dos1.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/exit.h"
#include "platform/process.h"

using namespace kova;
namespace fs = std::filesystem;

namespace {

// A fresh directory that the test works in; the previous working directory
// and the directory's contents are restored/removed afterwards.
class TempDirTest : public ::testing::Test {
protected:
    // The error code is process-wide state, so it is cleared here; a code left by an earlier test
    // could otherwise pass for the result of this one.
    void SetUp() override {
        char tmpl[] = "/tmp/kova-dos-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        old_ = fs::current_path();
        fs::current_path(dir_);
        CLRERR();
    }
    // The working directory is put back before the removal, because a test may have ended inside
    // dir_ or a subdirectory of it. The owner's permissions are added so that remove_all can enter
    // dir_, and the error_code overloads keep a failed cleanup from throwing.
    void TearDown() override {
        fs::current_path(old_);
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }
    // An existing file is emptied and rewritten but keeps its mode. The spooler test relies on
    // this when it replaces bin/lp and the script stays executable.
    static void touch(const fs::path& p, std::string_view content = "") {
        std::ofstream(p, std::ios::binary) << content;
    }
    // Both paths are absolute, so they stay usable after a test has changed the working directory.
    fs::path dir_, old_;
};

// The name field of a find record, trailing blanks dropped.
std::string found_name(const std::string& rec) {
    // The name field is bytes 30 to 42, which makes a record 43 bytes long. A record shorter than
    // 30 bytes makes substr throw.
    std::string n = rec.substr(30, 13);
    while (!n.empty() && n.back() == ' ') n.pop_back();
    return n;
}
// Reads the size from bytes 26 to 29, lowest byte first, by starting at the highest. For 70000 the
// bytes are 70 11 01 00 in hex, and v grows 0, 1, 0x111, 0x11170. The cast to unsigned char keeps
// bytes from 80h up from being sign-extended into the result.
uint32_t found_size(const std::string& rec) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(rec[26 + i]);
    return v;
}

// Sets a variable for the life of the object, or unsets it when value is null, then restores the
// earlier state. Two objects for the same name nest correctly, since the later one is destroyed
// first and puts back what the earlier one had set.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied before setenv runs, because the pointer from getenv may not
        // survive a change to the environment.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value, 1); else unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) setenv(name_.c_str(), old_->c_str(), 1); else unsetenv(name_.c_str());
    }
private:
    std::string name_;
    // Empty means the variable did not exist, which is different from a variable holding an empty
    // string: the first is unset again, the second is set back to "".
    std::optional<std::string> old_;
};

}  // namespace

// ---- PROPER --------------------------------------------------------------------

TEST(Proper, CasesOfTheRoutine) {
    // The pairs fix where a word starts: after anything that is not a letter, except that an
    // apostrophe does not start a new one. In "3RD floor" the digit ends a word, so R becomes a
    // capital and D a small letter. The extra capital follows "Mc" but not "Mac", and trailing
    // blanks are dropped while leading ones stay.
    struct Case { std::string in, out; };
    const Case cases[] = {
        {"JOHN SMITH  ", "John Smith"},
        {"mcdonald's", "McDonald's"},
        {"MCDONALD", "McDonald"},
        {"mcdonald", "McDonald"},
        {"MACDONALD", "Macdonald"},
        {"3RD floor", "3Rd Floor"},
        {"O'BRIEN", "O'brien"},
        {"  leading blanks", "  Leading Blanks"},
        {"mary-ann o'neil", "Mary-Ann O'neil"},
        {"MC", "Mc"},
        {"mc donald", "Mc Donald"},   // the word ended: no capital after Mc
        {"M", "M"},
        {"", ""},
        {"   ", ""},
        {"a1b", "A1B"},               // a digit ends the word, b starts one
        // Code page 437: a-umlaut (84h) to A-umlaut (8Eh) and back; e-acute
        // (82h) to E-acute (90h); a-grave (85h) has no capital: plain A.
        {"\x84pfel \x8E\x8E", "\x8E" "pfel \x8E\x84"},
        {"\x82t\x90", "\x90t\x82"},
        {"\x85la", "Ala"},
        {"\xE1x", "\xE1X"},           // 0xE1 is no letter: x starts a word
    };
    for (const auto& c : cases) EXPECT_EQ(PROPER(c.in), c.out) << "input: " << c.in;
}

// ---- ENVIRONMENT ---------------------------------------------------------------

TEST(Environment, NameFormsAndMisses) {
    ScopedEnv a("KOVATEST_TEMP", "/var/tmp/kova");
    ScopedEnv b("KOVATEST_TEMPLATE", "other");
    ScopedEnv c("KOVATEST_EMPTY", "");
    ScopedEnv d("KOVATEST_UNSET", nullptr);
    ScopedEnv lower("kovatest_lower", "x");
    // The name is put in capitals, and trailing blanks and an equals sign are dropped before the
    // comparison, so these spellings all reach the same variable.
    for (const char* name : {"kovatest_temp", "KOVATEST_TEMP", "KOVATEST_TEMP=", "KOVATEST_TEMP   ",
                             "kovaTEST_temp=  "})
        EXPECT_EQ(ENVIRONMENT(name), "/var/tmp/kova") << name;
    EXPECT_EQ(ENVIRONMENT("KOVATEST_TEM"), "");       // the start of a longer name only
    EXPECT_EQ(ENVIRONMENT("KOVATEST_TEMPL"), "");
    EXPECT_EQ(ENVIRONMENT("KOVATEST_TEMPLATE"), "other");
    // Unset and empty variables give the same result, so a caller cannot tell them apart.
    EXPECT_EQ(ENVIRONMENT("KOVATEST_UNSET"), "");
    EXPECT_EQ(ENVIRONMENT("KOVATEST_EMPTY"), "");
    // Names are asked for in capitals, so a variable in small letters is not found.
    EXPECT_EQ(ENVIRONMENT("kovatest_lower"), "");
}

TEST(Environment, OddNamesNeverFail) {
    // A code that is neither 0 nor set by the lookups is planted first, so that the last check
    // notices both a new error and a cleared one.
    set_error(7);
    EXPECT_EQ(ENVIRONMENT(""), "");
    EXPECT_EQ(ENVIRONMENT("="), "");
    EXPECT_EQ(ENVIRONMENT(std::string(256, 'A')), "");
    // The length is given because the NUL inside would otherwise end the string after "PA".
    EXPECT_EQ(ENVIRONMENT(std::string("PA\0TH", 5)), "");
    EXPECT_EQ(ENVIRONMENT("\xff\x01"), "");
    EXPECT_EQ(errorcode(), 7);   // never touched
}

TEST(Environment, LongEntriesBeforeTheOneWantedDoNotHideIt) {
    // A long PATH or LS_COLORS sits anywhere in a Unix environment.
    ScopedEnv a("KOVATEST_AAA_LONG", std::string(600, 'x').c_str());
    ScopedEnv b("KOVATEST_ZZZ", "found");
    ScopedEnv c("KOVATEST_BIG", std::string(300, 'v').c_str());
    EXPECT_EQ(ENVIRONMENT("KOVATEST_ZZZ"), "found");
    EXPECT_EQ(ENVIRONMENT("KOVATEST_BIG"), std::string(300, 'v'));
}

// ---- COMMAND_LINE, GODOS, BOOT -------------------------------------------------

TEST(CommandLine, TailOfTheProgram) {
    // With nullopt the tail comes from the program's real arguments; a string replaces it. The
    // setting outlives the test, so it is reset at the end as well.
    platform::set_command_tail(std::nullopt);
    // The test program runs with arguments (ctest passes a filter) or none;
    // either way the tail is blank-led words or empty.
    std::string t = COMMAND_LINE();
    if (!t.empty()) {
        EXPECT_EQ(t.front(), ' ');
    }
    platform::set_command_tail(" -x data");
    EXPECT_EQ(COMMAND_LINE(), " -x data");
    // With its leading blank this tail has 129 characters. It is too long and comes back empty,
    // not cut to fit.
    platform::set_command_tail(" " + std::string(128, 'a'));
    EXPECT_EQ(COMMAND_LINE(), "");
    platform::set_command_tail(std::nullopt);
}

TEST(Godos, EndsWithTheCodeWhateverTheErrorCode) {
    set_error(46);
    // GODOS ends the program by throwing ProgramExit, so the stack unwinds and the test can catch
    // it. FAIL is reached only if the call returns.
    try {
        GODOS(1);
        FAIL() << "GODOS returned";
    } catch (const platform::ProgramExit& e) {
        EXPECT_EQ(e.code, 1);
    }
    EXPECT_EQ(errorcode(), 46);
}

TEST(Boot, RefusedWithAccessDenied) {
    BOOT();
    EXPECT_EQ(errorcode(), err::ACCESS_DENIED);
}

// ---- SETDIR / NEXTDIR ---------------------------------------------------------

using DirSearch = TempDirTest;

TEST_F(DirSearch, StarDotStarDeliversEveryEntryOnceFirstByFirstNextdir) {
    touch("alpha.txt", "12345");
    touch("Beta.DAT", "");
    touch("noext", "xy");
    touch(".hidden", "");
    fs::create_directory("sub");
    std::string rec;
    // SETDIR already finds the first entry and fills the record, and the first NEXTDIR delivers
    // that entry again. The loop below therefore collects names from NEXTDIR alone, or the first
    // would be counted twice.
    SETDIR("*.*      ", rec);
    ASSERT_EQ(errorcode(), 0);
    ASSERT_EQ(rec.size(), 43u);
    std::string first = found_name(rec);

    std::vector<std::string> seen;
    while (true) {
        NEXTDIR(rec);
        if (errorcode() != 0) break;
        seen.push_back(found_name(rec));
        EXPECT_EQ(rec.size(), 43u);
        // the name is blank-padded to 13 characters, no NUL left
        EXPECT_EQ(rec.substr(30 + seen.back().size()),
                  std::string(13 - seen.back().size(), ' '));
    }
    EXPECT_EQ(errorcode(), platform::doserr::NO_MORE_FILES);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), first);
    // A multiset ignores the order of delivery but still shows an entry delivered twice, which a
    // plain set would hide.
    std::multiset<std::string> got(seen.begin(), seen.end());
    EXPECT_EQ(got, (std::multiset<std::string>{".hidden", "Beta.DAT", "alpha.txt", "noext", "sub"}));
    // Once at the end, it stays there.
    NEXTDIR(rec);
    EXPECT_EQ(errorcode(), platform::doserr::NO_MORE_FILES);
}

TEST_F(DirSearch, RecordLayoutAttributesSizeAndTime) {
    // The size is above 65535, so the upper two bytes of the size field are tested too.
    touch("data.bin", std::string(70000, 'z'));
    fs::create_directory("Reports");
    touch("ro.txt", "r");
    chmod("ro.txt", 0444);
    // The variable is 7 characters longer than a record, so the search may overwrite just the
    // first 43.
    std::string rec(50, '#');   // a longer variable keeps its tail
    SETDIR("DATA.BIN", rec);
    ASSERT_EQ(errorcode(), 0);
    NEXTDIR(rec);
    ASSERT_EQ(errorcode(), 0);
    EXPECT_EQ(found_name(rec), "data.bin");
    EXPECT_EQ(static_cast<unsigned char>(rec[21]), platform::ATTR_ARCHIVE);
    EXPECT_EQ(found_size(rec), 70000u);
    EXPECT_EQ(rec.substr(43), std::string(7, '#'));
    // DOS packed date of today (the file was just written).
    uint16_t date = static_cast<unsigned char>(rec[24]) | (static_cast<unsigned char>(rec[25]) << 8);
    auto now = platform::now();
    // The packed date holds the year since 1980 in the top 7 bits, the month in the next 4 and the
    // day in the lowest 5. A year field of 20 means 2000.
    EXPECT_EQ((date >> 9) + 1980, now.year);
    EXPECT_EQ((date >> 5) & 0x0F, now.month);
    EXPECT_EQ(date & 0x1F, now.day);

    SETDIR("reports", rec);
    NEXTDIR(rec);
    ASSERT_EQ(errorcode(), 0);
    EXPECT_EQ(found_name(rec), "Reports");
    EXPECT_EQ(static_cast<unsigned char>(rec[21]), platform::ATTR_DIRECTORY);
    EXPECT_EQ(found_size(rec), 0u);

    SETDIR("ro.*", rec);
    NEXTDIR(rec);
    ASSERT_EQ(errorcode(), 0);
    EXPECT_EQ(static_cast<unsigned char>(rec[21]), platform::ATTR_ARCHIVE | platform::ATTR_READONLY);
}

TEST_F(DirSearch, PatternsAndTheDirectoryPart) {
    fs::create_directory("sub");
    for (const char* n : {"sub/one.dat", "sub/two.dat", "sub/three.txt", "sub/README", "top.dat"})
        touch(n);
    // Collects the names for a pattern. The result of SETDIR needs no check of its own, since the
    // first NEXTDIR repeats its error code and ends the loop. The names are compared as vectors,
    // so their order counts as well.
    auto list = [](std::string_view pattern) {
        std::string rec;
        std::vector<std::string> out;
        SETDIR(pattern, rec);
        while (true) {
            NEXTDIR(rec);
            if (errorcode() != 0) break;
            out.push_back(found_name(rec));
        }
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(list("sub/*.DAT"), (V{"one.dat", "two.dat"}));
    EXPECT_EQ(list("sub/t*.*"), (V{"three.txt", "two.dat"}));
    EXPECT_EQ(list("sub/???.dat"), (V{"one.dat", "two.dat"}));
    EXPECT_EQ(list("sub/readme.*"), (V{"README"}));    // ".*" also finds a name without extension
    EXPECT_EQ(list("sub/*."), (V{"README"}));          // "." alone: only names without one
    EXPECT_EQ(list("*.dat"), (V{"top.dat"}));
    EXPECT_EQ(list((dir_ / "sub" / "o*").string()), (V{"one.dat"}));
}

TEST_F(DirSearch, FailuresAndTheirCodes) {
    std::string rec;
    SETDIR("nothing*.xyz", rec);
    EXPECT_EQ(errorcode(), platform::doserr::NO_MORE_FILES);
    NEXTDIR(rec);   // the first NEXTDIR repeats the failure of SETDIR
    EXPECT_EQ(errorcode(), platform::doserr::NO_MORE_FILES);
    NEXTDIR(rec);
    EXPECT_EQ(errorcode(), platform::doserr::NO_MORE_FILES);

    // A missing directory is told apart from a pattern without matches: path not found here, no
    // more files above.
    SETDIR("missing/*.*", rec);
    EXPECT_EQ(errorcode(), err::PATH_NOT_FOUND);
    NEXTDIR(rec);
    EXPECT_EQ(errorcode(), err::PATH_NOT_FOUND);

    // The limit is 128 characters, counted without trailing blanks: 129 are refused here, while
    // the 128 followed by six blanks further down are accepted.
    SETDIR(std::string(129, 'a'), rec);
    EXPECT_EQ(errorcode(), err::PATH_NOT_FOUND);
    NEXTDIR(rec);
    EXPECT_EQ(errorcode(), err::PATH_NOT_FOUND);

    // 128 characters are still passed on (and simply find nothing).
    SETDIR(std::string(128, 'a') + "      ", rec);
    EXPECT_EQ(errorcode(), platform::doserr::NO_MORE_FILES);
}

TEST_F(DirSearch, LongNamesAreCutToTwelveAndFixedWidthRecords) {
    touch("a-very-long-file-name.text");
    Str<43> rec;
    SETDIR("a-very*", rec);
    NEXTDIR(rec);
    ASSERT_EQ(errorcode(), 0);
    // The first 12 characters of the name fill the field up to its last position, and the 13th
    // stays blank, so even a cut name ends with a blank.
    EXPECT_EQ(std::string(rec.view().substr(30)), "a-very-long- ");
}

TEST(DosNameMatch, Wildcards) {
    struct Case { const char* pattern; const char* name; bool match; };
    // Letters match in either case, and a question mark must take a character, so "f?le" misses
    // "fle". A star may take nothing, but what follows it must still reach the end of the name:
    // "a*b*c" fails on "aXXbYY" for want of a final c.
    const Case cases[] = {
        {"*.*", "file.txt", true}, {"*.*", "file", true}, {"*", "file.txt", true},
        {"*.TXT", "file.txt", true}, {"*.txt", "file.txt.bak", false},
        {"f?le.*", "FILE.c", true}, {"f?le", "fle", false}, {"*.", "a.b", false},
        {"*.", "ab", true}, {"a*b*c", "aXXbYYc", true}, {"a*b*c", "aXXbYY", false},
        {"", "x", false}, {"**", "", true}, {"x.*", "x.", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::dos_name_match(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

// ---- MAKEDIR / REMOVEDIR --------------------------------------------------------

using Directories = TempDirTest;

TEST_F(Directories, MakeAndRemoveWithTheirCodes) {
    MAKEDIR("newdir   ");
    EXPECT_EQ(errorcode(), 0);
    EXPECT_TRUE(fs::is_directory("newdir"));
    MAKEDIR("newdir");
    EXPECT_EQ(errorcode(), err::ACCESS_DENIED);      // exists
    MAKEDIR("no/such/parent");
    EXPECT_EQ(errorcode(), err::PATH_NOT_FOUND);
    MAKEDIR(std::string(129, 'd'));
    EXPECT_EQ(errorcode(), err::PATH_NOT_FOUND);
    // A plain file in the place of the parent gives the same code as a missing parent.
    touch("plainfile");
    MAKEDIR("plainfile/child");
    EXPECT_EQ(errorcode(), err::PATH_NOT_FOUND);

    touch("newdir/inside");
    REMOVEDIR("newdir");
    EXPECT_EQ(errorcode(), err::ACCESS_DENIED);      // not empty
    EXPECT_TRUE(fs::exists("newdir/inside"));
    fs::remove("newdir/inside");
    REMOVEDIR("newdir  ");
    EXPECT_EQ(errorcode(), 0);
    EXPECT_FALSE(fs::exists("newdir"));
    REMOVEDIR("newdir");
    EXPECT_EQ(errorcode(), err::PATH_NOT_FOUND);
    REMOVEDIR(std::string(129, 'd'));
    EXPECT_EQ(errorcode(), err::PATH_NOT_FOUND);
}

TEST_F(Directories, TheCurrentDirectoryIsNotRemoved) {
    fs::create_directory("here");
    fs::current_path("here");
    // Linux itself allows rmdir on the current directory when it is named by its full path, so the
    // refusal has to come from the routine.
    REMOVEDIR((dir_ / "here").string());
    EXPECT_EQ(errorcode(), platform::doserr::CURRENT_DIRECTORY);
}

// ---- The tone service ------------------------------------------------------------

TEST(Tone, TicksAndMilliseconds) {
    struct Case { int length, ticks; int64_t ms; };
    // The numbers follow from ticks = length * 10 / 55 and ms = ticks * 1000 / 18.2, both cut to
    // whole numbers. A length of 16 gives 160 / 55 = 2 ticks and 109 ms; a length of 5 gives no
    // tick at all. Negative lengths count as 0.
    const Case cases[] = {{16, 2, 109}, {0, 0, 0}, {5, 0, 0}, {6, 1, 54}, {11, 2, 109},
                          {100, 18, 989}, {55, 10, 549}, {-5, 0, 0},
                          // the largest length: ten times it would not fit in 32 bits
                          {INT32_MAX, 390451572, 21453383076}};
    for (const auto& c : cases) {
        EXPECT_EQ(tone_ticks(c.length), c.ticks) << c.length;
        EXPECT_EQ(ticks_to_ms(tone_ticks(c.length)), c.ms) << c.length;
    }
}

TEST(Tone, SilenceWaitsEvenWithSoundOffAndSwitchIsSetByNegativeFrequency) {
    TONE(-1, 0);
    EXPECT_EQ(SOUND_SWITCH, 0);
    auto t0 = platform::monotonic_ms();
    TONE(50, 16);   // a silence: waits its two ticks
    auto waited = platform::monotonic_ms() - t0;
    EXPECT_GE(waited, 109);

    t0 = platform::monotonic_ms();
    TONE(440, 100);   // sound off: no wait at all (a second would show)
    // Had the tone been waited for, its 18 ticks would have taken 989 ms, well over this bound.
    EXPECT_LT(platform::monotonic_ms() - t0, 500);

    // A nonzero switch value is stored as 1. This also leaves the sound on for tests that run
    // later in the same process.
    TONE(-1, 5);
    EXPECT_EQ(SOUND_SWITCH, 1);
}

// ---- SPOOL -----------------------------------------------------------------------

using Spool = TempDirTest;

TEST_F(Spool, HandsTheFileToLpAsOneArgument) {
    fs::create_directory("bin");
    // A spooler that records its arguments, one per line.
    touch("bin/lp", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"${0%/*}/../args\"\n");
    chmod("bin/lp", 0755);
    ScopedEnv path("PATH", (dir_ / "bin").c_str());
    // The name starts with a dash and holds a blank, a semicolon and a command substitution. It
    // must arrive as one argument, unexpanded, and with "./" in front so that lp cannot take it
    // for an option.
    touch("-odd name;$(x).txt", "text");
    SPOOL("-odd name;$(x).txt   ");
    EXPECT_EQ(errorcode(), 0);
    std::ifstream in("args");
    std::string line, all;
    while (std::getline(in, line)) all += line + "|";
    // Each argument the script received adds one bar, so a single bar at the end proves there was
    // exactly one.
    EXPECT_EQ(all, "./-odd name;$(x).txt|");

    SPOOL("missing.txt");
    EXPECT_EQ(errorcode(), err::FILE_NOT_FOUND);
    SPOOL("nodir/missing.txt");
    EXPECT_EQ(errorcode(), err::PATH_NOT_FOUND);
    // An overlong name is reported as file not found here, whereas the directory routines report
    // path not found.
    SPOOL(std::string(129, 'f'));
    EXPECT_EQ(errorcode(), err::FILE_NOT_FOUND);

    // A spooler that refuses (queue full and the like) is access denied.
    touch("bin/lp", "#!/bin/sh\nexit 1\n");
    SPOOL("-odd name;$(x).txt");
    EXPECT_EQ(errorcode(), err::ACCESS_DENIED);
}

TEST_F(Spool, NoSpoolerIsAccessDenied) {
    // The directory exists but holds no lp, so this covers a spooler that cannot be started, as
    // opposed to one that returns a failure.
    ScopedEnv path("PATH", dir_.c_str());
    touch("report.txt", "x");
    SPOOL("report.txt");
    EXPECT_EQ(errorcode(), err::ACCESS_DENIED);
}

// ---- Processes -------------------------------------------------------------------

using Processes = TempDirTest;

TEST_F(Processes, ExitStatusStartFailureAndNoShellForArgumentVectors) {
    auto r = platform::run_program({"/bin/sh", "-c", "exit 7"});
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.status, 7);

    r = platform::run_program({"/nonexistent/program"});
    EXPECT_FALSE(r.started);
    // A program that cannot be started is reported through started and the errno value, not as an
    // exit status.
    EXPECT_EQ(r.error, ENOENT);

    // An argument vector is never read by a shell: the odd text arrives whole.
    r = platform::run_program({"/bin/sh", "-c", "printf '%s' \"$1\" > out", "sh", "a; touch pwned"});
    EXPECT_EQ(r.status, 0);
    std::ifstream in("out");
    std::string got;
    std::getline(in, got);
    EXPECT_EQ(got, "a; touch pwned");
    // This file would exist if a shell had read the argument as commands.
    EXPECT_FALSE(fs::exists("pwned"));

    // The shell sends the signal to itself. Death by a signal is reported as 128 plus its number,
    // which is 143 for SIGTERM.
    r = platform::run_shell_command("kill -TERM $$");
    EXPECT_EQ(r.status, 128 + SIGTERM);
}

TEST_F(Processes, TheChildRunsInTheCurrentDirectoryWithoutOurDescriptors) {
    // The file is opened without O_CLOEXEC, so the child would inherit the descriptor unless the
    // process code prevents it. It must be 3 or higher, since 0 to 2 are the standard streams and
    // the child has those anyway.
    int fd = ::open("held.lock", O_RDWR | O_CREAT, 0600);   // stands for a lock file of ours
    ASSERT_GE(fd, 3);
    auto r = platform::run_shell_command(
        "pwd > where; ls /proc/$$/fd > fds");
    EXPECT_EQ(r.status, 0);
    ::close(fd);
    std::ifstream w("where");
    std::string where;
    std::getline(w, where);
    // Both sides are made canonical, since the temporary directory may be reached through a
    // symbolic link.
    EXPECT_EQ(fs::canonical(where), fs::canonical(dir_));
    std::ifstream f("fds");
    std::set<std::string> fds;
    for (std::string l; std::getline(f, l);) fds.insert(l);
    EXPECT_EQ(fds.count(std::to_string(fd)), 0u) << "descriptor leaked into the child";
}

TEST(Processes2, FindOnPathAndUserShell) {
    EXPECT_TRUE(platform::find_on_path("sh").has_value());
    EXPECT_FALSE(platform::find_on_path("kova-no-such-program").has_value());
    // A SHELL of blanks counts as not set and falls back to /bin/sh.
    ScopedEnv s("SHELL", "   ");
    EXPECT_EQ(platform::user_shell(), "/bin/sh");
    ScopedEnv s2("SHELL", "/bin/dash");
    EXPECT_EQ(platform::user_shell(), "/bin/dash");
}
