// kova-admin migrate DIR --to sqlite | --to postgresql:CONNECTION [--schema NAME]:
// moves a site's seven data files from where its site file KOVA.conf keeps
// them (SQLite files in DIR when there is none) to the place --to names,
// record for record: every record keeps its number, its image and its
// memo, so the tags (tag file records that name problems by record number)
// stay right.
//
// The order of work keeps the site whole at every step:
//   1. every source data file is opened exclusively (no station may have
//      it open; none can open it until the migration ends) and checked; a
//      damaged one ends the migration with nothing done;
//   2. the target is made in a staging folder DIR/.migrate-staging: for
//      PostgreSQL a KOVA.conf naming the target (the files go into that
//      database), for SQLite the new files themselves. Every target file
//      must be new or empty; each is filled from its source in one bulk
//      run, keeping the record numbers (record_fill.h) and the source's
//      next number, so that the numbers of records deleted at the source
//      are not given again;
//   3. each target file is compared with its source, record for record
//      and by its next number, and checked; a difference ends the migration with the site as it
//      was;
//   4. the switch: the source SQLite files are claimed, staged SQLite
//      files are renamed into DIR, and KOVA.conf is replaced (or, for a
//      SQLite target, moved aside) by one rename: the moment the site
//      changes place. The SQLite files of the old place and the old
//      KOVA.conf are moved into DIR/MIGRATED/YYYYMMDD-HHMMSS/; a PostgreSQL
//      schema the site leaves is kept as it is (drop it when no longer
//      wanted).
// A migration that stops before the switch leaves the site where it was
// (the staging folder is cleared by the next run); one that stops after it
// leaves the site at its new place, with at worst old files still in DIR,
// which the stations no longer use and the next migration moves aside.
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "admin.h"
#include "export_io.h"
#include "platform/files.h"
#include "record_fill.h"
#include "records/postgres/setting.h"
#include "records/store.h"
#include "store_access.h"

namespace kova::admin {

namespace {

using pg::SiteSetting;

constexpr const char* STAGING = ".migrate-staging";
constexpr const char* MIGRATED = "MIGRATED";

// What lies beside an SQLite data file and belongs to it (its log, the
// journal of an unfinished write, the quarantine). The lock file stays: it
// is made again when missing and holds no data.
constexpr const char* SQLITE_COMPANIONS[] = {"", "-wal", "-shm", "-journal", "-quarantine"};

bool is_sqlite(const SiteSetting& s) { return s.backend == SiteSetting::Backend::sqlite; }

// A place for messages; the connection string is never shown.
std::string place_of(const SiteSetting& s) {
    return is_sqlite(s) ? std::string("SQLite files") : "PostgreSQL (schema " + s.schema + ")";
}

// The site file that names the target, as it is written into DIR.
std::string site_file_text(const std::string& to, const std::optional<std::string>& schema) {
    for (const std::string* v : {&to, schema ? &*schema : nullptr})
        if (v && v->find_first_of("\r\n") != std::string::npos)
            throw Failure{"--to and --schema take one line each"};
    // The comment last, so that a refusal's line numbers are those of the options.
    std::string text = "database = " + to + "\n";
    if (schema) text += "schema = " + *schema + "\n";
    return text + "# written by kova-admin migrate " + timestamp_now() + "\n";
}

// A data file of the source and its twin at the target, over buffers of
// their own.
struct Pair {
    explicit Pair(const FileDecl& d)
        : decl(d),
          src_image(d.record_length),
          src_memo(d.memo_size + 1),
          dst_image(d.record_length),
          dst_memo(d.memo_size + 1),
          src(d, src_image.data(), d.memo_size ? src_memo.data() : nullptr),
          dst(d, dst_image.data(), d.memo_size ? dst_memo.data() : nullptr) {}
    const FileDecl& decl;
    std::vector<char> src_image, src_memo, dst_image, dst_memo;
    DataFile src, dst;
    bool missing = false;   // no source file: none is made at the target
    long records = 0;
    LONG next_number = 0;   // the source's next record number (0: used up)
    std::string name() const { return decl.external_name(); }
};

void close_quietly(DataFile& f) {
    if (f.is_open()) f.close();
    CLRERR();
}

// Opens the source exclusively and checks it.
void open_source(Pair& p, const std::string& dir) {
    p.src.open_exclusive();
    if (errorcode() == err::FILE_NOT_FOUND) {
        CLRERR();
        p.missing = true;
        return;
    }
    if (errorcode() == err::SHARING_VIOLATION)
        throw Failure{p.name() + " is open at another station (" + store_error_text() + "): stop every station of " +
                      dir + " first"};
    require_ok(p.name());
    const std::vector<std::string> findings = p.src.integrity_check();
    CLRERR();
    if (!findings.empty())
        throw Failure{p.name() + " is damaged (" + findings.front() + "): run 'kova-admin check " + dir +
                      "' first"};
    p.records = p.src.records();
    require_ok(p.name());
    p.next_number = p.src.next_record_number();
    require_ok(p.name());
}

// Opens or makes the target file; it must hold no record.
void open_target(Pair& p) {
    p.dst.open_exclusive();
    if (errorcode() == err::FILE_NOT_FOUND) {
        CLRERR();
        p.dst.create();
        require_ok(p.name() + ": creating it at the target");
        return;
    }
    if (errorcode() == err::SHARING_VIOLATION)
        throw Failure{p.name() + " at the target is open at a station (" + store_error_text() +
                      ")"};
    require_ok(p.name() + " at the target");
    const LONG n = p.dst.records();
    require_ok(p.name() + " at the target");
    if (n > 0)
        throw Failure{p.name() + " at the target holds " + std::to_string(n) + " record" + (n == 1 ? "" : "s") +
                      ": migrate fills only new or empty files (name another schema, or remove that one)"};
}

// Every record of the source into the target, in record-number order.
void copy(Pair& p) {
    DataFile& src = p.src;
    const FileDecl& d = p.decl;
    ReadBatch batch{&src};
    src.set();
    long n = 0;
    fill_keeping_numbers(p.dst, std::string(d.message_name) + ": copying",
                         [&](LONG& recno, const char*& image, const char*& memo) {
                             if (src.eof()) return false;
                             src.next();
                             require_ok(p.name() + ": reading");
                             if ((++n & 4095) == 0) batch.renew();
                             recno = src.pointer();
                             image = static_cast<const char*>(src.record());
                             memo = src.memo();
                             return true;
                         },
                         p.next_number);
}

std::string number_text(LONG n) { return n ? std::to_string(n) : std::string("none (numbers used up)"); }

// The target against its source, record for record, and the target's check.
void compare(Pair& p) {
    const FileDecl& d = p.decl;
    const std::string name = p.name();
    ReadBatch batch{&p.src, &p.dst};
    p.src.set();
    p.dst.set();
    Progress progress(std::string(d.message_name) + ": comparing");
    long n = 0;
    for (;;) {
        const bool src_end = p.src.eof(), dst_end = p.dst.eof();
        require_ok(name + ": comparing");
        if (src_end || dst_end) {
            if (src_end != dst_end)
                throw Failure{name + ": the target has " + std::string(src_end ? "more" : "fewer") +
                              " records than the source"};
            break;
        }
        p.src.next();
        require_ok(name + ": reading the source");
        p.dst.next();
        require_ok(name + ": reading the target");
        const LONG r = p.src.pointer();
        if (p.dst.pointer() != r)
            throw Failure{name + ": record " + std::to_string(r) + " of the source is record " +
                          std::to_string(p.dst.pointer()) + " at the target"};
        if (std::memcmp(p.src.record(), p.dst.record(), d.record_length) != 0 ||
            (d.memo_size && std::memcmp(p.src.memo(), p.dst.memo(), d.memo_size) != 0))
            throw Failure{name + ": record " + std::to_string(r) + " differs at the target"};
        if ((++n & 4095) == 0) batch.renew();
        progress.count(n);
    }
    progress.done();
    if (n != p.records)
        throw Failure{name + ": " + std::to_string(n) + " records compared, but the source counts " +
                      std::to_string(p.records) + ""};
    // The numbers of records deleted at the source stay given.
    const LONG next = p.dst.next_record_number();
    require_ok(name + " at the target");
    if (next != p.next_number)
        throw Failure{name + ": the target would number the next record " + number_text(next) + ", the source " +
                      number_text(p.next_number)};
    const std::vector<std::string> findings = p.dst.integrity_check();
    CLRERR();
    if (!findings.empty()) throw Failure{name + " at the target: " + findings.front()};
}

void move(const std::string& from, const std::string& to) {
    if (int e = platform::rename_no_replace(from, to); e != 0) throw Failure{os_error(from, e) + " (moving it to " + to + ")"};
}

// Moves an SQLite data file of `from` and its companions into `to`; whether
// there was one.
bool move_sqlite_file(const std::string& from, const std::string& to, const std::string& name) {
    bool moved = false;
    for (const char* suffix : SQLITE_COMPANIONS) {
        const std::string src = join(from, name + suffix);
        if (!exists(src)) continue;
        move(src, join(to, name + suffix));
        moved = moved || *suffix == '\0';
    }
    return moved;
}

// A new folder DIR/MIGRATED/YYYYMMDD-HHMMSS (-2, -3 ... after it when a
// migration in the same second made that one).
std::string new_aside_folder(const std::string& parent) {
    make_directories(parent);
    const std::string stem = join(parent, timestamp_now());
    for (int n = 1;; ++n) {
        const std::string path = n == 1 ? stem : stem + "-" + std::to_string(n);
        if (::mkdir(path.c_str(), 0777) == 0) {
            set_new_directory_mode(path);
            return path;
        }
        if (errno != EEXIST || n > 1000) throw Failure{os_error(path, errno)};
    }
}


}  // namespace

int cmd_migrate(const std::string& dir, const std::string& to, const std::optional<std::string>& schema) {
    require_directory(dir);
    if (std::string note = pending_restore_note(dir); !note.empty()) throw Failure{note};

    const pg::SettingResult from_setting = pg::read_site_setting(dir);
    if (!from_setting.ok) throw Failure{join(dir, from_setting.message)};
    const SiteSetting& source = from_setting.setting;
    const std::string conf = site_file_text(to, schema);
    const pg::SettingResult to_setting = pg::parse_site_setting(conf);
    if (!to_setting.ok) throw Failure{"--to/--schema: the site file they make is refused (" + to_setting.message + ")"};
    const SiteSetting& target = to_setting.setting;
    if (source.backend == target.backend && source.conninfo == target.conninfo && source.schema == target.schema)
        throw Failure{dir + " keeps its data in " + place_of(source) + " already; nothing to do"};

    const std::string staging = join(dir, STAGING);
    const std::string site_file = join(dir, pg::SITE_FILE);
    set_data_directory(dir);
    set_wait_time(std::nullopt);

    std::vector<std::unique_ptr<Pair>> pairs;
    for (const FileDecl* d : all_files()) pairs.push_back(std::make_unique<Pair>(*d));
    struct Closer {
        std::vector<std::unique_ptr<Pair>>& pairs;
        ~Closer() {
            for (auto& p : pairs) {
                close_quietly(p->dst);
                close_quietly(p->src);
            }
        }
    } closer{pairs};

    // Steps 1 to 3 change nothing at the site: a failure there says so.
    struct StagingRemover {
        std::string path;
        ~StagingRemover() {
            if (!path.empty()) remove_tree(path);
        }
    } staged;
    std::vector<Pair*> filled;
    try {
        // 1. The source: ours alone, and sound.
        for (auto& p : pairs) open_source(*p, dir);

        // 2. The target, staged. A staging folder left by a migration that
        // stopped is ours (only a migration holding every source file works
        // in it) and is made anew.
        if (exists(staging)) remove_tree(staging);
        make_directories(staging);
        staged.path = staging;
        if (!is_sqlite(target)) write_text_file(join(staging, pg::SITE_FILE), conf);
        set_data_directory(staging);
        std::printf("Migrating %s from %s to %s\n", dir.c_str(), place_of(source).c_str(), place_of(target).c_str());
        std::fflush(stdout);
        try {
            for (auto& p : pairs) {
                if (p->missing) continue;
                open_target(*p);
                copy(*p);
                filled.push_back(p.get());
            }
            // 3. Checked after: the target as the source, record for record.
            for (Pair* p : filled) compare(*p);
        } catch (...) {
            // A PostgreSQL target keeps its tables: leave them without records.
            if (!is_sqlite(target))
                for (Pair* p : filled) empty_again(p->dst);
            CLRERR();
            throw;
        }
    } catch (Failure& f) {
        f.message += "; nothing migrated";
        throw;
    }
    for (Pair* p : filled) close_quietly(p->dst);
    set_data_directory(dir);

    // 4. The switch.
    const std::string aside = new_aside_folder(join(dir, MIGRATED));
    std::vector<std::unique_ptr<FileClaim>> claims;
    if (is_sqlite(source)) {
        // The files are closed to be moved; the claims keep stations out meanwhile.
        for (auto& p : pairs) {
            close_quietly(p->src);
            claims.push_back(std::make_unique<FileClaim>(p->decl));
            if (claims.back()->code() != 0)
                throw Failure{p->name() + ": " + claims.back()->detail() + "; nothing migrated"};
        }
    }
    std::vector<std::string> moved_aside;
    if (is_sqlite(target)) {
        // SQLite files in DIR that a PostgreSQL site does not use go aside
        // first; then the staged ones take their names.
        for (auto& p : pairs)
            if (!is_sqlite(source) && move_sqlite_file(dir, aside, p->name())) moved_aside.push_back(p->name());
        for (Pair* p : filled) move_sqlite_file(staging, dir, p->name());
        sync_directory(dir);
        // The site is in SQLite files from the moment its KOVA.conf goes.
        move(site_file, join(aside, pg::SITE_FILE));
        sync_directory(dir);
    } else {
        if (exists(site_file)) copy_plain_file(site_file, join(aside, pg::SITE_FILE));
        write_text_file(site_file, conf);   // one rename: the site is at the target from here
        if (is_sqlite(source))
            for (auto& p : pairs)
                if (move_sqlite_file(dir, aside, p->name())) moved_aside.push_back(p->name());
        sync_directory(dir);
    }
    sync_directory(aside);
    claims.clear();

    for (auto& p : pairs) {
        if (p->missing) std::printf("%-13s missing: none made\n", p->name().c_str());
        else std::printf("%-13s %s copied and compared\n", p->name().c_str(), records_text(p->records).c_str());
    }
    std::printf("%s now keeps its data in %s.\n", dir.c_str(), place_of(target).c_str());
    if (!moved_aside.empty() || exists(join(aside, pg::SITE_FILE)))
        std::printf("The old %s kept in %s\n", is_sqlite(source) && !moved_aside.empty() ? "files are" : "site file is",
                    aside.c_str());
    if (!is_sqlite(source))
        std::printf("The data also stays in %s until you drop that schema.\n", place_of(source).c_str());
    return EXIT_OK;
}

}  // namespace kova::admin
