// kova-admin backup, backups and restore.
//
// Layout of a backup: a folder named YYYYMMDD-HHMMSS (a "-2", "-3" ... is
// added when two backups fall in the same second) under DIR/BACKUP or the
// destination given, holding one copy of each data file under its own name
// (self-contained SQLite files, no -wal beside them) and MANIFEST, a text
// file naming the files. A backup is written as ".NAME.partial" and renamed
// to its name only when every copy is made and checked: a folder with a
// dated name is always a complete backup.
//
// A restore first keeps the data files as they are in
// DIR/BACKUP/before-restore-YYYYMMDD-HHMMSS, then puts the backup's files
// back one by one, each in one transaction; when one of them fails, the ones
// already restored are put back from that copy. Restores never pick a
// before-restore folder by themselves (they are not dated backups), but one
// can be named as FROM to undo a restore.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "admin.h"
#include "records/store.h"
#include "sqlite_copy.h"
#include "store_access.h"

namespace kova::admin {

namespace {

const char* const MANIFEST = "MANIFEST";
const char* const MANIFEST_HEAD = "KOVA backup";

struct Manifest {
    std::string made;                 // "YYYYMMDD-HHMMSS"
    std::string from;                 // the data directory it was taken from
    std::vector<std::string> files;   // external names
};

std::string manifest_text(const Manifest& m, const std::string& folder) {
    std::string out = std::string(MANIFEST_HEAD) + "\n";
    out += "made " + m.made + "\n";
    out += "from " + m.from + "\n";
    for (const auto& f : m.files) {
        long long bytes = database_bytes(join(folder, f));
        out += "file " + f + " " + std::to_string(bytes) + "\n";
    }
    return out;
}

const FileDecl* decl_named(const std::string& name) {
    for (const FileDecl* d : all_files())
        if (d->external_name() == name) return d;
    return nullptr;
}

// Reads and validates a manifest: only data file names of ours, each once,
// so that a damaged or hand-made manifest can never make a restore write
// anywhere but over a data file.
std::optional<Manifest> read_manifest(const std::string& folder, std::string* why) {
    auto text = read_text_file(join(folder, MANIFEST));
    if (!text) {
        *why = join(folder, MANIFEST) + " is missing: not a complete backup";
        return std::nullopt;
    }
    std::istringstream in(*text);
    std::string line;
    if (!std::getline(in, line) || line != MANIFEST_HEAD) {
        *why = join(folder, MANIFEST) + " is not a KOVA backup manifest";
        return std::nullopt;
    }
    Manifest m;
    while (std::getline(in, line)) {
        if (line.rfind("made ", 0) == 0) m.made = line.substr(5);
        else if (line.rfind("from ", 0) == 0) m.from = line.substr(5);
        else if (line.rfind("file ", 0) == 0) {
            std::string rest = line.substr(5);
            std::string name = rest.substr(0, rest.find(' '));
            if (!decl_named(name) || std::count(m.files.begin(), m.files.end(), name)) {
                *why = join(folder, MANIFEST) + " names '" + name + "', which is not a data file";
                return std::nullopt;
            }
            m.files.push_back(name);
        }
    }
    if (m.files.empty()) {
        *why = join(folder, MANIFEST) + " names no data file";
        return std::nullopt;
    }
    return m;
}

// YYYYMMDD-HHMMSS, optionally followed by -N.
bool is_backup_name(const std::string& n) {
    if (n.size() < 15) return false;
    for (std::size_t i = 0; i < 15; ++i) {
        if (i == 8) {
            if (n[i] != '-') return false;
        } else if (n[i] < '0' || n[i] > '9') return false;
    }
    if (n.size() == 15) return true;
    if (n[15] != '-' || n.size() == 16) return false;
    return std::all_of(n.begin() + 16, n.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Orders backup names by time, then by the same-second suffix as a number.
bool newer(const std::string& a, const std::string& b) {
    auto suffix = [](const std::string& n) { return n.size() > 16 ? std::stol(n.substr(16)) : 1L; };
    if (a.substr(0, 15) != b.substr(0, 15)) return a.substr(0, 15) > b.substr(0, 15);
    return suffix(a) > suffix(b);
}

// The complete backups under parent, newest first.
std::vector<std::string> list_backups(const std::string& parent) {
    std::vector<std::string> out;
    DIR* d = opendir(parent.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (is_backup_name(n) && is_regular_file(join(join(parent, n), MANIFEST))) out.push_back(n);
    }
    closedir(d);
    std::sort(out.begin(), out.end(), newer);
    return out;
}

std::string default_backup_parent(const std::string& dir) { return join(dir, "BACKUP"); }

// The backup a restore or listing works from: FROM itself when it is a
// backup folder, else the newest backup under FROM (default DIR/BACKUP).
std::string pick_backup(const std::string& dir, const std::optional<std::string>& from) {
    std::string parent = from ? *from : default_backup_parent(dir);
    if (from && is_regular_file(join(*from, MANIFEST))) return *from;
    if (!is_directory(parent)) throw Failure{"no backups: " + os_error(parent, ENOENT)};
    auto all = list_backups(parent);
    if (all.empty()) throw Failure{"no backup found in " + parent};
    return join(parent, all.front());
}

// Makes a new, empty, uniquely named folder for a backup being written and
// returns (final name, partial path).
std::pair<std::string, std::string> new_partial_folder(const std::string& parent, const std::string& stem) {
    for (int n = 1; n < 1000; ++n) {
        std::string name = n == 1 ? stem : stem + "-" + std::to_string(n);
        if (exists(join(parent, name))) continue;
        std::string partial = join(parent, "." + name + ".partial");
        if (::mkdir(partial.c_str(), 0777) == 0) return {name, partial};
        if (errno != EEXIST) throw Failure{os_error(partial, errno)};
    }
    throw Failure{"no free backup folder name under " + parent};
}

std::string absolute(const std::string& path) {
    char buf[4096];
    if (::realpath(path.c_str(), buf)) return buf;
    return path;
}

// Copies the data files `names` of dir (all present, snapshotted at once) into
// a new folder parent/<stem> and returns its path. Nothing is left behind on
// failure. Throws Failure.
std::string write_backup(const std::string& dir, const std::vector<std::string>& names,
                         const std::string& parent, const std::string& stem) {
    make_directories(parent);
    auto [name, partial] = new_partial_folder(parent, stem);
    try {
        // Take every snapshot first, then copy: the copies show the files as
        // they all stood within a few milliseconds.
        std::vector<std::unique_ptr<Snapshot>> snaps;
        for (const auto& n : names) snaps.push_back(std::make_unique<Snapshot>(join(dir, n)));
        for (const auto& s : snaps) {
            auto slash = s->path().find_last_of('/');
            s->copy_to_new_file(join(partial, s->path().substr(slash + 1)));
        }
        snaps.clear();
        Manifest m{timestamp_now(), absolute(dir), names};
        write_text_file(join(partial, MANIFEST), manifest_text(m, partial));
        sync_directory(partial);
        std::string final_path = join(parent, name);
        if (exists(final_path)) throw Failure{final_path + ": appeared while the backup was written"};
        if (::rename(partial.c_str(), final_path.c_str()) != 0) throw Failure{os_error(final_path, errno)};
        sync_directory(parent);
        return final_path;
    } catch (...) {
        remove_tree(partial);
        throw;
    }
}

// Do two paths name the same file or directory?
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

int cmd_backup(const std::string& dir, const std::optional<std::string>& dest) {
    require_directory(dir);
    set_data_directory(dir);
    std::vector<std::string> names;
    for (const FileDecl* d : all_files())
        if (exists(path_of(*d))) names.push_back(d->external_name());
    if (names.empty()) throw Failure{"no data files in " + dir + ": nothing to back up"};
    std::string parent = dest ? *dest : default_backup_parent(dir);
    if (same_file(parent, dir)) throw Failure{"the backup destination must not be the data directory itself"};

    std::printf("Backing up %zu data file%s of %s\n", names.size(), names.size() == 1 ? "" : "s", dir.c_str());
    std::string folder = write_backup(dir, names, parent, timestamp_now());
    for (const auto& n : names)
        std::printf("  %-13s copied and checked, %lld bytes\n", n.c_str(), database_bytes(join(folder, n)));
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
    if (folders.empty()) throw Failure{"no backup found in " + parent};
    if (folders.size() == 1 && from && folders[0] == *from) std::printf("Backup %s:\n", from->c_str());
    else std::printf("Backups in %s, newest first:\n", parent.c_str());
    for (const auto& f : folders) {
        std::string why;
        auto m = read_manifest(f, &why);
        if (!m) {
            std::printf("  %s  unreadable: %s\n", f.c_str(), why.c_str());
            continue;
        }
        std::printf("  %s  %zu data file%s\n", f.c_str(), m->files.size(), m->files.size() == 1 ? "" : "s");
    }
    return EXIT_OK;
}

int cmd_restore(const std::string& dir, const std::optional<std::string>& from) {
    require_directory(dir);
    set_data_directory(dir);
    const std::string folder = pick_backup(dir, from);
    std::string why;
    auto manifest = read_manifest(folder, &why);
    if (!manifest) throw Failure{why + ". Nothing was changed."};
    std::printf("Restoring %s from %s\n", dir.c_str(), folder.c_str());

    // 1. The backup must be whole before anything is touched: every copy a
    // sound SQLite file and one of ours. Damaged keys alone do not stop a
    // restore (the copy is what the file was; its keys can be rebuilt).
    for (const auto& n : manifest->files) {
        std::string copy = join(folder, n);
        if (!is_regular_file(copy)) throw Failure{"the backup lacks " + n + ". Nothing was changed."};
        std::string ok = sqlite_integrity(copy);
        if (ok != "ok") throw Failure{"the backup's copy of " + n + " is damaged: " + ok + ". Nothing was changed."};
        std::vector<std::string> findings = check_data_file(*decl_named(n), copy);
        bool keys_only = true;
        for (const auto& f : findings)
            if (f.find(error_text(err::REBUILD_KEYS)) == std::string::npos &&
                f.find("stored value of key") == std::string::npos && f.find("further findings") == std::string::npos)
                keys_only = false;
        if (!keys_only)
            throw Failure{"the backup's copy of " + n + " is not a sound KOVA data file: " + findings.front() +
                          ". Nothing was changed."};
        if (!findings.empty())
            std::printf("  %-13s the backup's copy has damaged keys; run 'kova-admin rebuild' after the restore\n",
                        n.c_str());
    }

    // 2. Take every data file for ourselves: no station may have one open.
    std::vector<const FileDecl*> targets;
    for (const auto& n : manifest->files) targets.push_back(decl_named(n));
    std::vector<const FileDecl*> missing;   // not there now: created for the restore
    auto close_all = [&] {
        for (const FileDecl* d : targets) file(*d).close();
        CLRERR();
    };
    for (const FileDecl* d : targets) {
        DataFile& f = file(*d);
        const std::string name = d->external_name();
        f.open_exclusive();
        int code = errorcode();
        if (code == err::REBUILD_KEYS) {
            // Unusable keys keep the file closed; rebuilding them takes it
            // exclusively, which is what we are after (it is replaced anyway).
            CLRERR();
            f.rebuild_keys();
            code = errorcode();
        }
        if (code == 0) continue;
        if (code == err::FILE_NOT_FOUND) {
            CLRERR();
            missing.push_back(d);
            continue;
        }
        std::string text = store_error_text();
        CLRERR();
        close_all();
        if (code == err::SHARING_VIOLATION || code == err::FILE_LOCKED || code == err::EXCLUSIVE_REQUIRED)
            throw Failure{name + " is open at another station: every station must leave KOVA before a "
                          "restore. Nothing was changed."};
        if (code == err::NOT_OUR_FORMAT || code == err::FILE_MISMATCH || code == err::INVALID_DATA_FILE)
            throw Failure{name + " cannot be taken over (" + text + "). It is left as it is: move it out of " +
                          dir + " (with any " + name + "-wal and " + name +
                          "-shm beside it) and run the restore again. Nothing was changed."};
        throw Failure{"cannot open " + name + ": " + text + ". Nothing was changed."};
    }

    // 3. Keep what is there now, so that a failure can put it back.
    std::vector<std::string> present;
    for (const FileDecl* d : targets)
        if (std::find(missing.begin(), missing.end(), d) == missing.end()) present.push_back(d->external_name());
    std::string before;
    try {
        if (!present.empty())
            before = write_backup(dir, present, default_backup_parent(dir), "before-restore-" + timestamp_now());
    } catch (const Failure& f) {
        close_all();
        throw Failure{"could not keep a copy of the current data files first (" + f.message +
                      "). Nothing was changed."};
    }

    // 4. Put the backup's files in place.
    std::vector<const FileDecl*> done;
    try {
        for (const FileDecl* d : targets) {
            const std::string name = d->external_name();
            if (std::find(missing.begin(), missing.end(), d) != missing.end()) {
                file(*d).create();
                require_ok("creating " + name);
            }
            done.push_back(d);
            copy_over_file(join(folder, name), path_of(*d));
        }
    } catch (const Failure& f) {
        std::string undo_problem;
        for (const FileDecl* d : done) {
            const std::string name = d->external_name();
            try {
                if (std::find(missing.begin(), missing.end(), d) != missing.end()) {
                    file(*d).close();
                    CLRERR();
                    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
                        ::unlink((path_of(*d) + suffix).c_str());
                } else {
                    copy_over_file(join(before, name), path_of(*d));
                }
            } catch (const Failure& g) {
                undo_problem += "; " + g.message;
            }
        }
        close_all();
        if (!undo_problem.empty())
            throw Failure{"restore failed (" + f.message + ") and putting the files back failed too" +
                          undo_problem + ". The files as they were are in " + before};
        throw Failure{"restore failed: " + f.message + ". The data files are as they were before."};
    }
    close_all();

    // 5. Check the result the way the program will see it.
    int bad = 0;
    for (const FileDecl* d : targets) {
        auto findings = check_data_file(*d, path_of(*d));
        if (findings.empty()) {
            std::printf("  %-13s restored\n", d->external_name().c_str());
            continue;
        }
        ++bad;
        std::printf("  %-13s restored, but the backup's copy was not sound:\n", d->external_name().c_str());
        for (const auto& x : findings) std::printf("      %s\n", x.c_str());
    }
    for (const FileDecl* d : all_files())
        if (std::find(targets.begin(), targets.end(), d) == targets.end() && exists(path_of(*d)))
            std::printf("  %-13s not in the backup, left as it is\n", d->external_name().c_str());
    if (!before.empty()) std::printf("The files as they were before are kept in %s\n", before.c_str());
    if (bad) {
        std::printf("Restore done, but %d file%s need%s 'kova-admin rebuild'.\n", bad, bad == 1 ? "" : "s",
                    bad == 1 ? "s" : "");
        return EXIT_FAILED;
    }
    std::printf("Restore complete.\n");
    return EXIT_OK;
}

}  // namespace kova::admin
