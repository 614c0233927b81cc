// The problem form through the problem tables: adding a problem with every
// lookup (found directly, opening the table, F3), default dates, storing;
// changing it to fixed; deleting it; the duplicate document number; the hot
// keys; the administrator lookup that must find administrators only.
#include "library/alerts.h"
#include "problems_fixture.h"

namespace kova::test {
namespace {

using namespace kova::key;

struct ProblemForm : ProblemsTest {
    // Keys from the document number to the completion stop of an add in which
    // every lookup value is typed and found directly.
    void type_new_problem(const std::string& client = "Ann Lee", const std::string& admin = "Bob Roe") {
        term.key(ENTER)                        // 2 the number the table reserved
            .key(ENTER)                        // 3 date: the working date
            .type("3").key(ENTER)              // 4 priority
            .type("5").key(ENTER)              // 5 LAN
            .type(client).key(ENTER)           // 6 client
            .type("a01")                       // 7 code (leaves when full)
            .type("Printer jams").key(ENTER)   // 8
            .keys({ENTER, ENTER, ENTER})       // 9 .. 11
            .type(admin).key(ENTER)            // 12 administrator
            .key(ENTER)                        // 13 fixed: NO, where a new problem starts
            .key(ENTER)                        // 14 fix date
            .key(ENTER)                        // 15 minutes
            .keys({ENTER, ENTER, ENTER, ENTER});   // 16 .. 19: stored
    }
};

TEST_F(ProblemForm, InsAddsAProblemWithEveryLookupFoundDirectly) {
    reference_data();
    numbered(2);
    term.key(INS);
    type_new_problem();
    term.key(ESC);
    run([] { SHO_DAT(); });
    std::vector<TRA_Record> ps = problems();
    ASSERT_EQ(ps.size(), 3u);
    const TRA_Record& p = ps[2];
    EXPECT_EQ(LONG{p.DOC_NUMBER}, 3);
    EXPECT_EQ(LONG{p.DATE}, today);
    EXPECT_EQ(LONG{p.DATE_FIX}, today);   // passed, though the problem is not fixed
    EXPECT_EQ(LONG{p.PRIORITY}, 3);
    EXPECT_EQ(LONG{p.LAN}, 5);
    EXPECT_EQ(p.LAN_NAME.str(), "SALES");
    EXPECT_EQ(p.CLIENT_LN.str(), "Ann Lee");
    EXPECT_EQ(p.CLIENTST.str(), "MS12");
    EXPECT_EQ(p.CLIENTPH.str(), "555-0101");
    EXPECT_EQ(p.CLIENTLOC.str(), "Building 4");
    EXPECT_EQ(p.TR_CODE.str(), "a01");   // as typed: only a pick copies the code
    EXPECT_EQ(p.TRDESCRIBE.str(), "PRINTER");
    EXPECT_EQ(p.PROBLEM.str(), "Printer jams");
    EXPECT_EQ(p.REASSIGN.str(), "Bob Roe");
    EXPECT_EQ(p.FIXED.str(), "NO");
    EXPECT_TRUE(p.CLIENTFN.blank());
    EXPECT_EQ(FILEOPEN_TRA + FILEOPEN_CLI + FILEOPEN_SER + FILEOPEN_TRC + FILEOPEN_TF_, 0);
}

TEST_F(ProblemForm, TheFormShowsTheReservedNumberAndTheLookedUpValues) {
    reference_data();
    numbered(57);
    term.key(INS).key(ENTER).key(ENTER).type("3").key(ENTER).type("5").key(ENTER).type("Ann Lee").key(ENTER);
    term.type("b10");
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(form(5, 14, 6), num6(58));
    EXPECT_EQ(form(5, 28, 8), "12/22/26");
    EXPECT_EQ(form(6, 25, 12), "SALES       ");
    EXPECT_EQ(form(7, 46, 4), "MS12");
    EXPECT_EQ(form(8, 14, 8), "555-0101");
    EXPECT_EQ(form(8, 36, 10), "Building 4");
    EXPECT_EQ(form(9, 32, 7), "NETWORK");
    EXPECT_TRUE(shown("Record will be Added"));
    // The labels of the screen, and the hot letters in yellow.
    EXPECT_EQ(form(5, 4, 3), "DOC");
    EXPECT_EQ(attr_at(6, 10), 0x4E);
    EXPECT_EQ(form(15, 4, 14), "Administrator:");
    EXPECT_EQ(attr_at(16, 10), 0x4E);
    EXPECT_EQ(form(19, 2, 11), "  Problems ");
    EXPECT_EQ(form(20, 4, 8), "Solution");
    EXPECT_EQ(form(15, 56, 3), "YES");
    EXPECT_EQ(form(15, 60, 2), "NO");
}

TEST_F(ProblemForm, UnknownValuesOpenTheirTablesNearTheTypedValueAndThePickIsCopied) {
    reference_data();
    numbered(1);
    term.key(INS).key(ENTER).key(ENTER).type("3").key(ENTER);
    term.type("6").key(ENTER);   // no LAN 6: LNAME opens on the next, 7
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_TRUE(shown("LAN Numbers and Names"));
    EXPECT_EQ(at(9, 12, 3), "  7");
    EXPECT_EQ(attr_at(9, 12), 0x70);   // highlighted

    term.key(INS).key(ENTER).key(ENTER).type("3").key(ENTER);
    term.type("6").key(ENTER).key(ENTER);   // picks LAN 7 STOCK
    term.type("Bo").key(ENTER);             // no client "Bo": CLIENTS opens near it
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_TRUE(shown("Customers"));
    EXPECT_EQ(at(9, 12, 7), "Bob Roe");   // the first name after "Bo", highlighted
    EXPECT_EQ(attr_at(9, 12), 0x70);
}

TEST_F(ProblemForm, AnAddToAnEmptyLogGetsNumberOneAndTakesEveryPick) {
    reference_data();
    term.key(ENTER);   // "This Table is empty.  Do you wish to add a record?" Yes
    term.key(ENTER).key(ENTER).type("3").key(ENTER);
    term.type("6").key(ENTER).key(ENTER);   // picks LAN 7 STOCK
    term.type("Bo").key(ENTER).key(ENTER);  // picks Bob Roe
    term.type("Z").key(ENTER);              // no code Z: TRCODE opens on the last, B10
    term.key(ENTER);                        // picks it
    term.type("x").key(ENTER);              // the problem line
    term.keys({ENTER, ENTER, ENTER});
    term.type("Ann").key(ENTER);            // no administrator Ann: GADMIN lists Bob Roe and Cy Dee
    term.key(DOWN).key(ENTER);              // picks Cy Dee
    term.key(KEY_CTRLENTER);                // stores
    term.key(ESC);
    run([] { SHO_DAT(); });
    std::vector<TRA_Record> ps = problems();
    ASSERT_EQ(ps.size(), 1u);
    EXPECT_EQ(LONG{ps[0].DOC_NUMBER}, 1);
    EXPECT_EQ(LONG{ps[0].LAN}, 7);
    EXPECT_EQ(ps[0].LAN_NAME.str(), "STOCK");
    EXPECT_EQ(ps[0].CLIENT_LN.str(), "Bob Roe");
    EXPECT_EQ(ps[0].CLIENTST.str(), "MS01");
    EXPECT_EQ(ps[0].TR_CODE.str(), "B10");
    EXPECT_EQ(ps[0].TRDESCRIBE.str(), "NETWORK");
    EXPECT_EQ(ps[0].REASSIGN.str(), "Cy Dee");
    EXPECT_EQ(ps[0].FIXED.str(), "NO");   // a new problem stays open unless someone says fixed
    EXPECT_EQ(LONG{ps[0].DATE_FIX}, today);
}

TEST_F(ProblemForm, AnotherCodeTypedOverAStoredOneIsFoundDirectly) {
    // The problem carries A01 PRINTER; B10 NETWORK typed over it is found by
    // its code, whatever the description the problem carried.
    reference_data();
    add_problems({{1, "Ann Lee", "Bob Roe"}});
    with_lookups(1, [] {
        TRA.LAN = 7;
        TRA.LAN_NAME = "OLD NAME";   // LAN 7 is STOCK by now
    });
    term.key(ENTER).keys({ENTER, ENTER, ENTER, ENTER, ENTER}).key(CTRL_HOME).type("B10");
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_FALSE(shown("Trouble / Code List"));
    EXPECT_FALSE(shown("LAN Numbers and Names"));
    EXPECT_EQ(form(6, 25, 12), "STOCK       ");   // the LAN's name now
    EXPECT_EQ(form(9, 32, 7), "NETWORK");
}

TEST_F(ProblemForm, F3OpensTheTableEvenForAValueThatExists) {
    reference_data();
    numbered(1);
    term.key(INS).key(ENTER).key(ENTER).type("3").key(ENTER).type("5").key(ENTER).type("Ann Lee").key(ENTER);
    term.type("A0").key(F3);   // A0 is no code; F3 opens the table all the same
    term.key(DOWN).key(ENTER);                // picks B10
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(form(9, 14, 3), "B10");
    EXPECT_EQ(form(9, 32, 7), "NETWORK");

    // F3 on the LAN stop with the existing LAN 5 typed: the table opens on it.
    term.key(INS).key(ENTER).key(ENTER).type("3").key(ENTER).type("5").key(F3);
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_TRUE(shown("LAN Numbers and Names"));
}

TEST_F(ProblemForm, LeavingALookupTableWithoutAPickStaysOnTheStop) {
    reference_data();
    numbered(1);
    term.key(INS).key(ENTER).key(ENTER).type("3").key(ENTER);
    term.type("6").key(ENTER);   // no LAN 6: LNAME opens
    term.key(ESC);               // no pick: back on the LAN stop
    term.type("5");
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_FALSE(shown("LAN Numbers and Names"));
    EXPECT_EQ(form(6, 14, 3), "56 ");   // typed on the LAN stop again
    EXPECT_TRUE(shown("Record will be Added"));
}

TEST_F(ProblemForm, ABlankValueBeepsAndKeepsTheCursor) {
    reference_data();
    numbered(1);
    // Enter through every stop: LAN 0 beeps on stop 5 and the cursor stays.
    term.key(INS).key(ENTER).key(ENTER).key(ENTER);
    int bells = term.bells();
    term.key(ENTER).type("5");
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_GT(term.bells(), bells);
    EXPECT_FALSE(shown("LAN Numbers and Names"));
    EXPECT_EQ(form(6, 14, 3), "5  ");
    EXPECT_EQ(form(5, 28, 8), "12/22/26");   // the date took the working date on the way

    // A blank client and a blank administrator likewise.
    for (int stop_keys : {0, 1}) {
        SCOPED_TRACE(stop_keys);
        term.key(INS).key(ENTER).key(ENTER).type("3").key(ENTER).type("5").key(ENTER);
        if (stop_keys == 1) term.type("Ann Lee").key(ENTER).type("A01").type("x").keys({ENTER, ENTER, ENTER, ENTER});
        int before = term.bells();
        term.key(ENTER).type("q");
        ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
        EXPECT_GT(term.bells(), before);
        EXPECT_FALSE(shown("Customers"));
        EXPECT_FALSE(shown("Administrator Lookup"));
        if (stop_keys == 0) EXPECT_EQ(form(7, 14, 2), "q ");
        else EXPECT_EQ(form(15, 19, 2), "q ");
    }

    // F3 on a blank value opens the table all the same.
    term.key(INS).key(ENTER).key(ENTER).type("3").key(ENTER).key(F3);
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_TRUE(shown("LAN Numbers and Names"));
}

// Completing the screen runs every lookup: a stored problem whose LAN,
// client, code or administrator is blank is not stored by Ctrl-Enter; the
// form beeps and keeps the cursor on the blank value.
TEST_F(ProblemForm, CompletingWithABlankLookupValueStoresNothing) {
    reference_data();
    struct Case {
        const char* name;
        int row, col;       // the stop on the form
        const char* typed;  // typed there afterwards
    };
    const std::vector<Case> cases = {
        {"LAN", 6, 14, "7"},
        {"client", 7, 14, "Q"},
        {"code", 9, 14, "Q"},
        {"administrator", 15, 19, "Q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            Open o(decl::TRA, FILEOPEN_TRA, "TRACK");
            TRA.clear();
            TRA.DOC_NUMBER = 1;
            file(decl::TRA).get(TRA_Buffer::DOC_KEY);
            if (errorcode() == 0) file(decl::TRA).del();
            CLRERR();
            TRA.clear();
            TRA.DOC_NUMBER = 1;
            TRA.LAN = std::string_view(c.name) == "LAN" ? 0 : 5;
            TRA.LAN_NAME = "SALES";
            TRA.CLIENT_LN = std::string_view(c.name) == "client" ? "" : "Ann Lee";
            TRA.TR_CODE = std::string_view(c.name) == "code" ? "" : "A01";
            TRA.REASSIGN = std::string_view(c.name) == "administrator" ? "" : "Bob Roe";
            TRA.FIXED = "NO";
            file(decl::TRA).add();   // the date left blank: completing fills it in the form
            ASSERT_EQ(errorcode(), 0);
        }
        int bells = term.bells();
        term.key(ENTER).key(KEY_CTRLENTER).type(c.typed);
        ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
        EXPECT_GT(term.bells(), bells);
        EXPECT_TRUE(shown("Record will be Changed"));
        EXPECT_EQ(form(c.row, c.col, 1), c.typed);   // the cursor stayed on the blank value
        EXPECT_EQ(form(5, 28, 8), "12/22/26");       // the checks before it ran
        std::vector<TRA_Record> ps = problems();
        ASSERT_EQ(ps.size(), 1u);
        EXPECT_EQ(LONG{ps[0].DATE}, 0);   // nothing stored
        FILEOPEN_TRA = FILEOPEN_CLI = FILEOPEN_SER = FILEOPEN_TRC = FILEOPEN_TF_ = 0;
    }
}

// Alt-A on a new problem runs the checks from the number on: the blank LAN
// stops the run there with a beep; no lookup table opens.
TEST_F(ProblemForm, AltAOnANewProblemStopsAtTheBlankLan) {
    reference_data();
    numbered(1);
    int bells = term.bells();
    term.key(INS).key(alt('A')).type("7");
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_GT(term.bells(), bells);
    EXPECT_FALSE(shown("LAN Numbers and Names"));
    EXPECT_EQ(form(6, 14, 3), "7  ");
    EXPECT_EQ(form(15, 19, 3), "   ");
    EXPECT_EQ(form(5, 28, 8), "12/22/26");   // the date on the way took the working date
}

// The date and the fix date left at zero take the working date as the
// cursor passes them; a date already set is kept; with no working date set
// (0) they stay blank.
TEST_F(ProblemForm, DefaultDatesComeFromTheWorkingDate) {
    reference_data();
    struct Case {
        const char* name;
        LONG work_date, stored;   // the working date, the problem's date and fix date
        const char* shown;        // both dates on the form after the cursor passed them
    };
    const std::vector<Case> cases = {
        {"blank dates take the working date", today, 0, "12/22/26"},
        {"set dates are kept", today, today - 3, "12/19/26"},
        {"no working date: they stay blank", 0, 0, "        "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            Open o(decl::TRA, FILEOPEN_TRA, "TRACK");
            TRA.clear();
            TRA.DOC_NUMBER = 1;
            file(decl::TRA).get(TRA_Buffer::DOC_KEY);
            if (errorcode() == 0) file(decl::TRA).del();
            CLRERR();
        }
        add_problems({{1, "Ann Lee", "Bob Roe", "NO", c.stored}});
        with_lookups(1, [&c] { TRA.DATE_FIX = c.stored; });
        WORK_DATE = c.work_date;
        // Alt-A runs past the date; then on past the fix date to the minutes.
        term.key(ENTER).key(alt('A')).keys({ENTER, ENTER, ENTER});
        ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
        EXPECT_EQ(form(5, 28, 8), c.shown);
        EXPECT_EQ(form(16, 51, 8), c.shown);
        FILEOPEN_TRA = FILEOPEN_CLI = FILEOPEN_SER = FILEOPEN_TRC = FILEOPEN_TF_ = 0;
    }
}

TEST_F(ProblemForm, TheAdministratorLookupFindsAdministratorsOnly) {
    // The client lookup leaves Ann Lee's "NO" in the client buffer; a client
    // who is no administrator must not be taken for one.
    reference_data();
    numbered(1);
    term.key(INS).key(ENTER).key(ENTER).type("3").key(ENTER).type("5").key(ENTER);
    term.type("Ann Lee").key(ENTER).type("A01").type("x").key(ENTER).keys({ENTER, ENTER, ENTER});
    term.type("Ann Lee").key(ENTER);
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_TRUE(shown("Administrator Lookup"));   // not taken: the lookup opens
    EXPECT_EQ(at(10, 26, 7), "Bob Roe");          // administrators only
    EXPECT_EQ(at(11, 26, 6), "Cy Dee");
    EXPECT_FALSE(shown("Ann Lee   "));

    // An administrator's name typed in other letters is found directly.
    term.key(INS).key(ENTER).key(ENTER).type("3").key(ENTER).type("5").key(ENTER);
    term.type("Ann Lee").key(ENTER).type("A01").type("x").key(ENTER).keys({ENTER, ENTER, ENTER});
    term.type("cy dee").key(ENTER);
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_FALSE(shown("Administrator Lookup"));
    EXPECT_EQ(form(15, 19, 6), "cy dee");
}

TEST_F(ProblemForm, EscOnAnAddAsksAndNoTakesTheReservationBack) {
    reference_data();
    numbered(3);
    term.key(INS).key(ENTER).key(ENTER).key(KEY_CTRLESC);   // the date changed: "Save Changes?"
    term.type("N").key(ENTER);   // do not save: the reserved record goes again
    term.key(INS).pause_ms(50);    // the next add takes the same number
    std::vector<LONG> while_open;
    at_pause([&while_open] { while_open = doc_numbers(); });
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_TRUE(shown("Record will be Added"));
    EXPECT_EQ(form(5, 14, 6), "4     ");   // being edited
    EXPECT_EQ(while_open, (std::vector<LONG>{1, 2, 3, 4}));   // number 4 reserved again
    // The run ended with the form open (its keys ran out): the way out took
    // the reservation back.
    EXPECT_EQ(doc_numbers(), (std::vector<LONG>{1, 2, 3}));

    // Esc on the first stop leaves too; nothing changed: no question.
    term.key(INS).key(UP).key(ESC).key(ESC);
    run([] { SHO_DAT(); });
    EXPECT_EQ(doc_numbers(), (std::vector<LONG>{1, 2, 3}));   // 4 came and went
}

TEST_F(ProblemForm, EscAndTheCancelKeyOnSaveChangesGoBackToTheProblem) {
    reference_data();
    add_problems({{1, "Ann Lee", "Bob Roe"}});
    with_lookups(1, [this] { TRA.DATE = today; });
    EXTRAKEYS_(XKEY_ACCEPT, XKEY_CANCEL, XKEY_ESCAPE);   // F2 is the cancel key, as at start-up
    // Change the priority, go back to the number and Esc off it: "Save Changes?".
    term.key(ENTER).key(ENTER).key(ENTER).type("5").key(UP).key(UP).key(ESC);
    term.key(ESC);                 // Cancel: back on the number
    term.key(ESC).key(F2);         // asked again, F2 cancels as well
    term.key(F2).key(F2);          // the form's cancel key asks; F2 on the box cancels
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXTRAKEYS_(0, 0, 0);
    EXPECT_FALSE(shown("Save Changes?"));
    EXPECT_TRUE(shown("Record will be Changed"));
    EXPECT_EQ(form(5, 49, 2), " 5");   // the change is still on the screen
    EXPECT_EQ(LONG{problems()[0].PRIORITY}, 0);   // and nothing is stored
}

TEST_F(ProblemForm, ChangingToFixedWithASolution) {
    reference_data();
    add_problems({{1, "Ann Lee", "Bob Roe"}});
    with_lookups(1, [this] { TRA.DATE = today - 3; });
    // Enter changes; Alt-A runs to the administrator through the checks of
    // the stops in between, which all find their values.
    term.key(ENTER).key(alt('A'));
    term.key(ENTER);                          // administrator kept
    term.key(ENTER);                          // fixed: stays NO
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_TRUE(shown("Record will be Changed"));

    term.key(ENTER).key(alt('A')).key(ENTER);
    term.key(HOME).key(ENTER);                // YES
    term.key(ENTER);                          // fix date: today
    term.type("45").key(ENTER);               // minutes
    term.type("Replaced the toner").key(ENTER);
    term.key(KEY_CTRLENTER);
    term.key(ESC);
    run([] { SHO_DAT(); });
    std::vector<TRA_Record> ps = problems();
    ASSERT_EQ(ps.size(), 1u);
    EXPECT_EQ(ps[0].FIXED.str(), "YES");
    EXPECT_EQ(LONG{ps[0].DATE_FIX}, today);
    EXPECT_EQ(LONG{ps[0].DATE}, today - 3);
    EXPECT_EQ(LONG{ps[0].TOTAL_TIME}, 45);
    EXPECT_EQ(ps[0].COMMENT1.str(), "Replaced the toner");
    EXPECT_EQ(ps[0].CLIENTPH.str(), "555-0101");   // the client's values copied on the way
}

// Going back from a lookup stop runs no lookup (no table opens for a value
// being mended); the values are looked up when the screen is completed, so
// the stored problem carries the new client's station, phone and location.
TEST_F(ProblemForm, AClientChangedAndLeftBackwardsIsLookedUpOnCompletion) {
    reference_data();
    add_problems({{1, "Ann Lee", "Bob Roe"}});
    with_lookups(1, [] { TRA.CLIENTPH = "555-0101"; });
    term.key(ENTER).keys({ENTER, ENTER, ENTER, ENTER}).key(CTRL_HOME).type("Zed").key(UP);
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_FALSE(shown("Customers"));
    EXPECT_EQ(form(8, 14, 8), "555-0101");   // not looked up yet

    term.key(ENTER).keys({ENTER, ENTER, ENTER, ENTER}).key(CTRL_HOME).type("Cy Dee").key(UP);
    term.key(KEY_CTRLENTER).key(ESC);
    run([] { SHO_DAT(); });
    std::vector<TRA_Record> ps = problems();
    ASSERT_EQ(ps.size(), 1u);
    EXPECT_EQ(ps[0].CLIENT_LN.str(), "Cy Dee");
    EXPECT_EQ(ps[0].CLIENTPH.str(), "555-0303");
    EXPECT_EQ(ps[0].CLIENTST.str(), "MS02");
}

TEST_F(ProblemForm, ChangingTheNumberToAnotherProblemsIsADuplicate) {
    reference_data();
    add_problems({{1, "Ann Lee", "Bob Roe"}, {2, "Ann Lee", "Bob Roe"}});
    term.key(DOWN).key(ENTER);
    term.key(CTRL_HOME).type("1").key(ENTER);
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(form_msg(), justify_text("Creates Duplicate Entry!", 30, "C"));
    // The cursor stays on the number (typing goes there).
    term.key(DOWN).key(ENTER).key(CTRL_HOME).type("1").key(ENTER).type("7").key(ENTER);
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_EQ(form(5, 14, 6), num6(71));   // typed in front of the 1 still there
}

TEST_F(ProblemForm, TheDocumentNumberIsRequiredAndTakesDigitsOnly) {
    // A problem numbered 0 would be listed by no table, and a number the six
    // positions cannot show would end every later add.
    struct Case {
        const char* name;
        std::initializer_list<key::Code> keys;   // on the table
        bool refused;                            // the form stays, with the reason
        std::vector<LONG> stored;                // document numbers afterwards
    };
    const Case cases[] = {
        {"zero", {ENTER, CTRL_HOME, '0', ENTER}, true, {1}},
        {"blank", {ENTER, CTRL_HOME, ENTER}, true, {1}},
        {"blank, the form accepted", {ENTER, CTRL_HOME, KEY_CTRLENTER}, true, {1}},
        // (the reservation of number 2, its form still open when the keys
        // ran out, is taken back on the way out: nothing was stored)
        {"zeros over a reserved number", {INS, CTRL_HOME, '0', '0', KEY_CTRLENTER}, true, {1}},
        {"an exponent is not typed", {ENTER, CTRL_HOME, '9', 'e', '9', KEY_CTRLENTER}, false, {99}},
        {"nor a sign or a point", {ENTER, CTRL_HOME, '-', '4', '.', '2', KEY_CTRLENTER}, false, {42}},
    };
    reference_data();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {   // every problem of the case before goes, in record order
            Open o(decl::TRA, FILEOPEN_TRA, "TRACK");
            DataFile& f = file(decl::TRA);
            f.set();
            while (!f.eof()) {
                f.next();
                if (errorcode()) break;
                f.del();
            }
            CLRERR();
        }
        add_problems({{1, "Ann Lee", "Bob Roe"}});
        with_lookups(1, [this] { TRA.DATE = today; });
        term.keys(c.keys);
        ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
        if (c.refused) {
            EXPECT_EQ(form_msg(), justify_text("DOC Number Must Be 1-999999!", 30, "C"));
            EXPECT_EQ(term.cursor().row, 6);   // on the number, for the user to mend
        } else {
            EXPECT_FALSE(shown("TR Code :"));   // stored: the form is closed
        }
        EXPECT_EQ(doc_numbers(), c.stored);
    }
}

TEST_F(ProblemForm, AltDGoesBackToTheDocumentNumber) {
    reference_data();
    add_problems({{1, "Ann Lee", "Bob Roe"}});
    with_lookups(1);
    // From the first problem line back to the number, which is then typed over.
    term.key(ENTER).keys({ENTER, ENTER, ENTER, ENTER, ENTER, ENTER}).type("x").key(alt('D'));
    term.key(CTRL_HOME).type("9").key(KEY_CTRLENTER).key(ESC);
    run([] { SHO_DAT(); });
    std::vector<TRA_Record> ps = problems();
    ASSERT_EQ(ps.size(), 1u);
    EXPECT_EQ(LONG{ps[0].DOC_NUMBER}, 9);
    EXPECT_EQ(ps[0].PROBLEM.str(), "x");
    EXPECT_EQ(LONG{ps[0].DATE}, today);   // the date passed on the way: the working date
}

TEST_F(ProblemForm, DeleteShowsTheProblemAndEnterDeletes) {
    numbered(3);
    term.key(DOWN).key(DEL);
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_TRUE(shown("Press Enter to Delete"));
    EXPECT_EQ(form(5, 14, 6), num6(2));
    term.key(DOWN).key(DEL).key(ENTER).key(ESC);
    run([] { SHO_DAT(); });
    EXPECT_EQ(doc_numbers(), (std::vector<LONG>{1, 3}));
}

TEST_F(ProblemForm, TheVanillaFormRefusesSearchesTheTagTableSearches) {
    numbered(2);
    term.key(ctrl('S'));
    ASSERT_TRUE(runs_out([] { TASK_VAN(); }));
    EXPECT_TRUE(shown("This form doesn't support searches!"));
    term.key(ctrl('S'));
    ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
    EXPECT_FALSE(shown("This form doesn't support searches!"));
    EXPECT_TRUE(shown("Enter Search Criteria"));
}

TEST_F(ProblemForm, TheVanillaFormDiffersInThreeColumns) {
    reference_data();
    numbered(1);
    term.key(INS).key(ENTER).key(ENTER).type("3").key(ENTER).type("5").key(ENTER);
    ASSERT_TRUE(runs_out([] { TASK_VAN(); }));
    EXPECT_EQ(form(5, 23, 4), "Date");
    EXPECT_EQ(form(5, 29, 8), "12/22/26");
    EXPECT_EQ(form(5, 50, 2), " 3");
    EXPECT_EQ(form(6, 20, 5), "Name:");
    EXPECT_EQ(form(6, 26, 5), "SALES");
    // SHODOCU's own screen carries the search help on its bottom border.
    const screen::ScreenDef& d = shodocu_screen();
    bool help = false;
    for (const screen::Element& e : d.elements)
        if (e.kind == screen::ElemKind::text && e.text == "earchHelp" && e.row == 23 && e.col == 30) help = true;
    EXPECT_TRUE(help);
}

// Every label, line and band of the form, at its window row and column, in
// its colours: labels light grey on red, the hot letters yellow, values
// white on red, the message band light cyan on black, row 18 light grey on
// black. TASKVANU moves the date, its label and the LAN name one column.
TEST_F(ProblemForm, TheLabelsLinesAndColoursOfTheScreen) {
    reference_data();
    numbered(1);
    constexpr uint8_t LABEL = 0x47, HOT = 0x4E, VALUE = 0x4F, BAND = 0x0B, ROW18 = 0x07;
    struct Cell {
        int row, col;
        std::string text;
        uint8_t attr;   // of every character of the text
        int van_col = 0;   // the column in TASKVANU when it differs
    };
    const std::vector<Cell> cells = {
        {1, 1, "\xC9\xCD\xCD", VALUE}, {1, 63, "\xCD\xBB", VALUE},
        {2, 1, "\xBA", VALUE}, {2, 3, " ", BAND}, {2, 63, " ", BAND}, {2, 64, "\xBA", VALUE},
        {3, 1, "\xC7\xC4\xC4", VALUE}, {3, 63, "\xC4\xB6", VALUE},
        {4, 2, "\xDA\xC4", VALUE}, {4, 4, "HOT", 0x3E}, {4, 7, "HOT", 0x44},   // red on red: nothing to see
        {5, 2, "\xC3\xC4", VALUE}, {5, 4, "D", HOT}, {5, 5, "OC", LABEL}, {5, 12, ":", LABEL},
        {5, 22, "Date", LABEL, 23}, {5, 26, ":", LABEL, 27}, {5, 39, "Priority", LABEL}, {5, 47, ":", LABEL},
        {6, 2, "\xB3", VALUE}, {6, 4, "LAN", LABEL}, {6, 12, ":", LABEL}, {6, 19, "Name: ", LABEL, 20},
        {6, 25, "SALES", VALUE, 26},
        {7, 4, "Customer:", LABEL}, {7, 37, "Station:", LABEL}, {7, 46, "MS12", VALUE},
        {8, 4, "Phone   : ", LABEL}, {8, 14, "555-0101", VALUE}, {8, 24, "  Location:", LABEL},
        {8, 36, "Building 4", VALUE},
        {9, 4, "TR Code :", LABEL}, {9, 21, "TR Descr.: ", LABEL}, {9, 32, "PRINTER", VALUE},
        {10, 4, "Problem :", LABEL}, {14, 2, "\xB3 \xC4", VALUE}, {14, 63, "\xC4\xBA", VALUE},
        {15, 2, "\xC0\xC4", VALUE}, {15, 4, "A", HOT}, {15, 5, "dministrator:", LABEL}, {15, 40, "\xB3", VALUE},
        {15, 42, "Fixed", LABEL}, {15, 49, ":", LABEL}, {15, 56, "YES", VALUE}, {15, 60, "NO", VALUE},
        {16, 2, " ", VALUE}, {16, 40, "\xB3", VALUE}, {16, 42, "Date", LABEL}, {16, 49, ":", LABEL},
        {17, 40, "\xB3", VALUE}, {17, 42, "Minutes", LABEL}, {17, 49, ":", LABEL},
        {18, 1, "\xBA", VALUE}, {18, 2, "           \xDA\xC4", ROW18}, {18, 39, "\xC4\xD9", ROW18},
        {18, 41, "                      ", ROW18}, {18, 64, "\xBA", VALUE},
        {19, 2, "  Problems ", LABEL}, {19, 13, "\xB3", VALUE}, {20, 4, "Solution", LABEL},
        {20, 13, "\xB3", VALUE}, {21, 13, "\xB3", VALUE}, {22, 13, "\xB3", VALUE},
        {23, 1, "\xC8\xCD", VALUE}, {23, 28, "\xCD\xCD", VALUE}, {23, 63, "\xCD\xBC", VALUE},
    };
    for (bool van : {false, true}) {
        SCOPED_TRACE(van ? "TASKVANU" : "SHODOCUP");
        term.key(INS).key(ENTER).key(ENTER).type("3").key(ENTER).type("5").key(ENTER).type("Ann Lee").key(ENTER);
        term.type("A01");
        if (van) ASSERT_TRUE(runs_out([] { TASK_VAN(); }));
        else ASSERT_TRUE(runs_out([] { SHO_DAT(); }));
        for (const Cell& c : cells) {
            const int col = van && c.van_col ? c.van_col : c.col;
            SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(col) + " " + c.text);
            EXPECT_EQ(form(c.row, col, static_cast<int>(c.text.size())), c.text);
            for (int i = 0; i < static_cast<int>(c.text.size()); ++i) EXPECT_EQ(attr_at(c.row + 1, col + 6 + i), c.attr) << i;
        }
        FILEOPEN_TRA = FILEOPEN_CLI = FILEOPEN_SER = FILEOPEN_TRC = FILEOPEN_TF_ = 0;
    }
}

TEST_F(ProblemForm, TheStopsOfTheScreen) {
    using namespace kova::screen;
    constexpr Attr DARK = attr(WHITE, BLACK), LIGHT = attr(BLACK, LIGHTGREY);
    constexpr uint8_t LF = att::LEAVE_FULL, NP = att::NUMPAD, INS_ = att::INSERT, OV = att::OVERWRITE,
                      LJ = att::LEFT;
    struct Stop {
        int row, col;
        std::string_view help;
        uint8_t attrs;
        Attr sel;
    };
    const std::vector<Stop> want = {
        {9, 62, "", 0, 0},
        {5, 14, "PNMS_DOC", LF | NP | INS_, DARK},
        {5, 28, "BEGIN", LF | NP | OV, LIGHT},
        {5, 49, "PAIN    ", LF | NP | INS_, LIGHT},
        {6, 14, "LAN", NP | INS_, LIGHT},
        {7, 14, "CLIENT  ", LJ, LIGHT},
        {9, 14, "TR_CODE", LF | NP | LJ, LIGHT},
        {10, 14, "PROB", 0, LIGHT},
        {11, 14, "PROB", LJ, LIGHT},
        {12, 14, "PROB", LJ, LIGHT},
        {13, 14, "PROB", LJ, LIGHT},
        {15, 19, "REASSIGN", 0, LIGHT},
        {15, 51, "FIXED   ", 0, LIGHT},
        {16, 51, "DT_FIX", NP | OV, LIGHT},
        {17, 51, "MINUTE", NP | INS_, DARK},
        {19, 14, "SOLUTION", 0, LIGHT},
        {20, 14, "SOLUTION", 0, LIGHT},
        {21, 14, "SOLUTION", 0, LIGHT},
        {22, 14, "SOLUTION", LJ, LIGHT},
        {22, 62, "", 0, 0},
        {22, 62, "", 0, 0},
    };
    for (const ScreenDef* d : {&shodocup_screen(), &shodocu_screen(), &taskvanu_screen()}) {
        std::vector<const Element*> stops;
        for (const Element& e : d->elements)
            if (e.is_stop()) stops.push_back(&e);
        ASSERT_EQ(stops.size(), want.size());
        EXPECT_EQ(d->help, "PROB_UPD");
        EXPECT_EQ(d->rows, 23);
        EXPECT_EQ(d->cols, 64);
        EXPECT_EQ(d->row, 2);
        EXPECT_EQ(d->col, 7);
        for (std::size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(i + 1);
            const Stop& w = want[i];
            const Element& e = *stops[i];
            int col = w.col;
            if (d == &taskvanu_screen() && i + 1 == 3) col = 29;   // the date
            if (d == &taskvanu_screen() && i + 1 == 4) col = 50;   // the priority
            EXPECT_EQ(e.row, w.row);
            EXPECT_EQ(e.col, col);
            EXPECT_EQ(e.help, w.help);
            EXPECT_EQ(e.attrs, w.attrs);
            if (w.sel) {
                EXPECT_EQ(e.sel_colour, w.sel);
            }
        }
        EXPECT_EQ(stops[20]->kind, ElemKind::pause);
        EXPECT_TRUE(stops[19]->hidden());
        EXPECT_EQ(stops[12]->kind, ElemKind::choice);
    }
}

}  // namespace
}  // namespace kova::test
