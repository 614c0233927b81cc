// F1 on every stop of the reference windows opens the help text its screen
// or its field names, from the help file the program ships.
#include "reference_fixture.h"

namespace kova::test {
namespace {

using namespace kova::key;

struct ReferenceHelp : ReferenceTest {
    // The base SetUp comes first because it resets the settings and record buffers. One record per
    // file is enough: it gives each table a row for the bar, and Enter on the client's row opens
    // the form that most cases walk through.
    void SetUp() override {
        ReferenceTest::SetUp();
        // An absolute path is needed because the tests run with the data directory as the current
        // directory.
        h.set_help_file(std::string(KOVA_SOURCE_DIR) + "/data/PROB.HLP");
        add_codes({{"A01", "ONE"}});
        add_clients({{"Ann", "Lee", "555-1234", "YES"}});
        add_lans({{5, "SALES"}});
    }
};

TEST_F(ReferenceHelp, EveryStopOpensItsHelpText) {
    struct Case {
        const char* where;
        void (*procedure)();
        SHORT action;
        std::vector<Code> keys;   // to the stop, before F1
        const char* text;         // the help text's first words
    };
    // On the client table the first Enter opens the form on the first name and each further one
    // moves a stop on, so the number of Enters is the number of the stop: five reach the phone,
    // nine the administrator choice. Both comment lines expect the same text.
    const std::vector<Case> cases = {
        {"the code table", TRCODE, 0, {}, "The list of trouble codes in code order."},
        {"the code form", TRCODE, 0, {INS}, "One trouble code: the code"},
        {"the code form's description", TRCODE, 0, {INS, ENTER}, "One trouble code: the code"},
        {"the client table", CLIENTS, 0, {}, "The people who report problems, by name."},
        {"first name", CLIENTS, 0, {ENTER}, "The client's first name, up to 20"},
        {"last name", CLIENTS, 0, {ENTER, ENTER}, "The client's last name, up to 15"},
        {"location", CLIENTS, 0, {ENTER, ENTER, ENTER}, "Where the client sits"},
        {"station", CLIENTS, 0, {ENTER, ENTER, ENTER, ENTER}, "The client's mail station"},
        {"phone", CLIENTS, 0, {ENTER, ENTER, ENTER, ENTER, ENTER}, "The client's telephone number"},
        {"supervisor", CLIENTS, 0, {ENTER, ENTER, ENTER, ENTER, ENTER, ENTER}, "The client's supervisor"},
        {"first comment", CLIENTS, 0, {ENTER, ENTER, ENTER, ENTER, ENTER, ENTER, ENTER}, "Two lines of 45 characters"},
        {"second comment", CLIENTS, 0, {ENTER, ENTER, ENTER, ENTER, ENTER, ENTER, ENTER, ENTER}, "Two lines of 45 characters"},
        {"administrator", CLIENTS, 0, {ENTER, ENTER, ENTER, ENTER, ENTER, ENTER, ENTER, ENTER, ENTER},
         "YES marks the client as an administrator"},
        {"the LAN table", LNAME, 0, {}, "The networks (LANs) by number."},
        {"the administrator lookup", GADMIN, 4, {}, "The people who report problems, by name."},
    };
    // The cases share one set of files and one terminal; each leaves its procedure through the
    // exception runs_out catches, not by closing the screens with Esc.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        // Set for each case, since the administrator lookup needs 4 and the others 0, whatever the
        // case before left behind.
        ACTION = c.action;
        for (Code k : c.keys) term.key(k);
        term.key(F1);
        // F1 is the last key, so the screen kept from the last wait is the one it opened.
        ASSERT_TRUE(runs_out(c.procedure));
        EXPECT_TRUE(shown(c.text)) << term.dump();
    }
}

}  // namespace
}  // namespace kova::test
