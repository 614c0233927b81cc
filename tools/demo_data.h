// The demo data set that `kova-admin demo` writes: a small help desk of a site
// with five LANs, a dozen people (three of them administrators), a dozen
// trouble codes, about sixty problems over the last four months and two
// printers. Plain values here; demo.cpp turns them into record images.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "records/fields.h"

namespace kova::admin {

struct DemoLan {
    LONG number;
    const char* name;         // 12
};

struct DemoTroubleCode {
    const char* code;         // 3
    const char* describe;     // 30
};

struct DemoClient {
    const char* last;         // 15
    const char* first;        // 20
    const char* supervisor;   // 15
    const char* mail_stop;    // 10
    const char* location;     // 20
    bool admin;
    const char* phone;        // 10
    const char* notes[4];     // 45 each
    LONG lan;                 // the LAN the client's station is on
};

// What a problem looks like before it is dated and assigned: the trouble
// code, up to four lines of problem text and four of solution, the minutes a
// fix usually takes and the usual priority.
struct DemoProblemKind {
    const char* code;
    const char* problem[4];   // 48 each
    const char* solution[4];  // 48 each
    LONG minutes;
    LONG priority;
};

struct DemoPrinter {
    const char* name;         // 32
    const char* port;         // 4
    // CPI_10, CPI_12, CPI_15, LPI_6, LPI_8, BOLDON, BOLDOFF, ITALICSON,
    // ITALICSOFF, UNDERLINEON, UNDERLINEOFF, CUSTOM1..CUSTOM8: raw bytes.
    const char* codes[19];
};

// One generated problem, every field as the problem form would have stored it.
struct DemoProblem {
    LONG doc_number;
    LONG date;                // day number
    LONG lan;
    std::string lan_name;
    std::string tr_code, tr_describe;
    std::string client_full, client_station, client_location, client_phone;
    LONG priority;
    std::string reassign;     // first 15 characters of the administrator's full name
    LONG date_fix;            // 0 while open
    LONG total_time;          // minutes
    std::string fixed;        // "YES" or "NO"
    std::string problem[4];
    std::string comment[4];
};

const std::vector<DemoLan>& demo_lans();
const std::vector<DemoTroubleCode>& demo_trouble_codes();
const std::vector<DemoClient>& demo_clients();
const std::vector<DemoProblemKind>& demo_problem_kinds();
const std::vector<DemoPrinter>& demo_printers();

// "First Last": the first name without trailing blanks, one blank, the last
// name without trailing blanks.
std::string full_name(std::string_view first, std::string_view last);

// The problem log, document numbers from 1 in date order, dated relative to
// `today` (a day number). Deterministic: the same day gives the same log.
std::vector<DemoProblem> demo_problems(LONG today, int count = 60);

// Fails (returns the offending text) when a table value is wider than its field;
// empty when all fit. The demo command refuses to write truncated data.
std::string demo_width_error();

}  // namespace kova::admin
