// Filling an empty data file with records that keep their record numbers:
// what kova-admin import and migrate share.
//
// The store never gives a record number twice: a number the records do
// not have (a record deleted at the site) is passed over by raising the
// file's next number to the record's, in one step however wide the gap. A
// file that once held records gives numbers above its old ones; filling it
// is refused (Failure) when a record's number is below them, since it could
// not be kept.
#pragma once
#include <functional>
#include <string>

#include "records/store.h"

namespace kova::admin {

// The next record to store: its number (rising from call to call), its
// image (record_length bytes) and memo (memo_size characters, null for a
// file without one); false at the end.
using RecordFeed = std::function<bool(LONG& recno, const char*& image, const char*& memo)>;

// Stores every record of feed into f (open, empty) in one bulk run (one
// transaction). On a failure what the run wrote is deleted again and the
// Failure passed on. label: the count shown on a terminal while it runs.
// next_number: when above 0, the number the file's next add gets at the
// least afterwards (the source's own next number, so that the numbers of
// records deleted there are not given again). The number of records
// stored.
long fill_keeping_numbers(DataFile& f, const std::string& label, const RecordFeed& feed, LONG next_number = 0);

// Deletes every record of a file (one that was empty before it was filled)
// in one bulk run.
void empty_again(DataFile& f);

}  // namespace kova::admin
