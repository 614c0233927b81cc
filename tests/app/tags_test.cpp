// The tag procedures on one station: tagging, walking, counting, clearing,
// the boxes, the dispatcher, and the tag file's opening.
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "app/tags_fixture.h"
#include "library/progress.h"
#include "platform/keys.h"

namespace kova::test {
namespace {

using V = std::vector<LONG>;
// GETTAG_ gives five characters: these for a tagged record, five blanks for an untagged one. The
// tests compare with one or the other, whatever value was stored.
const std::string MARK = std::string("\xFB") + "    ";

TEST_F(TagsTest, TagUntagAndTheMark) {
    SETTAG_(1, 17, "00042");
    EXPECT_EQ(GETTAG_(1, 17).view(), MARK) << "the mark, never the stored value";
    EXPECT_EQ(GETTAG_(1, 18).view(), "     ");
    EXPECT_EQ(GETTAG_(2, 17).view(), "     ") << "lists are apart";
    EXPECT_EQ(CNTTAG_(1), 1);
    CLRTAG_(1, 17);
    EXPECT_EQ(GETTAG_(1, 17).view(), "     ");
    EXPECT_EQ(CNTTAG_(1), 0);
    CLRTAG_(1, 17);   // untagging an untagged record is harmless
    EXPECT_EQ(errorcode(), 0);
    // The count just above can come from the cache. tags_on_disk opens the file a second time and
    // counts the records themselves, so this proves the tag is gone from the file too.
    EXPECT_EQ(tags_on_disk(1), 0);
    EXPECT_FALSE(FILEOPEN_TF_) << "every procedure closes what it opened";
}

TEST_F(TagsTest, ListZeroAndRecordZeroDoNothing) {
    SETTAG_(1, 5, "1");
    // Fills the cache with list 1 and the count 1, so the checks at the end can tell whether a
    // call with a zero changed it. Counting also takes a shot, which is why shots is cleared only
    // afterwards.
    CNTTAG_(1);
    shots.clear();
    SETTAG_(0, 5, "1");
    SETTAG_(1, 0, "1");
    RVSTAG_(0, 5, "1");
    RVSTAG_(1, 0, "1");
    CLRTAG_(0, 5);
    CLRTAG_(1, 0);
    NEWTAG_(0);
    EXPECT_EQ(GETTAG_(0, 5).view(), "     ");
    EXPECT_EQ(CNTTAG_(0), 0);
    EXPECT_EQ(FSTTAG_(0), 0);
    EXPECT_EQ(LSTTAG_(0), 0);
    EXPECT_EQ(NXTTAG_(0), 0);
    EXPECT_EQ(PRVTAG_(0), 0);
    EXPECT_EQ(tags_on_disk(0), 0);
    EXPECT_EQ(tags_on_disk(1), 1);
    EXPECT_EQ(TAG_COUNT_LIST, 1) << "nothing dropped the cache";
    EXPECT_EQ(TAG_COUNT, 1);
    EXPECT_TRUE(shots.empty());
}

TEST_F(TagsTest, WalksFollowTheValues) {
    SETTAG_(1, 7, "2");
    SETTAG_(1, 3, "1");
    SETTAG_(1, 9, "3");
    SETTAG_(2, 4, "0");   // another list, lower value
    {
        // The file stays open over the whole walk, since each NXTTAG_ goes on from where the call
        // before it stopped. Without the hold every call would open and close the file for itself.
        Held held;
        EXPECT_EQ(FSTTAG_(1), 3);
        EXPECT_EQ(NXTTAG_(1), 7);
        EXPECT_EQ(NXTTAG_(1), 9);
        EXPECT_EQ(NXTTAG_(1), 0);
        EXPECT_EQ(errorcode(), 0) << "the end of a list is no error";
    }
    EXPECT_EQ(walk_back(1), (V{9, 7, 3}));
    EXPECT_EQ(walk(2), (V{4}));
    EXPECT_EQ(walk(3), V{});
    EXPECT_EQ(LSTTAG_(3), 0);
    EXPECT_EQ(FSTTAG_(1), 3) << "without a caller holding the file";
}

TEST_F(TagsTest, NewValueMovesTheTagAndKeepsTheCount) {
    SETTAG_(1, 7, "2");
    SETTAG_(1, 3, "1");
    SETTAG_(1, 9, "3");
    EXPECT_EQ(CNTTAG_(1), 3);
    // Record 3 is already tagged, so this replaces its value and adds no second tag. The walk 3,
    // 7, 9 becomes 7, 9, 3, while the cached count stays 3.
    SETTAG_(1, 3, "4");
    EXPECT_EQ(walk(1), (V{7, 9, 3}));
    EXPECT_EQ(CNTTAG_(1), 3);
    EXPECT_EQ(tags_on_disk(1), 3);
    SETTAG_(1, 3, "4");   // the same value again
    EXPECT_EQ(walk(1), (V{7, 9, 3}));
}

TEST_F(TagsTest, ReverseTwiceLeavesNothing) {
    SETTAG_(1, 1, "1");
    EXPECT_EQ(CNTTAG_(1), 1);
    RVSTAG_(1, 8, "5");
    EXPECT_EQ(GETTAG_(1, 8).view(), MARK);
    EXPECT_EQ(CNTTAG_(1), 2);
    EXPECT_EQ(walk(1), (V{1, 8}));
    RVSTAG_(1, 8, "5");
    EXPECT_EQ(GETTAG_(1, 8).view(), "     ");
    EXPECT_EQ(CNTTAG_(1), 1);
    EXPECT_EQ(tags_on_disk(1), 1);
    RVSTAG_(1, 1, "1");
    EXPECT_EQ(CNTTAG_(1), 0);
    EXPECT_EQ(LONG{TF_.PTR}, 0) << "the buffer is cleared after an untag";
}

// ---- Tag values ---------------------------------------------------------------

TEST_F(TagsTest, ValuesOrderAsTheNumbers) {
    // The list must stay ascending, because each entry is compared with the one before it. It
    // stands close around every change of length or sign, and around the steps of the last digits:
    // 100035 to 100036 carries out of the last character, and 1679615 + 100000 to 1679616 + 100000
    // out of the last four.
    const std::vector<LONG> numbers = {-2147483647 - 1, -10000, -9999, -100, -10, -9, -1, 0, 1, 2,
                                       9, 10, 11, 99, 100, 101, 999, 1000, 9999, 10000, 99998,
                                       99999, 100000, 100001, 100035, 100036, 1000000, 1679615 + 100000,
                                       1679616 + 100000, 43770014, 43770015};
    const Str<5> blank;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        Str<5> v = TAGVALUE_(numbers[i]);
        // A space (0x20) sorts below "-" (0x2D), the digits and the capitals, so a blank value
        // comes before that of any number. A value that began with a space could break this.
        EXPECT_LT(blank.view(), v.view()) << numbers[i] << " sorts after the blank value";
        for (char c : v.view()) EXPECT_FALSE(c >= 'a' && c <= 'z') << "the key would fold " << c;
        if (i > 0) {
            Str<5> before = TAGVALUE_(numbers[i - 1]);
            // Strict order is asked only from -9999 to 43770015, where each number has a value of
            // its own. Outside that range neighbours may share one: -10000 need only not sort
            // after -9999, and 43770015 is the last number that must differ from the one before
            // it.
            if (numbers[i - 1] >= -9999 && numbers[i] <= 43770015 && numbers[i - 1] != -10000)
                EXPECT_LT(before.view(), v.view()) << numbers[i - 1] << " before " << numbers[i];
            else
                EXPECT_LE(before.view(), v.view()) << numbers[i - 1] << " before " << numbers[i];
        }
    }
    // Up to 99999 the value is the number padded with zeros. From 100000 the first character is a
    // letter and the other four count in base 36: A0000 to ZZZZZ is 26 x 36^4 = 43670016 values,
    // which ends at 43770015. A negative number is "-" and the number plus 10000, so -1 gives
    // -9999. In ASCII "-" sorts before the digits and the digits before the letters.
    EXPECT_EQ(TAGVALUE_(10).view(), "00010");
    EXPECT_EQ(TAGVALUE_(0).view(), "00000");
    EXPECT_EQ(TAGVALUE_(100000).view(), "A0000");
    EXPECT_EQ(TAGVALUE_(43770015).view(), "ZZZZZ");
    EXPECT_EQ(TAGVALUE_(2147483647).view(), "ZZZZZ") << "beyond the range: the highest value";
    EXPECT_EQ(TAGVALUE_(-1).view(), "-9999");
}

TEST_F(TagsTest, ListOrderFollowsTheNumbersPastNineAndNinetyNine) {
    // Record r gets the value of number n; the walk must give n ascending,
    // the blank value first.
    const std::vector<LONG> numbers = {100, 10, 9, 99, 1, 100000, 101, 0, 11, 99999, 1000000};
    {
        Held held;
        TAG_(10);
        for (std::size_t i = 0; i < numbers.size(); ++i)
            SETTAG_(1, static_cast<LONG>(i + 1), TAGVALUE_(numbers[i]));
        // Record 50 lies outside the eleven entries of numbers, so it can't be mistaken for one of
        // them.
        SETTAG_(1, 50, Str<5>());   // blank: first
        TAG_(11);
    }
    V got = walk(1);
    ASSERT_EQ(got.size(), numbers.size() + 1);
    EXPECT_EQ(got[0], 50);
    // Record r holds the value of numbers[r - 1], hence the second "- 1". The loop starts at 2
    // because got[0] is record 50, which has no entry and would index past the end. The first pair
    // is record 8 (number 0) and record 5 (number 1).
    for (std::size_t i = 2; i < got.size(); ++i)
        EXPECT_LT(numbers[got[i - 1] - 1], numbers[got[i] - 1]);
}

// ---- The count cache -------------------------------------------------------------

TEST_F(TagsTest, CountIsCachedAndShownWhileCounting) {
    for (LONG r = 1; r <= 12; ++r) SETTAG_(2, r, TAGVALUE_(r));
    // List 0 holds no tags, so 0 here can mean that no count is held. The next CNTTAG_ must then
    // read the file, which is what brings up the box.
    TAG_COUNT_LIST = 0;   // drop the cache
    EXPECT_EQ(CNTTAG_(2), 12);
    ASSERT_EQ(shots.size(), 12u) << "one number per tag counted";
    const Shot& s = shots.back();
    // substr counts from 0, so this is columns 28 to 53: the two frame blocks and 24 characters
    // between them. The number is set to the right and ends at column 51.
    EXPECT_EQ(s.box_rows[1].substr(27, 26),
              std::string("\xDB") + " Counting Tags:      12 " + "\xDB");
    EXPECT_EQ(s.box_rows[0].substr(27, 26), "\xDB" + std::string(24, '\xDF') + "\xDB");
    EXPECT_EQ(s.box_rows[2].substr(27, 26), "\xDB" + std::string(24, '\xDC') + "\xDB");
    EXPECT_EQ(h.cells()[(11 - 1) * 80 + 27].ch, ' ') << "the box is gone again";
    shots.clear();
    EXPECT_EQ(CNTTAG_(2), 12);
    EXPECT_TRUE(shots.empty()) << "the cached count reads nothing";
    EXPECT_EQ(CNTTAG_(5), 0) << "a list without tags";
    EXPECT_TRUE(shots.empty()) << "no box without tags";
    // A count of 0 is held like any other, so list 5 has taken the place of list 2 in the cache,
    // which has room for one list.
    EXPECT_EQ(TAG_COUNT_LIST, 5);
}

TEST_F(TagsTest, ChangesInAnotherListDropTheCache) {
    SETTAG_(1, 1, "1");
    SETTAG_(1, 2, "2");
    EXPECT_EQ(CNTTAG_(1), 2);
    SETTAG_(1, 3, "3");
    EXPECT_EQ(TAG_COUNT, 3) << "adds in the cached list adjust it";
    SETTAG_(2, 1, "1");
    EXPECT_EQ(TAG_COUNT_LIST, 0) << "an add in another list drops it";
    EXPECT_EQ(TAG_COUNT, 0);
    // Counting again puts list 1 back in the cache. Without it the 0 checked after CLRTAG_ would
    // be the one left by the add in list 2, and would prove nothing about the delete.
    EXPECT_EQ(CNTTAG_(1), 3);
    CLRTAG_(2, 1);
    EXPECT_EQ(TAG_COUNT_LIST, 0) << "a delete in another list drops it";
    EXPECT_EQ(CNTTAG_(1), 3);
}

TEST_F(TagsTest, CacheIsBelievedUntilDropped) {
    SETTAG_(1, 1, "1");
    EXPECT_EQ(CNTTAG_(1), 1);
    // Another program's tags, written past this program's procedures.
    {
        // A second DataFile with its own buffer leaves TF_, FILEOPEN_TF_ and the cache alone, as a
        // write from another program would.
        DataFile other(decl::TF_, &buf, nullptr);
        other.open_shared();
        for (LONG r = 10; r < 15; ++r) {
            buf = TF__Record{};
            buf.TBL = 1;
            buf.PTR = r;
            other.add();
            ASSERT_EQ(errorcode(), 0);
        }
        other.close();
    }
    EXPECT_EQ(CNTTAG_(1), 1);
    TAG_COUNT_LIST = 0;
    // One tag from SETTAG_ and five written directly, records 10 to 14.
    EXPECT_EQ(CNTTAG_(1), 6);
}

// ---- Clearing ----------------------------------------------------------------------

TEST_F(TagsTest, NewTagClearsOneListWithItsBox) {
    for (LONG r = 1; r <= 7; ++r) SETTAG_(1, r, TAGVALUE_(r));
    SETTAG_(2, 3, "1");
    NEWTAG_(1);
    EXPECT_EQ(tags_on_disk(1), 0);
    EXPECT_EQ(tags_on_disk(2), 1) << "other lists stay";
    // One shot for each tag deleted, so the last one shows the final number, 7. This box is one
    // column narrower than the counting box and starts at column 29, where the fixture takes
    // frame_attr.
    ASSERT_EQ(shots.size(), 7u);
    const Shot& s = shots.back();
    EXPECT_EQ(s.box_rows[1].substr(28, 25), std::string("\xDB") + " Clearing Tags:      7 " + "\xDB");
    EXPECT_EQ(s.frame_attr, 0x74) << "red on light grey";
    EXPECT_EQ(s.number_attr, 0x70) << "the number black on light grey";
    // An emptied list is known to have no tags, so NEWTAG_ holds the count 0 for it and doesn't
    // drop the cache. The CNTTAG_ below then needs no read and shows no box.
    EXPECT_EQ(TAG_COUNT_LIST, 1);
    EXPECT_EQ(TAG_COUNT, 0);
    EXPECT_EQ(shadows_held(), 0);
    shots.clear();
    EXPECT_EQ(CNTTAG_(1), 0);
    NEWTAG_(1);
    EXPECT_TRUE(shots.empty()) << "no box for an empty list, none for a cached count";
    EXPECT_FALSE(file(decl::TF_).is_open());
}

TEST_F(TagsTest, ClearAllListsOfTheOwner) {
    SETTAG_(1, 1, "1");
    SETTAG_(1, 2, "2");
    SETTAG_(3, 9, "1");
    // A negative list number is a list like any other; only 0 means none.
    SETTAG_(-4, 9, "1");
    TAG_USER = 7;   // another owner's list survives
    SETTAG_(1, 5, "1");
    TAG_USER = 0;
    // Puts list 1 in the cache, so that the 0 in TAG_COUNT_LIST after TAG_(2) shows a real drop.
    CNTTAG_(1);
    shots.clear();
    EXPECT_EQ(TAG_(2).text.view(), "          ");
    EXPECT_EQ(tags_on_disk(1), 0);
    EXPECT_EQ(tags_on_disk(3), 0);
    EXPECT_EQ(tags_on_disk(-4), 0);
    EXPECT_EQ(tags_on_disk(1, 7), 1);
    EXPECT_EQ(TAG_COUNT_LIST, 0);
    // Two tags in list 1 and one each in lists 3 and -4; owner 7's tag is not among them. The
    // number runs on over all the lists, so the last line reads table 3, tags 4.
    ASSERT_EQ(shots.size(), 4u);
    EXPECT_EQ(shots.back().line.substr(0, 80),
              justify_text("Clearing Table 3, Tags 4", 80, "C"));
    EXPECT_FALSE(MESSAGE_LINE.is_open());
    shots.clear();
    TAG_(2);
    EXPECT_TRUE(shots.empty()) << "nothing to delete: no message line";
}

// ---- The dispatcher ------------------------------------------------------------------

TEST_F(TagsTest, DispatcherFunctions) {
    EXPECT_EQ(TAG_(1).text.view(), std::string(10, ' '));
    // Function 5 sets a tag and 7 reverses one; record 9 has none yet, so 7 tags it. The later
    // numbers are 4 to read, 8 and 9 to walk, 6 to untag and 3 to clear a list.
    TAG_(5, 1, 7, "2");
    TAG_(5, 1, 3, "1");
    TAG_(7, 1, 9, "3");
    // The dispatcher's text is ten characters wide, so the five of the mark are filled up with
    // five blanks.
    EXPECT_EQ(TAG_(4, 1, 9).text.view(), MARK + "     ");
    EXPECT_EQ(TAG_(4, 1, 8).text.view(), std::string(10, ' '));
    {
        Held held;
        TagResult first = TAG_(8, 1);
        EXPECT_EQ(first.number, 3);
        EXPECT_EQ(first.text.str(), "3");
        EXPECT_EQ(LONG{TAG_(9, 1)}, 7);
        EXPECT_EQ(LONG{TAG_(9, 1)}, 9);
        EXPECT_EQ(LONG{TAG_(9, 1)}, 0);
    }
    TAG_(6, 1, 7);
    EXPECT_EQ(walk(1), (V{3, 9}));
    TAG_(3, 1);
    EXPECT_EQ(walk(1), V{});
}

TEST_F(TagsTest, InvalidCallsEndTheProgram) {
    // Functions 1 to 11 are valid: these are the numbers just outside each end and the highest a
    // BYTE can hold.
    for (int function : {0, 12, 255}) {
        SCOPED_TRACE(function);
        term.clear_script();
        term.key('x');
        int bells = term.bells();
        int code = exit_code_of([&] { TAG_(static_cast<BYTE>(function), 1, 1); });
        EXPECT_EQ(code, 1);
        EXPECT_NE(term.dump().find("Invalid Call To Tag_()"), std::string::npos);
        EXPECT_GT(term.bells(), bells) << "with a beep";
        EXPECT_EQ(term.pending(), 0u) << "after the key";
    }
}

TEST_F(TagsTest, BulkRunWritesOnceAtTheEnd) {
    {
        Held held;
        TAG_(10);
        EXPECT_TRUE(tag_bulk_run_active());
        EXPECT_TRUE(file(decl::TF_).streaming());
        for (LONG r = 1; r <= 300; ++r) SETTAG_(1, r, TAGVALUE_(r));
        // tags_on_disk reads through its own connection, so it sees what another station would: 0,
        // although 300 tags have been set.
        EXPECT_EQ(tags_on_disk(1), 0) << "nothing visible to other stations before the flush";
        // Record 5 is already tagged in this run, so reversing removes it and 299 reach the file.
        // RVSTAG_ must therefore see tags that are not flushed yet; otherwise it would add a
        // second one.
        TAG_(7, 1, 5, "x");   // reverse within the run
        // Runs don't nest: the single TAG_(11) below ends the run although it was begun twice.
        TAG_(10);             // a second begin is ignored: one run
        TAG_(11);
        EXPECT_FALSE(tag_bulk_run_active());
        EXPECT_FALSE(file(decl::TF_).locked());
        EXPECT_EQ(tags_on_disk(1), 299);
    }
    // A run begun with the file closed keeps it open until its end.
    TAG_(10);
    EXPECT_TRUE(FILEOPEN_TF_);
    SETTAG_(1, 500, "1");
    // Clearing a list normally takes the lock and flushes by itself. Inside a run it must leave
    // both to the run, or the streaming checked next would have ended early.
    NEWTAG_(2);   // inside a run: uses the run's lock and flush
    EXPECT_TRUE(file(decl::TF_).streaming());
    TAG_(11);
    EXPECT_FALSE(FILEOPEN_TF_);
    EXPECT_EQ(tags_on_disk(1), 300);
}

TEST_F(TagsTest, ClosingTheFileEndsAnOpenRun) {
    BYTE here = 0;
    OPENTF_(here);
    TAG_(10);
    SETTAG_(1, 1, "1");
    // TAG_(11) is not called in this test. The close itself has to flush the run, or the tag set
    // above would be lost.
    CLOSETF_(here);
    EXPECT_FALSE(tag_bulk_run_active());
    EXPECT_EQ(tags_on_disk(1), 1);
}

TEST_F(TagsTest, RunEndedByACleanUpWhileTheProgramEnds) {
    // A caller ends its run in a destructor; a fatal error unwinds through it.
    BYTE here = 0;
    OPENTF_(here);
    try {
        TAG_(10);
        // Declared after TAG_(10), so the run exists when the destructor ends it. Unwinding runs
        // the destructor before the catch block is entered. An exception leaving TAG_(11) there
        // would terminate the process.
        struct End {
            ~End() { TAG_(11); }
        } end;
        SETTAG_(1, 1, "1");
        throw platform::ProgramExit{1};
    } catch (const platform::ProgramExit& e) {
        EXPECT_EQ(e.code, 1);
    }
    EXPECT_FALSE(tag_bulk_run_active());
    EXPECT_FALSE(file(decl::TF_).locked());
    // Closed only after the checks: closing ends an open run too, and would hide a TAG_(11) that
    // had done nothing.
    CLOSETF_(here);
    EXPECT_EQ(tags_on_disk(1), 1);
}

// ---- Opening the tag file ----------------------------------------------------------

TEST_F(TagsTest, MissingFileIsCreatedWithoutAQuestion) {
    CREATE_MODE = 1;   // would ask for any other file
    TAGFILE_NAME = "Selected.TAG";
    BYTE here = 0;
    OPENTF_(here);
    EXPECT_EQ(here, 1);
    EXPECT_TRUE(FILEOPEN_TF_);
    EXPECT_TRUE(std::filesystem::exists(dir + "/Selected.TAG"));
    EXPECT_EQ(CREATE_MODE, 1) << "restored";
    // Starts at 1 so that the 0 below proves OPENTF_ wrote it. The flag says who opened the file:
    // CLOSETF_ with 0 leaves it open, and with the first caller's 1 closes it.
    BYTE again = 1;
    OPENTF_(again);
    EXPECT_EQ(again, 0) << "already open: not this caller's to close";
    CLOSETF_(again);
    EXPECT_TRUE(file(decl::TF_).is_open());
    CLOSETF_(here);
    EXPECT_FALSE(file(decl::TF_).is_open());
    EXPECT_FALSE(FILEOPEN_TF_);
    EXPECT_FALSE(shown("File not found"));
}

TEST_F(TagsTest, ShareModeDecidesHowTheFileOpens) {
    sSingleMulti = "S";
    {
        Held held;
        EXPECT_EQ(file(decl::TF_).open_mode(), OpenMode::Exclusive);
    }
    EXPECT_EQ(TAG_SHARE_MODE.view(), "S") << "a blank mode takes sSingleMulti once";
    // TAG_SHARE_MODE now holds "S", so changing sSingleMulti has no more effect on the tag file:
    // it still opens exclusively. Only TAG_SHARE_MODE itself, set to "M" further down, makes it
    // shared.
    sSingleMulti = "M";
    {
        Held held;
        EXPECT_EQ(file(decl::TF_).open_mode(), OpenMode::Exclusive);
        EXPECT_EQ(sSingleMulti.view(), "M") << "restored";
    }
    TAG_SHARE_MODE = "M";
    Held held;
    EXPECT_EQ(file(decl::TF_).open_mode(), OpenMode::Shared);
}

TEST_F(TagsTest, FileThatIsNotATagFileStopsWithTheErrorWindow) {
    struct Case {
        const char* what;
        std::function<void(const std::string& at)> make;
    };
    const std::vector<Case> cases = {
        {"a text file",
         [](const std::string& at) {
             std::ofstream out(at, std::ios::binary);
             out << "This is a letter to the users, not a tag file.\n";
         }},
        {"another data file of ours",
         [this](const std::string& at) {
             make_trcode_file(3);
             std::filesystem::copy_file(dir + "/TRCODE.dat", at);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string at = dir + "/TagFile_.DAT";
        // The path must be free, since copy_file fails on an existing target. The log is removed
        // as well, so that the entries found below belong to this case.
        std::filesystem::remove(at);
        std::filesystem::remove(dir + "/ERROR.LOG");
        c.make(at);
        const std::string before = read_bytes(at);
        term.clear_script();
        term.key(KEY_CTRLENTER);
        int code = exit_code_of([] { SETTAG_(1, 1, "1"); });
        EXPECT_EQ(code, 1);
        EXPECT_NE(error_log().find("OPEN_/100"), std::string::npos) << error_log();
        EXPECT_NE(error_log().find("TagFile_"), std::string::npos);
        EXPECT_EQ(read_bytes(at), before) << "the file is left as it was";
        // The exit came in the middle of opening, while the test goes on in the same process. The
        // flag and the open files are put back by hand so the next case starts from a closed file.
        FILEOPEN_TF_ = 0;
        close_all_files();
    }
}

TEST_F(TagsTest, TagFileRemovedBetweenCallsIsMadeAgain) {
    SETTAG_(1, 1, "1");
    EXPECT_EQ(CNTTAG_(1), 1);
    // SQLite keeps its write-ahead log and shared memory in files beside the database. All three
    // go, so that no old log is left next to the new file.
    for (const char* ext : {"", "-wal", "-shm"}) std::filesystem::remove(dir + "/TagFile_.DAT" + ext);
    TAG_COUNT_LIST = 0;
    EXPECT_EQ(GETTAG_(1, 1).view(), "     ");
    SETTAG_(1, 2, "1");
    EXPECT_EQ(walk(1), (V{2}));
}

TEST_F(TagsTest, DamagedKeysAreRebuiltAndTagsKept) {
    // The values run against the record numbers: record 1 gets 5 and record 5 gets 1. A walk that
    // fell back to record order would give 1 to 5 and fail below.
    for (LONG r = 1; r <= 5; ++r) SETTAG_(1, r, TAGVALUE_(6 - r));
    // Lose every index of the file behind the store's back.
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir + "/TagFile_.DAT").c_str(), &db), SQLITE_OK);
        std::vector<std::string> names;
        // The condition on sql leaves out the indexes SQLite makes itself for constraints, which
        // can't be dropped.
        sqlite3_exec(
            db, "SELECT name FROM sqlite_master WHERE type='index' AND sql IS NOT NULL",
            [](void* p, int, char** v, char**) {
                static_cast<std::vector<std::string>*>(p)->push_back(v[0]);
                return 0;
            },
            &names, nullptr);
        // The names are gathered first and the indexes dropped afterwards, because SQLite refuses
        // to drop one while a SELECT is still running on the same connection.
        for (const auto& n : names) sqlite3_exec(db, ("DROP INDEX \"" + n + "\"").c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
        ASSERT_FALSE(names.empty());
    }
    EXPECT_EQ(walk(1), (V{5, 4, 3, 2, 1}));
    EXPECT_EQ(GETTAG_(1, 3).view(), MARK);
}

TEST_F(TagsTest, TagOfADeletedProblemIsOnlyARecordNumber) {
    DataFile& tra = file(decl::TRA);
    BYTE here = 0;
    OPEN_(tra, FILEOPEN_TRA, here, TRA, "TRACK", true);
    TRA.clear();
    TRA.DOC_NUMBER = 1;
    tra.add();
    LONG first = tra.pointer();
    SETTAG_(1, first, "1");
    tra.get(first);
    tra.del();
    ASSERT_EQ(errorcode(), 0);
    TRA.clear();
    // The same document number as the deleted record. A tag holds the record number and not
    // DOC_NUMBER, so the new record doesn't inherit the old one's tag.
    TRA.DOC_NUMBER = 1;
    tra.add();
    LONG second = tra.pointer();
    CLOSE_(tra, FILEOPEN_TRA, here);
    EXPECT_NE(first, second) << "record numbers are never reused";
    EXPECT_EQ(GETTAG_(1, second).view(), "     ") << "the new problem is not tagged";
    EXPECT_EQ(FSTTAG_(1), first) << "the walk gives the number; the caller finds it gone";
    CLRTAG_(1, first);
    EXPECT_EQ(FSTTAG_(1), 0);
}

}  // namespace
}  // namespace kova::test
