// The trouble-code table and form: adding, changing, copying and deleting
// codes, locating by typing, picking from a lookup, the refused search and
// the empty file.
#include "reference_fixture.h"

namespace kova::test {
namespace {

using namespace kova::key;

struct ReferenceTroubleCodes : ReferenceTest {
    // The codes on the table's eight rows (screen rows 12..19, column 26).
    std::vector<std::string> rows() const {
        std::vector<std::string> v;
        for (int r = 12; r <= 19; ++r) v.push_back(at(r, 26, 3));
        return v;
    }
    static std::vector<std::string> page(std::initializer_list<const char*> cs) {
        std::vector<std::string> v(cs.begin(), cs.end());
        v.resize(8, "   ");
        return v;
    }
    // The screen row the bar is on (its colour), 0 when none.
    int bar() const {
        for (int r = 12; r <= 19; ++r)
            if (attr_at(r, 26) == 0x60) return r - 11;
        return 0;
    }
    void many_codes() {
        add_codes({{"A01", "ONE"}, {"A02", "TWO"}, {"A03", "THREE"}, {"A04", "FOUR"},
                   {"A05", "FIVE"}, {"A06", "SIX"}, {"A07", "SEVEN"}, {"A08", "EIGHT"},
                   {"A09", "NINE"}, {"B10", "TEN"}, {"C20", "TWENTY"}});
    }
};

TEST_F(ReferenceTroubleCodes, InsAddsACodeAsTypedWithItsDescriptionInCapitals) {
    add_codes({{"B10", "TEN"}});
    term.key(INS).type("a01").key(ENTER).type("first code").key(ENTER).key(ESC);
    run([] { TRCODE(); });
    EXPECT_EQ(codes(), (std::vector<std::string>{"a01|FIRST CODE", "B10|TEN"}));
    EXPECT_EQ(ACTION, 0);
    EXPECT_EQ(FILEOPEN_TRC, 0);   // closed again on the way out
}

TEST_F(ReferenceTroubleCodes, TheAddFormStartsBlank) {
    add_codes({{"B10", "TEN"}});
    term.key(INS).type("x");
    ASSERT_TRUE(runs_out([] { TRCODE(); }));
    EXPECT_EQ(at(16, 33, 3), "x  ");   // typed as it is
    EXPECT_EQ(at(17, 33, 30), std::string(30, ' '));
}

TEST_F(ReferenceTroubleCodes, EnterChangesTheHighlightedCodeAndTheTablePositionsOnIt) {
    add_codes({{"A01", "ONE"}, {"B10", "TEN"}, {"C20", "TWENTY"}});
    term.key(DOWN).key(ENTER).key(CTRL_HOME).type("Z99").key(ENTER).key(ENTER);
    ASSERT_TRUE(runs_out([] { TRCODE(); }));
    EXPECT_EQ(codes(), (std::vector<std::string>{"A01|ONE", "C20|TWENTY", "Z99|TEN"}));
    // Back on the table: the changed code moved to its new place, highlighted.
    EXPECT_EQ(rows(), page({"A01", "C20", "Z99"}));
    EXPECT_EQ(bar(), 3);
}

TEST_F(ReferenceTroubleCodes, CopyAddsASecondRecordWithTheSameCode) {
    add_codes({{"A01", "ONE"}, {"B10", "TEN"}});
    term.key(DOWN).key(KEY_COPY);
    ASSERT_TRUE(runs_out([] { TRCODE(); }));
    // The form adds, showing the highlighted code and its description (the
    // form opens below the bar's row, screen row 13).
    EXPECT_TRUE(shown("Record will be Added"));
    EXPECT_EQ(at(17, 33, 3), "B10");
    EXPECT_EQ(at(18, 33, 3), "TEN");

    term.key(DOWN).key(KEY_COPY).key(KEY_CTRLENTER).key(ESC);
    run([] { TRCODE(); });
    EXPECT_EQ(codes(), (std::vector<std::string>{"A01|ONE", "B10|TEN", "B10|TEN"}));
}

TEST_F(ReferenceTroubleCodes, DelThenEnterDeletesAndEscKeepsTheRecord) {
    add_codes({{"A01", "ONE"}, {"B10", "TEN"}, {"C20", "TWENTY"}});
    term.key(DOWN).key(DEL);
    ASSERT_TRUE(runs_out([] { TRCODE(); }));
    EXPECT_TRUE(shown("Press Enter to Delete"));

    term.key(DOWN).key(DEL).key(ESC).key(ESC);   // Esc on the pause stop: nothing deleted
    run([] { TRCODE(); });
    EXPECT_EQ(codes().size(), 3u);

    term.key(DOWN).key(DEL).key(ENTER);   // no further question (ASK_DELETE is off)
    ASSERT_TRUE(runs_out([] { TRCODE(); }));
    EXPECT_EQ(codes(), (std::vector<std::string>{"A01|ONE", "C20|TWENTY"}));
    EXPECT_EQ(rows(), page({"A01", "C20"}));
    EXPECT_EQ(bar(), 2);
}

TEST_F(ReferenceTroubleCodes, TypingLocatesTheFirstCodeAtOrAfterIt) {
    many_codes();
    struct Case {
        const char* typed;
        std::vector<std::string> rows;
        int bar;
        const char* locator;
    };
    const std::vector<Case> cases = {
        // B finds B10 and shows three codes before it.
        {"b", page({"A07", "A08", "A09", "B10", "C20"}), 4, "b  "},
        // A0 then 5: A05 with three before it.
        {"A05", page({"A02", "A03", "A04", "A05", "A06", "A07", "A08", "A09"}), 4, "A05"},
        // Z follows every code: the last one, C20.
        {"Z", page({"A08", "A09", "B10", "C20"}), 4, "Z  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        term.type(c.typed);
        ASSERT_TRUE(runs_out([] { TRCODE(); }));
        EXPECT_EQ(rows(), c.rows);
        EXPECT_EQ(bar(), c.bar);
        EXPECT_EQ(at(10, 34, 3), c.locator);
    }
    // Backspace takes the last letter back: B again.
    term.type("BZ").key(BACKSPACE);
    ASSERT_TRUE(runs_out([] { TRCODE(); }));
    EXPECT_EQ(rows(), page({"A07", "A08", "A09", "B10", "C20"}));
    EXPECT_EQ(bar(), 4);
}

TEST_F(ReferenceTroubleCodes, LookupOpensOnTheTypedCodeAndEnterReturnsIt) {
    many_codes();
    struct Case {
        const char* name;
        const char* typed;   // what the problem form put into TRC.TRCODE
        std::vector<Code> keys;
        SHORT action;
        const char* code, *desc;
    };
    const std::vector<Case> cases = {
        {"an existing code", "B10", {ENTER}, 0, "B10", "TEN"},
        {"an unknown code opens on the next one", "B0", {ENTER}, 0, "B10", "TEN"},
        {"a code past the end: the last one", "ZZZ", {ENTER}, 0, "C20", "TWENTY"},
        {"the bar moved first", "B10", {UP, ENTER}, 0, "A09", "NINE"},
        {"Esc chooses nothing", "B10", {ESC}, 4, nullptr, nullptr},
        {"the cancel key chooses nothing", "B10", {KEY_CTRLESC}, 4, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open caller(decl::TRC, FILEOPEN_TRC, "TRCODE");   // the problem form has the file open
        TRC.clear();
        TRC.TRCODE = c.typed;
        ACTION = 4;
        for (Code k : c.keys) term.key(k);
        run([] { TRCODE(); });
        EXPECT_EQ(ACTION, c.action);
        EXPECT_EQ(FILEOPEN_TRC, 1);   // the caller's file stays open
        if (c.code) {
            EXPECT_EQ(TRC.TRCODE.str(), c.code);
            EXPECT_EQ(TRC.TRDESCRIBE.str(), c.desc);
        }
    }
    // The table opens with the typed code highlighted.
    Open caller(decl::TRC, FILEOPEN_TRC, "TRCODE");
    TRC.clear();
    TRC.TRCODE = "B10";
    ACTION = 4;
    ASSERT_TRUE(runs_out([] { TRCODE(); }));
    EXPECT_EQ(rows(), page({"A07", "A08", "A09", "B10", "C20"}));
    EXPECT_EQ(bar(), 4);
}

TEST_F(ReferenceTroubleCodes, TheSearchKeyIsRefusedByTheForm) {
    add_codes({{"A01", "ONE"}});
    term.key(KEY_QUERY);
    ASSERT_TRUE(runs_out([] { TRCODE(); }));
    EXPECT_TRUE(shown("This form doesn't support searches!"));
    term.key(KEY_QUERY).key(ENTER).key(ESC);
    run([] { TRCODE(); });
    EXPECT_EQ(codes(), std::vector<std::string>{"A01|ONE"});
}

TEST_F(ReferenceTroubleCodes, AnEmptyFileOffersAnAddAndClosesWhenNothingIsAdded) {
    ASSERT_TRUE(runs_out([] { TRCODE(); }));
    EXPECT_TRUE(shown("This Table is empty.  Do you wish to add a record?"));

    term.type("n").key(ENTER);
    run([] { TRCODE(); });
    EXPECT_TRUE(codes().empty());
    EXPECT_EQ(ACTION, 0);

    // Yes: the form adds the first code, then the table shows it.
    term.type("y").key(ENTER).type("A01").key(ENTER).type("one").key(ENTER);
    ASSERT_TRUE(runs_out([] { TRCODE(); }));
    EXPECT_EQ(codes(), std::vector<std::string>{"A01|ONE"});
    EXPECT_EQ(rows(), page({"A01"}));
}

TEST_F(ReferenceTroubleCodes, MultiAddAddsOneCodeAfterAnother) {
    add_codes({{"A01", "ONE"}});
    term.key(KEY_MULTIADD).type("M01").key(ENTER).type("first").key(ENTER);
    term.type("M02").key(ENTER).type("second").key(ENTER);
    ASSERT_TRUE(runs_out([] { TRCODE(); }));
    EXPECT_EQ(at(25, 34, 14), "Multi-Add Mode");   // while the third form waits
    term.key(KEY_MULTIADD).type("M01").key(ENTER).type("first").key(ENTER);
    term.type("M02").key(ENTER).type("second").key(ENTER).key(ESC).key(ESC);
    run([] { TRCODE(); });
    EXPECT_EQ(codes(), (std::vector<std::string>{"A01|ONE", "M01|FIRST", "M01|FIRST", "M02|SECOND",
                                                 "M02|SECOND"}));
}

}  // namespace
}  // namespace kova::test
