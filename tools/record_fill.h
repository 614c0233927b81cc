// Filling an empty data file with records that keep their record numbers:
// what kova-admin import and migrate share.
//
// The store never gives a record number twice, so a number the records do
// not have (a record deleted at the site) is taken by a record that is
// deleted again at once. A file that once held records gives numbers above
// its old ones; filling it is refused (Failure) since the numbers could not
// be kept.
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
// The number of records stored.
long fill_keeping_numbers(DataFile& f, const std::string& label, const RecordFeed& feed);

// Deletes every record of a file (one that was empty before it was filled)
// in one bulk run.
void empty_again(DataFile& f);

}  // namespace kova::admin
