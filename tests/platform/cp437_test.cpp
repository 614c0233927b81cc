/*
 * Checks the conversion between code page 437 bytes and Unicode. A table of samples compares the
 * code point and the UTF-8 text of a glyph, a round trip checks the way back, and a full table
 * pins all 256 codes. The two directions differ on purpose: codes 1 to 31 have glyphs, but those
 * glyphs do not map back to a code.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/cp437.h"

using namespace kova::platform;

TEST(Cp437, GlyphsOfThePcCharacterSet) {
    struct Case {
        int code;
        char32_t ch;
        const char* utf8;
    };
    const Case cases[] = {
        {0, U' ', " "},       {1, U'☺', "☺"},   {15, U'☼', "☼"},   {16, U'►', "►"},
        {31, U'▼', "▼"},      {32, U' ', " "},   {65, U'A', "A"},   {127, U'⌂', "⌂"},
        {128, U'Ç', "Ç"},     {130, U'é', "é"},  {179, U'│', "│"},  {196, U'─', "─"},
        {201, U'╔', "╔"},     {205, U'═', "═"},  {219, U'█', "█"},  {220, U'▄', "▄"},
        {223, U'▀', "▀"},     {250, U'·', "·"},  {251, U'√', "√"},  {254, U'■', "■"},
        {255, U'\u00A0', "\u00A0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cp437_to_unicode(uint8_t(c.code)), c.ch) << c.code;
        EXPECT_EQ(cp437_utf8(uint8_t(c.code)), std::string_view(c.utf8)) << c.code;
    }
}

TEST(Cp437, EveryCodeHasItsOwnGlyphAndTypedCharactersMapBack) {
    std::set<char32_t> seen;
    // Starts at 1 because code 0 shows the same blank as code 32 and would count as a duplicate.
    for (int i = 1; i < 256; ++i) {
        char32_t ch = cp437_to_unicode(uint8_t(i));
        EXPECT_TRUE(seen.insert(ch).second) << "duplicate glyph for " << i;
        if (i >= 32) EXPECT_EQ(unicode_to_cp437(ch), i);
        else EXPECT_EQ(unicode_to_cp437(ch), -1) << "control code " << i << " is no key";
    }
    EXPECT_EQ(unicode_to_cp437(U'€'), -1);
    EXPECT_EQ(unicode_to_cp437(U'\u4E2D'), -1);
    EXPECT_EQ(unicode_to_cp437(0x10FFFF), -1);
}

// The whole code page, sixteen codes a line, as the PC draws it: 0 a blank,
// 1-31 and 127 the symbol glyphs, 255 the no-break space.
TEST(Cp437, TheWholeCodePage) {
    const char32_t* const lines[16] = {
        U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼",  // 0-15
        U"►◄↕‼¶§▬↨↑↓→←∟↔▲▼",  // 16-31
        U" !\"#$%&'()*+,-./",  // 32-47
        U"0123456789:;<=>?",  // 48-63
        U"@ABCDEFGHIJKLMNO",  // 64-79
        U"PQRSTUVWXYZ[\\]^_",  // 80-95
        U"`abcdefghijklmno",  // 96-111
        U"pqrstuvwxyz{|}~⌂",  // 112-127
        U"ÇüéâäàåçêëèïîìÄÅ",  // 128-143
        U"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ",  // 144-159
        U"áíóúñÑªº¿⌐¬½¼¡«»",  // 160-175
        U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",  // 176-191
        U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧",  // 192-207
        U"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",  // 208-223
        U"αßΓπΣσµτΦΘΩδ∞φε∩",  // 224-239
        U"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0",  // 240-255
    };
    for (int i = 0; i < 256; ++i) {
        char32_t want = lines[i / 16][i % 16];
        EXPECT_EQ(cp437_to_unicode(uint8_t(i)), want) << "code " << i;
    }
    // A line with a character too many would pass the loop above unnoticed, since only its first
    // sixteen are read.
    for (const auto* line : lines) EXPECT_EQ(std::char_traits<char32_t>::length(line), 16u);
}
