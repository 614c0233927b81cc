// kova-admin migrate as a real program: a site moved from SQLite files to
// the private PostgreSQL cluster, on to another schema and back, with every
// record number, image, memo and tag kept and the keys working at each
// place; a migration refused while a station (a real second process) has a
// file open; targets refused and failures that leave the site where it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <map>
#include <string>
#include <vector>

#include "e2e/run_process.h"
#include "e2e/station_process.h"
#include "model/declarations.h"
#include "records/pg_env.h"
#include "records/store.h"
#include "site_fixture.h"

namespace fs = std::filesystem;
using namespace kova;

namespace {


// What a failed or refused migration must leave alone: the directory's
// entries but SQLite's passing ones (a log, its index), the site file, and
// the records of every file.
struct SiteState {
    std::vector<std::string> names;
    std::string site_file;
    SiteImage records;
    bool operator==(const SiteState&) const = default;
};
SiteState state_of(const std::string& dir, bool with_records = true) {
    SiteState s;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        auto ends = [&](const std::string& tail) {
            return name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
        };
        if (!ends("-wal") && !ends("-shm")) s.names.push_back(name);
    }
    std::sort(s.names.begin(), s.names.end());
    s.site_file = fs::exists(dir + "/KOVA.conf") ? slurp(dir + "/KOVA.conf") : "(none)";
    if (with_records) s.records = site_image(dir);
    return s;
}
void PrintTo(const SiteState& s, std::ostream* os) {
    *os << ::testing::PrintToString(s.names) << " site file: " << s.site_file;
}

// The folders under DIR/MIGRATED, oldest first.
std::vector<std::string> migrated_folders(const std::string& dir) {
    std::vector<std::string> out;
    if (!fs::exists(dir + "/MIGRATED")) return out;
    for (const auto& e : fs::directory_iterator(dir + "/MIGRATED")) out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
}


class Migrate : public ::testing::Test {
protected:
    TempDir tmp;
    std::string site = tmp / "site";
    std::vector<std::string> schemas;

    std::string new_schema() {
        schemas.push_back(test::unique_schema_name("migrate"));
        return schemas.back();
    }
    void TearDown() override {
        set_data_directory("");
        for (const std::string& s : schemas) test::drop_schemas({s});
    }
    static std::string to_pg() { return "postgresql:" + test::pg_tcp_conninfo(); }
};

// ------------------------------------------------------------ the round trip

TEST_F(Migrate, ASiteGoesToPostgresqlOnToAnotherSchemaAndBackWithEveryRecordKept) {
    KOVA_SKIP_WITHOUT_PG();
    make_rich_site(site);
    const SiteImage before = site_image(site);
    ASSERT_EQ(before.at("TRACK.dat").size(), 59u);
    const std::string first = new_schema(), second = new_schema();

    // 1. SQLite files -> PostgreSQL.
    Outcome m = admin({"migrate", site, "--to", to_pg(), "--schema", first});
    ASSERT_EQ(m.code, 0) << m.err << m.out;
    EXPECT_TRUE(has(m.out, "TRACK.dat     59 records copied and compared")) << m.out;
    EXPECT_TRUE(has(m.out, "now keeps its data in PostgreSQL (schema " + first + ")")) << m.out;
    EXPECT_FALSE(has(m.out + m.err, "passfile")) << "the connection string is not shown";
    EXPECT_TRUE(has(slurp(site + "/KOVA.conf"), "schema = " + first));
    EXPECT_FALSE(fs::exists(site + "/.migrate-staging"));
    EXPECT_FALSE(any_data_file(site));
    // The old files are kept aside whole, and still open as a site of their own.
    auto aside = migrated_folders(site);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(site_image(aside[0]), before);
    EXPECT_EQ(site_image(site), before);   // now read from PostgreSQL
    Outcome check = admin({"check", site});
    EXPECT_EQ(check.code, 0) << check.out << check.err;

    // The keys work at the new place: a tag found by its key, a problem by
    // its number (DataFiles of their own: they take the site as it is now).
    set_data_directory(site);
    {
        DataFile tf(decl::TF_, &TF_.RECORD, nullptr);
        tf.open_shared();
        TF_.clear();
        TF_.USR = 7;
        TF_.TBL = -2;
        TF_.PTR = 13;
        tf.get(TF__Buffer::PTRKEY);
        EXPECT_EQ(errorcode(), 0) << error_detail();
        EXPECT_EQ(tf.pointer(), 3);
        DataFile tra(decl::TRA, &TRA.RECORD, TRA.MEMO.data());
        tra.open_shared();
        TRA.clear();
        TRA.DOC_NUMBER = 500;
        tra.get(TRA_Buffer::DOC_KEY);
        EXPECT_EQ(errorcode(), 0) << error_detail();
        EXPECT_EQ(tra.pointer(), 61);
        CLRERR();
    }
    set_data_directory("");

    // 2. PostgreSQL -> another schema.
    m = admin({"migrate", site, "--to", to_pg(), "--schema", second});
    ASSERT_EQ(m.code, 0) << m.err << m.out;
    EXPECT_TRUE(has(m.out, "stays in PostgreSQL (schema " + first + ")")) << m.out;
    EXPECT_TRUE(has(slurp(site + "/KOVA.conf"), "schema = " + second));
    aside = migrated_folders(site);
    ASSERT_EQ(aside.size(), 2u);
    EXPECT_TRUE(has(slurp(aside[1] + "/KOVA.conf"), "schema = " + first)) << "the old site file is kept";
    EXPECT_EQ(site_image(site), before);

    // 3. Back to SQLite files, past an old data file left in the directory
    // (a PostgreSQL site does not use it; it is moved aside, byte for byte).
    spit(site + "/TRACK.dat", "left over");
    m = admin({"migrate", site, "--to", "sqlite"});
    ASSERT_EQ(m.code, 0) << m.err << m.out;
    EXPECT_TRUE(has(m.out, "now keeps its data in SQLite files")) << m.out;
    EXPECT_FALSE(fs::exists(site + "/KOVA.conf"));
    aside = migrated_folders(site);
    ASSERT_EQ(aside.size(), 3u);
    EXPECT_EQ(slurp(aside[2] + "/TRACK.dat"), "left over");
    EXPECT_TRUE(has(slurp(aside[2] + "/KOVA.conf"), "schema = " + second));
    EXPECT_EQ(site_image(site), before);
    check = admin({"check", site});
    EXPECT_EQ(check.code, 0) << check.out << check.err;

    // Record numbers are never given twice: the next problem comes after the highest.
    set_data_directory(site);
    DataFile tra(decl::TRA, &TRA.RECORD, TRA.MEMO.data());
    tra.open_shared();
    TRA.clear();
    TRA.DOC_NUMBER = 900;
    tra.add();
    EXPECT_EQ(errorcode(), 0) << error_detail();
    EXPECT_EQ(tra.pointer(), 62);
    tra.close();
    CLRERR();
    set_data_directory("");

    // A schema that holds the site's records already is no target: refused,
    // the site left as it is.
    const SiteState entries = state_of(site);
    m = admin({"migrate", site, "--to", to_pg(), "--schema", first});
    EXPECT_EQ(m.code, 1) << m.out;
    EXPECT_TRUE(has(m.err, "at the target holds")) << m.err;
    EXPECT_TRUE(has(m.err, "nothing migrated")) << m.err;
    EXPECT_EQ(state_of(site), entries);
}

// The numbers of records deleted at the source, and numbers passed over
// there, are never given again at the target; a gap of a billion numbers is
// passed over at once.
TEST_F(Migrate, TheSourcesNextRecordNumberGoesWithTheSiteBothWays) {
    KOVA_SKIP_WITHOUT_PG();
    make_rich_site(site);
    set_data_directory(site);
    {
        DataFile tra(decl::TRA, &TRA.RECORD, TRA.MEMO.data());
        tra.open_exclusive();
        ASSERT_EQ(errorcode(), 0) << error_detail();
        tra.get(LONG{61});   // the highest record goes
        tra.del();
        tra.raise_next_record_number(1000000000);
        TRA.clear();
        TRA.DOC_NUMBER = 901;
        tra.add();
        ASSERT_EQ(tra.pointer(), 1000000000);
        tra.raise_next_record_number(2000000000);   // numbers given and never used
        ASSERT_EQ(errorcode(), 0) << error_detail();
        DataFile tf(decl::TF_, &TF_.RECORD, nullptr);
        tf.open_exclusive();
        tf.get(LONG{3});
        tf.del();
        ASSERT_EQ(errorcode(), 0) << error_detail();
    }
    set_data_directory("");
    std::map<std::string, LONG> before;
    for (const FileDecl* d : all_files()) before[d->external_name()] = next_number_of(site, *d);
    set_data_directory("");
    ASSERT_EQ(before.at("TRACK.dat"), 2000000000);
    ASSERT_EQ(before.at("TagFile_.DAT"), 4);
    const SiteImage records = site_image(site);

    for (const std::vector<std::string>& args : {std::vector<std::string>{"migrate", site, "--to", to_pg(), "--schema",
                                                                          new_schema()},
                                                 {"migrate", site, "--to", "sqlite"}}) {
        SCOPED_TRACE(args[3].substr(0, 10));
        Outcome m = admin(args);
        ASSERT_EQ(m.code, 0) << m.err << m.out;
        EXPECT_EQ(site_image(site), records);
        for (const FileDecl* d : all_files())
            EXPECT_EQ(next_number_of(site, *d), before.at(d->external_name())) << d->external_name();
        set_data_directory("");
    }
    set_data_directory(site);
    DataFile tra(decl::TRA, &TRA.RECORD, TRA.MEMO.data());
    tra.open_shared();
    TRA.clear();
    TRA.DOC_NUMBER = 902;
    tra.add();
    EXPECT_EQ(errorcode(), 0) << error_detail();
    EXPECT_EQ(tra.pointer(), 2000000000);
    tra.close();
    CLRERR();
    set_data_directory("");
}

// ------------------------------------------------------------ stations

TEST_F(Migrate, IsRefusedWhileAStationHasAFileOpenAndRunsOnceItHasGone) {
    KOVA_SKIP_WITHOUT_PG();
    ASSERT_EQ(admin({"demo", site}).code, 0);
    const SiteImage before = site_image(site);
    const std::string schema = new_schema();
    struct Step {
        const FileDecl& held;
        std::vector<std::string> args;
    };
    const Step steps[] = {
        {decl::TRA, {"migrate", site, "--to", to_pg(), "--schema", schema}},   // from SQLite files
        {decl::CLI, {"migrate", site, "--to", "sqlite"}},                     // from PostgreSQL
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.args[3] == "sqlite" ? "from PostgreSQL" : "from SQLite files");
        const SiteState entries = state_of(site);
        {
            StationHoldingFile station(site, s.held);
            ASSERT_TRUE(station.ok());
            Outcome m = admin(s.args);
            EXPECT_EQ(m.code, 1) << m.out;
            EXPECT_TRUE(has(m.err, s.held.external_name() + " is open at another station")) << m.err;
            EXPECT_TRUE(has(m.err, "nothing migrated")) << m.err;
            EXPECT_EQ(state_of(site), entries);
        }
        Outcome m = admin(s.args);
        ASSERT_EQ(m.code, 0) << m.err;
        EXPECT_EQ(site_image(site), before);
    }
}

// ------------------------------------------------------------ refusals

TEST_F(Migrate, TargetsThatAreNoneOrMalformedAreRefusedWithNothingChanged) {
    ASSERT_EQ(admin({"demo", site}).code, 0);
    const SiteState entries = state_of(site);
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string says;
    };
    const Case cases[] = {
        {{"--to", "sqlite"}, 1, "SQLite files already; nothing to do"},
        {{"--to", "postgresql:host=db1 password=hunter2"}, 1, "a password does not belong"},
        {{"--to", "postgresql:postgresql://kova:hunter2@db1/kova"}, 1, "a password does not belong"},
        {{"--to", "postgresql:"}, 1, "needs a connection string"},
        {{"--to", "mysql:db1"}, 1, "database is \"sqlite\" or \"postgresql:\""},
        {{"--to", "postgresql:host=db1", "--schema", "Bad-Name"}, 1, "a schema name is lower-case"},
        {{"--to", "sqlite", "--schema", "kova"}, 1, "schema needs database = postgresql"},
        {{"--to", "postgresql:host=db1\nschema = other"}, 1, "take one line each"},
        {{}, 2, "say where to"},
        {{"--to"}, 2, "--to needs a value"},
        {{"--to", "sqlite", "--to", "sqlite"}, 2, "--to given twice"},
        {{"--to", "sqlite", "--force"}, 2, "unknown option '--force'"},
        {{"--to", "sqlite", "other"}, 2, "too many arguments"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"migrate", site};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(::testing::PrintToString(args));
        Outcome m = admin(args);
        EXPECT_EQ(m.code, c.code) << m.out << m.err;
        EXPECT_TRUE(has(m.err, c.says)) << m.err;
        EXPECT_FALSE(has(m.out + m.err, "hunter2")) << "a password is never repeated";
        EXPECT_EQ(state_of(site), entries);
    }
    Outcome m = admin({"migrate", "--to", "sqlite"});
    EXPECT_EQ(m.code, 2);
    EXPECT_TRUE(has(m.err, "the data directory DIR is missing")) << m.err;
    m = admin({"migrate", tmp / "none", "--to", "sqlite"});
    EXPECT_EQ(m.code, 1);
}

TEST_F(Migrate, ADamagedSourceOrAnUnreachableTargetLeavesTheSiteWhereItWas) {
    ASSERT_EQ(admin({"demo", site}).code, 0);
    // No server listens on port 1: the target cannot be reached.
    const std::string nowhere = "postgresql:host=127.0.0.1 port=1 dbname=kova connect_timeout=5";
    {
        const SiteState entries = state_of(site);
        Outcome m = admin({"migrate", site, "--to", nowhere});
        EXPECT_EQ(m.code, 1) << m.out;
        EXPECT_TRUE(has(m.err, "127.0.0.1")) << "the server is named: " << m.err;
        EXPECT_EQ(state_of(site), entries);
        EXPECT_EQ(admin({"check", site}).code, 0);
    }
    // A data file that is not one (garbage where CLIENTS.dat should be).
    spit(site + "/CLIENTS.dat", std::string(4096, 'x'));
    const SiteState entries = state_of(site, false);
    Outcome m = admin({"migrate", site, "--to", nowhere});
    EXPECT_EQ(m.code, 1) << m.out;
    EXPECT_TRUE(has(m.err, "CLIENTS.dat")) << m.err;
    EXPECT_TRUE(has(m.err, "nothing migrated")) << m.err;
    EXPECT_EQ(state_of(site, false), entries);
    EXPECT_EQ(slurp(site + "/CLIENTS.dat"), std::string(4096, 'x'));
}

}  // namespace
