// A data file of a PostgreSQL site as a table, against the private
// cluster: made and judged, written with its count and version kept in the
// same statement, read in keyset batches that agree with the memcmp order
// of (value, record number), and seen by another session only once
// committed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <thread>
#include <tuple>

#include "model/declarations.h"
#include "pg_env.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "records/errors.h"
#include "records/postgres/locks.h"
#include "records/postgres/table.h"

namespace kova::test {
namespace {

using backend::KeyValues;
using backend::Position;
using backend::RowSet;
using backend::Status;
using pg::PgTable;

// A session of the private cluster in the test's schema (made by
// PgTest); over TCP when asked, as a station on another host.
std::shared_ptr<pg::Session> session(const std::string& schema, bool tcp = false) {
    auto s = std::make_shared<pg::Session>();
    s->conninfo = tcp ? pg_tcp_conninfo() : pg_socket_conninfo();
    s->schema = schema;
    return s;
}

class PgTableTest : public PgTest {
protected:
    const FileDecl& d = decl::TRA;
    // The lock manager a table's create() takes the new file's claim from.
    struct Opened {
        std::shared_ptr<pg::Session> s;
        PgTable t;
        pg::PgLockManager locks;
        Opened(std::shared_ptr<pg::Session> ss, const FileDecl& decl, const std::string& name)
            : s(ss), t(ss, decl, name), locks(ss, name) {}
        Status create() {
            Status st = t.create(locks);
            if (st) return st;
            locks.take_claim();
            return t.open(false);
        }
    };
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
    backend::Image im(const std::string& image, const std::string* memo = nullptr) const {
        return {reinterpret_cast<const unsigned char*>(image.data()), image.size(), memo ? memo->data() : nullptr,
                memo ? memo->size() : 0};
    }
};

TEST_F(PgTableTest, IsMadeOnceAndJudgedOnOpen) {
    Opened t(session(schema), d, "TRACK.dat");
    EXPECT_EQ(t.t.locate().code, err::FILE_NOT_FOUND) << "a site with no files yet";
    ASSERT_EQ(t.create().code, 0);
    EXPECT_EQ(t.t.locate().code, 0);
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
        {"a site with no schema yet", schema + "_new", &d, "TRACK.dat", err::FILE_NOT_FOUND, 0},
    };
    for (const Case& c : cases) {
        Opened u(session(c.schema, true), *c.decl, c.name);
        Status st = u.t.locate();
        if (!st) st = u.t.open(false);
        EXPECT_EQ(st.code, c.open_code) << c.what << ": " << st.detail;
        if (st.code) {
            EXPECT_NE(st.detail.find("PostgreSQL server"), std::string::npos) << st.detail;
            EXPECT_NE(st.detail.find(c.name), std::string::npos) << st.detail;
        }
        u.t.close();
        EXPECT_EQ(u.create().code, c.create_code) << c.what;
    }
    // The oddly named file is a table of its own, and the registry stands.
    Opened odd(session(schema), decl::TF_, "My tags'; DROP TABLE kova_files; --");
    EXPECT_EQ(odd.t.locate().code, 0);
    EXPECT_EQ(odd.t.open(false).code, 0);
    t.t.close();
    EXPECT_EQ(t.t.open(false).code, 0);
    db.exec("DROP SCHEMA IF EXISTS " + schema + "_new CASCADE");
}

TEST_F(PgTableTest, ABadSiteSettingRefusesEveryUseWithItsMessage) {
    auto s = session(schema);
    s->setting_error = "KOVA.conf line 1: unknown setting \"datbase\"";
    Opened t(s, d, "TRACK.dat");
    Status st = t.t.locate();
    EXPECT_EQ(st.code, 11);
    EXPECT_EQ(st.detail, s->setting_error);
    EXPECT_EQ(t.create().code, 11);
    EXPECT_EQ(t.locks.attach().code, 11);
}

TEST_F(PgTableTest, WritesKeepTheCountAndNumbersAreNeverGivenTwice) {
    Opened o(session(schema), d, "TRACK.dat");
    ASSERT_EQ(o.create().code, 0);
    PgTable& t = o.t;
    int64_t n = -1, r1 = 0, r2 = 0, r3 = 0;
    backend::Stamp at;
    std::string memo(d.memo_size, 'm');
    ASSERT_EQ(t.insert(im(image('a'), &memo), keys({{unique_key, "A"}}), r1).code, 0);
    ASSERT_EQ(t.insert(im(image('b')), keys({{unique_key, "B"}}), r2).code, 0);
    EXPECT_GT(r2, r1);
    ASSERT_EQ(t.count(n, at).code, 0);
    EXPECT_EQ(n, 2);

    // A duplicate is refused whole: no row, the count as it was, and a
    // transaction around it goes on.
    ASSERT_EQ(t.begin(0).code, 0);
    Status dup = t.insert(im(image('x'), &memo), keys({{unique_key, "A"}}), r3);
    EXPECT_EQ(dup.code, err::DUPLICATE_KEY) << dup.detail;
    ASSERT_EQ(t.insert(im(image('y')), keys({{unique_key, "Y"}}), r3).code, 0);
    ASSERT_EQ(t.commit(0).code, 0);
    t.count(n, at);
    EXPECT_EQ(n, 3);
    bool is_dup = false;
    ASSERT_EQ(t.duplicate(unique_key, "A", r1, is_dup).code, 0);
    EXPECT_FALSE(is_dup) << "a record never duplicates itself";
    ASSERT_EQ(t.duplicate(unique_key, "A", r2, is_dup).code, 0);
    EXPECT_TRUE(is_dup);

    // A rewrite keeps the memo when given none; a rewrite of a missing record finds nothing.
    bool found = false;
    ASSERT_EQ(t.update(r1, im(image('c')), keys({{unique_key, "C"}}), found).code, 0);
    EXPECT_TRUE(found);
    RowSet rows;
    ASSERT_EQ(t.get(r1, rows, found).code, 0);
    ASSERT_TRUE(found);
    EXPECT_EQ(rows[0].image, image('c'));
    EXPECT_EQ(rows[0].memo, memo);
    ASSERT_EQ(t.update(9999, im(image('c')), keys({}), found).code, 0);
    EXPECT_FALSE(found);
    // A rewrite to a taken value is refused and changes nothing.
    EXPECT_EQ(t.update(r1, im(image('d')), keys({{unique_key, "B"}}), found).code, err::DUPLICATE_KEY);
    t.get(r1, rows, found);
    EXPECT_EQ(rows[0].image, image('c'));

    // Deleted and rolled-back numbers are not given again.
    ASSERT_EQ(t.remove(r2, found).code, 0);
    EXPECT_TRUE(found);
    ASSERT_EQ(t.remove(r2, found).code, 0);
    EXPECT_FALSE(found);
    ASSERT_EQ(t.begin(0).code, 0);
    int64_t r4 = 0, r5 = 0;
    ASSERT_EQ(t.insert(im(image('d')), keys({}), r4).code, 0);
    t.rollback();
    ASSERT_EQ(t.insert(im(image('e')), keys({}), r5).code, 0);
    EXPECT_GT(r5, r4);
    EXPECT_GT(r4, r3);
    t.count(n, at);
    EXPECT_EQ(n, 3) << "A, Y and the last add; the rolled-back one not counted";

    // A bulk run keeps its count for the end and counts its own writes meanwhile.
    ASSERT_EQ(t.begin(0).code, 0);
    t.begin_bulk();
    for (int i = 0; i < 10; ++i) ASSERT_EQ(t.insert(im(image('f')), keys({}), r5).code, 0);
    ASSERT_EQ(t.remove(r5, found).code, 0);
    t.count(n, at);
    EXPECT_EQ(n, 12);
    ASSERT_EQ(t.settle_bulk().code, 0);
    ASSERT_EQ(t.commit(0).code, 0);
    t.end_bulk();
    t.count(n, at);
    EXPECT_EQ(n, 12);
}

// Random records over a duplicate key and a unique one: every batch read
// from every kind of position agrees with the model's order.
TEST_F(PgTableTest, KeysetBatchesFollowTheMemcmpOrderFromEveryPosition) {
    Opened o(session(schema), d, "TRACK.dat");
    ASSERT_EQ(o.create().code, 0);
    PgTable& t = o.t;
    std::mt19937 rng(5);
    using Entry = std::pair<std::string, int64_t>;
    std::vector<Entry> dup_model, uniq_model;
    std::vector<int64_t> recnos;
    const std::string alphabet[] = {"", std::string("\x00", 1), "\x01", "a", std::string("a\x00", 2), "ab", "\x7f", "\x80", "\xff"};
    ASSERT_EQ(t.begin(0).code, 0);
    for (int i = 0; i < 240; ++i) {
        std::map<int, std::string> k;
        std::string dv = alphabet[rng() % 9];
        bool has_dup = rng() % 5 != 0;
        if (has_dup) k[dup_key] = dv;
        std::string uv = "u" + std::to_string(rng() % 100000) + "_" + std::to_string(i);
        k[unique_key] = uv;
        int64_t r = 0;
        ASSERT_EQ(t.insert(im(image(static_cast<char>('A' + i % 26))), keys(k), r).code, 0);
        recnos.push_back(r);
        if (has_dup) dup_model.push_back({dv, r});
        uniq_model.push_back({uv, r});
    }
    ASSERT_EQ(t.commit(0).code, 0);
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
                    RowSet rows;
                    backend::Stamp at;
                    ASSERT_EQ(t.scan(pos, dir, limit, rows, at).code, 0);
                    ASSERT_TRUE(at.valid);
                    std::vector<Entry> got;
                    for (std::size_t i = 0; i < rows.size(); ++i) got.push_back({std::string(rows[i].key), rows[i].recno});
                    ASSERT_EQ(got, want) << o.what << " dir " << dir << " limit " << limit << " start " << s;
                }
            }
        }
        if (o.key >= 0) {
            // find: the first entry of a value above a record number.
            for (std::size_t i = 0; i < m.size(); i += 13) {
                RowSet rows;
                bool found = false;
                ASSERT_EQ(t.find(o.key, m[i].first, m[i].second - 1, rows, found).code, 0);
                ASSERT_TRUE(found);
                EXPECT_EQ(rows[0].recno, m[i].second) << o.what;
            }
        }
    }
}

TEST_F(PgTableTest, AnotherStationSeesWritesOnceCommittedAndItsStampSaysSoAtOnce) {
    Opened o(session(schema), d, "TRACK.dat");
    ASSERT_EQ(o.create().code, 0);
    PgTable& t = o.t;
    Opened st(session(schema, true), d, "TRACK.dat");
    ASSERT_EQ(st.t.locate().code, 0);
    ASSERT_EQ(st.t.open(false).code, 0);
    PgTable& s = st.t;
    int64_t n = 0, r = 0;
    backend::Stamp before = s.stamp(), at;
    ASSERT_TRUE(before.valid);
    EXPECT_TRUE(s.unchanged_since(before));
    ASSERT_EQ(t.begin(0).code, 0);
    t.begin_bulk();
    for (int i = 0; i < 50; ++i) ASSERT_EQ(t.insert(im(image('z')), keys({}), r).code, 0);
    s.count(n, at);
    EXPECT_EQ(n, 0) << "a bulk run is not seen before its commit";
    EXPECT_TRUE(s.unchanged_since(before));
    EXPECT_TRUE(s.unchanged_since(at)) << "the count's stamp is the file's as it counted";
    ASSERT_EQ(t.settle_bulk().code, 0);
    ASSERT_EQ(t.commit(0).code, 0);
    t.end_bulk();
    // At once: the committing station may tell the other one itself.
    EXPECT_FALSE(s.unchanged_since(before));
    EXPECT_FALSE(s.recently_unchanged(at, 0));
    s.count(n, at);
    EXPECT_EQ(n, 50);
    RowSet rows;
    Position all;
    backend::Stamp scanned;
    ASSERT_EQ(s.scan(all, +1, 100, rows, scanned).code, 0);
    EXPECT_EQ(rows.size(), 50u);
    EXPECT_TRUE(s.unchanged_since(scanned)) << "the scan's stamp is the file's as it read the rows";
    // A read-ahead may be as old as the caller allows: within that age the
    // version seen last answers without the server, past it the server does.
    ASSERT_EQ(t.insert(im(image('u')), keys({}), r).code, 0);
    EXPECT_TRUE(s.recently_unchanged(scanned, 60'000)) << "seen unchanged a moment ago";
    EXPECT_FALSE(s.recently_unchanged(scanned, 0));
    EXPECT_FALSE(s.recently_unchanged(scanned, 60'000)) << "the exact answer is the one kept";
    // An empty scan (the end of the file) still knows its stamp.
    Position past;
    past.from_end = false;
    past.recno = r + 1;
    ASSERT_EQ(s.scan(past, +1, 10, rows, scanned).code, 0);
    EXPECT_TRUE(rows.empty());
    EXPECT_TRUE(s.unchanged_since(scanned));
    // A read batch's snapshot answers for itself, without the server.
    ASSERT_TRUE(s.begin_reads());
    backend::Stamp in_batch = s.stamp();
    ASSERT_EQ(t.insert(im(image('v')), keys({}), r).code, 0);
    EXPECT_TRUE(s.unchanged_since(in_batch)) << "the batch does not see it";
    s.end_reads();
    EXPECT_FALSE(s.unchanged_since(in_batch));
    // A rewrite and a delete change the stamp too.
    for (int what = 0; what < 2; ++what) {
        backend::Stamp now = s.stamp();
        bool found = false;
        if (what == 0) ASSERT_EQ(t.update(r, im(image('w')), keys({}), found).code, 0);
        else ASSERT_EQ(t.remove(r, found).code, 0);
        EXPECT_FALSE(s.unchanged_since(now)) << what;
    }
}

// A write of one statement through the gate as the store drives it: the
// lock manager asks for the gate, the table opens the transaction.
// record: a put's or delete's momentary lock on that record first.
struct OneWrite {
    pg::PgLockManager& locks;
    PgTable& t;
    int64_t wait_ms;
    template <class Statement>
    Status operator()(Statement&& statement, bool one = true, int64_t record = 0) {
        if (record) {
            EXPECT_EQ(locks.hold_for_write(record, wait_ms), backend::LockManager::Result::ok);
        }
        EXPECT_EQ(locks.enter_write(wait_ms), backend::LockManager::Result::ok);
        Status st = one ? t.begin_one(wait_ms) : t.begin(wait_ms);
        if (!st) st = statement();
        if (!st) st = t.commit(wait_ms);
        else t.rollback();
        locks.leave_write();
        if (record) locks.release_for_write(record);
        return st;
    }
};

// A file made by this station (mine) and opened by another over TCP, as
// from another host (other).
class PgWriteTest : public PgTableTest {
protected:
    std::optional<Opened> mine, other;
    int64_t r = 0, n = 0;   // the record written, a count
    backend::Stamp at;
    bool found = false;
    void SetUp() override {
        PgTableTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        mine.emplace(session(schema), d, "TRACK.dat");
        ASSERT_EQ(mine->create().code, 0);
        other.emplace(session(schema, true), d, "TRACK.dat");
        ASSERT_EQ(other->locks.attach().code, 0);
        ASSERT_EQ(other->t.open(false).code, 0);
    }
};

TEST_F(PgWriteTest, AWriteIsOneRoundTripThroughTheGateAndWaitsOutAnotherStationsBulkRun) {
    Opened& o = *mine;
    Opened& bulk = *other;
    PgTable& t = o.t;
    OneWrite write{o.locks, t, 150};
    auto add = [&] { return t.insert(im(image('a')), keys({}), r); };
    auto put = [&] { return t.update(r, im(image('b')), keys({}), found); };
    auto del = [&] { return t.remove(r, found); };

    // An add, a rewrite and a delete: one round trip each once their
    // statements are prepared (the first pass), committed.
    const std::pair<const char*, std::function<Status()>> writes[] = {{"add", add}, {"rewrite", put}, {"delete", del}};
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& [what, statement] : writes) {
            uint64_t before = o.s->conn.round_trips();
            ASSERT_EQ(write(statement).code, 0) << what;
            if (pass) {
                EXPECT_EQ(o.s->conn.round_trips() - before, 1u) << what;
            }
            EXPECT_FALSE(o.s->conn.in_transaction()) << what;
        }
    }
    ASSERT_EQ(bulk.t.count(n, at).code, 0);
    EXPECT_EQ(n, 0) << "another session saw the add and the delete committed";
    // A duplicate in a write of its own draws no record number.
    ASSERT_EQ(write(add).code, 0);
    int64_t next = 0, after = 0;
    ASSERT_EQ(t.next_recno(next).code, 0);
    EXPECT_EQ(write([&] { return t.insert(im(image('c')), keys({{unique_key, "U"}}), r); }).code, 0);
    EXPECT_EQ(write([&] { return t.insert(im(image('c')), keys({{unique_key, "U"}}), r); }).code,
              err::DUPLICATE_KEY);
    ASSERT_EQ(t.next_recno(after).code, 0);
    EXPECT_EQ(after, next + 1);

    // Another station's bulk run has the file: every write waits as long as
    // it is told, then fails 32 with nothing of it stored.
    bool records_held = false;
    ASSERT_EQ(bulk.locks.lock_file(0, {}, records_held), backend::LockManager::Result::ok);
    ASSERT_EQ(t.count(n, at).code, 0);
    const int64_t had = n;
    for (bool one : {true, false}) {
        for (const auto& [what, statement] : writes) {
            const int64_t t0 = platform::monotonic_ms();
            Status st = write(statement, one);
            const int64_t waited = platform::monotonic_ms() - t0;
            EXPECT_EQ(st.code, err::FILE_LOCKED) << what << " " << one << ": " << st.detail;
            EXPECT_NE(st.detail.find("TRACK.dat: locked by another station"), std::string::npos) << st.detail;
            EXPECT_GE(waited, 150) << what;
            EXPECT_LT(waited, 5000) << what;
            EXPECT_FALSE(o.s->conn.in_transaction()) << what;
        }
    }
    ASSERT_EQ(t.count(n, at).code, 0);
    EXPECT_EQ(n, had);
    // The file's own bulk run is not held up by these tries, and once it
    // ends a waiting write goes through.
    std::thread ends([&] {
        platform::sleep_ms(200);
        bulk.locks.unlock_file({});
    });
    write.wait_ms = 10000;
    const int64_t t0 = platform::monotonic_ms();
    Status st = write(add);
    EXPECT_EQ(st.code, 0) << st.detail;
    EXPECT_GE(platform::monotonic_ms() - t0, 150);
    ends.join();
    ASSERT_EQ(t.count(n, at).code, 0);
    EXPECT_EQ(n, had + 1);
    // And while a write is under way the other station's bulk run cannot start.
    ASSERT_EQ(o.locks.enter_write(0), backend::LockManager::Result::ok);
    ASSERT_EQ(t.begin(0).code, 0);
    EXPECT_EQ(bulk.locks.lock_file(0, {}, records_held), backend::LockManager::Result::busy);
    ASSERT_EQ(t.commit(0).code, 0);
    o.locks.leave_write();
    EXPECT_EQ(bulk.locks.lock_file(0, {}, records_held), backend::LockManager::Result::ok);
    bulk.locks.unlock_file({});
}

TEST_F(PgWriteTest, APutOrDeleteTakesItsRecordsLockInItsOwnRoundTripAndWaitsOutAHold) {
    Opened& o = *mine;
    PgTable& t = o.t;
    OneWrite write{o.locks, t, 150};
    ASSERT_EQ(write([&] { return t.insert(im(image('a')), keys({}), r); }).code, 0);
    auto put = [&] { return t.update(r, im(image('b')), keys({}), found); };
    auto del = [&] { return t.remove(r, found); };
    const std::pair<const char*, std::function<Status()>> writes[] = {{"rewrite", put}, {"delete", del}};
    using LR = backend::LockManager::Result;

    // Held by another station: refused after the wait, as a hold would be,
    // in a write of one statement or of several; nothing written.
    ASSERT_EQ(other->locks.hold(r, 0), LR::ok);
    for (bool one : {true, false}) {
        for (const auto& [what, statement] : writes) {
            const int64_t t0 = platform::monotonic_ms();
            Status st = write(statement, one, r);
            EXPECT_EQ(st.code, err::RECORD_HELD) << what << " " << one << ": " << st.detail;
            EXPECT_NE(st.detail.find("TRACK.dat: record " + std::to_string(r) + " is held by another station"),
                      std::string::npos)
                << st.detail;
            EXPECT_GE(platform::monotonic_ms() - t0, 150) << what;
            EXPECT_FALSE(o.s->conn.in_transaction()) << what;
        }
    }
    RowSet rows;
    ASSERT_EQ(t.get(r, rows, found).code, 0);
    ASSERT_TRUE(found);
    EXPECT_EQ(rows[0].image, image('a'));
    // The same while the other station's bulk run has the file.
    other->locks.release(r);
    bool records_held = false;
    ASSERT_EQ(other->locks.lock_file(0, {}, records_held), LR::ok);
    EXPECT_EQ(write(put, true, r).code, err::RECORD_HELD);
    other->locks.unlock_file({});

    // Free: one round trip (once prepared), and while the write is under
    // way the record is not to be had elsewhere.
    for (int pass = 0; pass < 2; ++pass) {
        uint64_t before = o.s->conn.round_trips();
        ASSERT_EQ(write(put, true, r).code, 0);
        if (pass) {
            EXPECT_EQ(o.s->conn.round_trips() - before, 1u);
        }
    }
    ASSERT_EQ(o.locks.hold_for_write(r, 0), LR::ok);
    ASSERT_EQ(o.locks.enter_write(0), LR::ok);
    ASSERT_EQ(t.begin(0).code, 0);
    EXPECT_EQ(other->locks.hold(r, 0), LR::busy) << "taken with the transaction";
    ASSERT_EQ(t.commit(0).code, 0);
    o.locks.leave_write();
    o.locks.release_for_write(r);
    ASSERT_EQ(other->locks.hold(r, 0), LR::ok) << "gone with it";
    // A hold released while the write waits lets it through.
    std::thread lets_go([&] {
        platform::sleep_ms(200);
        other->locks.release(r);
    });
    write.wait_ms = 10000;
    Status st = write(del, true, r);
    EXPECT_EQ(st.code, 0) << st.detail;
    EXPECT_TRUE(found);
    lets_go.join();
    ASSERT_EQ(other->t.count(n, at).code, 0);
    EXPECT_EQ(n, 0);
}

TEST_F(PgTableTest, ALostConnectionFailsTheWriteWithTheServerNamed) {
    auto s = session(schema);
    Opened o(s, d, "TRACK.dat");
    ASSERT_EQ(o.create().code, 0);
    pg::Params pid;
    pid.int4(s->conn.backend_pid());
    ASSERT_TRUE(db.exec("SELECT pg_terminate_backend($1)", pid).ok());
    int64_t r = 0;
    Status st;
    for (int i = 0; i < 50 && (st = o.t.insert(im(image('q')), keys({}), r)).code == 0; ++i) usleep(20000);
    EXPECT_EQ(st.code, err::UNKNOWN_DOS_ERROR);
    EXPECT_NE(st.detail.find("connection lost"), std::string::npos) << st.detail;
    EXPECT_NE(st.detail.find("TRACK.dat"), std::string::npos) << st.detail;
    // The open file's session is not made again behind the store's back.
    EXPECT_EQ(o.t.insert(im(image('q')), keys({}), r).code, err::UNKNOWN_DOS_ERROR);
}

}  // namespace
}  // namespace kova::test
