// Tags: numbered lists of selected records, kept in the tag file TF_.
//
// A tag is one TF_ record (owner TAG_USER, list, record number, 5-character
// value). TF_.PTRKEY (owner, list, record) is unique, so a record is tagged at
// most once per list; TF_.VALKEY (owner, list, value) orders a list by value,
// ties in the store's order of duplicates. The problem procedures use list 1;
// list 0 means "no list" and every procedure given list 0 does nothing and
// returns blank or 0.
//
// Every procedure except OPENTF_/CLOSETF_ opens the tag file itself when it is
// not open and closes it again before it returns. A caller that makes several
// calls (and every walk with NXTTAG_/PRVTAG_) opens it first:
//
//   BYTE here = 0;
//   OPENTF_(here);
//   for (LONG r = FSTTAG_(1); r != 0; r = NXTTAG_(1)) ...;
//   CLOSETF_(here);
//
// Bulk runs: TAG_(10) locks the tag file (waiting up to 1 second) and defers
// writing; TAG_(11) writes everything out at once and unlocks. The run is one
// transaction: a station that dies in the middle leaves none of it.
//
// Count cache: while TAG_COUNT_LIST is not 0, TAG_COUNT is the number of tags
// of that list as this program has seen them; adds and deletes made here keep
// it up to date, and tags another station changes meanwhile show only once the
// cache is dropped (TAG_COUNT_LIST = 0, an add or delete in another list,
// TAG_(2), or a delete that would take the count below 0, which proves it
// stale).
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "model/declarations.h"
#include "records/fields.h"

namespace kova {

// ---- Settings and state ------------------------------------------------------
// Owner written into and searched for in every tag; nothing changes it, so all
// stations share the same lists.
inline LONG TAG_USER = 0;
// What GETTAG_ returns for a tagged record: the check mark (251) and 4 blanks.
inline Str<5> TAG_MARK{"\xFB    "};
// The count cache: TAG_COUNT tags in list TAG_COUNT_LIST (0: no count held).
inline LONG TAG_COUNT = 0;
inline SHORT TAG_COUNT_LIST = 0;
// The tag file was opened through OPENTF_ and is open now.
inline BYTE FILEOPEN_TF_ = 0;
// The CREATE_MODE in force while OPENTF_ opens the tag file (0: a missing tag
// file is created without a question).
inline BYTE TAG_CREATE_MODE = 0;
// Sharing mode of the tag file ("M" shared, "S" exclusive); blank takes the
// sSingleMulti in force at the first OPENTF_.
inline Str<1> TAG_SHARE_MODE;

// ---- Tag values ----------------------------------------------------------------
// The tag value of a number, ordered as the numbers are: 0..99999 are the
// five-digit text ("00010" for 10, so 10 sorts after 9); larger numbers up to
// 43,770,015 continue in the letters ("A0000" = 100000, digits base 36 after
// the leading letter), above that "ZZZZZ"; -9999..-1 are "-0001".."-9999"
// arranged to sort below 0 ("-9999" is -1), lower numbers "-0000". Every
// value sorts after the blank value (no number).
Str<5> TAGVALUE_(LONG number);

// ---- The tag procedures ----------------------------------------------------------
// Opens the tag file (TAGFILE_NAME, in TAG_SHARE_MODE, with TAG_CREATE_MODE)
// unless it is open; opened_here is set when this call opened it.
void OPENTF_(BYTE& opened_here);
// Closes the tag file when opened_here says the matching OPENTF_ opened it.
void CLOSETF_(BYTE& opened_here);

// Deletes every tag of the list (file locked, one flush), with the box
// "Clearing Tags:" while there is something to delete. Afterwards the count
// cache holds 0 for the list.
void NEWTAG_(SHORT list);
// TAG_MARK when the record is tagged in the list, blank otherwise.
Str<5> GETTAG_(SHORT list, LONG record);
// Tags the record with the value, or gives its tag the new value.
void SETTAG_(SHORT list, LONG record, const Str<5>& value = {});
inline void SETTAG_(SHORT list, LONG record, std::string_view value) { SETTAG_(list, record, Str<5>(value)); }
// Removes the record's tag (nothing when it has none).
void CLRTAG_(SHORT list, LONG record);
// Reverses the record's tag; a new tag gets the value.
void RVSTAG_(SHORT list, LONG record, const Str<5>& value = {});
inline void RVSTAG_(SHORT list, LONG record, std::string_view value) { RVSTAG_(list, record, Str<5>(value)); }
// Number of tags in the list: the cache when it holds this list, otherwise
// counted (box "Counting Tags:" while counting) and cached.
LONG CNTTAG_(SHORT list);
// Record number of the first / last tag of the list in value order; 0: none.
LONG FSTTAG_(SHORT list);
LONG LSTTAG_(SHORT list);
// Record number of the tag after / before the tag file's current position (a
// walk after FSTTAG_ / LSTTAG_ with the file held open); 0 at the end.
LONG NXTTAG_(SHORT list);
LONG PRVTAG_(SHORT list);

// What TAG_ gives back: text for functions 1 to 7, 10 and 11 (the mark of
// function 4, blank otherwise), the record number for 8 and 9 (also as text).
struct TagResult {
    Str<10> text;
    LONG number = 0;
    operator LONG() const { return number; }   // NOLINT: used as the number
};

// The dispatcher. function 1 nothing; 2 deletes every tag of TAG_USER in every
// list (progress on the message line); 3 NEWTAG_; 4 GETTAG_; 5 SETTAG_;
// 6 CLRTAG_; 7 RVSTAG_; 8 FSTTAG_; 9 NXTTAG_; 10 begins a bulk run; 11 ends
// it. Any other function shows "Invalid Call To Tag_()" and, after a key,
// ends the program with exit code 1.
// A run begun with the tag file closed keeps it open until function 11; a
// second 10 inside a run is ignored, and NEWTAG_ and function 2 inside a run
// use its lock and its flush. When the lock cannot be had within the second
// (another station's run), the run goes on write by write, each write waiting
// for the other station. CLOSETF_ of the opener ends a run still open.
TagResult TAG_(BYTE function, SHORT list = 0, LONG record = 0, const Str<5>& value = {});
inline TagResult TAG_(BYTE function, SHORT list, LONG record, std::string_view value) {
    return TAG_(function, list, record, Str<5>(value));
}

// True while a bulk run (TAG_ 10 .. 11) is in progress in this program.
bool tag_bulk_run_active();

// For tests: called each time the "Clearing Tags:" or "Counting Tags:" box,
// or the message line of TAG_ 2, shows a new number (the screen is then as
// the user would see it).
extern std::function<void()> tag_box_watch;

}  // namespace kova
