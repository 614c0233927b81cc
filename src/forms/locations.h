// The CHKERR location texts of the program's forms and tables, one set per
// procedure, in the roles of FormLocations and TableLocations. A module's
// form or table passes its set in its configuration; the texts are what the
// error log shows, so they stay exactly as they are.
#pragma once
#include "forms/form.h"
#include "forms/page.h"

namespace kova::forms::locations {

// ---- Tables: fill forward, fill backward, add a row while filling, scroll
// backward, scroll forward, add a row while scrolling, read the highlighted
// record, read a page row.
inline constexpr TableLocations TRCODE{
    "KOVA02/713", "KOVA02/717", "KOVA02/734", "KOVA02/771",
    "KOVA02/775", "KOVA02/792", "KOVA02/838", "KOVA02/843"};
inline constexpr TableLocations CLIENTS{
    "KOVA40/737", "KOVA40/741", "KOVA40/758", "KOVA40/795",
    "KOVA40/799", "KOVA40/816", "KOVA40/861", "KOVA40/866"};
inline constexpr TableLocations LNAME{
    "KOVA36/732", "KOVA36/736", "KOVA36/753", "KOVA36/790",
    "KOVA36/794", "KOVA36/811", "KOVA36/857", "KOVA36/862"};
inline constexpr TableLocations GADMIN{
    "KOVA26/739", "KOVA26/743", "KOVA26/761", "KOVA26/798",
    "KOVA26/802", "KOVA26/820", "KOVA26/867", "KOVA26/872"};
inline constexpr TableLocations SHO_RPTS{
    "KOVA22/652", "KOVA22/656", "KOVA22/673", "KOVA22/710",
    "KOVA22/714", "KOVA22/731", "KOVA22/774", "KOVA22/779"};
// The problem table with tags: next and previous reads while filling
// ("KOVA19/1382", "KOVA19/1378") and scrolling ("KOVA19/1404",
// "KOVA19/1400"), page rows added ("KOVA19/990", "KOVA19/1025"), the
// highlighted record ("KOVA19/1106") and its page row ("KOVA19/1101").
inline constexpr TableLocations SHO_DAT{
    "KOVA19/1382", "KOVA19/1378", "KOVA19/990", "KOVA19/1400",
    "KOVA19/1404", "KOVA19/1025", "KOVA19/1106", "KOVA19/1101"};
// The query table: reading tags forward and backward while filling
// ("KOVA25/709", "KOVA25/712") and scrolling ("KOVA25/756", "KOVA25/759"),
// page rows added ("KOVA25/723", "KOVA25/770"), the highlighted tag (and
// its problem, "KOVA25/844") and its page row ("KOVA25/855").
inline constexpr TableLocations TASKQBE{
    "KOVA25/709", "KOVA25/712", "KOVA25/723", "KOVA25/759",
    "KOVA25/756", "KOVA25/770", "KOVA25/844", "KOVA25/855"};

// ---- Forms: re-read after "N" (cancel key), re-read after "N" (Esc), hold,
// the conflict (three), the re-read, before the write, the write, after the
// write (three), adding a history entry.
inline constexpr FormLocations TRCODEU{
    "KOVA03/94", "KOVA03/131", "KOVA03/174", "KOVA03/198", "KOVA03/199", "KOVA03/201",
    "KOVA03/204", "KOVA03/206", "KOVA03/238", "KOVA03/239", "KOVA03/241", "KOVA03/242",
    "KOVA03/298"};
inline constexpr FormLocations CLIENTU{
    "KOVA04/136", "KOVA04/173", "KOVA04/216", "KOVA04/240", "KOVA04/241", "KOVA04/243",
    "KOVA04/246", "KOVA04/248", "KOVA04/280", "KOVA04/281", "KOVA04/283", "KOVA04/284",
    "KOVA04/342"};
inline constexpr FormLocations LNAMEU{
    "KOVA37/97", "KOVA37/134", "KOVA37/186", "KOVA37/210", "KOVA37/211", "KOVA37/213",
    "KOVA37/216", "KOVA37/218", "KOVA37/250", "KOVA37/251", "KOVA37/253", "KOVA37/254",
    "KOVA37/309"};
inline constexpr FormLocations UPD_RPTS{
    "KOVA23/100", "KOVA23/137", "KOVA23/189", "KOVA23/213", "KOVA23/214", "KOVA23/216",
    "KOVA23/219", "KOVA23/221", "KOVA23/253", "KOVA23/254", "KOVA23/256", "KOVA23/257",
    "KOVA23/313"};
// The problem forms: the conflict texts are entry 1 replaced, entry 3 taken,
// entry 2 taken; the re-read is "the re-read found the record unchanged";
// after the write come entry 1 taken, entry 1 replaced, entry 2 taken.
inline constexpr FormLocations SHODOCUP{
    "KOVA33/224", "KOVA33/262", "KOVA33/443", "KOVA33/469", "KOVA33/470", "KOVA33/472",
    "KOVA33/475", "KOVA33/477", "KOVA33/510", "KOVA33/511", "KOVA33/514", "KOVA33/515",
    "KOVA33/581"};
inline constexpr FormLocations TASKVANU{
    "KOVA28/228", "KOVA28/266", "KOVA28/447", "KOVA28/473", "KOVA28/474", "KOVA28/476",
    "KOVA28/479", "KOVA28/481", "KOVA28/514", "KOVA28/515", "KOVA28/518", "KOVA28/519",
    "KOVA28/585"};

}  // namespace kova::forms::locations
