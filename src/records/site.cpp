/*
 * Sends each operation on a data file to the PostgreSQL or the SQLite code. The routed functions
 * ask for the site setting on each call through pg_site and let on_postgres choose; SQLite then
 * gets the whole path, PostgreSQL a name taken from the declaration or the path. snapshot,
 * layout_of, integrity and stored_bytes go to SQLite without looking at the setting, while
 * replace_from_staged and discard insist on a readable PostgreSQL setting. Apart from this
 * routing, note_directory keeps one warning about network file systems, together with the
 * directory it was made for, and store_warning hands it out.
 */
#include "records/site.h"

#include "platform/filelock.h"
#include "platform/files.h"
#include "records/postgres/check.h"
#include "records/postgres/locks.h"
#include "records/postgres/replace.h"
#include "records/postgres/setting.h"
#include "records/postgres/table.h"
#include "records/sqlite/check.h"
#include "records/sqlite/copy.h"
#include "records/sqlite/lock_file.h"
#include "records/sqlite/quarantine.h"
#include "records/sqlite/table.h"

namespace kova {

namespace {

std::string g_warning;
// Starts as a value unlike a directory name, so the first directory noted is looked at even when
// its name is empty.
std::string g_warned_dir = "\x01";   // the directory whose file system was looked at
bool g_as_network = false;

platform::FsInfo file_system(const std::string& dir) {
    platform::FsInfo fs = platform::file_system_of(dir.empty() ? "." : dir);
    // Only a lookup that succeeded is turned into a network one; a failed lookup keeps its own
    // result.
    if (g_as_network && fs.ok) {
        fs.network = true;
        fs.name = "test";
    }
    return fs;
}

// Holds the lock file for as long as the claim lives; destroying the claim destroys the LockFile
// with it.
struct LockFileClaim final : backend::Claim {
    platform::LockFile file;
};

}  // namespace

namespace site {

namespace {

// The site setting of the directory a data file path is in: PostgreSQL
// when it names a database, and also when it cannot be read (then every
// use fails with its message, never SQLite files in its place).
pg::SettingResult pg_site(const std::string& path) {
    return pg::read_site_setting(platform::directory_of(path));
}
// An unreadable setting counts as PostgreSQL here, so callers must pass the whole result on, not
// just its setting: the PostgreSQL side needs the failure to report it.
bool on_postgres(const pg::SettingResult& s) { return !s.ok || s.setting.backend == pg::SiteSetting::Backend::postgresql; }
std::string file_name_of(const std::string& path) {
    // "data/TRACK.dat" gives "TRACK.dat"; a path without a slash is returned whole, and one ending
    // in a slash gives an empty name.
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// The PostgreSQL table keeps a reference to d, so the declaration must outlive the returned
// backends. Table and lock manager share one session there, which lets locks and statements use
// the same connection.
Backends backends_for(const FileDecl& d, const std::string& path) {
    pg::SettingResult setting = pg_site(path);
    if (on_postgres(setting)) {
        auto session = pg::session_of(setting);
        return {std::make_unique<pg::PgTable>(session, d, d.external_name()),
                std::make_unique<pg::PgLockManager>(session, d.external_name())};
    }
    return {std::make_unique<sqlite::SqliteTable>(d, path), std::make_unique<sqlite::LockFileManager>(path)};
}

bool still_current(const Backends& be, const std::string& path) {
    pg::SettingResult setting = pg_site(path);
    // This test must come before on_postgres, which would take an unreadable setting for
    // PostgreSQL and make working SQLite backends look outdated.
    if (!setting.ok) return true;
    const auto* pg_table = dynamic_cast<const pg::PgTable*>(be.table.get());
    // A null pg_table means an SQLite table. With a setting that now names PostgreSQL, false
    // differs from true and the backends are out of date; two SQLite sides agree and pass the last
    // test without comparing anything.
    if ((pg_table != nullptr) != on_postgres(setting)) return false;
    // Still a server's site: the same server and schema?
    return !pg_table || (pg_table->session().conninfo == setting.setting.conninfo &&
                         pg_table->session().schema == setting.setting.schema);
}

backend::Status claim(const FileDecl& d, const std::string& path, std::unique_ptr<backend::Claim>& out) {
    if (pg::SettingResult s = pg_site(path); on_postgres(s)) return pg::claim(s, d.external_name(), out);
    auto c = std::make_unique<LockFileClaim>();
    backend::Status st = sqlite::claim_file(path, d.external_name(), c->file);
    // A status that tests true is a failure: out is then left as it was, and c goes away here with
    // whatever its lock file held.
    if (!st) out = std::move(c);
    return st;
}

std::unique_ptr<backend::Snapshot> snapshot(const std::string& path, int64_t wait_ms, std::string& error) {
    auto s = std::make_unique<sqlite::SqliteSnapshot>(path, wait_ms, error);
    // The constructor reports through error, so the object is handed out only when that text is
    // empty.
    if (!error.empty()) return nullptr;
    return s;
}
namespace {
// The PostgreSQL setting of the site of path, or why it has none.
bool database_site(const std::string& path, pg::SiteSetting& out, std::string& why) {
    pg::SettingResult s = pg_site(path);
    if (!s.ok) {
        why = s.message;
        return false;
    }
    if (s.setting.backend != pg::SiteSetting::Backend::postgresql) {
        why = platform::directory_of(path) + " keeps its data files in SQLite files, not in a database";
        return false;
    }
    out = s.setting;
    return true;
}
}  // namespace

std::string replace_from_staged(const FileDecl& d, const std::string& live, const std::string& staged, bool& replaced) {
    replaced = false;
    pg::SiteSetting to, from;
    std::string why;
    // The live site is examined first, so when neither has a usable setting the message is about
    // the live one.
    if (!database_site(live, to, why) || !database_site(staged, from, why)) return why;
    // Connection strings are compared as text, so two spellings of one database are refused as
    // well. Equal schemas are refused because the staged file and the live file would be the same
    // one.
    if (from.conninfo != to.conninfo || from.schema == to.schema)
        return "the staging site must name another schema of the same database";
    return pg::replace_from_staged(to, from, d.external_name(), replaced);
}

std::string discard(const FileDecl& d, const std::string& staged) {
    pg::SiteSetting site;
    std::string why;
    if (!database_site(staged, site, why)) return why;
    return pg::discard(site, d.external_name());
}

std::string discard_site(const std::string& staged_dir) {
    pg::SettingResult s = pg::read_site_setting(staged_dir);
    if (!s.ok) return s.message;
    // Unlike discard, which reports an SQLite site as an error, this returns the empty text of
    // success.
    if (s.setting.backend != pg::SiteSetting::Backend::postgresql) return "";
    return pg::drop_if_empty(s.setting);
}

CopyLayout layout_of(const std::string& path, int64_t wait_ms) {
    return sqlite::in_wal_mode(path, wait_ms) ? CopyLayout::shared : CopyLayout::alone;
}
std::string integrity(const std::string& path, int64_t wait_ms) { return sqlite::integrity(path, wait_ms); }
long long stored_bytes(const std::string& path, int64_t wait_ms) { return sqlite::database_bytes(path, wait_ms); }

std::vector<Finding> check(const FileDecl& d, const std::string& path) {
    if (pg::SettingResult s = pg_site(path); on_postgres(s)) return pg::check_file(s, d, file_name_of(path), path);
    return sqlite::check_file(d, path);
}
Reservations reservations(const FileDecl& d, const std::string& path) {
    if (pg::SettingResult s = pg_site(path); on_postgres(s)) return pg::reservations_of(s, d, file_name_of(path));
    return sqlite::reservations_of(d, path);
}
LONG records(const std::string& path) {
    if (pg::SettingResult s = pg_site(path); on_postgres(s)) return pg::records_of(s, file_name_of(path));
    return sqlite::records_of(path);
}
std::vector<std::string> quarantined(const std::string& path) {
    if (pg::SettingResult s = pg_site(path); on_postgres(s)) return pg::quarantined_of(s, file_name_of(path));
    return sqlite::quarantined(path);
}
std::string quarantine_path(const std::string& path) {
    if (pg::SettingResult s = pg_site(path); on_postgres(s)) return pg::quarantine_of(s, file_name_of(path));
    return sqlite::quarantine_path_of(path);
}

bool network_directory(const std::string& dir) { return file_system(dir).network; }

void note_directory(const std::string& dir) {
    // A directory noted twice in a row is not looked at again, so its earlier warning, or the lack
    // of one, stands until another directory is noted or treat_directories_as_network resets the
    // state.
    if (dir == g_warned_dir) return;
    g_warned_dir = dir;
    // A site kept in a database is made for stations on many hosts: only
    // SQLite files want them on one.
    if (pg::SettingResult s = pg::read_site_setting(dir);
        s.ok && s.setting.backend == pg::SiteSetting::Backend::postgresql) {
        g_warning.clear();
        return;
    }
    // Also reached when the setting could not be read: here, unlike in on_postgres, that does not
    // count as a database.
    platform::FsInfo fs = file_system(dir);
    if (fs.network) {
        // One line of the screen at most: the start-up shows it on the message line.
        g_warning = "Data directory on a network file system (" + fs.name + "): keep every station on one host";
    } else {
        g_warning.clear();
    }
}

}  // namespace site

std::string store_warning() {
    site::note_directory(data_directory());
    return g_warning;
}

void treat_directories_as_network(bool on) {
    g_as_network = on;
    // Forgetting the directory makes the next store_warning look again under the new setting
    // instead of repeating the old answer.
    g_warned_dir.assign(1, '\x01');
    g_warning.clear();
}

}  // namespace kova
