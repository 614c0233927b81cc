// kova-admin check DIR and kova-admin rebuild DIR.
#include <algorithm>
#include <cstdio>

#include "admin.h"
#include "records/store.h"
#include "store_access.h"

namespace kova::admin {

namespace {

// The last part of a path.
std::string fs_name(const std::string& path) {
    auto p = path.rfind('/');
    return p == std::string::npos ? path : path.substr(p + 1);
}


// What the repair takes away: reservations nobody holds (what a station
// that stopped left), and damaged records, moved aside into the file's
// quarantine. Opening the file through the store removes the first (as any
// station's open does); the lines say what went.
std::vector<std::string> repair_file(const FileDecl& decl, const std::string& path) {
    std::vector<std::string> done;
    Reservations before = reservations_of(decl, path);
    DataFile& f = file(decl);
    f.open_shared();
    if (errorcode() != 0) {
        // A file that cannot be opened is not repaired; the check says why.
        CLRERR();
        return done;
    }
    f.drop_orphans();
    if (errorcode() != 0) done.push_back("removing the unfinished adds failed: " + store_error_text());
    CLRERR();
    for (const std::string& line : f.set_aside_damaged()) done.push_back(line);
    if (errorcode() != 0) done.push_back("moving the damaged records aside failed: " + store_error_text());
    CLRERR();
    f.close();
    CLRERR();
    Reservations after = reservations_of(decl, path);
    for (LONG r : before.orphaned)
        if (std::find(after.orphaned.begin(), after.orphaned.end(), r) == after.orphaned.end())
            done.push_back("record " + std::to_string(r) + ": the unfinished add of a station that stopped, removed");
    return done;
}

}  // namespace

int cmd_check(const std::string& dir, bool repair) {
    require_directory(dir);
    set_data_directory(dir);
    // A restore left half done is to be finished first: nothing is repaired
    // over it (the check says so at its end).
    if (repair && !pending_restore_note(dir).empty()) repair = false;
    std::printf("%s the data files in %s\n", repair ? "Checking and repairing" : "Checking", dir.c_str());
    if (std::string warning = store_warning(); !warning.empty()) std::printf("WARNING: %s.\n", warning.c_str());
    int bad = 0, missing = 0, to_repair = 0, refused = 0, blocked = 0;
    for (const FileDecl* d : all_files()) {
        const std::string name = d->external_name();
        const std::string path = path_of(*d);
        std::vector<std::string> repaired;
        // (A file that is not there is not opened: repair_file gives up on it.)
        if (repair) repaired = repair_file(*d, path);
        FileReport r = examine_data_file(*d, path);
        switch (r.state) {
            case FileReport::State::missing:
                ++missing;
                std::printf("  %-13s missing (the program creates it empty when it is first needed)\n", name.c_str());
                break;
            case FileReport::State::refused:
                ++refused;
                std::printf("  %-13s CANNOT BE READ (the system refuses this user):\n", name.c_str());
                for (const auto& f : r.findings) std::printf("      %s\n", f.c_str());
                break;
            case FileReport::State::damaged:
                ++bad;
                std::printf("  %-13s DAMAGED:\n", name.c_str());
                for (const auto& f : r.findings) std::printf("      %s\n", f.c_str());
                break;
            case FileReport::State::sound: {
                const bool left = !r.reservations.orphaned.empty();
                std::string head = r.records >= 0 ? "ok, " + records_text(r.records) : "ok";
                if (left) ++to_repair;
                std::printf("  %-13s %s\n", name.c_str(), head.c_str());
                for (LONG o : r.reservations.orphaned)
                    std::printf("      record %ld: an add left unfinished by a station that stopped (its number "
                                "reserved, its record blank or copied)\n",
                                static_cast<long>(o));
                for (LONG h : r.reservations.held)
                    std::printf("      record %ld: being added at a station now\n", static_cast<long>(h));
                break;
            }
        }
        for (const auto& kept : r.set_aside)
            std::printf("      kept in %s: %s\n", fs_name(quarantine_path(path)).c_str(), kept.c_str());
        if (!r.lock_findings.empty()) ++blocked;
        for (const auto& f : r.lock_findings) std::printf("      %s\n", f.c_str());
        for (const auto& line : repaired) std::printf("      repaired: %s\n", line.c_str());
    }
    if (missing == static_cast<int>(all_files().size()) && blocked == 0)
        throw Failure{"no KOVA data files in " + dir + ": nothing to check"};
    if (std::string note = pending_restore_note(dir); !note.empty()) {
        std::printf("UNFINISHED RESTORE: %s.\n", note.c_str());
        return EXIT_FAILED;
    }
    // What stopped stations left is no damage: the next station that opens
    // the file removes it by itself. It is said, and the check still passes.
    if (to_repair)
        std::printf("%d data file%s hold%s adds left unfinished by stations that stopped: the next station\n"
                    "that opens the file removes them, or 'kova-admin check --repair %s' does now.\n",
                    to_repair, to_repair == 1 ? "" : "s", to_repair == 1 ? "s" : "", dir.c_str());
    if (bad == 0 && refused == 0 && blocked == 0) {
        std::printf("No damage found.\n");
        return EXIT_OK;
    }
    auto files = [](int n) { return std::to_string(n) + " data file" + (n == 1 ? "" : "s"); };
    if (refused)
        std::printf("%s could not be read: the system refuses this user (the owner or mode of\n"
                    "the files or of their directory). Run the check as a user who may read and write\n"
                    "the data directory, or mend its permissions; nothing is known of their state.\n",
                    files(refused).c_str());
    if (blocked)
        std::printf("%s cannot be opened by any station while what stands at the name of its lock\n"
                    "file is there: move it away.\n",
                    files(blocked).c_str());
    if (bad)
        std::printf("%s need%s attention. Damaged keys are mended by 'kova-admin rebuild'\n"
                    "(REBUILD_.BAT); a damaged record (an image of the wrong length) is moved aside\n"
                    "into the file's quarantine (NAME-quarantine, kept and listed here) by\n"
                    "'kova-admin check --repair'; a file that is not a KOVA data file is left alone:\n"
                    "move it away, or restore the data files from a backup.\n",
                    files(bad).c_str(), bad == 1 ? "s" : "");
    return EXIT_FAILED;
}

int cmd_rebuild(const std::string& dir) {
    require_directory(dir);
    if (std::string note = pending_restore_note(dir); !note.empty()) throw Failure{note + " first"};
    set_data_directory(dir);
    std::printf("Rebuilding the keys of the data files in %s\n", dir.c_str());

    // First take every file for ourselves, so that a station that has one
    // open stops the whole rebuild before anything is done. Whether a file
    // is there at all the site says (a file in DIR, or in its database).
    std::vector<const FileDecl*> todo;
    auto close_all = [&] {
        for (const FileDecl* d : todo) file(*d).close();
        CLRERR();
    };
    std::vector<const FileDecl*> damaged;   // keys unusable: rebuild_keys takes them itself
    for (const FileDecl* d : all_files()) {
        DataFile& f = file(*d);
        f.open_exclusive();
        int code = errorcode();
        if (code == err::FILE_NOT_FOUND) {
            CLRERR();
            std::printf("  %-13s missing, nothing to rebuild\n", d->external_name().c_str());
            continue;
        }
        todo.push_back(d);
        if (code == 0) continue;
        if (code == err::REBUILD_KEYS) {
            CLRERR();
            damaged.push_back(d);
            continue;
        }
        std::string name = d->external_name();
        std::string why = store_error_text();
        CLRERR();
        close_all();
        if (code == err::SHARING_VIOLATION || code == err::FILE_LOCKED || code == err::EXCLUSIVE_REQUIRED)
            throw Failure{name + " is open at another station: every station must leave KOVA before "
                          "the keys can be rebuilt. Nothing was changed."};
        throw Failure{"cannot rebuild " + name + ": " + why + ". Nothing was changed."};
    }

    int failed = 0;
    for (const FileDecl* d : todo) {
        DataFile& f = file(*d);
        const std::string name = d->external_name();
        const std::size_t kept_before = quarantined_of(path_of(*d)).size();
        f.rebuild_keys();
        if (errorcode() != 0) {
            int code = errorcode();
            std::string why = store_error_text();
            CLRERR();
            ++failed;
            if (code == err::EXCLUSIVE_REQUIRED || code == err::SHARING_VIOLATION)
                complain(name + " was opened by another station meanwhile; its keys were not rebuilt");
            else
                complain("rebuilding the keys of " + name + ": " + why);
            f.close();
            CLRERR();
            continue;
        }
        long n = f.records();
        CLRERR();
        f.close();
        CLRERR();
        std::vector<std::string> findings = check_data_file(*d, path_of(*d));
        if (!findings.empty()) {
            ++failed;
            std::printf("  %-13s keys rebuilt, but the file is still not sound:\n", name.c_str());
            for (const auto& x : findings) std::printf("      %s\n", x.c_str());
            continue;
        }
        std::printf("  %-13s keys rebuilt, %ld record%s\n", name.c_str(), n, n == 1 ? "" : "s");
        // Damaged records the rebuild moved aside rather than rebuild.
        const std::vector<std::string> kept = quarantined_of(path_of(*d));
        for (std::size_t i = kept_before; i < kept.size(); ++i)
            std::printf("      moved aside into %s: %s\n", fs_name(quarantine_path(path_of(*d))).c_str(), kept[i].c_str());
    }
    close_all();
    if (failed) {
        std::printf("%d data file%s could not be mended.\n", failed, failed == 1 ? "" : "s");
        return EXIT_FAILED;
    }
    std::printf("All keys rebuilt.\n");
    return EXIT_OK;
}

}  // namespace kova::admin
