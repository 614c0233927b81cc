// Reservations: a record added for a station to fill in, held from before
// anyone can see it until it is stored or taken back, and removed by the
// others once its station is gone. Real processes play the other stations.
#include <signal.h>

#include <algorithm>
#include <vector>

#include "store_fixture.h"

using namespace kova;
using kova::test::Pipe;
using kova::test::spawn;
using kova::test::StoreTest;
using kova::test::TraStation;
using kova::test::wait_child;

namespace {

// What another station (a child process) meets on record recno: 0 when every
// expectation of `held_there` holds, else the number of the first that failed.
// held_there: the record is a reservation held by its station.
int other_station_meets(LONG recno, bool held_there, Pipe* opened = nullptr, Pipe* go = nullptr) {
    TraStation s;
    s.f.open_shared();
    if (errorcode()) return 10;
    if (opened) {   // open first, then wait to be told
        opened->send('o');
        if (go->receive() != 'g') return 15;
    }
    s.f.get(recno);
    if (errorcode()) return 11;
    if (s.f.reserved_elsewhere() != held_there) return 12;
    s.f.hold(0.1);
    s.f.get(recno);
    if ((errorcode() == err::RECORD_HELD) != held_there) return 13;
    s.f.release();
    CLRERR();
    s.f.get(recno);
    s.buf.PROBLEM = "other station";
    s.f.put();
    if ((errorcode() == err::RECORD_HELD) != held_there) return 14;
    if (!held_there && errorcode() != 0) return 16;
    CLRERR();
    return 0;
}

int run_other(LONG recno, bool held_there) {
    return wait_child(spawn([=] { return other_station_meets(recno, held_there); }));
}

}  // namespace

TEST_F(StoreTest, AReservationIsClosedToOtherStationsUntilItIsStored) {
    fresh(decl::TRA).close();
    TraStation me;
    me.f.open_shared();
    ASSERT_EQ(me.add(1), 1);
    const LONG r = me.reserve(2);
    ASSERT_NE(r, 0) << error_detail();
    EXPECT_EQ(me.f.reservation(), r);
    EXPECT_FALSE(me.f.reserved_elsewhere());   // its own
    EXPECT_EQ(reservations_of(decl::TRA, path("TRACK.dat")).held, std::vector<LONG>{r});

    // Neither a hold nor a write of another station gets through, nor does
    // one more reservation of this one.
    EXPECT_EQ(run_other(r, true), 0);
    me.f.reserve();
    EXPECT_EQ(errorcode(), err::RECORD_NOT_AVAILABLE);
    // Holding and releasing another record, and a bulk run, leave it held.
    me.f.hold(0.1);
    me.f.get(1);
    me.f.release();
    me.f.lock();
    ASSERT_EQ(errorcode(), 0) << error_detail();
    me.f.unlock();
    EXPECT_EQ(run_other(r, true), 0);

    // Stored: an ordinary record for everybody.
    me.f.get(r);
    me.buf.PROBLEM = "filled in";
    me.f.put();
    ASSERT_EQ(errorcode(), 0) << error_detail();
    EXPECT_EQ(me.f.reservation(), 0);
    Reservations left = reservations_of(decl::TRA, path("TRACK.dat"));
    EXPECT_TRUE(left.held.empty() && left.orphaned.empty());
    EXPECT_EQ(run_other(r, false), 0);
    me.f.get(r);
    EXPECT_EQ(me.buf.PROBLEM.str(), "other station");
    EXPECT_TRUE(check_data_file(decl::TRA, path("TRACK.dat")).empty());
}

TEST_F(StoreTest, TheReservationOfAStationKilledOutrightIsRemovedByTheNextThatOpensOrLooks) {
    fresh(decl::TRA).close();
    {
        TraStation s;
        s.f.open_shared();
        s.add(1);
    }
    // Two stations reserve and are killed with SIGKILL; a third that lives
    // keeps its own.
    auto reserving_station = [](Pipe& report, LONG doc) {
        return spawn([&report, doc] {
            report.close_read();
            TraStation s;
            s.f.open_shared();
            LONG r = s.reserve(doc);
            if (r == 0) return 3;
            report.send(static_cast<char>(r));
            pause();   // until killed
            return 0;
        });
    };
    Pipe p2, p3, p4;
    pid_t a = reserving_station(p2, 2), b = reserving_station(p3, 3), live = reserving_station(p4, 4);
    p2.close_write();
    p3.close_write();
    p4.close_write();
    const LONG ra = p2.receive(), rb = p3.receive(), rl = p4.receive();
    ASSERT_TRUE(ra && rb && rl);
    kill(a, SIGKILL);
    kill(b, SIGKILL);
    EXPECT_EQ(wait_child(a), 128 + SIGKILL);
    EXPECT_EQ(wait_child(b), 128 + SIGKILL);

    Reservations seen = reservations_of(decl::TRA, path("TRACK.dat"));
    EXPECT_EQ(seen.orphaned, (std::vector<LONG>{std::min(ra, rb), std::max(ra, rb)}));   // in record order
    EXPECT_EQ(seen.held, std::vector<LONG>{rl});

    // An open takes the orphans away, records and marks; the live one stays.
    TraStation me;
    me.f.open_shared();
    ASSERT_EQ(errorcode(), 0) << error_detail();
    me.f.get(ra);
    EXPECT_EQ(errorcode(), err::RECORD_NOT_FOUND);
    me.f.get(rb);
    EXPECT_EQ(errorcode(), err::RECORD_NOT_FOUND);
    me.f.get(rl);
    EXPECT_EQ(errorcode(), 0);
    EXPECT_TRUE(me.f.reserved_elsewhere());
    EXPECT_EQ(me.f.records(), 2);
    seen = reservations_of(decl::TRA, path("TRACK.dat"));
    EXPECT_TRUE(seen.orphaned.empty());
    EXPECT_EQ(seen.held, std::vector<LONG>{rl});

    // A station already open meets the next orphan through drop_orphans().
    kill(live, SIGKILL);
    EXPECT_EQ(wait_child(live), 128 + SIGKILL);
    // On PostgreSQL the server frees the dead station's locks once its
    // session sees the connection closed: a moment after the process is gone.
    for (int i = 0; test::on_postgres() && i < 500 && me.f.reserved_elsewhere(); ++i) usleep(10 * 1000);
    EXPECT_FALSE(me.f.reserved_elsewhere());
    EXPECT_EQ(me.f.drop_orphans(), 1);
    EXPECT_EQ(me.f.drop_orphans(), 0);
    EXPECT_EQ(me.f.records(), 1);
    EXPECT_TRUE(check_data_file(decl::TRA, path("TRACK.dat")).empty());
}

TEST_F(StoreTest, AReservationLastsThroughAReopenUnlessSomebodyFinishedItMeanwhile) {
    fresh(decl::TRA).close();
    // Another station that has the file open all along (one that opened it
    // while the reservation was closed would have removed it as an orphan).
    // It starts before this process opens anything: an SQLite connection
    // must not be carried into a child across fork.
    Pipe opened, go;
    pid_t other = spawn([&] {
        opened.close_read();
        go.close_write();
        return other_station_meets(1, false, &opened, &go);
    });
    opened.close_write();
    go.close_read();
    ASSERT_EQ(opened.receive(), 'o');

    TraStation me;
    me.f.open_shared();
    const LONG r = me.reserve(1);
    ASSERT_EQ(r, 1);

    // Closed and opened again at once (a reopen after a command): still its own.
    me.f.close();
    me.f.open_shared();
    EXPECT_EQ(me.f.reservation(), r);
    EXPECT_EQ(run_other(r, true), 0);

    // Closed, and meanwhile the other station stores the record it found
    // left: the reopen does not take it up, and taking it back keeps the
    // other station's record.
    me.f.close();
    go.send('g');
    EXPECT_EQ(wait_child(other), 0);
    me.f.open_shared();
    EXPECT_EQ(me.f.reservation(), 0);
    me.f.cancel_reservation();
    me.f.get(r);
    ASSERT_EQ(errorcode(), 0);
    EXPECT_EQ(me.buf.PROBLEM.str(), "other station");

    // Taken back while it is one: the record goes, the number comes free.
    const LONG r2 = me.reserve(2);
    me.f.cancel_reservation();
    ASSERT_EQ(errorcode(), 0) << error_detail();
    EXPECT_EQ(me.f.reservation(), 0);
    me.f.get(r2);
    EXPECT_EQ(errorcode(), err::RECORD_NOT_FOUND);
    me.f.clear_buffer();
    me.buf.DOC_NUMBER = 2;
    me.f.add();
    EXPECT_EQ(errorcode(), 0) << error_detail();
}

TEST_F(StoreTest, RebuildingTheKeysKeepsReservationsAndTheirEnd) {
    fresh(decl::TRA).close();
    TraStation me;
    me.f.open_shared();
    const LONG r = me.reserve(1);
    me.f.rebuild_keys();
    ASSERT_EQ(errorcode(), 0) << error_detail();
    EXPECT_EQ(reservations_of(decl::TRA, path("TRACK.dat")).held, std::vector<LONG>{r});
    // The rewrite still ends the mark (the triggers came back with the table).
    me.f.get(r);
    me.buf.PROBLEM = "stored";
    me.f.put();
    ASSERT_EQ(errorcode(), 0) << error_detail();
    Reservations left = reservations_of(decl::TRA, path("TRACK.dat"));
    EXPECT_TRUE(left.held.empty() && left.orphaned.empty());
    EXPECT_TRUE(check_data_file(decl::TRA, path("TRACK.dat")).empty());
}
