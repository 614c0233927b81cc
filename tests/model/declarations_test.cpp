// Record images, key declarations and the error texts.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "model/declarations.h"
#include "records/errors.h"

using namespace kova;

TEST(Declarations, BuffersAreTheImagesPlusWhatTravelsWithThem) {
    // The record image starts the buffer, so one address serves for both. DOC_NUMBER at offset 16
    // is also what the byte check in the next test relies on.
    EXPECT_EQ(static_cast<void*>(&TRA.RECORD), static_cast<void*>(&TRA));
    EXPECT_EQ(reinterpret_cast<char*>(&TRA.DOC_NUMBER) - reinterpret_cast<char*>(&TRA.RECORD), 16);
    // the memo is outside the 555-byte image
    const char* image = reinterpret_cast<const char*>(&TRA.RECORD);
    // The memo's 188 bytes must lie wholly behind the image or wholly before it, because any
    // overlap would let memo text overwrite record fields.
    EXPECT_TRUE(TRA.MEMO.data() >= image + 555 || TRA.MEMO.data() + 188 <= image);
    EXPECT_EQ(TRA.MEMO.size(), 188u);
    EXPECT_EQ(decl::TRA.memo, TRA.MEMO.data());
    EXPECT_EQ(decl::TRA.record, static_cast<void*>(&TRA.RECORD));
    // every file's store works on its buffer's image, which starts the buffer
    const void* images[] = {&TRC.RECORD, &TRA.RECORD, &CLI.RECORD, &PC_.RECORD, &REP.RECORD, &SER.RECORD, &TF_.RECORD};
    // Both arrays are indexed by FileDecl::id, so their order must follow the ids, from TRC at 0
    // to TF_ at 6. A new file needs an entry in each, or the loop reads past their ends.
    const void* buffers[] = {&TRC, &TRA, &CLI, &PC_, &REP, &SER, &TF_};
    for (const FileDecl* d : all_files()) {
        EXPECT_EQ(d->record, images[d->id]) << d->prefix;
        EXPECT_EQ(d->record, buffers[d->id]) << d->prefix;
        // Memo address and memo size go together: a file has both or neither.
        EXPECT_EQ(d->memo != nullptr, d->memo_size != 0) << d->prefix;
    }
}

TEST(Declarations, ClearedBuffersHoldBlanksAndZeros) {
    // Put something in the buffer first, so that clearing has a visible effect on a number, a
    // string and the memo.
    TRA.DOC_NUMBER = 12;
    TRA.PROBLEM = "x";
    TRA.MEMO = "memo";
    decl::TRA.clear_buffer();
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&TRA.RECORD);
    for (int i = 0; i < 555; ++i) {
        // Binary numbers occupy bytes 0-3, 16-23, 141-144 and 160-167 and clear to zero; the other
        // bytes are text and clear to blanks. The 12 stored in DOC_NUMBER, for example, must leave
        // zeros from byte 16 on. If the record layout changes, these ranges have to change too.
        bool numeric = i < 4 || (i >= 16 && i < 24) || (i >= 141 && i < 145) || (i >= 160 && i < 168);
        ASSERT_EQ(b[i], numeric ? 0 : ' ') << "offset " << i;
    }
    EXPECT_TRUE(TRA.MEMO.blank());
    TF_.USR = 5;
    TF_.VAL = "abc";
    TF_.clear();
    EXPECT_EQ(TF_.USR, 0);
    EXPECT_EQ(TF_.VAL.view(), "     ");
}

TEST(Declarations, GroupsOverlayTheirFields) {
    PC_.clear();
    // Written through the field and read through the group: CPI_12 begins 30 bytes into CPI, so
    // both must share the same storage.
    PC_.CPI_12 = "ESC M";
    EXPECT_EQ(PC_.CPI().view().substr(30, 5), "ESC M");
    // The other direction, written through the group. The 240 characters are as long as eight
    // fields of 30, and they must fill CUSTOM8 without reaching UNDERLINEOFF.
    PC_.CUSTOM() = std::string(240, 'z');
    EXPECT_EQ(PC_.CUSTOM8.view(), std::string(30, 'z'));
    EXPECT_TRUE(PC_.UNDERLINEOFF.blank());
    EXPECT_EQ(PC_.LPI().size(), 60u);
}

TEST(Declarations, KeysAreConsistentWithTheirFiles) {
    int total = 0;
    for (const FileDecl* d : all_files()) {
        SCOPED_TRACE(std::string(d->prefix));
        // A file's id is its position in all_files(), and a key's index is its position in its
        // file's list.
        EXPECT_EQ(all_files()[d->id], d);
        for (std::size_t i = 0; i < d->keys.size(); ++i) {
            const Key& k = *d->keys[i];
            ++total;
            EXPECT_EQ(k.file, d);
            EXPECT_EQ(k.index, static_cast<int>(i));
            int len = 0;
            for (const KeyPart& p : k.components()) {
                EXPECT_LE(p.offset + p.length, d->record_length) << k.name;
                len += p.length;
                // Long parts take 4 bytes and Short parts 2, while a String part may have any
                // length. PTRKEY, with Long, Short and Long, therefore has a key length of 4 + 2 +
                // 4 = 10.
                int width = p.type == KeyPartType::Long ? 4 : p.type == KeyPartType::Short ? 2 : p.length;
                EXPECT_EQ(p.length, width) << k.name;
            }
            EXPECT_EQ(len, k.length) << k.name;
            EXPECT_TRUE(k.nocase()) << k.name;   // every key of the system ignores case
        }
    }
    // The sum over the files: TRC 2, TRA 5, CLI 4, PC_ 1, REP 1, SER 2 and TF_ 2. A new key
    // changes this number and needs a row in the table of the next test.
    EXPECT_EQ(total, 17);
    EXPECT_TRUE(TRA.DOC_KEY.unique());
    EXPECT_FALSE(TRA.DOC_KEY.blanks_indexed());
    EXPECT_TRUE(TF_.PTRKEY.unique());
    EXPECT_TRUE(TF_.PTRKEY.blanks_indexed());
    EXPECT_TRUE(TF_.VALKEY.duplicates());
    EXPECT_TRUE(CLI.K_FULNAM.duplicates());
}

// Every key's components, in their order, are the fields the file declares
// under those names (offset and width taken from the record images, not from
// the key table), with the attribute byte as declared.
TEST(Declarations, KeyComponentsAreTheNamedFieldsInOrder) {
    struct Part {
        std::size_t offset, width;
        KeyPartType type;
    };
// A macro because offsetof needs the member's name itself, which a function could not take. Offset
// and width follow the record struct, but the type is stated by hand in each row.
#define F(T, NAME, TYPE) Part{offsetof(T, NAME), sizeof(T::NAME), KeyPartType::TYPE}
    struct Case {
        const Key& key;
        BYTE attr;
        std::vector<Part> parts;
    } cases[] = {
        {TRC_Buffer::TRCODE_KEY, 0x30, {F(TRC_Record, TRCODE, String), F(TRC_Record, TRDESCRIBE, String)}},
        {TRC_Buffer::TRDES_KEY, 0x30, {F(TRC_Record, TRDESCRIBE, String), F(TRC_Record, TRCODE, String)}},
        {TRA_Buffer::SUPER_KEY, 0x30, {F(TRA_Record, DATE, Long), F(TRA_Record, DOC_NUMBER, Long)}},
        {TRA_Buffer::DOC_KEY, 0x20, {F(TRA_Record, DOC_NUMBER, Long)}},
        {TRA_Buffer::FIXED_KEY, 0x30, {F(TRA_Record, FIXED, String)}},
        {TRA_Buffer::K_CLIENT, 0x30, {F(TRA_Record, CLIENTFN, String)}},
        {TRA_Buffer::K_PRI, 0x30, {F(TRA_Record, PRIORITY, Long)}},
        {CLI_Buffer::NAMES2, 0x30, {F(CLI_Record, CLIENT_LN, String)}},
        {CLI_Buffer::LOCATE_KEY, 0x30, {F(CLI_Record, LOCATION, String), F(CLI_Record, CLIENT_LN, String)}},
        {CLI_Buffer::K_FULNAM, 0x30, {F(CLI_Record, CLIENTFN, String)}},
        {CLI_Buffer::K_ADMIN, 0x30, {F(CLI_Record, ADDMINISTR, String), F(CLI_Record, CLIENTFN, String)}},
        {PC__Buffer::NAMEKEY, 0x20, {F(PC__Record, NAME, String)}},
        {REP_Buffer::BY_DESCR, 0x20, {F(REP_Record, DESCR, String)}},
        {SER_Buffer::K_NUM, 0x20, {F(SER_Record, LAN_NUM, Long), F(SER_Record, LANNAME, String)}},
        {SER_Buffer::K_NAME, 0x30, {F(SER_Record, LANNAME, String), F(SER_Record, LAN_NUM, Long)}},
        {TF__Buffer::PTRKEY, 0x60, {F(TF__Record, USR, Long), F(TF__Record, TBL, Short), F(TF__Record, PTR, Long)}},
        {TF__Buffer::VALKEY, 0x70, {F(TF__Record, USR, Long), F(TF__Record, TBL, Short), F(TF__Record, VAL, String)}},
    };
#undef F
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key.file->prefix) + "." + std::string(c.key.name));
        // Compares the whole byte, where the test above asks about single properties: DOC_KEY with
        // 0x20 is unique, K_FULNAM with 0x30 allows duplicates, and PTRKEY with 0x60 is unique and
        // indexes blanks.
        EXPECT_EQ(c.key.attr, c.attr);
        // Stops here when the counts differ, because the loop indexes both lists by the expected
        // count.
        ASSERT_EQ(c.key.components().size(), c.parts.size());
        for (std::size_t i = 0; i < c.parts.size(); ++i) {
            EXPECT_EQ(c.key.parts[i].offset, c.parts[i].offset) << "component " << i;
            EXPECT_EQ(c.key.parts[i].length, c.parts[i].width) << "component " << i;
            EXPECT_EQ(c.key.parts[i].type, c.parts[i].type) << "component " << i;
        }
    }
}

TEST(Declarations, ExternalNames) {
    EXPECT_EQ(decl::TRC.external_name(), "TRCODE.dat");
    EXPECT_EQ(decl::TRA.external_name(), "TRACK.dat");
    EXPECT_EQ(decl::CLI.external_name(), "CLIENTS.dat");
    EXPECT_EQ(decl::PC_.external_name(), "PRNCTL_.dat");
    EXPECT_EQ(decl::REP.external_name(), "REPORTS.dat");
    EXPECT_EQ(decl::SER.external_name(), "SERVER.dat");
    EXPECT_EQ(TAGFILE_NAME.str(), "TagFile_.DAT");
    // The tag file takes its name from the variable TAGFILE_NAME, with the extension in capitals.
    // The message name carries no extension.
    EXPECT_EQ(decl::TF_.external_name(), "TagFile_.DAT");
    EXPECT_EQ(decl::TF_.message_name, "TagFile_");
    EXPECT_EQ(decl::TRA.message_name, "TRACK");
}

TEST(Errors, TextsAndTheGlobalCode) {
    struct {
        int code;
        const char* text;
    } cases[] = {
        {0, ""},
        {2, "FILE NOT FOUND"},
        {16, "CAN'T DELETE CURRENT DIRECTORY"},
        {28, ""},
        {30, "ENTRY NOT FOUND"},
        {33, "RECORD NOT AVAILABLE"},
        {35, "RECORD NOT FOUND"},
        {40, "CREATES DUPLICATE KEY"},
        {43, "RECORD IS ALREADY HELD"},
        {44, "INVALID PROGRAM FILE"},
        {46, "KEY FILE MUST BE REBUILT"},
        {51, "FILE ALREADY OPEN"},
        {52, " HAS COMPILE ERRORS"},
        {53, "INVALID DATA FILE FORMAT"},
        {73, "MEMO FILE NOT FOUND"},
        {74, "UNKNOWN ERROR"},
        {1000, "UNKNOWN ERROR"},
        {-1, "UNKNOWN ERROR"},
    };
    // Code 28 has an empty text, which is different from the codes 74, 1000 and -1 that yield
    // UNKNOWN ERROR. The text for 52 begins with a blank.
    for (const auto& c : cases) EXPECT_EQ(error_text(c.code), c.text) << c.code;
    set_error(43, "TRACK.dat: record 5");
    EXPECT_EQ(errorcode(), 43);
    EXPECT_EQ(error_detail(), "TRACK.dat: record 5");
    // Setting a code without a detail must drop the earlier one, or record 5 of TRACK.dat would be
    // reported with an unrelated error.
    set_error(35);
    EXPECT_EQ(error_detail(), "");
    // The code is global, so it is put back to 0 for the tests that follow.
    CLRERR();
    EXPECT_EQ(errorcode(), 0);
}
