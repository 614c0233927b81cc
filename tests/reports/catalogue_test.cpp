// The report catalogue: the table after DIRECT, the form's duplicate check,
// PRINT_RP running the site's writer as a real process with an argument
// vector, a writer that is missing; the tagged reports menu.
#include <sys/stat.h>

#include "golden_screen.h"
#include "printing/printing_fixture.h"
#include "reports_fixture.h"
#include "shell/shell.h"

namespace kova::test {
namespace {

class Catalogue : public ReportsTest {
protected:
    template <class Fn>
    bool runs_out(Fn&& fn) {
        try {
            fn();
        } catch (const platform::ScriptEnded&) {
            return true;
        }
        return false;
    }
    // A writer that records its arguments, one a line, in ARGS.TXT.
    std::string fake_writer() {
        const std::string path = dir + "/writer.sh";
        write_file_bytes(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + dir + "/ARGS.TXT\"\n");
        chmod(path.c_str(), 0755);
        return path;
    }
};

TEST_F(Catalogue, TheTableListsTheCatalogueAndAltPRunsTheWriterWithAnArgumentVector) {
    add_catalogue();
    EnvSet writer("KOVA_REPORT_WRITER", fake_writer().c_str());
    term.type("F").key(key::ENTER);   // DIRECT: the writer's output to a file
    ASSERT_TRUE(runs_out(SHO_RPTS));
    EXPECT_TRUE(golden_screen(term.grid(), "sho_rpts_table"));
    EXPECT_EQ(REPORT_DEVICE, "F");

    // The first row in description order: CLIENT PHONES, without a report path.
    term.clear_script();
    h.clear_typeahead();
    term.type("F").key(key::ENTER).key(key::alt('P')).key(key::ESC);
    run(SHO_RPTS);
    EXPECT_EQ(file_bytes(dir + "/ARGS.TXT"), "phones.rpt\n/srv/data/clients.dd\nO=F\n");

    // The writer's arguments are never a shell's: a catalogue record full of
    // shell syntax reaches the writer as it is.
    {
        Open o(decl::REP, FILEOPEN_REP, "REPORTS");
        REP.clear();
        REP.DESCR = "AAA";
        REP.RPT_PATH = "$(touch PWNED);";
        REP.RPT_DEF = "x y.rpt";
        file(decl::REP).add();
        ASSERT_EQ(errorcode(), 0);
    }
    term.type("P").key(key::ENTER).key(key::alt('P')).key(key::ESC);
    run(SHO_RPTS);
    EXPECT_EQ(file_bytes(dir + "/ARGS.TXT"), "$(touch PWNED);x y.rpt\n\nO=P\n");
    EXPECT_FALSE(std::filesystem::exists(dir + "/PWNED"));
}

TEST_F(Catalogue, AMissingWriterGivesAClearMessage) {
    add_catalogue();
    EnvSet writer("KOVA_REPORT_WRITER", (dir + "/no-such-writer").c_str());
    term.type("F").key(key::ENTER).key(key::alt('P'));
    ASSERT_TRUE(runs_out(SHO_RPTS));
    EXPECT_NE(term.dump().find("Cannot run the report writer " + dir + "/no-such-writer: not found"),
              std::string::npos)
        << term.dump();
    term.clear_script();
    h.clear_typeahead();
    EnvSet none("KOVA_REPORT_WRITER", nullptr);
    REP.clear();
    REP.RPT_DEF = "a.rpt";
    EXPECT_EQ(report_writer_command(), (std::vector<std::string>{"rrun", "a.rpt", "", "O=F"}));
}

TEST_F(Catalogue, TheFormRefusesADescriptionThatExistsInAnyLetterCase) {
    add_catalogue();
    ACTION = act::ADD;
    REP.clear();
    term.key(key::ENTER);   // the hidden first stop
    term.type("client phones").key(key::ENTER);
    ASSERT_TRUE(runs_out(UPD_RPTS));
    EXPECT_NE(term.dump().find("Creates Duplicate Entry!"), std::string::npos) << term.dump();
    EXPECT_EQ(REP.DESCR.str(), "CLIENT PHONES") << "kept in capitals";
}

TEST_F(Catalogue, TheTaggedReportsMenuRunsTheReportsOverTheTaggedProblems) {
    data_set();
    tag({ids[4], ids[1]});
    ASSERT_TRUE(runs_out(RUNRPT1));
    EXPECT_TRUE(golden_screen(term.grid(), "runrpt1_menu"));
    term.clear_script();
    h.clear_typeahead();
    term.key(key::DOWN).key(key::ENTER);   // Problems / Fixes
    to_disk("TAGGED.TXT");
    term.key(key::ESC);
    run(RUNRPT1);
    const std::string out = file_bytes(dir + "/TAGGED.TXT");
    EXPECT_NE(out.find("DOC #   102"), std::string::npos);
    EXPECT_NE(out.find("DOC #   105"), std::string::npos);
    EXPECT_EQ(out.find("DOC #   101"), std::string::npos);
    EXPECT_LT(out.find("DOC #   102"), out.find("DOC #   105")) << "tag order";

    // No tags: an empty report.
    NEWTAG_(1);
    term.key(key::ENTER);
    to_disk("TAGGED.TXT");
    term.key(key::ESC);
    run(RUNRPT1);
    const std::string empty = file_bytes(dir + "/TAGGED.TXT");
    EXPECT_EQ(empty.find("<---Date Fixed"), std::string::npos);
    EXPECT_NE(empty.find("PAGE   1"), std::string::npos);
}

}  // namespace
}  // namespace kova::test
