// Power cuts: a station's work (adds, rewrites, deletes, a bulk run, closing
// the file, rebuilding the keys) under a VFS that cuts the power at one
// write, truncate or sync, for cut points all through the work. Afterwards
// every store the station was told had succeeded is there as it was stored,
// a bulk run is all there or not at all, and the file passes the check.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "power_cut_vfs.h"
#include "store_fixture.h"

using namespace kova;
using kova::test::PowerCutVfs;
using kova::test::StoreTest;
using kova::test::TraStation;

namespace {

// What the station was told: the text of every record as last stored (none
// when it was deleted), and the bulk run's records when its flush succeeded.
struct Acknowledged {
    std::map<LONG, std::optional<std::string>> records;
    bool stream_stored = false;
};

constexpr LONG kStreamAdds = 40;

// The work, done as far as the power lasts: every operation that succeeds
// goes into ack. After the cut every write fails, and the work goes on
// failing to the end, as a station that does not know yet.
void work(Acknowledged& ack) {
    TraStation s;
    auto stored = [&](LONG recno) { ack.records[recno] = s.buf.PROBLEM.str(); };
    s.f.open_shared();
    for (LONG doc = 1; doc <= 12; ++doc) {
        if (LONG r = s.add(doc)) stored(r);
    }
    for (LONG recno : {2, 5, 9}) {
        s.f.get(recno);
        if (errorcode() != 0) continue;
        s.buf.PROBLEM = "changed " + std::to_string(recno);
        s.f.put();
        if (errorcode() == 0) stored(recno);
    }
    for (LONG recno : {3, 7}) {
        s.f.get(recno);
        if (errorcode() != 0) continue;
        s.f.del();
        if (errorcode() == 0) ack.records[recno] = std::nullopt;
    }
    // A bulk run: all of it or none.
    s.f.stream();
    std::map<LONG, std::string> in_stream;
    for (LONG doc = 100; doc < 100 + kStreamAdds; ++doc) {
        if (LONG r = s.add(doc)) in_stream[r] = s.buf.PROBLEM.str();
    }
    s.f.flush();
    if (errorcode() == 0 && in_stream.size() == static_cast<std::size_t>(kStreamAdds)) {
        ack.stream_stored = true;
        for (const auto& [r, text] : in_stream) ack.records[r] = text;
    }
    // The file closed (the log checkpointed into it) and opened again
    // exclusively: more adds, then the keys rebuilt.
    s.f.close();
    CLRERR();
    s.f.open_exclusive();
    for (LONG doc = 200; doc < 205; ++doc) {
        if (LONG r = s.add(doc)) stored(r);
    }
    s.f.rebuild_keys();
    s.f.close();
    CLRERR();
}

// The file after the power came back, read with the ordinary VFS.
// The next station opens it first (which rolls an unfinished write of the
// rollback journal back), then the check finds nothing.
void expect_everything_acknowledged(const std::string& path, const Acknowledged& ack, long cut) {
    SCOPED_TRACE("power cut at operation " + std::to_string(cut));
    TraStation s;
    s.f.open_shared();
    ASSERT_EQ(errorcode(), 0) << error_detail();
    for (const auto& [recno, text] : ack.records) {
        s.f.get(recno);
        if (!text) {
            EXPECT_EQ(errorcode(), err::RECORD_NOT_FOUND) << "record " << recno << " was deleted";
            continue;
        }
        ASSERT_EQ(errorcode(), 0) << "record " << recno << " lost: " << error_detail();
        EXPECT_EQ(s.buf.PROBLEM.str(), *text) << "record " << recno;
    }
    // The bulk run whole or not at all, whether its flush was told or not.
    LONG of_stream = 0;
    s.f.clear_buffer();
    s.buf.DOC_NUMBER = 100;
    s.f.set_from_buffer(TRA_Buffer::DOC_KEY);
    while (!s.f.eof()) {
        s.f.next();
        if (errorcode() != 0 || LONG{s.buf.DOC_NUMBER} >= 100 + kStreamAdds) break;
        ++of_stream;
    }
    CLRERR();
    EXPECT_TRUE(of_stream == 0 || of_stream == kStreamAdds) << of_stream << " of the bulk run";
    if (ack.stream_stored) {
        EXPECT_EQ(of_stream, kStreamAdds);
    }
    // Every record read back is one of the station's, and whole.
    s.f.set();
    while (!s.f.eof()) {
        s.f.next();
        ASSERT_EQ(errorcode(), 0) << error_detail();
        std::string p = s.buf.PROBLEM.str();
        EXPECT_TRUE(p.rfind("problem ", 0) == 0 || p.rfind("changed ", 0) == 0) << p;
    }
    s.f.close();
    for (const std::string& line : check_data_file(decl::TRA, path)) ADD_FAILURE() << line;
}

}  // namespace

class PowerCut : public StoreTest {
protected:
    std::string empty_file;

    // The work under the cut VFS, the cut at `cut` (0: no cut); the file made
    // afresh first with the ordinary VFS.
    Acknowledged run_with_cut(long cut, long* operations = nullptr) {
        kova::test::close_all_files();
        for (const char* suffix : {"", "-wal", "-shm", "-journal", "-lock"}) std::remove(path(std::string("TRACK.dat") + suffix).c_str());
        // An empty file made once and copied for every run (making it anew
        // would wait for the disk each time).
        if (empty_file.empty()) {
            fresh(decl::TRA).close();
            empty_file = kova::test::read_bytes(path("TRACK.dat"));
        } else {
            std::ofstream(path("TRACK.dat"), std::ios::binary) << empty_file;
        }
        Acknowledged ack;
        {
            PowerCutVfs vfs;
            vfs.cut_at(cut);
            work(ack);
            if (operations) *operations = vfs.operations();
            vfs.power_back();
        }
        CLRERR();
        return ack;
    }

    void every_cut(bool network) {
        treat_directories_as_network(network);
        empty_file.clear();
        long total = 0;
        Acknowledged full = run_with_cut(0, &total);
        expect_everything_acknowledged(path("TRACK.dat"), full, 0);
        ASSERT_TRUE(full.stream_stored);
        ASSERT_GT(total, 50);
        // Every cut point up to 400 of them, spread over the whole work.
        long step = std::max(1L, total / 400);
        for (long cut = 1; cut <= total; cut += step) {
            Acknowledged ack = run_with_cut(cut);
            expect_everything_acknowledged(path("TRACK.dat"), ack, cut);
            if (HasFatalFailure()) return;
        }
        treat_directories_as_network(false);
    }
};

TEST_F(PowerCut, EveryAcknowledgedStoreSurvivesACutAnywhereInWalMode) {
    KOVA_SQLITE_ONLY("power cuts of the file system");
    every_cut(false);
}

TEST_F(PowerCut, EveryAcknowledgedStoreSurvivesACutAnywhereWithTheRollbackJournal) {
    KOVA_SQLITE_ONLY("power cuts of the file system");
    every_cut(true);
}
