/*
 * Holds the demo site as constant tables and makes a problem log out of them. The tables refer to
 * each other by plain values: a client names its LAN by number, a problem kind names its trouble
 * code by text. demo_problems() follows these links, drawing clients, kinds and outcomes from a
 * generator with a fixed seed, so table contents and the order of the draws together decide the
 * log. demo_width_error() measures the tables against the field widths and has to be called before
 * records are written, as nothing here calls it.
 */
#include "demo_data.h"

#include <cstring>

namespace kova::admin {

// Built on the first call and kept until the program ends, as with the other tables, so callers
// may hold references and pointers into it. The numbers are what DemoClient::lan refers to; a
// client with a number not listed here would get problems with an empty LAN name.
const std::vector<DemoLan>& demo_lans() {
    static const std::vector<DemoLan> lans = {
        {101, "HQ-ADMIN"},
        {102, "ENGINEERING"},
        {103, "WAREHOUSE"},
        {104, "SALES"},
        {105, "TRAINING"},
    };
    return lans;
}

// Every code used in demo_problem_kinds() needs a row here, or its problems end up with an empty
// description. The lookup compares the text exactly and does not depend on the order of the rows.
const std::vector<DemoTroubleCode>& demo_trouble_codes() {
    static const std::vector<DemoTroubleCode> codes = {
        {"APP", "Application hangs or crashes"},
        {"BKP", "Backup or restore request"},
        {"DSK", "Disk full or quota exceeded"},
        {"FIL", "File lost or access denied"},
        {"HRD", "Workstation hardware fault"},
        {"LOG", "Cannot log in to the network"},
        {"MAI", "Electronic mail problem"},
        {"NIC", "Network card or cabling fault"},
        {"NEW", "New user or workstation setup"},
        {"PRN", "Printer or print queue problem"},
        {"PWD", "Password reset or lockout"},
        {"VIR", "Virus found on workstation"},
    };
    return codes;
}

// Supervisors are written as they fit a field of 15 characters, which is why Margaret Lindqvist
// appears as "Margaret Lindqv". At least one client must be an administrator, since
// demo_problems() takes a remainder by their number. Adding or removing a row changes which
// clients the generator picks.
const std::vector<DemoClient>& demo_clients() {
    static const std::vector<DemoClient> clients = {
        {"Whitfield", "Karen", "Robert Haynes", "A1-100", "Computer Room", true, "555-0100",
         {"Network administrator, all LANs", "Pager 555-0199 after hours", "", ""}, 101},
        {"Dunn", "Christopher", "Karen Whitfield", "A1-102", "Computer Room", true, "555-0102",
         {"Administrator, engineering and lab LANs", "Certified on the file server", "", ""},
         102},
        {"Raman", "Priya", "Karen Whitfield", "A1-104", "Computer Room", true, "555-0104",
         {"Administrator, warehouse and sales LANs", "In the warehouse Tuesdays and Thursdays",
          "", ""},
         103},
        {"Lindqvist", "Margaret", "Robert Haynes", "A2-211", "Accounting, 2nd fl", false,
         "555-0211", {"Runs month-end close on the 28th", "", "", ""}, 101},
        {"Brennan", "Tom", "Margaret Lindqv", "A2-214", "Accounting, 2nd fl", false, "555-0214",
         {"", "", "", ""}, 101},
        {"Herrera", "Luis", "Alan Fischer", "E3-310", "Engineering, 3rd fl", false, "555-0310",
         {"CAD workstation, large drawings", "", "", ""}, 102},
        {"Moretti", "Angela", "Alan Fischer", "E3-322", "Engineering, 3rd fl", false, "555-0322",
         {"", "", "", ""}, 102},
        {"Oduya", "Sam", "Grace Tanaka", "W1-015", "Warehouse dock", false, "555-0415",
         {"Shares the dock terminal with the night shift", "", "", ""}, 103},
        {"Park", "Helen", "Grace Tanaka", "W1-020", "Warehouse office", false, "555-0420",
         {"", "", "", ""}, 103},
        {"Kowalski", "Frank", "Diane Mercer", "S1-105", "Sales, 1st fl", false, "555-0505",
         {"Travels a lot, dials in from the road", "Laptop asset tag 4471", "", ""}, 104},
        {"Jansen", "Rita", "Diane Mercer", "S1-110", "Sales, 1st fl", false, "555-0510",
         {"", "", "", ""}, 104},
        {"Greene", "Walter", "Robert Haynes", "T1-001", "Training room", false, "555-0601",
         {"Runs the new-hire classes", "Needs the room ready by 8:00 on Mondays", "", ""}, 105},
    };
    return clients;
}

// Each row ends with the minutes and then the priority, so 25, 3 is a fix of 25 minutes at
// priority 3. Unused text lines are empty strings and not null, because they are measured with
// strlen() and copied into std::string. Rows are drawn evenly, so a code with two rows, such as
// PRN, turns up about twice as often as one with a single row.
const std::vector<DemoProblemKind>& demo_problem_kinds() {
    static const std::vector<DemoProblemKind> kinds = {
        {"PRN",
         {"Report prints as pages of garbage characters.", "Started after the printer was moved.", "",
          ""},
         {"Printer had been reset to the wrong emulation.", "Set it back to PCL from the front panel",
          "and printed a test page with the user.", ""},
         25, 3},
        {"PRN",
         {"Nothing comes out of the second floor printer.", "Jobs sit in the print queue.", "", ""},
         {"Print server had stopped servicing the queue.", "Restarted the queue, jobs printed.",
          "", ""},
         15, 2},
        {"LOG",
         {"Cannot log in: 'network name not found'.", "Workstation was fine yesterday.", "", ""},
         {"Loose network cable behind the desk.", "Reseated the cable and tested the login.",
          "", ""},
         20, 2},
        {"PWD",
         {"Locked out after three wrong passwords.", "Needs access for the payroll run today.", "",
          ""},
         {"Unlocked the account and set a one-time", "password; user changed it at the login.",
          "", ""},
         10, 1},
        {"MAI",
         {"Mail program says the mailbox is full.", "Cannot send or receive messages.", "", ""},
         {"Archived old messages to the user's home", "directory; mailbox at 40 percent now.", "",
          ""},
         35, 3},
        {"DSK",
         {"Home directory over quota, cannot save files.", "", "", ""},
         {"Raised the quota from 20 to 40 MB after", "approval from the supervisor.", "", ""},
         10, 3},
        {"NIC",
         {"Workstation drops off the network several", "times a day, then comes back by itself.", "",
          ""},
         {"Replaced the network card; driver updated.", "No drops in two days of monitoring.", "",
          ""},
         90, 2},
        {"APP",
         {"Spreadsheet hangs when opening the budget", "file from the shared drive.", "", ""},
         {"File was flagged read-only and locked by a", "crashed session. Cleared the lock.", "",
          ""},
         30, 2},
        {"APP",
         {"CAD program runs out of memory on large", "drawings.", "", ""},
         {"Freed conventional memory: moved the network", "drivers high in CONFIG.SYS.",
          "Drawing opens now.", ""},
         75, 3},
        {"NEW",
         {"New employee starts Monday: needs an account,", "mail, and a printer on the LAN.", "",
          ""},
         {"Created the account, mailbox and printer", "mapping; login script tested.", "", ""},
         45, 4},
        {"FIL",
         {"Deleted the quarterly sales folder by mistake.", "", "", ""},
         {"Restored the folder from last night's tape.", "User checked that all files are back.",
          "", ""},
         40, 1},
        {"VIR",
         {"Virus scanner reports an infected boot sector", "on a floppy brought from home.", "",
          ""},
         {"Cleaned the floppy and the workstation; no", "other machines on the segment infected.",
          "Reminded user of the floppy policy.", ""},
         60, 1},
        {"HRD",
         {"Monitor flickers and goes dark after an hour.", "", "", ""},
         {"Swapped the monitor for a spare; old one", "sent out for repair under warranty.", "",
          ""},
         30, 4},
        {"BKP",
         {"Please restore WORK\\BIDS\\1126.DOC from", "last Friday's backup.", "", ""},
         {"Restored from Friday's tape into a RESTORED", "folder so the current copy stays.", "",
          ""},
         20, 3},
        {"LOG",
         {"Login script stops with an error on drive", "mapping G:.", "", ""},
         {"Share had been renamed on the server. Fixed", "the mapping in the system login script.",
          "", ""},
         25, 2},
        {"HRD",
         {"Keyboard: several keys stick, space bar", "repeats.", "", ""},
         {"Replaced the keyboard.", "", "", ""},
         10, 5},
    };
    return kinds;
}

// The strings are split after \x1b where the next character is a hex digit: "\x1bE" would be read
// as one long hex escape, while "\x1b" "E" is ESC followed by E. P and g are not hex digits and
// need no split. Codes are handled as C strings, so none can contain a zero byte; the 0 in
// "\x1b-0" is the digit.
const std::vector<DemoPrinter>& demo_printers() {
    static const std::vector<DemoPrinter> printers = {
        {"HP LASERJET III - ACCOUNTING", "LPT1",
         {"\x1b(s10H", "\x1b(s12H", "\x1b(s16.66H",   // pitch: 10, 12, 15 (16.66) cpi
          "\x1b&l6D", "\x1b&l8D",                     // 6 and 8 lines per inch
          "\x1b(s3B", "\x1b(s0B",                     // bold
          "\x1b(s1S", "\x1b(s0S",                     // italics
          "\x1b&d0D", "\x1b&d@",                      // underline
          "\x1b" "E", "\x1b&l1O", "\x1b&l0O", "", "", "", "", ""}},  // reset, landscape, portrait
        {"EPSON FX-850 - WAREHOUSE", "LPT2",
         {"\x1bP", "\x1bM", "\x1bg",                  // pica, elite, 15 cpi
          "\x1b" "2", "\x1b" "0",                     // 1/6 and 1/8 inch line spacing
          "\x1b" "E", "\x1b" "F",                     // emphasized
          "\x1b" "4", "\x1b" "5",                     // italics
          "\x1b-1", "\x1b-0",                         // underline
          "\x1b@", "\x0f", "\x12", "", "", "", "", ""}},  // reset, condensed on, off
    };
    return printers;
}

std::string full_name(std::string_view first, std::string_view last) {
    // Only blanks at the end are cut, and an empty name is fine: an empty first name still leaves
    // the separating blank, so the result is " Last".
    auto trim = [](std::string_view s) {
        while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
        return s;
    };
    std::string out(trim(first));
    out += ' ';
    out += trim(last);
    return out;
}

namespace {

// A small fixed generator, so the demo log is the same on every machine.
struct Lcg {
    uint32_t s;
    uint32_t next(uint32_t n) {
        // Unsigned 32-bit arithmetic wraps by definition, which keeps the sequence the same on
        // every platform.
        s = s * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short cycles, so the upper 16 are used.
        // They give 0 to 65535 before the remainder, so n must not be 0 and values above 65536
        // would gain nothing.
        return (s >> 16) % n;
    }
};

// Open problems get a progress note instead of a solution.
const char* const OPEN_NOTES[] = {
    "Waiting for a replacement part.",
    "Called the user, no answer; will try again.",
    "",
    "Escalated to the vendor, case opened.",
};

}  // namespace

// Today only shifts the dates; who, what and how long stay the same on any day. A count of 0 gives
// an empty log, and a negative one makes reserve() throw.
std::vector<DemoProblem> demo_problems(LONG today, int count) {
    const auto& clients = demo_clients();
    const auto& kinds = demo_problem_kinds();
    const auto& codes = demo_trouble_codes();
    const auto& lans = demo_lans();

    // Kept in table order, because the assignment below uses an index: the LAN number plus a draw
    // of 0 to 2, modulo the number of administrators. LAN 102 with a draw of 1 gives 103 % 3 = 1,
    // the second administrator.
    std::vector<const DemoClient*> admins;
    for (const auto& c : clients)
        if (c.admin) admins.push_back(&c);

    // Each next() moves the sequence on, so adding, dropping or reordering a draw below changes
    // everything generated after it.
    Lcg rng{20261222u};
    std::vector<DemoProblem> out;
    out.reserve(static_cast<std::size_t>(count));
    // Spread over the last 120 days, oldest first, so that document numbers
    // follow the date order as they do when problems are entered as reported.
    const int span = 120;
    for (int i = 0; i < count; ++i) {
        DemoProblem p;
        p.doc_number = i + 1;
        // With a count of 60 each step is two days and the draw takes off at most one: the first
        // problem is 120 or 119 days old, the last 2 or 1. Up to a count of 120 the step is at
        // least one day, which is enough to keep the dates in order.
        int age = span - (span * i) / count - static_cast<int>(rng.next(2));
        if (age < 0) age = 0;
        p.date = today - age;

        const DemoClient& cli = clients[rng.next(static_cast<uint32_t>(clients.size()))];
        const DemoProblemKind& kind = kinds[rng.next(static_cast<uint32_t>(kinds.size()))];
        p.lan = cli.lan;
        for (const auto& l : lans)
            if (l.number == cli.lan) p.lan_name = l.name;
        p.tr_code = kind.code;
        for (const auto& t : codes)
            if (p.tr_code == t.code) p.tr_describe = t.describe;
        p.client_full = full_name(cli.first, cli.last);
        p.client_station = cli.mail_stop;
        p.client_location = cli.location;
        p.client_phone = cli.phone;
        p.priority = kind.priority;
        // The draw stands first so that it happens for every problem; with the operands swapped, a
        // problem of priority 1 would skip it and shift the rest of the log. About one problem in
        // five moves up by one, and 1 is the limit.
        if (rng.next(5) == 0 && p.priority > 1) --p.priority;   // the caller insisted
        // Each administrator looks after the LANs of the notes; a third of the
        // problems go to whoever was free.
        const DemoClient* admin = admins[(static_cast<std::size_t>(cli.lan) + rng.next(3)) % admins.size()];
        // Cut to 15 characters: "Karen Whitfield" just fits, "Christopher Dunn" has 16 and becomes
        // "Christopher Dun".
        p.reassign = full_name(admin->first, admin->last).substr(0, 15);
        for (int k = 0; k < 4; ++k) p.problem[k] = kind.problem[k];

        // Older problems are fixed; of the last three weeks about half are.
        bool fixed = age > 21 ? rng.next(10) != 0 : rng.next(2) == 0;
        // Past 21 days about nine in ten are fixed, so a few old problems stay open as well.
        if (fixed) {
            // The fix never lies in the future. Above an age of 5 it took 0 to 4 days; below that
            // the draw is limited by the age, so a problem 2 days old took 0 to 2 days and was
            // fixed today at the latest.
            int took = static_cast<int>(rng.next(age > 5 ? 5 : static_cast<uint32_t>(age) + 1));
            p.date_fix = p.date + took;
            // Adds 0, 5, 10 or 15 minutes to the usual time, so a kind of 25 minutes gives 25 to
            // 40.
            p.total_time = kind.minutes + static_cast<LONG>(rng.next(4)) * 5;
            p.fixed = "YES";
            for (int k = 0; k < 4; ++k) p.comment[k] = kind.solution[k];
        } else {
            // DemoProblem has no default values for its numbers, so this branch must set the fix
            // date and the time too. The time is what was spent so far: 0, 10 or 20 minutes.
            p.date_fix = 0;
            p.total_time = static_cast<LONG>(rng.next(3)) * 10;
            p.fixed = "NO";
            // The 4 must match the length of OPEN_NOTES. One of its notes is empty, so some open
            // problems have no comment at all; the other three lines stay empty here.
            p.comment[0] = OPEN_NOTES[rng.next(4)];
        }
        out.push_back(std::move(p));
    }
    return out;
}

// Stops at the first row that does not fit. For a row with several fields it returns the text that
// identifies the row, such as the client's last name, which need not be the one that is too wide.
// The widths are repeated here as numbers and have to follow the record fields when those change.
std::string demo_width_error() {
    auto fits = [](const char* s, std::size_t w) { return std::strlen(s) <= w; };
    for (const auto& l : demo_lans())
        if (!fits(l.name, 12)) return l.name;
    for (const auto& t : demo_trouble_codes())
        if (!fits(t.code, 3) || !fits(t.describe, 30)) return t.describe;
    for (const auto& c : demo_clients()) {
        // The full name is checked on its own because its parts can fit and still be too long
        // together: 20 + 1 + 15 characters would be 36, against a limit of 22.
        if (!fits(c.last, 15) || !fits(c.first, 20) || !fits(c.supervisor, 15) ||
            !fits(c.mail_stop, 10) || !fits(c.location, 20) || !fits(c.phone, 10) ||
            full_name(c.first, c.last).size() > 22)
            return c.last;
        for (auto n : c.notes)
            if (!fits(n, 45)) return n;
    }
    for (const auto& k : demo_problem_kinds())
        for (int i = 0; i < 4; ++i)
            if (!fits(k.problem[i], 48) || !fits(k.solution[i], 48))
                return std::string(k.problem[i]) + " / " + k.solution[i];
    // These notes go into the same comment lines as the solutions, hence the same limit of 48.
    for (auto n : OPEN_NOTES)
        if (!fits(n, 48)) return n;
    for (const auto& p : demo_printers()) {
        if (!fits(p.name, 32) || !fits(p.port, 4)) return p.name;
        // Counts bytes, escape characters included: "\x1b(s16.66H" takes 9 of the 30.
        for (auto c : p.codes)
            if (!fits(c, 30)) return p.name;
    }
    return {};
}

}  // namespace kova::admin
