// The standard form cycle over a trouble-code form: add, change, delete,
// view, abandon, wrapping, duplicate keys, and storing against changes that
// another station (a second process) makes meanwhile.
#include <chrono>
#include <thread>

#include "forms_fixture.h"
#include "records/store_fixture.h"

namespace kova::forms::testing {
namespace {

using namespace kova::key;
using kova::test::Pipe;
using kova::test::spawn;
using kova::test::wait_child;

std::string centred(std::string_view s) { return justify_text(s, 30, "C"); }

// Screen position of the form's fields (window at row 15, column 17).
constexpr int SLOT_ROW = 16, SLOT_COL = 26;
constexpr int CODE_ROW = 18, DESC_ROW = 19, FIELD_COL = 33;

struct FormCase : FormsTest {
    std::vector<std::string> slots;   // the message slot at every pass
    void watch_slot() {
        form_before_hook = [this](FormRun&) { slots.push_back(form_slot.get()); };
    }
    bool slot_showed(std::string_view text) const {
        for (const auto& s : slots)
            if (s == centred(text)) return true;
        return false;
    }
};

TEST_F(FormCase, AddStoresANewRecordAndReportsZero) {
    watch_slot();
    ACTION = 1;
    TRC.clear();
    term.type("A01").key(ENTER).type("first code").key(ENTER);
    TESTFORM();
    EXPECT_EQ(ACTION, 0);
    EXPECT_EQ(all_codes(), std::vector<std::string>{"A01|FIRST CODE"});
    EXPECT_TRUE(slot_showed("Record will be Added"));
    EXPECT_EQ(term.pending(), 0u);
    EXPECT_EQ(h.depth(), 0);          // the screen is closed again
    EXPECT_EQ(FILEOPEN_TRC, 0);       // and the file it opened
    EXPECT_EQ(FORM_MSG.view(), Str<30>().view());
    EXPECT_GE(form_checks, 2);
}

TEST_F(FormCase, ChangeRewritesTheCurrentRecord) {
    watch_slot();
    auto ids = add_codes({{"A01", "OLD"}, {"B02", "OTHER"}});
    load(ids[0]);
    ACTION = 2;
    term.key(ENTER).key(CTRL_HOME).type("new text").key(ENTER);
    TESTFORM();
    EXPECT_EQ(ACTION, 0);
    EXPECT_EQ(all_codes(), (std::vector<std::string>{"A01|NEW TEXT", "B02|OTHER"}));
    EXPECT_TRUE(slot_showed("Record will be Changed"));
}

TEST_F(FormCase, AcceptKeyRunsEveryCheckAndStores) {
    ACTION = 1;
    TRC.clear();
    term.type("Z9").key(KEY_CTRLENTER);
    TESTFORM();
    EXPECT_EQ(ACTION, 0);
    EXPECT_EQ(all_codes(), std::vector<std::string>{"Z9|"});
    EXPECT_GE(form_checks, 2);   // both data fields were checked on the way
}

TEST_F(FormCase, AbandonAsksSaveChangesOnlyForAChangedRecord) {
    struct Case {
        const char* name;
        std::vector<key::Code> answer;   // keys on the "Save Changes?" box
        std::vector<key::Code> after;    // keys after the answer
        std::string stored;              // the file afterwards
        SHORT action;                    // ACTION on return
        std::string buffer;              // TRC.TRCODE on return
        std::vector<key::Code> leave = {ESC, ESC};   // from the description out of the form
    };
    const std::vector<Case> cases = {
        {"no brings the stored version back", {RIGHT, ENTER}, {}, "A01|OLD", 2, "A01"},
        {"yes stores", {ENTER}, {}, "B02|OLD", 0, "B02"},
        {"cancel goes back to the form", {RIGHT, RIGHT, ENTER}, {ENTER, ENTER}, "B02|OLD", 0, "B02"},
        {"cancel goes back to the fields, not to the question",
         {RIGHT, RIGHT, ENTER}, {ENTER, CTRL_HOME, 'n', 'e', 'w', ENTER}, "B02|NEW", 0, "B02"},
        // Esc and the cancel key on the box are Cancel: the form goes on, the
        // question is not asked again by the key that answered it.
        {"Esc cancels", {ESC}, {ENTER, ENTER}, "B02|OLD", 0, "B02"},
        {"the cancel key cancels", {KEY_CTRLESC}, {ENTER, ENTER}, "B02|OLD", 0, "B02"},
        // Left from the description by the cancel key: back on the description.
        {"left by the cancel key, Esc cancels", {ESC}, {ENTER}, "B02|OLD", 0, "B02", {KEY_CTRLESC}},
        {"left by the cancel key, the cancel key cancels", {KEY_CTRLESC}, {ENTER}, "B02|OLD", 0, "B02",
         {KEY_CTRLESC}},
        {"cancelled twice, then no", {ESC}, {ESC, KEY_CTRLESC, ESC, RIGHT, ENTER}, "A01|OLD", 2, "A01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            Open o;
            file(decl::TRC).set();
            while (!file(decl::TRC).eof()) {
                file(decl::TRC).next();
                file(decl::TRC).del();
            }
            CLRERR();
        }
        auto ids = add_codes({{"A01", "OLD"}});
        load(ids[0]);
        ACTION = 2;
        // Change the code, go on to the description, then Esc back out.
        term.key(CTRL_HOME).type("B02").key(ENTER);
        for (auto k : c.leave) term.key(k);
        // While the question waits, look at the screen.
        bool asked = false;
        h.set_idle([&] { asked = asked || h.row_text(12).substr(34, 13) == "Save Changes?"; }, 10);
        term.pause_ms(50);
        for (auto k : c.answer) term.key(k);
        for (auto k : c.after) term.key(k);
        TESTFORM();
        h.clear_idle();
        EXPECT_TRUE(asked);
        EXPECT_EQ(term.pending(), 0u);
        EXPECT_EQ(ACTION, c.action);
        EXPECT_EQ(all_codes(), std::vector<std::string>{c.stored});
        EXPECT_EQ(TRC.TRCODE.str(), c.buffer);
    }
}

TEST_F(FormCase, UnchangedRecordIsLeftWithoutAQuestion) {
    auto ids = add_codes({{"A01", "OLD"}});
    load(ids[0]);
    ACTION = 2;
    term.key(ESC);   // stop 2 unchanged: back to stop 1, which leaves
    TESTFORM();
    EXPECT_EQ(ACTION, 2);
    EXPECT_EQ(term.pending(), 0u);
    EXPECT_EQ(all_codes(), std::vector<std::string>{"A01|OLD"});
}

TEST_F(FormCase, WithoutTheAbandonQuestionAChangedRecordIsLeftUnstored) {
    ASK_ABANDON = 0;
    auto ids = add_codes({{"A01", "OLD"}});
    load(ids[0]);
    ACTION = 2;
    bool asked = false;
    h.set_idle([&] { asked = asked || h.row_text(12).find("Save Changes?") != std::string::npos; }, 5);
    term.key(CTRL_HOME).type("B02").key(ENTER).key(ESC).pause_ms(20).key(ESC);
    TESTFORM();
    h.clear_idle();
    EXPECT_FALSE(asked);
    EXPECT_EQ(term.pending(), 0u);
    EXPECT_EQ(ACTION, 2);
    EXPECT_EQ(all_codes(), std::vector<std::string>{"A01|OLD"});
}

// A form takes its settings when it starts: a setting changed while it runs
// counts from the next run on, and each setting's name is its member in the
// group the run copies.
TEST_F(FormCase, SettingsAreTakenWhenTheFormStarts) {
    auto ids = add_codes({{"A01", "OLD"}});
    struct Case { const char* name; bool change_during_run; bool asked; };
    const Case cases[] = {
        {"turned off during the run: still asked", true, true},
        {"off before the next run: not asked", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(ids[0]);
        ACTION = 2;
        form_check_hook = [&](FormRun&, int) { if (c.change_during_run) ASK_ABANDON = 0; };
        bool asked = false;
        h.set_idle([&] { asked = asked || h.row_text(12).find("Save Changes?") != std::string::npos; }, 5);
        term.key(CTRL_HOME).type("B02").key(ENTER).key(ESC).pause_ms(20).key(ESC);
        if (c.asked) term.pause_ms(20).key(RIGHT).key(ENTER);   // "No"
        TESTFORM();
        h.clear_idle();
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(term.pending(), 0u);
        EXPECT_EQ(FORM_SETTINGS.ASK_ABANDON, 0);   // the name is the group's member
        EXPECT_EQ(all_codes(), std::vector<std::string>{"A01|OLD"});
    }
    form_check_hook = nullptr;
}

TEST_F(FormCase, DeleteShowsTheRecordAndWaitsForEnter) {
    struct Case {
        const char* name;
        BYTE ask;
        std::vector<key::Code> keys;
        bool deleted;
        int bells;
        BYTE alert_up = 1;
    };
    const std::vector<Case> cases = {
        {"Enter deletes", 0, {ENTER}, true, 0},
        {"other keys beep, then Enter deletes", 0, {'x', DOWN, ENTER}, true, 2},
        {"Esc leaves it", 0, {ESC}, false, 0},
        {"Up and Shift-Tab beep and delete nothing", 0, {UP, SHIFT_TAB, ESC}, false, 2},
        // Up not an alert key: the screen goes back to the completion stop by itself.
        {"Up as a plain key deletes nothing", 0, {UP, ESC}, false, 1, 0},
        {"asked: yes deletes", 1, {ENTER, ENTER}, true, 0},
        {"asked: no keeps it", 1, {ENTER, RIGHT, ENTER}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        slots.clear();
        watch_slot();
        auto ids = add_codes({{"D01", "DOOMED"}});
        load(ids[0]);
        ASK_DELETE = c.ask;
        ALERT_UP = c.alert_up;
        ACTION = 3;
        int bells = term.bells();
        for (auto k : c.keys) term.key(k);
        TESTFORM();
        EXPECT_EQ(term.pending(), 0u);
        EXPECT_EQ(ACTION, c.deleted ? 0 : 3);
        EXPECT_EQ(all_codes().empty(), c.deleted);
        EXPECT_TRUE(slot_showed("Press Enter to Delete"));
        EXPECT_EQ(term.bells() - bells, c.bells);
        // What was kept goes before the next case.
        if (!c.deleted) {
            Open o;
            file(decl::TRC).get(ids[0]);
            file(decl::TRC).del();
            ASSERT_EQ(errorcode(), 0);
        }
    }
}

TEST_F(FormCase, CancelToSaveChangesOnADeleteWaitsOnThePauseStopAgain) {
    // A form whose own before-input step fills a value (a default) makes the
    // record differ from the one it started from, so Esc on the pause stop
    // asks "Save Changes?"; Cancel goes back to waiting for Enter.
    auto ids = add_codes({{"D02", ""}});
    load(ids[0]);
    form_before_hook = [](FormRun&) { TRC.TRDESCRIBE = "FILLED"; };
    ACTION = 3;
    term.key(ESC).key(RIGHT).key(RIGHT).key(ENTER);   // Esc, then Cancel
    term.key(ESC).key(ESC);                           // Esc, then Esc: Cancel too
    term.key(ESC).key(KEY_CTRLESC);                   // and the cancel key
    term.key(ESC).key(RIGHT).key(ENTER);              // Esc, then No: nothing deleted
    TESTFORM();
    EXPECT_EQ(term.pending(), 0u);
    EXPECT_EQ(ACTION, 3);
    EXPECT_EQ(all_codes(), std::vector<std::string>{"D02|"});
}

TEST_F(FormCase, ViewEndsOnEnterWithoutStoring) {
    auto ids = add_codes({{"V01", "SEEN"}});
    load(ids[0]);
    ACTION = 4;
    TRC.TRDESCRIBE = "NOT STORED";   // a view never writes
    term.key(ENTER);
    TESTFORM();
    EXPECT_EQ(ACTION, 0);
    EXPECT_EQ(all_codes(), std::vector<std::string>{"V01|SEEN"});
}

TEST_F(FormCase, SearchIsRefusedByAFormWithoutASearchMode) {
    ACTION = 8;
    term.key(ENTER);   // the key that closes the message
    TESTFORM();
    EXPECT_EQ(ACTION, 8);
    EXPECT_EQ(term.pending(), 0u);
    EXPECT_EQ(FILEOPEN_TRC, 0);
}

TEST_F(FormCase, WrappingFormGoesRoundUntilTheAcceptKey) {
    WRAP_FORM = 1;
    ACTION = 1;
    TRC.clear();
    // Enter on the last field goes back to stop 1 and on to the code again.
    term.type("W1").key(ENTER).type("x").key(ENTER).key(CTRL_HOME).type("W2").key(KEY_CTRLENTER);
    TESTFORM();
    EXPECT_EQ(ACTION, 0);
    EXPECT_EQ(all_codes(), std::vector<std::string>{"W2|X"});
}

TEST_F(FormCase, UpGoesBackAStopFromTheSecondField) {
    ACTION = 1;
    TRC.clear();
    term.type("U1").key(ENTER).key(UP).key(CTRL_HOME).type("U2").key(ENTER).type("y").key(ENTER);
    TESTFORM();
    EXPECT_EQ(all_codes(), std::vector<std::string>{"U2|Y"});
}

TEST_F(FormCase, UpOnTheFirstFieldIsDropped) {
    // Also when Up is no alert key and the screen itself goes back to the
    // hidden first stop.
    for (BYTE alert_up : {BYTE{1}, BYTE{0}}) {
        SCOPED_TRACE(static_cast<int>(alert_up));
        ALERT_UP = alert_up;
        ACTION = 1;
        TRC.clear();
        term.type("U1").key(UP).key(ENTER).type("z").key(ENTER);
        TESTFORM();
        EXPECT_EQ(term.pending(), 0u);
        EXPECT_EQ(ACTION, 0);
    }
    EXPECT_EQ(all_codes(), (std::vector<std::string>{"U1|Z", "U1|Z"}));
}

TEST_F(FormCase, CalculatorKeyLeavesTheFormWhereItWas) {
    ACTION = 1;
    TRC.clear();
    term.type("K1").key(F6).key(ESC).key(ENTER).type("k").key(ENTER);
    TESTFORM();
    EXPECT_EQ(ACTION, 0);
    EXPECT_EQ(all_codes(), std::vector<std::string>{"K1|K"});
}

// ---- Other stations ------------------------------------------------------------

// In a second process: change the description of record recno.
int other_station_changes(LONG recno, const char* text) {
    TRC_Buffer rec;
    DataFile other(decl::TRC, &rec.RECORD, nullptr);
    other.open_shared();
    if (errorcode()) return 10;
    other.get(recno);
    if (errorcode()) return 11;
    rec.TRDESCRIBE = text;
    other.put();
    if (errorcode()) return 12;
    other.close();
    return 0;
}

TEST_F(FormCase, ChangedByAnotherStationShowsTheOtherVersionAndStoresNothing) {
    watch_slot();
    auto ids = add_codes({{"A01", "OLD"}});
    load(ids[0]);
    std::string shown_after_conflict;
    int station_rc = -1;
    bool changed = false;
    form_check_hook = [&](FormRun&, int stop) {
        if (stop == 3 && !changed) {
            changed = true;
            station_rc = wait_child(spawn([&] { return other_station_changes(ids[0], "THEIRS"); }));
        }
    };
    form_before_hook = [&](FormRun&) {
        slots.push_back(form_slot.get());
        if (form_slot.get() == centred("Changed By Another Station!"))
            shown_after_conflict = at(DESC_ROW, FIELD_COL, 30);
    };
    ACTION = 2;
    int bells = term.bells();
    term.key(ENTER).key(CTRL_HOME).type("mine").key(ENTER);     // the first attempt
    term.key(ENTER).key(CTRL_HOME).type("mine again").key(ENTER);   // the second
    TESTFORM();
    EXPECT_EQ(station_rc, 0);
    EXPECT_TRUE(slot_showed("Changed By Another Station!"));
    EXPECT_EQ(shown_after_conflict.substr(0, 6), "THEIRS");
    EXPECT_GE(term.bells() - bells, 1);
    EXPECT_EQ(ACTION, 0);
    EXPECT_EQ(all_codes(), std::vector<std::string>{"A01|MINE AGAIN"});
}

TEST_F(FormCase, RecordHeldByAnotherStationIsWaitedFor) {
    auto ids = add_codes({{"H01", "HELD"}});
    load(ids[0]);
    Pipe ready;
    pid_t holder = -1;
    form_check_hook = [&](FormRun&, int stop) {
        if (stop != 3 || holder != -1) return;
        holder = spawn([&] {
            ready.close_read();
            TRC_Buffer rec;
            DataFile other(decl::TRC, &rec.RECORD, nullptr);
            other.open_shared();
            other.get(ids[0]);
            other.hold();
            if (errorcode()) return 20;
            ready.send('h');
            std::this_thread::sleep_for(std::chrono::milliseconds(1200));
            other.release();
            other.close();
            return 0;
        });
        ASSERT_EQ(ready.receive(), 'h');
    };
    ACTION = 2;
    term.key(ENTER).key(CTRL_HOME).type("waited").key(ENTER);
    auto t0 = std::chrono::steady_clock::now();
    TESTFORM();
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(wait_child(holder), 0);
    EXPECT_EQ(ACTION, 0);
    EXPECT_GE(waited, 0.8);
    EXPECT_EQ(all_codes(), std::vector<std::string>{"H01|WAITED"});
    EXPECT_EQ(wait_time(), std::nullopt);   // the wait is switched off again
}

TEST_F(FormCase, RecordStillHeldElsewhereKeepsTheUsersVersionToStoreAgain) {
    // A change or a delete waits for the hold and gives up; completing a
    // record the table added holds nothing, so its rewrite meets the other
    // station's hold. A delete waits on its pause stop again.
    struct Case {
        SHORT action;
        std::vector<key::Code> first, again;
        std::string shown;
        std::vector<std::string> stored;
    };
    const std::vector<Case> cases = {
        {2, {ENTER, CTRL_HOME, 'm', 'i', 'n', 'e', ENTER}, {ENTER, ENTER}, "MINE  ", {"H02|MINE"}},
        {5, {ENTER, CTRL_HOME, 'm', 'i', 'n', 'e', ENTER}, {ENTER, ENTER}, "MINE  ", {"H02|MINE"}},
        {3, {ENTER}, {ENTER}, "HELD  ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        const SHORT action = c.action;
        {
            Open o;
            file(decl::TRC).set();
            while (!file(decl::TRC).eof()) {
                file(decl::TRC).next();
                file(decl::TRC).del();
            }
            CLRERR();
        }
        slots.clear();
        watch_slot();
        auto ids = add_codes({{"H02", "HELD"}});
        load(ids[0]);
        HOLD_WAIT_SECONDS = 1;
        Pipe ready, go;
        pid_t holder = -1;
        auto hold_elsewhere = [&] {
            holder = spawn([&] {
                ready.close_read();
                go.close_write();
                TRC_Buffer rec;
                DataFile other(decl::TRC, &rec.RECORD, nullptr);
                other.open_shared();
                other.get(ids[0]);
                other.hold();
                if (errorcode()) return 20;
                ready.send('h');
                go.receive();   // held until the test lets go
                other.release();
                other.close();
                return 0;
            });
            ASSERT_EQ(ready.receive(), 'h');
        };
        // A delete shows the record first: the hold is there before it starts.
        if (action == 3) hold_elsewhere();
        form_check_hook = [&](FormRun&, int stop) {
            if (stop == 3 && holder == -1) hold_elsewhere();
        };
        bool released = false;
        std::string shown;
        form_before_hook = [&](FormRun&) {
            slots.push_back(form_slot.get());
            if (released || form_slot.get() != centred("RECORD IS ALREADY HELD")) return;
            shown = at(DESC_ROW, FIELD_COL, 6);   // the user's version is still there
            go.send('r');
            EXPECT_EQ(wait_child(holder), 0);
            released = true;
        };
        ACTION = action;
        int bells = term.bells();
        for (auto k : c.first) term.key(k);   // meets the hold
        for (auto k : c.again) term.key(k);   // from stop 2 (the pause stop) again: stored
        TESTFORM();
        form_check_hook = nullptr;
        form_before_hook = nullptr;
        EXPECT_TRUE(released);
        EXPECT_EQ(shown, c.shown);
        EXPECT_GE(term.bells() - bells, 1);
        EXPECT_EQ(term.pending(), 0u);
        EXPECT_EQ(ACTION, 0);
        EXPECT_EQ(all_codes(), c.stored);
        EXPECT_EQ(wait_time(), std::nullopt);
        unload();
    }
}

TEST_F(FormCase, RecordDeletedMeanwhileIsStoredAsANewRecord) {
    auto ids = add_codes({{"G01", "GONE"}});
    load(ids[0]);
    bool done = false;
    form_check_hook = [&](FormRun&, int stop) {
        if (stop != 3 || done) return;
        done = true;
        EXPECT_EQ(wait_child(spawn([&] {
                      TRC_Buffer rec;
                      DataFile other(decl::TRC, &rec.RECORD, nullptr);
                      other.open_shared();
                      other.get(ids[0]);
                      other.del();
                      return errorcode();
                  })),
                  0);
    };
    ACTION = 2;
    term.key(ENTER).key(CTRL_HOME).type("kept").key(ENTER);
    TESTFORM();
    EXPECT_EQ(ACTION, 0);
    EXPECT_EQ(all_codes(), std::vector<std::string>{"G01|KEPT"});
    Open o;
    file(decl::TRC).get(ids[0]);
    EXPECT_EQ(errorcode(), err::RECORD_NOT_FOUND);   // a new record, not the old number
    CLRERR();
}

TEST_F(FormCase, DeletingARecordAnotherStationDeletedFirstIsDone) {
    auto ids = add_codes({{"G02", "GONE"}});
    load(ids[0]);
    ACTION = 3;
    EXPECT_EQ(wait_child(spawn([&] {
                  TRC_Buffer rec;
                  DataFile other(decl::TRC, &rec.RECORD, nullptr);
                  other.open_shared();
                  other.get(ids[0]);
                  other.del();
                  return errorcode();
              })),
              0);
    term.key(ENTER);
    TESTFORM();
    EXPECT_EQ(ACTION, 0);
    EXPECT_TRUE(all_codes().empty());
}

TEST_F(FormCase, DeletingARecordAnotherStationChangedShowsWhyAndWaitsForEnterAgain) {
    // The form started from the old version; the other station's version is
    // what the user now sees, with the reason, on the pause stop.
    auto ids = add_codes({{"C03", "OLD"}});
    load(ids[0]);
    EXPECT_EQ(wait_child(spawn([&] { return other_station_changes(ids[0], "THEIRS"); })), 0);
    std::vector<std::string> waiting;   // the slot whenever the pause stop waits
    std::string shown;
    form_before_hook = [&](FormRun& run) {
        if (h.next_stop() != run.pause_stop()) return;
        waiting.push_back(form_slot.get());
        if (form_slot.get() == centred("Changed By Another Station!")) shown = at(DESC_ROW, FIELD_COL, 6);
    };
    ACTION = 3;
    int bells = term.bells();
    term.key(ENTER);   // the first attempt meets the other version
    term.key(ENTER);   // the second deletes it
    TESTFORM();
    EXPECT_EQ(term.pending(), 0u);
    ASSERT_EQ(waiting.size(), 2u);
    EXPECT_EQ(waiting[0], centred("Press Enter to Delete"));
    EXPECT_EQ(waiting[1], centred("Changed By Another Station!"));
    EXPECT_EQ(shown, "THEIRS");
    EXPECT_EQ(term.bells() - bells, 1);
    EXPECT_EQ(ACTION, 0);
    EXPECT_TRUE(all_codes().empty());
}

// ---- A duplicate key: a LAN-name form over the unique number-and-name key ------

ScreenText ser_slot;
const ScreenDef& ser_form_screen() {
    static const ScreenDef def{
        .colour = attr(WHITE, BLUE), .rows = 6, .cols = 48, .row = 15, .col = 17,
        .elements = {
            screen_string(2, 10, 30, ser_slot),
            hidden(6, 46),
            entry(4, 17, num(3), &SER.LAN_NUM),
            entry(5, 17, str(12), &SER.LANNAME).upper(),
            hidden(6, 46),
            pause(6, 46, ""),
        }};
    return def;
}

TEST_F(FormCase, DuplicateKeyShowsTheErrorTextAndGoesBackToTheFirstField) {
    {
        DataFile& f = file(decl::SER);
        f.create();
        ASSERT_EQ(errorcode(), 0);
        f.clear_buffer();
        SER.LAN_NUM = 1;
        SER.LANNAME = "ALPHA";
        f.add();
        ASSERT_EQ(errorcode(), 0);
        f.close();
    }
    FormPlan cfg;
    cfg.screen = &ser_form_screen();
    cfg.file = &decl::SER;
    cfg.files = {{&decl::SER, &FILEOPEN_SER, "SERVER"}};
    cfg.message_slot = &ser_slot;
    cfg.loc = TRC_FORM_LOC;
    std::vector<std::string> seen;
    cfg.before_input = [&](FormRun&) { seen.push_back(ser_slot.get()); };
    SER.clear();
    ACTION = 1;
    term.key(CTRL_HOME).type("1").key(ENTER).type("alpha").key(ENTER);   // a duplicate
    term.key(CTRL_HOME).type("2").key(ENTER).key(ENTER);          // mended
    run_form(cfg);
    EXPECT_EQ(ACTION, 0);
    EXPECT_NE(std::find(seen.begin(), seen.end(), centred("CREATES DUPLICATE KEY")), seen.end())
        << ::testing::PrintToString(seen);
    BYTE here = 0;
    OPEN_(file(decl::SER), FILEOPEN_SER, here, SER, "SERVER");
    EXPECT_EQ(file(decl::SER).records(), 2);
    EXPECT_EQ(term.pending(), 0u);
    CLOSE_(file(decl::SER), FILEOPEN_SER, here);
    FILEOPEN_SER = 0;
}

TEST_F(FormCase, ADuplicateKeyOnAChangeReleasesTheRecordAndStoresNothing) {
    LONG mine = 0;
    {
        DataFile& f = file(decl::SER);
        f.create();
        ASSERT_EQ(errorcode(), 0);
        for (auto [n, name] : {std::pair{1, "ALPHA"}, std::pair{3, "GAMMA"}}) {
            f.clear_buffer();
            SER.LAN_NUM = n;
            SER.LANNAME = name;
            f.add();
            ASSERT_EQ(errorcode(), 0);
        }
        mine = f.pointer();
        f.close();
    }
    FormPlan cfg;
    cfg.screen = &ser_form_screen();
    cfg.file = &decl::SER;
    cfg.files = {{&decl::SER, &FILEOPEN_SER, "SERVER"}};
    cfg.message_slot = &ser_slot;
    cfg.loc = TRC_FORM_LOC;
    // While the message shows, another station can hold the record (and sees
    // it unchanged): the form holds nothing between its attempts.
    int other_rc = -1;
    cfg.before_input = [&](FormRun&) {
        if (other_rc != -1 || ser_slot.get() != centred("CREATES DUPLICATE KEY")) return;
        other_rc = wait_child(spawn([&] {
            SER_Buffer rec;
            DataFile other(decl::SER, &rec.RECORD, nullptr);
            other.open_shared();
            other.get(mine);
            other.hold(0.1);
            if (errorcode()) return 30;
            LONG n = rec.LAN_NUM;
            if (n != 3 || rec.LANNAME.str() != "GAMMA") return 31;
            other.release();
            return errorcode();
        }));
    };
    BYTE here = 0;
    OPEN_(file(decl::SER), FILEOPEN_SER, here, SER, "SERVER");   // the calling table's
    file(decl::SER).get(mine);
    ASSERT_EQ(errorcode(), 0);
    ACTION = 2;
    term.key(CTRL_HOME).type("1").key(ENTER).key(CTRL_HOME).type("alpha").key(ENTER);   // a duplicate
    term.key(CTRL_HOME).type("4").key(ENTER).key(ENTER);                            // mended
    run_form(cfg);
    EXPECT_EQ(other_rc, 0);
    EXPECT_EQ(ACTION, 0);
    EXPECT_EQ(term.pending(), 0u);
    EXPECT_EQ(file(decl::SER).records(), 2);
    file(decl::SER).get(mine);
    LONG n = SER.LAN_NUM;
    EXPECT_EQ(n, 4);
    EXPECT_EQ(SER.LANNAME.str(), "ALPHA");
    CLOSE_(file(decl::SER), FILEOPEN_SER, here);
    FILEOPEN_SER = 0;
}

}  // namespace
}  // namespace kova::forms::testing
