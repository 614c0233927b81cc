// The viewer's line index and reading routines over real files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "printing/view_file.h"
#include "printing_fixture.h"

namespace kova::test {
namespace {

using printing::ViewFile;
using printing::ViewLine;

constexpr std::size_t BLOCK = 1 << 20;   // the forward pass's window here, and a search's block

class ViewFileTest : public PrintingTest {
protected:
    ViewFile f{BLOCK};
    std::string file_path() const { return dir + "/text.txt"; }
    void make(std::string_view bytes) {
        write_file(file_path(), bytes);
        ASSERT_TRUE(f.open(file_path())) << error_detail();
    }
    // Every line as shown: its visible text, or "<FF>" for a page break.
    std::vector<std::string> lines() {
        // Reads line by line from 1 until read reports no such line, which also drives the index
        // to the end of the file. The width of 5000 is above the 1023 bytes at which a line is
        // cut, so each line comes back whole.
        std::vector<std::string> out;
        ViewLine l;
        for (LONG n = 1; f.read(n, 1, 5000, l); ++n) out.push_back(l.page_break ? "<FF>" : l.text);
        return out;
    }
};

using Lines = std::vector<std::string>;

TEST_F(ViewFileTest, LineEndsPageBreaksMarkersAndLongLines) {
    // 1010 bytes are shown and then the marker begins, so the 1023-byte cut would fall inside it.
    // The marker must stay whole: neither shown line may hold a piece of it, and the text after it
    // starts the next line.
    const std::string a1010(1010, 'a');
    struct Case {
        const char* what;
        std::string bytes;
        Lines expected;
    };
    // A form feed makes a page break line of its own and swallows the text behind it up to the
    // line end or the next form feed: ab, FF, cd, LF gives ab and the break, and only the next cd
    // is shown. LF CR and CR LF each count as one line end. A line without an end is cut after
    // 1023 bytes, so 1500 become 1023 and 477.
    const std::vector<Case> cases = {
        {"LF", "one\ntwo\n", {"one", "two"}},
        {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
        {"LF CR", "one\n\rtwo\n\r", {"one", "two"}},
        {"no final line end", "one\ntwo", {"one", "two"}},
        {"empty file", "", {}},
        {"empty lines", "\n\n\r\n", {"", "", ""}},
        {"report page end", "a\n\r\r\f\r" + marker(12) + "HEAD\n\rb\n", {"a", "", "<FF>", "b"}},
        {"form feed inside a line", "ab\fcd\ncd\n", {"ab", "<FF>", "cd"}},
        {"two form feeds", "\f\fx\n", {"<FF>", "<FF>"}},
        {"markers skipped", "x" + marker(6) + "BOLD" + marker(7) + "\n", {"xBOLD"}},
        {"LF beginning a marker", "a" + marker(10) + "b\nc\n", {"ab", "c"}},
        {"FF beginning a marker", marker(12) + "c\n", {"c"}},
        {"CR beginning a marker", "a" + marker(13) + "b\n", {"ab"}},
        {"stray CR not shown", "ab\rcd\n", {"abcd"}},
        {"short marker is text", "a\x06\xFF\xFF" "b\n", {"a\x06\xFF\xFF" "b"}},
        {"1500 bytes without end", std::string(1500, 'x'), {std::string(1023, 'x'), std::string(477, 'x')}},
        {"1023 bytes and LF", std::string(1023, 'y') + "\nz\n", {std::string(1023, 'y'), "z"}},
        {"1024 bytes and LF", std::string(1024, 'z') + "\n", {std::string(1023, 'z'), "z"}},
        {"marker across the cut", a1010 + marker(6) + "bb\n", {a1010, "bb"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make(c.bytes);
        EXPECT_EQ(lines(), c.expected);
        // lines() has asked for a line past the last one, so the whole file is indexed by now and
        // the count is final.
        EXPECT_TRUE(f.ended());
        EXPECT_EQ(f.indexed(), static_cast<LONG>(c.expected.size()));
        EXPECT_EQ(f.index_width(), 4);
        f.close();
    }
}

TEST_F(ViewFileTest, MarkersAndLineEndsAcrossBlockEdges) {
    // 100-byte lines up to just before the first block edge, then a line whose
    // marker begins 5 bytes before the edge; then lines up to the second edge,
    // where an LF is the block's last byte and its CR the next block's first.
    std::string text;
    // 10485 lines of 100 bytes are 1048500, and 71 more make 1048571, which is BLOCK - 5. Changing
    // either number moves the marker off its place at the edge.
    for (int i = 0; i < 10485; ++i) text += std::string(99, 'q') + "\n";
    text += std::string(71, 'r') + marker(10) + "s\n";   // the marker starts at BLOCK - 5
    ASSERT_EQ(text.find(marker(10)), BLOCK - 5);
    while (text.size() < 2 * BLOCK - 1 - 40) text += std::string(39, 't') + "\n";
    // The loop above stops 1 to 40 bytes short of the LF's place, so at least one u is added and
    // the line is never empty. The LF then lands at offset 2 * BLOCK - 1.
    text += std::string(2 * BLOCK - 1 - text.size(), 'u');
    text += "\n\ru-last\n";
    ASSERT_EQ(text[2 * BLOCK - 1], '\n');
    make(text);
    const Lines all = lines();
    ASSERT_GT(all.size(), 10487u);
    EXPECT_EQ(all[10485], std::string(71, 'r') + "s");
    EXPECT_EQ(all.back(), "u-last");
    EXPECT_EQ(all[all.size() - 2].back(), 'u');
    // The text has no FF byte outside the marker, so one in a shown line would be a piece of the
    // marker split by the edge.
    for (const std::string& l : all) EXPECT_EQ(l.find('\xFF'), std::string::npos);
    // Read again in another order: from the index alone.
    ViewLine l;
    ASSERT_TRUE(f.read(10486, 71, 3, l));
    EXPECT_EQ(l.text, "rs");
}

TEST_F(ViewFileTest, ReadingFromAColumnAndMeasuring) {
    make("0123456789" + marker(6) + "ABCDEFGHIJ\n\fpage\nshort\n");
    ViewLine l;
    ASSERT_TRUE(f.read(1, 8, 5, l));
    EXPECT_EQ(l.text, "789AB");   // the marker is no column
    // A column past the line's 20 gives empty text but still success; false is kept for a line
    // that does not exist.
    ASSERT_TRUE(f.read(1, 30, 5, l));
    EXPECT_EQ(l.text, "");
    EXPECT_EQ(f.longest(1, 3), 20);
    EXPECT_EQ(f.longest(2, 2), 5);   // the page break is not counted
    EXPECT_FALSE(f.read(4, 1, 80, l));
    EXPECT_TRUE(l.text.empty());
    EXPECT_FALSE(f.read(0, 1, 80, l));
}

TEST_F(ViewFileTest, SearchFindsTheTextAsShownInAnyCase) {
    std::string text = "header\n";                                   // 1
    text += "Grand TOTAL 12\n";                                      // 2
    text += "sub Total\n";                                           // 3
    text += "all in total\n";                                        // 4
    text += "TO" + marker(6) + "TAL bold in the middle\n";           // 5
    text += "TO\rTAL with a stray CR\n";                             // 6
    text += std::string(1020, 'a') + "TOTAL\n";                      // 7, 8: cut inside the word
    text += "nothing\n";                                             // 9
    text += "x\ry\nTO\rTAL\n";                                      // 10, 11: two close together
    make(text);
    struct Case {
        const char* what;
        std::string sought;
        LONG from, found;
    };
    const std::vector<Case> cases = {
        {"capitals", "TOTAL", 1, 2},
        {"small letters", "total", 3, 3},
        {"trailing blanks ignored", "total     ", 4, 4},
        {"closes up around a marker", "TOTAL", 5, 5},
        {"closes up around a CR", "total", 6, 6},
        {"never across a cut line", "TOTAL", 7, 11},
        {"the second of two lines that close up", "total", 9, 11},
        {"from the last line", "total", 12, 0},
        {"beyond the end", "total", 20, 0},
        {"blank text", "   ", 1, 0},
        {"marker bytes are not text", "\x06", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(f.search(c.sought, c.from), c.found);
    }
    EXPECT_TRUE(f.ended());
}

TEST_F(ViewFileTest, SearchAcrossBlocksIndexesOnTheWay) {
    std::string text;
    while (text.size() < BLOCK - 200) text += "line of report text\n";
    // Each filler line is 20 bytes with its LF, so the size divided by 20 is their count and the
    // first NEEDLE is on line before + 1.
    const LONG before = static_cast<LONG>(text.size() / 20);
    text += std::string(197, '-') + "NEEDLE here\n";   // the word lies across the block edge
    for (int i = 0; i < 1000; ++i) text += "more text\n";
    text += "the last NEEDLE\n";
    make(text);
    EXPECT_EQ(f.search("needle", 1), before + 1);
    EXPECT_GT(f.indexed(), before + 1);
    EXPECT_EQ(f.search("needle", before + 2), before + 1002);
    EXPECT_EQ(f.search("needle", before + 1003), 0);
    ViewLine l;
    ASSERT_TRUE(f.read(before + 1, 198, 6, l));
    EXPECT_EQ(l.text, "NEEDLE");
}

TEST_F(ViewFileTest, PrintingReplacesMarkersByThePrintersStrings) {
    make("head" + marker(6) + "bold" + marker(7) + "\n\r" + "two\n\r" + "three" + marker(19) + "\n\r");
    PC_.clear();
    PC_.BOLDON = "\x1B" "E";
    PC_.BOLDOFF = "\x1B" "F";
    PC_.CUSTOM8 = "#8";
    INITPC_PRN_();
    const std::string out = dir + "/out.txt";
    // A printer string is sent in a fixed width of 30 bytes, here 2 characters and 28 NULs. The
    // literals are split because E and F are hex digits and would otherwise join the escape before
    // them.
    const std::string on = "\x1B" "E" + std::string(28, '\0'), off = "\x1B" "F" + std::string(28, '\0');
    struct Case {
        const char* what;
        LONG from, to;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"all", 1, 3, "head" + on + "bold" + off + "\n\rtwo\n\rthree#8" + std::string(28, '\0') + "\n\r"},
        {"one line with its line end", 2, 2, "two\n\r"},
        {"to beyond the end", 3, 99, "three#8" + std::string(28, '\0') + "\n\r"},
        {"top below bottom prints nothing", 3, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The old contents show that print replaces the file, and leaves it empty when the range
        // is empty.
        write_file(out, "old contents");
        ASSERT_TRUE(f.print(out, c.from, c.to, PC_, 606));
        EXPECT_EQ(read_bytes(out), c.expected);
    }
    // Not the record length the routine knows: nothing happens.
    write_file(out, "kept");
    EXPECT_TRUE(f.print(out, 1, 3, PC_, 600));
    EXPECT_EQ(read_bytes(out), "kept");
}

TEST_F(ViewFileTest, AFileThatCannotBeMappedIsRead) {
    // A file the system gives no size and no mapping for.
    ASSERT_TRUE(f.open("/proc/self/status"));
    ViewLine l;
    ASSERT_TRUE(f.read(1, 1, 5, l));
    EXPECT_EQ(l.text, "Name:");
    EXPECT_GT(f.index_all(), 5);
    EXPECT_TRUE(f.ended());
}

TEST_F(ViewFileTest, MissingFileSetsTheError) {
    EXPECT_FALSE(f.open(dir + "/missing.txt"));
    EXPECT_EQ(errorcode(), err::FILE_NOT_FOUND);
    EXPECT_FALSE(f.open(dir));
    EXPECT_NE(errorcode(), 0);
}

}  // namespace
}  // namespace kova::test
