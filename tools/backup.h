// What kova-admin backup, backups and restore share: the layout of a backup
// folder and its MANIFEST, finding backups, and writing one.
//
// Layout of a backup: a folder named YYYYMMDD-HHMMSS (a "-2", "-3" ... is
// added when two backups fall in the same second) under DIR/BACKUP or the
// destination given, holding one copy of each data file under its own name
// (self-contained SQLite files, no -wal beside them) and MANIFEST, a text
// file naming the files. A backup is written as ".NAME.partial" and renamed
// to its name only when every copy is made and checked: a folder with a
// dated name is always a complete backup.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "admin.h"
#include "model/declarations.h"
#include "records/store.h"

namespace kova::admin {

inline constexpr const char* MANIFEST = "MANIFEST";

struct Manifest {
    std::string made;                 // "YYYYMMDD-HHMMSS"
    std::string from;                 // the name of the data directory it was taken from
    std::vector<std::string> files;   // external names
};

// The declaration of a data file by its external name; null when none.
const FileDecl* decl_named(const std::string& name);

// Reads and validates a backup folder's manifest: only data file names of
// ours, each once (a damaged or hand-made manifest can never make a restore
// write anywhere but over a data file). nullopt with the reason in *why.
std::optional<Manifest> read_manifest(const std::string& folder, std::string* why);

std::string default_backup_parent(const std::string& dir);

// The backup a restore or listing works from: FROM itself when it is a
// backup folder, else the newest backup under FROM (default DIR/BACKUP).
// Throws Failure when there is none.
std::string pick_backup(const std::string& dir, const std::optional<std::string>& from);

// Copies the data files `names` of dir (all present, snapshotted at once)
// into a new folder parent/<stem> (or <stem>-2 ...) and returns its path.
// With no names, dir is a site whose files are kept in a database: every
// file it has is copied record for record into an SQLite file of the same
// layout. Nothing is left behind on failure. Throws Failure.
std::string write_backup(const std::string& dir, const std::vector<std::string>& names,
                         const std::string& parent, const std::string& stem);

// A data file of a site that keeps its files in a database (PostgreSQL) as
// it stood in one committed state: opened by take(), with one read
// transaction (a repeatable-read snapshot, fixed by its first read) kept
// for as long as it lives, so that other stations' commits meanwhile are
// not seen. Copied record for record into an SQLite data file, every record
// keeping its number, so that a backup of such a site is laid out as one of
// an SQLite site and is checked, pruned and restored the same way.
class RecordSnapshot {
public:
    explicit RecordSnapshot(const FileDecl& d);
    ~RecordSnapshot();
    RecordSnapshot(const RecordSnapshot&) = delete;
    RecordSnapshot& operator=(const RecordSnapshot&) = delete;

    std::string name() const { return f_.decl().external_name(); }
    // Opens the file (Shared, or Exclusive: no other station may have it
    // open, and none can open it while this lives) and takes the snapshot;
    // false when the site has no such file. Throws Failure.
    bool take(OpenMode mode);
    // Makes the file (missing at take()), left open exclusively.
    void create();
    // Fills a new SQLite data file in scratch (a directory of no site) with
    // the records of the snapshot, then writes it as a self-contained copy
    // at dst. A record another station is adding (a reservation) is left
    // out, as a restore of a whole-file copy drops it; its number stays
    // taken. The number of records copied.
    long copy_to(const std::string& scratch, const std::string& dst);

private:
    std::vector<char> image_, memo_;
    DataFile f_;
};

// write_backup of a site kept in a database, from snapshots already taken.
std::string write_record_backup(const std::string& dir, const std::vector<RecordSnapshot*>& snaps,
                                const std::string& parent, const std::string& stem);

// Do two paths name the same file or directory?
bool same_file(const std::string& a, const std::string& b);

}  // namespace kova::admin
