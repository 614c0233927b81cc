// The reports: each is one layout table (reports/layouts.cpp) run through
// the report cycle (reports/cycle.h). None takes parameters; each returns
// with ACTION 0 and the files it opened closed.
//
//   RPTDATE    "Assignments in Order of Assigned Date": problems dated after
//              today minus REPORT_DAYS, in TRA.SUPER_KEY order (GNUM1)
//   RPTPROB    "Problems and Solutions": the same selection (GNUM2)
//   RPTDATET   as RPTDATE over the problems of tag list 1, in tag order
//   RPTPROBT   as RPTPROB over the problems of tag list 1
//   TTAKEN     the minutes per problem with a subtotal per date and a grand
//              total, the selection of RPTDATE (GNUM3)
//   ADMBLOG    the administrator's to-do list: after GADM, every problem whose
//              FIXED is exactly "NO" and that is assigned to him (TRA.REASSIGN
//              equal to the first 15 characters of ADMIN_NAME, as the problem
//              form stores the administrator)
//   TRCODRPT   every trouble code in code order
//   CLIENTSR   every client in location order
//   RPT_DESC   the report catalogue in description order
//
// The catalogue of the outside report writer's reports:
//   SHO_RPTS   DIRECT, then the catalogue table (Alt-P runs, Alt-L lists)
//   UPD_RPTS   the catalogue form
//   PRINT_RP   runs the site's report writer for the REP record
#pragma once
#include <string>
#include <vector>

#include "records/fields.h"

namespace kova {

void RPTDATE();
void RPTPROB();
void RPTDATET();
void RPTPROBT();
void TTAKEN();
void ADMBLOG();
void TRCODRPT();
void CLIENTSR();
void RPT_DESC();

void SHO_RPTS();
void UPD_RPTS();
void PRINT_RP();

// The command that runs the outside report writer: a program name looked up
// on PATH, or a path. The site sets it (KOVA_REPORT_WRITER in the
// environment, read at start-up by the shell); initially "rrun".
inline std::string REPORT_WRITER = "rrun";

// The argument vector PRINT_RP runs for the REP record and REPORT_DEVICE:
// the writer, the report path and definition joined (each without trailing
// blanks), the data path and definition joined, "O=" and the device letter.
std::vector<std::string> report_writer_command();

}  // namespace kova
