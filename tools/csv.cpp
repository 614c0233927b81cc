/*
 * Turns lists of strings into CSV text and CSV text back into lists. Writing appends to a string
 * the caller owns; reading pulls one character at a time from a stdio stream, each through get(),
 * which keeps the line count. A record that is returned leaves the stream just past its line end,
 * so calls to next() simply follow one another. An error stops in the middle of a record: fields
 * then holds what was finished before it, and no step looks for the next good record.
 */
#include "csv.h"

namespace kova::admin {

namespace {

// Appends field to out, quoted when it must be.
void csv_append_field(std::string& out, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.append(field);
        return;
    }
    out += '"';
    for (char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

}  // namespace

void csv_append_record(std::string& out, const std::vector<std::string>& fields) {
    if (fields.size() == 1 && fields[0].empty()) {
        out += "\"\"\r\n";   // not an empty line, which the reader passes over
        return;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) out += ',';
        csv_append_field(out, fields[i]);
    }
    out += "\r\n";
}

int CsvReader::get() {
    int c = std::getc(in_);
    if (c == '\n') ++line_;
    return c;
}

CsvReader::Result CsvReader::next(std::vector<std::string>& fields) {
    fields.clear();
    for (;;) {
        // Empty lines between records are passed over.
        int c = get();
        while (c == '\r' || c == '\n') {
            if (c == '\r') {
                int n = get();
                if (n != '\n') {
                    error_line_ = line_;
                    error_ = "a CR that does not end a line";
                    return Result::error;
                }
            }
            c = get();
        }
        if (c == EOF) return Result::end;
        record_line_ = line_;
        std::string field;
        for (;;) {
            if (c == '"') {
                // A quoted field: up to the closing quote, "" for a quote.
                const long opened = line_;
                // A quoted field may run over several lines, so an unclosed one is reported at the
                // line of its opening quote, not at the end of the input.
                for (;;) {
                    c = get();
                    if (c == EOF) {
                        error_line_ = opened;
                        error_ = "a quoted field is not closed before the end of the input";
                        return Result::error;
                    }
                    if (c == '"') {
                        // The character after a quote decides: a second quote stands for one in
                        // the text, anything else ends the field and stays in c for the checks
                        // below. So "a""b", gives a"b and leaves the comma in c.
                        c = get();
                        if (c != '"') break;
                    }
                    field += static_cast<char>(c);
                }
                if (c != ',' && c != '\r' && c != '\n' && c != EOF) {
                    error_line_ = line_;
                    error_ = "text after the closing quote of a field (a quote inside a field is written \"\")";
                    return Result::error;
                }
            } else {
                while (c != ',' && c != '\r' && c != '\n' && c != EOF) {
                    if (c == '"') {
                        error_line_ = line_;
                        error_ = "a quote inside an unquoted field (such a field must be quoted, its quotes doubled)";
                        return Result::error;
                    }
                    field += static_cast<char>(c);
                    c = get();
                }
            }
            fields.push_back(std::move(field));
            field.clear();
            if (c == ',') {
                // A comma announces another field even at the end of the input: a line of a and
                // one comma gives two fields, the second empty.
                c = get();
                continue;
            }
            if (c == '\r') {
                if (get() != '\n') {
                    error_line_ = line_;
                    error_ = "a CR that does not end a line";
                    return Result::error;
                }
            }
            return Result::record;   // '\n', CR LF or the end of the input
        }
    }
}

}  // namespace kova::admin
