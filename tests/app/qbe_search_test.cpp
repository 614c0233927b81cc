// The search itself over a small problem log: for each set of criteria the
// records it finds and the records it reads, so that a key criterion is seen
// to read only its key range, and no key is used that would miss a match
// (a compound key positioned on a component that is no lower bound, a key
// that leaves out blank or zero values the criterion matches).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qbe_fixture.h"
#include "records/dates.h"

namespace kova::test {
namespace {

using namespace qbe::type;

struct Crit {
    int number;   // criteria number (stop less 1)
    SHORT type;
    std::string text = "";
    LONG value = 0;
    std::string upper_text = "";
    LONG upper = 0;
};

struct Case {
    std::string name;
    std::vector<Crit> criteria;
    std::vector<LONG> found, read;   // document numbers
    bool unselect = false;
    std::string order = "";          // the key used ("" record order, "tags" the tag list)
};

struct QbeSearch : QbeTest {
    LONG d = 0;   // 03/15/26
    std::vector<LONG> ids;
    LONG records = 8;   // in TRACK.dat

    void SetUp() override {
        QbeTest::SetUp();
        d = date_from_ymd(2026, 3, 15);
        // Record numbers 1..8 in this order.
        ids = add({{10, d - 40, 0, "NO", "Ann Lee"},
                   {50, d, 2, "NO", "ANNA X"},
                   {150, d, 1, "YES", "Bob Roe"},
                   {20, d - 1, 2, "YES", "anna Wu"},
                   {200, d + 20, 5, "NO", "Cy Dee"},
                   {100, d, 0, "", "Di Fox"},
                   {30, 0, 3, "NO", "Ann Lee"},
                   {57, d - 15, 2, "YES", "Eve Ray"}});
    }

    void expect(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::vector<LONG> found, read;
            std::string order;
            search(c, found, read, order);
            EXPECT_EQ(found, c.found);
            EXPECT_EQ(read, c.read);
            EXPECT_EQ(order, c.order);
        }
    }

    // Runs the criteria to the end: the documents found and the documents read.
    void search(const Case& c, std::vector<LONG>& found, std::vector<LONG>& read, std::string& order) {
        TRA_Record rec;
        qbe::MatchTypes types{};
        qbe::UpperLimits uppers;
        for (const Crit& k : c.criteria) {
            const qbe::Field& f = qbe::field(k.number);
            char* at = reinterpret_cast<char*>(&rec) + f.offset;
            if (f.is_long) {
                std::memcpy(at, &k.value, sizeof k.value);
            } else {
                std::string t = k.text;
                t.resize(f.length, ' ');
                std::memcpy(at, t.data(), f.length);
            }
            types[static_cast<std::size_t>(k.number)] = k.type;
            if (k.type == inside || k.type == outside)
                uppers.add({static_cast<SHORT>(k.number), k.upper_text, static_cast<double>(k.upper)});
        }
        const qbe::Criteria criteria(rec, std::string(188, ' '), types, uppers);
        const qbe::Order o = qbe::choose_order(criteria, c.unselect);
        order = o.tags ? "tags" : o.key ? std::string(o.key->name) : "";
        Open open(decl::TRA, FILEOPEN_TRA, "TRACK");
        qbe::Search s(criteria, o);
        std::vector<LONG> recnos;
        s.on_read = [&](LONG r) { recnos.push_back(r); };
        std::vector<LONG> hits;
        while (s.next()) hits.push_back(LONG{TRA.DOC_NUMBER});
        EXPECT_FALSE(s.stopped());
        EXPECT_EQ(s.read(), static_cast<LONG>(recnos.size()));
        EXPECT_EQ(s.found(), static_cast<LONG>(hits.size()));
        EXPECT_EQ(s.total(), records);
        found = hits;
        read = docs_of(recnos);
    }
};

TEST_F(QbeSearch, FindsWhatMatchesReadingOnlyTheKeyRange) {
    const std::vector<LONG> ALL = {10, 50, 150, 20, 200, 100, 30, 57};   // record order
    const std::vector<Case> cases = {
        {"a name typed in small letters begins the names in any case",
         {{5, begins, "ann"}}, {10, 50, 20, 30}, ALL},
        // The date order starts at the day itself: that day's problems
        // numbered below 100 are found too.
        {"equals on the date with at most on the number",
         {{1, at_most, "", 100}, {2, equals, "", d}}, {50, 100}, {50, 100, 150, 200}, false, "SUPER_KEY"},
        // Priority 0 is not in the priority key: record order finds it.
        {"less than on the priority", {{3, less, "", 3}}, {10, 50, 150, 20, 100, 57}, ALL},
        {"in this year & month starts at the month's first day and ends past it",
         {{2, year_month, "", d}}, {20, 50, 100, 150}, {20, 50, 100, 150, 200}, false, "SUPER_KEY"},
        {"in this year", {{2, year, "", d - 40}}, {10, 57, 20, 50, 100, 150, 200}, {10, 57, 20, 50, 100, 150, 200},
         false, "SUPER_KEY"},
        {"a date range", {{2, inside, "", d - 15, "", d - 1}}, {57, 20}, {57, 20, 50}, false, "SUPER_KEY"},
        {"outside a date range reads everything", {{2, outside, "", d - 15, "", d - 1}},
         {10, 50, 150, 200, 100, 30}, ALL},
        {"equals on the document number", {{1, equals, "", 57}}, {57}, {57, 100}, false, "DOC_KEY"},
        {"at least on the document number reads on to the end", {{1, at_least, "", 150}}, {150, 200},
         {150, 200}, false, "DOC_KEY"},
        // A document number of 0 would not be in the number key.
        {"at most on the document number", {{1, at_most, "", 100}}, {10, 50, 20, 100, 30, 57}, ALL},
        {"equals on the fixed choice", {{12, equals, "YES"}}, {150, 20, 57}, {150, 20, 57}, false, "FIXED_KEY"},
        {"equals a blank fixed choice", {{12, equals, "   "}}, {100}, ALL},
        {"equals on the priority", {{3, equals, "", 2}}, {50, 20, 57}, {50, 20, 57, 30}, false, "K_PRI"},
        {"more than on the date reads on to the end", {{2, more, "", d}}, {200}, {50, 100, 150, 200}, false,
         "SUPER_KEY"},
        // A record without date and number is not in the date key.
        {"less than on the date", {{2, less, "", d}}, {10, 20, 30, 57}, ALL},
        {"in this month of any year", {{2, month, "", d}}, {50, 150, 20, 100}, ALL},
        {"two criteria, a text contained and a choice that differs",
         {{5, contains, "e"}, {12, differs, "NO"}}, {150, 57}, ALL},
        {"a search that finds nothing", {{5, equals, "Nobody"}}, {}, ALL},
        {"a client range", {{5, inside, "B", 0, "C"}}, {150, 200}, ALL},
    };
    expect(cases);
}

// Unselect without a key criterion walks only the tagged problems, the
// first tagged one included; a tag whose problem is gone names nothing.
TEST_F(QbeSearch, UnselectWalksTheTagList) {
    tag({ids[0], ids[2], ids[4], ids[7]});   // documents 10, 150, 200, 57 in this order
    {
        Open o(decl::TRA, FILEOPEN_TRA, "TRACK");
        file(decl::TRA).get(ids[4]);
        file(decl::TRA).del();   // document 200 deleted at another station
        ASSERT_EQ(errorcode(), 0);
    }
    records = 7;
    const std::vector<Case> cases = {
        {"a name", {{5, begins, "b"}}, {150}, {10, 150, 57}, true, "tags"},
        {"the first tagged one matches", {{5, begins, "ann"}}, {10}, {10, 150, 57}, true, "tags"},
        // With a key criterion the key's range is read instead.
        {"a key criterion", {{3, equals, "", 2}}, {50, 20, 57}, {50, 20, 57, 30}, true, "K_PRI"},
    };
    expect(cases);
}

// A long search whose matches lie far apart reads its stretches in read
// transactions that begin with the first read of a call once the matches
// have shown to be sparse; each still ends when a match is returned, so
// what another station changes between two matches is met as it is then:
// a record deleted meanwhile is not found, one added at the end is, and
// every record is read once in record order (over renewals of the batch
// and matches that come in a row).
TEST_F(QbeSearch, ASearchOfFewMatchesFarApartMeetsWhatChangesBetweenItsMatches) {
    const long filler = 9000;
    const std::vector<long> zed = {100, 700, 1500, 1501, 1502, 1503, 6000, 8999};   // of the filler
    std::vector<LONG> expected;
    {
        Open o(decl::TRA, FILEOPEN_TRA, "TRACK");
        DataFile& f = file(decl::TRA);
        f.stream();
        for (long k = 0; k < filler; ++k) {
            TRA.clear();
            TRA.DOC_NUMBER = static_cast<LONG>(1000 + k);
            const bool match = std::find(zed.begin(), zed.end(), k) != zed.end();
            TRA.CLIENT_LN = match ? "Zed " + std::to_string(k) : "Filler";
            f.add();
            ASSERT_EQ(errorcode(), 0) << error_detail();
        }
        f.flush();
        ASSERT_EQ(errorcode(), 0) << error_detail();
        TRA.clear();
    }
    records += filler;
    Open open(decl::TRA, FILEOPEN_TRA, "TRACK");
    const qbe::Criteria criteria = [] {
        TRA_Record rec;
        rec.CLIENT_LN = "zed";
        qbe::MatchTypes types{};
        types[5] = begins;
        return qbe::Criteria(rec, std::string(188, ' '), types, {});
    }();
    qbe::Search s(criteria, qbe::choose_order(criteria, false));
    LONG last_read = 0;
    long reads = 0;
    bool in_order = true;
    s.on_read = [&](LONG r) {
        in_order = in_order && r > last_read;
        last_read = r;
        ++reads;
    };
    std::vector<LONG> found;
    while (s.next()) {
        found.push_back(LONG{TRA.DOC_NUMBER});
        if (found.size() != 3) continue;
        // Another station, between the third match and the fourth: the
        // fifth goes, a new match comes at the end.
        TRA_Record rec;
        char memo[188];
        DataFile other(decl::TRA, &rec, memo);
        other.open_shared();
        rec.DOC_NUMBER = 1000 + 1502;
        other.get(TRA_Buffer::DOC_KEY);
        ASSERT_EQ(errorcode(), 0) << error_detail();
        other.del();
        ASSERT_EQ(errorcode(), 0) << error_detail();
        rec = TRA_Record{};
        rec.DOC_NUMBER = 99999;
        rec.CLIENT_LN = "Zed new";
        other.add();
        ASSERT_EQ(errorcode(), 0) << error_detail();
    }
    EXPECT_FALSE(s.stopped());
    EXPECT_EQ(found, (std::vector<LONG>{1100, 1700, 2500, 2501, 2503, 7000, 9999, 99999}));
    EXPECT_EQ(reads, 8 + filler);   // the deleted one is not read, the new one is
    EXPECT_TRUE(in_order);
    EXPECT_EQ(s.read(), reads);
}

}  // namespace
}  // namespace kova::test
