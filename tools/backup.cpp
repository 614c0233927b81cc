// kova-admin backup and backups, and the backup folders restore reads
// (layout: backup.h).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "admin.h"
#include "backup.h"
#include "export_io.h"
#include "platform/files.h"
#include "record_fill.h"
#include "records/store.h"
#include "store_access.h"

namespace kova::admin {

namespace {

// The first line of a manifest: manifest_text writes it and read_manifest demands it, so changing
// it would make existing backups unreadable.
const char* const MANIFEST_HEAD = "KOVA backup";

// Gives lines such as "made 20240305-090702", "from helpdesk" and "file TRACK.dat 8192". The sizes
// are those of the copies in folder, so the copies must be there before this runs.
std::string manifest_text(const Manifest& m, const std::string& folder) {
    std::string out = std::string(MANIFEST_HEAD) + "\n";
    out += "made " + m.made + "\n";
    out += "from " + m.from + "\n";
    for (const auto& f : m.files) {
        long long bytes = stored_bytes(join(folder, f), copy_wait_ms());
        out += "file " + f + " " + std::to_string(bytes) + "\n";
    }
    return out;
}

}  // namespace

// The match is exact, upper and lower case included; an unknown name gives nullptr, which
// read_manifest uses to refuse it.
const FileDecl* decl_named(const std::string& name) {
    for (const FileDecl* d : all_files())
        if (d->external_name() == name) return d;
    return nullptr;
}

// On failure *why holds the reason, so why must not be null. Lines with an unknown first word are
// skipped.
std::optional<Manifest> read_manifest(const std::string& folder, std::string* why) {
    const std::string path = join(folder, MANIFEST);
    auto lines = headed_lines(path, MANIFEST_HEAD, path + " is missing: not a complete backup",
                              path + " is not a KOVA backup manifest", why);
    if (!lines) return std::nullopt;
    Manifest m;
    for (const std::string& line : *lines) {
        // rfind with position 0 tests for a prefix; each of the three prefixes is 5 characters
        // long.
        if (line.rfind("made ", 0) == 0) m.made = line.substr(5);
        else if (line.rfind("from ", 0) == 0) m.from = line.substr(5);
        else if (line.rfind("file ", 0) == 0) {
            std::string rest = line.substr(5);
            // From "TRACK.dat 8192" this takes "TRACK.dat". Without a space, find gives npos and
            // the whole rest is the name. The size is not used here.
            std::string name = rest.substr(0, rest.find(' '));
            // A name is accepted if it belongs to a declared data file and has not come before; a
            // repeated name is refused with the same message as an unknown one. Callers can
            // therefore join each name to a folder and meet each file once.
            if (!decl_named(name) || std::count(m.files.begin(), m.files.end(), name)) {
                *why = path + " names '" + name + "', which is not a data file";
                return std::nullopt;
            }
            m.files.push_back(name);
        }
    }
    // A manifest that is returned thus names at least one file.
    if (m.files.empty()) {
        *why = path + " names no data file";
        return std::nullopt;
    }
    return m;
}

namespace {

// YYYYMMDD-HHMMSS, optionally followed by -N.
bool is_backup_name(const std::string& n) {
    // Just the shape is tested, not the calendar: 15 characters with the dash at index 8, as in
    // 20240305-090702.
    if (n.size() < 15) return false;
    for (std::size_t i = 0; i < 15; ++i) {
        if (i == 8) {
            if (n[i] != '-') return false;
        } else if (n[i] < '0' || n[i] > '9') return false;
    }
    if (n.size() == 15) return true;
    // "20240305-090702-2" passes. A bare dash at the end has to be refused here, because all_of is
    // true for an empty range.
    if (n[15] != '-' || n.size() == 16) return false;
    return std::all_of(n.begin() + 16, n.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Orders backup names by time, then by the same-second suffix as a number.
bool newer(const std::string& a, const std::string& b) {
    // The digits start at index 16, after the second dash. A name without them counts as 1, since
    // new_partial_folder numbers from 2. Compared as numbers, -10 is newer than -9; compared as
    // text it would be older.
    auto suffix = [](const std::string& n) { return n.size() > 16 ? std::stol(n.substr(16)) : 1L; };
    if (a.substr(0, 15) != b.substr(0, 15)) return a.substr(0, 15) > b.substr(0, 15);
    return suffix(a) > suffix(b);
}

// The complete backups under parent, newest first.
std::vector<std::string> list_backups(const std::string& parent) {
    std::vector<std::string> out;
    DIR* d = opendir(parent.c_str());
    // A parent that cannot be opened looks the same as one without backups; pick_backup and
    // cmd_prune test is_directory first to tell the two apart.
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        // Unfinished folders begin with a dot and fail the name test. The manifest is looked for
        // but not read, so a folder listed here may still be refused by read_manifest.
        if (is_backup_name(n) && is_regular_file(join(join(parent, n), MANIFEST))) out.push_back(n);
    }
    closedir(d);
    std::sort(out.begin(), out.end(), newer);
    return out;
}

}  // namespace

std::string default_backup_parent(const std::string& dir) { return join(dir, "BACKUP"); }

std::string pick_backup(const std::string& dir, const std::optional<std::string>& from) {
    std::string parent = from ? *from : default_backup_parent(dir);
    // from may be a backup itself or a directory of backups; a manifest directly in it settles
    // that it is a backup.
    if (from && is_regular_file(join(*from, MANIFEST))) return *from;
    if (!is_directory(parent)) throw Failure{"no backups: " + os_error(parent, ENOENT)};
    auto all = list_backups(parent);
    if (all.empty()) throw Failure{"no backup found in " + parent};
    return join(parent, all.front());
}

namespace {

// A folder a backup is written into before it gets its dated name, locked
// (DirLock) for as long as the backup runs. It is made under a temporary
// name (.new-backup-XXXXXX) and locked before it is named .NAME.partial, so
// that a folder of either kind whose lock is free was left by a backup that
// stopped. A cleaner removes such a folder under its lock; a backup that
// meets its new folder taken away that way (between making and locking it)
// makes another.
struct PartialFolder {
    std::string name;   // the dated name it gets when complete
    std::string path;   // parent/.NAME.partial
    platform::DirLock lock;
};

const char* const NEW_FOLDER_PREFIX = ".new-backup-";

// Returns with out naming a folder that exists and is locked, or throws. The ten attempts are for
// losing the folder to a cleaner; running out of names, or a rename that fails for another reason
// than a taken name, ends the search at once.
void new_partial_folder(const std::string& parent, const std::string& stem, PartialFolder& out) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        // mkdtemp writes the name it chose over the XXXXXX, so tmp is the real path from here on.
        std::string tmp = join(parent, std::string(NEW_FOLDER_PREFIX) + "XXXXXX");
        if (!::mkdtemp(tmp.data())) throw Failure{os_error(parent, errno)};
        if (out.lock.try_lock(tmp) != 0) continue;   // a cleaner has it: not ours any more
        if (!is_directory(tmp)) {                     // removed before our lock came
            out.lock.unlock();
            continue;
        }
        try {
            set_new_directory_mode(tmp);   // mkdtemp makes it 0700
        } catch (...) {
            ::rmdir(tmp.c_str());
            throw;
        }
        for (int n = 1; n < 1000; ++n) {
            // Tries STEM, then STEM-2, STEM-3 and so on up to STEM-999.
            std::string name = n == 1 ? stem : stem + "-" + std::to_string(n);
            // A number is passed over when its finished name exists, and also, through EEXIST
            // below, when another backup holds its .partial name. The rename decides the second
            // case in one step, so two backups started in the same second get different names.
            if (exists(join(parent, name))) continue;
            std::string partial = join(parent, "." + name + ".partial");
            int e = platform::rename_no_replace(tmp, partial);
            if (e == 0) {
                out.name = name;
                out.path = partial;
                return;
            }
            if (e != EEXIST) {
                ::rmdir(tmp.c_str());
                throw Failure{os_error(partial, e)};
            }
        }
        ::rmdir(tmp.c_str());
        throw Failure{"no free backup folder name under " + parent};
    }
    throw Failure{"could not make a folder for the backup under " + parent};
}

// The length test asks for at least one character between the dot and ".partial": ".x.partial"
// passes, "..partial" does not. Folders that cmd_prune has renamed match as well.
bool is_unfinished_name(const std::string& n) {
    const std::string suffix = ".partial";
    return (n.size() > suffix.size() + 1 && n[0] == '.' &&
            n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0) ||
           n.rfind(NEW_FOLDER_PREFIX, 0) == 0;
}

// Adds up the regular files directly in path; what lies in subdirectories is not counted. A folder
// that cannot be opened gives 0.
long long folder_bytes(const std::string& path) {
    long long total = 0;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d)) {
            struct stat st {};
            if (::lstat(join(path, e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) total += st.st_size;
        }
        closedir(d);
    }
    return total;
}

// The unfinished backup folders under parent, by name.
struct Unfinished {
    std::string name;
    long long bytes = 0;
    bool being_written = false;
};
std::vector<Unfinished> unfinished_backups(const std::string& parent) {
    std::vector<Unfinished> out;
    DIR* d = opendir(parent.c_str());
    if (!d) return out;
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        if (is_unfinished_name(e->d_name)) names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
        const std::string path = join(parent, n);
        struct stat st {};
        // lstat keeps out plain files and links that happen to bear such a name.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        // A lock held elsewhere (EWOULDBLOCK) means a command is at work on the folder. The answer
        // holds for this moment alone, which is why remove_stale_folders takes the lock again
        // before it removes anything.
        platform::DirLock probe;
        out.push_back({n, folder_bytes(path), probe.try_lock(path) == EWOULDBLOCK});
    }
    return out;
}

std::string bytes_text(long long b) {
    char buf[32];
    // The shifts round down, and a unit is used from 10 upwards: 9000 stays "9000 bytes", 12000
    // becomes "11 KB".
    if (b >= 10LL << 20) std::snprintf(buf, sizeof buf, "%lld MB", b >> 20);
    else if (b >= 10LL << 10) std::snprintf(buf, sizeof buf, "%lld KB", b >> 10);
    else std::snprintf(buf, sizeof buf, "%lld bytes", b);
    return buf;
}

// Removes the unfinished folders under parent that no backup is writing any
// more (each under its lock, so that two backups never remove one folder at
// once), saying so.
void remove_stale_folders(const std::string& parent) {
    for (const auto& u : unfinished_backups(parent)) {
        if (u.being_written) continue;
        const std::string path = join(parent, u.name);
        platform::DirLock lock;
        // The list may be out of date by now, so holding the lock decides, not being_written.
        if (lock.try_lock(path) != 0) continue;
        remove_tree(path);
        std::printf("Removed %s, left by a backup that stopped (%s)\n", path.c_str(), bytes_text(u.bytes).c_str());
    }
}

// The last component of a directory's real path ("helpdesk" for
// /srv/helpdesk/ or for "." there).
std::string directory_name(const std::string& dir) {
    char buf[4096];
    // realpath resolves "." and links; when it fails, dir is used as given.
    std::string p = ::realpath(dir.c_str(), buf) ? std::string(buf) : dir;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    auto slash = p.find_last_of('/');
    // For the root directory the part after the slash is empty, and so is the result.
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Copies the snapshots into folder (see RecordSnapshot); their names.
std::vector<std::string> copy_records_into(const std::vector<RecordSnapshot*>& snaps, const std::string& folder) {
    // The scratch directory lies inside the backup folder, so whatever clears away an unfinished
    // backup takes it along.
    const std::string scratch = join(folder, ".records");
    make_directories(scratch);
    std::vector<std::string> names;
    for (RecordSnapshot* s : snaps) {
        s->copy_to(scratch, join(folder, s->name()));
        names.push_back(s->name());
    }
    // It must be gone before the folder gets its dated name, or it would become part of the
    // backup.
    remove_tree(scratch);
    return names;
}

}  // namespace

// f_ is handed the addresses of image_ and memo_, so both must be initialised before it; the order
// of the members in the class decides that. A file without a memo gets a null pointer.
RecordSnapshot::RecordSnapshot(const FileDecl& d)
    : image_(d.record_length), memo_(d.memo_size + 1), f_(d, image_.data(), d.memo_size ? memo_.data() : nullptr) {}

RecordSnapshot::~RecordSnapshot() {
    if (f_.is_open()) f_.close();
    // Clears an error the close may have set, so that a later check does not take it for its own.
    CLRERR();
}

// Returns false when the file does not exist, true when it is open with its snapshot standing, and
// throws on any other error. copy_to needs a take that returned true, or a created file.
bool RecordSnapshot::take(OpenMode mode) {
    if (mode == OpenMode::Exclusive) f_.open_exclusive();
    else f_.open_shared();
    if (errorcode() == err::FILE_NOT_FOUND) {
        // A missing file is an answer here, not a failure; its error must not stay behind for the
        // next require_ok.
        CLRERR();
        return false;
    }
    if (errorcode() == err::SHARING_VIOLATION && mode == OpenMode::Exclusive)
        throw Failure{name() + " is open at another station: every station must leave KOVA before a restore"};
    require_ok(name());
    // These steps leave f_ where copy_to goes on reading; copy_to does not position it again.
    f_.begin_reads();
    f_.set();
    f_.eof();   // the first read: the snapshot stands from here
    require_ok(name() + ": reading");
    return true;
}

void RecordSnapshot::create() {
    f_.create();
    require_ok(name() + ": creating it");
}

// Writes the records one by one into a new file in scratch, keeping their numbers, then copies
// that finished file to dst. Returns the count from fill_keeping_numbers.
long RecordSnapshot::copy_to(const std::string& scratch, const std::string& dst) {
    const FileDecl& d = f_.decl();
    // The copy has buffers of its own, so f_ and out do not share a record.
    std::vector<char> image(d.record_length), memo(d.memo_size + 1);
    DataFile out(d, image.data(), d.memo_size ? memo.data() : nullptr);
    const std::string site = data_directory();
    // The data directory is a setting of the whole process and decides where out.create() puts its
    // file. Back restores it on each way out, a throw included; otherwise later opens would land
    // in scratch.
    struct Back {
        std::string dir;
        ~Back() { set_data_directory(dir); }
    } back{site};
    set_data_directory(scratch);
    out.create();
    require_ok(name() + ": making its copy");
    // The copy gives no number the file has given: the numbers of records
    // deleted after its last one included.
    const LONG next_number = f_.next_record_number();
    require_ok(name() + ": reading its next record number");
    // The function passed in delivers one record per call through its three references and returns
    // false at the end. If records up to 7 remain and 8 and 9 were deleted, next_number is 10, and
    // the copy goes on from there.
    long n = fill_keeping_numbers(out, std::string(d.message_name) + ": copying",
                                  [&](LONG& recno, const char*& rec, const char*& mem) {
                                      for (;;) {
                                          if (f_.eof()) {
                                              // eof() may also be true because a read failed; this
                                              // check keeps a broken read from passing for a short
                                              // file.
                                              require_ok(name() + ": reading");
                                              return false;
                                          }
                                          f_.next();
                                          require_ok(name() + ": reading");
                                          // Records that reserved_elsewhere() reports are passed
                                          // over, so they do not reach the copy.
                                          if (!f_.reserved_elsewhere()) break;
                                      }
                                      recno = f_.pointer();
                                      rec = static_cast<const char*>(f_.record());
                                      mem = f_.memo();
                                      return true;
                                  },
                                  next_number);
    out.close();
    require_ok(name() + ": closing its copy");
    // out is closed before this, so the file is complete when it is read.
    Snapshot(join(scratch, name())).copy_to_new_file(dst);
    return n;
}

namespace {

// The common path of both kinds of backup: names lists files to copy from dir, and an empty names
// means the snapshots in records. Everything is written under the .partial name, the manifest
// after the copies, and the rename to the dated name comes last, so a folder with a dated name is
// a whole backup.
std::string write_folder(const std::string& dir, const std::vector<std::string>& names,
                         const std::vector<RecordSnapshot*>& records, const std::string& parent,
                         const std::string& stem) {
    make_directories(parent);
    // Done before the new folder is made, so the space of abandoned backups is free again when the
    // copies need it.
    remove_stale_folders(parent);
    PartialFolder folder;
    new_partial_folder(parent, stem, folder);
    const std::string& name = folder.name;
    const std::string& partial = folder.path;
    try {
        std::vector<std::string> copied = names;
        if (names.empty()) {
            copied = copy_records_into(records, partial);
        } else {
            // Take every snapshot first, then copy: the copies show the files as
            // they all stood within a few milliseconds.
            std::vector<std::unique_ptr<Snapshot>> snaps;
            for (const auto& n : names) snaps.push_back(std::make_unique<Snapshot>(join(dir, n)));
            for (const auto& s : snaps) {
                // The path was built by join(dir, n), so it has a slash, and what follows the last
                // one is n.
                auto slash = s->path().find_last_of('/');
                s->copy_to_new_file(join(partial, s->path().substr(slash + 1)));
            }
        }
        // The data directory by its own name only: a backup carries no
        // path of the machine it was made on.
        Manifest m{timestamp_now(), directory_name(dir), copied};
        // Must follow the copying, because manifest_text measures the copies.
        write_text_file(join(partial, MANIFEST), manifest_text(m, partial));
        // The entries of the folder are made durable before the rename, and the rename itself by
        // the sync of parent below. The other way round, a crash could leave a dated folder with
        // files missing.
        sync_directory(partial);
        std::string final_path = join(parent, name);
        // The dated name was free when the folder was made, but just the .partial name was
        // claimed, so another process may have taken it since.
        if (int e = platform::rename_no_replace(partial, final_path); e == EEXIST)
            throw Failure{final_path + ": appeared while the backup was written"};
        else if (e != 0)
            throw Failure{os_error(final_path, e)};
        sync_directory(parent);
        return final_path;
    } catch (...) {
        // folder is declared outside the try, so its lock is still held during the removal. Once
        // the rename has happened, partial no longer exists and nothing is removed.
        remove_tree(partial);
        throw;
    }
}

}  // namespace

std::string write_backup(const std::string& dir, const std::vector<std::string>& names,
                         const std::string& parent, const std::string& stem) {
    // An empty names is the sign for a site in a database, so a caller with a site in files must
    // not pass an empty list.
    if (!names.empty()) return write_folder(dir, names, {}, parent, stem);
    // A site kept in a database: every file opened and snapshotted first, then copied.
    std::vector<std::unique_ptr<RecordSnapshot>> snaps;
    // Points into the objects that snaps owns; they stay in place when that vector grows, because
    // it holds pointers.
    std::vector<RecordSnapshot*> taken;
    for (const FileDecl* d : all_files()) {
        snaps.push_back(std::make_unique<RecordSnapshot>(*d));
        // Opened shared, unlike the exclusive mode whose failure message speaks of a restore. A
        // file that does not exist is left out of the backup.
        if (snaps.back()->take(OpenMode::Shared)) taken.push_back(snaps.back().get());
    }
    if (taken.empty()) throw Failure{"no data files in " + dir + ": nothing to back up"};
    return write_folder(dir, {}, taken, parent, stem);
}

// For a caller that has taken its snapshots already. dir then supplies just the name written in
// the manifest.
std::string write_record_backup(const std::string& dir, const std::vector<RecordSnapshot*>& snaps,
                                const std::string& parent, const std::string& stem) {
    return write_folder(dir, {}, snaps, parent, stem);
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    // Device and inode together identify a directory however it is spelled, so DIR, DIR/. and a
    // link to it are equal. A path that does not exist equals nothing.
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

int cmd_backup(const std::string& dir, const std::optional<std::string>& dest) {
    require_directory(dir);
    const bool in_database = site_in_postgresql(dir);
    // In an unfinished restore the data files may be partly old and partly restored, so no backup
    // is made of them.
    if (std::string note = pending_restore_note(dir); !note.empty()) throw Failure{note + " first"};
    // Must come before path_of and the opening of files, which find them through this setting.
    set_data_directory(dir);
    std::vector<std::string> names;
    if (!in_database) {
        for (const FileDecl* d : all_files())
            if (exists(path_of(*d))) names.push_back(d->external_name());
        // Besides telling the user, this keeps an empty list from reaching write_backup, where it
        // would mean a site in a database.
        if (names.empty()) throw Failure{"no data files in " + dir + ": nothing to back up"};
    }
    std::string parent = dest ? *dest : default_backup_parent(dir);
    // A destination that does not exist yet passes, and write_folder makes it.
    if (same_file(parent, dir)) throw Failure{"the backup destination must not be the data directory itself"};

    if (in_database) std::printf("Backing up the data files of %s, kept in PostgreSQL, into SQLite files\n", dir.c_str());
    else std::printf("Backing up %zu data file%s of %s\n", names.size(), names.size() == 1 ? "" : "s", dir.c_str());
    std::string folder = write_backup(dir, names, parent, timestamp_now());
    if (in_database) {
        std::string why;
        // write_backup chose the files itself in this case, so their names are read back from the
        // manifest for the report below.
        if (auto m = read_manifest(folder, &why)) names = m->files;
    }
    for (const auto& n : names)
        std::printf("  %-13s copied and checked, %lld bytes\n", n.c_str(), stored_bytes(join(folder, n), copy_wait_ms()));
    std::printf("Backup complete: %s\n", folder.c_str());
    return EXIT_OK;
}

int cmd_backups(const std::string& dir, const std::optional<std::string>& from) {
    require_directory(dir);
    std::string parent = from ? *from : default_backup_parent(dir);
    std::vector<std::string> folders;
    if (from && is_regular_file(join(*from, MANIFEST))) folders.push_back(*from);
    else
        for (const auto& n : list_backups(parent)) folders.push_back(join(parent, n));
    // When from is itself a backup it is shown alone, and its inside is not searched for
    // unfinished folders.
    const auto unfinished = folders.size() == 1 && from && folders[0] == *from ? std::vector<Unfinished>{}
                                                                                : unfinished_backups(parent);
    if (folders.empty() && unfinished.empty()) throw Failure{"no backup found in " + parent};
    if (folders.size() == 1 && from && folders[0] == *from) std::printf("Backup %s:\n", from->c_str());
    else std::printf("Backups in %s, newest first:\n", parent.c_str());
    for (const auto& f : folders) {
        std::string why;
        auto m = read_manifest(f, &why);
        // An unreadable backup is listed with its reason and does not change the exit code.
        if (!m) {
            std::printf("  %s  unreadable: %s\n", f.c_str(), why.c_str());
            continue;
        }
        std::printf("  %s  %zu data file%s\n", f.c_str(), m->files.size(), m->files.size() == 1 ? "" : "s");
    }
    for (const auto& u : unfinished) {
        if (u.being_written)
            std::printf("  %s  unfinished: a backup is writing it now\n", join(parent, u.name).c_str());
        else
            std::printf("  %s  unfinished (%s): left by a backup that stopped; the next backup removes it\n",
                        join(parent, u.name).c_str(), bytes_text(u.bytes).c_str());
    }
    // Unfinished folders have been shown by now, but they do not count as backups, so the command
    // still fails.
    if (folders.empty()) throw Failure{"no complete backup in " + parent};
    return EXIT_OK;
}

// Each pruned backup is locked, as a backup locks the folder it writes, and
// renamed to its unfinished name before anything in it is removed: a dated
// folder stays a complete backup to the end, and a prune that stops half-way
// leaves an unfinished folder that the next backup removes.
int cmd_prune(const std::string& dir, int keep, const std::optional<std::string>& from) {
    require_directory(dir);
    const std::string parent = from ? *from : default_backup_parent(dir);
    if (!is_directory(parent)) throw Failure{"no backups: " + os_error(parent, ENOENT)};
    remove_stale_folders(parent);
    const auto all = list_backups(parent);
    if (all.size() <= static_cast<std::size_t>(keep)) {
        std::printf("Nothing to remove: %zu backup%s in %s, keeping %d\n", all.size(), all.size() == 1 ? "" : "s",
                    parent.c_str(), keep);
        return EXIT_OK;
    }
    int failed = 0;
    // The list is newest first, so the oldest stand at the end: with 5 backups and keep 3, indexes
    // 3 and 4 are removed.
    for (std::size_t i = static_cast<std::size_t>(keep); i < all.size(); ++i) {
        const std::string path = join(parent, all[i]);
        platform::DirLock lock;
        // One backup that cannot be locked or renamed stays whole; the loop goes on with the
        // others, and the command returns EXIT_FAILED at the end.
        if (lock.try_lock(path) != 0) {
            complain(path + ": in use by another kova-admin; left");
            ++failed;
            continue;
        }
        // 20240305-090702 becomes .20240305-090702.partial, a name that is_unfinished_name
        // recognises.
        const std::string hidden = join(parent, "." + all[i] + ".partial");
        if (int e = platform::rename_no_replace(path, hidden); e != 0) {
            complain(os_error(hidden, e));
            ++failed;
            continue;
        }
        // The new name must be durable before the contents go; otherwise a crash could bring back
        // the dated name on a folder that is partly emptied.
        sync_directory(parent);
        remove_tree(hidden);
        std::printf("Removed %s\n", path.c_str());
    }
    sync_directory(parent);
    std::printf("Kept the newest %d backup%s in %s\n", keep, keep == 1 ? "" : "s", parent.c_str());
    return failed ? EXIT_FAILED : EXIT_OK;
}

}  // namespace kova::admin
