/*
 * Reads the site file, which says whether records are kept in SQLite or PostgreSQL and, for the
 * latter, with which connection string and schema. read_site_setting loads the text and
 * parse_site_setting goes through it line by line, stopping at the first line it cannot accept.
 * Errors are returned as a SettingResult built by failed, with the file's name and, where known,
 * the line.
 */
#include "records/postgres/setting.h"

#include <cerrno>

#include "platform/files.h"
#include "records/postgres/pq.h"

namespace kova::pg {

namespace {

// In bytes; the limit handed to read_regular_file.
constexpr std::size_t MAX_SITE_FILE = 64 * 1024;

// Drops '\r' as well, so a file with CRLF line ends reads the same. The result is a view into the
// caller's text, not a copy.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The SQL elsewhere puts this name between double quotes without escaping, so the character set
// here is what keeps it one identifier. PostgreSQL cuts identifiers at 63 bytes by default and
// reserves the pg_ prefix. "_a1" passes; "1a" and "Site" do not.
bool valid_schema(std::string_view s) {
    if (s.empty() || s.size() > 63 || s.substr(0, 3) == "pg_") return false;
    if (!(s[0] == '_' || (s[0] >= 'a' && s[0] <= 'z'))) return false;
    for (char c : s) {
        if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

SettingResult failed(std::size_t line, const std::string& why) {
    SettingResult r;
    r.ok = false;
    r.message = std::string(SITE_FILE) + (line ? " line " + std::to_string(line) : std::string()) + ": " + why;
    return r;
}

}  // namespace

SettingResult parse_site_setting(std::string_view text) {
    SettingResult r;
    bool have_database = false, have_schema = false;
    std::size_t schema_line = 0;
    std::size_t line_no = 0;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = trim(text.substr(0, nl));
        // Without a newline this was the last line, and the empty view ends the loop.
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        ++line_no;
        if (line.empty() || line.front() == '#') continue;
        // Splits at the first '=' only, as a connection string has its own: "database =
        // postgresql:dbname=kova" gives the name "database" and the value
        // "postgresql:dbname=kova".
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) return failed(line_no, "expected NAME = VALUE");
        std::string_view name = trim(line.substr(0, eq));
        std::string_view value = trim(line.substr(eq + 1));
        if (name == "database") {
            if (have_database) return failed(line_no, "database is set twice");
            have_database = true;
            constexpr std::string_view pg_prefix = "postgresql:";
            if (value == "sqlite") {
                r.setting.backend = SiteSetting::Backend::sqlite;
            } else if (value.substr(0, pg_prefix.size()) == pg_prefix) {
                std::string conninfo(trim(value.substr(pg_prefix.size())));
                if (conninfo.empty())
                    return failed(line_no, "postgresql: needs a connection string or service=NAME after it");
                // Checked while the line number is at hand, so a string that cannot be parsed or
                // holds a password is reported at its line before any connection is tried.
                if (std::string why = refusal_of_conninfo(conninfo); !why.empty()) return failed(line_no, why);
                r.setting.backend = SiteSetting::Backend::postgresql;
                r.setting.conninfo = std::move(conninfo);
            } else {
                return failed(line_no, "database is \"sqlite\" or \"postgresql:\" and a connection string");
            }
        } else if (name == "schema") {
            if (have_schema) return failed(line_no, "schema is set twice");
            have_schema = true;
            schema_line = line_no;
            if (!valid_schema(value))
                return failed(line_no,
                              "a schema name is lower-case letters, digits and _ (at most 63, "
                              "not starting with a digit or pg_)");
            r.setting.schema = std::string(value);
        } else {
            return failed(line_no, "unknown setting \"" + std::string(name.substr(0, 30)) +
                                       "\" (database and schema are known)");
        }
    }
    if (have_schema && r.setting.backend != SiteSetting::Backend::postgresql)
        return failed(schema_line, "schema needs database = postgresql:...");
    return r;
}

SettingResult read_site_setting(const std::string& data_dir) {
    std::string path = (data_dir.empty() ? std::string(".") : data_dir) + "/" + SITE_FILE;
    std::string text;
    int e = platform::read_regular_file(path, MAX_SITE_FILE, text);
    // A missing file is no error and gives the default setting; any other read failure is
    // reported.
    if (e == ENOENT) return SettingResult{};
    if (e != 0) return failed(0, "cannot be read: " + platform::file_error_text(e));
    return parse_site_setting(text);
}

}  // namespace kova::pg
