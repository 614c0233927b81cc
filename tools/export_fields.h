// The seven data files as kova-admin export and import see them: every field
// by its declared name, in the order of the record image, with its kind, and
// the conversion of a record to the cells of one exported row and back.
//
// A row has the columns
//   RECNO                the record number
//   every field          a date field as two columns: NAME (ISO 8601,
//                        YYYY-MM-DD, empty for no date) and NAME_DAY (the
//                        stored day number, 0 for no date)
//   MEMO                 the memo, for a file that has one
// GROUP fields (PC_.CPI ...) are names over fields already listed and have
// no column of their own.
//
// Text is code page 437 in the record and UTF-8 in an export: each byte is
// written as the character the program shows for it (the PC's glyphs for
// the codes 1 to 31 and 127 to 255), except byte 0, written as U+0000; the
// trailing blanks of a field are left off and put back on import. Import
// also takes U+0001 to U+001F and U+007F as the bytes of the same value, so
// that text made elsewhere with a tab in it still comes in.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/declarations.h"

namespace kova::admin {

enum class FieldKind { Long, Short, Text, Choice, Date };

struct FieldDef {
    std::string_view name;   // "DOC_NUMBER"
    FieldKind kind;
    unsigned short offset, width;
};

enum class ColumnKind { Recno, Long, Short, Text, Choice, DateIso, DateDay, Memo };

struct Column {
    std::string name;
    ColumnKind kind;
    unsigned short offset = 0, width = 0;   // in the image (the memo's width for MEMO)
};

struct ExportFile {
    const FileDecl* decl;
    std::span<const FieldDef> fields;
    std::vector<Column> columns;
    // The name of its export: "TRACK" (TRACK.csv, TRACK.jsonl).
    std::string_view stem() const { return decl->message_name; }
};

// The seven files, in the order of all_files().
const std::vector<ExportFile>& export_files();
// A file named by its prefix ("TRA"), its name ("TRACK") or its external
// name ("TRACK.dat", the tag file's default "TagFile_.DAT"), in any case;
// null when none is.
const ExportFile* find_export_file(std::string_view name);

// a-z upper-cased, as keys that ignore case compare (other bytes kept).
std::string upper(std::string_view s);

// The values a choice field takes (blank, a cleared record's, too).
inline constexpr std::string_view CHOICE_VALUES[] = {"YES", "NO"};

// Record text (code page 437 bytes) as UTF-8, and back. utf8_to_cp437 says
// in why what stops it (not UTF-8, a character the code page lacks).
std::string cp437_to_utf8(std::string_view bytes);
bool utf8_to_cp437(std::string_view utf8, std::string& out, std::string& why);

// One cell of a row as written: a number or a text. CSV writes both as text.
struct OutCell {
    bool is_number = false;
    long long number = 0;
    std::string text;
};
// The cells of a record (image and memo of the file's buffer layout) in
// column order.
void encode_record(const ExportFile& f, LONG recno, const void* image, const char* memo, std::vector<OutCell>& out);

// One cell of a row as read. A CSV field is text, and is read as a number
// where the column wants one; a JSON member is a number, a text, null, or
// something else (described in text), and has to be of the column's type.
struct InCell {
    enum class Type { Text, Number, Null, Other } type = Type::Text;
    long long number = 0;
    std::string text;
    bool typed = false;   // from JSON: a text is no number
};
struct RowProblem {
    std::string field, reason;
};
// Fills image and memo (blank first) and recno from the cells of a row in
// column order. false: the first problem found, with its column's name.
bool decode_record(const ExportFile& f, const std::vector<InCell>& cells, void* image, char* memo, LONG& recno,
                   RowProblem& problem);

}  // namespace kova::admin
