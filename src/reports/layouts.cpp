// The built-in reports as data: one table per report (header, details,
// footer, page length, file, order, selection), run by the report cycle.
#include "forms/settings.h"
#include "library/files.h"
#include "library/messages.h"
#include "reference/reference.h"
#include "reports/cycle.h"
#include "reports/reports.h"
#include "records/dates.h"

namespace kova {

namespace {

using namespace kova::reports;

// The run date and time the page headers show (set by the cycle).
LONG run_date = 0, run_time = 0;

// The piece is given a function and not a value: the headers are static and built once, while the
// cycle sets run_date again for each copy and after each record read.
Piece run_date_field() { return date([] { return run_date; }); }
Piece run_time_field() { return time([] { return run_time; }); }
Piece page_field() { return num(3, [] { return REPORT_PAGE; }); }

// Every page header starts with the printer's custom string 1, 10 cpi and bold on.
std::vector<Piece> printer_start() {
    return {str(30, PC_.CUSTOM1), blanks(1), str(30, PC_.CPI_10), blanks(1), str(30, PC_.BOLDON)};
}

// A problem is in the period when reported less than REPORT_DAYS days ago (or later).
bool in_period() { return static_cast<double>(LONG{TRA.DATE}) > static_cast<double>(today()) - REPORT_DAYS; }

// These four read TRA at the moment a detail is printed, so one static detail serves record after
// record. With BLANK_ZERO a number or priority of 0 prints as blanks.
auto tra_date() { return date([] { return LONG{TRA.DATE}; }); }
auto tra_date_fix() { return date([] { return LONG{TRA.DATE_FIX}; }); }
auto tra_doc() { return num(6, [] { return LONG{TRA.DOC_NUMBER}; }, BLANK_ZERO); }
auto tra_priority() { return num(2, [] { return LONG{TRA.PRIORITY}; }, BLANK_ZERO); }

// The plan copies the layout but keeps only the addresses of the detail and, inside the layout, of
// the header and footer. Callers therefore pass static objects, which outlive the static plans.
ReportPlan problems_by_date(const Layout& layout, const Detail& detail, std::string_view location) {
    ReportPlan s;
    s.file = &decl::TRA;
    s.open_flag = &FILEOPEN_TRA;
    s.name = "TRACK";
    s.order = &TRA_Buffer::SUPER_KEY;
    s.read_location = location;
    // The comparison is strict: with REPORT_DAYS at 7, a problem reported 6 days ago is printed
    // and one reported exactly 7 days ago is not. Dates in the future pass too.
    s.selected = in_period;
    s.layout = layout;
    s.detail = &detail;
    s.header_date = &run_date;
    s.header_time = &run_time;
    return s;
}

ReportPlan tagged_problems(const Layout& layout, const Detail& detail, std::string_view location) {
    ReportPlan s = problems_by_date(layout, detail, location);
    // A null order makes the cycle walk tag list 1 instead of a key. The period test goes as well,
    // so a tagged problem is printed however old it is.
    s.order = nullptr;
    s.selected = nullptr;
    return s;
}

// ---- Assignments by date ---------------------------------------------------------
Detail assignments_header(std::string_view last_lines) {
    return Detail(join({printer_start(),
                        {lit("\n\n\r"), run_date_field(), blanks(14), lit("Assignments in Order of Assigned Date"),
                         blanks(16), run_time_field(), lit("\n\n\n\n\r"),
                         lit("Assigned  Priority  DOC   Code                    Problem\n\r"),
                         rules({8, 2, 8, 2, 4, 2, 4, 2, 48}), lit("\n\r"), str(30, PC_.BOLDOFF), lit(last_lines)}}));
}

// The problem text starts in column 33 on all four lines, under the last rule of the header: 8 + 4
// + 2 + 5 + 6 + 2 + 3 + 2 = 32 columns stand before it on the first line, 8 + 24 on the second, 8
// + 14 + 10 on the third. Changing one width means changing its neighbour.
const Detail& assignments_detail() {
    static const Detail d{
        tra_date(), blanks(4), tra_priority(), blanks(5), tra_doc(), blanks(2), str(3, TRA.TR_CODE), blanks(2),
        str(48, TRA.PROBLEM), lit("\n\r"),
        rule(8), blanks(24), str(48, TRA.PROBLEM2), lit("\n\r"),
        tra_date_fix(), lit("<---Date Fixed"), blanks(10), str(48, TRA.PROBLEM3), lit("\n\r"),
        blanks(32), str(48, TRA.PROBLEM4), lit("\r\n\n\r")};
    return d;
}

// The footer "PAGE nnn" after blanks, then CR LF CR, and FF CR unless the report has none.
Detail page_footer(int blanks_before, std::string_view word, bool leading_line, bool form_feed = true) {
    std::vector<Piece> p;
    if (leading_line) p.push_back(lit("\n\r"));
    p.push_back(blanks(blanks_before));
    p.push_back(lit(word));
    p.push_back(blanks(1));
    p.push_back(page_field());
    p.push_back(lit(form_feed ? "\r\n\r\f\r" : "\r\n\r"));
    return Detail(std::move(p));
}

const Detail& footer_page_37() {
    static const Detail d = page_footer(37, "PAGE", true);
    return d;
}

// ---- Problems and solutions ------------------------------------------------------
const Detail& problems_header() {
    static const Detail d(join({printer_start(),
                                {lit("\n\n\r"), run_date_field(), blanks(21), lit("Problems and Solutions"), blanks(22),
                                 run_time_field(), lit("\r\n\n\n\r")}}));
    return d;
}

// BOLDOFF stands here because problems_header leaves bold on, so the client line of the first
// problem on a page comes before bold is switched off. The rule of 11 lies under the document
// number: 7 + 1 + 22 + 8 = 38 columns precede both. Texts start after 19 columns, 8 + 2 + 7 + 2
// where a date leads the line.
const Detail& problems_detail() {
    static const Detail d{
        lit("Client:"), blanks(1), str(22, TRA.CLIENT_LN), blanks(8), lit("DOC #"), tra_doc(), lit("\n\r"),
        blanks(38), rule(11), str(30, PC_.BOLDOFF), lit("\n\n\r"),
        tra_date(), blanks(2), lit("(Start)"), blanks(2), str(48, TRA.PROBLEM), blanks(1), bar(), lit("<--Problem\n\r"),
        blanks(19), str(48, TRA.PROBLEM2), blanks(1), bar(), lit("\n\r"),
        blanks(19), str(48, TRA.PROBLEM3), blanks(1), bar(), lit("\n\r"),
        blanks(19), str(48, TRA.PROBLEM4), blanks(1), bar(), lit("\n\r"),
        rules({8, 11, 48}), lit("\n\r"),
        tra_date_fix(), blanks(2), lit("(Fixed)"), blanks(2), str(48, TRA.COMMENT1), blanks(1), bar(), lit("\n\r"),
        blanks(19), str(48, TRA.COMMENT2), blanks(1), bar(), lit("<--Solution\n\r"),
        blanks(19), str(48, TRA.COMMENT3), blanks(1), bar(), lit("\n\r"),
        blanks(19), str(48, TRA.COMMENT4), blanks(1), bar(), lit("\r\n\n\n\r")};
    return d;
}

const Detail& footer_page_36_lower() {
    static const Detail d = page_footer(36, "Page", false);
    return d;
}

// ---- Time totals -------------------------------------------------------------------
LONG group_date = 0;
// The two total details read these when they are printed, so a subtotal has to be printed before
// it is set back to 0.
long long subtotal = 0, grand_total = 0;
// Tells whether a group has been started in this copy. group_date alone cannot: it still holds the
// last date of the copy before, which may equal the first date of this one.
bool group_open = false;

const Detail& times_header() {
    static const Detail d(join(
        {printer_start(),
         {lit("\n\n\r"), run_date_field(), blanks(17), lit("Assignments in Order of Priority"), blanks(16),
          run_time_field(), lit("\n\n\n\r"),
          lit("Assigned  Fixed     Priority  DOC    TR Code      Client             Total Time\n\r"),
          rules({8, 2, 8, 2, 8, 2, 6, 1, 7, 2, 22, 1, 10}), str(30, PC_.BOLDOFF), lit("\r\n\n\r")}}));
    return d;
}

const Detail& times_group_start() {
    static const Detail d{lit("\r")};
    return d;
}

const Detail& times_detail() {
    static const Detail d{tra_date(), blanks(2), tra_date_fix(), blanks(4), tra_priority(), blanks(6), tra_doc(),
                          blanks(2), str(3, TRA.TR_CODE), blanks(5), str(22, TRA.CLIENT_LN), blanks(4),
                          num(4, [] { return LONG{TRA.TOTAL_TIME}; }, BLANK_ZERO), lit("\r\n\r")};
    return d;
}

// The amount ends in column 76, as in the other two details: 56 + 10 + 5 + 5 here, 55 + 12 + 4 + 5
// for the grand total, and 72 + 4 for a single problem.
const Detail& times_subtotal() {
    static const Detail d{blanks(68), rule(10), lit("\n\r"), blanks(56), lit("Sub Total:"), blanks(5),
                          num(5, [] { return subtotal; }), lit("\r\n\n\r")};
    return d;
}

const Detail& times_grand_total() {
    static const Detail d{blanks(68), rule(10), lit("\n\r"), blanks(55), lit("Grand Total:"), blanks(4),
                          num(5, [] { return grand_total; }), lit("\r\n\n\n\r")};
    return d;
}

// ---- The administrator's backlog ----------------------------------------------------
const Detail& backlog_header() {
    static const Detail d(join({printer_start(),
                                {lit("\n\n\r"), run_date_field(), blanks(17), lit("Administrator's NOT Completed"),
                                 blanks(18), run_time_field(), lit("\n\r"), blanks(33), lit("to do List\r\n\n\n\r")}}));
    return d;
}

// The upper part is data from TRA; from NOTES down it is an empty ruled form to be filled in by
// hand. Each label is padded to 14 characters so that the bars line up in column 15.
const Detail& backlog_detail() {
    static const Detail d{
        lit("DOC           : #"), tra_doc(), blanks(2), lit("LAN Name:"), blanks(1), str(12, TRA.LAN_NAME), lit("\n\r"),
        lit("Client        :"), blanks(1), str(22, TRA.CLIENT_LN), blanks(2), lit("Phone:"), blanks(1),
        str(10, TRA.CLIENTPH), lit("\n\r"),
        lit("Location      :"), blanks(1), str(20, TRA.CLIENTLOC), lit("\n\r"),
        lit("Date Reported :"), blanks(1), tra_date(), lit("\n\r"),
        lit("Problem       "), bar(), blanks(1), str(48, TRA.PROBLEM), lit("\n\r"),
        blanks(14), bar(), blanks(1), str(48, TRA.PROBLEM2), lit("\n\r"),
        blanks(14), bar(), blanks(1), str(48, TRA.PROBLEM3), lit("\n\r"),
        blanks(14), bar(), blanks(1), str(48, TRA.PROBLEM4), lit("\n\n\r"),
        lit("NOTES"), rule(6), lit(">"), blanks(2), bar(), blanks(1), rule(48), lit("\n\r"),
        blanks(14), bar(), lit("\n\r"),
        lit("(How Problem  "), bar(), blanks(1), rule(48), lit("\n\r"),
        blanks(1), lit("was Resolved,"), bar(), lit("\n\r"),
        blanks(1), lit("Special Conc-"), bar(), blanks(1), rule(48), lit("\n\r"),
        blanks(1), lit("iderations,  "), bar(), lit("\n\r"),
        blanks(1), lit("etc.)        "), bar(), blanks(1), rule(48), lit("\n\r"),
        double_rule(75), lit("\r\n\n\r")};
    return d;
}

// ---- Trouble codes, clients, the catalogue ------------------------------------------
Detail listing_header(std::string_view title, int before, int after, std::string_view caption,
                      std::initializer_list<int> rule_runs) {
    // The caller picks the blanks around the title so that the time starts in column 74: 8 + 19 +
    // 25 + 21 = 73 for the trouble codes and 8 + 19 + 27 + 19 = 73 for the clients.
    return Detail(join({printer_start(),
                        {lit("\n\r"), run_date_field(), blanks(before), lit(title), blanks(after), run_time_field(),
                         lit("\n\n\n\n\r"), lit(caption), lit("\n\r"), rules(rule_runs), str(30, PC_.BOLDOFF),
                         lit("\r\n\r")}}));
}

const Detail& footer_page_36() {
    static const Detail d = page_footer(36, "PAGE", true);
    return d;
}

// No selection is set, so the whole file is printed in the order of the key. The flag, the key and
// the detail are kept by address and must outlive the plan.
ReportPlan listing(const FileDecl& f, BYTE& flag, std::string_view name, const Key& order,
                   std::string_view location, const Layout& layout, const Detail& detail) {
    ReportPlan s;
    s.file = &f;
    s.open_flag = &flag;
    s.name = name;
    s.order = &order;
    s.read_location = location;
    s.layout = layout;
    s.detail = &detail;
    s.header_date = &run_date;
    s.header_time = &run_time;
    return s;
}

}  // namespace

void RPTDATE() {
    static const Detail header = assignments_header("\r\n\n\r");
    static const ReportPlan plan =
        problems_by_date({47, &header, &footer_page_37()}, assignments_detail(), "KOVA34/178");
    run_report(plan);
}

// The header ends with four line feeds where RPTDATE has two, and the page length is lower by the
// same two, 45 against 47. The two numbers have to be changed together.
void RPTDATET() {
    static const Detail header = assignments_header("\r\n\n\n\n\r");
    static const ReportPlan plan =
        tagged_problems({45, &header, &footer_page_37()}, assignments_detail(), "KOVA06/192");
    run_report(plan);
}

void RPTPROB() {
    static const ReportPlan plan =
        problems_by_date({53, &problems_header(), &footer_page_36_lower()}, problems_detail(), "KOVA35/190");
    run_report(plan);
}

void RPTPROBT() {
    static const ReportPlan plan =
        tagged_problems({53, &problems_header(), &footer_page_36_lower()}, problems_detail(), "KOVA07/204");
    run_report(plan);
}

// Groups neighbouring records of equal date. Times of 10 and 20 on one date and 5 on the next give
// the subtotals 30 and 5 and the grand total 35. A date that came back later in the key order
// would open a second group.
void TTAKEN() {
    static const ReportPlan plan = [] {
        ReportPlan s = problems_by_date({49, &times_header(), &footer_page_37()}, times_detail(), "KOVA30/195");
        // Runs at the start of each copy, so a second copy does not add to the totals of the
        // first. group_date needs no reset, as a closed group makes the first record start a new
        // one.
        s.start = [](Report&) {
            grand_total = 0;
            subtotal = 0;
            group_open = false;
        };
        // A new date closes the group before it with its subtotal.
        s.print_record = [](Report& r) {
            const LONG d = TRA.DATE;
            if (!group_open || d != group_date) {
                if (group_open) r.print(times_subtotal());
                subtotal = 0;
                r.print(times_group_start());
                group_date = d;
                group_open = true;
            }
            r.print(times_detail());
            subtotal += LONG{TRA.TOTAL_TIME};
            grand_total += LONG{TRA.TOTAL_TIME};
        };
        // The last group has no later date to close it, so its subtotal is printed here. This also
        // runs after a cancel, with the sums so far, and when no record was printed, with both
        // totals at 0.
        s.finish = [](Report& r) {
            r.print(times_subtotal());
            r.print(times_grand_total());
        };
        return s;
    }();
    run_report(plan);
}

void ADMBLOG() {
    static const ReportPlan plan = [] {
        ReportPlan s;
        s.file = &decl::TRA;
        s.open_flag = &FILEOPEN_TRA;
        s.name = "TRACK";
        s.order = &TRA_Buffer::SUPER_KEY;
        s.read_location = "KOVA38/192";
        // Unfixed problems assigned to the administrator (the form keeps
        // the first 15 characters of his full name in REASSIGN).
        s.selected = [] {
            // The name is cut to the size of REASSIGN, or a longer one could never be equal. It is
            // read for each record, so the static plan follows a name newly chosen in GADM.
            return TRA.FIXED == "NO" && TRA.REASSIGN == ADMIN_NAME.view().substr(0, TRA.REASSIGN.size());
        };
        static const Detail footer = page_footer(36, "Page", false);
        s.layout = {52, &backlog_header(), &footer};
        s.detail = &backlog_detail();
        // The report runs for the name chosen before when the prompt is left with Esc.
        s.before_destination = [] {
            // ACTION is saved and put back around the prompt, so that the way the user left it has
            // no effect on the steps that follow.
            const SHORT action = ACTION;
            GADM();
            ACTION = action;
        };
        s.header_date = &run_date;
        s.header_time = &run_time;
        return s;
    }();
    run_report(plan);
}

void TRCODRPT() {
    static const Detail header = listing_header("TR Code / TR Descriptions", 19, 21,
                                                "TR Code           TR Description", {7, 4, 30});
    static const Detail detail{str(3, TRC.TRCODE), blanks(8), str(30, TRC.TRDESCRIBE), lit("\r\n\r")};
    static const ReportPlan plan = listing(decl::TRC, FILEOPEN_TRC, "TRCODE", TRC_Buffer::TRCODE_KEY,
                                           "KOVA08/168", {50, &header, &footer_page_36()}, detail);
    run_report(plan);
}

void CLIENTSR() {
    static const Detail header =
        listing_header("Administrator Customer List", 19, 19,
                       "Client Name               Location        Station     Phone", {22, 2, 20, 2, 10, 2, 10});
    static const Detail detail{str(22, CLI.CLIENTFN), blanks(2), str(20, CLI.LOCATION), blanks(2),
                               str(10, CLI.MAIL_ST), blanks(2), str(10, CLI.PHONE), lit("\r\n\r")};
    static const ReportPlan plan = listing(decl::CLI, FILEOPEN_CLI, "CLIENTS", CLI_Buffer::LOCATE_KEY,
                                           "KOVA05/171", {50, &header, &footer_page_36()}, detail);
    run_report(plan);
}

void RPT_DESC() {
    // Has no run date or time, unlike listing_header, though the plan from listing still has the
    // cycle set both.
    static const Detail header(join(
        {printer_start(),
         {blanks(24), lit("Print Reports By Description\n\n\r"),
          lit("Description                        Path for Report Definition     Report Defn.\n\r"),
          lit("of Report                          Path for Database Definition   Dbase Defn.\n\r"),
          rules({34, 1, 30, 1, 12}), str(30, PC_.BOLDOFF), lit("\r\n\r")}}));
    // Each report takes two lines; the 35 blanks equal the description and its gap, 34 + 1, so the
    // data path stands under the report path.
    static const Detail detail{str(34, REP.DESCR), blanks(1), str(30, REP.RPT_PATH), blanks(1), str(12, REP.RPT_DEF),
                               lit("\n\r"), blanks(35), str(30, REP.DAT_PATH), blanks(1), str(12, REP.DATA_DEF),
                               lit("\r\n\n\r")};
    // The last argument leaves out the form feed, so this footer ends in line feeds only.
    static const Detail footer = page_footer(35, "PAGE", true, false);
    static const ReportPlan plan = listing(decl::REP, FILEOPEN_REP, "REPORTS", REP_Buffer::BY_DESCR, "KOVA24/167",
                                           {52, &header, &footer}, detail);
    run_report(plan);
}

}  // namespace kova
