/*
 * Converts one record between its raw image and the cells of an exported row. The field tables
 * give each field's place and kind; columns_of turns them into a column list, which export_files
 * builds once and keeps for the life of the program. encode_record and decode_record both walk
 * that same list, so the two directions agree on order and offsets. Text goes through
 * cp437_to_utf8 on the way out and utf8_to_cp437 on the way in. Decoding starts from a blank
 * image, so whatever a short value doesn't cover keeps its blank contents, and it stops at the
 * first bad cell with a reason for the user.
 */
#include "export_fields.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "platform/cp437.h"
#include "records/dates.h"

namespace kova::admin {

namespace {

using K = FieldKind;

// The fields of each image: name, kind, and the place the image struct gives.
#define KOVA_FIELD(T, F, KIND) \
    FieldDef { #F, KIND, static_cast<unsigned short>(offsetof(T, F)), static_cast<unsigned short>(sizeof(T::F)) }

// The order of entries in these tables is the column order of an export, and each name is spelled
// into the header row and the JSON keys. Renaming or removing an entry therefore makes exports
// written earlier fail on import with an unknown or missing column.
const FieldDef kTRC[] = {
    KOVA_FIELD(TRC_Record, TRCODE, K::Text),
    KOVA_FIELD(TRC_Record, TRDESCRIBE, K::Text),
};
// The two K::Date entries each take two columns, so these 24 fields become 26, or 27 with RECNO in
// front.
const FieldDef kTRA[] = {
    KOVA_FIELD(TRA_Record, LAN, K::Long),         KOVA_FIELD(TRA_Record, LAN_NAME, K::Text),
    KOVA_FIELD(TRA_Record, DOC_NUMBER, K::Long),  KOVA_FIELD(TRA_Record, DATE, K::Date),
    KOVA_FIELD(TRA_Record, TR_CODE, K::Text),     KOVA_FIELD(TRA_Record, TRDESCRIBE, K::Text),
    KOVA_FIELD(TRA_Record, CLIENT_LN, K::Text),   KOVA_FIELD(TRA_Record, CLIENTFN, K::Text),
    KOVA_FIELD(TRA_Record, CLIENTST, K::Text),    KOVA_FIELD(TRA_Record, CLIENTLOC, K::Text),
    KOVA_FIELD(TRA_Record, CLIENTPH, K::Text),    KOVA_FIELD(TRA_Record, PRIORITY, K::Long),
    KOVA_FIELD(TRA_Record, REASSIGN, K::Text),    KOVA_FIELD(TRA_Record, DATE_FIX, K::Date),
    KOVA_FIELD(TRA_Record, TOTAL_TIME, K::Long),  KOVA_FIELD(TRA_Record, FIXED, K::Choice),
    KOVA_FIELD(TRA_Record, PROBLEM, K::Text),     KOVA_FIELD(TRA_Record, PROBLEM2, K::Text),
    KOVA_FIELD(TRA_Record, PROBLEM3, K::Text),    KOVA_FIELD(TRA_Record, PROBLEM4, K::Text),
    KOVA_FIELD(TRA_Record, COMMENT1, K::Text),    KOVA_FIELD(TRA_Record, COMMENT2, K::Text),
    KOVA_FIELD(TRA_Record, COMMENT3, K::Text),    KOVA_FIELD(TRA_Record, COMMENT4, K::Text),
};
const FieldDef kCLI[] = {
    KOVA_FIELD(CLI_Record, CLIENT_LN, K::Text),  KOVA_FIELD(CLI_Record, FIRST_NAME, K::Text),
    KOVA_FIELD(CLI_Record, CLIENTFN, K::Text),   KOVA_FIELD(CLI_Record, SUPERVISOR, K::Text),
    KOVA_FIELD(CLI_Record, MAIL_ST, K::Text),    KOVA_FIELD(CLI_Record, LOCATION, K::Text),
    KOVA_FIELD(CLI_Record, ADDMINISTR, K::Choice), KOVA_FIELD(CLI_Record, PHONE, K::Text),
    KOVA_FIELD(CLI_Record, QNOTE1, K::Text),     KOVA_FIELD(CLI_Record, QNOTE2, K::Text),
    KOVA_FIELD(CLI_Record, QNOTE3, K::Text),     KOVA_FIELD(CLI_Record, QNOTE4, K::Text),
};
const FieldDef kPC_[] = {
    KOVA_FIELD(PC__Record, NAME, K::Text),         KOVA_FIELD(PC__Record, PORT, K::Text),
    KOVA_FIELD(PC__Record, CPI_10, K::Text),       KOVA_FIELD(PC__Record, CPI_12, K::Text),
    KOVA_FIELD(PC__Record, CPI_15, K::Text),       KOVA_FIELD(PC__Record, LPI_6, K::Text),
    KOVA_FIELD(PC__Record, LPI_8, K::Text),        KOVA_FIELD(PC__Record, BOLDON, K::Text),
    KOVA_FIELD(PC__Record, BOLDOFF, K::Text),      KOVA_FIELD(PC__Record, ITALICSON, K::Text),
    KOVA_FIELD(PC__Record, ITALICSOFF, K::Text),   KOVA_FIELD(PC__Record, UNDERLINEON, K::Text),
    KOVA_FIELD(PC__Record, UNDERLINEOFF, K::Text), KOVA_FIELD(PC__Record, CUSTOM1, K::Text),
    KOVA_FIELD(PC__Record, CUSTOM2, K::Text),      KOVA_FIELD(PC__Record, CUSTOM3, K::Text),
    KOVA_FIELD(PC__Record, CUSTOM4, K::Text),      KOVA_FIELD(PC__Record, CUSTOM5, K::Text),
    KOVA_FIELD(PC__Record, CUSTOM6, K::Text),      KOVA_FIELD(PC__Record, CUSTOM7, K::Text),
    KOVA_FIELD(PC__Record, CUSTOM8, K::Text),
};
const FieldDef kREP[] = {
    KOVA_FIELD(REP_Record, DESCR, K::Text),    KOVA_FIELD(REP_Record, RPT_PATH, K::Text),
    KOVA_FIELD(REP_Record, RPT_DEF, K::Text),  KOVA_FIELD(REP_Record, DAT_PATH, K::Text),
    KOVA_FIELD(REP_Record, DATA_DEF, K::Text),
};
const FieldDef kSER[] = {
    KOVA_FIELD(SER_Record, LAN_NUM, K::Long),
    KOVA_FIELD(SER_Record, LANNAME, K::Text),
};
// TBL is the one K::Short field of all the tables; its kind must match the struct member, since
// the kind and not the width decides how many bytes are read and written.
const FieldDef kTF_[] = {
    KOVA_FIELD(TF__Record, USR, K::Long),
    KOVA_FIELD(TF__Record, TBL, K::Short),
    KOVA_FIELD(TF__Record, PTR, K::Long),
    KOVA_FIELD(TF__Record, VAL, K::Text),
};
#undef KOVA_FIELD

// Builds the column list that both directions follow: RECNO first, then the fields in table order,
// then MEMO if the file has one. RECNO keeps offset and width 0 because the number is passed
// beside the image and is not part of it.
std::vector<Column> columns_of(const FileDecl& d, std::span<const FieldDef> fields) {
    std::vector<Column> out;
    out.push_back({"RECNO", ColumnKind::Recno});
    for (const FieldDef& f : fields) {
        switch (f.kind) {
            case K::Long: out.push_back({std::string(f.name), ColumnKind::Long, f.offset, f.width}); break;
            case K::Short: out.push_back({std::string(f.name), ColumnKind::Short, f.offset, f.width}); break;
            case K::Text: out.push_back({std::string(f.name), ColumnKind::Text, f.offset, f.width}); break;
            case K::Choice: out.push_back({std::string(f.name), ColumnKind::Choice, f.offset, f.width}); break;
            // One stored day number gives two columns with the same offset. The _DAY column must
            // come directly after its date, because decode_record looks for it at the next index
            // and reads both cells together.
            case K::Date:
                out.push_back({std::string(f.name), ColumnKind::DateIso, f.offset, f.width});
                out.push_back({std::string(f.name) + "_DAY", ColumnKind::DateDay, f.offset, f.width});
                break;
        }
    }
    // The offset is 0 because a memo lives in a buffer of its own; the width is the limit
    // decode_record checks its text against.
    if (d.memo_size) out.push_back({"MEMO", ColumnKind::Memo, 0, d.memo_size});
    return out;
}

// Copies the bytes out because a field can sit at any offset in the image, where reading through a
// cast LONG pointer could be misaligned.
LONG read_long(const void* image, unsigned offset) {
    LONG v;
    std::memcpy(&v, static_cast<const char*>(image) + offset, sizeof v);
    return v;
}
SHORT read_short(const void* image, unsigned offset) {
    SHORT v;
    std::memcpy(&v, static_cast<const char*>(image) + offset, sizeof v);
    return v;
}

// The result is a view into the caller's bytes, so it must be used before they change or go away.
// Only the space character is trimmed, not a zero byte, and an all-blank field gives an empty
// view.
std::string_view without_trailing_blanks(const char* p, std::size_t n) {
    while (n > 0 && p[n - 1] == ' ') --n;
    return {p, n};
}

// A stored number that is no valid date also gives an empty text, but encode_record still shows it
// in the _DAY column, so the value isn't hidden from the reader of the export.
std::string iso_date(LONG day) {
    if (day == 0 || !valid_date(day)) return "";
    Ymd d = ymd_from_date(day);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
}

// YYYY-MM-DD of a real day in 1801..2099: its day number; 0 otherwise.
LONG day_of_iso(std::string_view s) {
    // The fixed length demands leading zeros: "2024-1-5" has 8 characters and is refused, while
    // "2024-01-05" passes.
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return 0;
    for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
        if (s[i] < '0' || s[i] > '9') return 0;
    // Needs no checks of its own, since the loop above has proved all eight places to be digits.
    // For "2024-01-05" the three calls give 2024, 1 and 5.
    auto num = [&](std::size_t at, std::size_t n) {
        int v = 0;
        for (std::size_t i = 0; i < n; ++i) v = v * 10 + (s[at + i] - '0');
        return v;
    };
    return date_from_ymd(num(0, 4), num(5, 2), num(8, 2));
}

// Reverse of the glyph table: the byte for each character the export writes.
const std::unordered_map<char32_t, char>& glyph_bytes() {
    // Built on the first call and shared from then on; the initialisation of a local static runs
    // once even if several threads arrive together.
    static const auto table = [] {
        std::unordered_map<char32_t, char> t;
        // Starts at 1 because the export writes byte 0 as U+0000 and not as a glyph; that pair is
        // added below. Since emplace leaves an existing entry alone, the glyph entries made here
        // win over the ones added after them.
        for (int code = 1; code < 256; ++code) t.emplace(platform::cp437_to_unicode(uint8_t(code)), char(code));
        t[U'\0'] = '\0';
        for (char32_t c = 1; c < 0x20; ++c) t.emplace(c, char(c));   // a raw control character: its byte
        t.emplace(char32_t(0x7F), char(0x7F));
        return t;
    }();
    return table;
}

// Shortens a long cell for an error message: up to 60 bytes are shown whole, and from 61 on the
// first 60 are followed by three dots.
std::string quoted(std::string_view s) {
    std::string r = "'";
    r.append(s.substr(0, 60));
    if (s.size() > 60) r += "...";
    return r + "'";
}

// A whole number in text: optional minus, digits, nothing else.
enum class Parsed { ok, not_a_number, too_large };
Parsed parse_number(std::string_view s, long long& v) {
    if (s.empty() || s[0] == '+') return Parsed::not_a_number;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Tested before the range, so that digits followed by something else count as no number
    // however long they are. "12 ", "1.5" and "-" all end here, because from_chars stops short of
    // the end of the text.
    if (p != s.data() + s.size()) return Parsed::not_a_number;
    if (ec == std::errc::result_out_of_range) return Parsed::too_large;
    return ec == std::errc() ? Parsed::ok : Parsed::not_a_number;
}

// A cell as a number in [lo, hi]: false with the reason.
bool number_of(const InCell& c, long long lo, long long hi, long long& v, std::string& why) {
    switch (c.type) {
        case InCell::Type::Number: v = c.number; break;
        case InCell::Type::Text:
            // A CSV cell has no type, so its text may be parsed as a number; a JSON string such as
            // "12" is refused here even though its text would parse.
            if (c.typed) {
                why = "a text; a whole number is needed";
                return false;
            }
            if (c.text.empty()) {
                why = "empty; a whole number is needed";
                return false;
            }
            switch (parse_number(c.text, v)) {
                case Parsed::ok: break;
                case Parsed::not_a_number: why = quoted(c.text) + " is not a whole number"; return false;
                case Parsed::too_large:
                    why = c.text + " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")";
                    return false;
            }
            break;
        case InCell::Type::Null: why = "null; a whole number is needed"; return false;
        case InCell::Type::Other: why = c.text + "; a whole number is needed"; return false;
    }
    // Both a JSON number and a parsed text reach this check. After a true result the caller can
    // narrow v to the type whose limits it passed without losing anything.
    if (v < lo || v > hi) {
        why = std::to_string(v) + " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")";
        return false;
    }
    return true;
}

// Never turns a number into a text: the JSON value 12 is refused for a text column, while a CSV
// cell holding 12 is already a text and passes.
bool text_of(const InCell& c, std::string& v, std::string& why) {
    switch (c.type) {
        case InCell::Type::Text: v = c.text; return true;
        case InCell::Type::Number: why = std::to_string(c.number) + " is a number; a text is needed"; return false;
        case InCell::Type::Null: why = "null; a text is needed"; return false;
        case InCell::Type::Other: why = c.text + "; a text is needed"; return false;
    }
    return false;
}

}  // namespace

// Compares against the plain letter range instead of calling toupper, so the result doesn't depend
// on the locale and bytes above 127 stay as they are.
std::string upper(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

const std::vector<ExportFile>& export_files() {
    // Callers keep pointers to these elements and compare them to recognise the same file, so the
    // vector must never be changed or rebuilt after this first call.
    static const std::vector<ExportFile> files = [] {
        // Indexed by the declaration's id, so the order here must follow the ids. A swapped pair
        // would compile and then read one file's image with another file's offsets.
        const std::span<const FieldDef> fields[] = {kTRC, kTRA, kCLI, kPC_, kREP, kSER, kTF_};
        std::vector<ExportFile> out;
        for (const FileDecl* d : all_files())
            out.push_back({d, fields[d->id], columns_of(*d, fields[d->id])});
        return out;
    }();
    return files;
}

// Upper-cases both sides of each comparison, so the fixed default name in the condition has to be
// written in capitals to match. The first file that fits is returned.
const ExportFile* find_export_file(std::string_view name) {
    const std::string want = upper(name);
    for (const ExportFile& f : export_files())
        if (want == upper(f.decl->prefix) || want == upper(f.decl->message_name) ||
            want == upper(f.decl->external_name()) || (f.decl->name_setting && want == "TAGFILE_.DAT"))
            return &f;
    return nullptr;
}

std::string cp437_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char b : bytes) {
        // Where char is signed, a byte such as 0x82 is negative and would fail the comparisons
        // below; the cast gives its code from 0 to 255.
        const auto code = static_cast<uint8_t>(b);
        // Code 0 is kept as a real zero character in the string, so the result must be handled by
        // its size and not as a C string. Printable ASCII is copied as it is; the other codes,
        // 0x7F among them, are written as their glyphs.
        if (code == 0) out += '\0';
        else if (code >= 0x20 && code < 0x7F) out += b;
        else out.append(platform::cp437_utf8(code));
    }
    return out;
}

// On failure out holds the characters converted so far, so callers must look at the result before
// using it.
bool utf8_to_cp437(std::string_view s, std::string& out, std::string& why) {
    out.clear();
    const auto& table = glyph_bytes();
    for (std::size_t i = 0; i < s.size();) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        // ASCII needs no table lookup because its codes are the same on both sides. This is also
        // how a raw tab or a U+0000 comes in as the byte of the same value.
        if (b0 < 0x80) {
            out += static_cast<char>(b0);
            ++i;
            continue;
        }
        const std::size_t n = b0 >= 0xF0 && b0 < 0xF5 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 && b0 < 0xE0 ? 2 : 0;
        char32_t c = n == 2 ? b0 & 0x1F : n == 3 ? b0 & 0x0F : b0 & 0x07;
        // Checks that the whole sequence lies within s before the loop reads on, so a character
        // cut off at the end of the text is refused instead of read past.
        bool ok = n != 0 && i + n <= s.size();
        for (std::size_t k = 1; ok && k < n; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            ok = (b & 0xC0) == 0x80;
            // Each following byte adds six bits. For the euro sign, E2 82 AC, c goes from 0x2 to
            // 0x82 to 0x20AC.
            c = (c << 6) | (b & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are no UTF-8.
        if (ok) ok = !(n == 3 && c < 0x800) && !(n == 4 && (c < 0x10000 || c > 0x10FFFF)) && !(c >= 0xD800 && c < 0xE000);
        if (!ok) {
            // Gives the place where the bad sequence starts, counted from 1, not the byte within
            // it that failed.
            why = "not valid UTF-8 (byte " + std::to_string(i + 1) + ")";
            return false;
        }
        auto it = table.find(c);
        // The euro sign is good UTF-8 but ends here, reported as U+20AC, because code page 437 has
        // no byte for it. Nothing is replaced by a similar character.
        if (it == table.end()) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
            why = std::string("the character ") + buf + " (" + std::string(s.substr(i, n)) +
                  ") is not in code page 437";
            return false;
        }
        out += it->second;
        i += n;
    }
    return true;
}

void encode_record(const ExportFile& f, LONG recno, const void* image, const char* memo, std::vector<OutCell>& out) {
    // Callers can pass the same vector for every record: the cells and their string buffers are
    // reused, which is why is_number and text are reset for each cell below.
    out.resize(f.columns.size());
    const char* bytes = static_cast<const char*>(image);
    for (std::size_t i = 0; i < f.columns.size(); ++i) {
        const Column& c = f.columns[i];
        OutCell& cell = out[i];
        cell.is_number = false;
        cell.text.clear();
        switch (c.kind) {
            case ColumnKind::Recno: cell.is_number = true; cell.number = recno; break;
            case ColumnKind::Long:
            case ColumnKind::DateDay: cell.is_number = true; cell.number = read_long(image, c.offset); break;
            case ColumnKind::Short: cell.is_number = true; cell.number = read_short(image, c.offset); break;
            case ColumnKind::Text:
            case ColumnKind::Choice: cell.text = cp437_to_utf8(without_trailing_blanks(bytes + c.offset, c.width)); break;
            case ColumnKind::DateIso: cell.text = iso_date(read_long(image, c.offset)); break;
            // A null memo pointer gives an empty cell, so the row still has all its columns.
            case ColumnKind::Memo: cell.text = memo ? cp437_to_utf8(without_trailing_blanks(memo, c.width)) : ""; break;
        }
        // Number cells carry their digits as text too, so a writer that treats everything as text
        // needs no case of its own for them.
        if (cell.is_number) cell.text = std::to_string(cell.number);
    }
}

// Needs one cell for each column, in column order. The image and memo are overwritten from the
// start, so after a false return they hold a partly filled record that must not be stored.
bool decode_record(const ExportFile& f, const std::vector<InCell>& cells, void* image, char* memo, LONG& recno,
                   RowProblem& problem) {
    char* bytes = static_cast<char*>(image);
    // The copies below write only as many bytes as a value has, so the rest of each field comes
    // from this blank image. It also clears what the previous row left in a reused buffer.
    std::memcpy(bytes, f.decl->blank_image, f.decl->record_length);
    if (memo) std::memset(memo, ' ', f.decl->memo_size);
    recno = 0;
    std::string why, text, cp;
    auto fail = [&](const Column& c) {
        problem = {c.name, why};
        return false;
    };
    for (std::size_t i = 0; i < f.columns.size(); ++i) {
        const Column& c = f.columns[i];
        const InCell& cell = cells[i];
        long long v = 0;
        switch (c.kind) {
            case ColumnKind::Recno:
                // Record numbers start at 1, so 0 and negative numbers are refused here.
                if (!number_of(cell, 1, std::numeric_limits<LONG>::max(), v, why)) return fail(c);
                recno = static_cast<LONG>(v);
                break;
            case ColumnKind::Long:
            case ColumnKind::Short: {
                const bool is_long = c.kind == ColumnKind::Long;
                const long long lo = is_long ? std::numeric_limits<LONG>::min() : std::numeric_limits<SHORT>::min();
                const long long hi = is_long ? std::numeric_limits<LONG>::max() : std::numeric_limits<SHORT>::max();
                if (!number_of(cell, lo, hi, v, why)) return fail(c);
                if (is_long) {
                    const LONG n = static_cast<LONG>(v);
                    std::memcpy(bytes + c.offset, &n, sizeof n);
                } else {
                    const SHORT n = static_cast<SHORT>(v);
                    std::memcpy(bytes + c.offset, &n, sizeof n);
                }
                break;
            }
            case ColumnKind::Text:
            case ColumnKind::Choice:
            case ColumnKind::Memo: {
                if (!text_of(cell, text, why)) return fail(c);
                if (!utf8_to_cp437(text, cp, why)) return fail(c);
                // Measured after conversion, in record bytes: an accented e takes two bytes in
                // UTF-8 but counts as one. Trailing blanks count as well, so five letters and a
                // blank are too long for a width of 5.
                if (cp.size() > c.width) {
                    why = "too long: " + std::to_string(cp.size()) + " characters, at most " + std::to_string(c.width);
                    return fail(c);
                }
                if (c.kind == ColumnKind::Choice) {
                    // Trailing blanks are ignored, so "NO " is accepted and an all-blank value
                    // counts as empty. The comparison is exact in case: "yes" is refused.
                    std::string_view value = without_trailing_blanks(cp.data(), cp.size());
                    bool known = value.empty();
                    for (std::string_view choice : CHOICE_VALUES) known = known || value == choice;
                    if (!known) {
                        why = quoted(text) + " is not one of YES, NO (or empty)";
                        return fail(c);
                    }
                }
                // Without a memo buffer the text has still been checked, but it is not kept.
                char* to = c.kind == ColumnKind::Memo ? memo : bytes + c.offset;
                if (to) std::memcpy(to, cp.data(), cp.size());
                break;
            }
            case ColumnKind::DateIso: {
                // NAME and NAME_DAY (the next column) say the same date; either may be left empty.
                const Column& day_col = f.columns[i + 1];
                const InCell& day_cell = cells[i + 1];
                if (!text_of(cell, text, why)) return fail(c);
                LONG from_iso = 0;
                if (!text.empty()) {
                    from_iso = day_of_iso(text);
                    if (from_iso == 0) {
                        why = quoted(text) + " is not a date YYYY-MM-DD from 1801-01-01 to 2099-12-31";
                        return fail(c);
                    }
                }
                // An empty or null day cell must be caught before number_of, which would refuse
                // it. The date cell is stricter: it may be empty, but a null there has already
                // failed in text_of.
                const bool day_given = !(day_cell.type == InCell::Type::Null ||
                                         (day_cell.type == InCell::Type::Text && day_cell.text.empty()));
                LONG day = from_iso;
                if (day_given) {
                    if (!number_of(day_cell, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max(), v, why))
                        return fail(day_col);
                    // 0 passes as no date. The cast loses nothing because number_of has already
                    // held v within the range of LONG.
                    if (v != 0 && !valid_date(static_cast<LONG>(v))) {
                        why = std::to_string(v) + " is not a day number from " + std::to_string(FIRST_DATE) + " to " +
                              std::to_string(LAST_DATE) + " (or 0 for no date)";
                        return fail(day_col);
                    }
                    // When both cells are filled they must agree, so a date text beside a day of 0
                    // is refused too. With both empty, day stays 0 and is stored as no date.
                    if (!text.empty() && v != from_iso) {
                        why = text + " is day " + std::to_string(from_iso) + ", but " + day_col.name + " says " +
                              std::to_string(v);
                        return fail(c);
                    }
                    day = static_cast<LONG>(v);
                }
                std::memcpy(bytes + c.offset, &day, sizeof day);
                // Together with the loop's own step this moves past the _DAY column, whose cell
                // has just been used.
                ++i;   // the day column is done
                break;
            }
            case ColumnKind::DateDay: break;   // taken with its date
        }
    }
    return true;
}

}  // namespace kova::admin
