// Damaged records (an image of the wrong length, a memo longer than the
// memo): every read passes them over, so one such record never stops the
// rest of the file; the check names them; moving them aside (the repair, a
// key rebuild) keeps them byte for byte in the file's quarantine.
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "store_fixture.h"

using namespace kova;
using kova::test::StoreTest;
using kova::test::tamper;
using kova::test::TraStation;

namespace {

// (record number, image) of every row a query of an SQLite file gives.
std::vector<std::pair<int64_t, std::string>> rows_of(const std::string& file, const std::string& sql) {
    std::vector<std::pair<int64_t, std::string>> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
        while (s && sqlite3_step(s) == SQLITE_ROW)
            out.emplace_back(sqlite3_column_int64(s, 0),
                             std::string(static_cast<const char*>(sqlite3_column_blob(s, 1)),
                                         static_cast<std::size_t>(sqlite3_column_bytes(s, 1))));
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return out;
}

}  // namespace

class DamagedRecords : public StoreTest {
protected:
    TraStation st;
    std::string p;

    // Problems 1..8, every one open ("NO"); record 1's image cut to 300
    // bytes, record 6 given a memo of 400 characters.
    void make_file() {
        kova::test::close_all_files();
        st.f.close();
        CLRERR();
        for (const char* suffix : {"", "-wal", "-shm", "-lock", "-quarantine"}) std::remove(path(std::string("TRACK.dat") + suffix).c_str());
        fresh(decl::TRA).close();
        p = path("TRACK.dat");
        st.f.open_shared();
        for (LONG doc = 1; doc <= 8; ++doc) {
            st.f.clear_buffer();
            st.buf.DOC_NUMBER = doc;
            st.buf.FIXED = "NO";
            st.buf.PROBLEM = "problem " + std::to_string(doc);
            st.f.add();
            ASSERT_EQ(errorcode(), 0) << error_detail();
        }
        st.f.close();
        tamper(p, "UPDATE records SET image = substr(image, 1, 300) WHERE recno = 1;"
                  "UPDATE records SET memo = zeroblob(400) WHERE recno = 6");
    }
    void SetUp() override {
        StoreTest::SetUp();
        KOVA_SQLITE_ONLY("damaged rows written into the file by hand");
        make_file();
    }
};

TEST_F(DamagedRecords, EveryReadPassesThemOverAndTheCheckNamesThem) {
    KOVA_SQLITE_ONLY("damaged rows written into the file by hand");
    std::vector<std::string> found = check_data_file(decl::TRA, p);
    ASSERT_EQ(found.size(), 2u) << ::testing::PrintToString(found);
    EXPECT_EQ(found[0], p + ": record 1: image of 300 bytes, not 555");
    EXPECT_EQ(found[1], p + ": record 6: memo longer than 188");

    st.f.open_shared();
    ASSERT_EQ(errorcode(), 0) << error_detail();
    // Sequences in record order and in key order, both ways.
    for (const Key* key : {static_cast<const Key*>(nullptr), &TRA_Buffer::DOC_KEY, &TRA_Buffer::FIXED_KEY}) {
        SCOPED_TRACE(key ? key->name : "record order");
        for (int dir : {+1, -1}) {
            if (key) st.f.set(*key);
            else st.f.set();
            std::vector<LONG> read;
            while (dir > 0 ? !st.f.eof() : !st.f.bof()) {
                if (dir > 0) st.f.next();
                else st.f.previous();
                ASSERT_EQ(errorcode(), 0) << error_detail();
                read.push_back(st.f.pointer());
            }
            if (dir < 0) std::reverse(read.begin(), read.end());
            EXPECT_EQ(read, (std::vector<LONG>{2, 3, 4, 5, 7, 8})) << (dir > 0 ? "forward" : "backward");
        }
    }
    // By number and by key: not there, the reason given; a lookup whose
    // first record is damaged finds the next one with the value.
    for (LONG r : {1, 6}) {
        st.f.get(r);
        EXPECT_EQ(errorcode(), err::RECORD_NOT_FOUND) << r;
        EXPECT_NE(std::string(error_detail()).find("record " + std::to_string(r) + " is damaged"), std::string::npos)
            << error_detail();
    }
    st.f.clear_buffer();
    st.buf.DOC_NUMBER = 6;
    st.f.get(TRA_Buffer::DOC_KEY);
    EXPECT_EQ(errorcode(), err::RECORD_NOT_FOUND);
    st.buf.FIXED = "NO";
    st.f.get(TRA_Buffer::FIXED_KEY);
    EXPECT_EQ(errorcode(), 0) << error_detail();
    EXPECT_EQ(st.f.pointer(), 2);
    // A hold taken for the next read passes them over as well.
    st.f.clear_buffer();
    st.buf.DOC_NUMBER = 5;
    st.f.set_from_buffer(TRA_Buffer::DOC_KEY);
    st.f.next();   // 5
    st.f.hold(0.1);
    st.f.release();
    st.f.hold(0.1);
    st.f.next();
    EXPECT_EQ(errorcode(), 0) << error_detail();
    EXPECT_EQ(st.f.pointer(), 7);
    EXPECT_EQ(st.f.held(), 7);
    // Nothing of theirs was written: the file is as damaged as before.
    st.f.close();
    EXPECT_EQ(check_data_file(decl::TRA, p), found);
}

TEST_F(DamagedRecords, MovedAsideTheyAreKeptByteForByteAndTheFileIsSoundAgain) {
    KOVA_SQLITE_ONLY("damaged rows written into the file by hand");
    const std::string cut = rows_of(p, "SELECT recno, image FROM records WHERE recno = 1").at(0).second;
    ASSERT_EQ(cut.size(), 300u);
    for (bool by_rebuild : {false, true}) {
        SCOPED_TRACE(by_rebuild ? "a key rebuild" : "the repair");
        make_file();
        EXPECT_TRUE(quarantined_of(p).empty());
        st.f.open_shared();
        if (by_rebuild) {
            st.f.rebuild_keys();
            ASSERT_EQ(errorcode(), 0) << error_detail();
        } else {
            std::vector<std::string> done = st.f.set_aside_damaged();
            ASSERT_EQ(errorcode(), 0) << error_detail();
            EXPECT_EQ(done, (std::vector<std::string>{
                                "record 1 (image of 300 bytes, not 555): moved aside into " + quarantine_path(p),
                                "record 6 (memo of 400 characters, more than 188): moved aside into " +
                                    quarantine_path(p)}));
            EXPECT_TRUE(st.f.set_aside_damaged().empty());   // nothing twice
        }
        EXPECT_EQ(st.f.records(), 6);
        for (LONG r : {2, 3, 4, 5, 7, 8}) {
            st.f.get(r);
            ASSERT_EQ(errorcode(), 0) << r;
            EXPECT_EQ(st.buf.PROBLEM.str(), "problem " + std::to_string(r));
        }
        st.f.close();
        EXPECT_TRUE(check_data_file(decl::TRA, p).empty()) << ::testing::PrintToString(check_data_file(decl::TRA, p));
        // Kept as they were (not cut or padded), and listed.
        auto kept = rows_of(quarantine_path(p), "SELECT recno, image FROM kova_quarantine ORDER BY id");
        ASSERT_EQ(kept.size(), 2u);
        EXPECT_EQ(kept[0], std::make_pair(int64_t{1}, cut));
        EXPECT_EQ(kept[1].first, 6);
        EXPECT_EQ(rows_of(quarantine_path(p), "SELECT recno, memo FROM kova_quarantine WHERE recno = 6").at(0).second,
                  std::string(400, '\0'));
        std::vector<std::string> listed = quarantined_of(p);
        ASSERT_EQ(listed.size(), 2u);
        EXPECT_EQ(listed[0].rfind("record 1 (image of 300 bytes, not 555), moved aside ", 0), 0u) << listed[0];
        EXPECT_EQ(listed[1].rfind("record 6 (memo of 400 characters, more than 188), moved aside ", 0), 0u) << listed[1];
    }
}

TEST_F(DamagedRecords, AQuarantineNameTakenByAnotherFileMovesNothing) {
    KOVA_SQLITE_ONLY("damaged rows written into the file by hand");
    tamper(quarantine_path(p), "CREATE TABLE theirs(x)");
    const auto before = check_data_file(decl::TRA, p);
    st.f.open_shared();
    EXPECT_TRUE(st.f.set_aside_damaged().empty());
    EXPECT_EQ(errorcode(), err::CANNOT_LOG);
    EXPECT_NE(std::string(error_detail()).find("not a KOVA quarantine file"), std::string::npos) << error_detail();
    CLRERR();
    // The rebuild refuses alike, and nothing left the file.
    st.f.rebuild_keys();
    EXPECT_EQ(errorcode(), err::CANNOT_LOG);
    CLRERR();
    st.f.close();
    CLRERR();
    EXPECT_EQ(check_data_file(decl::TRA, p), before);
    EXPECT_EQ(rows_of(quarantine_path(p), "SELECT 0, x FROM theirs").size(), 0u);
}
