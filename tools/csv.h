// CSV as RFC 4180 writes it: fields separated by commas, records ended by
// CR LF, a field quoted (and its quotes doubled) when it holds a comma, a
// quote, a CR or an LF. The reader also takes records ended by a bare LF,
// and a last record with no line end; it never guesses at a broken field:
// a quote inside an unquoted field, text after a closing quote and a quote
// left open at the end of the input are errors.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace kova::admin {

// Appends a whole record (fields, commas, CR LF) to out.
void csv_append_record(std::string& out, const std::vector<std::string>& fields);

// Reads records one at a time from a stdio stream (which it does not own).
class CsvReader {
public:
    explicit CsvReader(std::FILE* in) : in_(in) {}

    enum class Result { record, end, error };
    // The next record into fields. A line that is empty (at the end of the
    // input, or anywhere) is passed over: a record of one empty field is
    // written as "" by this module's writer.
    Result next(std::vector<std::string>& fields);
    // The line (counted from 1) where the record just read began.
    long line() const { return record_line_; }
    // What was wrong, after Result::error (its line is error_line()).
    const std::string& error() const { return error_; }
    long error_line() const { return error_line_; }

private:
    int get();
    std::FILE* in_;
    long line_ = 1;          // the line the next character is on
    long record_line_ = 0;
    long error_line_ = 0;
    std::string error_;
};

}  // namespace kova::admin
