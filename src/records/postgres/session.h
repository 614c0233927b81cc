// The session of one open data file of a PostgreSQL site, shared by its
// table and its lock manager: the locks are the session's, so another open
// of the same file (in this process or another) is another session and
// conflicts with this one.
#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "records/backend.h"
#include "records/postgres/pq.h"
#include "records/postgres/setting.h"

namespace kova::pg {

struct Session {
    std::string conninfo;
    std::string schema;
    // A site setting that could not be read: every use fails with it.
    std::string setting_error;
    Connection conn;
    unsigned generation = 0;   // the process's fork generation at connect
    // The locks the lock manager asks of the next write transaction the
    // table opens, taken as locks of that transaction: the write gate
    // (shared; refused while another session's bulk run has the file) and a
    // put's or delete's momentary lock on its record (exclusive; refused
    // while another session holds the record or has the file). Each is
    // waited for up to its wait time; 0 keys: not wanted.
    struct WriteLocks {
        int64_t gate_key = 0;
        int64_t gate_wait_ms = 0;
        int64_t record = 0;        // the record's number, for messages
        int64_t record_key = 0;
        int64_t record_wait_ms = 0;
        bool any() const { return gate_key || record_key; }
        int64_t wait_ms() const { return std::max(gate_key ? gate_wait_ms : 0, record_key ? record_wait_ms : 0); }
    };
    WriteLocks write_locks;

    // Connected, in the site's schema, with the session's settings (a lock wait never outlasts the
    // store's busy window). Only between opens (connect true) is a missing
    // or broken connection made anew: an open file's session that broke
    // took its locks with it, so every operation on it fails from then on
    // (the store's fatal-error path) instead of going on unlocked.
    backend::Status ensure(bool connect);
    // A forked child: the parent's session is left alone.
    void forget() { conn.abandon(); }
};

// A session of the site the setting names (not connected yet); a setting
// that could not be read makes every use fail with its message.
inline std::shared_ptr<Session> session_of(const SettingResult& site) {
    auto s = std::make_shared<Session>();
    s->conninfo = site.setting.conninfo;
    s->schema = site.setting.schema;
    s->setting_error = site.ok ? "" : site.message;
    return s;
}

// Where file `name`, number id of the schema's registry (0: none yet),
// keeps the records moved aside, as an administrator finds it.
inline std::string quarantine_table(const std::string& schema, int64_t id, const std::string& name) {
    return id ? schema + ".quarantine_" + std::to_string(id) : name + "-quarantine";
}

}  // namespace kova::pg
