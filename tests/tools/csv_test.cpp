// The CSV reader and writer on the cases that break naive ones: quoted
// fields with commas, quotes, CR and LF inside, empty fields, line ends of
// both kinds, and the broken forms that must be refused with their line.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "csv.h"

using namespace kova::admin;

namespace {

using Records = std::vector<std::vector<std::string>>;

struct Read {
    Records records;
    std::vector<long> lines;   // where each record began
    std::string error;
    long error_line = 0;
};

Read read_csv(const std::string& text) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::tmpfile(), std::fclose);
    std::fwrite(text.data(), 1, text.size(), f.get());
    std::rewind(f.get());
    CsvReader reader(f.get());
    Read out;
    std::vector<std::string> fields;
    for (;;) {
        auto r = reader.next(fields);
        if (r == CsvReader::Result::end) break;
        if (r == CsvReader::Result::error) {
            out.error = reader.error();
            out.error_line = reader.error_line();
            break;
        }
        out.records.push_back(fields);
        out.lines.push_back(reader.line());
    }
    return out;
}

TEST(Csv, ReadsTheTrickyFormsOfRfc4180) {
    struct Case {
        const char* name;
        std::string text;
        Records want;
        std::vector<long> lines;
    };
    const Case cases[] = {
        {"plain", "a,b,c\r\n1,2,3\r\n", {{"a", "b", "c"}, {"1", "2", "3"}}, {1, 2}},
        {"bare LF line ends", "a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}, {1, 2}},
        {"no line end at the end", "a,b\r\n1,2", {{"a", "b"}, {"1", "2"}}, {1, 2}},
        {"empty fields", ",,\r\n", {{"", "", ""}}, {1}},
        {"comma inside quotes", "\"a,b\",c\r\n", {{"a,b", "c"}}, {1}},
        {"doubled quotes", "\"say \"\"hi\"\"\",x\r\n", {{"say \"hi\"", "x"}}, {1}},
        {"CR LF inside quotes", "\"one\r\ntwo\",x\r\nnext,y\r\n", {{"one\r\ntwo", "x"}, {"next", "y"}}, {1, 3}},
        {"bare LF and CR inside quotes", "\"a\nb\rc\"\r\n", {{"a\nb\rc"}}, {1}},
        {"a quoted empty field", "\"\"\r\n", {{""}}, {1}},
        {"blanks kept", " a , b \r\n", {{" a ", " b "}}, {1}},
        {"empty lines passed over", "a\r\n\r\n\nb\r\n", {{"a"}, {"b"}}, {1, 4}},
        {"NUL and UTF-8 bytes", std::string("\xc3\xa9,\0z\r\n", 7), {{"\xc3\xa9", std::string("\0z", 2)}}, {1}},
    };
    for (const Case& c : cases) {
        Read r = read_csv(c.text);
        EXPECT_EQ(r.error, "") << c.name;
        EXPECT_EQ(r.records, c.want) << c.name;
        EXPECT_EQ(r.lines, c.lines) << c.name;
    }
}

TEST(Csv, RefusesBrokenQuotingAtTheLineWhereItIs) {
    struct Case {
        const char* name;
        std::string text;
        std::string reason;   // a part of the error text
        long line;
        std::size_t records_before;
    };
    const Case cases[] = {
        {"quote inside an unquoted field", "a,b\r\n1,x\"y\r\n", "a quote inside an unquoted field", 2, 1},
        {"text after the closing quote", "a\r\n\"q\"x,1\r\n", "text after the closing quote", 2, 1},
        {"quote never closed", "a\r\nb\r\n\"open,\r\nmore\r\n", "not closed before the end of the input", 3, 2},
        {"stray CR", "a\rb\r\n", "a CR that does not end a line", 1, 0},
    };
    for (const Case& c : cases) {
        Read r = read_csv(c.text);
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.name << ": " << r.error;
        EXPECT_EQ(r.error_line, c.line) << c.name;
        EXPECT_EQ(r.records.size(), c.records_before) << c.name;
    }
}

TEST(Csv, WhatTheWriterWritesReadsBackTheSame) {
    const Records records = {
        {"plain", "", " blanks ", "a,b", "\"", "\"\"", "x\r\ny", "\n", "\r", "tail,"},
        {""},   // one empty field: not an empty line
        {std::string("\0", 1), "\xe2\x98\xba", "\xc3\xbc\xc3\xa9"},
    };
    std::string text;
    for (const auto& r : records) csv_append_record(text, r);
    EXPECT_NE(text.find("\"a,b\""), std::string::npos);
    EXPECT_NE(text.find("\"\"\"\"\"\""), std::string::npos);   // "" written as """"""
    EXPECT_EQ(text.find("plain,"), 0u);                         // quoted only where it must be
    Read back = read_csv(text);
    EXPECT_EQ(back.error, "");
    EXPECT_EQ(back.records, records);
}

}  // namespace
