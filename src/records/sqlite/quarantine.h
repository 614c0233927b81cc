// NAME-quarantine beside a data file: an SQLite database (rollback journal,
// application id 'KOVA') of the damaged records moved out of the file, each
// kept byte for byte with why and when; nothing in it is ever removed by
// the program. Records are written there (and synced) before they leave the
// data file, so a crash in between leaves a record in both, never in neither;
// a record already kept is not kept twice.
#pragma once
#include <string>
#include <vector>

#include "records/backend.h"
#include "records/sqlite/db.h"

namespace kova::sqlite {

std::string quarantine_path_of(const std::string& data_path);
// The damaged records of a file (see backend::Damaged). The SQLite result.
int read_damaged(sqlite3* db, const FileDecl& d, bool has_memo, std::vector<backend::Damaged>& out);
// Keeps rows in the quarantine of the data file at path; "" or what failed.
std::string keep_in_quarantine(const std::string& path, const std::string& name, const std::vector<backend::Damaged>& rows);
// The records kept in the quarantine of the data file at path, one line each.
std::vector<std::string> quarantined(const std::string& path);

}  // namespace kova::sqlite
