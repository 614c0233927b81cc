// The query table (TASKQBE): the problems of tag list 1 in the order of their
// tag values, its keys (the empty list's question, Del's question, adds
// tagged with a blank value, Ctrl-F12, F9), searches started from it that tag
// with the problem's date, tags whose problem is gone; and what a table does
// with an earlier search's tags at its start (QBEWIPE_, the tag filter).
#include "qbe_fixture.h"

#include "forms/settings.h"
#include "records/dates.h"

namespace kova::test {
namespace {

using namespace kova::key;

struct TaskQbe : QbeTest {
    // The query table's window stands at screen row 2: list rows 4..18.
    std::string doc(int row) const { return at(3 + row, 4, 6); }
    std::vector<std::string> docs(int n) const {
        std::vector<std::string> v;
        for (int r = 1; r <= n; ++r) v.push_back(doc(r));
        return v;
    }
    std::string counter() const { return at(23, 64, 13); }
    void reopen() { FILEOPEN_TRA = FILEOPEN_TF_ = FILEOPEN_SER = FILEOPEN_CLI = FILEOPEN_TRC = 0; }
};

TEST_F(TaskQbe, AnEmptyListAsksSearchOrExitBeforeAnythingElse) {
    add({{1, today, 0, "NO", "Ann Lee"}});
    ASSERT_TRUE(runs_out([] { TASKQBE(); }));
    EXPECT_TRUE(shown("There are no selected records.  Search or Exit?"));

    term.type("e");
    run([] { TASKQBE(); });

    term.type("S");   // the search starts at once
    ASSERT_TRUE(runs_out([] { TASKQBE(); }));
    EXPECT_TRUE(shown("Enter Search Criteria"));
    EXPECT_EQ(h.cursor().row, 6);   // on the document number
}

// Select from here tags with the problems' dates: the list is in date
// order, and the table shows its first page.
TEST_F(TaskQbe, ASearchHereSelectsInDateOrder) {
    add({{1, today - 5, 0, "NO", "Ann Lee"}, {2, today - 10, 0, "NO", "Bob Roe"}, {3, today - 20, 0, "NO", "Ann Ray"},
         {4, today, 0, "NO", "Ann Fox"}});
    term.type("S").keys({ENTER, ENTER, ENTER, ENTER}).type("ann").key(KEY_CTRLENTER).key(RIGHT).key(ENTER);
    ASSERT_TRUE(runs_out([] { TASKQBE(); }));
    EXPECT_EQ(docs(4), (std::vector<std::string>{num6(3), num6(1), num6(4), "      "}));
    EXPECT_EQ(counter(), justify_text("3/4", 13, "C"));
    EXPECT_EQ(at(4, 51, 8), date_text(today - 20));
    std::vector<std::pair<LONG, std::string>> expected = {
        {3, TAGVALUE_(today - 20).str()}, {1, TAGVALUE_(today - 5).str()}, {4, TAGVALUE_(today).str()}};
    EXPECT_EQ(tag_list(), expected);
}

TEST_F(TaskQbe, AnAddIsTaggedWithABlankValueAndComesFirst) {
    reference_data();
    std::vector<LONG> ids = add({{1, today - 5}, {2, today - 10}});
    {
        BYTE here = 0;
        OPENTF_(here);
        for (LONG id : ids) SETTAG_(1, id, TAGVALUE_(id));
        CLOSETF_(here);
    }
    QBE_AT_START = 0;
    term.key(INS).key(ENTER).key(ENTER).type("3").key(ENTER).type("5").key(ENTER).type("Ann Lee").key(ENTER);
    term.type("A01").type("x").key(ENTER).keys({ENTER, ENTER, ENTER}).type("Bob Roe").key(ENTER);
    term.key(KEY_CTRLENTER);
    ASSERT_TRUE(runs_out([] { TASKQBE(); }));
    EXPECT_EQ(docs(3), (std::vector<std::string>{num6(3), num6(1), num6(2)}));
    EXPECT_EQ(tag_list().front(), (std::pair<LONG, std::string>{3, ""}));
    EXPECT_EQ(doc_numbers(), (std::vector<LONG>{1, 2, 3}));

    // An add abandoned leaves neither a problem nor a tag.
    reopen();
    term.key(INS).key(KEY_CTRLESC).key(ESC);
    run([] { TASKQBE(); });
    EXPECT_EQ(doc_numbers(), (std::vector<LONG>{1, 2, 3}));
    EXPECT_EQ(tag_list().size(), 3u);
}

TEST_F(TaskQbe, ATagWhoseProblemIsGoneDisappearsWhenMet) {
    std::vector<LONG> ids = add({{1}, {2}, {3}});
    tag(ids);
    {
        Open o(decl::TRA, FILEOPEN_TRA, "TRACK");
        file(decl::TRA).get(ids[1]);
        file(decl::TRA).del();   // at another station
        ASSERT_EQ(errorcode(), 0);
    }
    QBE_AT_START = 0;
    ASSERT_TRUE(runs_out([] { TASKQBE(); }));
    EXPECT_EQ(docs(3), (std::vector<std::string>{num6(1), num6(3), "      "}));
    EXPECT_EQ(tagged_docs(), (std::vector<LONG>{1, 3}));
}

TEST_F(TaskQbe, DelAsksWhetherToUnselectOrDelete) {
    struct Case {
        std::string name;
        std::vector<key::Code> keys;   // on the second row, after Del
        std::vector<LONG> problems, tagged;
    };
    const std::vector<Case> cases = {
        {"unselect", {'u'}, {1, 2, 3}, {1, 3}},
        {"delete, Enter on the form", {'D', ENTER}, {1, 3}, {1, 3}},
        {"delete, the form left", {'D', ESC}, {1, 2, 3}, {1, 2, 3}},
        {"neither", {ESC}, {1, 2, 3}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            Open o(decl::TRA, FILEOPEN_TRA, "TRACK");
            while (file(decl::TRA).records() > 0) {
                file(decl::TRA).set();
                file(decl::TRA).next();
                file(decl::TRA).del();
            }
        }
        NEWTAG_(1);
        tag(add({{1}, {2}, {3}}));
        QBE_AT_START = 0;
        term.key(DOWN).key(DEL);
        ASSERT_TRUE(runs_out([] { TASKQBE(); }));
        EXPECT_TRUE(shown("Do you want to Unselect or Delete?"));
        reopen();
        term.key(DOWN).key(DEL);
        for (key::Code k : c.keys) term.key(k);
        term.key(ESC);
        run([] { TASKQBE(); });
        EXPECT_EQ(doc_numbers(), c.problems);
        EXPECT_EQ(tagged_docs(), c.tagged);
        reopen();
    }
}

TEST_F(TaskQbe, CtrlF12ShowsTheProblemAndF9WaitsForTheReports) {
    tag(add({{1, today, 0, "NO", "Ann Lee"}}));
    QBE_AT_START = 0;
    term.key(ctrl_f(12));
    ASSERT_TRUE(runs_out([] { TASKQBE(); }));
    EXPECT_TRUE(shown("Press <Enter> to Continue"));
    EXPECT_EQ(form(7, 14, 7), "Ann Lee");

    reopen();
    term.key(ctrl_f(12)).key(ENTER).key(F9);
    ASSERT_TRUE(runs_out([] { TASKQBE(); }));
    EXPECT_TRUE(shown("Not available yet"));
    EXPECT_EQ(doc_numbers(), (std::vector<LONG>{1}));

    reopen();
    bool ran = false;
    tagged_reports = [&ran] { ran = ACTION == act::NONE; };
    term.key(F9).key(ESC);
    run([] { TASKQBE(); });
    tagged_reports = nullptr;
    EXPECT_TRUE(ran);
}

TEST_F(TaskQbe, EnterChangesTheProblemAndTheListStays) {
    reference_data();
    tag(add({{1, today, 1}, {2, today, 2}}));
    with_lookups(2, [] { TRA.CLIENT_LN = "Ann Lee"; TRA.REASSIGN = "Bob Roe"; });
    QBE_AT_START = 0;
    term.key(DOWN).key(ENTER).key(ENTER).key(ENTER).key(CTRL_HOME).type("9").key(KEY_CTRLENTER).key(ESC);
    run([] { TASKQBE(); });
    EXPECT_EQ(LONG{problems()[1].PRIORITY}, 9);
    EXPECT_EQ(tagged_docs(), (std::vector<LONG>{1, 2}));
}

// What a table does at its start with the tags of its filter list.
TEST_F(TaskQbe, TheTagsOfAnEarlierSearchAtATablesStart) {
    struct Case {
        std::string name;
        BYTE mode;
        SHORT action;
        std::vector<key::Code> keys;
        bool asked, cleared, filter;
    };
    const std::vector<Case> cases = {
        {"mode 0 turns the filter on", 0, 0, {}, false, false, true},
        {"mode 1 clears", 1, 0, {}, false, true, false},
        {"mode 2, Yes clears", 2, 0, {ENTER}, true, true, false},
        {"mode 2, No keeps the filter", 2, 0, {RIGHT, ENTER}, true, false, true},
        {"a re-entered table keeps its filter", 1, 104, {}, false, false, true},
        {"any other mode does nothing", 7, 0, {}, false, false, false},
    };
    const std::vector<LONG> ids = add({{1}, {2}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tag({ids[0]});
        for (key::Code k : c.keys) term.key(k);
        bool filter = false;
        BYTE searching = 0;
        const int presents = term.presents();
        ACTION = c.action;
        QBEWIPE_(1, c.mode, &filter, &searching);
        ACTION = 0;
        EXPECT_EQ(term.pending(), 0u);
        EXPECT_EQ(term.presents() > presents, c.asked);
        if (c.asked) {
            EXPECT_TRUE(shown("Clear previous search results?"));
        }
        EXPECT_EQ(tagged_docs().empty(), c.cleared);
        EXPECT_EQ(filter, c.filter);
        EXPECT_EQ(searching, c.filter ? 1 : 0);
        NEWTAG_(1);
    }
    // No list, or no tags in it: nothing happens, nothing is asked.
    bool filter = false;
    QBEWIPE_(0, 0, &filter);
    QBEWIPE_(1, 2, &filter);
    EXPECT_FALSE(filter);
    QBEWIPE_(1, 0);   // the flags left out
}

// A table given the tag filter shows only the tagged records once the
// filter is on at its start, and drops the filter when it keeps nothing.
TEST_F(TaskQbe, TheTagFilterOfATable) {
    std::vector<LONG> ids = add({{1}, {2}, {3}, {4}});
    tag({ids[1], ids[3]});
    forms::TablePlan plan;
    plan.screen = &sho_dat_screen();
    plan.file = &decl::TRA;
    plan.key = &TRA_Buffer::DOC_KEY;
    plan.files = {{&decl::TRA, &FILEOPEN_TRA, "TRACK"}};
    std::vector<std::vector<LONG>> pages;
    plan.draw_counter = [&](forms::TableRun& run) {
        std::vector<LONG> p;
        for (int i = 1; i <= run.page().count(); ++i) p.push_back(run.page().row(i)->recno);
        if (pages.empty() || pages.back() != p) pages.push_back(p);
    };
    use_tag_filter(plan, 1, 0);
    term.key(ESC);
    run([&] { forms::run_table(plan); });
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0], (std::vector<LONG>{ids[1], ids[3]}));
}

}  // namespace
}  // namespace kova::test
