// Printer control: the printer-control file PRNCTL_.dat (record prefix PC_),
// the choice of a printer, the printer table and form, and the preparation
// of the current PC_ record for the destination of a report.
//
// A report never sends printer codes of its own: its page headers print the
// nineteen control strings of the PC_ buffer. Before it runs, the buffer is
// prepared for the destination (the file is never written by this):
//   INITPC_PRN_   a printer: each string loses its trailing blanks and is
//                 padded to 30 with bytes of value 0
//   INITPC_DISK_  a report file: each string becomes 30 bytes of value 0
//                 (FIXFILE_ drops them afterwards)
//   INITPC_VIEW_  the screen: each string becomes its marker, one byte
//                 (CONTROL_MARKERS below) followed by 29 bytes of value 255,
//                 which the viewer skips and VIEWPRINT__ turns back into the
//                 printer's string
// Each first checks PC_RECLEN against 606 and ends the program (code 1) with
// "You have changed the PrnCtl_ file!" when it differs.
//
// Control strings have no notation: a string holds the very bytes to send.
// On the form a byte without a key is typed as on a PC, holding Alt and
// typing its decimal code on the numeric keypad, or, in a terminal that does
// not send Alt with the keypad, as Ctrl-V followed by the decimal code (up to
// three digits, ended by the third digit or by any other key): Ctrl-V 2 7 E
// is Esc E.
#pragma once
#include <array>
#include <optional>
#include <string>

#include "library/files.h"
#include "library/report_output.h"
#include "model/declarations.h"
#include "records/fields.h"

namespace kova {

// ---- Settings and shared state ------------------------------------------------
// PRINTER_NAME and PRINTER_PORT (the printer chosen last) live with the
// report output, which resolves "PRN" through them.
inline BYTE& PC_OPEN = FILEOPEN_PC_;     // PRNCTL_.dat opened through OPEN_ and open now
inline long PC_RECLEN = 606;             // the record length these procedures expect
inline BYTE PRN_MAINT = 1;               // the printer table adds, changes and deletes
inline std::array<Str<15>, 8> CUSTOM_LABELS{
    Str<15>("Custom        1"), Str<15>("Custom        2"), Str<15>("              3"),
    Str<15>("              4"), Str<15>("              5"), Str<15>("              6"),
    Str<15>("              7"), Str<15>("              8")};

// The nineteen control strings of a PC_ record in marker order: CPI_10 is
// marker 1, CPI_12 2, ... CUSTOM8 19.
constexpr int CONTROL_STRINGS = 19;
constexpr int CONTROL_LENGTH = 30;
Str<30>& control_string(PC__Record& rec, int marker);   // marker 1..19
const Str<30>& control_string(const PC__Record& rec, int marker);
constexpr unsigned char MARKER_FILL = 255;

// ---- Opening -------------------------------------------------------------------
// Opens PRNCTL_.dat unless it is open already; opened tells whether this call
// opened it. A missing file is created without asking (PC_CREATE_MODE is the
// creation mode in force for this one open).
void OPENPC_(BYTE& opened);
// Closes it when the matching OPENPC_ opened it.
void CLOSEPC_(BYTE& opened);

// RAII form of the pair.
class PrinterControlOpen {
public:
    PrinterControlOpen() { OPENPC_(opened_); }
    ~PrinterControlOpen() { CLOSEPC_(opened_); }
    PrinterControlOpen(const PrinterControlOpen&) = delete;
    PrinterControlOpen& operator=(const PrinterControlOpen&) = delete;
private:
    BYTE opened_ = 0;
};

// ---- Choosing a printer ----------------------------------------------------------
// Settles a printer: the one named (or PRINTER_NAME when name is omitted),
// else the one the user picks in the printer table; asks for its port in the
// port window when none is stored (and stores it). Returns 1 with
// PRINTER_NAME, PRINTER_PORT, the PC_ buffer and the given parameters set,
// 0 when the user gave up. ACTION is restored.
int GETPRNCTL_(Str<32>* name = nullptr, Str<30>* port = nullptr);
template <std::size_t N, std::size_t M>
int GETPRNCTL_(Str<N>& name, Str<M>& port);

// The printer table: ACTION 4 on entry picks (ACTION 0 with the record in
// PC_ on a pick, unchanged otherwise); any other ACTION maintains.
void GETPRNCTL__();
// The printer form: ACTION 1 add, 2 change, 3 delete; 0 on return when the
// file was updated. Refuses a name that another printer has.
void UPDPRNCTL__();

// ---- Preparing the buffer ----------------------------------------------------------
void INITPC_PRN_();
void INITPC_DISK_();
void INITPC_VIEW_();

// ---- template definitions ------------------------------------------------------------
namespace printing_detail {
int getprnctl(std::string* name, std::string* port);
}
template <std::size_t N, std::size_t M>
int GETPRNCTL_(Str<N>& name, Str<M>& port) {
    std::string n(name.view()), p(port.view());
    int r = printing_detail::getprnctl(&n, &p);
    if (r == 1) {
        name = n;
        port = p;
    }
    return r;
}

}  // namespace kova
