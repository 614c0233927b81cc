// The exported columns of the seven files and the text conversion: every
// byte of every record image belongs to exactly one field, and every code
// page 437 byte comes back from its UTF-8 form.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "export_fields.h"

using namespace kova;
using namespace kova::admin;

namespace {

TEST(ExportFields, TheFieldsOfEachFileCoverItsRecordImageExactly) {
    ASSERT_EQ(export_files().size(), all_files().size());
    for (const ExportFile& f : export_files()) {
        unsigned at = 0;
        std::set<std::string> names;
        for (const FieldDef& d : f.fields) {
            EXPECT_EQ(d.offset, at) << f.decl->prefix << "." << d.name;
            at = d.offset + d.width;
            EXPECT_TRUE(names.insert(std::string(d.name)).second) << d.name;
        }
        EXPECT_EQ(at, f.decl->record_length) << f.decl->prefix;
        // Column names are unique too (a date's _DAY column, RECNO, MEMO).
        std::set<std::string> columns;
        for (const Column& c : f.columns) EXPECT_TRUE(columns.insert(c.name).second) << c.name;
        EXPECT_EQ(f.columns.front().name, "RECNO");
        EXPECT_EQ(f.columns.back().name == "MEMO", f.decl->memo_size > 0) << f.decl->prefix;
    }
}

TEST(ExportFields, FilesAreNamedByPrefixNameOrExternalNameInAnyCase) {
    for (const char* n : {"TRA", "track", "TRACK.dat", "Track.DAT"}) {
        const ExportFile* f = find_export_file(n);
        ASSERT_NE(f, nullptr) << n;
        EXPECT_EQ(f->decl, &decl::TRA) << n;
    }
    ASSERT_NE(find_export_file("tagfile_.dat"), nullptr);
    EXPECT_EQ(find_export_file("tagfile_.dat")->decl, &decl::TF_);
    EXPECT_EQ(find_export_file("TF_")->decl, &decl::TF_);
    EXPECT_EQ(find_export_file("PROBLEMS"), nullptr);
    EXPECT_EQ(find_export_file(""), nullptr);
}

TEST(ExportFields, EveryCodePageByteComesBackFromItsUtf8) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string utf8 = cp437_to_utf8(all);
    std::string back, why;
    ASSERT_TRUE(utf8_to_cp437(utf8, back, why)) << why;
    EXPECT_EQ(back, all);
    // The glyphs the program shows: e acute for 0x82, the smiling face for 1.
    EXPECT_EQ(cp437_to_utf8("\x82"), "\xc3\xa9");
    EXPECT_EQ(cp437_to_utf8("\x01"), "\xe2\x98\xba");
    EXPECT_EQ(cp437_to_utf8(std::string(1, '\0')), std::string(1, '\0'));
}

TEST(ExportFields, Utf8ThatIsBrokenOrOutsideTheCodePageIsRefusedWithItsReason) {
    struct Case {
        std::string in;
        std::string reason;
    };
    const Case cases[] = {
        {"caf\xc3", "not valid UTF-8"},             // cut short
        {"\xc0\xaf", "not valid UTF-8"},            // overlong
        {"\xed\xa0\x80", "not valid UTF-8"},        // a surrogate
        {"\xff", "not valid UTF-8"},
        {"5 \xe2\x82\xac", "U+20AC"},               // the euro sign
        {"\xf0\x9f\x98\x80", "U+1F600"},
    };
    for (const Case& c : cases) {
        std::string out, why;
        EXPECT_FALSE(utf8_to_cp437(c.in, out, why)) << c.reason;
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
    // A raw tab or line feed made elsewhere comes in as its byte.
    std::string out, why;
    ASSERT_TRUE(utf8_to_cp437("a\tb\n", out, why));
    EXPECT_EQ(out, "a\tb\n");
}

}  // namespace
