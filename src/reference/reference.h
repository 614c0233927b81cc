// The reference tables the problem forms draw on: trouble codes, clients,
// LAN names, and the administrators among the clients.
//
// Tables. ACTION 0 on entry: maintenance (from the data menu). ACTION 4: a
// lookup; the table opens on the record in the file's buffer (the value the
// caller typed), Enter returns ACTION 0 with the chosen record in the buffer,
// and leaving without a pick keeps ACTION 4.
//   TRCODE   trouble codes in code order (TRCODE.dat); form TRCODEU
//   CLIENTS  clients in full-name order (CLIENTS.dat); form CLIENTU
//   LNAME    LANs in number order (SERVER.dat); form LNAMEU; adds only
//   GADMIN   the administrators among the clients, a lookup without a form
// Forms, called by their tables with ACTION 1 add, 2 change, 3 delete, 4 view
// (LNAMEU: 1 and 4); ACTION 0 on return when the record was stored:
//   TRCODEU  code and description
//   CLIENTU  one client; builds the full name from the first and last names
//   LNAMEU   one LAN; refuses a number and name pair that exists already
// Prompt:
//   GADM     asks for an administrator's full name and leaves it in
//            ADMIN_NAME; ACTION 0 when completed, unchanged when left
//
// Every procedure opens the files it needs through OPEN_ and closes them
// through CLOSE_ on every way out; a file already open stays open.
//
// The tables do not open the tag file: tags mark problems only, no key of
// these tables reads or writes one, and the tag file belongs to the problem
// log, a layer above this one. Opening and closing it here would do nothing
// but create it when it is missing, which the problem tables and the shell's
// check after a command already do.
#pragma once
#include <string>
#include <string_view>

#include "records/fields.h"

namespace kova {

void TRCODE();
void TRCODEU();
void CLIENTS();
void CLIENTU();
void LNAME();
void LNAMEU();
void GADMIN();
void GADM();

// The administrator chosen through GADM (full name), kept for the whole run.
inline Str<22> ADMIN_NAME;

// The client's full name: the first name without trailing blanks, one blank,
// the last name without trailing blanks (CLI.CLIENTFN keeps its first 22
// characters).
std::string full_name(std::string_view first, std::string_view last);

// The direct administrator read: looks up the name in CLI.CLIENTFN among the
// administrators (CLI.ADDMINISTR is set to "YES" first, so a client who is no
// administrator never matches). True with the administrator in the CLI
// buffer; false (error code cleared) when there is none. CLIENTS.dat must be
// open. location: the caller's CHKERR location for unexpected errors.
bool read_administrator(std::string_view location);

}  // namespace kova
