// The query by example over a small problem log on a headless screen: the
// problem fixture with problems carrying the fields a search looks at, and
// what the search line and the criteria form show.
#pragma once
#include <string>
#include <vector>

#include "problems/qbe.h"
#include "problems_fixture.h"

namespace kova::test {

class QbeTest : public ProblemsTest {
protected:
    void SetUp() override {
        ProblemsTest::SetUp();
        QBE_EDIT = 1;
        QBE_AT_START = 2;
        TAGS_AT_START = 0;   // the tag table keeps what a search selected
    }
    void TearDown() override {
        QBE_EDIT = 1;
        QBE_AT_START = 2;
        ProblemsTest::TearDown();
    }

    struct P {
        LONG doc;
        LONG date = 0;
        LONG priority = 0;
        std::string fixed = "NO", client = "", admin = "";
        std::string problem = "";
    };
    // Adds the problems through the store; their record numbers.
    std::vector<LONG> add(const std::vector<P>& ps) {
        Open o(decl::TRA, FILEOPEN_TRA, "TRACK");
        std::vector<LONG> ids;
        for (const P& p : ps) {
            TRA.clear();
            TRA.DOC_NUMBER = p.doc;
            TRA.DATE = p.date;
            TRA.PRIORITY = p.priority;
            TRA.FIXED = p.fixed;
            TRA.CLIENT_LN = p.client;
            TRA.REASSIGN = p.admin;
            TRA.PROBLEM = p.problem;
            file(decl::TRA).add();
            EXPECT_EQ(errorcode(), 0) << error_detail();
            ids.push_back(file(decl::TRA).pointer());
        }
        TRA.clear();
        return ids;
    }
    // The document numbers of records by record number.
    static std::vector<LONG> docs_of(const std::vector<LONG>& recnos) {
        std::vector<LONG> out;
        Open o(decl::TRA, FILEOPEN_TRA, "TRACK");
        for (LONG r : recnos) {
            file(decl::TRA).get(r);
            out.push_back(errorcode() == 0 ? LONG{TRA.DOC_NUMBER} : -r);
            CLRERR();
        }
        TRA.clear();
        return out;
    }
    // The document numbers of the problems tagged in list 1, in list order,
    // with their tag values.
    static std::vector<std::pair<LONG, std::string>> tag_list() {
        std::vector<std::pair<LONG, std::string>> out;
        std::vector<LONG> recnos;
        std::vector<std::string> values;
        {
            BYTE here = 0;
            OPENTF_(here);
            for (LONG r = FSTTAG_(1); r != 0; r = NXTTAG_(1)) {
                recnos.push_back(r);
                values.push_back(TF_.VAL.str());
            }
            CLOSETF_(here);
        }
        std::vector<LONG> d = docs_of(recnos);
        for (std::size_t i = 0; i < d.size(); ++i) out.emplace_back(d[i], values[i]);
        return out;
    }
    static std::vector<LONG> tagged_docs() {
        std::vector<LONG> v;
        for (auto& [d, val] : tag_list()) v.push_back(d);
        std::sort(v.begin(), v.end());
        return v;
    }

    // The criteria form on the screen: the marker left of a stop (window
    // row and column of the stop's field).
    std::string marker_at(int row, int col) const { return form(row, col - 1, 1); }
    std::string row25() const { return at(25, 1, 80); }
};

}  // namespace kova::test
