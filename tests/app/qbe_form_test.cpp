// The search mode of the problem form, driven through the tag table as a
// user drives it: criteria typed into the form, the defaults taken when a
// field is left, match types chosen with Ctrl-S, ranges with their upper
// limit, the question what to do, and the three outcomes (Edit, Select,
// Unselect) with their messages.
#include "qbe_fixture.h"

namespace kova::test {
namespace {

using namespace kova::key;

const std::string BEGINS = "\x10", RANGE = "\x1D", EQUALS = "=";

struct QbeForm : QbeTest {
    // From the tag table into the criteria, the cursor on the client field.
    void to_client() {
        term.key(ctrl('S'));
        term.keys({ENTER, ENTER, ENTER, ENTER});
    }
    // Ctrl-Enter ends the criteria; the answer to "What do you want to do?"
    // is reached with Right from Edit.
    void complete_and_choose(int rights) {
        term.key(KEY_CTRLENTER);
        for (int i = 0; i < rights; ++i) term.key(RIGHT);
        term.key(ENTER);
    }
    std::string client_field() const { return form(7, 14, 22); }
};

TEST_F(QbeForm, ANameInSmallLettersBecomesBeginsWithAndSelectsEveryCase) {
    add({{1, today, 0, "NO", "Ann Lee"}, {2, today, 0, "NO", "ANNA X"}, {3, today, 0, "NO", "Bob Roe"},
         {4, today, 0, "NO", "anna Wu"}});
    to_client();
    term.type("ann").key(ENTER);
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_TRUE(shown("Enter Search Criteria"));
    EXPECT_EQ(marker_at(7, 14), BEGINS);
    EXPECT_EQ(marker_at(9, 14), " ");   // the trouble code takes no part
    EXPECT_EQ(at(24, 34, 11), "^SearchHelp");

    to_client();
    term.type("ann");
    complete_and_choose(1);   // Select
    term.key(ESC);
    run([] { SHO_DAT(); });
    EXPECT_EQ(tagged_docs(), (std::vector<LONG>{1, 2, 4}));
    for (auto& [doc, value] : tag_list()) EXPECT_EQ(value, "") << doc;   // the tag table's searches: blank values
    EXPECT_EQ(ACTION, 0);
}

TEST_F(QbeForm, EditShowsTheMatchesOneByOneThenSaysThereAreNoMore) {
    add({{1, today, 0, "NO", "Ann Lee"}, {2, today, 0, "NO", "Bob Roe"}, {3, today, 0, "NO", "Ann Ray"}});
    to_client();
    term.type("ann");
    complete_and_choose(0);   // Edit
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(form(5, 14, 6), "     1");
    EXPECT_EQ(form_msg(), justify_text("[Enter]-Edit,  [Esc]-Next", 30, "C"));
    EXPECT_EQ(at(25, 1, 13), " Searching   ");
    EXPECT_EQ(at(25, 68, 12), "    1 found ");
    EXPECT_EQ(attr_at(25, 1), 0x1F);   // white on blue

    to_client();
    term.type("ann");
    complete_and_choose(0);
    term.key(ESC);   // the next one
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(form(5, 14, 6), "     3");
    EXPECT_EQ(at(25, 68, 12), "    2 found ");

    to_client();
    term.type("ann");
    complete_and_choose(0);
    term.key(ESC).key(ESC);
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_TRUE(shown("There are no more matching records!"));

    // After the message: the criteria as they were, row 25 put back.
    to_client();
    term.type("ann");
    complete_and_choose(0);
    term.key(ESC).key(ESC).key(ENTER);
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_TRUE(shown("Enter Search Criteria"));
    EXPECT_EQ(client_field().substr(0, 3), "ann");
    EXPECT_EQ(marker_at(7, 14), BEGINS);
    EXPECT_EQ(at(25, 1, 13), std::string(13, ' '));
    EXPECT_TRUE(tagged_docs().empty());
}

TEST_F(QbeForm, EnterOnAFoundProblemChangesItThroughTheChangeForm) {
    reference_data();
    add({{1, today, 3, "NO", "Ann Lee", "Bob Roe"}, {2, today, 4, "NO", "Cy Dee", "Bob Roe"}});
    with_lookups(2);
    // Priority 4, found and changed to 7.
    term.key(ctrl('S')).key(ENTER).key(ENTER).type("4").key(ENTER);
    complete_and_choose(0);
    term.key(ENTER);   // Edit this one
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_TRUE(shown("Record will be Changed"));
    EXPECT_EQ(at(25, 1, 13), std::string(13, ' '));   // the search line is gone

    term.key(ctrl('S')).key(ENTER).key(ENTER).type("4").key(ENTER);
    complete_and_choose(0);
    term.key(ENTER).key(ENTER).key(ENTER).key(CTRL_HOME).type("7").key(KEY_CTRLENTER);
    term.key(ESC);
    run([] { SHO_DAT(); });
    std::vector<TRA_Record> ps = problems();
    EXPECT_EQ(LONG{ps[1].PRIORITY}, 7);
    EXPECT_EQ(LONG{ps[0].PRIORITY}, 3);
}

TEST_F(QbeForm, NoMatchGoesBackToTheCriteriaToBeRefined) {
    add({{1, today, 0, "NO", "Ann Lee"}, {2, today, 0, "NO", "Bob Roe"}});
    to_client();
    term.type("zed");
    complete_and_choose(1);
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_TRUE(shown("There are no matching records!"));

    to_client();
    term.type("zed");
    complete_and_choose(1);
    term.key(ENTER);   // the message
    // Back on the criteria: the client typed over with "bob".
    term.keys({ENTER, ENTER, ENTER, ENTER}).key(CTRL_HOME).type("bob");
    complete_and_choose(1);
    term.key(ESC);   // "Finished search.  Goto first tag?" (the first row is not tagged)
    term.key(ESC);
    run([] { SHO_DAT(); });
    EXPECT_EQ(tagged_docs(), (std::vector<LONG>{2}));
}

// R on a field holding 100: an upper limit of 50 beeps and is asked again;
// 200 keeps the range 100 to 200 and the field shows 100 with the marker.
TEST_F(QbeForm, ARangeTakesItsUpperLimitInTheSameField) {
    add({{90}, {100}, {150}, {200}, {250}});
    auto to_range = [this] {
        term.key(ctrl('S')).type("100").key(ctrl('S')).type("R").key(ENTER);
    };
    to_range();
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_TRUE(shown("Prepare to enter upper limit.  (Press <Esc> to cancel.)"));
    const int bells = term.bells();

    to_range();
    term.key(ENTER).key(CTRL_HOME).type("50").key(ENTER);
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(form_msg(), justify_text("Enter Upper Limit", 30, "C"));
    EXPECT_EQ(term.bells(), bells + 1);   // below the lower limit
    EXPECT_EQ(form(5, 14, 6), "50    ");  // asked again

    to_range();
    term.key(ENTER).key(CTRL_HOME).type("50").key(ENTER).key(CTRL_HOME).type("200").key(ENTER);
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(form(5, 14, 6), "   100");   // shown, the cursor gone on
    EXPECT_EQ(marker_at(5, 14), RANGE);
    EXPECT_TRUE(shown("Enter Search Criteria"));

    to_range();
    term.key(ENTER).key(CTRL_HOME).type("200").key(ENTER);
    complete_and_choose(1);
    term.key(ESC).key(ESC);   // no to the first tag, out of the table
    run([] { SHO_DAT(); });
    EXPECT_EQ(tagged_docs(), (std::vector<LONG>{100, 150, 200}));
}

TEST_F(QbeForm, CancellingTheUpperLimitChangesNothing) {
    add({{90}, {100}, {150}});
    struct Case {
        std::string name;
        std::vector<key::Code> keys;   // after R is chosen on the field holding 100
    };
    const std::vector<Case> cases = {
        {"Esc on the warning", {ESC}},
        {"the cancel key on the warning", {KEY_CTRLESC}},
        {"Esc in the upper limit", {ENTER, CTRL_HOME, '1', '2', '0', ESC}},
        {"Up in the upper limit", {ENTER, CTRL_HOME, '1', '2', '0', UP}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        term.key(ctrl('S')).type("100").key(ctrl('S')).type("R").key(ENTER);
        for (key::Code k : c.keys) term.key(k);
        ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
        EXPECT_EQ(form(5, 14, 6), "100   ");   // being edited again
        EXPECT_EQ(marker_at(5, 14), " ");   // still no match type
        FILEOPEN_TRA = FILEOPEN_TF_ = FILEOPEN_SER = FILEOPEN_CLI = FILEOPEN_TRC = 0;
    }
    // Left now, the field takes its default: equals.
    term.key(ctrl('S')).type("100").key(ctrl('S')).type("R").key(ENTER).key(ESC).key(ENTER);
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(marker_at(5, 14), EQUALS);
}

// A number left at 0 takes no part; "=" chosen through Ctrl-S searches for 0.
// The fixed choice passed is blanked and takes part only through Ctrl-S.
TEST_F(QbeForm, ZeroAndTheFixedChoiceTakePartOnlyThroughTheirMenu) {
    add({{1, today, 0, "NO"}, {2, today, 2, "YES"}, {3, today, 0, "YES"}, {4, today, 5, "NO"}});
    // Through the priority left blank to the fixed choice, Enter on it.
    term.key(ctrl('S')).keys({ENTER, ENTER, ENTER});
    for (int i = 0; i < 8; ++i) term.key(ENTER);
    term.key(ENTER);
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(form(15, 51, 3), "   ");    // chosen, then blanked
    EXPECT_EQ(marker_at(15, 51), " ");
    EXPECT_EQ(marker_at(5, 49), " ");

    // "=" on the priority (0) and "=" on the fixed choice with YES highlighted.
    term.key(ctrl('S')).key(ENTER).key(ENTER).key(ctrl('S')).type("=").key(ENTER);
    for (int i = 0; i < 8; ++i) term.key(ENTER);
    term.key(ctrl('S')).type("=").key(ENTER);
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(marker_at(5, 49), EQUALS);
    EXPECT_EQ(form(15, 51, 3), "YES");
    EXPECT_EQ(marker_at(15, 51), EQUALS);

    term.key(ctrl('S')).key(ENTER).key(ENTER).key(ctrl('S')).type("=").key(ENTER);
    for (int i = 0; i < 8; ++i) term.key(ENTER);
    term.key(ctrl('S')).type("=").key(ENTER);
    complete_and_choose(1);
    term.key(ESC).key(ESC);
    run([] { SHO_DAT(); });
    EXPECT_EQ(tagged_docs(), (std::vector<LONG>{3}));
}

TEST_F(QbeForm, IgnoreBlanksTheFieldAndTheMenuLeftStaysOnIt) {
    add({{1, today, 0, "NO", "Ann Lee"}});
    to_client();
    term.type("ann").key(ctrl('S')).key(ESC);   // the menu left: still on the field
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(marker_at(7, 14), " ");
    EXPECT_EQ(client_field().substr(0, 3), "ann");
    EXPECT_EQ(h.cursor().row, 8);   // the client's screen row

    to_client();
    term.type("ann").key(ENTER).key(UP).key(ctrl('S')).type("I").key(ENTER);
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(marker_at(7, 14), " ");
    EXPECT_EQ(client_field(), std::string(22, ' '));
    EXPECT_EQ(h.cursor().row, 10);   // on to the trouble code
}

TEST_F(QbeForm, CtrlSOnAFoundProblemIsNoSearch) {
    add({{1, today, 0, "NO", "Ann Lee"}});
    to_client();
    term.type("ann");
    complete_and_choose(0);
    term.key(ctrl('S'));
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_TRUE(shown("You are not in search mode!"));
}

TEST_F(QbeForm, SelectWithTagsAsksWhetherToClearTheOldOnes) {
    std::vector<LONG> ids = add({{1, today, 0, "NO", "Ann Lee"}, {2, today, 0, "NO", "Bob Roe"}});
    struct Case {
        std::string answer;   // "Y" or "N"
        std::vector<LONG> tagged;
    };
    for (const Case& c : {Case{"N", {1, 2}}, Case{"Y", {1}}}) {
        SCOPED_TRACE(c.answer);
        tag({ids[1]});
        to_client();
        term.type("ann").key(KEY_CTRLENTER);
        ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
        EXPECT_TRUE(shown("Unselect"));   // offered now that tags exist
        FILEOPEN_TRA = FILEOPEN_TF_ = FILEOPEN_SER = FILEOPEN_CLI = FILEOPEN_TRC = 0;
        to_client();
        term.type("ann");
        complete_and_choose(1);
        ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
        EXPECT_TRUE(shown("Clear old selections first?"));
        FILEOPEN_TRA = FILEOPEN_TF_ = FILEOPEN_SER = FILEOPEN_CLI = FILEOPEN_TRC = 0;

        to_client();
        term.type("ann");
        complete_and_choose(1);
        if (c.answer == "N") term.key(RIGHT);
        term.key(ENTER).key(ESC);
        run([] { SHO_DAT(); });
        EXPECT_EQ(tagged_docs(), c.tagged);
    }
}

TEST_F(QbeForm, UnselectUntagsOnlyTheTaggedMatches) {
    std::vector<LONG> ids = add({{1, today, 0, "NO", "Ann Lee"}, {2, today, 0, "NO", "Ann Ray"},
                                 {3, today, 0, "NO", "Bob Roe"}, {4, today, 0, "NO", "Ann Fox"}});
    tag({ids[0], ids[2], ids[3]});
    to_client();
    term.type("ann");
    complete_and_choose(2);   // Unselect
    term.key(ESC).key(ESC);
    run([] { SHO_DAT(); });
    EXPECT_EQ(tagged_docs(), (std::vector<LONG>{3}));
}

// The tag table after a Select whose matches do not start its first page:
// "Finished search.  Goto first tag?" and Yes goes to the first tagged row.
TEST_F(QbeForm, TheTagTableOffersToGoToTheFirstTag) {
    std::vector<P> ps;
    for (LONG i = 1; i <= 20; ++i) ps.push_back({i, today, 0, "NO", i == 17 ? "Ann Lee" : "Bob Roe"});
    add(ps);
    to_client();
    term.type("ann");
    complete_and_choose(1);
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_TRUE(shown("Finished search.  Goto first tag?"));

    to_client();
    term.type("ann");
    complete_and_choose(1);
    term.key(ENTER);   // "Clear old selections first?" (the first search's tag): Yes
    term.key(ENTER);   // "Finished search.  Goto first tag?": Yes
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(tag_doc(tag_bar()), num6(17));
    EXPECT_EQ(tag_mark(tag_bar()), "\xFB");
}

// Esc typed while the search runs stops it: nothing is tagged, the user is
// back at the criteria.
TEST_F(QbeForm, EscStopsARunningSearch) {
    add({{1, today, 0, "NO", "Ann Lee"}, {2, today, 0, "NO", "Ann Ray"}});
    term.one_key_per_wait(false);   // the Esc is typed ahead, waiting when the search looks
    to_client();
    term.type("ann");
    complete_and_choose(1);
    term.key(ESC);
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_TRUE(tagged_docs().empty());
    EXPECT_TRUE(shown("Enter Search Criteria"));
    EXPECT_EQ(at(25, 1, 13), std::string(13, ' '));
}

// Esc on the first field, or the cancel key anywhere, leaves the criteria
// without a question; the table shows its page again.
TEST_F(QbeForm, LeavingTheCriteriaAsksNothing) {
    add({{1, today, 0, "NO", "Ann Lee"}});
    for (auto keys : {std::vector<key::Code>{ESC}, std::vector<key::Code>{ENTER, ENTER, '3', KEY_CTRLESC}}) {
        term.key(ctrl('S'));
        for (key::Code k : keys) term.key(k);
        term.key(ESC);
        run([] { SHO_DAT(); });
        EXPECT_FALSE(shown("Save Changes?"));
        EXPECT_TRUE(tagged_docs().empty());
    }
}

}  // namespace
}  // namespace kova::test
