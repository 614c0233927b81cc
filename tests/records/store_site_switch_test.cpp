// A station that closed a file finds it where the site keeps it now when it
// opens it again: the site may have been moved to PostgreSQL (its KOVA.conf
// written) meanwhile, and the file must then never be opened, or made anew,
// among the old SQLite files.
#include <filesystem>
#include <fstream>

#include "store_fixture.h"

namespace kova::test {
namespace {

TEST_F(StoreTest, AReopenFollowsTheSiteSettingInForceNow) {
    KOVA_SQLITE_ONLY("the site begins on SQLite files");
    TraStation s;
    s.f.create();
    ASSERT_EQ(errorcode(), 0) << error_detail();
    ASSERT_EQ(s.add(1), 1);
    s.f.close();
    const std::string before = read_bytes(path("TRACK.dat"));

    // The site is moved to a server (one that is not there): the reopen and
    // a create go to it and fail, the SQLite file is left alone.
    std::ofstream(path("KOVA.conf")) << "database = postgresql:host=" << dir << "/no-server port=1\n";
    s.f.open_shared();
    EXPECT_NE(errorcode(), 0);
    EXPECT_FALSE(s.f.is_open());
    s.f.create();
    EXPECT_NE(errorcode(), 0);
    EXPECT_FALSE(s.f.is_open());
    EXPECT_EQ(read_bytes(path("TRACK.dat")), before);
    EXPECT_EQ(std::filesystem::exists(path("TRACK.dat.new")), false);
    CLRERR();

    // Back on SQLite files, the file as it was.
    std::filesystem::remove(path("KOVA.conf"));
    s.f.open_shared();
    ASSERT_EQ(errorcode(), 0) << error_detail();
    EXPECT_EQ(s.f.records(), 1);
    s.f.close();
}

// A site kept in PostgreSQL whose site file names another schema (or
// server) meanwhile: the reopen goes there, and back again.
TEST_F(StoreTest, AReopenFollowsTheSchemaTheSiteFileNamesNow) {
    if (!on_postgres()) GTEST_SKIP() << "a site kept in PostgreSQL";
    const std::string other = unique_schema_name("moved");
    DroppedSchema drop{other};
    TraStation s;
    s.f.create();
    ASSERT_EQ(errorcode(), 0) << error_detail();
    ASSERT_EQ(s.add(1), 1);
    auto site_file = [&](const std::string& schema) {
        std::ofstream(path("KOVA.conf")) << pg_site_text(schema);
    };

    // A file kept open stays where it was opened.
    site_file(other);
    EXPECT_EQ(s.add(2), 2);
    EXPECT_EQ(s.f.records(), 2);
    s.f.close();

    s.f.open_shared();
    EXPECT_EQ(errorcode(), err::FILE_NOT_FOUND) << "the other schema has no such file yet";
    CLRERR();
    s.f.create();
    ASSERT_EQ(errorcode(), 0) << error_detail();
    EXPECT_EQ(s.f.records(), 0);
    s.f.close();

    site_file(pg_schema);
    s.f.open_shared();
    ASSERT_EQ(errorcode(), 0) << error_detail();
    EXPECT_EQ(s.f.records(), 2);
    s.f.close();
}

// The warning of a data directory on a network file system ("keep every
// station on one host") is for SQLite files only: a site kept in a
// database is made for stations on many hosts.
TEST_F(StoreTest, ANetworkDirectoryIsWarnedAboutOnlyForSqliteFiles) {
    struct Reset {
        ~Reset() { treat_directories_as_network(false); }
    } reset;
    treat_directories_as_network(true);
    fresh(decl::TRA);
    EXPECT_EQ(store_warning().find("network") != std::string::npos, !on_postgres()) << store_warning();
}

}  // namespace
}  // namespace kova::test
