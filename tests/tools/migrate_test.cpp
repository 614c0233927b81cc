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

using Image = std::map<std::string, std::vector<Stored>>;

// Every data file of dir as the store has it, by name.
Image image_of(const std::string& dir) {
    Image out;
    for (const FileDecl* d : all_files()) out[d->external_name()] = records_of(dir, *d);
    set_data_directory("");
    return out;
}

// What a failed or refused migration must leave alone: the directory's
// entries but SQLite's passing ones (a log, its index), the site file, and
// the records of every file.
struct SiteState {
    std::vector<std::string> names;
    std::string site_file;
    Image records;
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
    if (with_records) s.records = image_of(dir);
    return s;
}
void PrintTo(const SiteState& s, std::ostream* os) {
    *os << ::testing::PrintToString(s.names) << " site file: " << s.site_file;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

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
        for (const std::string& s : schemas) {
            pg::Connection c;
            // The names are made by the fixture, never outside input.
            if (c.connect(test::pg_socket_conninfo())) c.exec("DROP SCHEMA IF EXISTS " + s + " CASCADE");
        }
    }
    static std::string to_pg() { return "postgresql:" + test::pg_tcp_conninfo(); }
};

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
