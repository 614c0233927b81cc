// Replacing a data file's records by those of its twin in another schema of
// the same database, for a restore into a site kept in PostgreSQL: the twin
// is filled first (a staged copy), then the switch is one transaction per
// file, so a file is either as it was or the staged copy's, never between.
#pragma once
#include <string>

#include "records/postgres/setting.h"

namespace kova::pg {

// In one transaction: every record of data file `name` in live's schema is
// replaced by the records of the file of that name in staged's schema
// (numbers, images, memos, key values), the record count taken over, the
// version raised (every station's change stamp moves), the record number
// sequence set to the higher of the two (no number the live file gave is
// given again), and the staged file removed. replaced: whether a staged
// file was there (false: nothing to do, a switch already made). Both files
// must have the same declaration. "" or what failed (nothing changed then).
std::string replace_from_staged(const SiteSetting& live, const SiteSetting& staged, const std::string& name,
                                bool& replaced);

// Removes the file `name` of the site's schema with its records, if there is
// one (a staged copy left by a restore that stopped before its switch).
std::string discard(const SiteSetting& site, const std::string& name);

// Drops the site's schema once it keeps no data file: its registry is
// empty and nothing but the registry is in it (a schema holding anything
// else is left as it is). "" or what failed.
std::string drop_if_empty(const SiteSetting& site);

}  // namespace kova::pg
