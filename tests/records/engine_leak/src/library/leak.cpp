// A source outside the record store that reaches SQLite: the engine check
// must refuse this tree.
#include <sqlite3.h>
int rows(sqlite3* db) { return sqlite3_changes(db); }
