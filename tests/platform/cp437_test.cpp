#include <gtest/gtest.h>

#include <set>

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
