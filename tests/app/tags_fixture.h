// The tag procedures over a real tag file in a fresh data directory (also the
// current directory), on a headless screen, with every tag setting at its
// initial value. Helpers read the tag file behind the procedures' back and
// record what the boxes showed.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/files.h"
#include "library/files_fixture.h"
#include "library/messages.h"
#include "problems/tags.h"

namespace kova::test {

class TagsTest : public FilesTest {
protected:
    // What the screen held each time a box or the message line showed a new
    // number: rows 11 to 13 (the boxes) and row 25.
    struct Shot {
        std::string box_rows[3];
        std::string line;
        uint8_t frame_attr = 0, number_attr = 0;
    };
    std::vector<Shot> shots;

    void SetUp() override {
        FilesTest::SetUp();
        reset_settings();
        tag_box_watch = [this] {
            Shot s;
            for (int r = 0; r < 3; ++r) s.box_rows[r] = screen_row(11 + r);
            s.line = screen_row(25);
            s.frame_attr = h.cells()[(11 - 1) * 80 + (29 - 1)].attr;
            s.number_attr = h.cells()[(12 - 1) * 80 + (46 - 1)].attr;
            shots.push_back(s);
        };
    }
    void TearDown() override {
        tag_box_watch = nullptr;
        reset_settings();
        FilesTest::TearDown();
    }
    static void reset_settings() {
        TAG_USER = 0;
        TAG_COUNT = 0;
        TAG_COUNT_LIST = 0;
        FILEOPEN_TF_ = 0;
        TAG_CREATE_MODE = 0;
        TAG_SHARE_MODE.clear();
        TF_.clear();
    }

    std::string screen_row(int r) const {
        std::string s;
        for (int c = 0; c < 80; ++c) s += static_cast<char>(h.cells()[(r - 1) * 80 + c].ch);
        return s;
    }

    // The tag file held open for the test's own several calls.
    struct Held {
        BYTE here = 0;
        Held() { OPENTF_(here); }
        ~Held() { CLOSETF_(here); }
    };

    // The record numbers of a list walked forward / backward.
    static std::vector<LONG> walk(SHORT list) {
        Held held;
        std::vector<LONG> v;
        for (LONG r = FSTTAG_(list); r != 0; r = NXTTAG_(list)) v.push_back(r);
        return v;
    }
    static std::vector<LONG> walk_back(SHORT list) {
        Held held;
        std::vector<LONG> v;
        for (LONG r = LSTTAG_(list); r != 0; r = PRVTAG_(list)) v.push_back(r);
        return v;
    }

    // The tags of a list counted in the file itself, past every cache.
    LONG tags_on_disk(SHORT list, LONG owner = 0) {
        DataFile other(decl::TF_, &buf, nullptr);
        other.open_shared();
        EXPECT_EQ(errorcode(), 0) << error_detail();
        LONG n = 0;
        other.set(TF__Buffer::PTRKEY);
        while (!other.eof()) {
            other.next();
            if (errorcode()) break;
            if (LONG{buf.USR} == owner && SHORT{buf.TBL} == list) ++n;
        }
        CLRERR();
        other.close();
        return n;
    }
    TF__Record buf{};
};

}  // namespace kova::test
