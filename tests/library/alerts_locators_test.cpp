// Table locators and the spinner: pure arithmetic on the last key.
#include <gtest/gtest.h>

#include <string>

#include "library/alerts.h"

namespace kova {
namespace {

TEST(RJustLocate, DigitsBackspaceOthers) {
    struct Case {
        double value;
        key::Code k;
        double expect;
    } cases[] = {
        {12, '3', 123},
        {12, key::BACKSPACE, 1},
        {12, 'A', 12},
        {12, '!', 12},       // 33: another printable character keeps the value
        {12, 127, 12},
        {12, key::ENTER, 0},
        {12, ' ', 0},        // 32 is not in 33..127: clears
        {12, 128, 0},
        {1e13, '5', 1e13},   // at the limit a digit no longer fits
        {1e13 - 1, '5', (1e13 - 1) * 10 + 5},
        {0, '0', 0},
        {7, key::BACKSPACE, 0},
        {0, key::BACKSPACE, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(rjust_locate(c.value, c.k), c.expect) << c.value << " key " << c.k;
}

TEST(LJustLocate, TypingFullBackspaceAndClear) {
    Str<10> text;
    int len = 0;
    for (char ch : std::string("ABCDEFGHIJ")) ljust_locate(text.data(), 10, len, ch);
    EXPECT_EQ(len, 10);
    EXPECT_EQ(text.str(), "ABCDEFGHIJ");
    ljust_locate(text.data(), 10, len, 'K');   // full: unchanged
    EXPECT_EQ(len, 10);
    EXPECT_EQ(text.str(), "ABCDEFGHIJ");
    ljust_locate(text.data(), 10, len, key::BACKSPACE);
    EXPECT_EQ(len, 9);
    EXPECT_EQ(text.view(), "ABCDEFGHI ");
    ljust_locate(text.data(), 10, len, ' ');   // a blank is a character too
    EXPECT_EQ(len, 10);
    EXPECT_EQ(text.view(), "ABCDEFGHI ");
    ljust_locate(text.data(), 10, len, key::LEFT);   // any other key clears
    EXPECT_EQ(len, 0);
    EXPECT_TRUE(text.blank());
    ljust_locate(text.data(), 10, len, key::BACKSPACE);   // empty stays empty
    EXPECT_EQ(len, 0);
    EXPECT_TRUE(text.blank());
    ljust_locate(text.data(), 10, len, 254);
    EXPECT_EQ(len, 1);
    ljust_locate(text.data(), 10, len, 255);   // beyond 254: clears
    EXPECT_EQ(len, 0);
}

TEST(LJustLocate, TypedCharacterReplacesWhatLayBehindLength) {
    Str<6> text("SMITH");
    int len = 2;   // two characters typed, the rest shown from a found record
    ljust_locate(text.data(), 6, len, 'O');
    EXPECT_EQ(len, 3);
    EXPECT_EQ(text.view(), "SMO   ");
}

TEST(Spin, FourCallsFromBlank) {
    Str<1> mark;
    const char expect[] = {static_cast<char>(196), '\\', '|', '/', static_cast<char>(196)};
    for (char e : expect) {
        SPIN_(mark);
        EXPECT_EQ(mark[0], e);
    }
    mark = "x";
    SPIN_(mark);
    EXPECT_EQ(static_cast<unsigned char>(mark[0]), 196);
}

}  // namespace
}  // namespace kova
