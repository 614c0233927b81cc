// kova-admin: the site's command-line tool over the record store.
//
// The commands work on a data directory (the directory the stations run kova
// in). The site scripts BACKUP.BAT, RESTORE.BAT and REBUILD_.BAT call this
// tool on the current directory.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "admin.h"
#include "export_io.h"
#include "platform/version.h"

namespace {

// Goes to standard output when the user asks for help and to standard error when a command line is
// refused. It spells out the commands and options by hand, so a change to the command table or to
// one of the option parsers below has to be made here too.
const char* const USAGE =
    "usage: kova-admin COMMAND DIR [ARG]\n"
    "       kova-admin --help | --version\n"
    "\n"
    "Commands (DIR is a KOVA data directory):\n"
    "  demo DIR            make DIR (if needed) and fill it with a small demo data set,\n"
    "                      the help file and the site scripts; refused when DIR\n"
    "                      already holds data files\n"
    "  check DIR           check every data file and its keys; changes nothing\n"
    "  check --repair DIR  the same, after removing what stations that stopped left\n"
    "                      (their unfinished adds)\n"
    "  backup DIR [DEST]   copy every data file, while the stations keep working, into\n"
    "                      a new dated folder under DEST (default DIR/BACKUP)\n"
    "  backups DIR [FROM]  list the backups under FROM (default DIR/BACKUP), newest first\n"
    "  restore DIR [FROM]  put the newest backup under FROM (default DIR/BACKUP), or\n"
    "                      the backup folder FROM itself, back over the data files;\n"
    "                      refused while another station has a data file open\n"
    "  rebuild DIR         rebuild the keys of every data file from its records;\n"
    "                      refused while another station has a data file open\n"
    "  prune DIR --keep N [FROM]\n"
    "                      remove all but the newest N backups under FROM (default\n"
    "                      DIR/BACKUP); N is at least 1\n"
    "  export DIR [FILE...] --csv|--json [--out PATH]\n"
    "                      write every record of the data files named (default: all)\n"
    "                      as CSV or JSON Lines: one file to PATH or standard output,\n"
    "                      several into the directory PATH as NAME.csv / NAME.jsonl\n"
    "  import DIR [FILE...] --csv|--json [--from PATH]\n"
    "                      read such rows back into empty or missing data files,\n"
    "                      keeping the record numbers; every row is checked first and\n"
    "                      a bad one imports nothing; refused while a station has a\n"
    "                      file open. PATH: a directory of NAME.csv / NAME.jsonl, or\n"
    "                      the input of the one FILE named (default standard input)\n"
    "                      FILE: TRACK, CLIENTS, TRCODE, SERVER, REPORTS, PRNCTL_,\n"
    "                      TagFile_, or a prefix (TRA ...), in any case\n"
    "  migrate DIR --to sqlite\n"
    "  migrate DIR --to postgresql:CONNECTION [--schema NAME]\n"
    "                      move every data file, record numbers kept, from where\n"
    "                      DIR/KOVA.conf keeps them to SQLite files in DIR or to a\n"
    "                      PostgreSQL database (CONNECTION: a libpq connection string\n"
    "                      or service=NAME, no password), compare every record, then\n"
    "                      switch KOVA.conf; the old files and site file go into\n"
    "                      DIR/MIGRATED/DATE-TIME; refused while a station has a\n"
    "                      data file open\n"
    "\n"
    "Exit status: 0 done, 1 damage found or the job failed, 2 usage error.\n";

// Prints the reason first, then the whole usage text, and hands back the usage status, so a parser
// can refuse its arguments with a single return statement before any command has run.
int usage_error(const std::string& why) {
    kova::admin::complain(why);
    std::fputs(USAGE, stderr);
    return kova::admin::EXIT_USAGE;
}

}  // namespace

namespace {

// The value of an option given as "--name VALUE" or "--name=VALUE" at
// args[i] (i moves past it); false when args[i] is not that option.
bool option_value(const std::vector<std::string>& args, std::size_t& i, const std::string& option,
                  std::optional<std::string>& value, std::string& error) {
    // The prefix test includes the equals sign, so for "--to" the argument "--to=sqlite" matches
    // and "--together" does not; the latter is left for the caller to refuse as unknown.
    const std::string& a = args[i];
    if (a != option && a.rfind(option + "=", 0) != 0) return false;
    // An earlier value is caught before anything is consumed, so a repeated option is an error
    // rather than the last one winning. The result is still true in that case: the caller must
    // look at error before it uses value.
    if (value) error = option + " given twice";
    else if (a == option && i + 1 >= args.size()) error = option + " needs a value";
    else value = a == option ? args[++i] : a.substr(option.size() + 1);
    // The order of the two tests matters: when the option stood last on the line, value holds
    // nothing, and only the error set above keeps it from being dereferenced. With no error so
    // far, this catches "--to=" and an empty separate argument.
    if (error.empty() && value->empty()) error = option + " needs a value";
    return true;
}

// migrate DIR --to PLACE [--schema NAME].
int run_migrate(const std::vector<std::string>& args) {
    using namespace kova::admin;
    // Each stays unset until seen, which keeps a missing option apart from an empty one. An unset
    // schema is passed on as such, and cmd_migrate then writes no schema line into the site file.
    std::optional<std::string> to, schema, dir;
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string error;
        // Both options are tried before the tests on the first character, which would otherwise
        // refuse them as unknown. For "--to sqlite" the call also advances i, so "sqlite" is not
        // taken for the directory on the next round.
        if (option_value(args, i, "--to", to, error) || option_value(args, i, "--schema", schema, error)) {
            if (!error.empty()) return usage_error("migrate: " + error);
        } else if (args[i].empty()) {
            return usage_error("migrate: an empty argument");
        } else if (args[i][0] == '-') {
            return usage_error("migrate: unknown option '" + args[i] + "'");
        } else if (dir) {
            return usage_error("migrate: too many arguments");
        } else {
            dir = args[i];
        }
    }
    if (!dir) return usage_error("migrate: the data directory DIR is missing");
    // Only the presence of --to is checked here. Its text is judged in cmd_migrate, which builds a
    // site file from it and parses that, so a malformed target is reported as a failed job and not
    // with the usage text.
    if (!to) return usage_error("migrate: say where to: --to sqlite or --to postgresql:CONNECTION");
    try {
        return cmd_migrate(*dir, *to, schema);
    } catch (const Failure& f) {
        complain("migrate: " + f.message);
    } catch (const std::exception& e) {
        complain(std::string("migrate: ") + e.what());
    }
    // Reached only after one of the handlers above has printed its message.
    return EXIT_FAILED;
}

// export and import: DIR [FILE...] --csv|--json [--out PATH | --from PATH].
int run_transfer(std::vector<std::string> args) {
    using namespace kova::admin;
    const std::string name = args[0];
    // Only the option belonging to the command is recognised, so "--from" given to export falls
    // through to the unknown option refusal.
    const std::string path_option = name == "export" ? "--out" : "--from";
    std::optional<Format> fmt;
    std::optional<std::string> path;
    std::vector<std::string> positional;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--csv" || a == "--json") {
            const Format f = a == "--csv" ? Format::csv : Format::json;
            // Repeating the same format is harmless; only two different ones are refused, in
            // whichever order they come.
            if (fmt && *fmt != f) return usage_error(name + ": --csv and --json together");
            fmt = f;
        } else if (a == path_option || a.rfind(path_option + "=", 0) == 0) {
            if (path) return usage_error(name + ": " + path_option + " given twice");
            if (a == path_option) {
                if (i + 1 >= args.size()) return usage_error(name + ": " + path_option + " needs a PATH");
                path = args[++i];
            } else {
                path = a.substr(path_option.size() + 1);
            }
            // Covers both spellings, "--out=" as well as an empty argument after "--out". An unset
            // path stays distinct from this and reaches the command as no path given.
            if (path->empty()) return usage_error(name + ": " + path_option + " needs a PATH");
        } else if (!a.empty() && a[0] == '-') {
            return usage_error(name + ": unknown option '" + a + "'");
        } else if (a.empty()) {
            return usage_error(name + ": an empty argument");
        } else {
            positional.push_back(a);
        }
    }
    if (positional.empty()) return usage_error(name + ": the data directory DIR is missing");
    if (!fmt) return usage_error(name + ": say --csv or --json");
    // The first plain argument is the directory and the rest are file names: "export DIR TRACK
    // CLIENTS --csv" leaves TRACK and CLIENTS in the list. An empty list is passed on when no file
    // is named.
    const std::string dir = positional[0];
    positional.erase(positional.begin());
    try {
        return name == "export" ? cmd_export(dir, positional, *fmt, path) : cmd_import(dir, positional, *fmt, path);
    } catch (const Failure& f) {
        complain(name + ": " + f.message);
    } catch (const std::exception& e) {
        complain(name + ": " + e.what());
    }
    return EXIT_FAILED;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kova::admin;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage_error("no command given");
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::fputs(USAGE, stdout);
        return EXIT_OK;
    }
    if (args[0] == "--version" || args[0] == "-V") {
        std::printf("kova-admin %s\n", kova::platform::version());
        return EXIT_OK;
    }
    // Looks through the whole line before any command is chosen, so "restore DIR --help" prints
    // the usage and restores nothing. The bare word "help" counts only in first place, since later
    // it may be a path.
    for (const auto& a : args)
        if (a == "--help" || a == "-h") {
            std::fputs(USAGE, stdout);
            return EXIT_OK;
        }

    // These commands take options of their own and must leave here, because the shared checks
    // below refuse whatever still begins with a dash.
    if (args[0] == "export" || args[0] == "import") return run_transfer(args);
    if (args[0] == "migrate") return run_migrate(args);

    struct Command {
        const char* name;
        // With 1, as for backup, the line may hold three entries: the command, DIR and one more
        // path. Options are taken out before this is counted.
        int max_args;   // beyond DIR
    };
    static const Command commands[] = {
        {"demo", 0}, {"check", 0}, {"backup", 1}, {"backups", 1}, {"restore", 1}, {"rebuild", 0}, {"prune", 1},
    };
    // The one option: check --repair (before or after DIR).
    bool repair = false;
    // Only check has the option removed; with another command it stays in the list and is refused
    // below as unknown. One occurrence is removed, so a second "--repair" is refused as well.
    if (args[0] == "check") {
        auto it = std::find(args.begin() + 1, args.end(), std::string("--repair"));
        if (it != args.end()) {
            repair = true;
            args.erase(it);
        }
    }
    const Command* cmd = nullptr;
    for (const auto& c : commands)
        if (args[0] == c.name) cmd = &c;
    if (!cmd) return usage_error("unknown command '" + args[0] + "'");
    // prune's one option: --keep N or --keep=N.
    int keep = 0;
    if (std::string(cmd->name) == "prune") {
        std::optional<std::string> value;
        // Stops at the first --keep and cuts it out with its number: "prune DIR --keep 3 OLD"
        // becomes "prune DIR OLD" with the value "3". A second --keep stays behind and is refused
        // as an unknown option. A "--keep" at the very end matches neither form, so it is reported
        // as missing.
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "--keep" && i + 1 < args.size()) {
                value = args[i + 1];
                args.erase(args.begin() + long(i), args.begin() + long(i) + 2);
                break;
            }
            if (args[i].rfind("--keep=", 0) == 0) {
                value = args[i].substr(7);
                args.erase(args.begin() + long(i));
                break;
            }
        }
        if (!value) return usage_error("prune: --keep N is missing");
        // Six digits at most keep std::stoi within range, the largest value being 999999, and the
        // digit test rules out signs, blanks and trailing letters, so the conversion cannot throw.
        const bool digits = !value->empty() && value->size() <= 6 &&
                            value->find_first_not_of("0123456789") == std::string::npos;
        // Text that is not a plain number becomes 0 and so shares the refusal of a real 0 on the
        // next line; pruning therefore never starts with fewer than one backup to keep.
        keep = digits ? std::stoi(*value) : 0;
        if (keep < 1) return usage_error("prune: --keep takes a number of backups from 1 up, not '" + *value + "'");
    }
    // Runs after the known options have been cut out, so what remains should be paths. A path that
    // begins with a dash must be written another way, such as "./-old".
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i].empty()) return usage_error(std::string(cmd->name) + ": an empty path");
        if (args[i][0] == '-') return usage_error(std::string(cmd->name) + ": unknown option '" + args[i] + "'");
    }
    if (args.size() < 2) return usage_error(std::string(cmd->name) + ": the data directory DIR is missing");
    if (args.size() > 2 + static_cast<std::size_t>(cmd->max_args))
        return usage_error(std::string(cmd->name) + ": too many arguments");

    // A reference into args, which must not be changed from here on.
    const std::string& dir = args[1];
    // Left unset when no second path is given, so the command can tell that from a named place and
    // use its default.
    std::optional<std::string> extra;
    if (args.size() > 2) extra = args[2];

    try {
        // Each name in the command table needs a branch here; the two lists have to be kept in
        // step.
        const std::string name = cmd->name;
        if (name == "demo") return cmd_demo(dir);
        if (name == "check") return cmd_check(dir, repair);
        if (name == "backup") return cmd_backup(dir, extra);
        if (name == "backups") return cmd_backups(dir, extra);
        if (name == "restore") return cmd_restore(dir, extra);
        if (name == "rebuild") return cmd_rebuild(dir);
        if (name == "prune") return cmd_prune(dir, keep, extra);
    } catch (const Failure& f) {
        complain(std::string(cmd->name) + ": " + f.message);
        return EXIT_FAILED;
    } catch (const std::exception& e) {
        complain(std::string(cmd->name) + ": " + e.what());
        return EXIT_FAILED;
    }
    // A command that is in the table but has no branch above would end here, as a failure without
    // a message.
    return EXIT_FAILED;
}
