// The record store in one process: every operation's main path and errors,
// key order and attributes, sequences, bulk runs, rebuild and check.
#include <sqlite3.h>

#include <map>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include "store_fixture.h"

using namespace kova;
using kova::test::StoreTest;
using kova::test::tamper;

namespace {

// Adds a problem with the given fields; returns its record number.
LONG add_problem(LONG doc, LONG date = 0, LONG priority = 0, std::string_view fixed = "") {
    DataFile& f = file(TRA);
    f.clear_buffer();
    TRA.DOC_NUMBER = doc;
    TRA.DATE = date;
    TRA.PRIORITY = priority;
    TRA.FIXED = fixed;
    TRA.PROBLEM = "problem " + std::to_string(doc);
    f.add();
    return errorcode() == 0 ? f.pointer() : 0;
}

LONG add_client(std::string_view first, std::string_view last, std::string_view location = "", std::string_view admin = "NO") {
    DataFile& f = file(CLI);
    f.clear_buffer();
    CLI.FIRST_NAME = first;
    CLI.CLIENT_LN = last;
    CLI.CLIENTFN = std::string(first) + " " + std::string(last);
    CLI.LOCATION = location;
    CLI.ADDMINISTR = admin;
    f.add();
    return errorcode() == 0 ? f.pointer() : 0;
}

// The record numbers a whole sequence visits, forwards (next) or backwards.
std::vector<LONG> walk(DataFile& f, bool forward = true) {
    std::vector<LONG> seen;
    while (forward ? !f.eof() : !f.bof()) {
        if (forward) f.next(); else f.previous();
        if (errorcode() != 0) {
            ADD_FAILURE() << "read failed: " << errorcode() << " " << error_detail();
            break;
        }
        seen.push_back(f.pointer());
    }
    return seen;
}

std::vector<LONG> doc_numbers_in(DataFile& f, const Key& k) {
    std::vector<LONG> docs;
    f.set(k);
    while (!f.eof()) {
        f.next();
        docs.push_back(TRA.DOC_NUMBER);
    }
    return docs;
}

}  // namespace

TEST_F(StoreTest, OpenCloseCreateAndTheirErrors) {
    DataFile& f = file(TRC);
    f.open_shared();
    EXPECT_EQ(errorcode(), err::FILE_NOT_FOUND);
    EXPECT_FALSE(f.is_open());
    f.close();
    EXPECT_EQ(errorcode(), err::FILE_NOT_OPEN);
    EXPECT_TRUE(f.eof());
    EXPECT_TRUE(f.bof());
    f.get(LONG{1});
    EXPECT_EQ(errorcode(), err::FILE_NOT_OPEN);

    f.create();
    ASSERT_EQ(errorcode(), 0) << error_detail();
    EXPECT_EQ(f.open_mode(), OpenMode::Exclusive);
    f.open_shared();
    EXPECT_EQ(errorcode(), err::FILE_ALREADY_OPEN);
    f.close();
    EXPECT_EQ(errorcode(), 0);

    // create never replaces an existing file
    f.open_shared();
    TRC.TRCODE = "NET";
    f.add();
    ASSERT_EQ(errorcode(), 0);
    f.close();
    std::string before = test::read_bytes(path("TRCODE.dat"));
    f.create();
    EXPECT_EQ(errorcode(), err::ACCESS_DENIED);
    EXPECT_FALSE(f.is_open());
    EXPECT_EQ(test::read_bytes(path("TRCODE.dat")), before);
    f.open_exclusive();
    EXPECT_EQ(f.records(), 1);
    EXPECT_EQ(error_text(errorcode()), "");
}

TEST_F(StoreTest, MissingDirectoryIsPathNotFound) {
    set_data_directory(dir + "/nowhere");
    file(SER).open_shared();
    EXPECT_EQ(errorcode(), err::PATH_NOT_FOUND);
    file(SER).create();
    EXPECT_EQ(errorcode(), err::PATH_NOT_FOUND);
}

TEST_F(StoreTest, AddGetPutDeleteWithMemo) {
    DataFile& f = fresh(decl::TRA);
    LONG r1 = add_problem(1);
    TRA.MEMO = "a memo that travels with the record";
    LONG r2 = add_problem(2);
    ASSERT_EQ(r1, 1);
    ASSERT_EQ(r2, 2);
    EXPECT_EQ(f.records(), 2);

    f.clear_buffer();
    f.get(r1);
    ASSERT_EQ(errorcode(), 0);
    EXPECT_EQ(TRA.DOC_NUMBER, 1);
    EXPECT_EQ(TRA.PROBLEM.str(), "problem 1");
    EXPECT_TRUE(TRA.MEMO.blank());
    EXPECT_EQ(f.pointer(), r1);

    // add() took the memo that was in the buffer at the time of the add
    f.get(r2);
    EXPECT_TRUE(TRA.MEMO.blank());   // add_problem cleared it before adding
    TRA.MEMO = "the memo";
    TRA.TOTAL_TIME = 45;
    f.put();
    ASSERT_EQ(errorcode(), 0);
    f.clear_buffer();
    f.get(r2);
    EXPECT_EQ(TRA.MEMO.str(), "the memo");
    EXPECT_EQ(TRA.TOTAL_TIME, 45);

    // the whole image round-trips byte for byte
    TRA_Record image = TRA.RECORD;
    f.clear_buffer();
    f.get(r2);
    EXPECT_EQ(std::memcmp(&image, &TRA.RECORD, sizeof image), 0);

    f.get(LONG{99});
    EXPECT_EQ(errorcode(), err::RECORD_NOT_FOUND);
    f.get(LONG{0});
    EXPECT_EQ(errorcode(), err::RECORD_NOT_FOUND);

    f.get(r1);
    f.del();
    ASSERT_EQ(errorcode(), 0);
    EXPECT_EQ(f.pointer(), 0);
    f.put();
    EXPECT_EQ(errorcode(), err::RECORD_NOT_AVAILABLE);
    f.del();
    EXPECT_EQ(errorcode(), err::RECORD_NOT_AVAILABLE);
    f.get(r1);
    EXPECT_EQ(errorcode(), err::RECORD_NOT_FOUND);
    EXPECT_EQ(f.records(), 1);

    // record numbers are never given out twice, not even after a reopen
    f.get(r2);
    f.del();
    f.close();
    f.open_shared();
    EXPECT_EQ(f.records(), 0);
    EXPECT_EQ(add_problem(3), 3);
}

// A station working on problems without a memo buffer of its own adds them
// with a blank memo and never erases a stored memo by a rewrite.
TEST_F(StoreTest, ARewriteWithoutAMemoBufferKeepsTheStoredMemo) {
    DataFile& f = fresh(decl::TRA);
    f.clear_buffer();
    TRA.DOC_NUMBER = 1;
    TRA.MEMO = "kept";
    f.add();
    ASSERT_EQ(errorcode(), 0);
    TRA_Buffer other;
    DataFile b(decl::TRA, &other.RECORD, nullptr);
    b.open_shared();
    b.get(f.pointer());
    ASSERT_EQ(errorcode(), 0);
    other.TOTAL_TIME = 30;
    b.put();
    ASSERT_EQ(errorcode(), 0);
    b.clear_buffer();
    other.DOC_NUMBER = 2;
    b.add();
    ASSERT_EQ(errorcode(), 0);
    for (LONG doc : {1, 2}) {
        TRA.DOC_NUMBER = doc;
        f.get(TRA.DOC_KEY);
        ASSERT_EQ(errorcode(), 0);
        EXPECT_EQ(TRA.MEMO.str(), doc == 1 ? "kept" : "") << doc;
    }
    EXPECT_EQ(TRA.TOTAL_TIME, 0);
    TRA.DOC_NUMBER = 1;
    f.get(TRA.DOC_KEY);
    EXPECT_EQ(TRA.TOTAL_TIME, 30);
}

TEST_F(StoreTest, RewriteOfARecordDeletedMeanwhileIsNotFound) {
    DataFile& a = fresh(decl::SER);
    SER.LAN_NUM = 1;
    a.add();
    LONG r = a.pointer();
    // another DataFile of this process is another station
    SER_Buffer other;
    DataFile b(decl::SER, &other.RECORD, nullptr);
    b.open_shared();
    b.get(r);
    ASSERT_EQ(errorcode(), 0);
    a.del();
    ASSERT_EQ(errorcode(), 0);
    b.put();
    EXPECT_EQ(errorcode(), err::RECORD_NOT_FOUND);
    b.del();
    EXPECT_EQ(errorcode(), err::RECORD_NOT_FOUND);
}

TEST_F(StoreTest, UniqueKeysRefuseDuplicatesDuplicateKeysAccept) {
    fresh(decl::TRA);
    ASSERT_EQ(add_problem(7), 1);
    EXPECT_EQ(add_problem(7), 0);
    EXPECT_EQ(errorcode(), err::DUPLICATE_KEY);
    EXPECT_EQ(error_text(errorcode()), "CREATES DUPLICATE KEY");
    EXPECT_EQ(file(TRA).records(), 1);

    // would_duplicate, and a rewrite onto another record's number
    ASSERT_EQ(add_problem(8), 2);
    TRA.DOC_NUMBER = 7;
    EXPECT_TRUE(file(TRA).would_duplicate());
    file(TRA).put();
    EXPECT_EQ(errorcode(), err::DUPLICATE_KEY);
    file(TRA).get(LONG{2});
    EXPECT_EQ(TRA.DOC_NUMBER, 8);   // unchanged
    EXPECT_FALSE(file(TRA).would_duplicate());   // a record never duplicates itself
    file(TRA).put();
    EXPECT_EQ(errorcode(), 0);

    // a second client with the same full name is fine
    fresh(decl::CLI);
    EXPECT_NE(add_client("Ann", "Smith"), 0);
    EXPECT_NE(add_client("Ann", "Smith"), 0);
    EXPECT_FALSE(file(CLI).would_duplicate());
    EXPECT_EQ(file(CLI).records(), 2);

    // unique keys with case folding: "laser" and "LASER" are one printer
    fresh(decl::PC_);
    PC_.NAME = "Laser";
    file(PC_).add();
    EXPECT_EQ(errorcode(), 0);
    file(PC_).clear_buffer();
    PC_.NAME = "LASER";
    EXPECT_FALSE(file(PC_).would_duplicate());   // it would only rewrite the current record
    file(PC_).add();
    EXPECT_EQ(errorcode(), err::DUPLICATE_KEY);
    PC__Buffer other;
    DataFile b(decl::PC_, &other.RECORD, nullptr);
    b.open_shared();
    other.NAME = "laser";
    EXPECT_TRUE(b.would_duplicate());   // no current record: as for an add
    other.NAME = "inkjet";
    EXPECT_FALSE(b.would_duplicate());
}

TEST_F(StoreTest, KeysIgnoreCaseAndOrderComponentsThenRecordNumber) {
    DataFile& f = fresh(decl::CLI);
    LONG smith = add_client("Ann", "SMITH", "Lab");
    LONG jones = add_client("bob", "jones", "lab");
    LONG mixed = add_client("Cy", "McAdam", "Annex");
    LONG smith2 = add_client("ANN", "smith", "Hall");

    // a full name typed in lower case finds the capitals and the mixed case
    f.clear_buffer();
    CLI.CLIENTFN = "ann smith";
    f.get(CLI.K_FULNAM);
    ASSERT_EQ(errorcode(), 0);
    EXPECT_EQ(f.pointer(), smith);   // the first of the duplicates by record number
    CLI.CLIENTFN = "cy mcadam";
    f.get(CLI.K_FULNAM);
    ASSERT_EQ(errorcode(), 0);
    EXPECT_EQ(f.pointer(), mixed);
    CLI.CLIENTFN = "nobody";
    f.get(CLI.K_FULNAM);
    EXPECT_EQ(errorcode(), err::RECORD_NOT_FOUND);

    // LOCATE_KEY: location, then last name, case ignored; ties by record number
    f.set(CLI.LOCATE_KEY);
    EXPECT_EQ(walk(f), (std::vector<LONG>{mixed, smith2, jones, smith}));
    f.set(CLI.LOCATE_KEY);
    EXPECT_EQ(walk(f, false), (std::vector<LONG>{smith, jones, smith2, mixed}));
    // K_FULNAM with duplicates in record-number order
    f.set(CLI.K_FULNAM);
    EXPECT_EQ(walk(f), (std::vector<LONG>{smith, smith2, jones, mixed}));
}

TEST_F(StoreTest, NumericKeysOrderByValueNegativesFirst) {
    DataFile& f = fresh(decl::SER);
    for (LONG n : {5, -3, 300, 0, -70000, 2147483647, -2147483647 - 1}) {
        f.clear_buffer();
        SER.LAN_NUM = n;
        SER.LANNAME = "lan" + std::to_string(n);
        f.add();
        ASSERT_EQ(errorcode(), 0);
    }
    std::vector<LONG> nums;
    f.set(SER.K_NUM);
    while (!f.eof()) {
        f.next();
        nums.push_back(SER.LAN_NUM);
    }
    EXPECT_EQ(nums, (std::vector<LONG>{-2147483647 - 1, -70000, -3, 0, 5, 300, 2147483647}));

    // the tag file's SHORT component orders by value as well
    DataFile& t = fresh(decl::TF_);
    for (SHORT tbl : {3, -1, 0, 2}) {
        t.clear_buffer();
        TF_.TBL = tbl;
        TF_.PTR = 10;
        t.add();
        ASSERT_EQ(errorcode(), 0);
    }
    std::vector<SHORT> tbls;
    t.set(TF_.PTRKEY);
    while (!t.eof()) {
        t.next();
        tbls.push_back(TF_.TBL);
    }
    EXPECT_EQ(tbls, (std::vector<SHORT>{-1, 0, 2, 3}));
}

TEST_F(StoreTest, BlankValuesAreLeftOutOfKeysThatSaySo) {
    DataFile& f = fresh(decl::TRA);
    add_problem(1, 100, 0, "YES");
    add_problem(2, 100, 3, "");
    add_problem(3, 90, 1, "NO");
    add_problem(0, 0, 0, "");   // a nearly blank problem: not even in DOC_KEY
    ASSERT_EQ(f.records(), 4);

    EXPECT_EQ(doc_numbers_in(f, TRA.K_PRI), (std::vector<LONG>{3, 2}));   // priority 0 not visited
    EXPECT_EQ(doc_numbers_in(f, TRA.FIXED_KEY), (std::vector<LONG>{3, 1}));   // "NO" < "YES", blank left out
    EXPECT_EQ(doc_numbers_in(f, TRA.K_CLIENT), (std::vector<LONG>{}));   // CLIENTFN stays blank
    EXPECT_EQ(doc_numbers_in(f, TRA.DOC_KEY), (std::vector<LONG>{1, 2, 3}));
    EXPECT_EQ(doc_numbers_in(f, TRA.SUPER_KEY), (std::vector<LONG>{3, 1, 2}));   // date, then number
    f.set(TRA.K_CLIENT);
    EXPECT_TRUE(f.eof());
    EXPECT_TRUE(f.bof());
    f.next();
    EXPECT_EQ(errorcode(), err::RECORD_NOT_AVAILABLE);

    // a lookup of a left-out value finds nothing; every record is still in the file
    f.clear_buffer();
    f.get(TRA.K_PRI);
    EXPECT_EQ(errorcode(), err::RECORD_NOT_FOUND);
    f.set();
    EXPECT_EQ(walk(f).size(), 4u);
    // a second blank document number is no duplicate (blank values are not in the key)
    EXPECT_NE(add_problem(0), 0);

    // an all-zero tag is in both tag keys (they index blank values)
    DataFile& t = fresh(decl::TF_);
    t.add();
    ASSERT_EQ(errorcode(), 0);
    LONG tag = t.pointer();
    for (const Key* k : {&TF_.PTRKEY, &TF_.VALKEY}) {
        t.set(*k);
        EXPECT_EQ(walk(t), (std::vector<LONG>{tag})) << k->name;
        t.clear_buffer();
        t.get(*k);
        EXPECT_EQ(errorcode(), 0) << k->name;
    }
    t.clear_buffer();
    t.add();   // PTRKEY is unique, blank values included
    EXPECT_EQ(errorcode(), err::DUPLICATE_KEY);
}

TEST_F(StoreTest, SequencesPositionReadAndSkip) {
    DataFile& f = fresh(decl::TRA);
    for (LONG doc : {10, 20, 30, 40, 50}) add_problem(doc);
    auto doc = [&] { return TRA.DOC_NUMBER; };

    // no sequence yet
    EXPECT_TRUE(f.eof());
    f.next();
    EXPECT_EQ(errorcode(), err::RECORD_NOT_AVAILABLE);

    // a plain set: next from the first, previous from the last
    f.set(TRA.DOC_KEY);
    f.previous();
    EXPECT_EQ(doc(), 50);
    f.set(TRA.DOC_KEY);
    f.next();
    EXPECT_EQ(doc(), 10);
    // the sequence sits on the record read: next and previous go either way from it
    f.next();
    EXPECT_EQ(doc(), 20);
    f.previous();
    EXPECT_EQ(doc(), 10);
    EXPECT_TRUE(f.bof());
    f.previous();
    EXPECT_EQ(errorcode(), err::RECORD_NOT_AVAILABLE);
    EXPECT_EQ(doc(), 10);   // nothing read

    // from the buffer's value, inclusive both ways
    TRA.DOC_NUMBER = 30;
    f.set_from_buffer(TRA.DOC_KEY);
    f.next();
    EXPECT_EQ(doc(), 30);
    TRA.DOC_NUMBER = 30;
    f.set_from_buffer(TRA.DOC_KEY);
    f.previous();
    EXPECT_EQ(doc(), 30);
    TRA.DOC_NUMBER = 35;
    f.set_from_buffer(TRA.DOC_KEY);
    f.next();
    EXPECT_EQ(doc(), 40);
    TRA.DOC_NUMBER = 35;
    f.set_from_buffer(TRA.DOC_KEY);
    f.previous();
    EXPECT_EQ(doc(), 30);
    TRA.DOC_NUMBER = 99;
    f.set_from_buffer(TRA.DOC_KEY);
    EXPECT_TRUE(f.eof());
    EXPECT_FALSE(f.bof());

    // at a given record in key order, and in record-number order
    f.get(LONG{4});   // doc 40
    f.set_at(TRA.DOC_KEY, 4);
    f.next();
    EXPECT_EQ(doc(), 40);
    f.set_at(LONG{2});
    EXPECT_EQ(walk(f), (std::vector<LONG>{2, 3, 4, 5}));
    f.set();
    EXPECT_EQ(walk(f, false), (std::vector<LONG>{5, 4, 3, 2, 1}));

    // skip moves without reading and stops at either end
    f.set(TRA.DOC_KEY);
    TRA.DOC_NUMBER = -1;
    f.skip(2);
    EXPECT_EQ(doc(), -1);
    f.next();
    EXPECT_EQ(doc(), 30);
    f.skip(-2);
    f.next();
    EXPECT_EQ(doc(), 20);
    f.skip(100);
    EXPECT_TRUE(f.eof());
    f.previous();
    EXPECT_EQ(doc(), 50);
    f.skip(-100);
    EXPECT_TRUE(f.bof());
    f.next();
    EXPECT_EQ(doc(), 10);

    // an empty file is at both ends
    DataFile& s = fresh(decl::SER);
    s.set(SER.K_NUM);
    EXPECT_TRUE(s.eof());
    EXPECT_TRUE(s.bof());
}

TEST_F(StoreTest, SequenceFollowsOwnWritesAndLongRuns) {
    DataFile& f = fresh(decl::TRA);
    f.stream();
    for (LONG d = 1; d <= 1000; ++d) add_problem(d * 2);
    f.flush();
    ASSERT_EQ(errorcode(), 0);
    // read-ahead: a long run in key order sees every record once
    f.set(TRA.DOC_KEY);
    std::vector<LONG> seen = walk(f);
    ASSERT_EQ(seen.size(), 1000u);
    // own writes in the middle of a sequence are seen at once
    f.set(TRA.DOC_KEY);
    f.next();   // doc 2
    LONG keep = f.pointer();
    add_problem(3);   // lands right after doc 2
    f.get(LONG{500});
    f.next();
    EXPECT_EQ(TRA.DOC_NUMBER, 3);   // the sequence is not moved by get or add
    EXPECT_NE(keep, f.pointer());
    f.get(LONG{3});   // doc 6
    f.del();
    f.next();   // 4, then 8: 6 is gone
    EXPECT_EQ(TRA.DOC_NUMBER, 4);
    f.next();
    EXPECT_EQ(TRA.DOC_NUMBER, 8);
}

TEST_F(StoreTest, RecordCountOpensImplicitlyAndALaterOpenIs51) {
    DataFile& f = fresh(decl::REP);
    REP.DESCR = "Monthly";
    f.add();
    REP.DESCR = "Weekly";
    f.add();
    f.close();
    EXPECT_EQ(f.records(), 2);
    EXPECT_TRUE(f.opened_implicitly());
    EXPECT_EQ(f.open_mode(), OpenMode::Exclusive);
    f.get(LONG{2});
    f.open_shared();
    EXPECT_EQ(errorcode(), err::FILE_ALREADY_OPEN);
    EXPECT_EQ(f.pointer(), 2);   // the current record survives for the caller to re-read
    f.close();
    f.open_shared();
    EXPECT_EQ(errorcode(), 0);
    EXPECT_FALSE(f.opened_implicitly());
    // missing file: the count is 0 with error 2
    EXPECT_EQ(file(SER).records(), 0);
    EXPECT_EQ(errorcode(), err::FILE_NOT_FOUND);
}

TEST_F(StoreTest, StreamIsOneTransaction) {
    DataFile& f = fresh(decl::SER);
    f.stream();
    ASSERT_EQ(errorcode(), 0);
    EXPECT_TRUE(f.streaming());
    EXPECT_TRUE(f.locked());
    for (LONG n = 1; n <= 50; ++n) {
        SER.LAN_NUM = n;
        f.add();
        ASSERT_EQ(errorcode(), 0);
    }
    // a duplicate inside the stream fails alone; the stream goes on
    SER.LAN_NUM = 5;
    SER.LANNAME = "";
    f.add();
    EXPECT_EQ(errorcode(), err::DUPLICATE_KEY);
    EXPECT_EQ(f.records(), 50);   // own writes are visible before the flush
    // another station sees none of it yet
    SER_Buffer other;
    DataFile b(decl::SER, &other.RECORD, nullptr);
    b.open_shared();
    EXPECT_EQ(b.records(), 0);
    // and cannot write while the file is locked
    other.LAN_NUM = 999;
    b.add();
    EXPECT_EQ(errorcode(), err::FILE_LOCKED);
    f.flush();
    ASSERT_EQ(errorcode(), 0);
    EXPECT_FALSE(f.streaming());
    EXPECT_FALSE(f.locked());
    EXPECT_EQ(b.records(), 50);
    b.add();
    EXPECT_EQ(errorcode(), 0);

    // closing in the middle of a stream commits it
    f.stream();
    SER.LAN_NUM = 77;
    f.add();
    f.close();
    EXPECT_EQ(errorcode(), 0);
    EXPECT_EQ(b.records(), 52);
}

TEST_F(StoreTest, HoldsBetweenTwoStationsOfOneProcess) {
    DataFile& a = fresh(decl::SER);
    SER.LAN_NUM = 1;
    a.add();
    SER.LAN_NUM = 2;
    a.add();
    SER_Buffer other;
    DataFile b(decl::SER, &other.RECORD, nullptr);
    b.open_shared();

    a.get(LONG{1});
    a.hold();
    ASSERT_EQ(errorcode(), 0);
    EXPECT_EQ(a.held(), 1);
    // b reads it freely, but cannot hold, rewrite or delete it
    b.get(LONG{1});
    EXPECT_EQ(errorcode(), 0);
    b.hold(0.1);
    EXPECT_EQ(errorcode(), err::RECORD_HELD);
    b.get(LONG{1});
    EXPECT_EQ(errorcode(), err::RECORD_HELD);
    b.put();
    EXPECT_EQ(errorcode(), err::RECORD_HELD);
    b.del();
    EXPECT_EQ(errorcode(), err::RECORD_HELD);
    // nor lock the file
    b.lock();
    EXPECT_EQ(errorcode(), err::FILE_LOCKED);
    // another record is free
    b.get(LONG{2});
    b.hold();
    EXPECT_EQ(errorcode(), 0);
    b.release();

    // the rewrite releases the hold
    SER.LANNAME = "changed";
    a.put();
    ASSERT_EQ(errorcode(), 0);
    EXPECT_EQ(a.held(), 0);
    b.hold();
    b.get(LONG{1});
    EXPECT_EQ(errorcode(), 0);
    EXPECT_EQ(other.LANNAME.str(), "changed");
    EXPECT_EQ(b.held(), 1);

    // a hold armed without a current record takes the next record read
    a.set(SER.K_NUM);
    a.clear_buffer();
    DataFile c(decl::SER, &SER.RECORD, nullptr);
    c.open_shared();
    c.set(SER.K_NUM);
    c.hold();
    c.next();   // record 1: held by b
    EXPECT_EQ(errorcode(), err::RECORD_HELD);
    b.release();
    c.next();
    EXPECT_EQ(errorcode(), 0);
    EXPECT_EQ(c.held(), 1);
    c.close();   // close drops the hold
    b.hold();
    b.get(LONG{1});
    EXPECT_EQ(errorcode(), 0);
}

TEST_F(StoreTest, SharedAndExclusiveOpensBetweenStations) {
    fresh(decl::SER);
    SER_Buffer other;
    DataFile b(decl::SER, &other.RECORD, nullptr);
    b.open_exclusive();
    EXPECT_EQ(errorcode(), err::SHARING_VIOLATION);
    b.open_shared();
    EXPECT_EQ(errorcode(), 0);
    file(SER).close();
    file(SER).open_exclusive();
    EXPECT_EQ(errorcode(), err::SHARING_VIOLATION);
    b.close();
    file(SER).open_exclusive();
    EXPECT_EQ(errorcode(), 0);
    b.open_shared();
    EXPECT_EQ(errorcode(), err::SHARING_VIOLATION);
    // the implicit open of a record count is exclusive too
    file(SER).close();
    b.open_shared();
    EXPECT_EQ(file(SER).records(), 0);
    EXPECT_EQ(errorcode(), err::SHARING_VIOLATION);
}


TEST_F(StoreTest, DamagedKeysAre46AndRebuildMendsThem) {
    KOVA_SQLITE_ONLY("index pages damaged in the file");
    DataFile& f = fresh(decl::TRA);
    for (LONG d = 1; d <= 20; ++d) add_problem(d, 100 - d, d % 3);
    f.get(LONG{20});
    f.del();
    f.close();
    EXPECT_TRUE(check_data_file(decl::TRA, path("TRACK.dat")).empty());

    struct Damage {
        const char* what;
        const char* sql;
    } damages[] = {
        {"a missing index", "DROP INDEX records_k1"},
        {"a changed key declaration", "UPDATE kova_keys SET decl = 'K_PRI|48|141:4:0,' WHERE idx = 2"},
        {"a non-unique index on a unique key", "DROP INDEX records_k1; CREATE INDEX records_k1 ON records(k1) WHERE k1 IS NOT NULL"},
        {"the key declarations gone", "DROP TABLE kova_keys"},
        {"a key column gone", "DROP INDEX records_k3; ALTER TABLE records DROP COLUMN k3"},
    };
    for (const Damage& dm : damages) {
        SCOPED_TRACE(dm.what);
        tamper(path("TRACK.dat"), dm.sql);
        EXPECT_FALSE(check_data_file(decl::TRA, path("TRACK.dat")).empty());
        f.open_shared();
        EXPECT_EQ(errorcode(), err::REBUILD_KEYS) << error_detail();
        EXPECT_FALSE(f.is_open());
        f.rebuild_keys();
        ASSERT_EQ(errorcode(), 0) << error_detail();
        EXPECT_EQ(f.open_mode(), OpenMode::Exclusive);
        EXPECT_EQ(f.records(), 19);
        f.close();
        EXPECT_TRUE(check_data_file(decl::TRA, path("TRACK.dat")).empty());
    }

    // wrong stored key values: the check finds them, the rebuild recomputes them
    tamper(path("TRACK.dat"), "UPDATE records SET k1 = x'80000063' WHERE recno = 5");
    auto findings = check_data_file(decl::TRA, path("TRACK.dat"));
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_NE(findings[0].find("record 5"), std::string::npos) << findings[0];
    f.open_shared();
    f.rebuild_keys();   // from shared, when nobody else has the file
    ASSERT_EQ(errorcode(), 0);
    TRA.DOC_NUMBER = 5;
    f.get(TRA.DOC_KEY);
    EXPECT_EQ(f.pointer(), 5);
    // record numbers stay never-reused across a rebuild
    EXPECT_EQ(add_problem(21), 21);
    f.close();
    EXPECT_TRUE(check_data_file(decl::TRA, path("TRACK.dat")).empty());

    // rebuilding needs the file to itself
    f.open_shared();
    TRA_Buffer other;
    DataFile b(decl::TRA, &other.RECORD, other.MEMO.data());
    b.open_shared();
    f.rebuild_keys();
    EXPECT_EQ(errorcode(), err::EXCLUSIVE_REQUIRED);
    f.close();
    f.rebuild_keys();
    EXPECT_EQ(errorcode(), err::EXCLUSIVE_REQUIRED);
}

TEST_F(StoreTest, MissingMemoStoreIs73) {
    KOVA_SQLITE_ONLY("the memo column taken out of the file");
    fresh(decl::TRA);
    add_problem(1);
    file(TRA).close();
    tamper(path("TRACK.dat"), "ALTER TABLE records DROP COLUMN memo");
    file(TRA).open_shared();
    EXPECT_EQ(errorcode(), err::MEMO_NOT_FOUND);
    EXPECT_EQ(error_text(errorcode()), "MEMO FILE NOT FOUND");
}

TEST_F(StoreTest, TagFileNameComesFromTheSetting) {
    KOVA_SQLITE_ONLY("the tag file's bytes under its name");
    TAGFILE_NAME = "Other.TAG";
    DataFile& t = fresh(decl::TF_);
    t.add();
    EXPECT_EQ(errorcode(), 0);
    EXPECT_EQ(test::read_bytes(path("Other.TAG")).substr(0, 15), "SQLite format 3");
    t.close();
    TAGFILE_NAME = "TagFile_.DAT";
    t.open_shared();
    EXPECT_EQ(errorcode(), err::FILE_NOT_FOUND);
}

TEST_F(StoreTest, LongRunsOfEqualKeyValuesReadInRecordNumberOrder) {
    DataFile& f = fresh(decl::TRA);
    f.stream();
    for (LONG d = 1; d <= 700; ++d) add_problem(d, 0, 0, d % 2 ? "NO" : "yes");
    f.flush();
    f.set(TRA.FIXED_KEY);
    std::vector<LONG> fwd = walk(f);
    ASSERT_EQ(fwd.size(), 700u);
    for (std::size_t i = 0; i < 350; ++i) ASSERT_EQ(fwd[i], static_cast<LONG>(2 * i + 1));     // "NO" run
    for (std::size_t i = 350; i < 700; ++i) ASSERT_EQ(fwd[i], static_cast<LONG>(2 * (i - 350) + 2));   // "YES" run
    f.set(TRA.FIXED_KEY);
    std::vector<LONG> back = walk(f, false);
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, fwd);
    // positioned in the middle of a run, at a record
    TRA.FIXED = "no";
    f.set_at(TRA.FIXED_KEY, 401);
    f.next();
    EXPECT_EQ(f.pointer(), 401);
    f.next();
    EXPECT_EQ(f.pointer(), 403);
    f.skip(200);   // past the rest of the "NO" run into "YES"
    f.next();
    EXPECT_EQ(f.pointer(), 2 * (403 / 2 + 1 + 200 - 350) + 2);
    TRA.FIXED = "NO";
    f.set_at(TRA.FIXED_KEY, 401);
    f.previous();
    EXPECT_EQ(f.pointer(), 401);
    f.previous();
    EXPECT_EQ(f.pointer(), 399);
}

TEST_F(StoreTest, WaitTimeIsKeptInTenths) {
    EXPECT_FALSE(wait_time().has_value());
    set_wait_time(120);
    EXPECT_EQ(*wait_time(), 120.0);
    set_wait_time(0.14);
    EXPECT_DOUBLE_EQ(*wait_time(), 0.1);
    set_wait_time(std::nullopt);
    EXPECT_FALSE(wait_time().has_value());
}

// Another station's delete and the read-ahead: on the SQLite files the
// next read sees it at once; on a database server's site a read-ahead up
// to the age allowed may still serve the record (read by number, it is
// gone), and with no age allowed the next read asks and passes it over.
TEST_F(StoreTest, AReadAheadIsNoOlderThanTheAgeAllowed) {
    test::ReadAheadAge age(60'000);
    DataFile& f = fresh(decl::TRA);
    TRA_Buffer other;
    DataFile w(decl::TRA, &other.RECORD, other.MEMO.data());
    w.open_shared();
    for (LONG d = 1; d <= 6; ++d) {
        w.clear_buffer();
        other.DOC_NUMBER = d;
        w.add();
        ASSERT_EQ(errorcode(), 0);
    }
    auto delete_doc = [&](LONG d) {
        other.DOC_NUMBER = d;
        w.get(TRA.DOC_KEY);
        ASSERT_EQ(errorcode(), 0);
        w.del();
        ASSERT_EQ(errorcode(), 0);
    };
    f.set(TRA.DOC_KEY);
    f.next();   // 1, and the rest read ahead
    ASSERT_EQ(TRA.DOC_NUMBER, 1);
    delete_doc(2);
    f.next();
    EXPECT_EQ(TRA.DOC_NUMBER, test::on_postgres() ? 2 : 3);
    LONG served = f.pointer();
    f.get(served);
    EXPECT_EQ(errorcode(), test::on_postgres() ? err::RECORD_NOT_FOUND : 0) << "by number the record is as it stands";
    set_error(0);
    f.set(TRA.DOC_KEY);
    f.next();
    ASSERT_EQ(TRA.DOC_NUMBER, 1);
    age.set(0);
    delete_doc(3);
    f.next();
    EXPECT_EQ(TRA.DOC_NUMBER, 4) << "asked: the delete is seen";
}

// What a table's page and a walk cost on a database server's site, in
// round trips (counted by the libpq layer): a page is its count and its
// rows; a walk is one trip per read-ahead batch, never one per record.
TEST_F(StoreTest, APageAndAWalkCostRoundTripsPerBatchOnAServer) {
    if (!test::on_postgres()) GTEST_SKIP() << "round trips to a database server";
    test::ReadAheadAge age(60'000);   // no trip for the age running out on a slow build
    DataFile& f = fresh(decl::TRA);
    f.stream();
    for (LONG d = 1; d <= 2000; ++d) {
        f.clear_buffer();
        TRA.DOC_NUMBER = d;
        f.add();
    }
    f.flush();
    ASSERT_EQ(errorcode(), 0) << error_detail();
    ASSERT_EQ(f.records(), 2000);   // the count kept
    // (The first page prepares its statements on the session: a trip each, once.)
    for (int page = 0; page < 4; ++page) {
        const uint64_t before = pg::round_trips_total();
        EXPECT_EQ(f.records(), 2000);
        f.set(TRA.DOC_KEY);
        int rows = 0;
        for (; rows < 15 && !f.bof(); ++rows) f.previous();
        EXPECT_EQ(rows, 15);
        EXPECT_EQ(TRA.DOC_NUMBER, 1986);
        if (page > 0) {
            EXPECT_LE(pg::round_trips_total() - before, 3u) << "page " << page;
        }
    }
    const uint64_t before = pg::round_trips_total();
    f.set(TRA.DOC_KEY);
    LONG n = 0;
    while (!f.eof()) {
        f.next();
        ASSERT_EQ(TRA.DOC_NUMBER, ++n);
    }
    EXPECT_EQ(n, 2000);
    EXPECT_LE(pg::round_trips_total() - before, 20u) << "2,000 records in batches of up to 256";

    // The rows a read batch read ahead outlive it: one look at the version
    // says they still stand, instead of reading them again.
    f.set(TRA.DOC_KEY);
    {
        ReadBatch batch({&f});
        f.next();
        ASSERT_EQ(TRA.DOC_NUMBER, 1);
    }
    const uint64_t after_batch = pg::round_trips_total();
    for (LONG want = 2; want <= 10; ++want) {
        f.next();
        ASSERT_EQ(TRA.DOC_NUMBER, want);
    }
    EXPECT_LE(pg::round_trips_total() - after_batch, 1u);

    // A walk in read batches renewed every 500 records: a trip per batch of
    // rows and a few per renewal (its end, its beginning, the look at the
    // version), never one per record.
    const uint64_t before_renewed = pg::round_trips_total();
    f.set(TRA.DOC_KEY);
    n = 0;
    {
        ReadBatch batch({&f});
        while (!f.eof()) {
            f.next();
            ASSERT_EQ(TRA.DOC_NUMBER, ++n);
            if (n % 500 == 0) batch.renew();
        }
    }
    EXPECT_EQ(n, 2000);
    EXPECT_LE(pg::round_trips_total() - before_renewed, 40u);
}

// A sequence checked against a model of the key order while records are
// added, rewritten and deleted around it, by the reading station itself and
// by another one (whose writes the read-ahead must notice).
TEST_F(StoreTest, SequencesAgreeWithAModelUnderRandomChanges) {
    // Every read against the model as it stands: no read-ahead may be older.
    test::ReadAheadAge exact(0);
    DataFile& f = fresh(decl::TRA);
    TRA_Buffer other;
    DataFile w(decl::TRA, &other.RECORD, other.MEMO.data());
    w.open_shared();
    const char* seed = std::getenv("KOVA_MODEL_SEED");
    std::mt19937 rnd(seed ? static_cast<unsigned>(std::atoi(seed)) : 2024u);
    std::map<LONG, LONG> priority;                 // recno -> priority (0: not in K_PRI)
    std::set<std::pair<LONG, LONG>> order;         // (priority, recno) for priority != 0
    auto model_add = [&](LONG r, LONG p) {
        priority[r] = p;
        if (p) order.insert({p, r});
    };
    auto model_del = [&](LONG r) {
        if (priority[r]) order.erase({priority[r], r});
        priority.erase(r);
    };
    LONG doc = 0;
    auto write_random = [&](DataFile& by, TRA_Record& buf) {
        int op = static_cast<int>(rnd() % 3);
        if (op == 0 || priority.size() < 5) {
            by.clear_buffer();
            buf.DOC_NUMBER = ++doc;
            buf.PRIORITY = static_cast<LONG>(rnd() % 6) - 1;   // -1..4, 0 left out
            by.add();
            ASSERT_EQ(errorcode(), 0);
            model_add(by.pointer(), buf.PRIORITY);
            return;
        }
        auto it = priority.begin();
        std::advance(it, rnd() % priority.size());
        LONG r = it->first;
        by.get(r);
        ASSERT_EQ(errorcode(), 0);
        if (op == 1) {
            model_del(r);
            buf.PRIORITY = static_cast<LONG>(rnd() % 6) - 1;
            by.put();
            ASSERT_EQ(errorcode(), 0);
            model_add(r, buf.PRIORITY);
        } else {
            by.del();
            ASSERT_EQ(errorcode(), 0);
            model_del(r);
        }
    };
    for (int i = 0; i < 40; ++i) write_random(w, other.RECORD);

    // the position in the model: "on" (p, r), or at the start
    std::optional<std::pair<LONG, LONG>> on;
    f.set(TRA.K_PRI);
    for (int step = 0; step < 1500; ++step) {
        int what = static_cast<int>(rnd() % 10);
        if (what < 3) {
            if (rnd() % 4) write_random(w, other.RECORD);   // another station
            else write_random(f, TRA.RECORD);               // the reading station itself
            if (HasFatalFailure()) return;
            continue;
        }
        bool forward = what < 7;
        std::optional<std::pair<LONG, LONG>> want;
        if (forward) {
            auto it = on ? order.upper_bound(*on) : order.begin();
            if (it != order.end()) want = *it;
        } else {
            auto it = on ? order.lower_bound(*on) : order.end();
            if (it != order.begin()) want = *std::prev(it);
        }
        ASSERT_EQ(forward ? f.eof() : f.bof(), !want.has_value()) << "step " << step;
        if (!want) {
            continue;
        }
        if (forward) f.next(); else f.previous();
        ASSERT_EQ(errorcode(), 0);
        ASSERT_EQ(f.pointer(), want->second) << "step " << step;
        ASSERT_EQ(LONG{TRA.PRIORITY}, want->first);   // by value: the field sits misaligned
        on = want;
    }
}
