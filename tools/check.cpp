// kova-admin check DIR and kova-admin rebuild DIR.
#include <cstdio>

#include "admin.h"
#include "records/store.h"
#include "store_access.h"

namespace kova::admin {

namespace {

// Opens a file shared just to count its records; -1 when that fails (the
// check has already said why).
long count_records(const FileDecl& decl) {
    DataFile& f = file(decl);
    f.open_shared();
    if (errorcode() != 0) {
        CLRERR();
        return -1;
    }
    long n = f.records();
    CLRERR();
    f.close();
    CLRERR();
    return n;
}

}  // namespace

int cmd_check(const std::string& dir) {
    require_directory(dir);
    set_data_directory(dir);
    std::printf("Checking the data files in %s\n", dir.c_str());
    int bad = 0, missing = 0;
    for (const FileDecl* d : all_files()) {
        const std::string name = d->external_name();
        const std::string path = path_of(*d);
        if (!exists(path)) {
            ++missing;
            std::printf("  %-13s missing (the program creates it empty when it is first needed)\n", name.c_str());
            continue;
        }
        std::vector<std::string> findings = check_data_file(*d, path);
        if (findings.empty()) {
            long n = count_records(*d);
            if (n >= 0) std::printf("  %-13s ok, %ld record%s\n", name.c_str(), n, n == 1 ? "" : "s");
            else std::printf("  %-13s ok\n", name.c_str());
            continue;
        }
        ++bad;
        std::printf("  %-13s DAMAGED:\n", name.c_str());
        for (const auto& f : findings) std::printf("      %s\n", f.c_str());
    }
    if (missing == static_cast<int>(all_files().size()))
        throw Failure{"no KOVA data files in " + dir + ": nothing to check"};
    if (std::string note = pending_restore_note(dir); !note.empty()) {
        std::printf("UNFINISHED RESTORE: %s.\n", note.c_str());
        return EXIT_FAILED;
    }
    if (bad == 0) {
        std::printf("No damage found.\n");
        return EXIT_OK;
    }
    std::printf("%d data file%s need%s attention. Damaged keys are mended by 'kova-admin rebuild'\n"
                "(REBUILD_.BAT); a file that is not a KOVA data file is left alone: move it away,\n"
                "or restore the data files from a backup.\n",
                bad, bad == 1 ? "" : "s", bad == 1 ? "s" : "");
    return EXIT_FAILED;
}

int cmd_rebuild(const std::string& dir) {
    require_directory(dir);
    if (std::string note = pending_restore_note(dir); !note.empty()) throw Failure{note + " first"};
    set_data_directory(dir);
    std::printf("Rebuilding the keys of the data files in %s\n", dir.c_str());

    // First take every file for ourselves, so that a station that has one
    // open stops the whole rebuild before anything is done.
    std::vector<const FileDecl*> todo;
    for (const FileDecl* d : all_files()) {
        if (!exists(path_of(*d))) {
            std::printf("  %-13s missing, nothing to rebuild\n", d->external_name().c_str());
            continue;
        }
        todo.push_back(d);
    }
    auto close_all = [&] {
        for (const FileDecl* d : todo) file(*d).close();
        CLRERR();
    };
    std::vector<const FileDecl*> damaged;   // keys unusable: rebuild_keys takes them itself
    for (const FileDecl* d : todo) {
        DataFile& f = file(*d);
        f.open_exclusive();
        int code = errorcode();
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
