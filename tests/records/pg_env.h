// The private PostgreSQL cluster of a test run (scripts/pg-cluster.sh;
// scripts/test.sh starts one and sets the variables), and a fresh schema
// per test on it.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "records/postgres/pq.h"

namespace kova::test {

// The connection strings of the private cluster: over its Unix socket, and
// over TCP as a station on another host connects; "" when not given.
inline std::string pg_socket_conninfo() {
    const char* v = std::getenv("KOVA_TEST_PG");
    return v ? v : "";
}
inline std::string pg_tcp_conninfo() {
    const char* v = std::getenv("KOVA_TEST_PG_TCP");
    return v ? v : "";
}

#define KOVA_SKIP_WITHOUT_PG()                                                                  \
    do {                                                                                       \
        if (::kova::test::pg_socket_conninfo().empty() || ::kova::test::pg_tcp_conninfo().empty()) \
            GTEST_SKIP() << "no PostgreSQL cluster: KOVA_TEST_PG and KOVA_TEST_PG_TCP are not set "  \
                            "(sh scripts/test.sh starts one; by hand: eval \"$(sh "                \
                            "scripts/pg-cluster.sh start DIR)\")";                              \
    } while (0)

// A schema name of its own per call, in this process and across processes.
inline std::string unique_schema_name(const char* prefix = "t") {
    static std::atomic<int> n{0};
    return std::string(prefix) + "_" + std::to_string(::getpid()) + "_" + std::to_string(++n);
}

// The site file of a data directory kept in schema of the private cluster,
// reached over TCP as stations on other hosts reach it.
inline std::string pg_site_text(const std::string& schema) {
    return "database = postgresql:" + pg_tcp_conninfo() + "\nschema = " + schema + "\n";
}

// Drops these schemas with all they hold (names made by the tests, never
// outside input: an identifier cannot be a bound parameter).
inline void drop_schemas(std::initializer_list<std::string> schemas) {
    pg::Connection c;
    if (!c.connect(pg_socket_conninfo())) return;
    for (const std::string& s : schemas) c.exec("DROP SCHEMA IF EXISTS " + s + " CASCADE");
}

// A schema a test makes use of, dropped when the test ends however it ends.
struct DroppedSchema {
    std::string name;
    ~DroppedSchema() { drop_schemas({name}); }
};

// A connection to the private cluster over its socket, in a fresh schema
// (search_path set to it) that is dropped at the end.
class PgTest : public ::testing::Test {
protected:
    pg::Connection db;
    std::string schema;

    void SetUp() override {
        KOVA_SKIP_WITHOUT_PG();
        ASSERT_TRUE(db.connect(pg_socket_conninfo())) << db.failure().detail;
        schema = unique_schema_name();
        // The name is made above, never outside input: an identifier cannot
        // be a bound parameter.
        ASSERT_TRUE(db.exec("CREATE SCHEMA " + schema).ok());
        pg::Params p;
        p.text(schema);
        ASSERT_TRUE(db.exec("SELECT set_config('search_path', $1, false)", p).ok());
    }
    void TearDown() override {
        if (!schema.empty()) drop_schemas({schema});
    }
};

}  // namespace kova::test
