// The problem form and tables on a headless screen over a real data
// directory (the current directory), the clock fixed at 12/22/26 and the
// working date set to it, with reference files to look values up in.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "problems/problems.h"
#include "problems/tags.h"
#include "records/dates.h"
#include "reference_fixture.h"

namespace kova::test {

class ProblemsTest : public ReferenceTest {
protected:
    LONG today = 0;

    void SetUp() override {
        ReferenceTest::SetUp();
        reset_problem_settings();
        today = date_from_ymd(2026, 12, 22);
        WORK_DATE = today;
    }
    void TearDown() override {
        reset_problem_settings();
        WORK_DATE = 0;
        ReferenceTest::TearDown();
    }
    static void reset_problem_settings() {
        LOOKUP_DIRECT = 1;
        TAG_MOVES_DOWN = 1;
        TAGS_AT_START = 1;
        TAG_USER = 0;
        TAG_COUNT = 0;
        TAG_COUNT_LIST = 0;
        FILEOPEN_TF_ = 0;
        TAG_CREATE_MODE = 0;
        TAG_SHARE_MODE.clear();
        TRA.clear();
        TF_.clear();
    }

    // The usual reference data: LANs 5 SALES and 7 STOCK, the client Ann Lee
    // (no administrator) and the administrators Bob Roe and Cy Dee, the codes
    // A01 and B10.
    void reference_data() {
        add_lans({{5, "SALES"}, {7, "STOCK"}});
        add_clients({{"Ann", "Lee", "555-0101", "NO", "Building 4", "MS12"},
                     {"Bob", "Roe", "555-0202", "YES", "Help Desk", "MS01"},
                     {"Cy", "Dee", "555-0303", "YES", "Help Desk", "MS02"}});
        add_codes({{"A01", "PRINTER"}, {"B10", "NETWORK"}});
    }

    struct Problem {
        LONG doc;
        std::string client = "", admin = "", fixed = "NO";
        LONG date = 0;
    };
    // Adds problems straight through the store; returns their record numbers.
    std::vector<LONG> add_problems(const std::vector<Problem>& ps) {
        Open o(decl::TRA, FILEOPEN_TRA, "TRACK");
        std::vector<LONG> ids;
        for (const Problem& p : ps) {
            TRA.clear();
            TRA.DOC_NUMBER = p.doc;
            TRA.CLIENT_LN = p.client;
            TRA.REASSIGN = p.admin;
            TRA.FIXED = p.fixed;
            TRA.DATE = p.date;
            file(decl::TRA).add();
            EXPECT_EQ(errorcode(), 0) << error_detail();
            ids.push_back(file(decl::TRA).pointer());
        }
        TRA.clear();
        return ids;
    }
    // Problems 1..n (client "Client n").
    std::vector<LONG> numbered(int n) {
        std::vector<Problem> ps;
        for (int i = 1; i <= n; ++i) ps.push_back({i, "Client " + std::to_string(i), "Bob Roe", "NO", today});
        return add_problems(ps);
    }

    // A stored problem changed through the store: `change` edits the record
    // buffer, which is then written back.
    void change_problem(LONG doc, const std::function<void()>& change) {
        Open o(decl::TRA, FILEOPEN_TRA, "TRACK");
        TRA.clear();
        TRA.DOC_NUMBER = doc;
        file(decl::TRA).get(TRA_Buffer::DOC_KEY);
        ASSERT_EQ(errorcode(), 0) << error_detail();
        change();
        file(decl::TRA).put();
        ASSERT_EQ(errorcode(), 0) << error_detail();
        TRA.clear();
    }
    // A stored problem given the LAN 5 SALES and the code A01 PRINTER, so
    // that every lookup of the form finds its value directly; `more` changes
    // other fields too.
    void with_lookups(LONG doc, const std::function<void()>& more = nullptr) {
        change_problem(doc, [&more] {
            TRA.LAN = 5;
            TRA.LAN_NAME = "SALES";
            TRA.TR_CODE = "A01";
            TRA.TRDESCRIBE = "PRINTER";
            if (more) more();
        });
    }

    // Every problem in document-number order.
    static std::vector<TRA_Record> problems() {
        std::vector<TRA_Record> out;
        read_all(decl::TRA, FILEOPEN_TRA, "TRACK", TRA_Buffer::DOC_KEY, [&out] {
            out.push_back(TRA.RECORD);
            return std::string();
        });
        return out;
    }
    static std::vector<LONG> doc_numbers() {
        std::vector<LONG> v;
        for (const TRA_Record& r : problems()) v.push_back(LONG{r.DOC_NUMBER});
        return v;
    }
    // The record numbers tagged in list 1.
    static std::vector<LONG> tagged() {
        std::vector<LONG> v;
        BYTE here = 0;
        OPENTF_(here);
        for (LONG r = FSTTAG_(1); r != 0; r = NXTTAG_(1)) v.push_back(r);
        CLOSETF_(here);
        std::sort(v.begin(), v.end());
        return v;
    }
    // Tags straight into the tag file.
    static void tag(const std::vector<LONG>& recnos) {
        BYTE here = 0;
        OPENTF_(here);
        for (LONG r : recnos) SETTAG_(1, r, TAGVALUE_(r));
        CLOSETF_(here);
    }

    // ---- Other stations ------------------------------------------------------------
    // Runs proc in a child process over a screen of its own, its keys set by
    // script: 0 when it ran to its end with every key used, 1 when its keys
    // ran out, 2 when keys were left, 50 + the exit code when it ended the
    // program. Returns the pid (wait_child gives the result).
    static pid_t station(const std::function<void(platform::HeadlessTerminal&)>& script,
                         const std::function<void()>& proc) {
        return spawn([&script, &proc] {
            for (BYTE* f : {&FILEOPEN_TRC, &FILEOPEN_TRA, &FILEOPEN_CLI, &FILEOPEN_PC_, &FILEOPEN_REP,
                            &FILEOPEN_SER, &FILEOPEN_TF_})
                *f = 0;
            TAG_COUNT = 0;
            TAG_COUNT_LIST = 0;
            platform::HeadlessTerminal t;
            screen::Handler hh(t);
            screen::UseHandler use(hh);
            script(t);
            try {
                proc();
            } catch (const platform::ScriptEnded&) {
                return 1;
            } catch (const platform::ProgramExit& e) {
                return 50 + e.code;
            }
            return t.pending() == 0 ? 0 : 2;
        });
    }
    static int run_station(const std::function<void(platform::HeadlessTerminal&)>& script,
                           const std::function<void()>& proc) {
        return wait_child(station(script, proc));
    }

    // ---- The screens ------------------------------------------------------------
    // SHO_DAT (window at screen row 1): list rows 3..17.
    std::string tag_doc(int row) const { return at(2 + row, 4, 6); }
    std::string tag_mark(int row) const { return at(2 + row, 2, 1); }
    std::string tag_counter() const { return at(22, 65, 13); }
    // The bar's row on SHO_DAT (white on black over the document number).
    int tag_bar() const {
        for (int r = 3; r <= 17; ++r)
            if (attr_at(r, 5) == 0x0F) return r - 2;
        return 0;
    }
    std::vector<std::string> tag_docs(int n) const {
        std::vector<std::string> v;
        for (int r = 1; r <= n; ++r) v.push_back(tag_doc(r));
        return v;
    }
    // TASK_VAN (window at screen row 2): list rows 4..18.
    std::string van_doc(int row) const { return at(3 + row, 4, 6); }
    // The problem form (window at screen row 2, column 7): window (r, c) is
    // screen (r + 1, c + 6).
    std::string form(int r, int c, int n) const { return at(r + 1, c + 6, n); }
    std::string form_msg() const { return form(2, 18, 30); }
};

inline std::string num6(LONG n) {
    std::string s = std::to_string(n);
    return std::string(6 - s.size(), ' ') + s;
}

}  // namespace kova::test
