// The site: which backend keeps the data files of the data directory, and
// the facts of the directory itself: SQLite files in the directory, or a
// PostgreSQL database where the directory's KOVA.conf names one.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "records/backend.h"
#include "records/store.h"

namespace kova::site {

// The table and lock manager of one data file (nothing is opened yet).
struct Backends {
    std::unique_ptr<backend::Table> table;
    std::unique_ptr<backend::LockManager> locks;
};
Backends backends_for(const FileDecl& d, const std::string& path);
// Whether backends made for path earlier are still of the kind the site
// keeps its files in (SQLite files or PostgreSQL): false once the site was
// moved to the other (its site file written, replaced or removed). A site
// file that cannot be read now (no descriptor free, say) changes nothing.
bool still_current(const Backends& be, const std::string& path);

// Exclusive use of a data file without opening it (see FileClaim): out
// lives while it is held.
backend::Status claim(const FileDecl& d, const std::string& path, std::unique_ptr<backend::Claim>& out);

// Whole-file copies (see FileSnapshot); error: "" or what failed.
std::unique_ptr<backend::Snapshot> snapshot(const std::string& path, int64_t wait_ms, std::string& error);
CopyLayout layout_of(const std::string& path, int64_t wait_ms);
std::string integrity(const std::string& path, int64_t wait_ms);
long long stored_bytes(const std::string& path, int64_t wait_ms);

// The switch of a restore into a site kept in a database (see
// replace_from_staged in store.h): live and staged are the paths of the
// data file at the site and at the staging site.
std::string replace_from_staged(const FileDecl& d, const std::string& live, const std::string& staged, bool& replaced);
std::string discard(const FileDecl& d, const std::string& staged);
// The staging site of the directory staged_dir, gone from the database once
// it keeps no data file; a staging site of SQLite files: nothing to do.
std::string discard_site(const std::string& staged_dir);

// The check of a data file as the site keeps it (see check_findings).
std::vector<Finding> check(const FileDecl& d, const std::string& path);
Reservations reservations(const FileDecl& d, const std::string& path);
LONG records(const std::string& path);
std::vector<std::string> quarantined(const std::string& path);
std::string quarantine_path(const std::string& path);

// Whether the directory is on a network file system (no shared memory
// between hosts: the files use the rollback journal).
bool network_directory(const std::string& dir);
// Looks at the data directory's file system once per directory (for
// store_warning).
void note_directory(const std::string& dir);

}  // namespace kova::site
