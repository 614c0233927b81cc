// The PostgreSQL benchmarks' pieces: the cluster they are given, a raw
// libpq connection that counts its round trips, rows bound as the store
// binds them, a binary COPY fill, and a data directory whose site file
// names a schema of its own on the same server for the store's side.
#pragma once
#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/declarations.h"
#include "records/store.h"

#include "problem_rows.h"

namespace kova::bench {

[[noreturn]] inline void pg_die(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

// The connection string of the cluster named by KOVA_BENCH_PG (or, failing
// that, KOVA_TEST_PG); "" after saying that `bench` is skipped.
inline std::string pg_cluster_or_skip(const char* bench) {
    for (const char* v : {"KOVA_BENCH_PG", "KOVA_TEST_PG"}) {
        const char* s = std::getenv(v);
        if (s && *s) return s;
    }
    std::printf("%s: skipped: no PostgreSQL cluster given (set KOVA_BENCH_PG or KOVA_TEST_PG; "
                "eval \"$(sh scripts/pg-cluster.sh start DIR --durable)\" starts one)\n",
                bench);
    return {};
}

// One raw connection, its statements and its round trips.
struct PgRaw {
    PGconn* c = nullptr;
    long round_trips = 0;

    PgRaw() = default;
    PgRaw(const PgRaw&) = delete;
    PgRaw& operator=(const PgRaw&) = delete;
    ~PgRaw() {
        if (c) PQfinish(c);
    }

    void connect(const std::string& conninfo) {
        c = PQconnectdb(conninfo.c_str());
        if (PQstatus(c) != CONNECTION_OK) pg_die(std::string("cannot connect: ") + PQerrorMessage(c));
        exec("SET client_min_messages = warning");
    }
    void exec(const std::string& sql) {
        ++round_trips;
        PGresult* r = PQexec(c, sql.c_str());
        ExecStatusType s = PQresultStatus(r);
        if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) pg_die(sql + ": " + PQresultErrorMessage(r));
        PQclear(r);
    }
    // The first column of the first row of a query, as text.
    std::string value(const std::string& sql) {
        ++round_trips;
        PGresult* r = PQexec(c, sql.c_str());
        if (PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) < 1) pg_die(sql + ": " + PQresultErrorMessage(r));
        std::string v = PQgetvalue(r, 0, 0);
        PQclear(r);
        return v;
    }
    void prepare(const char* name, const std::string& sql) {
        ++round_trips;
        PGresult* r = PQprepare(c, name, sql.c_str(), 0, nullptr);
        if (PQresultStatus(r) != PGRES_COMMAND_OK) pg_die(sql + ": " + PQresultErrorMessage(r));
        PQclear(r);
    }
    // Runs a prepared statement with binary parameters and results; the
    // caller clears the result.
    PGresult* run(const char* name, int n, const char* const* values, const int* lengths) {
        ++round_trips;
        std::vector<int> formats(static_cast<std::size_t>(n), 1);
        PGresult* r = PQexecPrepared(c, name, n, values, lengths, formats.data(), 1);
        ExecStatusType s = PQresultStatus(r);
        if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) pg_die(std::string(name) + ": " + PQresultErrorMessage(r));
        return r;
    }
};

// The key columns of a file's table: ", k0, k1 ...".
inline std::string key_columns(const FileDecl& d) {
    std::string names;
    for (std::size_t i = 0; i < d.keys.size(); ++i) names += ", k" + std::to_string(i);
    return names;
}

// A record bound as the store binds an add: the image, the memo, each key's
// value in the store's order (NULL for a value the key leaves out).
struct BoundRow {
    std::string kv[8];
    const char* values[10];
    int lengths[10];
    int count = 0;

    void bind(const FileDecl& d, const unsigned char* image, const char* memo) {
        values[0] = reinterpret_cast<const char*>(image);
        lengths[0] = static_cast<int>(d.record_length);
        values[1] = memo;
        lengths[1] = static_cast<int>(d.memo_size);
        for (std::size_t i = 0; i < d.keys.size(); ++i) {
            bool present = encode_key(*d.keys[i], image, kv[i]);
            values[i + 2] = present ? kv[i].data() : nullptr;
            lengths[i + 2] = static_cast<int>(kv[i].size());
        }
        count = static_cast<int>(d.keys.size()) + 2;
    }
};

// Fills `table` (image, memo and the key columns) with `rows` problems made
// by make(i, record), i from 0, memos blank: COPY in binary, the fastest
// way in (not a goal).
template <class Make>
void copy_problems(PgRaw& raw, const std::string& table, long rows, Make make) {
    const FileDecl& d = decl::TRA;
    ++raw.round_trips;
    PGresult* r = PQexec(raw.c, ("COPY " + table + " (image, memo" + key_columns(d) + ") FROM STDIN (FORMAT binary)").c_str());
    if (PQresultStatus(r) != PGRES_COPY_IN) pg_die(std::string("copy: ") + PQresultErrorMessage(r));
    PQclear(r);
    std::string buf("PGCOPY\n\377\r\n\0", 11);
    auto be32 = [&](int32_t v) {
        for (int s = 24; s >= 0; s -= 8) buf.push_back(static_cast<char>(static_cast<uint32_t>(v) >> s));
    };
    be32(0);
    be32(0);
    TRA_Record rec;
    std::vector<char> memo(d.memo_size, ' ');
    BoundRow b;
    for (long i = 0; i < rows; ++i) {
        make(i, rec);
        b.bind(d, reinterpret_cast<const unsigned char*>(&rec), memo.data());
        buf.push_back(static_cast<char>(b.count >> 8));
        buf.push_back(static_cast<char>(b.count));
        for (int f = 0; f < b.count; ++f) {
            if (!b.values[f]) {
                be32(-1);
            } else {
                be32(b.lengths[f]);
                buf.append(b.values[f], static_cast<std::size_t>(b.lengths[f]));
            }
        }
        if (buf.size() > (1 << 20)) {
            if (PQputCopyData(raw.c, buf.data(), static_cast<int>(buf.size())) != 1) pg_die("copy data");
            buf.clear();
        }
    }
    buf.push_back('\xff');
    buf.push_back('\xff');
    if (PQputCopyData(raw.c, buf.data(), static_cast<int>(buf.size())) != 1 || PQputCopyEnd(raw.c, nullptr) != 1)
        pg_die("copy end");
    r = PQgetResult(raw.c);
    if (PQresultStatus(r) != PGRES_COMMAND_OK) pg_die(std::string("copy: ") + PQresultErrorMessage(r));
    PQclear(r);
    while ((r = PQgetResult(raw.c))) PQclear(r);
}

// A binary int8 column's value.
inline int64_t int8_of(const PGresult* r, int row, int col) {
    const auto* p = reinterpret_cast<const unsigned char*>(PQgetvalue(r, row, col));
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return static_cast<int64_t>(v);
}

// An int8 parameter in binary (big-endian).
inline void be64(int64_t v, char* out) {
    auto u = static_cast<uint64_t>(v);
    for (int i = 7; i >= 0; --i) {
        out[i] = static_cast<char>(u & 0xff);
        u >>= 8;
    }
}

// Copies a row's image (column 1) and memo (column 2) into the caller's
// buffers, as the store fills its buffer.
inline void take_row(const PGresult* r, int row, TRA_Record& rec, char* memo) {
    std::memcpy(&rec, PQgetvalue(r, row, 1),
                std::min<std::size_t>(static_cast<std::size_t>(PQgetlength(r, row, 1)), sizeof rec));
    std::memcpy(memo, PQgetvalue(r, row, 2),
                std::min<std::size_t>(static_cast<std::size_t>(PQgetlength(r, row, 2)), decl::TRA.memo_size));
}

// The store's side: a new data directory under /tmp whose KOVA.conf names
// the cluster and the schema kova_bench_NAME_PID, made the data directory
// while the object lives; the directory and the schema go with it.
class PgStoreSite {
public:
    PgStoreSite(PgRaw& raw, const std::string& conninfo, const std::string& name) : raw_(raw) {
        char tmpl[] = "/tmp/kova-pgbench-XXXXXX";
        if (!mkdtemp(tmpl)) pg_die("cannot make a directory under /tmp");
        dir_ = tmpl;
        schema_ = "kova_bench_" + name + "_" + std::to_string(::getpid());
        std::ofstream(dir_ + "/KOVA.conf") << "database = postgresql:" << conninfo << "\nschema = " << schema_ << "\n";
        set_data_directory(dir_);
    }
    ~PgStoreSite() {
        set_data_directory("");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        raw_.exec("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
    }
    PgStoreSite(const PgStoreSite&) = delete;
    PgStoreSite& operator=(const PgStoreSite&) = delete;

    const std::string& schema() const { return schema_; }
    // The registry number of the store's data file `name` ("TRACK.dat").
    std::string file_id(const std::string& name) {
        return raw_.value("SELECT id FROM " + schema_ + ".kova_files WHERE name = '" + name + "'");
    }
    // The schema-qualified table that keeps the records of file `id`.
    std::string data_table(const std::string& id) const { return schema_ + ".data_" + id; }
    // Sets the kept record count of file `id` from its table (after a fill
    // by hand) and brings the table's statistics up to date.
    void settle(const std::string& id) {
        raw_.exec("UPDATE " + schema_ + ".kova_files SET records = (SELECT count(*) FROM " + data_table(id) +
                  ") WHERE id = " + id);
        raw_.exec("ANALYZE " + data_table(id));
    }

private:
    PgRaw& raw_;
    std::string dir_, schema_;
};

}  // namespace kova::bench
