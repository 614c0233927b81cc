// The seven data files: record images, keys, external names.
//
// Each file has
//   - a packed record image (TRA_Record ...): byte-exact, every field at its
//     declared offset, sizeof == record length (checked below);
//   - a global record buffer named by the file's prefix (TRA, CLI, ...). The
//     buffer IS the image (it derives from it, so TRA.DOC_NUMBER is the field
//     at offset 16) plus what travels with it: TRA.MEMO (188 characters, kept
//     outside the 555-byte image). TRA.RECORD is the image alone, for copying
//     to and comparing with a save area of type TRA_Record;
//   - its keys, reachable from the buffer: TRA.DOC_KEY, CLI.K_FULNAM ...;
//   - a file declaration (decl::TRA ...) that the record store works from
//     (records/filedecl.h).
//
// A cleared buffer (clear()) holds blanks in every string and zero in every
// number. GROUP fields (PC_.CPI() ...) are accessors that overlay their
// member fields.
//
// Numeric fields of a packed image may sit misaligned (TRA.PRIORITY at 141,
// TF_.PTR at 6). Assign and read them by value (TRA.PRIORITY = 3;
// LONG p = TRA.PRIORITY;) but never bind a reference to one: const LONG&,
// std::max(TRA.PRIORITY, ...), EXPECT_EQ(TRA.PRIORITY, ...) are undefined
// behaviour and stop a sanitizer build. Copy first: LONG{TRA.PRIORITY}.
// Code that needs the field's place takes its address as a byte pointer
// and reads it with memcpy.
#pragma once
#include <cstddef>
#include <span>

#include "records/fields.h"
#include "records/filedecl.h"

namespace kova {

// The tag file's external name: a 50-character setting, initially "TagFile_.DAT".
extern Str<50> TAGFILE_NAME;

// ---------------------------------------------------------------- images

#pragma pack(push, 1)

// TRC: trouble codes, "TRCODE.dat", 33 bytes.
struct TRC_Record {
    Str<3> TRCODE;
    Str<30> TRDESCRIBE;
};

// TRA: problems, "TRACK.dat", 555 bytes (+ a 188-character memo).
struct TRA_Record {
    LONG LAN = 0;
    Str<12> LAN_NAME;
    LONG DOC_NUMBER = 0;
    LONG DATE = 0;              // day number
    Str<3> TR_CODE;
    Str<30> TRDESCRIBE;
    Str<22> CLIENT_LN;          // the reporting client's full name
    Str<22> CLIENTFN;           // stays blank; only the component of K_CLIENT
    Str<10> CLIENTST;
    Str<20> CLIENTLOC;
    Str<10> CLIENTPH;
    LONG PRIORITY = 0;
    Str<15> REASSIGN;
    LONG DATE_FIX = 0;          // day number, 0 while open
    LONG TOTAL_TIME = 0;        // minutes
    Str<3> FIXED;               // "YES" / "NO"
    Str<48> PROBLEM, PROBLEM2, PROBLEM3, PROBLEM4;
    Str<48> COMMENT1, COMMENT2, COMMENT3, COMMENT4;
};

// CLI: clients, "CLIENTS.dat", 295 bytes.
struct CLI_Record {
    Str<15> CLIENT_LN;
    Str<20> FIRST_NAME;
    Str<22> CLIENTFN;           // first name, one blank, last name
    Str<15> SUPERVISOR;
    Str<10> MAIL_ST;
    Str<20> LOCATION;
    Str<3> ADDMINISTR;          // "YES": an administrator
    Str<10> PHONE;
    Str<45> QNOTE1, QNOTE2, QNOTE3, QNOTE4;
};

// PC_: printer control strings, "PRNCTL_.dat", 606 bytes.
struct PC__Record {
    Str<32> NAME;
    Str<4> PORT;
    Str<30> CPI_10, CPI_12, CPI_15;
    Str<30> LPI_6, LPI_8;
    Str<30> BOLDON, BOLDOFF;
    Str<30> ITALICSON, ITALICSOFF;
    Str<30> UNDERLINEON, UNDERLINEOFF;
    Str<30> CUSTOM1, CUSTOM2, CUSTOM3, CUSTOM4, CUSTOM5, CUSTOM6, CUSTOM7, CUSTOM8;

    // GROUPs: names over consecutive fields (no space of their own).
    Str<90>& CPI() { return group<90>(CPI_10); }
    Str<60>& LPI() { return group<60>(LPI_6); }
    Str<60>& BOLD() { return group<60>(BOLDON); }
    Str<60>& ITALICS() { return group<60>(ITALICSON); }
    Str<60>& UNDERLINE() { return group<60>(UNDERLINEON); }
    Str<240>& CUSTOM() { return group<240>(CUSTOM1); }

private:
    template <std::size_t N, std::size_t M>
    Str<N>& group(Str<M>& first) { return *reinterpret_cast<Str<N>*>(&first); }
};

// REP: report catalogue, "REPORTS.dat", 174 bytes.
struct REP_Record {
    Str<50> DESCR;
    Str<50> RPT_PATH;
    Str<12> RPT_DEF;
    Str<50> DAT_PATH;
    Str<12> DATA_DEF;
};

// SER: LAN names, "SERVER.dat", 16 bytes.
struct SER_Record {
    LONG LAN_NUM = 0;
    Str<12> LANNAME;
};

// TF_: tags, external name from TAGFILE_NAME, 15 bytes.
struct TF__Record {
    LONG USR = 0;
    SHORT TBL = 0;
    LONG PTR = 0;               // record number of the tagged record
    Str<5> VAL;
};

#pragma pack(pop)

#define KOVA_CHECK_FIELD(T, F, OFF) static_assert(offsetof(T, F) == (OFF), #T "." #F " must sit at offset " #OFF)
static_assert(sizeof(TRC_Record) == 33);
KOVA_CHECK_FIELD(TRC_Record, TRCODE, 0);
KOVA_CHECK_FIELD(TRC_Record, TRDESCRIBE, 3);

static_assert(sizeof(TRA_Record) == 555);
KOVA_CHECK_FIELD(TRA_Record, LAN, 0);
KOVA_CHECK_FIELD(TRA_Record, LAN_NAME, 4);
KOVA_CHECK_FIELD(TRA_Record, DOC_NUMBER, 16);
KOVA_CHECK_FIELD(TRA_Record, DATE, 20);
KOVA_CHECK_FIELD(TRA_Record, TR_CODE, 24);
KOVA_CHECK_FIELD(TRA_Record, TRDESCRIBE, 27);
KOVA_CHECK_FIELD(TRA_Record, CLIENT_LN, 57);
KOVA_CHECK_FIELD(TRA_Record, CLIENTFN, 79);
KOVA_CHECK_FIELD(TRA_Record, CLIENTST, 101);
KOVA_CHECK_FIELD(TRA_Record, CLIENTLOC, 111);
KOVA_CHECK_FIELD(TRA_Record, CLIENTPH, 131);
KOVA_CHECK_FIELD(TRA_Record, PRIORITY, 141);
KOVA_CHECK_FIELD(TRA_Record, REASSIGN, 145);
KOVA_CHECK_FIELD(TRA_Record, DATE_FIX, 160);
KOVA_CHECK_FIELD(TRA_Record, TOTAL_TIME, 164);
KOVA_CHECK_FIELD(TRA_Record, FIXED, 168);
KOVA_CHECK_FIELD(TRA_Record, PROBLEM, 171);
KOVA_CHECK_FIELD(TRA_Record, PROBLEM2, 219);
KOVA_CHECK_FIELD(TRA_Record, PROBLEM3, 267);
KOVA_CHECK_FIELD(TRA_Record, PROBLEM4, 315);
KOVA_CHECK_FIELD(TRA_Record, COMMENT1, 363);
KOVA_CHECK_FIELD(TRA_Record, COMMENT2, 411);
KOVA_CHECK_FIELD(TRA_Record, COMMENT3, 459);
KOVA_CHECK_FIELD(TRA_Record, COMMENT4, 507);

static_assert(sizeof(CLI_Record) == 295);
KOVA_CHECK_FIELD(CLI_Record, CLIENT_LN, 0);
KOVA_CHECK_FIELD(CLI_Record, FIRST_NAME, 15);
KOVA_CHECK_FIELD(CLI_Record, CLIENTFN, 35);
KOVA_CHECK_FIELD(CLI_Record, SUPERVISOR, 57);
KOVA_CHECK_FIELD(CLI_Record, MAIL_ST, 72);
KOVA_CHECK_FIELD(CLI_Record, LOCATION, 82);
KOVA_CHECK_FIELD(CLI_Record, ADDMINISTR, 102);
KOVA_CHECK_FIELD(CLI_Record, PHONE, 105);
KOVA_CHECK_FIELD(CLI_Record, QNOTE1, 115);
KOVA_CHECK_FIELD(CLI_Record, QNOTE2, 160);
KOVA_CHECK_FIELD(CLI_Record, QNOTE3, 205);
KOVA_CHECK_FIELD(CLI_Record, QNOTE4, 250);

static_assert(sizeof(PC__Record) == 606);
KOVA_CHECK_FIELD(PC__Record, NAME, 0);
KOVA_CHECK_FIELD(PC__Record, PORT, 32);
KOVA_CHECK_FIELD(PC__Record, CPI_10, 36);
KOVA_CHECK_FIELD(PC__Record, CPI_12, 66);
KOVA_CHECK_FIELD(PC__Record, CPI_15, 96);
KOVA_CHECK_FIELD(PC__Record, LPI_6, 126);
KOVA_CHECK_FIELD(PC__Record, LPI_8, 156);
KOVA_CHECK_FIELD(PC__Record, BOLDON, 186);
KOVA_CHECK_FIELD(PC__Record, BOLDOFF, 216);
KOVA_CHECK_FIELD(PC__Record, ITALICSON, 246);
KOVA_CHECK_FIELD(PC__Record, ITALICSOFF, 276);
KOVA_CHECK_FIELD(PC__Record, UNDERLINEON, 306);
KOVA_CHECK_FIELD(PC__Record, UNDERLINEOFF, 336);
KOVA_CHECK_FIELD(PC__Record, CUSTOM1, 366);
KOVA_CHECK_FIELD(PC__Record, CUSTOM2, 396);
KOVA_CHECK_FIELD(PC__Record, CUSTOM3, 426);
KOVA_CHECK_FIELD(PC__Record, CUSTOM4, 456);
KOVA_CHECK_FIELD(PC__Record, CUSTOM5, 486);
KOVA_CHECK_FIELD(PC__Record, CUSTOM6, 516);
KOVA_CHECK_FIELD(PC__Record, CUSTOM7, 546);
KOVA_CHECK_FIELD(PC__Record, CUSTOM8, 576);

static_assert(sizeof(REP_Record) == 174);
KOVA_CHECK_FIELD(REP_Record, DESCR, 0);
KOVA_CHECK_FIELD(REP_Record, RPT_PATH, 50);
KOVA_CHECK_FIELD(REP_Record, RPT_DEF, 100);
KOVA_CHECK_FIELD(REP_Record, DAT_PATH, 112);
KOVA_CHECK_FIELD(REP_Record, DATA_DEF, 162);

static_assert(sizeof(SER_Record) == 16);
KOVA_CHECK_FIELD(SER_Record, LAN_NUM, 0);
KOVA_CHECK_FIELD(SER_Record, LANNAME, 4);

static_assert(sizeof(TF__Record) == 15);
KOVA_CHECK_FIELD(TF__Record, USR, 0);
KOVA_CHECK_FIELD(TF__Record, TBL, 4);
KOVA_CHECK_FIELD(TF__Record, PTR, 6);
KOVA_CHECK_FIELD(TF__Record, VAL, 10);
#undef KOVA_CHECK_FIELD

// ---------------------------------------------------------------- buffers

// The buffers derive from their images: the fields are members of the buffer,
// and the base subobject (RECORD) is exactly the image.
struct TRC_Buffer : TRC_Record {
    TRC_Record& RECORD = *this;
    static const Key TRCODE_KEY, TRDES_KEY;
    void clear() { RECORD = TRC_Record{}; }
};

struct TRA_Buffer : TRA_Record {
    TRA_Record& RECORD = *this;
    Str<188> MEMO;   // travels with the record, outside the image
    static const Key SUPER_KEY, DOC_KEY, FIXED_KEY, K_CLIENT, K_PRI;
    void clear() { RECORD = TRA_Record{}; MEMO.clear(); }
};

struct CLI_Buffer : CLI_Record {
    CLI_Record& RECORD = *this;
    static const Key NAMES2, LOCATE_KEY, K_FULNAM, K_ADMIN;
    void clear() { RECORD = CLI_Record{}; }
};

struct PC__Buffer : PC__Record {
    PC__Record& RECORD = *this;
    static const Key NAMEKEY;
    void clear() { RECORD = PC__Record{}; }
};

struct REP_Buffer : REP_Record {
    REP_Record& RECORD = *this;
    static const Key BY_DESCR;
    void clear() { RECORD = REP_Record{}; }
};

struct SER_Buffer : SER_Record {
    SER_Record& RECORD = *this;
    static const Key K_NUM, K_NAME;
    void clear() { RECORD = SER_Record{}; }
};

struct TF__Buffer : TF__Record {
    TF__Record& RECORD = *this;
    static const Key PTRKEY, VALKEY;
    void clear() { RECORD = TF__Record{}; }
};

// The global record buffers, one per file.
extern TRC_Buffer TRC;
extern TRA_Buffer TRA;
extern CLI_Buffer CLI;
extern PC__Buffer PC_;
extern REP_Buffer REP;
extern SER_Buffer SER;
extern TF__Buffer TF_;

// The file declarations.
namespace decl {
extern const FileDecl TRC, TRA, CLI, PC_, REP, SER, TF_;
}

// The declaration of a buffer's file (decl_of(TRA) is decl::TRA).
inline const FileDecl& decl_of(const TRC_Buffer&) { return decl::TRC; }
inline const FileDecl& decl_of(const TRA_Buffer&) { return decl::TRA; }
inline const FileDecl& decl_of(const CLI_Buffer&) { return decl::CLI; }
inline const FileDecl& decl_of(const PC__Buffer&) { return decl::PC_; }
inline const FileDecl& decl_of(const REP_Buffer&) { return decl::REP; }
inline const FileDecl& decl_of(const SER_Buffer&) { return decl::SER; }
inline const FileDecl& decl_of(const TF__Buffer&) { return decl::TF_; }

// All seven files, in the order TRC, TRA, CLI, PC_, REP, SER, TF_ (decl.id).
std::span<const FileDecl* const> all_files();

}  // namespace kova
