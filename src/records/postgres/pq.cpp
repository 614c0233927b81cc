/*
 * Runs SQL over libpq for the PostgreSQL store and turns what the server answers into the store's
 * own error codes. A statement's values are packed into one buffer by Params, laid out as libpq's
 * arrays just before sending, and come back in a Result that owns the server's reply. A Connection
 * sends them singly, as prepared statements, or as a pipeline that costs one round trip. Each
 * successful connect draws a new session number, which is how a Statement knows whether it must be
 * prepared again. After a call fails, take_failure must be called while the connection is still in
 * the state that call left.
 */
#include "records/postgres/pq.h"

#include <libpq-fe.h>

#include <atomic>
#include <cstring>

#include "platform/files.h"
#include "records/errors.h"

namespace kova::pg {

namespace {

// The server's failures as the store's codes. Five-character states first,
// then classes. Waits that run out are the caller's to name (a record held
// or a file locked: the caller knows which); here they are "held".
struct StateCode {
    // Either a full five-character SQLSTATE or its first two characters, the class; the length
    // decides in which pass of code_of_sqlstate the entry is compared.
    std::string_view state;
    int code;
};
constexpr StateCode state_codes[] = {
    {"23505", err::DUPLICATE_KEY},          // unique_violation
    {"55P03", err::RECORD_HELD},            // lock_not_available: a lock_timeout ran out
    {"40001", err::SHARING_VIOLATION},      // serialization_failure (after the retries)
    {"40P01", err::SHARING_VIOLATION},      // deadlock_detected
    {"3D000", err::PATH_NOT_FOUND},         // invalid_catalog_name: no such database
    {"3F000", err::PATH_NOT_FOUND},         // invalid_schema_name: no such schema (the site's "directory")
    {"42P01", err::FILE_NOT_FOUND},         // undefined_table: no such data file
    {"42501", err::ACCESS_DENIED},          // insufficient_privilege
    {"25006", err::ACCESS_DENIED},          // read_only_sql_transaction (a standby)
    {"53100", err::CANNOT_LOG},             // disk_full
    {"53200", err::INSUFFICIENT_MEMORY},    // out_of_memory
    {"53300", err::TOO_MANY_OPEN_FILES},    // too_many_connections
    {"XX001", err::INVALID_DATA_FILE},      // data_corrupted
    {"XX002", err::REBUILD_KEYS},           // index_corrupted
    {"28", err::ACCESS_DENIED},             // invalid authorization (password, role)
    {"08", err::UNKNOWN_DOS_ERROR},         // connection exceptions
    {"57", err::UNKNOWN_DOS_ERROR},         // shutdown, crash, cannot connect now, cancelled
    {"58", err::UNKNOWN_DOS_ERROR},         // the server's own I/O errors
    {"53", err::CANNOT_LOG},                // other insufficient resources
    {"XX", err::INVALID_DATA_FILE},         // internal errors
};

// Numbers start at 1 and are not used twice in a process, so 0 can mean "no session" and a
// statement prepared on an earlier connection does not look prepared on the next one.
std::atomic<uint64_t> sessions{0};
std::atomic<uint64_t> all_round_trips{0};

constexpr unsigned OID_BYTEA = 17;
constexpr unsigned OID_INT8 = 20;
constexpr unsigned OID_INT4 = 23;

// libpq's messages end in a newline and may run over several lines.
std::string one_line(const char* msg) {
    std::string s = msg ? msg : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    for (char& c : s) {
        if (c == '\n') c = ' ';
    }
    return s;
}

// Without a processor of its own, libpq prints the server's notices to stderr.
void drop_notice(void*, const char*) {}

// Owns the option array that libpq allocates for a parsed connection string. The array stays null
// when the string cannot be parsed.
struct ConninfoOptions {
    PQconninfoOption* o = nullptr;
    std::string error;
    explicit ConninfoOptions(const std::string& conninfo) {
        char* e = nullptr;
        o = PQconninfoParse(conninfo.c_str(), &e);
        if (e) {
            error = one_line(e);
            PQfreemem(e);
        }
    }
    ~ConninfoOptions() {
        if (o) PQconninfoFree(o);
    }
    ConninfoOptions(const ConninfoOptions&) = delete;
    ConninfoOptions& operator=(const ConninfoOptions&) = delete;
    // Null when the string does not set the keyword, and also when parsing failed, since the loop
    // then has nothing to walk. PQconninfoParse fills in no defaults, so environment variables and
    // service files do not show here. The pointer is good only while this object lives.
    const char* value(const char* keyword) const {
        for (PQconninfoOption* p = o; p && p->keyword; ++p) {
            if (std::strcmp(p->keyword, keyword) == 0) return p->val;
        }
        return nullptr;
    }
};

uint32_t be32(const char* p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

}  // namespace

uint64_t round_trips_total() { return all_round_trips.load(); }

// Exact states win over classes whatever their order in the table: 53200 gives
// INSUFFICIENT_MEMORY, while 53400 matches no full state and falls to class 53, CANNOT_LOG. A
// state in neither pass, such as 22P02 or the empty one of a result without an error field, gives
// UNKNOWN_DOS_ERROR.
int code_of_sqlstate(std::string_view sqlstate) {
    for (const StateCode& s : state_codes) {
        if (s.state.size() == 5 && s.state == sqlstate) return s.code;
    }
    for (const StateCode& s : state_codes) {
        if (s.state.size() == 2 && sqlstate.substr(0, 2) == s.state) return s.code;
    }
    return err::UNKNOWN_DOS_ERROR;
}

// An empty answer means the string may be used. An empty password value passes, as it gives no
// password away.
std::string refusal_of_conninfo(const std::string& conninfo) {
    ConninfoOptions opts(conninfo);
    if (!opts.o) return "not a libpq connection string (key=value pairs, a postgresql:// URI or service=NAME)";
    const char* pw = opts.value("password");
    if (pw && *pw)
        return "a password does not belong in the connection setting: give it through ~/.pgpass, "
               "PGPASSFILE or a service file";
    return "";
}

// ------------------------------------------------------------ Params

void Params::push(const void* p, std::size_t n, int format, unsigned type) {
    // The item keeps an offset, not a pointer, because later values may make data_ grow and move.
    // A null pointer marks SQL NULL, which is why empty values must come with a real one.
    items_.push_back(Item{data_.size(), static_cast<int>(n), format, type, p == nullptr});
    if (p) data_.append(static_cast<const char*>(p), n);
}

// An integer as the server's binary form: big-endian.
template <class U>
void put_big_endian(U u, char* out) {
    // Filled from the last byte backwards, so the host's own byte order does not matter: 258 as an
    // int4 becomes 00 00 01 02.
    for (int i = static_cast<int>(sizeof(U)) - 1; i >= 0; --i) {
        out[i] = static_cast<char>(u & 0xff);
        u = static_cast<U>(u >> 8);
    }
}

Params& Params::int8(int64_t v) {
    char b[8];
    put_big_endian(static_cast<uint64_t>(v), b);
    push(b, 8, 1, OID_INT8);
    return *this;
}

Params& Params::int4(int32_t v) {
    char b[4];
    put_big_endian(static_cast<uint32_t>(v), b);
    push(b, 4, 1, OID_INT4);
    return *this;
}

Params& Params::bytes(std::string_view v) {
    // An empty value is an empty bytea, not NULL: its pointer must not be null.
    static const char empty = 0;
    push(v.empty() ? &empty : v.data(), v.size(), 1, OID_BYTEA);
    return *this;
}

Params& Params::text(std::string_view v) {
    // libpq reads a text parameter up to its NUL, whatever the length says.
    static const char empty = 0;
    // Format 0 is text, and type 0 leaves the server to infer the parameter's type from the
    // statement.
    push(v.empty() ? &empty : v.data(), v.size(), 0, 0);
    // The NUL is appended after the item is recorded, so it is not in the length: "ab" has length
    // 2 but takes 3 bytes, and the next item's offset lies beyond it.
    data_.push_back('\0');
    return *this;
}

Params& Params::null() {
    push(nullptr, 0, 0, 0);
    return *this;
}

// ------------------------------------------------------------ Result

Result::~Result() {
    if (r_) PQclear(r_);
}

Result& Result::operator=(Result&& o) noexcept {
    if (this != &o) {
        if (r_) PQclear(r_);
        r_ = o.r_;
        o.r_ = nullptr;
    }
    return *this;
}

// An absent result is not ok, nor is a pipeline step the server skipped (PGRES_PIPELINE_ABORTED),
// so callers need no separate test for either.
bool Result::ok() const {
    if (!r_) return false;
    ExecStatusType s = PQresultStatus(r_);
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

int Result::rows() const { return r_ ? PQntuples(r_) : 0; }
bool Result::is_null(int row, int col) const { return !r_ || PQgetisnull(r_, row, col); }

// The view points into the result's own memory and must not outlive this Result. NULL and an empty
// value both give an empty view; is_null tells them apart.
std::string_view Result::bytes(int row, int col) const {
    if (is_null(row, col)) return {};
    return {PQgetvalue(r_, row, col), static_cast<std::size_t>(PQgetlength(r_, row, col))};
}

// Expects a result asked for in binary. NULL or a value of another width reads as 0, so a column
// that can be NULL needs is_null first.
int64_t Result::int8(int row, int col) const {
    std::string_view b = bytes(row, col);
    if (b.size() != 8) return 0;
    uint64_t v = (static_cast<uint64_t>(be32(b.data())) << 32) | be32(b.data() + 4);
    return static_cast<int64_t>(v);
}

int32_t Result::int4(int row, int col) const {
    std::string_view b = bytes(row, col);
    if (b.size() != 4) return 0;
    return static_cast<int32_t>(be32(b.data()));
}

long Result::affected() const {
    if (!r_) return 0;
    const char* t = PQcmdTuples(r_);
    // PQcmdTuples gives an empty string for commands that have no row count, such as BEGIN; that
    // counts as 0.
    return (t && *t) ? std::strtol(t, nullptr, 10) : 0;
}

std::string Result::sqlstate() const {
    const char* s = r_ ? PQresultErrorField(r_, PG_DIAG_SQLSTATE) : nullptr;
    return s ? s : "";
}

std::string Result::message() const {
    return r_ ? one_line(PQresultErrorMessage(r_)) : "";
}

// ------------------------------------------------------------ Connection

Connection::~Connection() { close(); }

// The session number moves along with the connection, so statements already prepared on it stay
// valid under the new owner. The source is left unconnected and its destructor closes nothing.
Connection::Connection(Connection&& o) noexcept
    : c_(o.c_), failure_(std::move(o.failure_)), round_trips_(o.round_trips_), session_(o.session_),
      asked_server_(std::move(o.asked_server_)) {
    o.c_ = nullptr;
    o.session_ = 0;
}

Connection& Connection::operator=(Connection&& o) noexcept {
    if (this != &o) {
        close();
        c_ = o.c_;
        failure_ = std::move(o.failure_);
        round_trips_ = o.round_trips_;
        session_ = o.session_;
        asked_server_ = std::move(o.asked_server_);
        o.c_ = nullptr;
        o.session_ = 0;
    }
    return *this;
}

void Connection::close() {
    if (c_) PQfinish(c_);
    c_ = nullptr;
    session_ = 0;
}

// This is libpq's last known state and sends nothing: a server that went away is noticed only when
// a later statement fails.
bool Connection::connected() const { return c_ && PQstatus(c_) == CONNECTION_OK; }

bool Connection::connect(const std::string& conninfo, int connect_timeout_seconds) {
    close();
    failure_ = Failure{};
    asked_server_.clear();
    {
        // The server's name is put together before anything can fail, so that a refused string or
        // a failed connect can still say which server was meant. An unreadable string yields no
        // options and is named "(default)".
        ConninfoOptions opts(conninfo);
        const char* service = opts.value("service");
        const char* host = opts.value("host");
        const char* port = opts.value("port");
        const char* db = opts.value("dbname");
        if (service && *service && !(host && *host)) {
            asked_server_ = std::string("PostgreSQL service ") + service;
        } else {
            asked_server_ = std::string("PostgreSQL server ") + (host && *host ? host : "(default)");
            if (port && *port) asked_server_ += std::string(":") + port;
            if (db && *db) asked_server_ += std::string(", database ") + db;
        }
    }
    if (std::string why = refusal_of_conninfo(conninfo); !why.empty()) {
        failure_ = Failure{err::ACCESS_DENIED, "", asked_server_ + ": " + why};
        return false;
    }
    // Keywords are taken in order and a later one wins: the defaults come
    // first, so that the site's string (expanded from dbname) overrides them.
    std::string timeout = std::to_string(connect_timeout_seconds);
    const char* keys[] = {"connect_timeout", "keepalives",        "keepalives_idle", "keepalives_interval",
                          "keepalives_count", "tcp_user_timeout", "fallback_application_name",
                          "dbname",           nullptr};
    // Keepalive times are in seconds, tcp_user_timeout in milliseconds: a silent host is given up
    // after about 10 + 3 * 3 = 19 seconds when idle, and after 20 seconds when sent data stays
    // unacknowledged. The final 1 in the call below makes libpq expand dbname as a whole
    // connection string.
    const char* values[] = {timeout.c_str(), "1", "10", "3", "3", "20000", "kova", conninfo.c_str(), nullptr};
    c_ = PQconnectdbParams(keys, values, 1);
    if (!c_) {
        failure_ = Failure{err::INSUFFICIENT_MEMORY, "", asked_server_ + ": no memory for a connection"};
        return false;
    }
    if (PQstatus(c_) != CONNECTION_OK) {
        // A failed connect leaves no result to take an SQLSTATE from, so the message text decides
        // the code. It is copied before PQfinish frees it.
        std::string msg = one_line(PQerrorMessage(c_));
        // An authentication failure is a refusal; anything else (no server,
        // no route, timeout) is the system's error.
        int code = (msg.find("authentication") != std::string::npos || msg.find("password") != std::string::npos)
                       ? err::ACCESS_DENIED
                       : err::UNKNOWN_DOS_ERROR;
        failure_ = Failure{code, "", asked_server_ + ": cannot connect: " + msg};
        PQfinish(c_);
        c_ = nullptr;
        return false;
    }
    PQsetNoticeProcessor(c_, drop_notice, nullptr);
    session_ = ++sessions;
    return true;
}

// Params' items as libpq's arrays (views into params' buffer).
struct ParamArrays {
    // The value pointers lead into the Params buffer: the Params must stay alive and unchanged
    // until the statement has been sent.
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    std::vector<unsigned> types;
    explicit ParamArrays(const Params& params) {
        const auto n = static_cast<std::size_t>(params.size());
        values.resize(n);
        lengths.resize(n);
        formats.resize(n);
        types.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const Params::Item& it = params.items_[i];
            values[i] = it.is_null ? nullptr : params.data_.data() + it.offset;
            lengths[i] = it.length;
            formats[i] = it.format;
            types[i] = it.type;
        }
    }
};

// The one place where single statements go out, prepared or not. Without a connection it returns
// an empty Result, which is not ok, and counts no round trip.
Result Connection::run(const char* prepared_name, std::string_view sql, const Params& params, bool binary) {
    if (!c_) return Result{};
    ParamArrays a(params);
    const int n = params.size();
    ++round_trips_;
    ++all_round_trips;
    pg_result* r;
    if (prepared_name) {
        // No types are passed here: they were fixed when the statement was prepared, so a
        // Statement needs the same parameter types at each use within a session.
        r = PQexecPrepared(c_, prepared_name, n, a.values.data(), a.lengths.data(), a.formats.data(), binary ? 1 : 0);
    } else {
        // libpq wants a NUL-terminated string, which a string_view does not promise.
        std::string text(sql);
        r = PQexecParams(c_, text.c_str(), n, a.types.data(), a.values.data(), a.lengths.data(), a.formats.data(),
                         binary ? 1 : 0);
    }
    return Result(r);
}

Result Connection::exec(std::string_view sql, const Params& params, bool binary_results) {
    return run(nullptr, sql, params, binary_results);
}

// Makes sure the statement exists on the current session, at the cost of one round trip the first
// time. Its name is drawn once from a counter shared by the whole process and survives a
// reconnect; only the session number then differs and causes a new PQprepare. On failure the
// server's answer goes to `failed`.
bool Connection::prepare(Statement& st, const Params& params, Result& failed) {
    if (st.name.empty()) {
        static std::atomic<uint64_t> names{0};
        st.name = "kova_" + std::to_string(++names);
    }
    if (st.session == session_) return true;
    ParamArrays a(params);
    ++round_trips_;
    ++all_round_trips;
    Result p(PQprepare(c_, st.name.c_str(), st.sql.c_str(), params.size(), a.types.data()));
    // 42P05: prepared on this session already (under another Statement
    // object's record of it).
    if (!p.ok() && p.sqlstate() != "42P05") {
        failed = std::move(p);
        return false;
    }
    st.session = session_;
    return true;
}

Result Connection::exec(Statement& st, const Params& params, bool binary_results) {
    if (!c_) return Result{};
    Result failed;
    if (!prepare(st, params, failed)) return failed;
    return run(st.name.c_str(), st.sql, params, binary_results);
}

// Returns one Result per step, in step order. Slots that were never filled stay empty and read as
// not ok. When a step fails, the server skips the rest up to the sync point: if the first of four
// steps is refused, out[0] carries its SQLSTATE and out[1] to out[3] are not ok and have none.
std::vector<Result> Connection::pipeline(std::span<const Step> steps, bool binary_results) {
    std::vector<Result> out(steps.size());
    if (!c_) return out;
    static const Params none;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // Preparing must come before pipeline mode, in which libpq does not allow the blocking
        // PQprepare. If it fails, its error stands in that step's slot and none of the steps is
        // sent.
        if (steps[i].st && !prepare(*steps[i].st, steps[i].params ? *steps[i].params : none, out[i])) return out;
    }
    if (PQenterPipelineMode(c_) != 1) return out;
    ++round_trips_;
    ++all_round_trips;
    std::size_t sent = 0;
    for (; sent < steps.size(); ++sent) {
        const Step& s = steps[sent];
        const Params& p = s.params ? *s.params : none;
        ParamArrays a(p);
        int ok;
        if (s.st) {
            ok = PQsendQueryPrepared(c_, s.st->name.c_str(), p.size(), a.values.data(), a.lengths.data(),
                                     a.formats.data(), binary_results ? 1 : 0);
        } else {
            std::string text(s.sql);
            ok = PQsendQueryParams(c_, text.c_str(), p.size(), a.types.data(), a.values.data(), a.lengths.data(),
                                   a.formats.data(), binary_results ? 1 : 0);
        }
        // Steps from here on were not sent, so only the first `sent` results are read below.
        if (!ok) break;
    }
    // Ends the batch and flushes it to the server; it is also where the server stops skipping
    // steps after an error.
    bool synced = PQpipelineSync(c_) == 1;
    // Each step's result, then the end of that step's results (null); then
    // the sync point. A connection that breaks ends the reading.
    for (std::size_t i = 0; i < sent; ++i) {
        pg_result* r = PQgetResult(c_);
        if (!r) break;
        out[i] = Result(r);
        while (pg_result* more = PQgetResult(c_)) PQclear(more);
        if (PQstatus(c_) != CONNECTION_OK) break;
    }
    // Two nulls in a row: nothing more is coming.
    for (int nulls = 0; synced && nulls < 2 && PQstatus(c_) == CONNECTION_OK;) {
        pg_result* r = PQgetResult(c_);
        if (!r) {
            ++nulls;
            continue;
        }
        nulls = 0;
        // The sync point arrives as a result of its own. It must be read off too, since
        // PQexitPipelineMode refuses while results are pending.
        bool at_sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
        PQclear(r);
        if (at_sync) break;
    }
    // A session left in pipeline mode would garble every statement after:
    // it is given up instead (the store's path for a lost connection).
    if (PQexitPipelineMode(c_) != 1) close();
    return out;
}

// A broken connection takes precedence over whatever the result says, and leaves the state empty.
// Otherwise the SQLSTATE picks the code, and libpq's message for the connection steps in when the
// result has none. The reference returned is to failure_, which the next failure or connect
// overwrites.
const Failure& Connection::take_failure(const Result& r, std::string_view what) {
    std::string w = what.empty() ? std::string() : std::string(what) + ": ";
    if (!c_ || PQstatus(c_) != CONNECTION_OK) {
        std::string msg = c_ ? one_line(PQerrorMessage(c_)) : "not connected";
        failure_ = Failure{err::UNKNOWN_DOS_ERROR, "", server() + ": " + w + "connection lost: " + msg};
        return failure_;
    }
    std::string state = r.sqlstate();
    std::string msg = r.message();
    if (msg.empty() && c_) msg = one_line(PQerrorMessage(c_));
    failure_ = Failure{code_of_sqlstate(state), state, server() + ": " + w + msg};
    return failure_;
}

// While connected, names the host, port and database actually in use, which may come from a
// service file or defaults; otherwise falls back on what connect() was asked for.
std::string Connection::server() const {
    if (!c_ || PQstatus(c_) != CONNECTION_OK) return asked_server_;
    const char* host = PQhost(c_);
    const char* port = PQport(c_);
    const char* db = PQdb(c_);
    std::string s = std::string("PostgreSQL server ") + (host ? host : "");
    if (port && *port) s += std::string(":") + port;
    if (db && *db) s += std::string(", database ") + db;
    return s;
}

// A failed transaction counts too, as it stays open until it is rolled back; transaction_failed
// singles it out. A broken connection reports PQTRANS_UNKNOWN and counts as none.
bool Connection::in_transaction() const {
    return c_ && PQtransactionStatus(c_) != PQTRANS_IDLE && PQtransactionStatus(c_) != PQTRANS_UNKNOWN;
}

bool Connection::transaction_failed() const { return c_ && PQtransactionStatus(c_) == PQTRANS_INERROR; }

// Unlike close(), lets go of the connection without ending the session on the server.
void Connection::abandon() {
    if (!c_) return;
    // Closing our copy of the socket first: PQfinish's goodbye then goes
    // nowhere, and the parent's session on the same socket lives on.
    platform::close_descriptor(PQsocket(c_));
    PQfinish(c_);
    c_ = nullptr;
    session_ = 0;
}

int Connection::backend_pid() const { return c_ ? PQbackendPID(c_) : 0; }

}  // namespace kova::pg
