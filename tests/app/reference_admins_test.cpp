// The administrators: the lookup GADMIN limited to the clients marked "YES",
// the prompt GADM with its direct read and its lookup, and the direct read
// that only ever matches an administrator.
#include "reference_fixture.h"

namespace kova::test {
namespace {

using namespace kova::key;

struct ReferenceAdministrators : ReferenceTest {
    // Names on the lookup's rows (screen rows 10..17, column 26).
    std::vector<std::string> rows() const {
        std::vector<std::string> v;
        for (int r = 10; r <= 17; ++r) {
            std::string s = at(r, 26, 22);
            s.erase(s.find_last_not_of(' ') + 1);
            v.push_back(s);
        }
        while (!v.empty() && v.back().empty()) v.pop_back();
        return v;
    }
    int bar() const {
        for (int r = 10; r <= 17; ++r)
            if (attr_at(r, 26) == 0x70) return r - 9;
        return 0;
    }
    // Corner marks: top left and bottom left of the rows.
    std::string marks() const { return at(10, 25, 1) + at(17, 25, 1); }

    void staff() {
        add_clients({{"Ann", "Lee", "555-1234", "YES"}, {"Bob", "Roe", "555-9876", "NO"},
                     {"Cy", "Dee", "555-0000", "YES"}, {"Al", "Bo", "", ""},
                     {"Zed", "Zu", "", "ZZZ"}, {"Dan", "Fox", "", "NO"}});
    }
    bool lookup_shown() const { return shown("Administrator Lookup"); }
};

TEST_F(ReferenceAdministrators, TheLookupShowsOnlyAdministrators) {
    staff();
    ACTION = 4;
    ASSERT_TRUE(runs_out([] { GADMIN(); }));
    EXPECT_EQ(rows(), (std::vector<std::string>{"Ann Lee", "Cy Dee"}));
    EXPECT_EQ(marks(), "  ");   // nothing beyond the range either way

    // Paging over many administrators among many other clients.
    std::vector<Client> more;
    for (int i = 0; i < 12; ++i) {
        more.push_back({"Adm" + std::string(1, static_cast<char>('A' + i)), "X", "", "YES"});
        more.push_back({"Usr" + std::string(1, static_cast<char>('A' + i)), "X", "", "NO"});
    }
    add_clients(more);
    term.key(CTRL_PGDN);
    ASSERT_TRUE(runs_out([] { CLI.clear(); ACTION = 4; GADMIN(); }));
    std::vector<std::string> last = rows();
    ASSERT_EQ(last.size(), 8u);
    EXPECT_EQ(last.back(), "Cy Dee");   // the last administrator, not the "ZZZ" client after it
    EXPECT_EQ(last.front(), "AdmG X");
    EXPECT_EQ(bar(), 8);
    EXPECT_EQ(marks(), "\x18 ");

    term.key(CTRL_PGDN).key(CTRL_PGUP);
    ASSERT_TRUE(runs_out([] { CLI.clear(); ACTION = 4; GADMIN(); }));
    std::vector<std::string> first = rows();
    ASSERT_EQ(first.size(), 8u);
    EXPECT_EQ(first.front(), "AdmA X");   // no client marked otherwise comes first
    EXPECT_EQ(marks(), " \x19");
}

TEST_F(ReferenceAdministrators, TypingPastTheLastAdministratorHighlightsIt) {
    staff();
    struct Case {
        const char* typed;
        int bar;
    };
    // Ann Lee and Cy Dee are the administrators; B falls between them, Cz
    // after both.
    for (const Case& c : std::vector<Case>{{"B", 2}, {"c", 2}, {"Cz", 2}, {"a", 1}, {"Ann", 1}}) {
        SCOPED_TRACE(c.typed);
        ACTION = 4;
        term.type(c.typed);
        ASSERT_TRUE(runs_out([] { GADMIN(); }));
        EXPECT_EQ(rows(), (std::vector<std::string>{"Ann Lee", "Cy Dee"}));
        EXPECT_EQ(bar(), c.bar);
    }
}

TEST_F(ReferenceAdministrators, OneAdministratorAndOneClient) {
    add_clients({{"Ann", "Lee", "", "YES"}, {"Bob", "Roe", "", "NO"}});
    ACTION = 4;
    term.type("B");
    ASSERT_TRUE(runs_out([] { GADMIN(); }));
    // No administrator at or after B: the last one, Ann Lee (Bob Roe is no administrator).
    EXPECT_EQ(rows(), std::vector<std::string>{"Ann Lee"});
    EXPECT_EQ(bar(), 1);
    ACTION = 4;
    term.type("B").key(ENTER);
    run([] { GADMIN(); });
    EXPECT_EQ(ACTION, 0);
    EXPECT_EQ(CLI.CLIENTFN.str(), "Ann Lee");
}

TEST_F(ReferenceAdministrators, EnterPicksAndNothingElseChangesTheFile) {
    staff();
    const auto before = clients();
    // Ins, Del, copy, multi-add and the search key reach no form.
    Open caller(decl::CLI, FILEOPEN_CLI, "CLIENTS");
    CLI.clear();
    CLI.CLIENTFN = "Cy Dee";
    ACTION = 4;
    term.key(INS).key(DEL).key(KEY_COPY).key(KEY_MULTIADD).key(KEY_QUERY).key(ENTER);
    run([] { GADMIN(); });
    EXPECT_EQ(ACTION, 0);
    EXPECT_EQ(CLI.CLIENTFN.str(), "Cy Dee");
    EXPECT_EQ(CLI.PHONE.str(), "555-0000");
    EXPECT_EQ(clients(), before);

    for (Code k : {ESC, KEY_CTRLESC, TAB, SHIFT_TAB}) {
        SCOPED_TRACE(k);
        ACTION = 4;
        term.key(k);
        run([] { GADMIN(); });
        EXPECT_EQ(ACTION, 4);
    }
    // Called with any other request it is a lookup all the same: leaving it
    // without a pick never returns the 0 of a pick.
    for (SHORT asked : {0, 2, 104}) {
        SCOPED_TRACE(asked);
        ACTION = asked;
        term.key(ESC);
        run([] { GADMIN(); });
        EXPECT_EQ(ACTION, 4);
    }
}

TEST_F(ReferenceAdministrators, AFileWithoutAdministratorsAddsNothing) {
    add_clients({{"Bob", "Roe", "", "NO"}});
    for (const char* answer : {"y", "n"}) {
        SCOPED_TRACE(answer);
        ACTION = 4;
        term.type(answer).key(ENTER);
        run([] { GADMIN(); });
        EXPECT_TRUE(shown("This Table is empty.  Do you wish to add a record?"));
        EXPECT_EQ(ACTION, 4);
        EXPECT_EQ(clients(), std::vector<std::string>{"Bob Roe||NO"});
    }
}

TEST_F(ReferenceAdministrators, TheDirectReadMatchesAdministratorsOnly) {
    staff();
    Open caller(decl::CLI, FILEOPEN_CLI, "CLIENTS");
    struct Case {
        const char* name;
        const char* flag_in_buffer;   // whatever the buffer held before
        bool found;
    };
    const std::vector<Case> cases = {
        {"Ann Lee", "YES", true},
        {"ann lee", "NO", true},     // the flag in the buffer does not matter
        {"Bob Roe", "NO", false},    // a client, no administrator
        {"Bob Roe", "", false},
        {"Al Bo", "", false},        // a blank flag is no administrator either
        {"Nobody", "YES", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + c.flag_in_buffer);
        CLI.clear();
        CLI.CLIENTFN = c.name;
        CLI.ADDMINISTR = c.flag_in_buffer;
        EXPECT_EQ(read_administrator("TEST/1"), c.found);
        EXPECT_EQ(errorcode(), 0);
        if (c.found) EXPECT_EQ(CLI.CLIENTFN.str(), "Ann Lee");
        else EXPECT_EQ(CLI.CLIENTFN.str(), c.name);   // the name stays for the lookup
    }
}

// ---- The prompt ---------------------------------------------------------------

TEST_F(ReferenceAdministrators, PromptWithAnAdministratorsNameReadsItDirectly) {
    staff();
    ADMIN_NAME.clear();
    term.type("cy dee").key(ENTER);   // a lookup opening would run out of keys
    run([] { GADM(); });
    EXPECT_EQ(ACTION, 0);
    EXPECT_EQ(ADMIN_NAME.str(), "Cy Dee");   // as the file has it
    EXPECT_EQ(FILEOPEN_CLI, 0);
}

TEST_F(ReferenceAdministrators, PromptWithAClientWhoIsNoAdministratorOpensTheLookup) {
    staff();
    term.type("Bob Roe").key(ENTER);
    ASSERT_TRUE(runs_out([] { GADM(); }));
    EXPECT_TRUE(lookup_shown());
    EXPECT_EQ(rows(), (std::vector<std::string>{"Ann Lee", "Cy Dee"}));
    EXPECT_EQ(bar(), 2);   // the next administrator after the typed name

    ACTION = 0;
    ADMIN_NAME.clear();
    term.type("Bob Roe").key(ENTER).key(UP).key(ENTER);
    run([] { GADM(); });
    EXPECT_EQ(ACTION, 0);
    EXPECT_EQ(ADMIN_NAME.str(), "Ann Lee");
}

TEST_F(ReferenceAdministrators, PromptKeepsTheCursorOnABlankNameAndAfterALookupLeftEmpty) {
    staff();
    ADMIN_NAME.clear();
    term.key(ENTER);
    ASSERT_TRUE(runs_out([] { GADM(); }));
    EXPECT_FALSE(lookup_shown());
    EXPECT_EQ(term.cursor().row, 14);
    EXPECT_EQ(term.cursor().col, 26);

    // Nothing picked in the lookup: back on the name.
    ACTION = 0;
    ADMIN_NAME.clear();
    term.type("Nobody").key(ENTER).key(ESC);
    ASSERT_TRUE(runs_out([] { GADM(); }));
    EXPECT_EQ(term.cursor().row, 14);
    EXPECT_EQ(at(14, 26, 6), "Nobody");
}

TEST_F(ReferenceAdministrators, PromptLeftWithEscKeepsActionAndTheNameChosenBefore) {
    staff();
    struct Case {
        const char* name;
        std::vector<Code> keys;
    };
    const std::vector<Case> cases = {
        {"Esc at once", {ESC}},
        {"the cancel key", {KEY_CTRLESC}},
        {"a name typed, the lookup left, then Esc", {CTRL_HOME, 'Z', ENTER, ESC, ESC}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ADMIN_NAME = "Ann Lee";
        ACTION = 2;   // whatever the caller left
        for (Code k : c.keys) term.key(k);
        run([] { GADM(); });
        EXPECT_EQ(ACTION, 2);
        EXPECT_EQ(ADMIN_NAME.str(), "Ann Lee");
    }
}

TEST_F(ReferenceAdministrators, PromptInViewModeWaitsOnItsPauseStop) {
    staff();
    ADMIN_NAME = "Ann Lee";
    ACTION = 4;
    int bells = term.bells();
    term.type("x").key(ENTER);
    run([] { GADM(); });
    EXPECT_GE(term.bells() - bells, 1);
    EXPECT_EQ(ACTION, 0);
    EXPECT_EQ(ADMIN_NAME.str(), "Ann Lee");

    ACTION = 8;
    term.key(ENTER);
    run([] { GADM(); });
    EXPECT_TRUE(shown("This form doesn't support searches!"));
    EXPECT_EQ(ACTION, 8);
}

}  // namespace
}  // namespace kova::test

namespace kova::test {
namespace {

TEST_F(ReferenceAdministrators, PromptCompletedWithTheAcceptKeyStillLetsTheLookupWaitForAPick) {
    // The accept key runs the name's check without waiting for keys; the
    // lookup the check opens is a screen of its own and waits as always.
    staff();
    ADMIN_NAME.clear();
    term.type("Bob Roe").key(KEY_CTRLENTER);
    ASSERT_TRUE(runs_out([] { GADM(); }));
    EXPECT_TRUE(lookup_shown());
    EXPECT_EQ(bar(), 2);

    ACTION = 0;
    ADMIN_NAME.clear();
    term.type("Bob Roe").key(KEY_CTRLENTER).key(UP).key(ENTER);
    run([] { GADM(); });
    EXPECT_EQ(ACTION, 0);
    EXPECT_EQ(ADMIN_NAME.str(), "Ann Lee");
}

}  // namespace
}  // namespace kova::test
