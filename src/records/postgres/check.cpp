/*
 * Examines data files kept as PostgreSQL tables: checks their rows, reports reservations, counts
 * and quarantined records, and claims a file. check_file and reservations_of locate and open the
 * table through a session of the site, while the others ask the kova_files registry or the locks.
 * A backend::Status tests true on failure, so the early returns on one are failure paths.
 */
#include "records/postgres/check.h"

#include <algorithm>

#include "records/errors.h"
#include "records/keys.h"
#include "records/postgres/locks.h"
#include "records/postgres/table.h"

namespace kova::pg {

namespace {

// The table opened for a look: 0, or the failure (2 for a missing file).
backend::Status open_for_look(PgTable& t) {
    // The lookup runs first, so a missing file ends here with its own code before the open is
    // tried.
    if (backend::Status st = t.locate()) return st;
    return t.open(false);
}

struct PgClaim final : backend::Claim {
    std::shared_ptr<Session> s;
    // Members are destroyed in reverse order, so the locks go before the session whose connection
    // they were built on.
    std::optional<AdvisoryLocks> locks;
};

}  // namespace

std::vector<Finding> check_file(const SettingResult& site, const FileDecl& d, const std::string& name,
                                const std::string& label) {
    using K = Finding::Kind;
    std::vector<Finding> found;
    auto add = [&](K kind, std::string text, int64_t recno = 0) {
        found.push_back({kind, label, static_cast<LONG>(recno), std::move(text)});
    };
    auto s = session_of(site);
    PgTable t(s, d, name);
    if (backend::Status st = open_for_look(t)) {
        if (st.code == err::FILE_NOT_FOUND) {
            add(K::missing, label + ": missing");
        } else {
            // The kind matters to callers: a refused finding makes examine_data_file report the
            // file as refused, where other kinds make it damaged.
            const K kind = st.code == err::ACCESS_DENIED  ? K::refused
                           : st.code == err::REBUILD_KEYS ? K::keys
                           : st.code == err::NOT_OUR_FORMAT || st.code == err::FILE_MISMATCH || st.code == err::MEMO_NOT_FOUND ||
                                   st.code == err::INVALID_DATA_FILE
                               ? K::not_ours
                               : K::unreadable;
            add(kind, label + ": cannot be opened: " + st.detail + " (" + std::string(error_text(st.code)) + ")");
        }
        return found;
    }
    int bad = 0;
    auto note = [&](K kind, int64_t recno, std::string text) {
        // The count goes on after 20 findings are kept: with 23 problems, 20 are listed and one
        // more says that 3 were left out. One record with two wrong keys counts twice.
        if (++bad <= 20) add(kind, std::move(text), recno);
    };
    // The rows in record order with their stored key values.
    const std::string table = "data_" + std::to_string(t.id());
    std::string cols;
    // One column per key follows the three fixed ones, which is why key k is read from column 3 +
    // k below.
    for (std::size_t k = 0; k < d.keys.size(); ++k) cols += ", k" + std::to_string(k);
    // Pages by record number instead of fetching the whole table at once. A page shorter than 4096
    // ends the loop: 5000 rows come as 4096 and then 904.
    Statement rows_st("SELECT recno, image, memo" + cols + " FROM " + table + " WHERE recno > $1 ORDER BY recno LIMIT 4096");
    int64_t after = 0, seen = 0;
    std::string value;
    for (;;) {
        Params p;
        p.int8(after);
        Result r = s->conn.exec(rows_st, p);
        if (!r.ok()) {
            add(K::damaged, label + ": reading the records failed: " + s->conn.take_failure(r, "").detail);
            return found;
        }
        for (int i = 0; i < r.rows(); ++i) {
            ++seen;
            // Moved on before a check can skip the row; otherwise the next page could start too
            // early and read rows again.
            after = r.int8(i, 0);
            std::string where = label + ": record " + std::to_string(after);
            std::string_view image = r.bytes(i, 1);
            // Tested first because key_value_into reads at the declared offsets without knowing
            // the size of the image.
            if (image.size() != d.record_length) {
                note(K::record, after, where + ": image of " + std::to_string(image.size()) + " bytes, not " + std::to_string(d.record_length));
                continue;
            }
            if (r.bytes(i, 2).size() > d.memo_size) note(K::record, after, where + ": memo longer than " + std::to_string(d.memo_size));
            for (std::size_t k = 0; k < d.keys.size(); ++k) {
                const Key& key = *d.keys[k];
                bool blank = false;
                key_value_into(key, reinterpret_cast<const unsigned char*>(image.data()), value, blank);
                // A left-out value must be stored as NULL, so a NULL in the wrong place is a
                // mismatch just as differing bytes are.
                bool want_null = left_out(key, blank);
                int col = 3 + static_cast<int>(k);
                if (r.is_null(i, col) != want_null || (!want_null && r.bytes(i, col) != value))
                    note(K::keys, after, where + ": stored value of key " + std::string(key.name) + " does not match the record");
            }
        }
        if (r.rows() < 4096) break;
    }
    if (bad > 20) add(K::more, label + ": " + std::to_string(bad - 20) + " further findings left out");
    int64_t kept = 0;
    backend::Stamp unused;
    // Rows with a wrong image size are in seen too, so the kept count is compared with every row
    // read. A failed read has returned above, as a partial count would prove nothing.
    if (backend::Status st = t.count(kept, unused)) {
        add(K::damaged, label + ": the record count cannot be read: " + st.detail);
    } else if (kept != seen) {
        add(K::count, label + ": the kept record count (" + std::to_string(kept) + ") differs from the records (" +
                        std::to_string(seen) + "); rebuilding the keys mends it");
    }
    return found;
}

Reservations reservations_of(const SettingResult& site, const FileDecl& d, const std::string& name) {
    Reservations out;
    auto s = session_of(site);
    PgTable t(s, d, name);
    if (open_for_look(t)) return out;
    std::vector<int64_t> marked;
    if (t.reserved(marked)) return out;
    // This session holds nothing: a record held by any session is held by
    // a station now.
    AdvisoryLocks look(s->conn, s->schema, name);
    // With marks on 7 and 9 and only 7 held by another session, held gets 7 and orphaned gets 9.
    for (int64_t r : marked) (look.held_elsewhere(r) ? out.held : out.orphaned).push_back(static_cast<LONG>(r));
    return out;
}

LONG records_of(const SettingResult& site, const std::string& name) {
    auto s = session_of(site);
    // The result -1 covers a failed connection, a failed query and an unregistered name. The count
    // is the registry's; no rows are counted.
    if (s->ensure(true)) return -1;
    Params n;
    n.text(name);
    Result r = s->conn.exec("SELECT records FROM kova_files WHERE name = $1", n);
    if (!r.ok() || r.rows() != 1) return -1;
    return static_cast<LONG>(r.int8(0, 0));
}

namespace {

// The registry number of file `name`, 0 when the site has no such file (or
// it cannot be asked).
int64_t file_number(Session& s, const std::string& name) {
    if (s.ensure(true)) return 0;
    Params n;
    n.text(name);
    Result r = s.conn.exec("SELECT id::int8 FROM kova_files WHERE name = $1", n);
    return r.ok() && r.rows() == 1 ? r.int8(0, 0) : 0;
}

}  // namespace

std::vector<std::string> quarantined_of(const SettingResult& site, const std::string& name) {
    std::vector<std::string> out;
    auto s = session_of(site);
    const int64_t id = file_number(*s, name);
    // The number becomes part of the table name below, since a table name cannot be a query
    // parameter.
    if (!id) return out;
    // The moment a record was moved aside in UTC: the stations and the
    // server may each keep their own time zone.
    Result r = s->conn.exec("SELECT recno, why, to_char(kept AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI') FROM quarantine_" +
                                std::to_string(id) + " ORDER BY kept, recno",
                            Params(), false);
    // A failed read becomes a line of the list, so it does not pass for an empty quarantine.
    if (!r.ok()) {
        out.push_back(quarantine_table(site.setting.schema, id, name) + ": cannot be read: " +
                      s->conn.take_failure(r, "quarantine").detail);
        return out;
    }
    for (int i = 0; i < r.rows(); ++i)
        out.push_back("record " + std::string(r.bytes(i, 0)) + " (" + std::string(r.bytes(i, 1)) + "), moved aside " +
                      std::string(r.bytes(i, 2)) + " UTC");
    return out;
}

std::string quarantine_of(const SettingResult& site, const std::string& name) {
    auto s = session_of(site);
    return quarantine_table(site.setting.schema, file_number(*s, name), name);
}

backend::Status claim(const SettingResult& site, const std::string& name, std::unique_ptr<backend::Claim>& out) {
    auto c = std::make_unique<PgClaim>();
    c->s = session_of(site);
    if (backend::Status st = c->s->ensure(true)) return st;
    c->locks.emplace(c->s->conn, c->s->schema, name);
    // The caller's pointer is set only when the lock is obtained; on the other paths the new claim
    // is destroyed on return.
    switch (c->locks->open(true, 0)) {
        case AdvisoryLocks::Result::ok: out = std::move(c); return {};
        case AdvisoryLocks::Result::busy: return {err::SHARING_VIOLATION, name + ": in use by another station"};
        default: return {c->locks->failure().code, c->locks->failure().detail};
    }
}

}  // namespace kova::pg
