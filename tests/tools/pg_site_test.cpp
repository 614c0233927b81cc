// kova-admin's commands on a site whose data files are kept in a schema of
// the private PostgreSQL cluster (KOVA.conf in the data directory): demo
// fills it and refuses a second time, check reads it, check --repair and
// rebuild work on it and refuse while a station (a real second process)
// has a file open; no data file ever appears in the directory. backup and
// restore (whole SQLite files) refuse and name export and import, which
// carry the site into a new schema.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/run_process.h"
#include "model/declarations.h"
#include "records/pg_env.h"
#include "site_fixture.h"

namespace fs = std::filesystem;
using namespace kova;

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class PgSite : public ::testing::Test {
protected:
    TempDir tmp;
    std::string site = tmp / "site";
    std::string schema;

    void SetUp() override {
        KOVA_SKIP_WITHOUT_PG();
        schema = test::unique_schema_name("admin");
        fs::create_directories(site);
        spit(site + "/KOVA.conf", "database = postgresql:" + test::pg_tcp_conninfo() + "\nschema = " + schema + "\n");
    }
    void TearDown() override {
        set_data_directory("");
        if (schema.empty()) return;
        pg::Connection c;
        // The name is made by the fixture, never outside input.
        if (c.connect(test::pg_socket_conninfo())) c.exec("DROP SCHEMA IF EXISTS " + schema + " CASCADE");
    }
};

TEST_F(PgSite, BackupAndRestoreAreRefusedAndAnExportImportedIntoANewSchemaIsTheSite) {
    ASSERT_EQ(admin({"demo", site}).code, 0);
    for (const char* command : {"backup", "restore"}) {
        SCOPED_TRACE(command);
        Outcome r = admin({command, site});
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_TRUE(has(r.err, "keeps its data files in PostgreSQL (schema " + schema + ")")) << r.err;
        EXPECT_TRUE(has(r.err, "kova-admin export")) << r.err;
        EXPECT_TRUE(has(r.err, "nothing was changed")) << r.err;
        EXPECT_FALSE(fs::exists(site + "/BACKUP"));
    }
    // What the message offers instead: an export, imported into a new schema.
    const std::string out = tmp / "export", copy = tmp / "copy";
    Outcome r = admin({"export", site, "--json", "--out", out});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string second = test::unique_schema_name("admin");
    fs::create_directories(copy);
    spit(copy + "/KOVA.conf", "database = postgresql:" + test::pg_tcp_conninfo() + "\nschema = " + second + "\n");
    r = admin({"import", copy, "--json", "--from", out});
    EXPECT_EQ(r.code, 0) << r.err;
    for (const FileDecl* d : all_files()) EXPECT_EQ(records_of(copy, *d), records_of(site, *d)) << d->external_name();
    set_data_directory("");
    pg::Connection c;
    if (c.connect(test::pg_socket_conninfo())) c.exec("DROP SCHEMA IF EXISTS " + second + " CASCADE");
}

}  // namespace
