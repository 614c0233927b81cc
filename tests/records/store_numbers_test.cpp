// The number the next add gets, and raising it: never a number given twice.
#include <gtest/gtest.h>

#include <cstdint>

#include "store_fixture.h"

namespace kova::test {
namespace {

using NumbersTest = StoreTest;

TEST_F(NumbersTest, TheNextNumberIsAboveEveryNumberGivenWhateverWasDeleted) {
    TraStation s;
    s.f.create();
    ASSERT_EQ(errorcode(), 0) << error_detail();
    EXPECT_EQ(s.f.next_record_number(), 1);
    for (LONG d = 1; d <= 5; ++d) ASSERT_EQ(s.add(d), d);
    EXPECT_EQ(s.f.next_record_number(), 6);
    // The highest ones go: their numbers stay given.
    ASSERT_TRUE(s.del_doc(5));
    ASSERT_TRUE(s.del_doc(4));
    EXPECT_EQ(s.f.next_record_number(), 6);
    s.f.close();
    s.f.open_shared();
    ASSERT_EQ(errorcode(), 0) << error_detail();
    EXPECT_EQ(s.f.next_record_number(), 6);
    EXPECT_EQ(s.add(6), 6);
    EXPECT_EQ(s.f.next_record_number(), 7);
    // Another station sees the same number.
    const pid_t other = spawn([] {
        TraStation t;
        t.f.open_shared();
        return errorcode() ? 1 : t.f.next_record_number() == 7 ? 0 : 2;
    });
    EXPECT_EQ(wait_child(other), 0);
    s.f.close();
    EXPECT_EQ(s.f.next_record_number(), 0);
    EXPECT_EQ(errorcode(), err::FILE_NOT_OPEN);
}

TEST_F(NumbersTest, RaisingTheNextNumberOnlyEverRaisesItAndLasts) {
    TraStation s;
    s.f.create();
    ASSERT_EQ(errorcode(), 0) << error_detail();
    ASSERT_EQ(s.add(1), 1);
    // raise to, then the next number; each row on the file as the rows
    // before it left it.
    struct Case {
        LONG raise, next;
    } cases[] = {
        {10, 10},    // numbers 2 .. 9 are passed over
        {10, 10},    // the same again: nothing changes
        {4, 10},     // lower: nothing changes
        {1, 10},
        {0, 10},
        {-5, 10},
        {11, 11},
    };
    for (const Case& c : cases) {
        s.f.raise_next_record_number(c.raise);
        EXPECT_EQ(errorcode(), 0) << c.raise << ": " << error_detail();
        EXPECT_EQ(s.f.next_record_number(), c.next) << c.raise;
    }
    EXPECT_EQ(s.add(2), 11);
    EXPECT_EQ(s.f.next_record_number(), 12);
    // It lasts: a close, a key rebuild, the check.
    s.f.close();
    s.f.open_exclusive();
    ASSERT_EQ(errorcode(), 0) << error_detail();
    EXPECT_EQ(s.f.next_record_number(), 12);
    s.f.rebuild_keys();
    ASSERT_EQ(errorcode(), 0) << error_detail();
    EXPECT_EQ(s.f.next_record_number(), 12);
    EXPECT_EQ(s.f.integrity_check(), std::vector<std::string>{});
    EXPECT_EQ(s.add(3), 12);
    EXPECT_EQ(s.f.records(), 3);
}

TEST_F(NumbersTest, ARaiseInABulkRunGivesTheNextAddThatNumber) {
    TraStation s;
    s.f.create();
    ASSERT_EQ(errorcode(), 0) << error_detail();
    s.f.close();
    s.f.open_shared();
    // Shared without the file lock: other stations add meanwhile.
    s.f.raise_next_record_number(50);
    EXPECT_EQ(errorcode(), err::EXCLUSIVE_REQUIRED);
    EXPECT_EQ(s.f.next_record_number(), 1);
    s.f.stream();
    ASSERT_EQ(errorcode(), 0) << error_detail();
    for (LONG at : {3, 1000, 2000000000}) {
        s.f.raise_next_record_number(at);
        ASSERT_EQ(errorcode(), 0) << error_detail();
        EXPECT_EQ(s.add(at), at);
    }
    s.f.flush();
    ASSERT_EQ(errorcode(), 0) << error_detail();
    EXPECT_EQ(s.f.records(), 3);
    EXPECT_EQ(s.f.next_record_number(), 2000000001);
    for (LONG at : {3, 1000, 2000000000}) {
        s.f.get(at);
        EXPECT_EQ(errorcode(), 0) << at;
    }
}

TEST_F(NumbersTest, TheLastNumberCanBeReachedAndThenNoneIsLeft) {
    TraStation s;
    s.f.create();
    ASSERT_EQ(errorcode(), 0) << error_detail();
    s.f.raise_next_record_number(INT32_MAX);
    ASSERT_EQ(errorcode(), 0) << error_detail();
    EXPECT_EQ(s.f.next_record_number(), INT32_MAX);
    EXPECT_EQ(s.add(1), INT32_MAX);
    EXPECT_EQ(s.f.next_record_number(), 0);
    EXPECT_EQ(errorcode(), 0) << error_detail();
    EXPECT_EQ(s.add(2), 0);
    EXPECT_EQ(errorcode(), err::CANNOT_LOG);
    EXPECT_EQ(s.f.records(), 1);
}

}  // namespace
}  // namespace kova::test
