// Two stations on one data directory: a second process changes or deletes a
// client while this station's table or form has it on the screen.
#include "reference_fixture.h"

namespace kova::test {
namespace {

using namespace kova::key;

// In a second process: changes the client recno (phone and supervisor), or
// deletes it. Exit code 0 when done.
int other_station(LONG recno, const char* phone, bool remove) {
    CLI_Buffer rec;
    DataFile other(decl::CLI, &rec.RECORD, nullptr);
    other.open_shared();
    if (errorcode()) return 10;
    other.get(recno);
    if (errorcode()) return 11;
    if (remove) {
        other.del();
    } else {
        rec.PHONE = phone;
        rec.SUPERVISOR = "Other Boss";
        other.put();
    }
    if (errorcode()) return 12;
    other.close();
    return 0;
}

struct ReferenceTwoStations : ReferenceTest {
    // CLIENTU on screen (window at row 8, column 11).
    std::string slot() const { return at(9, 28, 30); }
    std::string phone() const { return at(14, 54, 10); }
    std::string supervisor() const { return at(15, 34, 15); }
};

TEST_F(ReferenceTwoStations, AClientChangedMeanwhileIsNotOverwritten) {
    auto ids = add_clients({{"Ann", "Lee", "555-1234", "YES"}, {"Bob", "Roe", "555-9876"}});
    int station = -1;
    at_pause([&] { station = wait_child(spawn([&] { return other_station(ids[0], "555-2222", false); })); });
    int bells = term.bells();
    // Change Ann Lee's phone; before it is stored the other station changes her.
    term.key(ENTER).key(ENTER).key(ENTER).key(ENTER).key(ENTER);
    term.key(CTRL_HOME).type("555-1111").key(ENTER).pause_ms(50).key(KEY_CTRLENTER);
    ASSERT_TRUE(runs_out([] { CLIENTS(); }));
    EXPECT_EQ(station, 0);
    EXPECT_EQ(slot(), justify_text("Changed By Another Station!", 30, "C"));
    // The other station's version is on the screen, the cursor on the first name.
    EXPECT_EQ(phone(), "555-2222  ");
    EXPECT_EQ(supervisor(), "Other Boss     ");
    EXPECT_EQ(term.cursor().row, 11);
    EXPECT_EQ(term.cursor().col, 34);
    EXPECT_GE(term.bells() - bells, 1);
    EXPECT_EQ(clients(), (std::vector<std::string>{"Ann Lee|555-2222|YES", "Bob Roe|555-9876|NO"}));

    // The same again: storing a second time, over the other's version, succeeds.
    station = -1;
    at_pause([&] { station = wait_child(spawn([&] { return other_station(ids[0], "555-4444", false); })); });
    term.key(ENTER).key(ENTER).key(ENTER).key(ENTER).key(ENTER);
    term.key(CTRL_HOME).type("555-1111").key(ENTER).pause_ms(50).key(KEY_CTRLENTER);
    term.key(ENTER).key(ENTER).key(ENTER).key(ENTER).key(CTRL_HOME).type("555-3333").key(KEY_CTRLENTER);
    term.key(ESC);
    run([] { CLIENTS(); });
    EXPECT_EQ(station, 0);
    auto recs = client_records();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].PHONE.str(), "555-3333");
    EXPECT_EQ(recs[0].SUPERVISOR.str(), "Other Boss");   // the other station's change stays
}

TEST_F(ReferenceTwoStations, AClientDeletedMeanwhileLeavesTheTablePositionedAroundIt) {
    auto ids = add_clients({{"Ann", "Lee"}, {"Bob", "Roe"}, {"Cy", "Dee"}});
    int station = -1;
    at_pause([&] { station = wait_child(spawn([&] { return other_station(ids[1], "", true); })); });
    // Bob Roe highlighted; the other station deletes him; Enter finds him gone.
    term.key(DOWN).pause_ms(50).key(ENTER);
    ASSERT_TRUE(runs_out([] { CLIENTS(); }));
    EXPECT_EQ(station, 0);
    EXPECT_FALSE(shown("Record will be Changed"));   // no form for a record that is gone
    EXPECT_EQ(at(8, 12, 7), "Ann Lee");
    EXPECT_EQ(at(9, 12, 7), "Cy Dee ");
    EXPECT_EQ(at(10, 12, 7), "       ");
}

}  // namespace
}  // namespace kova::test
