// What kova-admin export and import share beyond the rows themselves: the
// formats, the files named on the command line, where each file's rows go
// or come from, an output file that appears whole or not at all, and the
// count shown on a terminal while a long run goes on.
#pragma once
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "export_fields.h"

namespace kova::admin {

enum class Format { csv, json };
// ".csv" or ".jsonl".
const char* extension(Format f);

// The files named (all seven when none is), in the order of all_files();
// throws Failure for a name that is no data file's.
std::vector<const ExportFile*> files_named(const std::vector<std::string>& names);

// A file written under a temporary name beside path (created exclusively,
// mode 0600) and renamed over path by commit(), with the mode of a new file
// of its directory; dropped when commit() is never reached.
class OutputFile {
public:
    explicit OutputFile(std::string path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    std::FILE* stream() const { return out_; }
    void commit();   // throws Failure

private:
    std::string path_, tmp_;
    std::FILE* out_ = nullptr;
};

// A count on stderr while a long run goes on, rewritten in place at most
// ten times a second, only when stderr is a terminal: "TRACK: 12345 rows".
class Progress {
public:
    explicit Progress(std::string label);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    void count(long n) {
        if (on_ && (n & 1023) == 0) show(n);
    }
    void done();   // clears the line

private:
    void show(long n);
    std::string label_;
    bool on_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace kova::admin

namespace kova::admin {

// The commands (export.cpp, import.cpp). names: the FILEs given (none: all).
// export: out is a file for one data file, else a directory of NAME.csv /
// NAME.jsonl (made when missing); none or "-": standard output (one file).
// import: from is a directory holding NAME.csv / NAME.jsonl (every one
// found when no FILE is named), or the one input file of the one FILE
// named; none or "-": standard input.
int cmd_export(const std::string& dir, const std::vector<std::string>& names, Format fmt,
               const std::optional<std::string>& out);
int cmd_import(const std::string& dir, const std::vector<std::string>& names, Format fmt,
               const std::optional<std::string>& from);

}  // namespace kova::admin
