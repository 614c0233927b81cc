// The libpq layer against the private cluster: values go in and come back
// byte for byte, keys keep memcmp order on the server, failures become the
// store's codes naming the server, and nothing of the server's chatter or a
// password reaches the screen.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <cstring>
#include <limits>
#include <random>

#include "pg_env.h"
#include "records/errors.h"
#include "records/postgres/pq.h"

namespace kova::test {
namespace {

using pg::Params;

// These checks call a plain function, so they need no server. The empty state and 22P02 both
// expect UNKNOWN_DOS_ERROR, the same code as the lost-connection states 08006 and 57P01.
TEST(PqCodes, SqlstatesMapToTheStoresCodes) {
    struct Case {
        const char* state;
        int code;
    } cases[] = {
        {"23505", err::DUPLICATE_KEY},   {"55P03", err::RECORD_HELD},       {"40P01", err::SHARING_VIOLATION},
        {"42P01", err::FILE_NOT_FOUND},  {"3F000", err::PATH_NOT_FOUND},    {"28P01", err::ACCESS_DENIED},
        {"28000", err::ACCESS_DENIED},   {"42501", err::ACCESS_DENIED},     {"53100", err::CANNOT_LOG},
        {"53300", err::TOO_MANY_OPEN_FILES}, {"XX002", err::REBUILD_KEYS}, {"XX001", err::INVALID_DATA_FILE},
        {"08006", err::UNKNOWN_DOS_ERROR}, {"57P01", err::UNKNOWN_DOS_ERROR}, {"", err::UNKNOWN_DOS_ERROR},
        {"22P02", err::UNKNOWN_DOS_ERROR},
    };
    for (const Case& c : cases) EXPECT_EQ(pg::code_of_sqlstate(c.state), c.code) << c.state;
}

using PqTest = PgTest;

// Each case is inserted and read back through prepared statements, with the bigint as the lookup
// key. The cases cover both ends of the integer ranges, every byte value, an embedded NUL, quotes
// and outer blanks.
TEST_F(PqTest, ParametersComeBackByteForByte) {
    std::string all_bytes;
    // The counter is an int because a char could not reach 256 and the loop would not end.
    for (int i = 0; i < 256; ++i) all_bytes.push_back(static_cast<char>(i));
    // The explicit length keeps all three bytes; built from the pointer alone, the string would
    // stop at the NUL and hold just "a".
    const std::string with_nul("a\0b", 3);
    ASSERT_TRUE(db.exec("CREATE TABLE v (i8 bigint, i4 integer, b bytea, t text)").ok());
    struct Case {
        int64_t i8;
        int32_t i4;
        std::string b;
        std::string t;
    } cases[] = {
        {0, 0, "", ""},
        {std::numeric_limits<int64_t>::min(), std::numeric_limits<int32_t>::min(), all_bytes, "x"},
        {std::numeric_limits<int64_t>::max(), std::numeric_limits<int32_t>::max(), with_nul, "it's; DROP TABLE v"},
        {-1, -1, "\xff", "  blank padded  "},
    };
    // Both statements serve every pass of the loop. The i8 values must stay distinct across the
    // cases, since the SELECT finds its row by i8 and exactly one row is expected.
    pg::Statement ins("INSERT INTO v VALUES ($1, $2, $3, $4)");
    pg::Statement sel("SELECT i8, i4, b, t FROM v WHERE i8 = $1");
    for (const Case& c : cases) {
        Params p;
        p.int8(c.i8).int4(c.i4).bytes(c.b).text(c.t);
        ASSERT_TRUE(db.exec(ins, p).ok()) << db.take_failure(pg::Result{}, "insert").detail;
        Params k;
        k.int8(c.i8);
        pg::Result r = db.exec(sel, k);
        ASSERT_TRUE(r.ok());
        ASSERT_EQ(r.rows(), 1);
        EXPECT_EQ(r.int8(0, 0), c.i8);
        EXPECT_EQ(r.int4(0, 1), c.i4);
        EXPECT_FALSE(r.is_null(0, 2)) << "an empty bytea is not NULL";
        EXPECT_EQ(r.bytes(0, 2), c.b);
        EXPECT_EQ(r.bytes(0, 3), c.t);
    }
    // Text parameters side by side keep to their own lengths.
    Params two;
    two.text("first").text("").text("third");
    pg::Result t3 = db.exec("SELECT $1::text || '|' || $2::text || '|' || $3::text", two, false);
    ASSERT_TRUE(t3.ok());
    // The empty middle parameter leaves two bars side by side. Sent as NULL it would have turned
    // the whole concatenation into NULL.
    EXPECT_EQ(t3.bytes(0, 0), "first||third");
    // The text that looks like SQL stayed a value: the table is there.
    EXPECT_EQ(db.exec("SELECT count(*)::int4 FROM v").int4(0, 0), 4);
    Params n;
    // Only the key is set, so the row can be found again by 7. The NULL bytea read here is the
    // counterpart of the empty one above, and the two must stay distinguishable.
    n.int8(7).null().null().null();
    ASSERT_TRUE(db.exec(ins, n).ok());
    Params k;
    k.int8(7);
    pg::Result r = db.exec(sel, k);
    ASSERT_EQ(r.rows(), 1);
    EXPECT_TRUE(r.is_null(0, 1));
    EXPECT_TRUE(r.is_null(0, 2));
}

// The store's keys are bytes in memcmp order: the server must order bytea
// values the same way, prefixes first, high bytes above low ones.
TEST_F(PqTest, ByteaOrdersAsMemcmp) {
    ASSERT_TRUE(db.exec("CREATE TABLE k (id integer, key bytea)").ok());
    // The fixed seed gives the same keys on every run, so a failing index can be reproduced.
    std::mt19937 rng(12);
    std::vector<std::string> keys = {std::string(), std::string("\x00", 1), std::string("\x00\xff", 2),
                                     std::string("\x01\x00", 2), "a", "a\x00", "\x7f", "\x80", "\xff\xff"};
    for (int i = 0; i < 300; ++i) {
        // Lengths run from 0 to 5, which makes empty keys, duplicates and shared prefixes likely.
        // About a quarter of the bytes are forced to 0xff, where a signed comparison would sort
        // wrongly.
        std::string s(rng() % 6, '\0');
        for (char& c : s) c = static_cast<char>(rng() % 4 == 0 ? 0xff : rng() % 256);
        keys.push_back(s);
    }
    pg::Statement ins("INSERT INTO k VALUES ($1, $2)");
    for (std::size_t i = 0; i < keys.size(); ++i) {
        Params p;
        p.int4(static_cast<int32_t>(i)).bytes(keys[i]);
        ASSERT_TRUE(db.exec(ins, p).ok());
    }
    // The id settles ties between equal keys. Their bytes are identical, so the comparison below
    // holds whichever duplicate comes first.
    pg::Result r = db.exec("SELECT key FROM k ORDER BY key, id");
    ASSERT_EQ(r.rows(), static_cast<int>(keys.size()));
    std::vector<std::string> sorted = keys;
    std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
        // The common length is compared first as unsigned bytes, then the shorter key wins. For 00
        // against 00 ff, one byte is compared and found equal, and 1 < 2 puts 00 first.
        int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
        return c != 0 ? c < 0 : a.size() < b.size();
    });
    for (int i = 0; i < r.rows(); ++i) ASSERT_EQ(r.bytes(i, 0), sorted[static_cast<std::size_t>(i)]) << i;
}

TEST_F(PqTest, ServerFailuresGiveTheStoresCodesAndNameTheServer) {
    ASSERT_TRUE(db.exec("CREATE TABLE u (k bytea)").ok());
    // The index is partial: rows whose k is NULL are not entered in it at all, while a second
    // equal value still fails.
    ASSERT_TRUE(db.exec("CREATE UNIQUE INDEX u_k ON u (k) WHERE k IS NOT NULL").ok());
    pg::Statement ins("INSERT INTO u VALUES ($1)");
    Params p;
    p.bytes("same");
    // This first insert must succeed, because the "duplicate" case below runs the same statement
    // with the same parameter again.
    ASSERT_TRUE(db.exec(ins, p).ok());
    struct Case {
        const char* what;
        // The call is deferred so that each failure is provoked inside the loop and taken straight
        // after it, before another statement runs on the connection.
        std::function<pg::Result()> run;
        int code;
    } cases[] = {
        {"duplicate", [&] { return db.exec(ins, p); }, err::DUPLICATE_KEY},
        {"no table", [&] { return db.exec("SELECT * FROM no_such_table"); }, err::FILE_NOT_FOUND},
        {"no schema", [&] { return db.exec("CREATE TABLE no_such_schema.t (x int)"); }, err::PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        pg::Result r = c.run();
        ASSERT_FALSE(r.ok()) << c.what;
        const pg::Failure& f = db.take_failure(r, c.what);
        EXPECT_EQ(f.code, c.code) << c.what;
        EXPECT_NE(f.detail.find("PostgreSQL server"), std::string::npos) << f.detail;
        EXPECT_NE(f.detail.find(c.what), std::string::npos) << f.detail;
    }
    // Several NULLs never clash in a unique index: blank keys are left out.
    Params none;
    none.null();
    EXPECT_TRUE(db.exec(ins, none).ok());
    EXPECT_TRUE(db.exec(ins, none).ok());
}

// The first run costs two round trips, prepare and execute, and the next two cost one each: 2 + 1
// + 1 = 4. The count is a difference because the fixture's connection may already have made some.
TEST_F(PqTest, PreparedStatementsCostOneRoundTripAfterTheFirst) {
    pg::Statement st("SELECT $1::int8 + 1");
    uint64_t before = db.round_trips();
    for (int i = 0; i < 3; ++i) {
        Params p;
        p.int8(i);
        pg::Result r = db.exec(st, p);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.int8(0, 0), i + 1);
    }
    EXPECT_EQ(db.round_trips() - before, 4u) << "one prepare, three runs";
    // Another connection (a reconnection) prepares it again on its own.
    pg::Connection other;
    // The same Statement object now runs on two sessions, so what has been prepared must be
    // tracked for each connection and not just once in the statement.
    ASSERT_TRUE(other.connect(pg_socket_conninfo()));
    Params p;
    p.int8(41);
    EXPECT_EQ(other.exec(st, p).int8(0, 0), 42);
    EXPECT_EQ(db.exec(st, p).int8(0, 0), 42) << "the first session still has it prepared";
}

TEST_F(PqTest, APipelineIsOneRoundTripAndOneTransactionThatAFailedStepRollsBack) {
    ASSERT_TRUE(db.exec("CREATE TABLE p (v int8 PRIMARY KEY)").ok());
    pg::Statement ins("INSERT INTO p VALUES ($1)");
    // Reads the table from a fresh session and names the schema explicitly. Without rows
    // string_agg gives NULL, which coalesce turns into an empty string; the ORDER BY keeps the
    // list stable for comparison.
    auto stored = [&] {
        pg::Connection other;   // sees only what was committed
        EXPECT_TRUE(other.connect(pg_socket_conninfo()));
        pg::Result r = other.exec("SELECT coalesce(string_agg(v::text, ',' ORDER BY v), '') FROM " + schema + ".p",
                                  {}, false);
        // The value is copied into a string of its own before the result and the connection go out
        // of scope.
        return std::string(r.bytes(0, 0));
    };
    Params one, two, three;
    one.int8(1);
    two.int8(2);
    three.int8(3);
    uint64_t before = db.round_trips();
    // A step points to a prepared statement and its parameters, or has a null statement and
    // carries SQL text instead. The pointers mean that ins, one and two must outlive the call.
    const pg::Step both[] = {{&ins, {}, &one}, {&ins, {}, &two}};
    std::vector<pg::Result> rs = db.pipeline(both);
    ASSERT_EQ(rs.size(), 2u);
    EXPECT_TRUE(rs[0].ok() && rs[1].ok()) << rs[0].message() << rs[1].message();
    EXPECT_EQ(db.round_trips() - before, 2u) << "the prepare, then the pipeline";
    EXPECT_EQ(stored(), "1,2") << "committed at its end";
    EXPECT_FALSE(db.in_transaction());

    // The second step fails: the third is skipped, the first undone.
    before = db.round_trips();
    // The table holds 1 and 2. Inserting 3 works, inserting 1 again breaks the primary key, and 4
    // is never run, so the table must still read 1,2.
    const pg::Step failing[] = {{&ins, {}, &three}, {&ins, {}, &one}, {nullptr, "INSERT INTO p VALUES (4)", nullptr}};
    rs = db.pipeline(failing);
    // The insert was prepared by the first pipeline, so even the failing one costs a single round
    // trip.
    EXPECT_EQ(db.round_trips() - before, 1u);
    // A step's own success does not mean its row was kept: this one reports ok and is rolled back
    // with the rest. A caller has to look at all the results.
    EXPECT_TRUE(rs[0].ok());
    EXPECT_EQ(rs[1].sqlstate(), "23505");
    EXPECT_FALSE(rs[2].ok());
    EXPECT_EQ(stored(), "1,2");
    EXPECT_TRUE(db.connected());
    EXPECT_FALSE(db.in_transaction());
    EXPECT_EQ(db.exec("SELECT 7::int8").int8(0, 0), 7) << "the session goes on as before";

    // Inside a transaction block the steps are the block's.
    ASSERT_TRUE(db.exec("BEGIN").ok());
    // The value 3 is free to insert again because the failed pipeline was undone.
    const pg::Step in_block[] = {{&ins, {}, &three}};
    EXPECT_TRUE(db.pipeline(in_block)[0].ok());
    EXPECT_TRUE(db.in_transaction());
    ASSERT_TRUE(db.exec("ROLLBACK").ok());
    // Had the pipeline committed on its own inside the block, 3 would have survived the ROLLBACK
    // and shown up here.
    EXPECT_EQ(stored(), "1,2");

    // A session that went: every step fails, nothing waits.
    pg::Connection killer;
    ASSERT_TRUE(killer.connect(pg_socket_conninfo()));
    Params pid;
    // The backend's pid is taken while the session is still alive.
    pid.int4(db.backend_pid());
    ASSERT_TRUE(killer.exec("SELECT pg_terminate_backend($1)", pid).ok());
    const pg::Step probe[] = {{nullptr, "SELECT 1", nullptr}};
    // pg_terminate_backend only sends a signal, so the session may answer for a while. The probe
    // is repeated up to 50 times, 20 ms apart, about one second of sleeping at most.
    for (int i = 0; i < 50 && db.pipeline(probe)[0].ok(); ++i) usleep(20000);
    EXPECT_FALSE(db.connected());
    // A pipeline on a lost connection must still return a result for its step, or reading rs[0]
    // would be out of range.
    rs = db.pipeline(in_block);
    EXPECT_FALSE(rs[0].ok());
    const pg::Failure& f = db.take_failure(rs[0], "add");
    EXPECT_EQ(f.code, err::UNKNOWN_DOS_ERROR);
    EXPECT_NE(f.detail.find("connection lost"), std::string::npos) << f.detail;
    EXPECT_EQ(stored(), "1,2");
}

// libpq's default notice processor prints to stderr, so an empty capture shows that the connection
// keeps notices away from it. The block raises no error, and the statement itself must succeed.
TEST_F(PqTest, ServerNoticesDoNotReachTheTerminal) {
    ::testing::internal::CaptureStderr();
    pg::Result r = db.exec("DO $$ BEGIN RAISE NOTICE 'chatter from the server'; RAISE WARNING 'more'; END $$");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(err, "");
}

// Covers the loss of a session for single statements, as the end of the pipeline test does for
// pipelines.
TEST_F(PqTest, ALostSessionGivesAConnectionFaultNamingTheServer) {
    pg::Connection killer;
    ASSERT_TRUE(killer.connect(pg_socket_conninfo()));
    Params pid;
    pid.int4(db.backend_pid());
    ASSERT_TRUE(killer.exec("SELECT pg_terminate_backend($1)", pid).ok());
    // The server closes the session; the next statement finds it gone.
    for (int i = 0; i < 50 && db.exec("SELECT 1").ok(); ++i) usleep(20000);
    // The loop discards its results, so one more statement is run to get a failure to examine. It
    // also shows that a statement on a session already lost fails instead of quietly reconnecting.
    pg::Result r = db.exec("SELECT 1");
    ASSERT_FALSE(r.ok());
    const pg::Failure& f = db.take_failure(r, "read");
    EXPECT_EQ(f.code, err::UNKNOWN_DOS_ERROR);
    EXPECT_NE(f.detail.find("connection lost"), std::string::npos) << f.detail;
    EXPECT_NE(f.detail.find("PostgreSQL server"), std::string::npos) << f.detail;
    EXPECT_FALSE(db.connected());
}

// A port nobody listens on: a free one the kernel names, closed again.
int unused_port() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing the address leaves the port at 0, which asks bind to choose a free one; getsockname
    // then reads back which it was.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    // The port is stored in network byte order and must be converted before it is put into a
    // connection string.
    return ntohs(a.sin_port);
}

// Each bad connection string must fail with the right code, a detail that names PostgreSQL and the
// cause, and silence on stderr. There is no fixture here, so the test itself skips when the
// cluster is missing.
TEST(PqConnect, RefusalsAndFaultsNameTheServerAndNeverThePassword) {
    KOVA_SKIP_WITHOUT_PG();
    const std::string secret = "Sesame-4711";
    std::string tcp = pg_tcp_conninfo();
    // Cuts from the passfile setting to the end of the string, so anything placed after it would
    // be lost too.
    std::string tcp_no_passfile = tcp.substr(0, tcp.find(" passfile="));
    // A password file without the server's line (libpq itself warns on
    // stderr of a password file that is not a plain file of mode 0600).
    char tmpl[] = "/tmp/kova-pgpass-XXXXXX";
    // mkstemp writes the chosen name back into the array, so tmpl must be writable and is copied
    // only afterwards. The file it creates is empty and has mode 0600.
    int fd = ::mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const std::string empty_passfile = tmpl;
    struct Case {
        const char* what;
        std::string conninfo;
        int code;
        const char* says;
    } cases[] = {
        {"server down", "host=127.0.0.1 port=" + std::to_string(unused_port()) + " dbname=kova user=kova",
         err::UNKNOWN_DOS_ERROR, "cannot connect"},
        {"wrong password", tcp_no_passfile + " passfile=" + empty_passfile, err::ACCESS_DENIED, "password"},
        {"password in the string", tcp_no_passfile + " password=" + secret, err::ACCESS_DENIED, "pgpass"},
        {"password in a URI", "postgresql://kova:" + secret + "@127.0.0.1/kova", err::ACCESS_DENIED, "pgpass"},
        {"not a connection string", "host=x =" + secret, err::ACCESS_DENIED, "not a libpq connection string"},
        {"no such database", pg_socket_conninfo() + " dbname=no_such_db", err::UNKNOWN_DOS_ERROR, "no_such_db"},
    };
    for (const Case& c : cases) {
        pg::Connection conn;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(conn.connect(c.conninfo, 5)) << c.what;
        // The capture has to be collected in every pass before the next one starts. The check
        // before it is an EXPECT, since an ASSERT would leave the test with the capture still
        // open.
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "") << c.what;
        EXPECT_EQ(conn.failure().code, c.code) << c.what << ": " << conn.failure().detail;
        EXPECT_NE(conn.failure().detail.find("PostgreSQL"), std::string::npos) << c.what << ": " << conn.failure().detail;
        EXPECT_NE(conn.failure().detail.find(c.says), std::string::npos) << c.what << ": " << conn.failure().detail;
        // The password is searched for in every case, including the malformed string, where
        // quoting the input back in the message would reveal it.
        EXPECT_EQ(conn.failure().detail.find(secret), std::string::npos) << c.what << ": " << conn.failure().detail;
        EXPECT_FALSE(conn.connected());
    }
    // The TCP string as a remote station gets it: the password from the
    // password file it names.
    ::unlink(empty_passfile.c_str());
    pg::Connection remote;
    // The unmodified string still names its own password file, so removing the empty one does not
    // affect it. This success also shows that the refusals above were not due to an unreachable
    // server.
    ASSERT_TRUE(remote.connect(tcp)) << remote.failure().detail;
    EXPECT_NE(remote.server().find("127.0.0.1"), std::string::npos) << remote.server();
}

}  // namespace
}  // namespace kova::test
