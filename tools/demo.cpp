// kova-admin demo DIR: a ready-to-use data directory for trying the program.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "admin.h"
#include "demo_data.h"
#include "records/dates.h"
#include "records/store.h"
#include "platform/share.h"
#include "store_access.h"

namespace kova::admin {

namespace {

// Looked for in the share before anything is made, and copied only once the data files are
// complete.
const char* const SITE_SCRIPTS[] = {"BACKUP.BAT", "RESTORE.BAT", "REBUILD_.BAT"};

// Creates the file through the store, runs fill() in one transaction and
// closes it again. created: the names of the files this run made, to take
// back on a failure (a file that another program made meanwhile is not).
template <class Fill>
void write_file(const FileDecl& decl, Fill fill, std::vector<std::string>& created) {
    DataFile& f = file(decl);
    const std::string name = decl.external_name();
    f.create();
    require_ok("creating " + name);
    // Noted before anything else can fail, so that an error in fill() or flush() also gets this
    // file taken back.
    created.push_back(name);
    decl.clear_buffer();
    f.stream();
    require_ok(name);
    fill(f);
    f.flush();
    require_ok("writing " + name);
    f.close();
    require_ok("closing " + name);
}

// The record comes from the file's global buffer (SER, TRC, CLI, TRA or PC_), which the caller
// must have filled just before. The check after each record ties an error to the one that caused
// it, not to the flush at the end.
void add(DataFile& f) {
    f.add();
    require_ok("adding to " + f.decl().external_name());
}

void fill_lans(DataFile& f) {
    for (const auto& l : demo_lans()) {
        // The same buffer serves every row, so without this a field that is not set below could
        // keep the value of an earlier row.
        SER.clear();
        SER.LAN_NUM = l.number;
        SER.LANNAME = l.name;
        add(f);
    }
}

void fill_trouble_codes(DataFile& f) {
    for (const auto& t : demo_trouble_codes()) {
        TRC.clear();
        TRC.TRCODE = t.code;
        TRC.TRDESCRIBE = t.describe;
        add(f);
    }
}

// The table's lan is not stored with the client; demo_problems() uses it to put the client's
// problems on a LAN.
void fill_clients(DataFile& f) {
    for (const auto& c : demo_clients()) {
        CLI.clear();
        CLI.CLIENT_LN = c.last;
        CLI.FIRST_NAME = c.first;
        CLI.CLIENTFN = full_name(c.first, c.last);
        CLI.SUPERVISOR = c.supervisor;
        CLI.MAIL_ST = c.mail_stop;
        CLI.LOCATION = c.location;
        CLI.ADDMINISTR = c.admin ? "YES" : "NO";
        CLI.PHONE = c.phone;
        CLI.QNOTE1 = c.notes[0];
        CLI.QNOTE2 = c.notes[1];
        CLI.QNOTE3 = c.notes[2];
        CLI.QNOTE4 = c.notes[3];
        add(f);
    }
}

void fill_problems(DataFile& f, const std::vector<DemoProblem>& problems) {
    for (const auto& p : problems) {
        TRA.clear();
        TRA.LAN = p.lan;
        TRA.LAN_NAME = p.lan_name;
        TRA.DOC_NUMBER = p.doc_number;
        TRA.DATE = p.date;
        TRA.TR_CODE = p.tr_code;
        TRA.TRDESCRIBE = p.tr_describe;
        TRA.CLIENT_LN = p.client_full;   // the problem form copies the full name here
        TRA.CLIENTST = p.client_station;
        TRA.CLIENTLOC = p.client_location;
        TRA.CLIENTPH = p.client_phone;
        TRA.PRIORITY = p.priority;
        TRA.REASSIGN = p.reassign;
        TRA.DATE_FIX = p.date_fix;
        TRA.TOTAL_TIME = p.total_time;
        TRA.FIXED = p.fixed;
        TRA.PROBLEM = p.problem[0];
        TRA.PROBLEM2 = p.problem[1];
        TRA.PROBLEM3 = p.problem[2];
        TRA.PROBLEM4 = p.problem[3];
        TRA.COMMENT1 = p.comment[0];
        TRA.COMMENT2 = p.comment[1];
        TRA.COMMENT3 = p.comment[2];
        TRA.COMMENT4 = p.comment[3];
        add(f);
    }
}

void fill_printers(DataFile& f) {
    for (const auto& p : demo_printers()) {
        PC_.clear();
        PC_.NAME = p.name;
        PC_.PORT = p.port;
        // Paired with DemoPrinter::codes by position alone, so both lists must keep the same order
        // and length. For example codes[5], the sixth string of a printer, goes to BOLDON, and
        // codes[11] to CUSTOM1.
        Str<30>* codes[19] = {&PC_.CPI_10,      &PC_.CPI_12,       &PC_.CPI_15,    &PC_.LPI_6,
                              &PC_.LPI_8,       &PC_.BOLDON,       &PC_.BOLDOFF,   &PC_.ITALICSON,
                              &PC_.ITALICSOFF,  &PC_.UNDERLINEON,  &PC_.UNDERLINEOFF,
                              &PC_.CUSTOM1,     &PC_.CUSTOM2,      &PC_.CUSTOM3,   &PC_.CUSTOM4,
                              &PC_.CUSTOM5,     &PC_.CUSTOM6,      &PC_.CUSTOM7,   &PC_.CUSTOM8};
        for (int i = 0; i < 19; ++i) *codes[i] = p.codes[i];
        add(f);
    }
}

}  // namespace

// Works in three steps: checks that can refuse the run, then the data files as a group that is
// taken back on a failure, then the help file and the scripts. The order matters, since a refusal
// must come before the first data file is made.
int cmd_demo(const std::string& dir) {
    if (std::string bad = demo_width_error(); !bad.empty())
        throw Failure{"demo text wider than its field: \"" + bad + "\""};

    const std::string share = platform::share_directory();
    // Unlike the help file further down, the scripts are required, so a missing one stops the run
    // before the directory is created.
    for (const char* s : SITE_SCRIPTS)
        if (!is_regular_file(join(join(share, "demo"), s)))
            throw Failure{"the site script " + join(join(share, "demo"), s) +
                          " is missing (set KOVA_SHARE to the directory that holds demo/" + s + ")"};

    make_directories(dir);
    // Data files the site keeps (in DIR or in the database its KOVA.conf
    // names), and what a lost SQLite file left in DIR.
    set_data_directory(dir);
    std::vector<std::string> present;
    for (const FileDecl* d : all_files()) {
        if (examine_data_file(*d, path_of(*d)).state != FileReport::State::missing) {
            present.push_back(d->external_name());
            continue;
        }
        // SQLite may apply a write-ahead log or rollback journal it finds beside a database of the
        // same name. A leftover one therefore counts as present, or the new file could pick up
        // changes that belong to the lost one.
        for (const char* suffix : {"-wal", "-journal"})
            if (exists(join(dir, d->external_name() + suffix))) {
                present.push_back(d->external_name() + suffix);
                break;
            }
    }
    if (!present.empty()) {
        std::string list;
        for (const auto& p : present) list += (list.empty() ? "" : ", ") + p;
        throw Failure{dir + " already holds data files (" + list +
                      "); demo only fills a directory without them, nothing was changed"};
    }

    set_data_directory(dir);
    std::vector<std::string> created;
    try {
        // The day is read once, so a run that passes midnight still dates all its problems from
        // the same day.
        const LONG day = today();
        const auto problems = demo_problems(day);
        struct Job {
            const FileDecl* decl;
            std::function<void(DataFile&)> fill;
        };
        // The jobs for REP and TF_ add no records, but their files are still created, so the
        // directory gets the full set.
        const Job jobs[] = {
            {&decl::TRC, fill_trouble_codes},
            {&decl::TRA, [&](DataFile& f) { fill_problems(f, problems); }},
            {&decl::CLI, fill_clients},
            {&decl::PC_, fill_printers},
            {&decl::REP, [](DataFile&) {}},
            {&decl::SER, fill_lans},
            {&decl::TF_, [](DataFile&) {}},
        };
        for (const auto& j : jobs) write_file(*j.decl, j.fill, created);

        std::printf("Demo data written to %s:\n", dir.c_str());
        std::printf("  %-13s %3zu trouble codes\n", decl::TRC.external_name().c_str(), demo_trouble_codes().size());
        // front() and back() are the oldest and the newest problem because the log comes in date
        // order; both need a log that is not empty.
        std::printf("  %-13s %3zu problems, %s to %s\n", decl::TRA.external_name().c_str(), problems.size(),
                    date_text(problems.front().date).c_str(), date_text(problems.back().date).c_str());
        std::size_t admins = 0;
        for (const auto& c : demo_clients()) admins += c.admin;
        std::printf("  %-13s %3zu clients, %zu of them administrators\n", decl::CLI.external_name().c_str(),
                    demo_clients().size(), admins);
        std::printf("  %-13s %3zu printers\n", decl::PC_.external_name().c_str(), demo_printers().size());
        std::printf("  %-13s   0 reports\n", decl::REP.external_name().c_str());
        std::printf("  %-13s %3zu LANs\n", decl::SER.external_name().c_str(), demo_lans().size());
        std::printf("  %-13s   0 tags\n", decl::TF_.external_name().c_str());
    } catch (...) {
        // Files are closed before they are unlinked, whichever job failed. CLRERR() then drops the
        // error state that the failure or the closing may have left behind.
        for (const FileDecl* d : all_files()) file(*d).close();
        CLRERR();
        // Take back what this run made, so that demo can simply be run again.
        for (const auto& name : created)
            for (const char* suffix : {"", "-wal", "-shm", "-journal", "-lock"})
                ::unlink(join(dir, name + suffix).c_str());
        // Passes on the first failure unchanged. The results of unlink() are ignored above because
        // a side file with one of those suffixes need not exist.
        throw;
    }

    // From here on a failure leaves the data files in place, as only the try block takes them
    // back. The help file is optional: without it the command says so and still succeeds.
    std::string help = join(share, "PROB.HLP");
    if (is_regular_file(help)) {
        if (exists(join(dir, "PROB.HLP"))) std::printf("  PROB.HLP      kept (one was there already)\n");
        else {
            copy_plain_file(help, join(dir, "PROB.HLP"));
            std::printf("  PROB.HLP      help texts\n");
        }
    } else {
        std::printf("  PROB.HLP      not available (no %s): help windows will be empty\n", help.c_str());
    }
    for (const char* s : SITE_SCRIPTS) {
        std::string to = join(dir, s);
        // A script that is already there may hold the site's own changes, so it is kept and not
        // compared with the one in the share.
        if (exists(to)) {
            std::printf("  %-13s kept (the site's own)\n", s);
            continue;
        }
        copy_plain_file(join(join(share, "demo"), s), to);
        std::printf("  %-13s site script\n", s);
    }
    // Done last, so that it comes after the entries of the data files, the help file and the
    // scripts have all been made.
    sync_directory(dir);
    return EXIT_OK;
}

}  // namespace kova::admin
