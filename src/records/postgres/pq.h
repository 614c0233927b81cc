// A small RAII layer over libpq, for the PostgreSQL side of the record store.
//
// Every value reaches the server as a bound parameter (Params), never as
// SQL text: the statements are fixed texts with $1, $2 ... Integers and
// bytea go in binary, results come back in binary. No libpq header or type
// shows here (libpq's handles are its own incomplete structs), so nothing
// outside src/records/ sees libpq.
//
// A failure of the server or of the connection becomes one of the store's
// error codes through one table (code_of_sqlstate), with a detail text that
// names the server ("PostgreSQL server /run/kova:5432, database kova") and
// never a password.
#pragma once
#include <cstdint>
#include <string>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

struct pg_conn;
struct pg_result;

namespace kova::pg {

// A server's or a connection's failure as the store reports it.
struct Failure {
    int code = 0;            // the store's error code (errors.h)
    std::string sqlstate;    // the server's SQLSTATE, "" for a connection fault
    std::string detail;      // what went wrong, naming the server
};

// The store's code for a SQLSTATE: the one table of this backend. A full
// five-character state is looked up first, then its two-character class;
// a state the table does not know is an unknown error of the system (14).
int code_of_sqlstate(std::string_view sqlstate);

// Why a connection string is refused before it is tried, "" when it is
// fine: it cannot be parsed, or it carries a password (passwords come
// through libpq's own means: ~/.pgpass, PGPASSFILE, a service file).
// The text never repeats any part of the string.
std::string refusal_of_conninfo(const std::string& conninfo);

// The parameters of one statement, in order: $1, $2 ...
class Params {
public:
    Params& int8(int64_t v);            // bigint, binary
    Params& int4(int32_t v);            // integer, binary
    Params& bytes(std::string_view v);  // bytea, binary
    Params& text(std::string_view v);   // text (the server infers the type)
    Params& null();                     // NULL of an inferred type
    int size() const { return static_cast<int>(items_.size()); }
    void clear() {
        items_.clear();
        data_.clear();
    }

private:
    friend class Connection;
    friend struct ParamArrays;
    struct Item {
        std::size_t offset;
        int length;
        int format;          // 0 text, 1 binary
        unsigned type;       // the parameter's type oid, 0 = inferred
        bool is_null;
    };
    void push(const void* p, std::size_t n, int format, unsigned type);
    std::vector<Item> items_;
    std::string data_;
};

// One result, freed with the object.
class Result {
public:
    Result() = default;
    explicit Result(pg_result* r) : r_(r) {}
    ~Result();
    Result(Result&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
    Result& operator=(Result&& o) noexcept;
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    // The statement ran (a command, or rows returned).
    bool ok() const;
    int rows() const;
    bool is_null(int row, int col) const;
    // The value's bytes (binary results: a bytea's bytes, an integer's
    // big-endian bytes; text results: its text).
    std::string_view bytes(int row, int col) const;
    // A binary int8 / int4 column; 0 for NULL.
    int64_t int8(int row, int col) const;
    int32_t int4(int row, int col) const;
    // Rows a command touched (UPDATE, DELETE, INSERT).
    long affected() const;
    std::string sqlstate() const;
    std::string message() const;

private:
    pg_result* r_ = nullptr;
};

// A statement prepared once on a connection and run many times: a fixed
// text with $1, $2 ... It is prepared on the connection that first runs it
// (under a name of its own), and again after a reconnection.
struct Statement {
    explicit Statement(std::string text) : sql(std::move(text)) {}
    std::string sql;
    std::string name;        // given at the first run
    uint64_t session = 0;    // the session it is prepared on (0: none)
};

// One statement of a pipeline: a prepared Statement, or else a text run
// once; with its parameters (none when null).
struct Step {
    Statement* st = nullptr;
    std::string_view sql;
    const Params* params = nullptr;
};

// Statements sent to a server by this process so far, every connection
// together (for the benchmark's round-trip figures).
uint64_t round_trips_total();

// One session with the server; closed with the object.
class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(Connection&& o) noexcept;
    Connection& operator=(Connection&& o) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connects with a libpq connection string (key=value pairs, a URI or
    // service=NAME). Unless the string says otherwise, the connection gives
    // up after connect_timeout_seconds, and TCP keepalives and a TCP user
    // timeout notice a server that went away in about 20 seconds. Server
    // notices are dropped (they would land on the station's screen). A
    // string with a password is refused unseen. False with failure() set
    // when it fails.
    bool connect(const std::string& conninfo, int connect_timeout_seconds = 10);
    bool connected() const;
    void close();

    // Runs a statement once (parsed, planned, run: one round trip).
    Result exec(std::string_view sql, const Params& params = {}, bool binary_results = true);
    // Prepares st on this connection when it is not yet (one round trip the
    // first time), then runs it with the parameters.
    Result exec(Statement& st, const Params& params = {}, bool binary_results = true);

    // Sends the steps at once and then reads their results: one round trip
    // (a Statement not yet prepared on this connection is prepared first,
    // one more). Outside a transaction block the steps are one transaction
    // of their own, committed when the last has run; a step that fails
    // skips those after it (their results fail as well) and rolls that
    // transaction back. The results in the order of the steps.
    std::vector<Result> pipeline(std::span<const Step> steps, bool binary_results = true);

    // The failure of the last connect or statement that failed, with the
    // code and a detail naming the server; filled by connect() and by
    // take_failure().
    const Failure& failure() const { return failure_; }
    // Makes failure() describe result r (which failed): the SQLSTATE's code,
    // or for a connection that broke, 14 and "connection lost".
    const Failure& take_failure(const Result& r, std::string_view what);
    // "PostgreSQL server HOST:PORT, database DB" (HOST a socket directory
    // for a Unix socket); what the server is called before a connection
    // stands is what the string asked for.
    std::string server() const;
    // The server's process id of this session (for pg_terminate_backend in
    // tests, and for telling sessions apart).
    int backend_pid() const;
    // Whether the session is inside a transaction block, and whether that
    // transaction has failed (only a rollback is taken now).
    bool in_transaction() const;
    bool transaction_failed() const;
    // In a forked child: lets go of the parent's session without a word to
    // the server (the parent goes on using it).
    void abandon();
    // The statements sent since the connection was made: every exec is one
    // round trip, a first use of a Statement two.
    uint64_t round_trips() const { return round_trips_; }

private:
    bool prepare(Statement& st, const Params& params, Result& failed);
    Result run(const char* prepared_name, std::string_view sql, const Params& params, bool binary);
    pg_conn* c_ = nullptr;
    Failure failure_;
    uint64_t round_trips_ = 0;
    uint64_t session_ = 0;    // unique per connection made, across the process
    std::string asked_server_;
};

}  // namespace kova::pg
