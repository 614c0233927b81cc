// The site setting: where a data directory keeps its seven data files.
//
// A data directory may hold a site file, KOVA.conf, that names a PostgreSQL
// database for them; without one they are SQLite files in the directory, as
// always. Help, ERROR.LOG and the site scripts stay in the directory either
// way. The file is plain text, one setting a line:
//
//   # the help desk's database
//   database = postgresql:service=helpdesk
//   schema = helpdesk
//
//   database  "sqlite" (the default), or "postgresql:" followed by a libpq
//             connection string: key=value pairs ("host=db1 dbname=kova"),
//             a postgresql:// URI, or service=NAME (a pg_service.conf entry)
//   schema    the schema of the site's tables (default "kova"): lower-case
//             letters, digits and underscores, starting with a letter or an
//             underscore, at most 63 characters, not starting with "pg_";
//             only with a postgresql database
//
// Blank lines and lines whose first non-blank character is "#" are
// ignored. Every station of a directory reads the same file, so all of them
// agree on where the data is; there is no environment variable to
// differ between them. A password never goes in the file (it is refused with
// a message saying where it belongs): libpq finds it in ~/.pgpass, the file
// PGPASSFILE names, or a service file. KOVA never logs or shows the
// connection string.
#pragma once
#include <string>
#include <string_view>

namespace kova::pg {

inline constexpr const char* SITE_FILE = "KOVA.conf";
inline constexpr const char* DEFAULT_SCHEMA = "kova";

struct SiteSetting {
    enum class Backend { sqlite, postgresql };
    Backend backend = Backend::sqlite;
    std::string conninfo;                 // postgresql only
    std::string schema = DEFAULT_SCHEMA;  // postgresql only
};

// A setting, or why there is none: message names the file and line and
// says what is wrong, without repeating the connection string.
struct SettingResult {
    bool ok = true;
    SiteSetting setting;
    std::string message;
};

// Reads the text of a site file.
SettingResult parse_site_setting(std::string_view text);

// Reads the site file of a data directory ("" = the current directory):
// none there means SQLite. A site file that is there but cannot be read (a
// directory, a FIFO, no permission, too large) is an error, never SQLite:
// the data would otherwise be looked for in the wrong place.
SettingResult read_site_setting(const std::string& data_dir);

}  // namespace kova::pg
