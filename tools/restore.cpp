// kova-admin restore: the data files replaced by a backup's, all of them or
// none, whatever stops the restore on the way.
//
// The steps:
//   1. the backup's copies are checked; every data file is judged by the
//      store (a file that is not ours stops the restore) and taken
//      exclusively, without a database connection (FileClaim): no station
//      has one open, and none can open one until the restore is done;
//   2. the files as they are now are kept in DIR/BACKUP/before-restore-...;
//   3. the backup's files are staged: copied into DIR/.restore-staging (the
//      same file system, so that a rename moves them) in the journal mode of
//      the live files, checked and synced;
//   4. the marker DIR/RESTORE.PENDING is written (durably): from here on the
//      restore is bound to finish. It names each staged file with its inode;
//   5. the switch: each staged file is renamed over its data file (one
//      atomic step a file), the directory synced;
//   6. the marker is removed, then the staging folder.
// Stopped before 4, nothing was changed. Stopped after it, the marker
// stands: the store opens no data file while it does (stations get 64 with
// the reason), `check` reports it, and the next `kova-admin restore` finishes
// the switch: a data file whose inode is the staged one is done, a staged
// file still in the staging folder is renamed. When a staged file is gone
// although its data file is not switched (someone cleared the folder), the
// restore is undone instead: the kept copy of step 2 is staged and switched
// the same way (files that were missing before are removed). A failure in
// the switch itself undoes the restore at once.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "admin.h"
#include "backup.h"
#include "platform/filelock.h"
#include "record_fill.h"
#include "records/postgres/setting.h"
#include "records/store.h"
#include "store_access.h"

namespace kova::admin {

namespace {

const char* const STAGING = ".restore-staging";
const char* const PLAN_HEAD = "KOVA restore";

// The steps a test stops the restore at: with KOVA_ADMIN_CRASH_AT=N the
// process kills itself (SIGKILL, as a crash would) on reaching its N-th
// step; with KOVA_ADMIN_FAIL_AT=N that step fails as a full disk would.
// Instead of a number, the step's name may be given ("switched TRACK.dat"):
// the first step of that name. Unset, a step costs a comparison.
void step(const std::string& what) {
    static long count = 0;
    static bool named_reached = false;
    ++count;
    auto reached = [&](const char* variable) {
        const char* v = std::getenv(variable);
        if (!v || !*v) return false;
        if (std::all_of(v, v + std::strlen(v), [](char c) { return c >= '0' && c <= '9'; }))
            return std::atol(v) == count;
        if (named_reached || what != v) return false;
        named_reached = true;
        return true;
    };
    if (reached("KOVA_ADMIN_CRASH_AT")) {
        std::fflush(stdout);
        ::kill(::getpid(), SIGKILL);
    }
    if (reached("KOVA_ADMIN_FAIL_AT"))
        throw Failure{"step " + std::to_string(count) + " (" + what + ") failed for a test"};
}

unsigned long long inode_of(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<unsigned long long>(st.st_ino) : 0;
}

std::string absolute(const std::string& path) {
    char buf[4096];
    if (::realpath(path.c_str(), buf)) return buf;
    return path;
}

void unlink_side_files(const std::string& path) {
    for (const char* suffix : {"-wal", "-shm", "-journal"}) ::unlink((path + suffix).c_str());
}

// What the marker holds: the files to put in place (staged, known by their
// inode) and the files to remove, and where the files came from.
struct Plan {
    std::string from;     // the backup folder the staged files are copies of
    std::string before;   // the kept copy of the files as they were ("" when none were there)
    struct Put {
        std::string name;
        unsigned long long inode = 0;
    };
    std::vector<Put> puts;
    std::vector<std::string> removes;

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& p : puts) out.push_back(p.name);
        out.insert(out.end(), removes.begin(), removes.end());
        return out;
    }
};

std::string plan_text(const Plan& p) {
    std::string out = std::string(PLAN_HEAD) + "\n";
    out += "from " + p.from + "\n";
    if (!p.before.empty()) out += "before " + p.before + "\n";
    for (const auto& put : p.puts) out += "put " + put.name + " " + std::to_string(put.inode) + "\n";
    for (const auto& r : p.removes) out += "remove " + r + "\n";
    return out;
}

// Only data file names of ours: whatever the marker says, the switch
// renames and removes nothing but data files.
std::optional<Plan> read_plan(const std::string& path, std::string* why) {
    auto lines = headed_lines(path, PLAN_HEAD, path + " cannot be read", path + " is not a KOVA restore marker", why);
    if (!lines) return std::nullopt;
    Plan p;
    auto fail = [&](const std::string& what) {
        *why = path + ": " + what;
        return std::nullopt;
    };
    for (const std::string& line : *lines) {
        std::istringstream words(line);
        std::string kind, name;
        words >> kind;
        if (kind == "from") p.from = line.substr(5);
        else if (kind == "before") p.before = line.substr(7);
        else if (kind == "put" || kind == "remove") {
            words >> name;
            const auto known = p.names();
            if (!decl_named(name) || std::count(known.begin(), known.end(), name))
                return fail("names '" + name + "', which is not a data file");
            if (kind == "remove") {
                p.removes.push_back(name);
                continue;
            }
            Plan::Put put{name, 0};
            if (!(words >> put.inode) || put.inode == 0) return fail("the line of " + name + " is damaged");
            p.puts.push_back(put);
        }
    }
    if (p.puts.empty() && p.removes.empty()) return fail("names no data file");
    return p;
}

// The names with the problem log first: the file stations keep open the
// longest, so a restore refused for it has taken no other file from them
// (a station that opened one meanwhile would have failed).
std::vector<std::string> problem_log_first(std::vector<std::string> names) {
    std::stable_partition(names.begin(), names.end(),
                          [](const std::string& n) { return n == decl::TRA.external_name(); });
    return names;
}

// Every data file named, taken exclusively (see FileClaim) for as long as
// this object lives.
class Claims {
public:
    // Throws Failure (and holds nothing) when a file cannot be taken.
    explicit Claims(const std::vector<std::string>& names) {
        for (const auto& n : problem_log_first(names)) {
            auto c = std::make_unique<FileClaim>(*decl_named(n));
            if (c->code() == err::SHARING_VIOLATION) {
                claims_.clear();
                throw Failure{n + " is open at another station: every station must leave KOVA before a restore"};
            }
            if (c->code() != 0) {
                std::string why = c->detail();
                claims_.clear();
                throw Failure{"cannot take " + n + " for the restore: " + why};
            }
            claims_.push_back(std::move(c));
        }
    }

private:
    std::vector<std::unique_ptr<FileClaim>> claims_;
};

std::string staging_of(const std::string& dir) { return join(dir, STAGING); }

// Copies the files `names` of the backup folder `from` into the staging
// folder (made anew), each in the journal mode its data file has (WAL unless
// the data file uses the rollback journal, or, missing, the directory is on
// a network file system), and adds them to the plan.
void stage(const std::string& dir, const std::string& from, const std::vector<std::string>& names, Plan& plan) {
    const std::string staging = staging_of(dir);
    remove_tree(staging);
    make_directories(staging);
    const bool network = platform::file_system_of(dir).network;
    for (const auto& n : names) {
        const std::string live = join(dir, n), staged = join(staging, n);
        const CopyLayout layout = is_regular_file(live) ? layout_of(live, copy_wait_ms())
                                                        : network ? CopyLayout::alone : CopyLayout::shared;
        Snapshot(join(from, n)).copy_to_new_file(staged, layout);
        plan.puts.push_back({n, inode_of(staged)});
        step("staged " + n);
    }
    sync_directory(staging);
}

void write_plan(const std::string& dir, const Plan& plan) {
    write_text_file(join(dir, RESTORE_MARKER), plan_text(plan));
    step("marker written");
}

// Puts every staged file in place and removes the files to remove. Each
// file on its own is done at most once: a file whose inode is already the
// staged one is left. Throws Failure when a staged file is neither in the
// staging folder nor in place.
void switch_files(const std::string& dir, const Plan& plan) {
    const std::string staging = staging_of(dir);
    for (const auto& put : plan.puts) {
        const std::string live = join(dir, put.name), staged = join(staging, put.name);
        if (inode_of(live) == put.inode) continue;
        if (inode_of(staged) != put.inode) throw Failure{"the staged copy of " + put.name + " is gone"};
        // No connection is open (the claim stands, and ours are closed): any
        // log beside the old file belongs to it and goes with it.
        unlink_side_files(live);
        if (::rename(staged.c_str(), live.c_str()) != 0) throw Failure{os_error(live, errno)};
        step("switched " + put.name);
    }
    for (const auto& n : plan.removes) {
        const std::string live = join(dir, n);
        unlink_side_files(live);
        if (::unlink(live.c_str()) != 0 && errno != ENOENT) throw Failure{os_error(live, errno)};
        step("removed " + n);
    }
    sync_directory(dir);
}

void clear_plan(const std::string& dir) {
    if (::unlink(join(dir, RESTORE_MARKER).c_str()) != 0 && errno != ENOENT)
        throw Failure{os_error(join(dir, RESTORE_MARKER), errno)};
    sync_directory(dir);
    step("marker removed");
    remove_tree(staging_of(dir));
}

// Undoes a restore that cannot be finished: the kept copy of the files as
// they were is staged and switched in, and the files that were not there
// before are removed. Throws Failure when that cannot be done either; the
// marker then stays.
void undo(const std::string& dir, const Plan& failed) {
    Plan back;
    back.from = failed.before.empty() ? std::string("(no files)") : failed.before;
    std::vector<std::string> kept;
    if (!failed.before.empty()) {
        std::string why;
        auto m = read_manifest(join(dir, failed.before), &why);
        if (!m) throw Failure{"the copy of the files as they were is not usable: " + why};
        kept = m->files;
    }
    std::vector<std::string> names;
    for (const auto& n : failed.names()) {
        if (std::count(kept.begin(), kept.end(), n)) names.push_back(n);
        else back.removes.push_back(n);
    }
    stage(dir, join(dir, failed.before), names, back);
    write_plan(dir, back);
    switch_files(dir, back);
    clear_plan(dir);
}

// Finishes the restore the marker names, or undoes it. Returns the backup
// folder it restored, or "" when it was undone. Throws Failure.
std::string finish_interrupted(const std::string& dir) {
    const std::string marker = join(dir, RESTORE_MARKER);
    std::string why;
    auto plan = read_plan(marker, &why);
    if (!plan)
        throw Failure{"a restore was interrupted, and its marker is damaged (" + why +
                      "). Restore a backup by hand: remove " + marker + ", then run the restore again"};
    Claims claims(plan->names());
    const std::string staging = staging_of(dir);
    std::string missing;
    for (const auto& put : plan->puts)
        if (inode_of(join(dir, put.name)) != put.inode && inode_of(join(staging, put.name)) != put.inode)
            missing += (missing.empty() ? "" : ", ") + put.name;
    if (missing.empty()) {
        std::printf("Finishing the restore from %s that was interrupted\n", plan->from.c_str());
        switch_files(dir, *plan);
        clear_plan(dir);
        return plan->from;
    }
    std::printf("The restore from %s was interrupted and its staged %s gone: putting the files back as they "
                "were before it\n",
                plan->from.c_str(), (missing.find(',') == std::string::npos ? missing + " is" : missing + " are").c_str());
    try {
        undo(dir, *plan);
    } catch (const Failure& f) {
        throw Failure{"the interrupted restore can neither be finished nor undone (" + f.message +
                      "). The marker " + marker + " stays; restore a backup by hand"};
    }
    return "";
}

// The backup's copies must be whole before anything is touched: every copy
// a sound file of the storage engine and one of ours. Damaged keys alone do not stop a
// restore (the copy is what the file was; its keys can be rebuilt).
void check_backup(const std::string& folder, const Manifest& manifest) {
    for (const auto& n : manifest.files) {
        std::string copy = join(folder, n);
        if (!is_regular_file(copy)) throw Failure{"the backup lacks " + n + ". Nothing was changed."};
        std::string ok = stored_integrity(copy, copy_wait_ms());
        if (ok != "ok") throw Failure{"the backup's copy of " + n + " is damaged: " + ok + ". Nothing was changed."};
        const std::vector<Finding> findings = check_findings(*decl_named(n), copy);
        const bool keys_only = std::all_of(findings.begin(), findings.end(), [](const Finding& f) {
            return f.kind == Finding::Kind::keys || f.kind == Finding::Kind::more;
        });
        if (!keys_only)
            throw Failure{"the backup's copy of " + n + " is not a sound KOVA data file: " + findings.front().text +
                          ". Nothing was changed."};
        if (!findings.empty())
            std::printf("  %-13s the backup's copy has damaged keys; run 'kova-admin rebuild' after the restore\n",
                        n.c_str());
    }
}

// Each data file the restore replaces, judged through the store as a
// station would open it: a file that is not ours stops the restore. The
// open also rolls back a write a station left unfinished, and closing it
// folds its log into the file. Returns the names of the files present.
std::vector<std::string> judge_targets(const std::string& dir, const std::vector<std::string>& names) {
    std::vector<std::string> present;
    for (const auto& name : problem_log_first(names)) {
        DataFile& f = file(*decl_named(name));
        f.open_exclusive();
        int code = errorcode();
        std::string text = code ? store_error_text() : "";
        CLRERR();
        f.close();
        CLRERR();
        if (code == 0 || code == err::REBUILD_KEYS) {   // damaged keys: it is replaced anyway
            present.push_back(name);
            continue;
        }
        if (code == err::FILE_NOT_FOUND) continue;
        if (code == err::SHARING_VIOLATION || code == err::FILE_LOCKED || code == err::EXCLUSIVE_REQUIRED)
            throw Failure{name + " is open at another station: every station must leave KOVA before a "
                          "restore. Nothing was changed."};
        if (code == err::NOT_OUR_FORMAT || code == err::FILE_MISMATCH || code == err::INVALID_DATA_FILE)
            throw Failure{name + " cannot be taken over (" + text + "). It is left as it is: move it out of " + dir +
                          " (with any " + name + "-wal and " + name +
                          "-shm beside it) and run the restore again. Nothing was changed."};
        throw Failure{"cannot open " + name + ": " + text + ". Nothing was changed."};
    }
    return present;
}

// The files after a restore, checked the way the program will see them.
int report_restored(const std::string& dir, const std::vector<std::string>& names, const std::string& before) {
    int bad = 0;
    for (const auto& n : names) {
        auto findings = check_data_file(*decl_named(n), join(dir, n));
        if (findings.empty()) {
            std::printf("  %-13s restored\n", n.c_str());
            continue;
        }
        ++bad;
        std::printf("  %-13s restored, but the backup's copy was not sound:\n", n.c_str());
        for (const auto& x : findings) std::printf("      %s\n", x.c_str());
    }
    for (const FileDecl* d : all_files())
        if (std::find(names.begin(), names.end(), d->external_name()) == names.end() && exists(path_of(*d)))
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

// ---------------------------------------------------------------------
// A site that keeps its data files in a database (PostgreSQL). The same
// two phases, in the database's terms:
//   1. every data file of the backup is opened exclusively at the site (a
//      station that has one open stops the restore; none can open one until
//      it ends), a missing one made; the files as they are are kept in
//      DIR/BACKUP/before-restore-... (a backup like any other);
//   2. the backup's records are staged: filled, keeping their numbers, into
//      the same files of a staging site DIR/.restore-staging, whose site file
//      names the schema SCHEMA__restore of the same database;
//   3. the marker DIR/RESTORE.PENDING is written, naming the files;
//   4. the switch: each file's records are replaced by its staged copy's in
//      one transaction that also removes the staged copy
//      (replace_from_staged), so a file is switched once, whole;
//   5. the marker and the staging folder are removed.
// Stopped before 3, nothing was changed. Stopped after it, the next
// restore switches the files whose staged copy is still there.

const char* const DB_PLAN_HEAD = "KOVA restore into a database";

std::string database_staging_text(const std::string& dir) {
    const pg::SettingResult site = pg::read_site_setting(dir);
    if (!site.ok) throw Failure{join(dir, site.message)};
    const std::string text = "database = postgresql:" + site.setting.conninfo + "\nschema = " + site.setting.schema +
                             "__restore\n";
    const pg::SettingResult staged = pg::parse_site_setting(text);
    if (!staged.ok) throw Failure{"the staging schema cannot be named: " + staged.message};
    return text;
}

struct DbPlan {
    std::string from, before;
    std::vector<std::string> files;
};

std::string db_plan_text(const DbPlan& p) {
    std::string out = std::string(DB_PLAN_HEAD) + "\n";
    out += "from " + p.from + "\n";
    if (!p.before.empty()) out += "before " + p.before + "\n";
    for (const auto& f : p.files) out += "file " + f + "\n";
    return out;
}

std::optional<DbPlan> read_db_plan(const std::string& path, std::string* why) {
    auto lines = headed_lines(path, DB_PLAN_HEAD, path + " cannot be read",
                              path + " is not the marker of a restore into a database", why);
    if (!lines) return std::nullopt;
    DbPlan p;
    for (const std::string& line : *lines) {
        if (line.rfind("from ", 0) == 0) p.from = line.substr(5);
        else if (line.rfind("before ", 0) == 0) p.before = line.substr(7);
        else if (line.rfind("file ", 0) == 0) {
            const std::string name = line.substr(5);
            if (!decl_named(name)) {
                *why = path + " names '" + name + "', which is not a data file";
                return std::nullopt;
            }
            p.files.push_back(name);
        }
    }
    if (p.files.empty()) {
        *why = path + " names no data file";
        return std::nullopt;
    }
    return p;
}

// The staging schema goes from the database with the staging folder; one
// that cannot be dropped is said and left (it holds no records of the site).
void drop_staging_schema(const std::string& dir) {
    if (!exists(join(staging_of(dir), pg::SITE_FILE))) return;
    if (std::string e = discard_staging_site(staging_of(dir)); !e.empty())
        complain("the restore's staging schema was left in the database (" + e + "); drop it by hand");
}

// Switches every file of the plan whose staged copy is still there, then
// clears the marker and the staging folder.
void switch_database_files(const std::string& dir, const DbPlan& plan) {
    const std::string staging = staging_of(dir);
    for (const auto& n : plan.files) {
        bool replaced = false;
        if (std::string e = replace_from_staged(*decl_named(n), staging, replaced); !e.empty())
            throw Failure{"switching " + n + ": " + e + ". Run the restore again to finish it"};
        step("switched " + n);
    }
    drop_staging_schema(dir);
    clear_plan(dir);
}

// The backup's file n, filled into the same file of the staging site.
void stage_records(const std::string& dir, const std::string& folder, const std::string& n) {
    const std::string staging = staging_of(dir), plain = join(staging, "files");
    const FileDecl& d = *decl_named(n);
    Snapshot(join(folder, n)).copy_to_new_file(join(plain, n));
    std::vector<char> src_image(d.record_length), src_memo(d.memo_size + 1), dst_image(d.record_length),
        dst_memo(d.memo_size + 1);
    DataFile src(d, src_image.data(), d.memo_size ? src_memo.data() : nullptr);
    DataFile dst(d, dst_image.data(), d.memo_size ? dst_memo.data() : nullptr);
    struct Back {
        std::string dir;
        DataFile &a, &b;
        ~Back() {
            if (a.is_open()) a.close();
            if (b.is_open()) b.close();
            CLRERR();
            set_data_directory(dir);
        }
    } back{data_directory(), src, dst};
    set_data_directory(plain);
    src.open_exclusive();
    require_ok(n + ": the backup's copy");
    const LONG count = src.records();
    require_ok(n + ": the backup's copy");
    const LONG next_number = src.next_record_number();
    require_ok(n + ": the backup's copy");
    if (std::string e = discard_staged(d, staging); !e.empty()) throw Failure{n + ": " + e};
    set_data_directory(staging);
    dst.create();
    require_ok(n + ": staging it");
    src.set();
    const long filled = fill_keeping_numbers(dst, std::string(d.message_name) + ": staging",
                                             [&](LONG& recno, const char*& image, const char*& memo) {
                                                 if (src.eof()) return false;
                                                 src.next();
                                                 require_ok(n + ": reading the backup's copy");
                                                 recno = src.pointer();
                                                 image = static_cast<const char*>(src.record());
                                                 memo = src.memo();
                                                 return true;
                                             },
                                             next_number);
    if (filled != count)
        throw Failure{n + ": " + std::to_string(filled) + " records staged, but the backup's copy counts " +
                      std::to_string(count)};
    step("staged " + n);
}

std::string finish_database_restore(const std::string& dir) {
    const std::string marker = join(dir, RESTORE_MARKER);
    std::string why;
    auto plan = read_db_plan(marker, &why);
    if (!plan)
        throw Failure{"a restore was interrupted, and its marker is damaged (" + why +
                      "). Restore a backup by hand: remove " + marker + ", then run the restore again"};
    Claims claims(plan->files);
    switch_database_files(dir, *plan);
    return plan->from;
}

int restore_into_database(const std::string& dir, const std::optional<std::string>& from) {
    set_data_directory(dir);
    if (exists(join(dir, RESTORE_MARKER))) {
        const std::string finished = finish_database_restore(dir);
        if (!from || same_file(finished, pick_backup(dir, from))) {
            std::printf("Restore complete: the data files are those of %s.\n", finished.c_str());
            return EXIT_OK;
        }
    }
    const std::string folder = pick_backup(dir, from);
    std::string why;
    auto manifest = read_manifest(folder, &why);
    if (!manifest) throw Failure{why + ". Nothing was changed."};
    std::printf("Restoring %s (kept in PostgreSQL) from %s\n", dir.c_str(), folder.c_str());
    check_backup(folder, *manifest);
    const std::string staging_conf = database_staging_text(dir);

    // 1. Every file ours alone, as it is now.
    const std::vector<std::string> names = problem_log_first(manifest->files);
    std::vector<std::unique_ptr<RecordSnapshot>> files;
    std::vector<RecordSnapshot*> present;
    const std::string parent = default_backup_parent(dir);
    std::string before;
    DbPlan plan;
    plan.from = absolute(folder);
    plan.files = names;
    try {
        for (const auto& n : names) {
            files.push_back(std::make_unique<RecordSnapshot>(*decl_named(n)));
            if (files.back()->take(OpenMode::Exclusive)) present.push_back(files.back().get());
            else files.back()->create();
        }
        step("files taken");
        if (!present.empty()) {
            before = write_record_backup(dir, present, parent, "before-restore-" + timestamp_now());
            plan.before = join("BACKUP", before.substr(before.find_last_of('/') + 1));
        }
        step("files kept");
        // 2. The backup's records staged.
        const std::string staging = staging_of(dir);
        remove_tree(staging);
        make_directories(join(staging, "files"));
        write_text_file(join(staging, pg::SITE_FILE), staging_conf);
        for (const auto& n : names) stage_records(dir, folder, n);
        // 3. From here the restore is bound to finish.
        write_text_file(join(dir, RESTORE_MARKER), db_plan_text(plan));
        step("marker written");
    } catch (const Failure& f) {
        if (exists(join(dir, RESTORE_MARKER))) {
            ::unlink(join(dir, RESTORE_MARKER).c_str());
            platform::sync_directory(dir);
        }
        if (exists(join(staging_of(dir), pg::SITE_FILE))) {
            for (const auto& n : names) discard_staged(*decl_named(n), staging_of(dir));
            drop_staging_schema(dir);
        }
        remove_tree(staging_of(dir));
        if (!before.empty()) remove_tree(before);
        throw Failure{"could not prepare the restore (" + f.message + "). Nothing was changed."};
    }
    // 4. The switch, while the files are still ours.
    switch_database_files(dir, plan);
    files.clear();
    for (const auto& n : names) std::printf("  %-13s restored\n", n.c_str());
    if (!before.empty()) std::printf("The files as they were before are kept in %s\n", before.c_str());
    std::printf("Restore complete.\n");
    return EXIT_OK;
}

}  // namespace

std::string pending_restore_note(const std::string& dir) {
    if (!exists(join(dir, RESTORE_MARKER))) return "";
    return "a restore of the data files was interrupted (" + join(dir, RESTORE_MARKER) +
           "): some files may be the backup's and the others not, and no station can open them; run "
           "'kova-admin restore " + dir + "' to finish it";
}

int cmd_restore(const std::string& dir, const std::optional<std::string>& from) {
    require_directory(dir);
    if (site_in_postgresql(dir)) return restore_into_database(dir, from);
    set_data_directory(dir);
    std::optional<std::string> finished;
    if (exists(join(dir, RESTORE_MARKER))) {
        finished = finish_interrupted(dir);
        if (finished->empty()) {
            std::printf("The data files are as they were before the interrupted restore. Run the restore again to "
                        "restore a backup.\n");
            return EXIT_OK;
        }
        // Without FROM the interrupted restore was the one asked for; with
        // FROM naming another backup, that one follows.
        if (!from || same_file(*finished, pick_backup(dir, from))) {
            std::printf("Restore complete: the data files are those of %s.\n", finished->c_str());
            return EXIT_OK;
        }
    }
    const std::string folder = pick_backup(dir, from);
    std::string why;
    auto manifest = read_manifest(folder, &why);
    if (!manifest) throw Failure{why + ". Nothing was changed."};
    std::printf("Restoring %s from %s\n", dir.c_str(), folder.c_str());
    check_backup(folder, *manifest);

    const std::vector<std::string>& names = manifest->files;
    std::vector<std::string> present = judge_targets(dir, names);
    std::unique_ptr<Claims> claims;
    try {
        claims = std::make_unique<Claims>(names);
    } catch (const Failure& f) {
        throw Failure{f.message + ". Nothing was changed."};
    }
    step("files taken");

    // Keep what is there now, so that the restore can be undone.
    const std::string parent = default_backup_parent(dir);
    std::string before;
    Plan plan;
    plan.from = absolute(folder);
    try {
        if (!present.empty()) {
            before = write_backup(dir, present, parent, "before-restore-" + timestamp_now());
            plan.before = join("BACKUP", before.substr(before.find_last_of('/') + 1));
        }
        step("files kept");
        stage(dir, folder, names, plan);
        write_plan(dir, plan);
    } catch (const Failure& f) {
        // Nothing is switched yet: a marker just written goes first.
        if (exists(join(dir, RESTORE_MARKER))) {
            ::unlink(join(dir, RESTORE_MARKER).c_str());
            platform::sync_directory(dir);
        }
        remove_tree(staging_of(dir));
        if (!before.empty()) remove_tree(before);
        throw Failure{"could not prepare the restore (" + f.message + "). Nothing was changed."};
    }

    try {
        switch_files(dir, plan);
        clear_plan(dir);
    } catch (const Failure& f) {
        try {
            undo(dir, plan);
        } catch (const Failure& g) {
            throw Failure{"restore failed (" + f.message + ") and putting the files back failed too (" + g.message +
                          "). The files as they were are in " + before + "; run the restore again to finish it"};
        }
        throw Failure{"restore failed: " + f.message + ". The data files are as they were before."};
    }
    claims.reset();
    return report_restored(dir, names, before);
}

}  // namespace kova::admin
