// The problem log: the problem form and the two problem tables.
//
// Form (the TRA record buffer and memo; ACTION as for every form: 1 add,
// 2 change, 3 delete, 4 view, 5 complete a record the table already added,
// ACTION 0 on return when the record was stored or deleted):
//   SHODOCU   entry point used by the tag table and the query table: opens
//             SERVER, CLIENTS, TRACK, TRCODE and runs SHODOCUP. ACTION 8 runs
//             the search mode of the query by example on SHODOCU's own screen
//             (qbe.h); ACTION 0 shows the problem as a view does.
//   SHODOCUP  the problem form proper.
//   TASKVANU  the same form for the plain table (a few columns differ).
// The form looks the LAN, the client, the trouble code and the administrator
// up in their files; a value that is not there (or F3) opens the reference
// table positioned near the typed value, and a blank value is refused.
//
// Tables (fifteen problems a page in document-number order; no parameters):
//   TASK_VAN  " Tasks - Vanilla ": the plain table, form TASKVANU.
//   SHO_DAT   " Tasks - Tag ": the table with tags (tag list 1), form SHODOCU.
//   TASKQBE   " Tasks - QBE ": the problems of tag list 1 in the order of
//             their tag values (taskqbe.cpp).
// Both number new problems themselves: Ins (Ctrl-C, Ctrl-M) adds a record
// carrying the next document number, the form completes it (ACTION 5), and
// an abandoned form makes the table delete it again.
#pragma once
#include <functional>

#include "records/fields.h"
#include "screen/definition.h"

namespace kova {

// ---- Settings -----------------------------------------------------------------
// The form's lookups first read the typed value directly from its file.
inline BYTE LOOKUP_DIRECT = 1;
// A tagging key on SHO_DAT moves the bar down one row afterwards.
inline BYTE TAG_MOVES_DOWN = 1;
// What SHO_DAT does with the tags left from before when it starts: 1 clears
// them, 2 asks "Clear previous tags?" when there are any, other values keep
// them. The start-up sets 2.
inline BYTE TAGS_AT_START = 1;

// The highest document number: every screen shows and takes six digits, so a
// larger number could be neither shown nor typed. The tables reserve none
// beyond it.
constexpr LONG LAST_DOC_NUMBER = 999999;

// The tag list the problem procedures use.
constexpr SHORT PROBLEM_TAG_LIST = 1;

// The tagged reports menu (F9 of the table with tags and the query table),
// installed by the reports when they are part of the program; until then F9
// on the query table says "Not available yet".
inline std::function<void()> tagged_reports;

// ---- The procedures ---------------------------------------------------------------
// The value a search gives the tags it sets: blank (the table with tags) or
// the problem's date as a tag value (the query table, which so lists its
// selections in date order).
enum class SearchTagValue { blank, date };
void SHODOCU(SearchTagValue tag_value = SearchTagValue::blank);
void SHODOCUP();
void TASKVANU();
void TASK_VAN();
void SHO_DAT();
void TASKQBE();

// ---- The screens (the search of the query by example draws on SHODOCU's) -----------
const screen::ScreenDef& shodocu_screen();
const screen::ScreenDef& shodocup_screen();
const screen::ScreenDef& taskvanu_screen();
const screen::ScreenDef& sho_dat_screen();
const screen::ScreenDef& task_van_screen();
const screen::ScreenDef& taskqbe_screen();

// The stops of the problem form (its definition is built from these).
namespace problem_stop {
constexpr int FIRST = 1, DOC = 2, DATE = 3, PRIORITY = 4, LAN = 5, CLIENT = 6, TR_CODE = 7,
              PROBLEM1 = 8, PROBLEM2 = 9, PROBLEM3 = 10, PROBLEM4 = 11, ADMIN = 12, FIXED = 13,
              DATE_FIX = 14, MINUTES = 15, SOLUTION1 = 16, SOLUTION2 = 17, SOLUTION3 = 18,
              SOLUTION4 = 19, COMPLETION = 20, PAUSE = 21;
}

}  // namespace kova
