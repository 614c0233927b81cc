// Read batches: many reads in one read transaction. Inside one, the file is
// as it was at its first read; once it ends (or is renewed) the next read
// sees what other stations committed meanwhile, also through the read-ahead
// and the kept count. A write, a stream and the rollback journal end it or
// never start it, so no other station is kept out.
#include <filesystem>
#include <string>
#include <vector>

#include "store_fixture.h"

using namespace kova;
using kova::test::spawn;
using kova::test::StoreTest;
using kova::test::TraStation;
using kova::test::wait_child;

namespace {

// Another station deletes the problems with these numbers and adds one.
int other_station(std::vector<LONG> gone, LONG added) {
    return wait_child(spawn([gone, added] {
        TraStation s;
        s.f.open_shared();
        for (LONG doc : gone)
            if (!s.del_doc(doc)) return 1;
        return s.add(added) != 0 ? 0 : 2;
    }));
}

struct BatchTest : StoreTest {
    // Problems 1..n in a file of their own, open shared.
    DataFile& problems(int n) {
        DataFile& f = fresh(decl::TRA);
        for (LONG d = 1; d <= n; ++d) {
            f.clear_buffer();
            TRA.DOC_NUMBER = d;
            f.add();
        }
        EXPECT_EQ(errorcode(), 0) << error_detail();
        return f;
    }
    static LONG doc_at(DataFile& f, LONG recno) {
        f.get(recno);
        return errorcode() == 0 ? LONG{TRA.DOC_NUMBER} : -errorcode();
    }
};

TEST_F(BatchTest, OneSnapshotUntilItEndsThenEveryChangeIsSeen) {
    for (bool renew : {false, true}) {
        SCOPED_TRACE(renew ? "renewed" : "ended");
        ASSERT_TRUE(std::filesystem::create_directory(path(renew ? "renewed" : "ended")));
        set_data_directory(path(renew ? "renewed" : "ended"));
        DataFile& f = problems(6);
        f.set(TRA.DOC_KEY);
        f.next();   // problem 1, more read ahead
        ASSERT_EQ(LONG{TRA.DOC_NUMBER}, 1);
        {
            ReadBatch batch({&f});
            EXPECT_EQ(doc_at(f, 3), 3);
            EXPECT_EQ(f.records(), 6);
            ASSERT_EQ(other_station({3, 4}, 7), 0);
            // The batch's snapshot: as it was.
            EXPECT_EQ(doc_at(f, 3), 3);
            EXPECT_EQ(f.records(), 6);
            f.next();
            EXPECT_EQ(LONG{TRA.DOC_NUMBER}, 2);
            if (renew) {
                batch.renew();
                EXPECT_EQ(doc_at(f, 3), -35);
            }
        }
        // Ended: the read-ahead and the count kept in the batch are not believed.
        EXPECT_EQ(doc_at(f, 3), -35);
        EXPECT_EQ(f.records(), 5);
        std::vector<LONG> rest;
        for (f.next(); errorcode() == 0; f.next()) rest.push_back(TRA.DOC_NUMBER);
        EXPECT_EQ(rest, (std::vector<LONG>{5, 6, 7}));   // after 2: 3 and 4 are gone, 7 came
        CLRERR();
        f.close();
    }
}

TEST_F(BatchTest, WritesStreamsAndTheRollbackJournalKeepEveryoneWriting) {
    struct Reset {
        ~Reset() { treat_directories_as_network(false); }
    } reset;
    struct Case {
        const char* what;
        bool network;
    } cases[] = {{"WAL", false}, {"rollback journal", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        treat_directories_as_network(c.network);
        const std::string sub = path(c.network ? "network" : "wal");
        ASSERT_TRUE(std::filesystem::create_directory(sub));
        set_data_directory(sub);
        DataFile& f = problems(3);
        {
            ReadBatch batch({&f});
            EXPECT_EQ(doc_at(f, 2), 2);
            // Another station writes while the batch lasts (under the rollback
            // journal there is no batch: a reader would keep it out).
            EXPECT_EQ(other_station({1}, 10), 0);
            // A write of our own ends the batch and is stored.
            f.clear_buffer();
            TRA.DOC_NUMBER = 11;
            f.add();
            EXPECT_EQ(errorcode(), 0) << error_detail();
            EXPECT_EQ(doc_at(f, 1), -35);   // the batch is over: the other station's delete shows
        }
        // Inside a stream a batch is nothing: the stream's writes go on and commit.
        f.stream();
        {
            ReadBatch batch({&f});
            f.clear_buffer();
            TRA.DOC_NUMBER = 12;
            f.add();
            EXPECT_EQ(errorcode(), 0) << error_detail();
        }
        f.flush();
        EXPECT_EQ(errorcode(), 0) << error_detail();
        EXPECT_EQ(f.records(), 5);
        // Beginning and ending leave the error code alone.
        set_error(err::RECORD_NOT_FOUND);
        {
            ReadBatch batch({&f});
            EXPECT_EQ(errorcode(), err::RECORD_NOT_FOUND);
        }
        EXPECT_EQ(errorcode(), err::RECORD_NOT_FOUND);
        CLRERR();
        f.close();
    }
}

}  // namespace
