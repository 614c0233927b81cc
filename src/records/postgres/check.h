// What a look at a PostgreSQL site's data file finds, without changing it:
// the findings of the check, its reservations (held by a station now, or
// orphaned), its record count; and a claim of the file without opening it.
// Each looks through a session of its own.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "records/backend.h"
#include "records/filedecl.h"
#include "records/postgres/setting.h"
#include "records/store.h"

namespace kova::pg {

// The check of the file named `name`, findings beginning with `label` (the
// data file's path, as the SQLite side names its findings): the stored
// declaration, every record's image and memo, every stored key value
// recomputed from its record, the kept count against the rows; the
// server's refusal of this user is a finding of kind refused.
std::vector<Finding> check_file(const SettingResult& site, const FileDecl& d, const std::string& name,
                                const std::string& label);
Reservations reservations_of(const SettingResult& site, const FileDecl& d, const std::string& name);
// -1 when the file cannot be read.
LONG records_of(const SettingResult& site, const std::string& name);
// The records kept in the file's quarantine (the table quarantine_N of the
// site's schema), one line each as the SQLite side lists them; the
// quarantine's name as an administrator finds it (SCHEMA.quarantine_N).
std::vector<std::string> quarantined_of(const SettingResult& site, const std::string& name);
std::string quarantine_of(const SettingResult& site, const std::string& name);
// Exclusive use of the file without opening it: its open lock, taken in a
// session of its own (64 while a station has the file open).
backend::Status claim(const SettingResult& site, const std::string& name, std::unique_ptr<backend::Claim>& out);

}  // namespace kova::pg
