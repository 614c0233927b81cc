// Every table and form takes whatever the keyboard sends: a long stream of
// pseudo-random keys (printable CP437 codes, pastes, the system's keys) from
// a fixed seed per case, fed to each start procedure over a small data set.
// The run ends when the keys run out; a procedure that returns is started
// again while keys are left, as a user reopens a table from the menu. A
// fatal exit (ProgramExit through CHKERR) or any other exception fails the
// case, and afterwards every data file must pass the full check and no
// ERROR.LOG may exist.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "library/dos1.h"
#include "platform/exit.h"
#include "platform/keys.h"
#include "problems_fixture.h"
#include "reference/reference.h"
#include "reports/direct.h"
#include "shell/shell.h"

namespace kova::test {
namespace {

using namespace kova::key;

struct Case {
    const char* name;      // the procedure's name
    void (*proc)();
    unsigned seed;
    int keys;              // about this many keys in the stream
};

// How a case is named in test listings (instead of a dump of its bytes).
void PrintTo(const Case& c, std::ostream* os) { *os << c.name << " seed " << c.seed << ", " << c.keys << " keys"; }

// The system's keys a user can press in a table or a form. F5 is left out:
// it hands the terminal to a shell.
const std::vector<Code>& system_keys() {
    static const std::vector<Code> ks = [] {
        std::vector<Code> v{ENTER, TAB,      SHIFT_TAB, UP,        DOWN,      LEFT,      RIGHT,
                            HOME,  END,      PGUP,      PGDN,      CTRL_PGUP, CTRL_PGDN, INS,
                            DEL,   BACKSPACE, CTRL_HOME, CTRL_END, CTRL_LEFT, CTRL_RIGHT,
                            KEY_CTRLENTER, KEY_CTRLESC, SHIFT_ENTER, SHIFT_ESC, CTRL_BACKSPACE,
                            SHIFT_SPACE, CTRL_SPACE, KP_PLUS, KP_MINUS, KP_STAR, SHIFT_F1};
        for (int n = 1; n <= 10; ++n)
            if (n != 5) v.push_back(f(n));
        for (char c = 'A'; c <= 'Z'; ++c) {
            v.push_back(ctrl(c));
            v.push_back(alt(c));
        }
        return v;
    }();
    return ks;
}

// The stream of keys for one seed: mostly printable keys and the system's
// keys, now and then a paste of 100-300 characters, Esc rarely so that the
// run gets deep into the forms behind a table.
std::vector<Code> key_stream(unsigned seed, int n) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> kind(0, 999);
    std::uniform_int_distribution<int> printable(32, 255);
    std::uniform_int_distribution<int> ascii(32, 126);
    std::uniform_int_distribution<int> paste_len(100, 300);
    std::uniform_int_distribution<std::size_t> sys(0, system_keys().size() - 1);
    std::vector<Code> out;
    out.reserve(n + 300);
    while (static_cast<int>(out.size()) < n) {
        int k = kind(rng);
        if (k < 15) {
            out.push_back(ESC);
        } else if (k < 25) {
            // A paste: mostly plain text (names, numbers), some high codes.
            int len = paste_len(rng);
            for (int i = 0; i < len; ++i) out.push_back(i % 7 == 6 ? printable(rng) : ascii(rng));
        } else if (k < 450) {
            out.push_back(k < 300 ? ascii(rng) : printable(rng));
        } else if (k < 600) {
            // Answers a question box is likely to wait for.
            static constexpr Code answers[] = {'Y', 'N', 'y', 'n', ENTER};
            out.push_back(answers[k % 5]);
        } else {
            out.push_back(system_keys()[sys(rng)]);
        }
    }
    return out;
}

class RobustnessKeys : public ProblemsTest, public ::testing::WithParamInterface<Case> {
protected:
    // The sound off: a beep holds its length in real time, and a wrong key
    // beeps.
    void SetUp() override {
        ProblemsTest::SetUp();
        SOUND_SWITCH = 0;
    }
    void TearDown() override {
        SOUND_SWITCH = 1;
        ProblemsTest::TearDown();
    }

    void seed_data() {
        reference_data();
        add_codes({{"C22", "MONITOR"}, {"D07", "E-MAIL"}});
        add_clients({{"Dana", "Fox", "555-0404", "NO", "Annex", "MS20"}});
        std::vector<LONG> ids = add_problems({{1, "Ann Lee", "Bob Roe", "NO", today},
                                              {2, "Dana Fox", "Cy Dee", "YES", today - 3},
                                              {3, "Ann Lee", "", "NO", today - 40},
                                              {4, "Nobody Here", "Bob Roe", "NO", 0},
                                              {5, "Dana Fox", "Bob Roe", "NO", today}});
        tag({ids[0], ids[2]});
    }

    // Every data file in the directory passes the full check.
    void check_files() {
        close_all_files();
        for (BYTE* f : {&FILEOPEN_TRC, &FILEOPEN_TRA, &FILEOPEN_CLI, &FILEOPEN_PC_, &FILEOPEN_REP,
                        &FILEOPEN_SER, &FILEOPEN_TF_})
            *f = 0;
        for (const FileDecl* d : all_files()) {
            std::string p = path(d->external_name());
            if (!std::filesystem::exists(p)) continue;
            for (const std::string& line : check_data_file(*d, p))
                ADD_FAILURE() << d->external_name() << ": " << line;
        }
        EXPECT_FALSE(std::filesystem::exists(path("ERROR.LOG"))) << "ERROR.LOG:\n" << error_log();
    }


    // Runs one procedure over the keys of one seed; "" when it went well,
    // else what went wrong, the seed and the screen.
    std::string run_case(const Case& c) {
        // Odd seeds type ahead (a look without waiting sees the next key, as
        // with a paste or a fast typist); even seeds wait for every key.
        term.clear_script();
        term.one_key_per_wait(c.seed % 2 == 0);
        for (Code k : key_stream(c.seed, c.keys)) term.key(k);
        int starts = 0;
        std::string failure;
        try {
            while (term.pending() > 0 && starts < 500) {
                ++starts;
                c.proc();
            }
        } catch (const platform::ScriptEnded&) {
        } catch (const platform::ProgramExit& e) {
            failure = "ended the program with code " + std::to_string(e.code) + " (" + platform::exit_note() + ")";
        } catch (const std::exception& e) {
            failure = std::string("threw ") + e.what();
        } catch (...) {
            failure = "threw something not an exception";
        }
        if (failure.empty() && h.depth() != 0) failure = "left " + std::to_string(h.depth()) + " windows open";
        if (failure.empty()) return "";
        return std::string(c.name) + " seed " + std::to_string(c.seed) + " " + failure + ", " +
               std::to_string(term.pending()) + " keys left, start " + std::to_string(starts) +
               ", screen:\n" + term.dump();
    }
};

TEST_P(RobustnessKeys, TakesAnyKeyStreamWithoutACrash) {
    const Case& c = GetParam();
    SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(c.seed));
    seed_data();
    EXPECT_EQ(run_case(c), "");
    check_files();
}

// More seeds per procedure, each over a fresh copy of the data set: three
// (1 to 3) in every run, so that every test run (CI included) covers them;
// KOVA_STRESS_KEY_SEEDS=n for the long run over seeds 1 to n, and
// KOVA_STRESS_KEY_FIRST_SEED=f to start elsewhere (f to f+n-1).
class RobustnessKeysStress : public RobustnessKeys {};

constexpr unsigned kStressSeedsEveryRun = 3;

unsigned env_number(const char* name, unsigned otherwise) {
    const char* v = std::getenv(name);
    if (!v || !*v) return otherwise;
    return static_cast<unsigned>(std::strtoul(v, nullptr, 10));
}

TEST_P(RobustnessKeysStress, ManySeeds) {
    const unsigned n = env_number("KOVA_STRESS_KEY_SEEDS", kStressSeedsEveryRun);
    const unsigned first = env_number("KOVA_STRESS_KEY_FIRST_SEED", 1);
    Case c = GetParam();
    for (unsigned s = first; s < first + n; ++s) {
        c.seed = s;
        SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(s));
        // A sanitizer's report ends the process before any trace is shown.
        std::fprintf(stderr, "%s seed %u\n", c.name, s);
        std::filesystem::path d(dir);
        close_all_files();
        for (const auto& e : std::filesystem::directory_iterator(d)) std::filesystem::remove_all(e.path());
        CLRERR();
        reset_settings();
        reset_problem_settings();
        SOUND_SWITCH = 0;
        seed_data();
        EXPECT_EQ(run_case(c), "");
        check_files();
        if (HasFailure()) break;
    }
}

// Found by the key streams (SHO_DAT seed 51 of the long run): a number stop
// takes an exponent, so "9e9" stores the largest LONG as a document number,
// and the next add computed that number plus one. The add is refused as at
// the limit, in both tables and for every kind of add.
TEST_F(RobustnessKeys, AnAddAfterTheLargestDocumentNumberIsRefused) {
    const std::string refusal = "No more document numbers: 999999 is the last!";
    const LONG largest = std::numeric_limits<LONG>::max();
    add_problems({{1, "Ann Lee", "Bob Roe"}, {largest, "Cy Dee", "Bob Roe"}});
    struct Add {
        Code k;
        void (*proc)();
    };
    for (const Add& a : {Add{INS, SHO_DAT}, Add{ctrl('C'), SHO_DAT}, Add{ctrl('M'), SHO_DAT},
                         Add{INS, TASK_VAN}}) {
        SCOPED_TRACE(a.k);
        term.key(a.k);
        ASSERT_TRUE(runs_out(a.proc));
        EXPECT_TRUE(shown(refusal)) << term.dump();
        term.clear_script();
        term.key(a.k).key(ENTER).key(ESC);   // the message answered, the table goes on
        run(a.proc);
        EXPECT_EQ(doc_numbers(), (std::vector<LONG>{1, largest}));
        FILEOPEN_TRA = FILEOPEN_CLI = FILEOPEN_SER = FILEOPEN_TRC = FILEOPEN_TF_ = 0;
    }
}

const Case kCases[] = {
    {"CLIENTS", CLIENTS, 101, 4000},    {"CLIENTS", CLIENTS, 202, 4000},
    {"CLIENTS", CLIENTS, 1313, 4000},   {"CLIENTS", CLIENTS, 2424, 4000},
    {"TRCODE", TRCODE, 303, 4000},      {"TRCODE", TRCODE, 404, 4000},
    {"TRCODE", TRCODE, 3535, 4000},     {"TRCODE", TRCODE, 4646, 4000},
    {"LNAME", LNAME, 505, 4000},        {"LNAME", LNAME, 606, 4000},
    {"LNAME", LNAME, 5757, 4000},       {"LNAME", LNAME, 6868, 4000},
    {"SHO_DAT", SHO_DAT, 707, 4000},    {"SHO_DAT", SHO_DAT, 808, 4000},
    {"SHO_DAT", SHO_DAT, 909, 4000},    {"SHO_DAT", SHO_DAT, 7979, 4000},
    {"TASK_VAN", TASK_VAN, 1001, 4000}, {"TASK_VAN", TASK_VAN, 1102, 4000},
    {"TASK_VAN", TASK_VAN, 1203, 4000}, {"TASK_VAN", TASK_VAN, 8080, 4000},
    {"GADMIN", GADMIN, 1404, 4000},     {"GADM", GADM, 1505, 4000},
    {"GADM", GADM, 1616, 4000},         {"M_D", M_D, 1717, 6000},
    {"M_D", M_D, 1818, 6000},           {"M_R", M_R, 1919, 4000},
    {"M_I", M_I, 2020, 2000},           {"GNUM1", GNUM1, 2121, 2000},
    {"DIRECT", DIRECT, 2222, 2000},
};

INSTANTIATE_TEST_SUITE_P(Procedures, RobustnessKeys, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             return std::string(i.param.name) + "_seed" + std::to_string(i.param.seed);
                         });

const Case kStressCases[] = {
    {"CLIENTS", CLIENTS, 0, 4000}, {"TRCODE", TRCODE, 0, 4000},   {"LNAME", LNAME, 0, 4000},
    {"SHO_DAT", SHO_DAT, 0, 4000}, {"TASK_VAN", TASK_VAN, 0, 4000}, {"GADM", GADM, 0, 4000},
    {"M_D", M_D, 0, 6000},         {"M_R", M_R, 0, 4000},
};
INSTANTIATE_TEST_SUITE_P(Procedures, RobustnessKeysStress, ::testing::ValuesIn(kStressCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kova::test
