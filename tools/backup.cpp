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
#include "records/store.h"
#include "sqlite_copy.h"
#include "store_access.h"

namespace kova::admin {

namespace {

const char* const MANIFEST_HEAD = "KOVA backup";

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

}  // namespace

const FileDecl* decl_named(const std::string& name) {
    for (const FileDecl* d : all_files())
        if (d->external_name() == name) return d;
    return nullptr;
}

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

namespace {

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

}  // namespace

std::string default_backup_parent(const std::string& dir) { return join(dir, "BACKUP"); }

std::string pick_backup(const std::string& dir, const std::optional<std::string>& from) {
    std::string parent = from ? *from : default_backup_parent(dir);
    if (from && is_regular_file(join(*from, MANIFEST))) return *from;
    if (!is_directory(parent)) throw Failure{"no backups: " + os_error(parent, ENOENT)};
    auto all = list_backups(parent);
    if (all.empty()) throw Failure{"no backup found in " + parent};
    return join(parent, all.front());
}

namespace {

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

}  // namespace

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

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

int cmd_backup(const std::string& dir, const std::optional<std::string>& dest) {
    require_directory(dir);
    if (std::string note = pending_restore_note(dir); !note.empty()) throw Failure{note + " first"};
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

}  // namespace kova::admin
