// kova-admin export and import as real programs on real data directories:
// the round trip of a whole site (CSV and JSON Lines) byte for byte and
// record image for record image, the bad rows that stop an import with
// nothing written, a station running meanwhile (a real second process), and
// files that cannot take an import.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "csv.h"
#include "e2e/pty_driver.h"
#include "e2e/run_process.h"
#include "e2e/station_process.h"
#include "model/declarations.h"
#include "records/dates.h"
#include "records/store.h"
#include "site_fixture.h"

namespace fs = std::filesystem;
using namespace kova;

namespace {

// The files of an export directory by name, and their bytes.
std::map<std::string, std::string> export_dir(const std::string& dir) {
    // The iterator does not descend into subdirectories, and the map sorts by file name, so two
    // exports can be compared name by name whatever order the file system lists them in. slurp
    // reads in binary mode, which keeps CR LF and NUL bytes as they are.
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out[e.path().filename().string()] = slurp(e.path().string());
    return out;
}


// Gives each test a temporary directory with three paths in it. Only empty exists after SetUp;
// site is made by make_rich_site or by the test itself, and out appears when an export writes to
// it. The fixture does not set the data directory: that is state of the whole process, moved by
// helpers such as records_of, so a test sets it before it calls file() or open_for_writing().
class Transfer : public ::testing::Test {
protected:
    // Must stay above the three paths: members are initialised in the order of their declaration,
    // and the paths are built from tmp.
    TempDir tmp;
    std::string site = tmp / "site";
    std::string empty = tmp / "empty";
    std::string out = tmp / "out";
    void SetUp() override { fs::create_directories(empty); }
};

// ------------------------------------------------------------ round trip

TEST_F(Transfer, ASiteExportedAndImportedIntoAnEmptySiteIsTheSameByteForByte) {
    make_rich_site(site);
    // Each format gets its own TempDir, because an import fills only empty or missing data files
    // and the second pass would otherwise meet the copy left by the first.
    for (const char* format : {"--csv", "--json"}) {
        SCOPED_TRACE(format);
        TempDir t;
        const std::string first = t / "first", second = t / "second", copy = t / "copy";
        fs::create_directories(copy);
        Outcome e = admin({"export", site, format, "--out", first});
        ASSERT_EQ(e.code, 0) << e.err;
        Outcome i = admin({"import", copy, format, "--from", first});
        ASSERT_EQ(i.code, 0) << i.err;
        // The text looked for ends before the file extension, so the same check fits the CSV and
        // the JSON Lines run.
        EXPECT_NE(i.out.find("TRACK.dat     59 records <- " + first + "/TRACK"), std::string::npos) << i.out;
        Outcome again = admin({"export", copy, format, "--out", second});
        ASSERT_EQ(again.code, 0) << again.err;

        // Two exports are compared first: site to first, then the imported copy to second. Equal
        // bytes show that the import lost nothing an export can show.
        const auto a = export_dir(first), b = export_dir(second);
        EXPECT_EQ(a.size(), 7u);
        for (const auto& [name, bytes] : a) {
            ASSERT_TRUE(b.count(name)) << name;
            EXPECT_EQ(bytes, b.at(name)) << name;
        }
        // Equal exports would not reveal a value that both exports drop or alter alike, so the
        // stored record numbers, images and memos are compared as well.
        for (const FileDecl* d : all_files()) {
            const auto before = records_of(site, *d), after = records_of(copy, *d);
            // records_of gives an empty list for a missing file, and two empty lists are equal.
            // This check keeps the comparison below from passing on nothing.
            EXPECT_FALSE(before.empty()) << d->prefix;
            EXPECT_EQ(before, after) << d->prefix;
        }
        EXPECT_EQ(admin({"check", copy}).code, 0);
    }
}

// Pins down the outward form of an export: the header and its column order, which stream the
// summary goes to, and how dates, negative numbers and code page bytes are written.
TEST_F(Transfer, TheExportNamesEveryFieldAndWritesDatesAndTextAsSaid) {
    make_rich_site(site);
    Outcome csv = admin({"export", site, "TRACK", "--csv"});
    ASSERT_EQ(csv.code, 0) << csv.err;
    EXPECT_EQ(csv.out.substr(0, csv.out.find("\r\n")),
              "RECNO,LAN,LAN_NAME,DOC_NUMBER,DATE,DATE_DAY,TR_CODE,TRDESCRIBE,CLIENT_LN,CLIENTFN,CLIENTST,"
              "CLIENTLOC,CLIENTPH,PRIORITY,REASSIGN,DATE_FIX,DATE_FIX_DAY,TOTAL_TIME,FIXED,PROBLEM,PROBLEM2,"
              "PROBLEM3,PROBLEM4,COMMENT1,COMMENT2,COMMENT3,COMMENT4,MEMO");
    // The rows themselves take standard output here, so the summary line has to be on standard
    // error, where it cannot end up among the data.
    EXPECT_NE(csv.err.find("TRACK.dat     59 records -> standard output"), std::string::npos) << csv.err;

    // The file is named by its prefix in small letters this time, where the CSV run above used
    // TRACK; both must lead to the same data file.
    Outcome json = admin({"export", site, "tra", "--json"});
    ASSERT_EQ(json.code, 0) << json.err;
    std::istringstream lines(json.out);
    std::string line;
    std::map<LONG, nlohmann::json> rows;
    // JSON Lines has one object on each line, so each line is parsed by itself. Keying the rows by
    // RECNO lets the checks below ask for a record by its number in the store.
    while (std::getline(lines, line)) {
        auto row = nlohmann::json::parse(line);
        rows[row["RECNO"].get<LONG>()] = row;
    }
    ASSERT_EQ(rows.size(), 59u);   // the demo's 60, one added, two deleted
    EXPECT_FALSE(rows.count(3));   // deleted: the numbers are the store's
    const auto& first = rows.at(1);
    // DATE and DATE_DAY are two forms of one day. The expected ISO text is worked out from the day
    // number, so the check does not depend on which dates the demo holds.
    const LONG day = first["DATE_DAY"].get<LONG>();
    const Ymd ymd = ymd_from_date(day);
    char iso[16];
    std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", ymd.year, ymd.month, ymd.day);
    EXPECT_EQ(first["DATE"], iso);
    // The map is ordered by record number, so its last row is record 61, which make_rich_site
    // added after the demo's 60. That record was cleared and never given a date, hence the empty
    // DATE and the day number 0.
    const auto& odd = rows.rbegin()->second;   // the problem with every byte value
    EXPECT_EQ(odd["DATE"], "");
    EXPECT_EQ(odd["DATE_DAY"], 0);
    EXPECT_EQ(odd["PRIORITY"], -3);
    // PROBLEM holds bytes 0 to 47. Byte 0 stays one byte and byte 1 becomes three in UTF-8, so
    // four bytes cover both, and the expected string needs its explicit length because it begins
    // with a NUL. PROBLEM3 starts at byte 96: bytes 96 to 126 are 31 single-byte characters, so
    // byte 127 is found at offset 31, and the nine bytes from there are one character of three
    // bytes and three of two.
    const std::string p = odd["PROBLEM"].get<std::string>();
    EXPECT_EQ(p.substr(0, 4), std::string("\0\xe2\x98\xba", 4));   // NUL, then the smiling face of byte 1
    // Bytes 96 to 143: ASCII, then the house of 127, then 0x80.. as C cedilla, u and e.
    EXPECT_EQ(odd["PROBLEM3"].get<std::string>().substr(31, 9), "\xe2\x8c\x82\xc3\x87\xc3\xbc\xc3\xa9");
    // The stored byte 0x84 takes two bytes in UTF-8, so the 25 bytes compared are 19 up to the
    // space after the semicolon, 2 for the umlaut and 4 for "berg".
    EXPECT_EQ(rows.at(5)["MEMO"].get<std::string>().substr(0, 25), "Called back twice; \xc3\xa4" "berg");
}

TEST_F(Transfer, RecordNumbersAndDeletedGapsAreKept) {
    make_rich_site(site);
    ASSERT_EQ(admin({"export", site, "--csv", "--out", out}).code, 0);
    ASSERT_EQ(admin({"import", empty, "--csv", "--from", out}).code, 0);
    std::vector<LONG> numbers;
    // The order matters as much as the values, since the checks below go by position. With 3 and
    // 10 gone the numbers run 1, 2, 4, 5, 6, 7, 8, 9, 11, which puts 4 at index 2 and 11 at index
    // 8.
    for (const Stored& s : records_of(empty, decl::TRA)) numbers.push_back(s.recno);
    ASSERT_EQ(numbers.size(), 59u);
    EXPECT_EQ(numbers[0], 1);
    EXPECT_EQ(numbers[2], 4);   // 3 and 10 were deleted
    EXPECT_EQ(numbers[8], 11);
    EXPECT_EQ(numbers.back(), 61);
    // make_rich_site adds three tag records and deletes the second, so 1 and 3 must come back and
    // 3 must not move down to 2.
    std::vector<LONG> tags;
    for (const Stored& s : records_of(empty, decl::TF_)) tags.push_back(s.recno);
    EXPECT_EQ(tags, (std::vector<LONG>{1, 3}));
}

// ---------------------------------------------------------------- bad rows

// A CSV export edited as a user would in a spreadsheet: one cell changed.
struct CsvFile {
    // rows[n - 1] is line n of the file as long as no earlier record has a line break inside a
    // field. The tests rely on this when they expect an error at the line they edited.
    std::vector<std::vector<std::string>> rows;   // header first
    explicit CsvFile(const std::string& path) {
        // The unique_ptr closes the file when the constructor ends; the reader is only lent the
        // handle and is used up before that.
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
        admin::CsvReader r(f.get());
        std::vector<std::string> fields;
        while (r.next(fields) == admin::CsvReader::Result::record) rows.push_back(fields);
    }
    // Looks the name up in the header as it now stands, so a column that an edit has renamed is no
    // longer found under its old name. An unknown name marks the test as failed and gives column
    // 0, so the test still runs on to its end.
    std::size_t column(const std::string& name) const {
        for (std::size_t i = 0; i < rows[0].size(); ++i)
            if (rows[0][i] == name) return i;
        ADD_FAILURE() << "no column " << name;
        return 0;
    }
    void set(std::size_t line, const std::string& name, const std::string& value) {
        rows.at(line - 1).at(column(name)) = value;
    }
    // raw: text put into the file as it stands, in place of the cell (broken quoting).
    void write(const std::string& path, const std::string& raw = "") const {
        // The CSV writer quotes whatever needs it, so broken quoting cannot be made through a
        // cell. A cell is set to the plain marker @RAW@ instead, and its five characters are
        // swapped for raw once the text is built. When raw is given, some cell must hold the
        // marker, or replace throws on the failed find.
        std::string text;
        for (const auto& r : rows) admin::csv_append_record(text, r);
        if (!raw.empty()) text.replace(text.find("@RAW@"), 5, raw);
        spit(path, text);
    }
};

// A record number far above the others (a hand-made input) is reached at
// once, not by a walk over the numbers between; an import's file gives new
// records the numbers above the highest it imported (an export does not
// carry the number that would come next).
TEST_F(Transfer, AWideGapIsPassedOverAtOnceAndNewRecordsComeAboveTheHighestImported) {
    make_rich_site(site);
    ASSERT_EQ(admin({"export", site, "--csv", "--out", out}).code, 0);
    const std::string path = out + "/TRACK.csv";
    {
        CsvFile f(path);
        ASSERT_EQ(f.rows.size(), 60u);
        f.set(60, "RECNO", "2000000000");
        f.set(59, "RECNO", "1000000000");
        f.write(path);
    }
    Outcome r = admin({"import", empty, "--csv", "--from", out});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<Stored> got = records_of(empty, decl::TRA), want = records_of(site, decl::TRA);
    ASSERT_EQ(got.size(), want.size());
    // The last two records differ from the site's in their numbers, so this loop stops before them
    // and the last one is compared by image alone.
    for (std::size_t i = 0; i + 2 < got.size(); ++i) EXPECT_EQ(got[i], want[i]);
    EXPECT_EQ(got[got.size() - 2].recno, 1000000000);
    EXPECT_EQ(got.back().recno, 2000000000);
    EXPECT_EQ(got.back().image, want.back().image);
    // The next number is one above the highest imported: 2000000001 here, and 4 for the tag file,
    // whose records are 1 and 3.
    EXPECT_EQ(next_number_of(empty, decl::TRA), 2000000001);
    EXPECT_EQ(next_number_of(empty, decl::TF_), 4);
    set_data_directory("");
    EXPECT_EQ(admin({"check", empty}).code, 0);
}

TEST_F(Transfer, ABadRowIsReportedAsFileLineFieldAndReasonAndNothingIsImported) {
    make_rich_site(site);
    ASSERT_EQ(admin({"export", site, "--csv", "--out", out}).code, 0);
    // One way to spoil a single file of a good export: stem names the file, edit changes it, and
    // line, field and reason are what the import must then report. reason may be just a part of
    // the message.
    struct Case {
        const char* what;
        std::string stem;
        std::function<void(CsvFile&)> edit;
        std::string raw;   // the cell set to @RAW@ becomes this text
        long line;
        std::string field, reason;
    };
    const Case cases[] = {
        {"wrong type", "TRACK", [](CsvFile& f) { f.set(4, "PRIORITY", "high"); }, "", 4, "PRIORITY",
         "'high' is not a whole number"},
        {"number too large", "SERVER", [](CsvFile& f) { f.set(2, "LAN_NUM", "99999999999"); }, "", 2, "LAN_NUM",
         "99999999999 is out of range (-2147483648 to 2147483647)"},
        {"short number out of range", "TagFile_", [](CsvFile& f) { f.set(3, "TBL", "40000"); }, "", 3, "TBL",
         "out of range (-32768 to 32767)"},
        {"empty number", "TRACK", [](CsvFile& f) { f.set(6, "TOTAL_TIME", ""); }, "", 6, "TOTAL_TIME",
         "empty; a whole number is needed"},
        {"too long", "TRCODE", [](CsvFile& f) { f.set(3, "TRCODE", "ABCD"); }, "", 3, "TRCODE",
         "too long: 4 characters, at most 3"},
        {"too long in code page bytes", "CLIENTS", [](CsvFile& f) { f.set(2, "PHONE", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
                                                                                        "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"); },
         "", 2, "PHONE", "too long: 11 characters, at most 10"},
        {"bad date", "TRACK", [](CsvFile& f) { f.set(5, "DATE", "2026-02-30"); f.set(5, "DATE_DAY", ""); }, "", 5,
         "DATE", "'2026-02-30' is not a date YYYY-MM-DD"},
        {"date not in ISO form", "TRACK", [](CsvFile& f) { f.set(5, "DATE_FIX", "08/31/26"); }, "", 5, "DATE_FIX",
         "is not a date YYYY-MM-DD"},
        {"day number out of range", "TRACK", [](CsvFile& f) { f.set(7, "DATE", ""); f.set(7, "DATE_DAY", "200000"); },
         "", 7, "DATE_DAY", "200000 is not a day number from 4 to 109211"},
        {"date and day disagree", "TRACK", [](CsvFile& f) { f.set(2, "DATE_DAY", "4"); }, "", 2, "DATE",
         "but DATE_DAY says 4"},
        {"bad choice", "CLIENTS", [](CsvFile& f) { f.set(3, "ADDMINISTR", "MAY"); }, "", 3, "ADDMINISTR",
         "'MAY' is not one of YES, NO (or empty)"},
        {"choice in small letters", "TRACK", [](CsvFile& f) { f.set(8, "FIXED", "yes"); }, "", 8, "FIXED",
         "is not one of YES, NO"},
        {"duplicate unique key", "TRACK", [](CsvFile& f) { f.set(9, "DOC_NUMBER", f.rows[1][f.column("DOC_NUMBER")]); },
         "", 9, "DOC_NUMBER", "the same value as line 2 (the key DOC_KEY allows no two records alike)"},
        {"duplicate key of two fields, in other case", "SERVER",
         [](CsvFile& f) {
             f.set(3, "LAN_NUM", f.rows[1][f.column("LAN_NUM")]);
             std::string name = f.rows[1][f.column("LANNAME")];
             for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
             f.set(3, "LANNAME", name);
         },
         "", 3, "LAN_NUM+LANNAME", "the same value as line 2"},
        {"record numbers not rising", "TRACK", [](CsvFile& f) { f.set(4, "RECNO", "2"); }, "", 4, "RECNO",
         "2 is not above 2, the record number of line 3"},
        {"record number 0", "TRCODE", [](CsvFile& f) { f.set(2, "RECNO", "0"); }, "", 2, "RECNO", "out of range"},
        {"character outside the code page", "CLIENTS", [](CsvFile& f) { f.set(4, "LOCATION", "Room \xe2\x82\xac"); },
         "", 4, "LOCATION", "the character U+20AC"},
        {"not UTF-8", "CLIENTS", [](CsvFile& f) { f.set(4, "LOCATION", "Room \xff"); }, "", 4, "LOCATION",
         "not valid UTF-8"},
        {"wrong column header", "TRACK", [](CsvFile& f) { f.rows[0][f.column("PRIORITY")] = "PRIO"; }, "", 1, "PRIO",
         "not a column of TRACK"},
        {"column missing", "SERVER", [](CsvFile& f) { for (auto& r : f.rows) r.pop_back(); }, "", 1, "LANNAME",
         "missing from the header"},
        {"column twice", "SERVER", [](CsvFile& f) { f.rows[0][1] = "LANNAME"; }, "", 1, "LANNAME",
         "named twice in the header"},
        {"a field too many", "TRCODE", [](CsvFile& f) { f.rows[4].push_back("extra"); }, "", 5, "(row)",
         "4 fields, but the header has 3"},
        {"quote inside an unquoted field", "TRACK", [](CsvFile& f) { f.set(6, "PROBLEM", "@RAW@"); }, "Keys \"stick",
         6, "(CSV)", "a quote inside an unquoted field"},
        {"quote never closed", "TRACK", [](CsvFile& f) { f.set(60, "COMMENT4", "@RAW@"); }, "\"open", 60, "(CSV)",
         "a quoted field is not closed before the end of the input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir t;
        const std::string in = t / "in", target = t / "target";
        fs::create_directories(target);
        // Copies the whole good export, so the six other files are fit to import. That none of
        // them reaches the target shows that one bad row stops the entire import.
        fs::copy(out, in);
        const std::string path = in + "/" + c.stem + ".csv";
        CsvFile f(path);
        c.edit(f);
        f.write(path, c.raw);
        Outcome r = admin({"import", target, "--csv", "--from", in});
        EXPECT_EQ(r.code, 1);
        const std::string want = path + ":" + std::to_string(c.line) + ": " + c.field + ": ";
        // The reason is searched for from this position on, so it cannot be matched by a message
        // that stands before the expected file, line and field.
        const auto at = r.err.find(want);
        ASSERT_NE(at, std::string::npos) << "wanted " << want << "\n" << r.err;
        EXPECT_NE(r.err.find(c.reason, at), std::string::npos) << r.err;
        // The count must be exactly one: a single bad cell may not make other rows count as bad.
        EXPECT_NE(r.err.find("1 bad row; nothing imported"), std::string::npos) << r.err;
        // Even an empty data file would be found here, so the rows must be checked before the
        // first file is created.
        EXPECT_FALSE(any_data_file(target)) << "a data file was made";
        // The same file named alone, from its path, says the same.
        Outcome one = admin({"import", target, c.stem, "--csv", "--from", path});
        // With one file named, --from is the path of that file and not a directory, and the same
        // place must be reported.
        EXPECT_EQ(one.code, 1);
        EXPECT_NE(one.err.find(want), std::string::npos) << one.err;
        EXPECT_FALSE(any_data_file(target));
    }
}

TEST_F(Transfer, BadJsonRowsAreReportedToo) {
    make_rich_site(site);
    Outcome e = admin({"export", site, "SERVER", "--json"});
    ASSERT_EQ(e.code, 0);
    std::vector<std::string> lines;
    std::istringstream in(e.out);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 5u);
    struct Case {
        const char* what;
        // Works on ordered_json, which keeps the members in the order they were read, so the
        // spoiled line differs from the exported one only by the edit. When it is null, raw takes
        // the place of the line.
        std::function<void(nlohmann::ordered_json&)> edit;
        std::string raw;   // replaces the line when set
        std::string field, reason;
    };
    const Case cases[] = {
        {"a text for a number", [](auto& j) { j["LAN_NUM"] = "101"; }, "", "LAN_NUM", "a text; a whole number is needed"},
        {"a number for a text", [](auto& j) { j["LANNAME"] = 5; }, "", "LANNAME", "5 is a number; a text is needed"},
        {"a fraction", [](auto& j) { j["LAN_NUM"] = 2.5; }, "", "LAN_NUM", "2.5 is not a whole number"},
        {"null", [](auto& j) { j["LANNAME"] = nullptr; }, "", "LANNAME", "null; a text is needed"},
        {"unknown member", [](auto& j) { j["COLOUR"] = "red"; }, "", "COLOUR", "not a column of SERVER"},
        {"member missing", [](auto& j) { j.erase("LANNAME"); }, "", "LANNAME", "missing from the row"},
        {"too long", [](auto& j) { j["LANNAME"] = "THIRTEEN CHRS"; }, "", "LANNAME", "too long: 13 characters, at most 12"},
        {"broken JSON", nullptr, "{\"RECNO\": 3, \"LAN_NUM\": ", "(JSON)", "parse error"},
        {"not an object", nullptr, "[3, 103, \"SALES\"]", "(JSON)", "a row is one JSON object, not array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir t;
        const std::string target = t / "target", path = t / "SERVER.jsonl";
        fs::create_directories(target);
        std::string text;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::string l = lines[i];
            if (i == 2) {
                if (c.edit) {
                    auto j = nlohmann::ordered_json::parse(l);
                    c.edit(j);
                    l = j.dump();
                } else {
                    l = c.raw;
                }
            }
            text += l + "\n";
        }
        spit(path, text);
        // The file is named by its prefix here and by its full name in the piped run below; either
        // form must select SERVER.
        Outcome r = admin({"import", target, "SER", "--json", "--from", path});
        EXPECT_EQ(r.code, 1);
        const std::string want = path + ":3: " + c.field + ": ";
        const auto at = r.err.find(want);
        ASSERT_NE(at, std::string::npos) << "wanted " << want << "\n" << r.err;
        EXPECT_NE(r.err.find(c.reason, at), std::string::npos) << r.err;
        EXPECT_FALSE(any_data_file(target));
        // From standard input the same, named as such.
        Outcome piped = run({ADMIN, "import", target, "SERVER", "--json"}, text);
        EXPECT_EQ(piped.code, 1);
        EXPECT_NE(piped.err.find("(standard input):3: " + c.field + ": "), std::string::npos) << piped.err;
        EXPECT_FALSE(any_data_file(target));
    }
}

TEST_F(Transfer, EveryBadRowIsCountedAndTheFirstHundredShown) {
    std::string text = "RECNO,TRCODE,TRDESCRIBE\r\n";
    for (int i = 1; i <= 250; ++i) text += std::to_string(i) + ",TOOLONG,x\r\n";
    const std::string path = tmp / "TRCODE.csv";
    spit(path, text);
    Outcome r = admin({"import", empty, "TRCODE", "--csv", "--from", path});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(path + ":101: TRCODE: too long"), std::string::npos);
    EXPECT_EQ(r.err.find(path + ":102: "), std::string::npos);
    EXPECT_NE(r.err.find("150 more bad rows not shown"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("250 bad rows; nothing imported"), std::string::npos) << r.err;
    EXPECT_FALSE(any_data_file(empty));
}

// ------------------------------------------------------ sites that refuse

TEST_F(Transfer, AnImportIsRefusedWhileAStationHasAFileOpenAndRunsOnceItHasGone) {
    make_rich_site(site);
    ASSERT_EQ(admin({"export", site, "--json", "--out", out}).code, 0);
    // make_rich_site leaves the data directory at site, and file() works in the current one, so it
    // has to be moved before TRACK.dat is created. The file is closed again at once, so that the
    // station process alone holds it when the import starts.
    set_data_directory(empty);
    file(decl::TRA).create();
    file(decl::TRA).close();
    ASSERT_EQ(errorcode(), 0);
    {
        // Holds TRACK.dat open from a second process until the end of this block. The import
        // repeated after the block therefore runs with the station gone.
        StationHoldingFile station(empty, decl::TRA);
        ASSERT_TRUE(station.ok());
        Outcome r = admin({"import", empty, "--json", "--from", out});
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find("TRACK.dat is open at another station"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("nothing imported"), std::string::npos) << r.err;
        // Export goes on beside a station.
        Outcome e = admin({"export", site, "TRACK", "--csv", "--out", tmp / "while.csv"});
        EXPECT_EQ(e.code, 0) << e.err;
    }
    // One file in use must stop the import of all seven. records_of counts a missing file as
    // empty, so the next line checks separately that CLIENTS.dat was not even created.
    for (const FileDecl* d : all_files()) EXPECT_TRUE(records_of(empty, *d).empty()) << d->prefix;
    EXPECT_FALSE(fs::exists(empty + "/CLIENTS.dat"));
    Outcome r = admin({"import", empty, "--json", "--from", out});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(records_of(empty, decl::TRA), records_of(site, decl::TRA));
}

TEST_F(Transfer, AStationCannotOpenAFileWhileTheImportChecksAndFillsIt) {
    // A big input, so that the import is still at work when the station
    // tries, into an empty data file that is there from the start.
    set_data_directory(empty);
    file(decl::SER).create();
    file(decl::SER).close();
    ASSERT_EQ(errorcode(), 0);
    std::string text = "RECNO,LAN_NUM,LANNAME\r\n";
    // LANNAME is the same in every row, which the unique key permits because LAN_NUM differs each
    // time.
    for (int i = 1; i <= 100000; ++i) text += std::to_string(i) + "," + std::to_string(i) + ",LAN\r\n";
    const std::string path = tmp / "SERVER.csv";
    spit(path, text);
    // admin() returns only when the program has ended, so the import is started by hand here,
    // leaving this process free to try the file meanwhile.
    pid_t pid = fork();
    if (pid == 0) {
        execl(ADMIN.c_str(), ADMIN.c_str(), "import", empty.c_str(), "SERVER", "--csv", "--from", path.c_str(),
              static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit leaves the child without running the test program's
        // exit handlers, and 127 makes the check of the exit status fail.
        _exit(127);
    }
    // The import has the file exclusively until it ends: a station that
    // gets in finds it empty (the import has not begun) or whole.
    int refused = 0, status = 0;
    // With WNOHANG, waitpid returns 0 while the import is running. The call that ends the loop has
    // also collected the child and filled in status.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        file(decl::SER).open_shared();
        if (errorcode() == err::SHARING_VIOLATION) {
            ++refused;
        } else if (errorcode() == 0) {
            // An open that succeeds must show no records or all 100000; a number in between would
            // mean that a station can see a half-filled file.
            const LONG n = file(decl::SER).records();
            EXPECT_TRUE(n == 0 || n == 100000) << n;
            // Given back at once: a file kept open here would shut out the import under test.
            file(decl::SER).close();
        }
        // Clears the refusal before the next try. The pause after it leaves the import time in
        // which this process does not hold the file.
        CLRERR();
        usleep(20000);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Without one refusal the loop proves nothing: the import might have ended before the first
    // try.
    EXPECT_GT(refused, 0) << "the station was never kept out";
    EXPECT_EQ(records_of(empty, decl::SER).size(), 100000u);
}

// A station that has a file open for a moment (a look, a lookup) when the
// import begins is waited out, not taken for a running station.
TEST_F(Transfer, AStationsMomentaryOpenIsWaitedOut) {
    set_data_directory(empty);
    file(decl::SER).create();
    file(decl::SER).close();
    ASSERT_EQ(errorcode(), 0);
    const std::string path = tmp / "SERVER.csv";
    spit(path, "RECNO,LAN_NUM,LANNAME\r\n1,1,LAN\r\n2,2,LAN\r\n");
    // Held by pointer so that the thread below can end the station while the import is running.
    auto station = std::make_unique<StationHoldingFile>(empty, decl::SER);
    ASSERT_TRUE(station->ok());
    // admin() blocks this thread until the import is done, so another one has to let the station
    // go. The station is still there when the import begins and leaves after about 300 ms.
    std::thread leaves([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        station.reset();
    });
    Outcome r = admin({"import", empty, "SERVER", "--csv", "--from", path});
    // Joined before any check: the thread refers to the local station, and destroying a
    // std::thread that was not joined ends the whole program.
    leaves.join();
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(records_of(empty, decl::SER).size(), 2u);
}

TEST_F(Transfer, FilesThatCannotKeepTheRecordsAreRefusedAndNothingIsImported) {
    make_rich_site(site);
    ASSERT_EQ(admin({"export", site, "--csv", "--out", out}).code, 0);
    // A file that holds records.
    {
        TempDir t;
        const std::string target = t / "t";
        // A full demo site, so the import already stops at TRCODE, the first file it finds filled,
        // and TRACK must keep the records it had.
        ASSERT_EQ(admin({"demo", target}).code, 0);
        const auto before = records_of(target, decl::TRA);
        Outcome r = admin({"import", target, "--csv", "--from", out});
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find("TRCODE.dat holds 12 records: import fills only an empty or missing data file"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(records_of(target, decl::TRA), before);
    }
    // A file that once held records: it would give higher numbers. The
    // files filled before it (TRCODE) are emptied again.
    set_data_directory(empty);
    // Adding one record and deleting it leaves TRACK.dat with no records but with 2 as its next
    // number. It looks empty, yet it can no longer give a record the number 1, so the import has
    // to refuse it.
    DataFile& f = open_for_writing(decl::TRA);
    TRA.clear();
    TRA.DOC_NUMBER = 1;
    f.add();
    f.del();
    f.close();
    ASSERT_EQ(errorcode(), 0);
    Outcome r = admin({"import", empty, "--csv", "--from", out});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("TRACK.dat gives new records the numbers from 2 on"), std::string::npos) << r.err;
    // TRCODE is filled before TRACK is refused, so an empty result for every file shows that the
    // import took back what it had written.
    for (const FileDecl* d : all_files()) EXPECT_TRUE(records_of(empty, *d).empty()) << d->prefix;
    EXPECT_EQ(admin({"check", empty}).code, 0);
}

TEST_F(Transfer, WhatASpreadsheetMakesOfAnExportStillImports) {
    make_rich_site(site);
    ASSERT_EQ(admin({"export", site, "--csv", "--out", out}).code, 0);
    // Columns in another order, one date given only as ISO, one only as a
    // day number, bare LF line ends, and a tab typed into a text.
    CsvFile server(out + "/SERVER.csv");
    // Header and rows are swapped alike, giving LANNAME, LAN_NUM, RECNO. Each value stays under
    // its own column name, and the import must go by the names and not by position.
    for (auto& r : server.rows) std::swap(r[0], r[2]);
    server.write(out + "/SERVER.csv");
    CsvFile track(out + "/TRACK.csv");
    const std::string day = track.rows[1][track.column("DATE_DAY")];
    const std::string iso = track.rows[2][track.column("DATE")];
    track.set(2, "DATE", "");
    track.set(3, "DATE_DAY", "");
    track.set(4, "COMMENT4", "tab\there");
    std::string text;
    for (const auto& r : track.rows) admin::csv_append_record(text, r);
    // Each pass turns one CR LF into a bare LF, so the pairs run out and the loop ends.
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, "\n");
    spit(out + "/TRACK.csv", text);

    Outcome r = admin({"import", empty, "--csv", "--from", out});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(records_of(empty, decl::SER), records_of(site, decl::SER));
    const auto before = records_of(site, decl::TRA), after = records_of(empty, decl::TRA);
    ASSERT_EQ(after.size(), before.size());
    // Records 1 and 2 lost one form of their date and must still equal the originals. The third
    // had its COMMENT4 changed, so it is checked by that field further down.
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
    // The image is the record's memory as stored, so it can be read through TRA_Record. The
    // conversion to LONG gives std::to_string a plain integer to work with.
    EXPECT_EQ(std::to_string(LONG{reinterpret_cast<const TRA_Record*>(after[0].image.data())->DATE}), day);
    const TRA_Record& third = *reinterpret_cast<const TRA_Record*>(after[2].image.data());
    EXPECT_EQ(third.COMMENT4.str(), "tab\there");
    Outcome again = admin({"export", empty, "TRACK", "--json"});
    EXPECT_NE(again.out.find("\"DATE\":\"" + iso + "\""), std::string::npos);
}

TEST_F(Transfer, AnOutputFileIsReplacedOnlyByAWholeExport) {
    make_rich_site(site);
    ASSERT_EQ(admin({"export", site, "--csv", "--out", out}).code, 0);
    // Taken from the good first export, to be compared after the second one has failed on this
    // very file.
    const std::string before = slurp(out + "/CLIENTS.csv");
    // A data file that is not ours: the export of it fails half way through the files.
    spit(site + "/CLIENTS.dat", std::string(4096, 'x'));
    Outcome r = admin({"export", site, "--csv", "--out", out});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("CLIENTS.dat"), std::string::npos) << r.err;
    // The earlier CLIENTS.csv must survive the failed export unchanged, neither cut short nor
    // removed, and no temporary file may stay behind in the directory.
    EXPECT_EQ(slurp(out + "/CLIENTS.csv"), before);
    for (const auto& e : fs::directory_iterator(out))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    // The files before it were written again; what was done is said on stdout.
    EXPECT_NE(r.out.find("TRACK.dat     59 records -> " + out + "/TRACK.csv"), std::string::npos) << r.out;
}

// A run of kova-admin with standard error on a terminal (standard output to
// a file): what reached the terminal.
std::string on_a_terminal(const std::vector<std::string>& args, const std::string& stdout_path) {
    std::string slave;
    int master = test::open_pty_master(25, 80, slave);
    if (master < 0) return "(no pty)";
    pid_t pid = fork();
    if (pid == 0) {
        ::close(master);
        // Comes before the redirection: standard output is pointed at the file afterwards, so
        // standard error is what stays on the terminal.
        test::become_pty_child(slave);
        int fd = ::open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        // The pointers lead into ADMIN and args, which live until execv replaces the process.
        // execv needs the list to end with a null pointer.
        std::vector<char*> argv{const_cast<char*>(ADMIN.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    std::string seen;
    char buf[4096];
    // The terminal is read to its end before waitpid is called. The other way round, a child that
    // fills the terminal's buffer would wait for a reader while this process waits for the child.
    for (;;) {
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;   // EIO once the child has gone
        seen.append(buf, static_cast<std::size_t>(n));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ::close(master);
    return seen;
}

TEST_F(Transfer, ALongRunShowsItsCountOnATerminalAndNowhereElse) {
    set_data_directory(site);
    fs::create_directories(site);
    DataFile& f = open_for_writing(decl::TRA);
    f.stream();
    // 5000 records are enough to pass the first count, shown at 1024 rows. DOC_NUMBER has to
    // differ in each record because its key allows no two alike.
    for (LONG doc = 1; doc <= 5000; ++doc) {
        TRA.clear();
        TRA.DOC_NUMBER = doc;
        TRA.FIXED = "NO";
        f.add();
    }
    f.flush();
    f.close();
    ASSERT_EQ(errorcode(), 0);
    const std::string rows = tmp / "rows.csv";
    const std::string shown = on_a_terminal({"export", site, "TRACK", "--csv"}, rows);
    // The carriage return in front sends the cursor back to the start of the line, so each count
    // is written over the one before.
    EXPECT_NE(shown.find("\rTRACK: 1024 rows"), std::string::npos) << shown;
    EXPECT_NE(shown.find("TRACK.dat     5000 records -> standard output"), std::string::npos) << shown;
    const std::string written = slurp(rows);
    // One header line and 5000 rows. A count or summary line that strayed into standard output
    // would raise the number.
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 5001);
    const std::string imported = on_a_terminal({"import", empty, "TRACK", "--csv", "--from", rows}, tmp / "said");
    // An import goes over the rows twice, first to check them and then to write them, and each
    // pass shows a count of its own.
    EXPECT_NE(imported.find("\rTRACK: checking: 1024 rows"), std::string::npos) << imported;
    EXPECT_NE(imported.find("\rTRACK: writing: 1024 rows"), std::string::npos) << imported;
    EXPECT_EQ(records_of(empty, decl::TRA).size(), 5000u);
    // Not on a pipe or a file.
    Outcome plain = admin({"export", site, "TRACK", "--json"});
    // The summary speaks of "records", so the word "rows" in standard error could only come from
    // the running count.
    EXPECT_EQ(plain.err.find("rows"), std::string::npos) << plain.err;
}

// ------------------------------------------------------------ command line

TEST(TransferUsage, BadCommandLinesExitTwoAndWrongNamesOne) {
    TempDir t;
    fs::create_directories(t / "d");
    // code separates two kinds of failure: 2 when the command line itself is malformed, 1 when it
    // can be read but names something that cannot be used.
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string says;
    };
    // Directory d exists but is empty, so a case fails for the reason it names and not for a
    // missing directory. In the last case d is both target and source, which gives "no input in".
    const Case cases[] = {
        {{"export", t / "d"}, 2, "say --csv or --json"},
        {{"export", t / "d", "--csv", "--json"}, 2, "--csv and --json together"},
        {{"export", "--csv"}, 2, "the data directory DIR is missing"},
        {{"export", t / "d", "--csv", "--out"}, 2, "--out needs a PATH"},
        {{"import", t / "d", "--json", "--out", "x"}, 2, "unknown option '--out'"},
        {{"export", t / "d", "--csv"}, 1, "several files need --out DIRECTORY"},
        {{"export", t / "d", "PROBLEMS", "--csv"}, 1, "'PROBLEMS' is not a data file"},
        {{"import", t / "d", "--csv"}, 1, "reading standard input needs exactly one FILE named"},
        {{"import", t / "d", "--csv", "--from", t / "nowhere"}, 1, "name exactly one FILE"},
        {{"import", t / "nowhere", "TRA", "--csv"}, 1, "nowhere"},
        {{"import", t / "d", "--csv", "--from", t / "d"}, 1, "no input in"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{ADMIN};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Outcome r = run(argv);
        EXPECT_EQ(r.code, c.code) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

}  // namespace
