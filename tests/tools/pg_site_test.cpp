// kova-admin's commands on a site whose data files are kept in a schema of
// the private PostgreSQL cluster (KOVA.conf in the data directory): demo
// fills it and refuses a second time, check reads it, check --repair and
// rebuild work on it and refuse while a station (a real second process)
// has a file open; no data file ever appears in the directory. backup
// writes SQLite files of the usual backup layout, which check and restore
// into an SQLite site like any backup; restore puts a backup back into the
// database, refused while a station has a file open, finished by a rerun
// when it was killed on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>

#include "e2e/run_process.h"
#include "e2e/station_process.h"
#include "model/declarations.h"
#include "records/pg_env.h"
#include "site_fixture.h"

namespace fs = std::filesystem;
using namespace kova;

namespace {


class PgSite : public ::testing::Test {
protected:
    TempDir tmp;
    std::string site = tmp / "site";
    std::string schema;

    // Whether the database has a schema of this name.
    static bool schema_there(const std::string& name) {
        pg::Connection c;
        if (!c.connect(test::pg_socket_conninfo())) return false;
        pg::Result r = c.exec("SELECT to_regnamespace($1) IS NOT NULL", pg::Params().text(name), false);
        return r.ok() && r.rows() == 1 && r.bytes(0, 0) == "t";
    }


    void SetUp() override {
        KOVA_SKIP_WITHOUT_PG();
        schema = test::unique_schema_name("admin");
        fs::create_directories(site);
        spit(site + "/KOVA.conf", test::pg_site_text(schema));
    }
    void TearDown() override {
        set_data_directory("");
        if (schema.empty()) return;
        test::drop_schemas({schema, schema + "__restore", schema + "_2", schema + "_2__restore"});
    }
};

TEST_F(PgSite, DemoCheckRepairAndRebuildWorkOnTheDatabase) {
    Outcome r = admin({"check", site});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(has(r.err, "no KOVA data files")) << r.out << r.err;

    r = admin({"demo", site});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(any_data_file(site));
    EXPECT_TRUE(fs::exists(site + "/PROB.HLP") && fs::exists(site + "/BACKUP.BAT")) << "help and scripts stay in DIR";
    EXPECT_EQ(records_of(site, decl::TRA).size(), 60u);

    r = admin({"demo", site});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(has(r.err, "already holds data files (TRCODE.dat, TRACK.dat")) << r.err;

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"check", site}, {"check", "--repair", site}}) {
        SCOPED_TRACE(args[1]);
        r = admin(args);
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        EXPECT_TRUE(has(r.out, "TRACK.dat     ok, 60 records")) << r.out;
        EXPECT_TRUE(has(r.out, "TagFile_.DAT  ok, 0 records")) << r.out;
        EXPECT_TRUE(has(r.out, "No damage found.")) << r.out;
    }

    r = admin({"rebuild", site});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "TRACK.dat     keys rebuilt, 60 records")) << r.out;
    EXPECT_TRUE(has(r.out, "All keys rebuilt.")) << r.out;
    {
        StationHoldingFile station(site, decl::CLI);
        ASSERT_TRUE(station.ok());
        r = admin({"rebuild", site});
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_TRUE(has(r.err, "CLIENTS.dat is open at another station")) << r.err;
    }
    EXPECT_EQ(admin({"check", site}).code, 0);
    EXPECT_FALSE(any_data_file(site));
}


// A record damaged on the server (written by hand: no station writes one)
// is named by the check, moved aside by the repair into the file's
// quarantine table, and listed there by every later check.
TEST_F(PgSite, ADamagedRecordIsMovedAsideIntoTheQuarantineTableAndListedThere) {
    ASSERT_EQ(admin({"demo", site}).code, 0);
    std::string quarantine;
    {
        pg::Connection c;
        ASSERT_TRUE(c.connect(test::pg_socket_conninfo()));
        // The schema's name is made by the fixture, never outside input.
        pg::Result id = c.exec("SELECT id::text FROM " + schema + ".kova_files WHERE name = 'TRACK.dat'", pg::Params(),
                               false);
        ASSERT_TRUE(id.ok() && id.rows() == 1);
        const std::string n(id.bytes(0, 0));
        quarantine = schema + ".quarantine_" + n;
        ASSERT_TRUE(c.exec("UPDATE " + schema + ".data_" + n + " SET image = substr(image, 1, 300) WHERE recno = 7").ok());
    }
    Outcome r = admin({"check", site});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_TRUE(has(r.out, "record 7")) << r.out;

    r = admin({"check", "--repair", site});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "record 7 (image of 300 bytes, not 555): moved aside into " + quarantine)) << r.out;

    r = admin({"check", site});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "TRACK.dat     ok, 59 records")) << r.out;
    EXPECT_TRUE(has(r.out, "kept in " + quarantine + ": record 7 (image of 300 bytes, not 555), moved aside 20")) << r.out;
    EXPECT_TRUE(has(r.out, " UTC\n")) << r.out;
    EXPECT_FALSE(any_data_file(site));
}

// The backups under a parent folder, by name.
std::vector<std::string> backups_in(const std::string& parent) {
    std::vector<std::string> out;
    if (fs::exists(parent))
        for (const auto& e : fs::directory_iterator(parent)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(PgSite, ABackupIsOfSqliteFilesThatCheckAndRestoreIntoAnSqliteSiteWithEveryRecordKept) {
    make_rich_site(site);
    // The highest problem deleted: the copy must not give its number again.
    set_data_directory(site);
    LONG next_number = 0;
    {
        DataFile& tra = open_for_writing(decl::TRA);
        tra.set();
        tra.previous();
        ASSERT_EQ(errorcode(), 0) << error_detail();
        tra.del();
        ASSERT_EQ(errorcode(), 0) << error_detail();
        next_number = tra.next_record_number();
        tra.close();
        CLRERR();
    }
    ASSERT_GT(next_number, 1);
    const SiteImage before = site_image(site);

    Outcome r = admin({"backup", site});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(has(r.out, "kept in PostgreSQL")) << r.out;
    const auto made = backups_in(site + "/BACKUP");
    ASSERT_EQ(made.size(), 1u);
    const std::string folder = site + "/BACKUP/" + made[0];
    EXPECT_TRUE(has(r.out, "Backup complete: " + folder)) << r.out;
    // Only the copies and the manifest: self-contained files, nothing of the fill left.
    std::vector<std::string> expected{"MANIFEST"};
    for (const FileDecl* d : all_files()) expected.push_back(d->external_name());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(backups_in(folder), expected);
    for (const FileDecl* d : all_files()) EXPECT_EQ(slurp(folder + "/" + d->external_name()).substr(0, 15), "SQLite format 3");

    // Changes after the backup are not in it.
    set_data_directory(site);
    DataFile& tra = open_for_writing(decl::TRA);
    tra.get(LONG{1});
    ASSERT_EQ(errorcode(), 0) << error_detail();
    tra.del();
    tra.close();
    CLRERR();

    // The backup as any other: listed, checked, and restored into an SQLite site.
    r = admin({"backups", site});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(has(r.out, folder + "  " + std::to_string(all_files().size()) + " data files")) << r.out;
    r = admin({"check", folder});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    const std::string local = tmp / "local";
    fs::create_directories(local);
    r = admin({"restore", local, folder});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    for (const FileDecl* d : all_files()) {
        EXPECT_TRUE(fs::exists(local + "/" + d->external_name())) << d->external_name();
        EXPECT_EQ(records_of(local, *d), before.at(d->external_name())) << d->external_name();
    }
    EXPECT_NE(records_of(site, decl::TRA), before.at(decl::TRA.external_name()));
    r = admin({"check", local});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    set_data_directory(local);
    DataFile& restored = file(decl::TRA);
    restored.open_exclusive();
    ASSERT_EQ(errorcode(), 0) << error_detail();
    EXPECT_EQ(restored.next_record_number(), next_number);
    restored.close();
}

TEST_F(PgSite, ABackupRunsBesideAStationAndFailsWholeWhenAFileIsTakenExclusively) {
    ASSERT_EQ(admin({"demo", site}).code, 0);
    {
        // A station that has a file open shared: the backup runs beside it.
        StationHoldingFile station(site, decl::TRA);
        ASSERT_TRUE(station.ok());
        Outcome r = admin({"backup", site});
        EXPECT_EQ(r.code, 0) << r.err;
    }
    ASSERT_EQ(backups_in(site + "/BACKUP").size(), 1u);
    // A file that another process holds exclusively stops the backup with its
    // reason, and no folder is left of it.
    set_data_directory(site);
    std::vector<char> image(decl::CLI.record_length), memo(decl::CLI.memo_size + 1);
    DataFile cli(decl::CLI, image.data(), decl::CLI.memo_size ? memo.data() : nullptr);
    cli.open_exclusive();
    ASSERT_EQ(errorcode(), 0) << error_detail();
    Outcome r = admin({"backup", site});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_TRUE(has(r.err, decl::CLI.external_name())) << r.err;
    cli.close();
    CLRERR();
    EXPECT_EQ(backups_in(site + "/BACKUP").size(), 1u);
}


// Changes after a backup: a problem deleted, one added, a tag rewritten, a
// client added. The highest problem number given.
LONG change_site(const std::string& dir) {
    set_data_directory(dir);
    DataFile& tra = open_for_writing(decl::TRA);
    tra.get(LONG{1});
    tra.del();
    TRA.clear();
    TRA.DOC_NUMBER = 900;
    tra.add();
    const LONG highest = tra.pointer();
    tra.close();
    DataFile& tf = open_for_writing(decl::TF_);
    tf.get(LONG{1});
    TF_.VAL = "#";
    tf.put();
    tf.close();
    DataFile& cli = open_for_writing(decl::CLI);
    CLI.clear();
    CLI.CLIENT_LN = "Added after";
    cli.add();
    cli.close();
    EXPECT_EQ(errorcode(), 0) << error_detail();
    CLRERR();
    return highest;
}

std::string backup_of(const std::string& dir) {
    Outcome r = admin({"backup", dir});
    EXPECT_EQ(r.code, 0) << r.err;
    const auto made = backups_in(dir + "/BACKUP");
    return made.empty() ? "" : dir + "/BACKUP/" + made.back();
}

TEST_F(PgSite, ARestoreBringsBackEveryRecordAndGivesNoNumberTwice) {
    make_rich_site(site);
    const auto backed = site_image(site);
    const std::string folder = backup_of(site);
    const LONG highest = change_site(site);
    ASSERT_NE(site_image(site), backed);
    const auto changed = site_image(site);

    Outcome r = admin({"restore", site, folder});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "Restore complete.")) << r.out;
    EXPECT_EQ(site_image(site), backed);
    EXPECT_FALSE(fs::exists(site + "/RESTORE.PENDING"));
    EXPECT_FALSE(fs::exists(site + "/.restore-staging"));
    EXPECT_TRUE(schema_there(schema));
    EXPECT_FALSE(schema_there(schema + "__restore")) << "the staging schema goes with the staging folder";
    EXPECT_FALSE(any_data_file(site));

    // The files as they were are kept as a backup, which itself restores.
    std::string kept;
    for (const auto& n : backups_in(site + "/BACKUP"))
        if (n.rfind("before-restore-", 0) == 0) kept = site + "/BACKUP/" + n;
    ASSERT_FALSE(kept.empty()) << r.out;
    r = admin({"check", site});
    EXPECT_EQ(r.code, 0) << r.out << r.err;

    // No number the file gave before the restore is given again.
    set_data_directory(site);
    DataFile& tra = open_for_writing(decl::TRA);
    TRA.clear();
    TRA.DOC_NUMBER = 901;
    tra.add();
    EXPECT_EQ(errorcode(), 0) << error_detail();
    EXPECT_GT(tra.pointer(), highest);
    tra.del();
    tra.close();
    CLRERR();

    // A staging schema that holds a table of somebody else's is left as it is.
    {
        pg::Connection c;
        ASSERT_TRUE(c.connect(test::pg_socket_conninfo()));
        ASSERT_TRUE(c.exec("CREATE SCHEMA " + schema + "__restore").ok());
        ASSERT_TRUE(c.exec("CREATE TABLE " + schema + "__restore.theirs (x int)").ok());
    }
    r = admin({"restore", site, kept});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(site_image(site), changed);
    EXPECT_TRUE(schema_there(schema + "__restore")) << "a schema with a table of others is kept";

    // Into a new site, whose files the restore makes: the next number is
    // above the backup's records.
    const std::string fresh = tmp / "fresh";
    fs::create_directories(fresh);
    spit(fresh + "/KOVA.conf", test::pg_site_text(schema + "_2"));
    r = admin({"restore", fresh, folder});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(site_image(fresh), backed);
    set_data_directory(fresh);
    DataFile& again = open_for_writing(decl::TRA);
    TRA.clear();
    TRA.DOC_NUMBER = 902;
    again.add();
    EXPECT_EQ(errorcode(), 0) << error_detail();
    const auto& problems = records_of(folder, decl::TRA);
    ASSERT_FALSE(problems.empty());
    EXPECT_GT(again.pointer(), problems.back().recno);
    again.close();
    CLRERR();
}

TEST_F(PgSite, ARestoreIsRefusedWhileAStationHasAFileOpenAndChangesNothing) {
    ASSERT_EQ(admin({"demo", site}).code, 0);
    const std::string folder = backup_of(site);
    change_site(site);
    const auto changed = site_image(site);
    for (const FileDecl* d : {&decl::TRA, &decl::CLI}) {
        SCOPED_TRACE(d->external_name());
        StationHoldingFile station(site, *d);
        ASSERT_TRUE(station.ok());
        Outcome r = admin({"restore", site, folder});
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_TRUE(has(r.err, d->external_name() + " is open at another station")) << r.err;
        EXPECT_TRUE(has(r.err, "Nothing was changed.")) << r.err;
        EXPECT_FALSE(fs::exists(site + "/RESTORE.PENDING"));
    }
    EXPECT_EQ(site_image(site), changed);
    EXPECT_EQ(backups_in(site + "/BACKUP").size(), 1u);
}

TEST_F(PgSite, ARestoreKilledOnTheWayIsFinishedByTheNextOne) {
    make_rich_site(site);
    const auto backed = site_image(site);
    const std::string folder = backup_of(site);
    const std::string tra = decl::TRA.external_name();
    struct Case {
        std::string at;
        bool marker;   // killed after the marker: the files are kept from stations
    };
    for (const Case& c : {Case{"staged " + tra, false}, Case{"marker written", true}, Case{"switched " + tra, true}}) {
        SCOPED_TRACE(c.at);
        change_site(site);
        const auto changed = site_image(site);
        Outcome r = run({ADMIN, "restore", site, folder}, "", "", {{"KOVA_ADMIN_CRASH_AT", c.at}});
        ASSERT_EQ(r.code, 128 + SIGKILL) << r.out << r.err;
        EXPECT_EQ(fs::exists(site + "/RESTORE.PENDING"), c.marker);
        if (c.marker) {
            set_data_directory(site);
            std::vector<char> image(decl::CLI.record_length), memo(decl::CLI.memo_size + 1);
            DataFile cli(decl::CLI, image.data(), decl::CLI.memo_size ? memo.data() : nullptr);
            cli.open_shared();
            EXPECT_EQ(errorcode(), err::SHARING_VIOLATION);
            CLRERR();
            r = admin({"backup", site});
            EXPECT_EQ(r.code, 1);
            EXPECT_TRUE(has(r.err, "interrupted")) << r.err;
        } else {
            EXPECT_EQ(site_image(site), changed);
        }
        r = admin({"restore", site, folder});
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        EXPECT_EQ(site_image(site), backed);
        EXPECT_FALSE(fs::exists(site + "/RESTORE.PENDING"));
        EXPECT_FALSE(schema_there(schema + "__restore"));
    }
}

TEST_F(PgSite, AnExportImportedIntoANewSchemaIsTheSite) {
    ASSERT_EQ(admin({"demo", site}).code, 0);
    const std::string out = tmp / "export", copy = tmp / "copy";
    Outcome r = admin({"export", site, "--json", "--out", out});
    ASSERT_EQ(r.code, 0) << r.err;
    const test::DroppedSchema second{test::unique_schema_name("admin")};
    fs::create_directories(copy);
    spit(copy + "/KOVA.conf", test::pg_site_text(second.name));
    r = admin({"import", copy, "--json", "--from", out});
    EXPECT_EQ(r.code, 0) << r.err;
    for (const FileDecl* d : all_files()) EXPECT_EQ(records_of(copy, *d), records_of(site, *d)) << d->external_name();
    set_data_directory("");
}

}  // namespace
