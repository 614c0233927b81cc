// Opening the printer-control file and preparing its record for a report's
// destination. The printer table, the form and the printer choice are in
// printer_table.cpp.
#include "printing/printer_control.h"

#include <cstring>

#include "library/dos1.h"
#include "library/files.h"
#include "library/messages.h"
#include "records/store.h"

namespace kova {

namespace {

// The nineteen strings in marker order (1 = CPI_10 ... 19 = CUSTOM8).
constexpr Str<30> PC__Record::*CONTROL_FIELDS[CONTROL_STRINGS] = {
    &PC__Record::CPI_10,      &PC__Record::CPI_12,       &PC__Record::CPI_15,
    &PC__Record::LPI_6,       &PC__Record::LPI_8,        &PC__Record::BOLDON,
    &PC__Record::BOLDOFF,     &PC__Record::ITALICSON,    &PC__Record::ITALICSOFF,
    &PC__Record::UNDERLINEON, &PC__Record::UNDERLINEOFF, &PC__Record::CUSTOM1,
    &PC__Record::CUSTOM2,     &PC__Record::CUSTOM3,      &PC__Record::CUSTOM4,
    &PC__Record::CUSTOM5,     &PC__Record::CUSTOM6,      &PC__Record::CUSTOM7,
    &PC__Record::CUSTOM8};

// Ends the program when the record length these procedures were built for
// is not the one in force.
void check_record_length() {
    if (PC_RECLEN == static_cast<long>(sizeof(PC__Record))) return;
    PAUSEMSG_("You have changed the PrnCtl_ file!", std::nullopt, 1, ALERT_FG, ALERT_BG);
    GODOS(1);
}

}  // namespace

Str<30>& control_string(PC__Record& rec, int marker) { return rec.*CONTROL_FIELDS[marker - 1]; }
const Str<30>& control_string(const PC__Record& rec, int marker) {
    return rec.*CONTROL_FIELDS[marker - 1];
}

void OPENPC_(BYTE& opened) {
    if (PC_OPEN) {
        opened = 0;
        return;
    }
    // The file is the program's own table: created without the question.
    struct ModeHold {
        BYTE saved = CREATE_MODE;
        ModeHold() { CREATE_MODE = PC_CREATE_MODE; }
        ~ModeHold() { CREATE_MODE = saved; }
    } mode;
    OPEN_(file(PC_), PC_OPEN, opened, PC_, "PrnCtl_");
}

void CLOSEPC_(BYTE& opened) { CLOSE_(file(PC_), PC_OPEN, opened); }

void INITPC_PRN_() {
    check_record_length();
    for (int m = 1; m <= CONTROL_STRINGS; ++m) {
        Str<30>& s = control_string(PC_, m);
        std::size_t n = s.trimmed().size();
        std::memset(s.data() + n, 0, CONTROL_LENGTH - n);
    }
}

void INITPC_DISK_() {
    check_record_length();
    for (int m = 1; m <= CONTROL_STRINGS; ++m) std::memset(control_string(PC_, m).data(), 0, CONTROL_LENGTH);
}

void INITPC_VIEW_() {
    check_record_length();
    for (int m = 1; m <= CONTROL_STRINGS; ++m) {
        Str<30>& s = control_string(PC_, m);
        s[0] = static_cast<char>(m);
        std::memset(s.data() + 1, MARKER_FILL, CONTROL_LENGTH - 1);
    }
}

}  // namespace kova
