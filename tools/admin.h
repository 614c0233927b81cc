// Shared pieces of kova-admin: the commands, how they report, and the file
// system helpers they have in common.
//
// Every command prints what it does on stdout and every problem on stderr,
// prefixed "kova-admin: ", and returns an exit code:
//   0 done, 1 damage found or the job could not be done, 2 usage error.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova::admin {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

// Thrown by a command that cannot go on; main() prints it and exits 1.
struct Failure {
    std::string message;
};

// "kova-admin: " + text on stderr.
void complain(std::string_view text);

// The data files of a directory, in the order the program opens them, with
// the tag file last.
const std::vector<std::string>& data_file_names();

// dir + "/" + name (no doubled slash).
std::string join(std::string_view dir, std::string_view name);

bool is_directory(const std::string& path);
bool exists(const std::string& path);  // anything at all, a dangling link included
bool is_regular_file(const std::string& path);

// The directory a command works on: must exist and be a directory; throws
// Failure with a clear message otherwise.
void require_directory(const std::string& dir);

// The text of errno for a path: "DIR/TRACK.dat: Permission denied".
std::string os_error(const std::string& path, int err);

// "1 record", "12 records".
std::string records_text(long n);

// Local time as YYYYMMDD-HHMMSS.
std::string timestamp_now();

// Writes a small text file durably: temporary file created exclusively
// (O_EXCL, 0600), written, fsynced, given the mode of a new file of its
// directory (platform::new_file_mode: the umask, and the group of a shared
// directory), renamed into place.
void write_text_file(const std::string& path, std::string_view text);
std::optional<std::string> read_text_file(const std::string& path);
// The lines after the first of a small text file of ours (a manifest, a
// marker), whose first line must be `head`. std::nullopt with *why set to
// `missing` when it cannot be read, to `not_ours` when it begins otherwise.
std::optional<std::vector<std::string>> headed_lines(const std::string& path, std::string_view head,
                                                     const std::string& missing, const std::string& not_ours,
                                                     std::string* why);

// Copies a file byte for byte (used for the help file and the site scripts);
// the copy gets the mode of a new file of its directory, executable when
// the source is. Throws Failure.
void copy_plain_file(const std::string& from, const std::string& to);

// fsync of a directory, so that renames and creations in it are durable.
void sync_directory(const std::string& dir);

// mkdir -p: makes dir and the missing directories above it, each with the
// mode of a new directory of its parent (set_new_directory_mode). Throws
// Failure.
void make_directories(const std::string& dir);
// Gives a directory just made the mode of a new directory of its parent:
// the umask, and in a group-writable or setgid parent, the group's write
// and the setgid bit (platform::new_directory_mode). Throws Failure.
void set_new_directory_mode(const std::string& dir);

// Removes a directory tree that this tool made (a half-written backup).
void remove_tree(const std::string& path);

// While a restore of dir is unfinished (its marker stands): what to tell
// the user; "" otherwise.
std::string pending_restore_note(const std::string& dir);

// Whether the site file KOVA.conf of dir keeps the data files in a
// PostgreSQL database (false without one); throws Failure with its message
// when it cannot be read.
bool site_in_postgresql(const std::string& dir);


// The commands.
int cmd_demo(const std::string& dir);
// repair: first removes what stations that stopped left (see check.cpp).
int cmd_check(const std::string& dir, bool repair = false);
int cmd_backup(const std::string& dir, const std::optional<std::string>& dest);
int cmd_backups(const std::string& dir, const std::optional<std::string>& from);
int cmd_restore(const std::string& dir, const std::optional<std::string>& from);
int cmd_rebuild(const std::string& dir);
// Removes all but the newest `keep` (at least 1) complete backups under FROM
// (default DIR/BACKUP), and the unfinished folders no backup is writing.
int cmd_prune(const std::string& dir, int keep, const std::optional<std::string>& from);
// Moves the site's data files to the place `to` names ("sqlite", or
// "postgresql:" and a connection string, with the schema), record numbers
// kept, and switches DIR's site file KOVA.conf to it (migrate.cpp).
int cmd_migrate(const std::string& dir, const std::string& to, const std::optional<std::string>& schema);

}  // namespace kova::admin
