// The site file KOVA.conf: what it says, what it refuses and why, and how
// a data directory without one (or with one that cannot be read) is taken.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "records/postgres/setting.h"

namespace kova::test {
namespace {

using pg::SiteSetting;
using Backend = SiteSetting::Backend;

TEST(SiteSetting, ParsesWhatItNamesAndRefusesTheRestWithTheLine) {
    struct Case {
        const char* text;
        bool ok;
        Backend backend;
        const char* conninfo;
        const char* schema;
        const char* message;   // a part of the message when refused
    } cases[] = {
        {"", true, Backend::sqlite, "", "kova", ""},
        {"# nothing but a comment\n\n   \n", true, Backend::sqlite, "", "kova", ""},
        {"database = sqlite\n", true, Backend::sqlite, "", "kova", ""},
        {"database = postgresql:service=helpdesk\n", true, Backend::postgresql, "service=helpdesk", "kova", ""},
        {"  database=postgresql:  host=db1 port=5433 dbname=kova  \r\nschema = site_2\r\n", true,
         Backend::postgresql, "host=db1 port=5433 dbname=kova", "site_2", ""},
        {"database = postgresql:postgresql://kova@db1:5433/helpdesk?sslmode=require\n", true, Backend::postgresql,
         "postgresql://kova@db1:5433/helpdesk?sslmode=require", "kova", ""},
        {"# site\nschema = _x9\ndatabase = postgresql:dbname=kova", true, Backend::postgresql, "dbname=kova", "_x9",
         ""},
        // refused
        {"database = postgresql:host=db1 password=Sesame\n", false, Backend::sqlite, "", "", "line 1: a password"},
        {"\ndatabase = postgresql:postgresql://kova:Sesame@db1/kova\n", false, Backend::sqlite, "", "",
         "line 2: a password"},
        {"database = postgresql:\n", false, Backend::sqlite, "", "", "needs a connection string"},
        {"database = postgresql:host=db1 bogus_option=1\n", false, Backend::sqlite, "", "",
         "not a libpq connection string"},
        {"database = mysql:host=db1\n", false, Backend::sqlite, "", "", "\"sqlite\" or \"postgresql:\""},
        {"database = sqlite\ndatabase = sqlite\n", false, Backend::sqlite, "", "", "line 2: database is set twice"},
        {"database = postgresql:dbname=k\nschema = a\nschema = b\n", false, Backend::sqlite, "", "",
         "line 3: schema is set twice"},
        {"database sqlite\n", false, Backend::sqlite, "", "", "line 1: expected NAME = VALUE"},
        {"datbase = sqlite\n", false, Backend::sqlite, "", "", "unknown setting \"datbase\""},
        {"schema = helpdesk\n", false, Backend::sqlite, "", "", "line 1: schema needs database = postgresql"},
    };
    const std::string bad_schemas[] = {"Helpdesk", "9lives", "pg_site", "a-b", "a b", "\"x\"; DROP SCHEMA kova",
                                       "", std::string(64, 'a')};
    for (const Case& c : cases) {
        pg::SettingResult r = pg::parse_site_setting(c.text);
        EXPECT_EQ(r.ok, c.ok) << c.text << " -> " << r.message;
        if (c.ok) {
            EXPECT_EQ(r.setting.backend, c.backend) << c.text;
            EXPECT_EQ(r.setting.conninfo, c.conninfo) << c.text;
            EXPECT_EQ(r.setting.schema, c.schema) << c.text;
        } else {
            EXPECT_EQ(r.message.rfind("KOVA.conf", 0), 0u) << r.message;
            EXPECT_NE(r.message.find(c.message), std::string::npos) << c.text << " -> " << r.message;
            EXPECT_EQ(r.message.find("Sesame"), std::string::npos) << "the password shown: " << r.message;
        }
    }
    for (const std::string& s : bad_schemas) {
        pg::SettingResult r = pg::parse_site_setting("database = postgresql:dbname=k\nschema = " + s);
        EXPECT_FALSE(r.ok) << s;
        EXPECT_NE(r.message.find("line 2: a schema name is"), std::string::npos) << r.message;
    }
    // The longest name allowed: one shorter than the last one above.
    EXPECT_TRUE(pg::parse_site_setting("database = postgresql:dbname=k\nschema = " + std::string(63, 'a')).ok);
}

class SiteFile : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        char tmpl[] = "/tmp/kova-site-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string conf() const { return dir + "/KOVA.conf"; }
};

TEST_F(SiteFile, NoneMeansSqliteAndOneThatCannotBeReadIsNeverTakenForNone) {
    pg::SettingResult none = pg::read_site_setting(dir);
    EXPECT_TRUE(none.ok);
    EXPECT_EQ(none.setting.backend, Backend::sqlite);

    { std::ofstream(conf()) << "# the site's database\ndatabase = postgresql:service=helpdesk\nschema = hd\n"; }
    pg::SettingResult pgsite = pg::read_site_setting(dir);
    ASSERT_TRUE(pgsite.ok) << pgsite.message;
    EXPECT_EQ(pgsite.setting.backend, Backend::postgresql);
    EXPECT_EQ(pgsite.setting.conninfo, "service=helpdesk");
    EXPECT_EQ(pgsite.setting.schema, "hd");

    // Not a regular file, or too large to be a site file: an error that
    // names the file, not a quiet fall back to SQLite files in the directory
    // (a FIFO must not hang the read either).
    struct Case {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"directory", [&] { std::filesystem::create_directory(conf()); }},
        {"fifo", [&] { ASSERT_EQ(::mkfifo(conf().c_str(), 0600), 0); }},
        {"too large", [&] { std::ofstream(conf()) << std::string(100 * 1024, '#'); }},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(conf());
        c.make();
        pg::SettingResult r = pg::read_site_setting(dir);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_NE(r.message.find("KOVA.conf: cannot be read"), std::string::npos) << c.what << ": " << r.message;
    }
}

}  // namespace
}  // namespace kova::test
