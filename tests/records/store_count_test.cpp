// The record count the file keeps: right after every writer's commit
// (another connection, another process, a bulk run), checked by the file
// check, and mended by a rebuild; files without it are still counted right.
#include <sqlite3.h>

#include <string>
#include <vector>

#include "store_fixture.h"

using namespace kova;
using kova::test::spawn;
using kova::test::StoreTest;
using kova::test::wait_child;

namespace {

struct Station {
    TRA_Buffer buf;
    DataFile f{decl::TRA, &buf.RECORD, buf.MEMO.data()};
    void add(LONG doc) {
        f.clear_buffer();
        buf.DOC_NUMBER = doc;
        f.add();
        EXPECT_EQ(errorcode(), 0) << error_detail();
    }
    void del(LONG recno) {
        f.get(recno);
        f.del();
        EXPECT_EQ(errorcode(), 0) << error_detail();
    }
};

void sql_on(const std::string& p, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
    char* msg = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg), SQLITE_OK) << (msg ? msg : "");
    sqlite3_free(msg);
    sqlite3_close(db);
}

bool any_mentions(const std::vector<std::string>& findings, const std::string& what) {
    for (const std::string& s : findings)
        if (s.find(what) != std::string::npos) return true;
    return false;
}

}  // namespace

TEST_F(StoreTest, TheKeptRecordCountFollowsEveryWriter) {
    fresh(decl::TRA).close();
    Station a, b;
    a.f.open_shared();
    b.f.open_shared();
    for (LONG d = 1; d <= 10; ++d) a.add(d);
    EXPECT_EQ(a.f.records(), 10);
    EXPECT_EQ(b.f.records(), 10);
    b.add(11);
    b.del(3);
    b.del(4);
    EXPECT_EQ(a.f.records(), 9) << "another connection's commits are counted at once";
    pid_t child = spawn([] {
        Station s;
        s.f.open_shared();
        for (LONG d = 100; d < 103; ++d) s.add(d);
        return errorcode() == 0 ? 0 : 1;
    });
    ASSERT_EQ(wait_child(child), 0);
    EXPECT_EQ(a.f.records(), 12) << "another process's commits are counted at once";
    // a bulk run: counted by its own station at once, by others at its flush
    a.f.stream();
    for (LONG d = 200; d < 204; ++d) a.add(d);
    EXPECT_EQ(a.f.records(), 16);
    EXPECT_EQ(b.f.records(), 12);
    a.f.flush();
    ASSERT_EQ(errorcode(), 0);
    EXPECT_EQ(b.f.records(), 16);
    a.f.close();
    b.f.close();
    EXPECT_TRUE(check_data_file(decl::TRA, path("TRACK.dat")).empty());
}

TEST_F(StoreTest, AWrongOrMissingRecordCountIsFoundAndRebuilt) {
    KOVA_SQLITE_ONLY("the count kept in the file, edited by hand");
    DataFile& f = fresh(decl::TRA);
    Station s;
    for (LONG d = 1; d <= 6; ++d) {
        f.clear_buffer();
        TRA.DOC_NUMBER = d;
        f.add();
    }
    f.close();
    const std::string p = path("TRACK.dat");

    struct Case {
        const char* what;
        const char* sql;
        const char* finding;   // "" when the file is sound as it is
    } cases[] = {
        {"a count gone wrong", "UPDATE kova_count SET n = 99", "record count"},
        {"a count of two rows", "INSERT INTO kova_count VALUES(6)", "record count"},
        {"a trigger missing", "DROP TRIGGER kova_count_del", "record count"},
        // a file made before the count was kept: sound, counted by walking
        {"no count kept", "DROP TRIGGER kova_count_add; DROP TRIGGER kova_count_del; DROP TABLE kova_count", ""},
    };
    LONG want = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sql_on(p, c.sql);
        auto findings = check_data_file(decl::TRA, p);
        if (*c.finding) EXPECT_TRUE(any_mentions(findings, c.finding)) << (findings.empty() ? "" : findings[0]);
        else EXPECT_TRUE(findings.empty()) << findings[0];
        // whatever state the count is in, the store's count is right
        s.f.open_shared();
        ASSERT_EQ(errorcode(), 0) << error_detail();
        if (c.finding[0] == 0 || std::string(c.what) == "a trigger missing") {
            EXPECT_EQ(s.f.records(), want);
            s.add(100 + want);
            s.del(1 + (want - 6));   // record numbers 1, 2, ... in turn
            EXPECT_EQ(s.f.records(), want);
        }
        s.f.close();
        s.f.rebuild_keys();
        ASSERT_EQ(errorcode(), 0) << error_detail();
        EXPECT_EQ(s.f.records(), want);
        s.add(200 + want);
        ++want;
        EXPECT_EQ(s.f.records(), want);
        s.f.close();
        findings = check_data_file(decl::TRA, p);
        EXPECT_TRUE(findings.empty()) << findings[0];
    }
}
