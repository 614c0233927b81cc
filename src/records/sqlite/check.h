// The check of a data file on disk, without changing anything: SQLite's
// own integrity check, the stored declaration against the program's, every
// index present, every stored key value recomputed from its record.
#pragma once
#include <string>
#include <vector>

#include "records/store.h"

namespace kova::sqlite {

std::vector<Finding> check_file(const FileDecl& d, const std::string& path);
Reservations reservations_of(const FileDecl& d, const std::string& path);
// The number of records of a sound file, -1 when it cannot be read.
LONG records_of(const std::string& path);

}  // namespace kova::sqlite
