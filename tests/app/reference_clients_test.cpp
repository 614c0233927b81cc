// The client table and form: the full name built on every pass, adding,
// changing (and the client's move to its new place), copying, deleting,
// the comment lines no screen shows, locating by typing and the lookup.
#include "reference_fixture.h"

namespace kova::test {
namespace {

using namespace kova::key;

TEST(ReferenceFullName, FirstNameBlankLastName) {
    struct Case {
        const char* first;
        const char* last;
        const char* full;
    };
    const std::vector<Case> cases = {
        {"Ann                 ", "Lee            ", "Ann Lee"},
        {"", "Lee", " Lee"},                  // sorts before every name starting with a letter
        {"Ann", "", "Ann "},
        {"", "", " "},
        {"Mary Ann   ", "Lee Smith ", "Mary Ann Lee Smith"},   // inner blanks stay
        {"Abcdefghijklmnopqrst", "Uvwxyzabcdefghi", "Abcdefghijklmnopqrst Uvwxyzabcdefghi"},
    };
    for (const Case& c : cases) EXPECT_EQ(full_name(c.first, c.last), c.full) << c.first << "/" << c.last;
    Str<22> kept;
    kept = full_name("Abcdefghijklmnopqrst", "Uvwxyzabcdefghi");
    EXPECT_EQ(kept.view(), "Abcdefghijklmnopqrst U");
}

struct ReferenceClients : ReferenceTest {
    // Full names on the table's rows (screen rows 8..15, column 12).
    std::vector<std::string> rows() const {
        std::vector<std::string> v;
        for (int r = 8; r <= 15; ++r) {
            std::string s = at(r, 12, 22);
            s.erase(s.find_last_not_of(' ') + 1);
            v.push_back(s);
        }
        while (!v.empty() && v.back().empty()) v.pop_back();
        return v;
    }
    int bar() const {
        for (int r = 8; r <= 15; ++r)
            if (attr_at(r, 12) == 0x70) return r - 7;
        return 0;
    }
    // The keys that fill the form's fields from the first name on (Enter after each).
    void type_fields(std::initializer_list<const char*> fields) {
        for (const char* f : fields) term.key(CTRL_HOME).type(f).key(ENTER);
    }
    std::string full_name_shown() const { return at(12, 34, 25); }
};

TEST_F(ReferenceClients, InsAddsAClientWithItsFullName) {
    add_clients({{"Bob", "Roe"}});
    term.key(INS);
    type_fields({"Ann", "Lee", "Building 4", "B4-210", "555-1234", "Boss", "note one", "note two"});
    term.key(ENTER);   // the choice starts on its first item, "YES"
    term.key(ESC);
    run([] { CLIENTS(); });
    auto recs = client_records();
    ASSERT_EQ(recs.size(), 2u);
    const CLI_Record& ann = recs[0];
    EXPECT_EQ(ann.CLIENTFN.str(), "Ann Lee");
    EXPECT_EQ(ann.FIRST_NAME.str(), "Ann");
    EXPECT_EQ(ann.CLIENT_LN.str(), "Lee");
    EXPECT_EQ(ann.LOCATION.str(), "Building 4");
    EXPECT_EQ(ann.MAIL_ST.str(), "B4-210");
    EXPECT_EQ(ann.PHONE.str(), "555-1234");
    EXPECT_EQ(ann.SUPERVISOR.str(), "Boss");
    EXPECT_EQ(ann.QNOTE1.str(), "note one");
    EXPECT_EQ(ann.QNOTE2.str(), "note two");
    EXPECT_EQ(ann.ADDMINISTR.str(), "YES");
    EXPECT_TRUE(ann.QNOTE3.blank());
    EXPECT_TRUE(ann.QNOTE4.blank());
    EXPECT_EQ(ACTION, 0);
    EXPECT_EQ(FILEOPEN_CLI, 0);
}

TEST_F(ReferenceClients, TheFullNameFollowsTheNameFieldsOnEveryPass) {
    add_clients({{"Bob", "Roe"}});
    term.key(INS);
    type_fields({"Abcdefghijklmnopqrst"});
    ASSERT_TRUE(runs_out([] { CLIENTS(); }));
    EXPECT_EQ(full_name_shown(), std::string("Abcdefghijklmnopqrst ").append(4, ' '));

    term.key(INS);
    type_fields({"Abcdefghijklmnopqrst", "Uvwxyzabcdefghi"});
    ASSERT_TRUE(runs_out([] { CLIENTS(); }));
    EXPECT_EQ(full_name_shown(), "Abcdefghijklmnopqrst Uvwx");   // 25 of its 36 characters

    // Stored at once with the accept key: the completion builds it last.
    // (Completing passes the administrator choice as if Enter were pressed:
    // a blank flag takes the first item, "YES".)
    term.key(INS);
    type_fields({"Abcdefghijklmnopqrst"});
    term.type("Uvwxyzabcdefghi").key(KEY_CTRLENTER).key(ESC);
    run([] { CLIENTS(); });
    EXPECT_EQ(clients(), (std::vector<std::string>{"Abcdefghijklmnopqrst U||YES", "Bob Roe||NO"}));
}

TEST_F(ReferenceClients, ABlankFirstNameSortsFirst) {
    add_clients({{"Ann", "Lee"}});
    term.key(INS).key(ENTER).type("Lee").key(KEY_CTRLENTER);
    ASSERT_TRUE(runs_out([] { CLIENTS(); }));
    EXPECT_EQ(rows(), (std::vector<std::string>{" Lee", "Ann Lee"}));
    EXPECT_EQ(bar(), 1);
    // The administrator choice, passed while completing, took its first item.
    EXPECT_EQ(client_records()[0].ADDMINISTR.str(), "YES");
}

TEST_F(ReferenceClients, ChangingTheLastNameMovesTheClient) {
    add_clients({{"Ann", "Lee"}, {"Ann", "Moe"}, {"Bob", "Roe"}});
    term.key(ENTER).key(ENTER).key(CTRL_HOME).type("Zed").key(KEY_CTRLENTER);
    ASSERT_TRUE(runs_out([] { CLIENTS(); }));
    EXPECT_EQ(rows(), (std::vector<std::string>{"Ann Moe", "Ann Zed", "Bob Roe"}));
    EXPECT_EQ(bar(), 2);
    auto recs = client_records();
    EXPECT_EQ(recs[1].CLIENTFN.str(), "Ann Zed");
    EXPECT_EQ(recs[1].CLIENT_LN.str(), "Zed");
}

TEST_F(ReferenceClients, LeavingAChangedNameAsksSaveChanges) {
    add_clients({{"Ann", "Lee"}, {"Bob", "Roe"}});
    // Last name changed, then Esc back to the first stop.
    term.key(ENTER).key(ENTER).key(CTRL_HOME).type("Zed").key(ENTER).key(ESC).key(ESC).key(ESC);
    ASSERT_TRUE(runs_out([] { CLIENTS(); }));
    EXPECT_TRUE(shown("Save Changes?"));

    // No: the stored version comes back, nothing is written.
    term.key(ENTER).key(ENTER).key(CTRL_HOME).type("Zed").key(ENTER).key(ESC).key(ESC).key(ESC);
    term.type("n").key(ENTER).key(ESC);
    run([] { CLIENTS(); });
    EXPECT_EQ(clients(), (std::vector<std::string>{"Ann Lee||NO", "Bob Roe||NO"}));

    // An unchanged client is left without a question.
    term.key(ENTER).key(ESC).key(ESC);
    run([] { CLIENTS(); });
}

TEST_F(ReferenceClients, TheHiddenCommentLinesTravelWithCopiesAndChanges) {
    add_clients({{"Ann", "Lee", "555-1234", "NO", "", "", "third line", "fourth line"}});
    // Ctrl-C: a copy of Ann Lee, stored as it is.
    term.key(KEY_COPY).key(KEY_CTRLENTER);
    // Enter: a change of the phone.
    term.key(ENTER).key(ENTER).key(ENTER).key(ENTER).key(ENTER).key(CTRL_HOME).type("555-0000");
    term.key(KEY_CTRLENTER);
    // Ins: a new client starts blank.
    term.key(INS).type("Zoe").key(ENTER).type("Zed").key(KEY_CTRLENTER).key(ESC);
    run([] { CLIENTS(); });
    auto recs = client_records();
    ASSERT_EQ(recs.size(), 3u);
    for (int i : {0, 1}) {
        EXPECT_EQ(recs[static_cast<std::size_t>(i)].CLIENTFN.str(), "Ann Lee");
        EXPECT_EQ(recs[static_cast<std::size_t>(i)].QNOTE3.str(), "third line");
        EXPECT_EQ(recs[static_cast<std::size_t>(i)].QNOTE4.str(), "fourth line");
    }
    EXPECT_NE(recs[0].PHONE.str(), recs[1].PHONE.str());   // one of them was changed
    EXPECT_EQ(recs[2].CLIENTFN.str(), "Zoe Zed");
    EXPECT_TRUE(recs[2].QNOTE3.blank());
    EXPECT_TRUE(recs[2].QNOTE4.blank());
}

TEST_F(ReferenceClients, TheAdministratorChoiceOffersYesAndNo) {
    add_clients({{"Ann", "Lee", "", "YES"}});
    // Down to the choice, move to "NO", choose it.
    term.key(ENTER);
    for (int i = 0; i < 8; ++i) term.key(ENTER);
    term.key(RIGHT).key(ENTER).key(ESC);
    run([] { CLIENTS(); });
    EXPECT_EQ(clients(), std::vector<std::string>{"Ann Lee||NO"});
}

TEST_F(ReferenceClients, DelThenEnterDeletesTheClient) {
    add_clients({{"Ann", "Lee"}, {"Bob", "Roe"}});
    term.key(DOWN).key(DEL).key(ENTER).key(ESC);
    run([] { CLIENTS(); });
    EXPECT_EQ(clients(), std::vector<std::string>{"Ann Lee||NO"});
}

TEST_F(ReferenceClients, TypingLocatesTheFirstFullNameAtOrAfterIt) {
    add_clients({{"Sam", "Ash"}, {"Smith", "Bay"}, {"Smoky", "Joe"}, {"Tom", "Tee"}, {"Al", "Bo"}});
    const std::vector<std::string> all{"Al Bo", "Sam Ash", "Smith Bay", "Smoky Joe", "Tom Tee"};
    struct Case {
        const char* typed;
        std::vector<std::string> rows;
        int bar;
    };
    const std::vector<Case> cases = {
        {"S", all, 2},
        {"sm", all, 3},
        {"Smi", all, 3},
        {"smo", all, 4},
        // Past every name: the last one, three names above it.
        {"x", {"Sam Ash", "Smith Bay", "Smoky Joe", "Tom Tee"}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        term.type(c.typed);
        ASSERT_TRUE(runs_out([] { CLIENTS(); }));
        EXPECT_EQ(rows(), c.rows);
        EXPECT_EQ(bar(), c.bar);
        std::string loc = c.typed;
        EXPECT_EQ(at(6, 21, 22), loc.append(22 - loc.size(), ' '));
    }
}

TEST_F(ReferenceClients, LookupReturnsThePickedClientInTheBuffer) {
    add_clients({{"Ann", "Lee", "555-1234", "YES", "Building 4", "B4-210"},
                 {"Bob", "Roe", "555-9876", "NO", "Annex", "A-1"}});
    struct Case {
        const char* name;
        const char* typed;
        std::vector<Code> keys;
        SHORT action;
        const char* phone;
    };
    const std::vector<Case> cases = {
        {"the typed name, any case", "bob roe", {ENTER}, 0, "555-9876"},
        {"a name not on file: the next one", "Az", {ENTER}, 0, "555-9876"},
        {"Esc chooses nothing", "Bob Roe", {ESC}, 4, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open caller(decl::CLI, FILEOPEN_CLI, "CLIENTS");
        CLI.clear();
        CLI.CLIENTFN = c.typed;
        ACTION = 4;
        for (Code k : c.keys) term.key(k);
        run([] { CLIENTS(); });
        EXPECT_EQ(ACTION, c.action);
        if (c.phone) {
            EXPECT_EQ(CLI.PHONE.str(), c.phone);
            EXPECT_EQ(CLI.CLIENTFN.str(), "Bob Roe");
            EXPECT_EQ(CLI.MAIL_ST.str(), "A-1");
            EXPECT_EQ(CLI.LOCATION.str(), "Annex");
        }
    }
}

}  // namespace
}  // namespace kova::test
