// Read-ahead never hides another station's commit: a sequence that has
// records in hand sees, at its very next eof() / next(), what another
// process committed meanwhile (a record deleted, one rewritten, one added),
// in record order and in key order, with WAL and with the rollback journal.
#include <filesystem>
#include <string>
#include <vector>

#include "store_fixture.h"

using namespace kova;
using kova::test::spawn;
using kova::test::StoreTest;
using kova::test::wait_child;

namespace {

struct Station {
    TRA_Buffer buf;
    DataFile f{decl::TRA, &buf.RECORD, buf.MEMO.data()};
};

}  // namespace

TEST_F(StoreTest, ASequenceSeesAnotherStationsCommitAtItsNextRead) {
    struct Case {
        const char* what;
        bool network;      // rollback journal instead of WAL
        bool key_order;    // DOC_KEY instead of record numbers
    } cases[] = {
        {"WAL, record order", false, false},
        {"WAL, key order", false, true},
        {"rollback journal, record order", true, false},
        {"rollback journal, key order", true, true},
    };
    struct Reset {
        ~Reset() { treat_directories_as_network(false); }
    } reset;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        treat_directories_as_network(c.network);
        // a directory of its own per case
        std::string sub = path(std::to_string(&c - cases));
        ASSERT_TRUE(std::filesystem::create_directory(sub));
        set_data_directory(sub);
        DataFile& f = file(decl::TRA);
        f.create();
        ASSERT_EQ(errorcode(), 0) << error_detail();
        for (LONG d = 1; d <= 10; ++d) {   // record d holds document d
            f.clear_buffer();
            TRA.DOC_NUMBER = d;
            TRA.PROBLEM = "first";
            f.add();
        }
        f.close();
        f.open_shared();
        if (c.key_order) f.set(TRA.DOC_KEY);
        else f.set();
        f.next();   // record 1, with more read ahead
        ASSERT_EQ(f.pointer(), 1);
        f.next();
        ASSERT_EQ(f.pointer(), 2);

        pid_t child = spawn([] {
            Station s;
            s.f.open_shared();
            s.f.get(LONG{3});
            s.f.del();
            s.f.get(LONG{4});
            s.buf.PROBLEM = "rewritten";
            s.f.put();
            for (LONG r = 5; r <= 10; ++r) {
                s.f.get(r);
                s.f.del();
            }
            s.f.clear_buffer();
            s.buf.DOC_NUMBER = 11;
            s.f.add();
            return errorcode() == 0 ? 0 : 1;
        });
        ASSERT_EQ(wait_child(child), 0);

        std::vector<LONG> seen;
        std::vector<std::string> problems;
        while (!f.eof()) {
            f.next();
            ASSERT_EQ(errorcode(), 0) << error_detail();
            seen.push_back(f.pointer());
            problems.push_back(TRA.PROBLEM.str());
        }
        EXPECT_EQ(seen, (std::vector<LONG>{4, 11}));
        ASSERT_FALSE(problems.empty());
        EXPECT_EQ(problems[0], "rewritten");
        EXPECT_EQ(f.records(), 4);
        f.close();
    }
}
