// The check's findings as a caller acts on them: each fault of a data file
// comes back with its kind, the file and, where the fault is a record's, the
// record number. Real files in a temporary data directory, damaged behind
// the store's back.
#include <filesystem>
#include <fstream>

#include "store_fixture.h"

namespace kova::test {
namespace {

using Kind = Finding::Kind;

class FindingsTest : public StoreTest {
protected:
    // A problem file of 30 problems, closed.
    std::string thirty() {
        TraStation s;
        s.f.create();
        EXPECT_EQ(errorcode(), 0) << error_detail();
        for (LONG d = 1; d <= 30; ++d) EXPECT_EQ(s.add(d), d);
        s.f.close();
        return path("TRACK.dat");
    }
};

TEST_F(FindingsTest, EachFaultComesBackWithItsKindAndRecord) {
    KOVA_SQLITE_ONLY("the faults are made in the SQLite file");
    struct Case {
        const char* what;
        const char* sql;
        Kind kind;
        LONG recno;
    } cases[] = {
        {"a stored key value that is not the record's", "UPDATE records SET k1 = x'80000063' WHERE recno = 5", Kind::keys, 5},
        {"an index gone", "DROP INDEX records_k1", Kind::keys, 0},
        {"a record cut short", "UPDATE records SET image = x'0102' WHERE recno = 7", Kind::record, 7},
        {"the kept count wrong", "UPDATE kova_count SET n = n + 3", Kind::count, 0},
        {"the record number counter behind", "UPDATE sqlite_sequence SET seq = 2", Kind::counter, 0},
        {"another file's records", "UPDATE kova_meta SET value = 'CLI' WHERE name = 'prefix'", Kind::not_ours, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string p = thirty();
        ASSERT_TRUE(check_findings(decl::TRA, p).empty());
        tamper(p, c.sql);
        const std::vector<Finding> found = check_findings(decl::TRA, p);
        ASSERT_EQ(found.size(), 1u) << ::testing::PrintToString(check_data_file(decl::TRA, p));
        EXPECT_EQ(found[0].kind, c.kind);
        EXPECT_EQ(found[0].recno, c.recno);
        EXPECT_EQ(found[0].file, p);
        // The texts are the findings' own, in the same order.
        EXPECT_EQ(check_data_file(decl::TRA, p), std::vector<std::string>{found[0].text});
        std::filesystem::remove(p);
        std::filesystem::remove(p + "-lock");
    }
}

TEST_F(FindingsTest, AFileThatCannotBeCheckedSaysWhy) {
    KOVA_SQLITE_ONLY("the files stand in the data directory");
    const std::string p = path("TRACK.dat");
    auto only = [&](Kind kind) {
        const std::vector<Finding> found = check_findings(decl::TRA, p);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].kind, kind) << found[0].text;
        EXPECT_EQ(found[0].recno, 0);
    };
    {
        SCOPED_TRACE("missing");
        only(Kind::missing);
    }
    {
        SCOPED_TRACE("a directory at the name");
        std::filesystem::create_directory(p);
        only(Kind::not_a_file);
        std::filesystem::remove(p);
    }
    {
        SCOPED_TRACE("another program's text");
        std::ofstream(p) << "name,phone\nSmith,555-0100\n";
        only(Kind::not_ours);
    }
    // The report of a damaged file carries the same findings.
    std::filesystem::remove(p);
    const std::string t = thirty();
    tamper(t, "UPDATE records SET image = x'01' WHERE recno = 9");
    FileReport r = examine_data_file(decl::TRA, t);
    EXPECT_EQ(r.state, FileReport::State::damaged);
    ASSERT_EQ(r.found.size(), 1u);
    EXPECT_EQ(r.found[0].kind, Kind::record);
    EXPECT_EQ(r.found[0].recno, 9);
    EXPECT_EQ(r.findings, std::vector<std::string>{r.found[0].text});
}

TEST_F(FindingsTest, RecordFaultsBeyondTwentyAreOneFindingOfMore) {
    KOVA_SQLITE_ONLY("the faults are made in the SQLite file");
    const std::string p = thirty();
    // Values of the key no record has (random, four bytes), one per record.
    tamper(p, "UPDATE records SET k1 = randomblob(4) WHERE recno <= 25");
    const std::vector<Finding> found = check_findings(decl::TRA, p);
    ASSERT_EQ(found.size(), 21u);
    for (std::size_t i = 0; i < 20; ++i) {
        EXPECT_EQ(found[i].kind, Kind::keys);
        EXPECT_EQ(found[i].recno, static_cast<LONG>(i + 1));
    }
    EXPECT_EQ(found[20].kind, Kind::more);
    EXPECT_NE(found[20].text.find("5 further findings"), std::string::npos) << found[20].text;
}

}  // namespace
}  // namespace kova::test
