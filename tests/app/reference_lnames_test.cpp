// The LAN table and form: adds only, the duplicate checks of the number and
// name pair, the numeric locator, the view, the refused delete and the lookup.
#include "reference_fixture.h"

namespace kova::test {
namespace {

using namespace kova::key;

struct ReferenceLans : ReferenceTest {
    // Numbers on the table's rows (screen rows 8..15, column 12).
    std::vector<std::string> rows() const {
        std::vector<std::string> v;
        for (int r = 8; r <= 15; ++r) v.push_back(at(r, 12, 3) + "|" + at(r, 22, 12));
        while (!v.empty() && v.back() == std::string(3, ' ') + "|" + std::string(12, ' ')) v.pop_back();
        return v;
    }
    int bar() const {
        for (int r = 8; r <= 15; ++r)
            if (attr_at(r, 12) == 0x70) return r - 7;
        return 0;
    }
    static std::string row(const char* n, const char* name) {
        std::string s(name);
        return std::string(n) + "|" + s.append(12 - s.size(), ' ');
    }
};

TEST_F(ReferenceLans, AnExistingNumberAndNameIsRefusedUntilOneOfThemChanges) {
    add_lans({{5, "SALES"}});
    int bells = term.bells();
    term.key(INS).type("5").key(ENTER).type("SALES").key(ENTER);
    ASSERT_TRUE(runs_out([] { LNAME(); }));
    // The form beeps and keeps the cursor on the name.
    EXPECT_GE(term.bells() - bells, 1);
    EXPECT_EQ(term.cursor().row, 15);
    EXPECT_EQ(term.cursor().col, 33);
    EXPECT_EQ(lans(), std::vector<std::string>{"5|SALES"});

    // The same in another case is the same key value; the accept key meets
    // the check too; a new name goes through: two LANs numbered 5.
    term.key(INS).type("5").key(ENTER).type("sales").key(ENTER);
    term.key(KEY_CTRLENTER);
    term.key(CTRL_HOME).type("SALES2").key(ENTER).key(ESC);
    run([] { LNAME(); });
    EXPECT_EQ(lans(), (std::vector<std::string>{"5|SALES", "5|SALES2"}));

    // Changing the number instead lets the pair through as well.
    term.key(INS).type("5").key(ENTER).type("SALES").key(ENTER);
    term.key(UP).key(CTRL_HOME).type("6").key(ENTER).key(ENTER).key(ESC);
    run([] { LNAME(); });
    EXPECT_EQ(lans(), (std::vector<std::string>{"5|SALES", "5|SALES2", "6|SALES"}));
}

TEST_F(ReferenceLans, ACopyOfTheHighlightedLanIsADuplicateToo) {
    // The copy starts from the highlighted record, which is the file's current
    // record: it must still count as the pair that exists.
    add_lans({{5, "SALES"}});
    int bells = term.bells();
    term.key(KEY_COPY).key(KEY_CTRLENTER);
    ASSERT_TRUE(runs_out([] { LNAME(); }));
    EXPECT_GE(term.bells() - bells, 1);
    EXPECT_EQ(at(14, 33, 3), "  5");
    EXPECT_EQ(at(15, 33, 12), "SALES       ");
    EXPECT_EQ(term.cursor().row, 15);
    EXPECT_EQ(lans(), std::vector<std::string>{"5|SALES"});

    term.key(KEY_COPY).key(KEY_CTRLENTER).key(CTRL_HOME).type("SALES WEST").key(ENTER).key(ESC);
    run([] { LNAME(); });
    EXPECT_EQ(lans(), (std::vector<std::string>{"5|SALES", "5|SALES WEST"}));
}

TEST_F(ReferenceLans, AnotherStationAddingThePairMeanwhileIsCaughtByTheCheck) {
    add_lans({{3, "ADMIN"}});
    at_pause([] {
        EXPECT_EQ(wait_child(spawn([] {
                      SER_Buffer rec;
                      DataFile other(decl::SER, &rec.RECORD, nullptr);
                      other.open_shared();
                      if (errorcode()) return 10;
                      rec.LAN_NUM = 9;
                      rec.LANNAME = "NEW";
                      other.add();
                      return errorcode() ? 11 : 0;
                  })),
                  0);
    });
    term.key(INS).type("9").key(ENTER).type("NEW").pause_ms(50).key(ENTER);
    ASSERT_TRUE(runs_out([] { LNAME(); }));
    EXPECT_EQ(term.cursor().row, 15);   // still on the name
    EXPECT_EQ(lans(), (std::vector<std::string>{"3|ADMIN", "9|NEW"}));
}

TEST_F(ReferenceLans, TheNumericLocatorFindsTheNextNumber) {
    add_lans({{7, "LAB"}, {3, "ADMIN"}, {5, "SALES"}});
    struct Case {
        const char* typed;
        int bar;
        const char* locator;
    };
    for (const Case& c : std::vector<Case>{{"4", 2, "  4"}, {"9", 3, "  9"}, {"3", 1, "  3"}, {"12", 3, " 12"}}) {
        SCOPED_TRACE(c.typed);
        term.type(c.typed);
        ASSERT_TRUE(runs_out([] { LNAME(); }));
        EXPECT_EQ(rows(), (std::vector<std::string>{row("  3", "ADMIN"), row("  5", "SALES"), row("  7", "LAB")}));
        EXPECT_EQ(bar(), c.bar);
        EXPECT_EQ(at(6, 21, 3), c.locator);
    }
    // Backspace takes the last digit back: 1 finds 3 again.
    term.type("12").key(BACKSPACE);
    ASSERT_TRUE(runs_out([] { LNAME(); }));
    EXPECT_EQ(bar(), 1);
    EXPECT_EQ(at(6, 21, 3), "  1");
}

TEST_F(ReferenceLans, LansAreNeitherChangedNorDeleted) {
    add_lans({{3, "ADMIN"}, {5, "SALES"}});
    term.key(DEL);
    ASSERT_TRUE(runs_out([] { LNAME(); }));
    EXPECT_TRUE(shown("You may not Delete records!"));

    // Enter shows the LAN on the form; the pause stop takes Enter only.
    term.key(DOWN).key(ENTER);
    ASSERT_TRUE(runs_out([] { LNAME(); }));
    EXPECT_EQ(at(14, 33, 3), "  5");
    EXPECT_EQ(at(15, 33, 12), "SALES       ");
    int bells = term.bells();
    term.key(DOWN).key(ENTER).type("x").key(ENTER).key(DEL).key(ENTER).key(ESC);
    run([] { LNAME(); });
    EXPECT_GE(term.bells() - bells, 1);   // "x" on the pause stop
    EXPECT_EQ(lans(), (std::vector<std::string>{"3|ADMIN", "5|SALES"}));
}

TEST_F(ReferenceLans, LookupOpensAtTheTypedNumberOrTheNextHigher) {
    add_lans({{3, "ADMIN"}, {5, "SALES"}, {7, "LAB"}});
    struct Case {
        const char* name;
        LONG typed;
        std::vector<Code> keys;
        SHORT action;
        LONG number;
        const char* lan;
    };
    const std::vector<Case> cases = {
        {"an existing number", 5, {ENTER}, 0, 5, "SALES"},
        {"an unknown number: the next higher", 4, {ENTER}, 0, 5, "SALES"},
        {"past the last: the last", 42, {ENTER}, 0, 7, "LAB"},
        {"Esc chooses nothing", 4, {ESC}, 4, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open caller(decl::SER, FILEOPEN_SER, "SERVER");
        SER.clear();
        SER.LAN_NUM = c.typed;
        ACTION = 4;
        for (Code k : c.keys) term.key(k);
        run([] { LNAME(); });
        EXPECT_EQ(ACTION, c.action);
        if (c.lan) {
            EXPECT_EQ(SER.LAN_NUM, c.number);
            EXPECT_EQ(SER.LANNAME.str(), c.lan);
        }
    }
}

}  // namespace
}  // namespace kova::test
