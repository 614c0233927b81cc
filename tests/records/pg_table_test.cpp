// A data file of a PostgreSQL site as a table, against the private
// cluster: made and judged, written with its count and version kept in the
// same statement, read in keyset batches that agree with the memcmp order
// of (value, record number), and seen by another session only once
// committed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <limits>
#include <map>
#include <random>
#include <tuple>

#include "model/declarations.h"
#include "pg_env.h"
#include "records/errors.h"
#include "records/postgres/table.h"

namespace kova::test {
namespace {

using pg::KeyValues;
using pg::Position;
using pg::Rows;
using pg::Status;
using pg::Table;

class PgTable : public PgTest {
protected:
    const FileDecl& d = decl::TRA;
    int unique_key = -1, dup_key = -1;

    void SetUp() override {
        PgTest::SetUp();
        if (IsSkipped()) return;
        for (std::size_t k = 0; k < d.keys.size(); ++k) {
            if (d.keys[k]->unique() && unique_key < 0) unique_key = static_cast<int>(k);
            if (d.keys[k]->duplicates() && dup_key < 0) dup_key = static_cast<int>(k);
        }
        ASSERT_GE(unique_key, 0);
        ASSERT_GE(dup_key, 0);
    }
    // Every key absent but the ones given.
    KeyValues keys(std::map<int, std::string> given) const {
        KeyValues kv;
        kv.value.resize(d.keys.size());
        kv.present.assign(d.keys.size(), false);
        for (auto& [k, v] : given) {
            kv.value[static_cast<std::size_t>(k)] = v;
            kv.present[static_cast<std::size_t>(k)] = true;
        }
        return kv;
    }
    std::string image(char c) const { return std::string(d.record_length, c); }
};

TEST_F(PgTable, IsMadeOnceAndJudgedOnOpen) {
    Table t(db, schema, d, "TRACK.dat");
    EXPECT_EQ(t.open().code, err::FILE_NOT_FOUND) << "a site with no files yet";
    ASSERT_EQ(t.create().code, 0);
    EXPECT_TRUE(t.is_open());
    pg::Connection other;
    ASSERT_TRUE(other.connect(pg_tcp_conninfo()));
    struct Case {
        const char* what;
        std::string schema;
        const FileDecl* decl;
        std::string name;
        int open_code, create_code;
    } cases[] = {
        {"the same file", schema, &d, "TRACK.dat", 0, err::ACCESS_DENIED},
        {"another file's declaration", schema, &decl::CLI, "TRACK.dat", err::FILE_MISMATCH, err::ACCESS_DENIED},
        {"a name of another case", schema, &d, "track.dat", err::FILE_NOT_FOUND, 0},
        {"a tag file named oddly", schema, &decl::TF_, "My tags'; DROP TABLE kova_files; --", err::FILE_NOT_FOUND, 0},
        {"no such site", schema + "_none", &d, "TRACK.dat", err::PATH_NOT_FOUND, 0},
    };
    for (const Case& c : cases) {
        Table u(other, c.schema, *c.decl, c.name);
        Status s = u.open();
        EXPECT_EQ(s.code, c.open_code) << c.what << ": " << s.detail;
        if (s.code) {
            EXPECT_NE(s.detail.find("PostgreSQL server"), std::string::npos) << s.detail;
            EXPECT_NE(s.detail.find(c.name), std::string::npos) << s.detail;
        }
        EXPECT_EQ(u.create().code, c.create_code) << c.what;
    }
    // The oddly named file is a table of its own, and the registry stands.
    Table odd(db, schema, decl::TF_, "My tags'; DROP TABLE kova_files; --");
    EXPECT_EQ(odd.open().code, 0);
    EXPECT_EQ(t.open().code, 0);
    pg::Connection tidy;
    ASSERT_TRUE(tidy.connect(pg_socket_conninfo()));
    tidy.exec("DROP SCHEMA IF EXISTS " + schema + "_none CASCADE");
}

TEST_F(PgTable, WritesKeepTheCountAndVersionAndNumbersAreNeverGivenTwice) {
    Table t(db, schema, d, "TRACK.dat");
    ASSERT_EQ(t.create().code, 0);
    int64_t n = -1, v0 = -1, v = -1, r1 = 0, r2 = 0, r3 = 0;
    ASSERT_EQ(t.version(v0).code, 0);
    std::string memo(d.memo_size, 'm');
    ASSERT_EQ(t.insert(image('a'), &memo, keys({{unique_key, "A"}}), r1).code, 0);
    ASSERT_EQ(t.insert(image('b'), nullptr, keys({{unique_key, "B"}}), r2).code, 0);
    EXPECT_GT(r2, r1);
    ASSERT_EQ(t.count(n).code, 0);
    EXPECT_EQ(n, 2);
    ASSERT_EQ(t.version(v).code, 0);
    EXPECT_EQ(v, v0 + 2);

    // A duplicate is refused whole: no row, the count and version as they were.
    Status dup = t.insert(image('x'), &memo, keys({{unique_key, "A"}}), r3);
    EXPECT_EQ(dup.code, err::DUPLICATE_KEY) << dup.detail;
    t.count(n);
    EXPECT_EQ(n, 2);
    int64_t v2 = -1;
    t.version(v2);
    EXPECT_EQ(v2, v);
    bool is_dup = false;
    ASSERT_EQ(t.duplicate(unique_key, "A", r1, is_dup).code, 0);
    EXPECT_FALSE(is_dup) << "a record never duplicates itself";
    ASSERT_EQ(t.duplicate(unique_key, "A", r2, is_dup).code, 0);
    EXPECT_TRUE(is_dup);

    // A rewrite keeps the memo when given none; a rewrite of a missing record finds nothing.
    bool found = false;
    ASSERT_EQ(t.update(r1, image('c'), nullptr, keys({{unique_key, "C"}}), found).code, 0);
    EXPECT_TRUE(found);
    Rows rows;
    ASSERT_EQ(t.get(r1, rows, found).code, 0);
    ASSERT_TRUE(found);
    EXPECT_EQ(rows.image(0), image('c'));
    EXPECT_EQ(rows.memo(0), memo);
    EXPECT_TRUE(t.get(r2, rows, found).code == 0 && found && rows.memo_null(0));
    ASSERT_EQ(t.update(9999, image('c'), nullptr, keys({}), found).code, 0);
    EXPECT_FALSE(found);

    // Deleted and rolled-back numbers are not given again.
    ASSERT_EQ(t.remove(r2, found).code, 0);
    EXPECT_TRUE(found);
    ASSERT_EQ(t.remove(r2, found).code, 0);
    EXPECT_FALSE(found);
    ASSERT_EQ(t.begin().code, 0);
    ASSERT_EQ(t.insert(image('d'), nullptr, keys({}), r3).code, 0);
    t.rollback();
    int64_t r4 = 0;
    ASSERT_EQ(t.insert(image('e'), nullptr, keys({}), r4).code, 0);
    EXPECT_GT(r4, r3);
    EXPECT_GT(r3, r2);
    t.count(n);
    EXPECT_EQ(n, 2) << "the first, and the last add; the rolled-back one not counted";
}

// Random records over a duplicate key and a unique one: every batch read
// from every kind of position agrees with the model's order.
TEST_F(PgTable, KeysetBatchesFollowTheMemcmpOrderFromEveryPosition) {
    Table t(db, schema, d, "TRACK.dat");
    ASSERT_EQ(t.create().code, 0);
    std::mt19937 rng(5);
    using Entry = std::pair<std::string, int64_t>;
    std::vector<Entry> dup_model, uniq_model;
    std::vector<int64_t> recnos;
    const std::string alphabet[] = {"", std::string("\x00", 1), "\x01", "a", "a\x00", "ab", "\x7f", "\x80", "\xff"};
    ASSERT_EQ(t.begin().code, 0);
    for (int i = 0; i < 240; ++i) {
        std::map<int, std::string> k;
        std::string dv = alphabet[rng() % 9];
        bool has_dup = rng() % 5 != 0;
        if (has_dup) k[dup_key] = dv;
        std::string uv = "u" + std::to_string(rng() % 100000) + "_" + std::to_string(i);
        k[unique_key] = uv;
        int64_t r = 0;
        ASSERT_EQ(t.insert(image(static_cast<char>('A' + i % 26)), nullptr, keys(k), r).code, 0);
        recnos.push_back(r);
        if (has_dup) dup_model.push_back({dv, r});
        uniq_model.push_back({uv, r});
    }
    ASSERT_EQ(t.commit().code, 0);
    std::sort(dup_model.begin(), dup_model.end());
    std::sort(uniq_model.begin(), uniq_model.end());
    std::vector<Entry> rec_model;
    for (int64_t r : recnos) rec_model.push_back({"", r});

    struct Order {
        const char* what;
        int key;
        const std::vector<Entry>* model;
    } orders[] = {{"record order", -1, &rec_model}, {"duplicate key", dup_key, &dup_model},
                  {"unique key", unique_key, &uniq_model}};
    for (const Order& o : orders) {
        const std::vector<Entry>& m = *o.model;
        // Starting points: both ends, every entry itself, and values between.
        std::vector<Entry> starts(m.begin(), m.end());
        for (int i = 0; i < 20; ++i) starts.push_back({m[rng() % m.size()].first, 0});
        starts.push_back({"", 0});
        starts.push_back({"\xff\xff", std::numeric_limits<int64_t>::max()});
        for (int dir : {+1, -1}) {
            for (int limit : {1, 7, 1000}) {
                for (std::size_t s = 0; s <= starts.size(); ++s) {
                    Position pos;
                    pos.key = o.key;
                    std::vector<Entry> want;
                    if (s == starts.size()) {
                        pos.from_end = true;
                        want = m;
                        if (dir < 0) std::reverse(want.begin(), want.end());
                    } else {
                        pos.from_end = false;
                        pos.value = starts[s].first;
                        pos.recno = starts[s].second;
                        Entry at{o.key < 0 ? "" : starts[s].first, starts[s].second};
                        for (const Entry& e : m)
                            if (dir > 0 ? !(e < at) : !(at < e)) want.push_back(e);
                        if (dir < 0) std::reverse(want.begin(), want.end());
                    }
                    if (want.size() > static_cast<std::size_t>(limit)) want.resize(static_cast<std::size_t>(limit));
                    Rows rows;
                    ASSERT_EQ(t.scan(pos, dir, limit, rows).code, 0);
                    std::vector<Entry> got;
                    for (int i = 0; i < rows.size(); ++i) got.push_back({std::string(rows.key(i)), rows.recno(i)});
                    ASSERT_EQ(got, want) << o.what << " dir " << dir << " limit " << limit << " start " << s;
                }
            }
        }
        if (o.key >= 0) {
            // find: the first entry of a value above a record number.
            for (std::size_t i = 0; i < m.size(); i += 13) {
                Rows rows;
                bool found = false;
                ASSERT_EQ(t.find(o.key, m[i].first, m[i].second - 1, rows, found).code, 0);
                ASSERT_TRUE(found);
                auto first = std::find_if(m.begin(), m.end(), [&](const Entry& e) { return e.first == m[i].first; });
                int64_t want = m[i].second;
                for (auto it = first; it != m.end() && it->first == m[i].first; ++it)
                    if (it->second > m[i].second - 1) {
                        want = it->second;
                        break;
                    }
                EXPECT_EQ(rows.recno(0), want) << o.what;
            }
        }
    }
}

TEST_F(PgTable, AnotherStationSeesWritesOnceCommittedAndTheVersionTellsIt) {
    Table t(db, schema, d, "TRACK.dat");
    ASSERT_EQ(t.create().code, 0);
    pg::Connection station;
    ASSERT_TRUE(station.connect(pg_tcp_conninfo()));
    Table s(station, schema, d, "TRACK.dat");
    ASSERT_EQ(s.open().code, 0);
    int64_t v0 = 0, v = 0, n = 0, r = 0;
    ASSERT_EQ(s.version(v0).code, 0);
    ASSERT_EQ(t.begin().code, 0);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(t.insert(image('z'), nullptr, keys({}), r).code, 0);
    s.count(n);
    s.version(v);
    EXPECT_EQ(n, 0) << "a bulk run is not seen before its commit";
    EXPECT_EQ(v, v0);
    ASSERT_EQ(t.commit().code, 0);
    s.count(n);
    s.version(v);
    EXPECT_EQ(n, 50);
    EXPECT_GT(v, v0);
    Rows rows;
    Position all;
    ASSERT_EQ(s.scan(all, +1, 100, rows).code, 0);
    EXPECT_EQ(rows.size(), 50);
}

TEST_F(PgTable, ALostConnectionFailsTheWriteWithTheServerNamed) {
    Table t(db, schema, d, "TRACK.dat");
    ASSERT_EQ(t.create().code, 0);
    pg::Connection killer;
    ASSERT_TRUE(killer.connect(pg_socket_conninfo()));
    pg::Params pid;
    pid.int4(db.backend_pid());
    ASSERT_TRUE(killer.exec("SELECT pg_terminate_backend($1)", pid).ok());
    int64_t r = 0;
    Status st;
    for (int i = 0; i < 50 && (st = t.insert(image('q'), nullptr, keys({}), r)).code == 0; ++i) usleep(20000);
    EXPECT_EQ(st.code, err::UNKNOWN_DOS_ERROR);
    EXPECT_NE(st.detail.find("connection lost"), std::string::npos) << st.detail;
    EXPECT_NE(st.detail.find("TRACK.dat"), std::string::npos) << st.detail;
}

}  // namespace
}  // namespace kova::test
