/*
 * Finds records whose image or memo has a size the declaration does not allow, and keeps copies of
 * such rows in a second SQLite database beside the data file. read_damaged() collects the rows
 * with a reason for each, keep_in_quarantine() writes them in one transaction, and quarantined()
 * lists them as text. Nothing here deletes from the data file. A caller that removes the rows
 * there must first see keep_in_quarantine() return an empty string, since only then are the copies
 * committed.
 */
#include "records/sqlite/quarantine.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/filelock.h"
#include "records/sqlite/schema.h"

namespace kova::sqlite {

std::string quarantine_path_of(const std::string& data_path) { return data_path + "-quarantine"; }

// The casts make length() count bytes; on a text value it would count characters and stop at a
// zero byte. The result is SQLITE_OK or the failure, and rows read before a failure remain in out.
int read_damaged(sqlite3* db, const FileDecl& d, bool has_memo, std::vector<backend::Damaged>& out) {
    std::string sql = std::string("SELECT recno, CAST(image AS BLOB), ") + (has_memo ? "CAST(memo AS BLOB)" : "NULL") +
                      " FROM records WHERE length(CAST(image AS BLOB)) <> " + std::to_string(d.record_length);
    if (has_memo && d.memo_size) sql += " OR length(CAST(memo AS BLOB)) > " + std::to_string(d.memo_size);
    Once q(db, sql + " ORDER BY recno");
    return q.each([&](sqlite3_stmt* row) {
        backend::Damaged r;
        r.recno = sqlite3_column_int64(row, 0);
        r.image = col_blob(row, 1);
        // Noted separately because col_blob() gives an empty string for NULL and for an empty memo
        // alike, and the copy has to keep the difference.
        r.memo_null = sqlite3_column_type(row, 2) == SQLITE_NULL;
        r.memo = col_blob(row, 2);
        // The query selects on two conditions only, so an image of the right size means that the
        // memo was too long. A row with both faults is described by its image.
        if (r.image.size() != d.record_length)
            r.why = "image of " + std::to_string(r.image.size()) + " bytes, not " + std::to_string(d.record_length);
        else
            r.why = "memo of " + std::to_string(r.memo.size()) + " characters, more than " + std::to_string(d.memo_size);
        out.push_back(std::move(r));
    });
}

// Returns "" once all rows are stored, else a message; a failing insert rolls back those before
// it.
std::string keep_in_quarantine(const std::string& path, const std::string& name, const std::vector<backend::Damaged>& rows) {
    const std::string q = quarantine_path_of(path);
    Db db;
    if (db.open(q, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW) != SQLITE_OK)
        return q + ": cannot be opened: " + db.msg();
    {
        // Only ours, or an empty file, is written to.
        Once id(db.h, "SELECT (SELECT application_id FROM pragma_application_id), "
                      "(SELECT count(*) FROM sqlite_master WHERE name <> 'kova_quarantine')");
        if (id.step() != SQLITE_ROW) return q + ": cannot be read: " + db.msg();
        int app = sqlite3_column_int(id.s, 0);
        int others = sqlite3_column_int(id.s, 1);
        // A new file has application id 0 and no other objects and is accepted. Id 0 with two
        // foreign tables is refused, as is any id other than ours.
        if ((app != 0 && app != kApplicationId) || (app == 0 && others > 0))
            return q + ": not a KOVA quarantine file (another program's database); move it away";
    }
    const platform::LocalTime t = platform::now();
    char when[32];
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
    int rc = db.exec("PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; PRAGMA application_id=" +
                     std::to_string(kApplicationId) + "; BEGIN IMMEDIATE;"
                     "CREATE TABLE IF NOT EXISTS kova_quarantine(id INTEGER PRIMARY KEY, file TEXT NOT NULL, "
                     "recno INTEGER NOT NULL, image BLOB, memo BLOB, why TEXT NOT NULL, moved TEXT NOT NULL)");
    if (rc != SQLITE_OK) return q + ": " + db.msg();
    {
        // The NOT EXISTS test makes a repeated run harmless: a row with the same file, record
        // number and image is not stored twice, while the same number with a different image gets
        // a row of its own.
        Once ins(db.h, "INSERT INTO kova_quarantine(file, recno, image, memo, why, moved) "
                       "SELECT ?1, ?2, ?3, ?4, ?5, ?6 WHERE NOT EXISTS (SELECT 1 FROM kova_quarantine "
                       "WHERE file = ?1 AND recno = ?2 AND image = ?3)");
        if (!ins.s) return q + ": " + db.msg();
        for (const backend::Damaged& r : rows) {
            sqlite3_bind_text(ins.s, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(ins.s, 2, r.recno);
            sqlite3_bind_blob(ins.s, 3, r.image.data(), static_cast<int>(r.image.size()), SQLITE_TRANSIENT);
            if (r.memo_null) sqlite3_bind_null(ins.s, 4);
            else sqlite3_bind_blob(ins.s, 4, r.memo.data(), static_cast<int>(r.memo.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(ins.s, 5, r.why.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(ins.s, 6, when, -1, SQLITE_TRANSIENT);
            int w = sqlite3_step(ins.s);
            // The statement has to be reset before the next row can be bound to it; the result of
            // the step is already kept in w.
            sqlite3_reset(ins.s);
            if (w != SQLITE_DONE) {
                // The text is copied before the rollback, which would replace the connection's
                // error message.
                std::string m = db.msg();
                db.exec("ROLLBACK");
                return q + ": " + m;
            }
        }
    }
    if (db.exec("COMMIT") != SQLITE_OK) {
        std::string m = db.msg();
        db.exec("ROLLBACK");
        return q + ": " + m;
    }
    return "";
}

// An empty list means there is no regular quarantine file or it has no rows. Trouble with reading
// it comes back as a line in the same list, so a caller that prints the lines shows that too.
std::vector<std::string> quarantined(const std::string& path) {
    std::vector<std::string> out;
    const std::string q = quarantine_path_of(path);
    if (platform::path_kind(q) != platform::PathKind::regular) return out;
    Db db;
    if (db.open(q, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW) != SQLITE_OK) {
        out.push_back(q + ": cannot be read: " + db.msg());
        return out;
    }
    Once l(db.h, "SELECT recno, why, moved, length(image) FROM kova_quarantine ORDER BY id");
    // Preparing fails when the table or one of its columns is missing, which is how another
    // program's database is noticed here.
    if (!l.s) {
        out.push_back(q + ": not a KOVA quarantine file");
        return out;
    }
    while (l.step() == SQLITE_ROW)
        out.push_back("record " + std::to_string(sqlite3_column_int64(l.s, 0)) + " (" + col_text(l.s, 1) +
                      "), moved aside " + col_text(l.s, 2));
    return out;
}

}  // namespace kova::sqlite
