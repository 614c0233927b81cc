// Every report to a disk file and to the screen for the fixed data set,
// compared byte for byte with the checked-in golden files.
#include "reports_fixture.h"

namespace kova::test {
namespace {

class GoldenReports : public ReportsTest {};

struct Case {
    const char* name;
    void (*report)();
    double days;
};

void admblog_for_bob() {
    ADMIN_NAME = "Bob Roe";
    ADMBLOG();
}

const Case cases[] = {
    {"rptdate", RPTDATE, 7},   {"rptprob", RPTPROB, 7},   {"rptdatet", RPTDATET, 0}, {"rptprobt", RPTPROBT, 0},
    {"ttaken", TTAKEN, 7},     {"admblog", admblog_for_bob, 0}, {"trcodrpt", TRCODRPT, 0},
    {"clientsr", CLIENTSR, 0}, {"rpt_desc", RPT_DESC, 0},
};

TEST_F(GoldenReports, EveryReportToADiskFileAndToTheScreenIsByteExact) {
    data_set();
    add_catalogue();
    tag({ids[3], ids[0], ids[4]});   // tag order is value order: the record numbers
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        REPORT_DAYS = c.days;
        if (c.report == admblog_for_bob) term.key(key::ESC);   // GADM: keep the name chosen before
        const std::string disk = disk_report(c.report);
        expect_report_golden(std::string(c.name) + ".disk.txt", disk);
        EXPECT_EQ(disk.find('\0'), std::string::npos) << "printer strings leave no zero bytes in a file";
        EXPECT_EQ(Mem.Device.str(), "OUT.TXT") << "the destination is kept as chosen, without the +";
        EXPECT_EQ(ACTION, 0);

        REPORT_DAYS = c.days;
        if (c.report == admblog_for_bob) term.key(key::ESC);
        const std::string screen = screen_report(c.report);
        expect_report_golden(std::string(c.name) + ".screen.txt", screen);
    }
}

}  // namespace
}  // namespace kova::test
