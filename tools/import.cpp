// kova-admin import DIR [FILE...] --csv|--json [--from PATH]: rows of an
// export (export_fields.h) back into a site's data files.
//
// The order of work keeps a bad input from changing anything:
//   1. every data file to be filled is opened exclusively (no station may
//      have it open, and none can open it until the import ends) and must
//      hold no record; a missing one is created only when rows come for it;
//   2. every row of every input is read and checked (the columns, each
//      value's type, length, date and choice, the record numbers rising,
//      no unique key value twice) and kept, as the record image it makes,
//      in a temporary spool; a bad row is reported as PATH:LINE: FIELD:
//      reason, and one bad row anywhere ends the import with nothing
//      written;
//   3. each file is then filled from its spool in one bulk run (one
//      transaction): all its records or none. Should a file fail there (a
//      full disk), the files filled before it are emptied again.
// Record numbers are kept: the rows go in in record-number order, and a
// number missing from the input (a record deleted at the site) is passed
// over by raising the file's next number, since the store never gives a
// number twice. A file that once held records and was emptied gives numbers
// above its old ones; importing into it is refused (record numbers could
// not be kept): remove the data file and its companions first.
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "admin.h"
#include "csv.h"
#include "export_io.h"
#include "record_fill.h"
#include "records/keys.h"
#include "records/store.h"
#include "store_access.h"

namespace kova::admin {

namespace {

// Bad rows shown per input; the rest are counted.
constexpr long SHOWN_BAD_ROWS = 100;
// How long the exclusive opens wait for a station's momentary open.
constexpr double OPEN_WAIT_SECONDS = 2.0;

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The source of rows of one input: cells in column order.
class RowSource {
public:
    virtual ~RowSource() = default;
    enum class Status { row, bad, end, stop };
    // row: cells filled; bad: this row is bad (problem); stop: the input
    // cannot be read on (problem); end: no more rows. line(): the row's line.
    virtual Status next(std::vector<InCell>& cells, RowProblem& problem) = 0;
    long line() const { return line_; }

protected:
    long line_ = 0;
};

class CsvSource : public RowSource {
public:
    CsvSource(std::FILE* in, const ExportFile& ef) : reader_(in), ef_(ef) {}

    Status next(std::vector<InCell>& cells, RowProblem& problem) override {
        auto r = reader_.next(fields_);
        if (r == CsvReader::Result::error) {
            line_ = reader_.error_line();
            problem = {"(CSV)", reader_.error() + "; the rest of the input is not read"};
            return Status::stop;
        }
        if (!have_header_) {
            have_header_ = true;
            line_ = reader_.line();
            if (r == CsvReader::Result::end) {
                line_ = 1;
                problem = {"(header)", "the input is empty: a header row naming the columns is needed"};
                return Status::stop;
            }
            if (!read_header(problem)) return Status::stop;
            r = reader_.next(fields_);
            if (r == CsvReader::Result::error) {
                line_ = reader_.error_line();
                problem = {"(CSV)", reader_.error() + "; the rest of the input is not read"};
                return Status::stop;
            }
        }
        if (r == CsvReader::Result::end) return Status::end;
        line_ = reader_.line();
        if (fields_.size() != order_.size()) {
            problem = {"(row)", std::to_string(fields_.size()) + " fields, but the header has " +
                                    std::to_string(order_.size())};
            return Status::bad;
        }
        cells.assign(ef_.columns.size(), InCell{});
        for (std::size_t i = 0; i < fields_.size(); ++i) cells[order_[i]].text = std::move(fields_[i]);
        return Status::row;
    }

private:
    // The header names every column once, in any order.
    bool read_header(RowProblem& problem) {
        std::vector<bool> seen(ef_.columns.size(), false);
        for (const std::string& name : fields_) {
            std::size_t at = ef_.columns.size();
            for (std::size_t c = 0; c < ef_.columns.size(); ++c)
                if (ef_.columns[c].name == name) at = c;
            if (at == ef_.columns.size()) {
                problem = {name.empty() ? "(header)" : name,
                           name.empty() ? "an empty column name" : "not a column of " + std::string(ef_.stem())};
                return false;
            }
            if (seen[at]) {
                problem = {name, "named twice in the header"};
                return false;
            }
            seen[at] = true;
            order_.push_back(at);
        }
        for (std::size_t c = 0; c < ef_.columns.size(); ++c)
            if (!seen[c]) {
                problem = {ef_.columns[c].name, "missing from the header"};
                return false;
            }
        return true;
    }

    CsvReader reader_;
    const ExportFile& ef_;
    bool have_header_ = false;
    std::vector<std::size_t> order_;   // column of each field of a row
    std::vector<std::string> fields_;
};

class JsonSource : public RowSource {
public:
    JsonSource(std::FILE* in, const ExportFile& ef) : in_(in), ef_(ef) {}
    ~JsonSource() override { std::free(buf_); }

    Status next(std::vector<InCell>& cells, RowProblem& problem) override {
        for (;;) {
            ssize_t n = ::getline(&buf_, &cap_, in_);
            if (n < 0) return Status::end;
            ++line_;
            std::string_view text(buf_, static_cast<std::size_t>(n));
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
            if (text.find_first_not_of(" \t") == std::string_view::npos) continue;   // blank lines are passed over
            nlohmann::json row;
            try {
                row = nlohmann::json::parse(text);
            } catch (const nlohmann::json::parse_error& e) {
                problem = {"(JSON)", e.what()};
                return Status::bad;
            }
            if (!row.is_object()) {
                problem = {"(JSON)", "a row is one JSON object, not " + std::string(row.type_name())};
                return Status::bad;
            }
            cells.assign(ef_.columns.size(), InCell{});
            std::vector<bool> seen(ef_.columns.size(), false);
            for (auto& [key, value] : row.items()) {
                std::size_t at = ef_.columns.size();
                for (std::size_t c = 0; c < ef_.columns.size(); ++c)
                    if (ef_.columns[c].name == key) at = c;
                if (at == ef_.columns.size()) {
                    problem = {key, "not a column of " + std::string(ef_.stem())};
                    return Status::bad;
                }
                seen[at] = true;
                cells[at] = cell_of(value);
            }
            for (std::size_t c = 0; c < ef_.columns.size(); ++c)
                if (!seen[c]) {
                    problem = {ef_.columns[c].name, "missing from the row"};
                    return Status::bad;
                }
            return Status::row;
        }
    }

private:
    static InCell cell_of(const nlohmann::json& v) {
        InCell c;
        c.typed = true;
        if (v.is_string()) {
            c.type = InCell::Type::Text;
            c.text = v.get<std::string>();
        } else if (v.is_number_integer() && !(v.is_number_unsigned() && v.get<unsigned long long>() > LLONG_MAX)) {
            c.type = InCell::Type::Number;
            c.number = v.get<long long>();
        } else if (v.is_null()) {
            c.type = InCell::Type::Null;
        } else {
            c.type = InCell::Type::Other;
            c.text = v.is_number() ? v.dump() + " is not a whole number in range" : std::string("a JSON ") + v.type_name();
        }
        return c;
    }

    std::FILE* in_;
    const ExportFile& ef_;
    char* buf_ = nullptr;
    std::size_t cap_ = 0;
};

// The value of a unique key built from an image, as the store compares it;
// empty when the record is left out of the key (all blank or zero).
std::string key_value(const Key& k, const char* image) {
    bool blank = false;
    std::string v = kova::key_value(k, reinterpret_cast<const unsigned char*>(image), blank);
    if (left_out(k, blank)) return "";
    return v.empty() ? std::string(1, '\0') : v;
}

// The field names of a key's components: "DOC_NUMBER", "LAN_NUM+LANNAME".
std::string key_fields(const ExportFile& ef, const Key& k) {
    std::string out;
    for (const KeyPart& p : k.components())
        for (const FieldDef& f : ef.fields)
            if (f.offset == p.offset) out += (out.empty() ? "" : "+") + std::string(f.name);
    return out;
}

// One data file to fill and its input.
struct Target {
    Target(const ExportFile* f, std::string in) : ef(f), input(std::move(in)) {}
    const ExportFile* ef;
    std::string input;         // a path, "-" for standard input
    bool missing = false;      // the data file does not exist yet
    FilePtr spool;             // the checked rows: record number, image, memo
    long rows = 0;
    long bad = 0;

    std::string label() const { return input == "-" ? "(standard input)" : input; }
    std::size_t row_size() const { return sizeof(LONG) + ef->decl->record_length + ef->decl->memo_size; }
};

// Reads and checks every row of an input into its spool, counting the bad ones.
void check_input(Target& t, Format fmt) {
    const ExportFile& ef = *t.ef;
    FilePtr owned;
    std::FILE* in = stdin;
    if (t.input != "-") {
        owned.reset(std::fopen(t.input.c_str(), "rb"));
        if (!owned) throw Failure{os_error(t.input, errno)};
        in = owned.get();
    }
    t.spool.reset(std::tmpfile());   // created exclusively, mode 0600, gone when closed
    if (!t.spool) throw Failure{std::string("a temporary file for the checked rows: ") + std::strerror(errno)};

    std::unique_ptr<RowSource> src;
    if (fmt == Format::csv) src = std::make_unique<CsvSource>(in, ef);
    else src = std::make_unique<JsonSource>(in, ef);

    struct Seen {
        const Key* key;
        std::unordered_map<std::string, long> lines;   // value -> the line that has it
    };
    std::vector<Seen> unique;
    for (const Key* k : ef.decl->keys)
        if (k->unique()) unique.push_back({k, {}});

    std::vector<char> row(t.row_size());
    std::vector<InCell> cells;
    LONG last_recno = 0;
    long last_line = 0;
    Progress progress(std::string(ef.stem()) + ": checking");
    auto report = [&](long line, const RowProblem& p) {
        if (++t.bad <= SHOWN_BAD_ROWS)
            std::fprintf(stderr, "%s:%ld: %s: %s\n", t.label().c_str(), line, p.field.c_str(), p.reason.c_str());
    };
    for (;;) {
        RowProblem problem;
        const auto status = src->next(cells, problem);
        if (status == RowSource::Status::end) break;
        if (status == RowSource::Status::stop) {
            report(src->line(), problem);
            break;
        }
        if (status == RowSource::Status::bad) {
            report(src->line(), problem);
            continue;
        }
        LONG recno = 0;
        char* image = row.data() + sizeof(LONG);
        char* memo = ef.decl->memo_size ? image + ef.decl->record_length : nullptr;
        if (!decode_record(ef, cells, image, memo, recno, problem)) {
            report(src->line(), problem);
            continue;
        }
        if (recno <= last_recno) {
            report(src->line(), {"RECNO", std::to_string(recno) + " is not above " + std::to_string(last_recno) +
                                              ", the record number of line " + std::to_string(last_line) +
                                              " (rows go in rising record-number order)"});
            continue;
        }
        bool duplicate = false;
        for (Seen& s : unique) {
            std::string v = key_value(*s.key, image);
            if (v.empty()) continue;
            auto [it, added] = s.lines.emplace(std::move(v), src->line());
            if (!added) {
                report(src->line(), {key_fields(ef, *s.key), "the same value as line " + std::to_string(it->second) +
                                                                 " (the key " + std::string(s.key->name) +
                                                                 " allows no two records alike)"});
                duplicate = true;
                break;
            }
        }
        if (duplicate) continue;
        last_recno = recno;
        last_line = src->line();
        std::memcpy(row.data(), &recno, sizeof recno);
        if (std::fwrite(row.data(), 1, row.size(), t.spool.get()) != row.size())
            throw Failure{std::string("writing the temporary file of checked rows: ") + std::strerror(errno)};
        ++t.rows;
        progress.count(t.rows);
    }
    progress.done();
    if (std::ferror(in)) throw Failure{t.label() + ": reading failed"};
}

// Fills a file from its spool in one bulk run, keeping the record numbers.
void fill(Target& t) {
    const FileDecl& d = *t.ef->decl;
    std::rewind(t.spool.get());
    std::vector<char> row(t.row_size());
    long left = t.rows;
    fill_keeping_numbers(file(d), std::string(t.ef->stem()) + ": writing",
                         [&](LONG& recno, const char*& image, const char*& memo) {
                             if (left-- <= 0) return false;
                             if (std::fread(row.data(), 1, row.size(), t.spool.get()) != row.size())
                                 throw Failure{"reading the temporary file of checked rows back failed"};
                             std::memcpy(&recno, row.data(), sizeof recno);
                             image = row.data() + sizeof(LONG);
                             memo = d.memo_size ? image + d.record_length : nullptr;
                             return true;
                         });
}

}  // namespace

int cmd_import(const std::string& dir, const std::vector<std::string>& names, Format fmt,
               const std::optional<std::string>& from) {
    require_directory(dir);
    set_data_directory(dir);

    // Where each file's rows come from.
    std::vector<Target> targets;
    const bool from_stdin = !from || *from == "-";
    if (from_stdin || !is_directory(*from)) {
        if (names.size() != 1)
            throw Failure{from_stdin ? "reading standard input needs exactly one FILE named"
                                     : "--from " + *from + " is a file: name exactly one FILE (or give a directory)"};
        targets.emplace_back(files_named(names)[0], from_stdin ? "-" : *from);
    } else {
        for (const ExportFile* ef : files_named(names)) {
            std::string path = join(*from, std::string(ef->stem()) + extension(fmt));
            if (!exists(path)) {
                if (!names.empty()) throw Failure{path + ": no such file"};
                continue;   // all files: those whose input is there
            }
            targets.emplace_back(ef, path);
        }
        if (targets.empty())
            throw Failure{"no input in " + *from + " (looked for " + std::string(export_files()[1].stem()) +
                          extension(fmt) + " and the others)"};
    }

    // 1. The data files: exclusively ours, and empty.
    struct Closer {
        std::vector<Target>& targets;
        ~Closer() {
            for (Target& t : targets) file(*t.ef->decl).close();
            CLRERR();
        }
    } closer{targets};
    // A station that only looks at a file for a moment (opens, counts,
    // closes) is waited out; one that keeps it open refuses the import.
    {
        const WaitAtLeast momentary_opens(OPEN_WAIT_SECONDS);
        for (Target& t : targets) {
            DataFile& f = file(*t.ef->decl);
            const std::string name = t.ef->decl->external_name();
            f.open_exclusive();
            if (errorcode() == err::FILE_NOT_FOUND) {
                CLRERR();
                t.missing = true;
                continue;
            }
            if (errorcode() == err::SHARING_VIOLATION)
                throw Failure{name + " is open at another station (" + store_error_text() +
                              "): stop every station of " + dir + " first; nothing imported"};
            require_ok(name);
            const LONG n = f.records();
            require_ok(name);
            if (n > 0)
                throw Failure{name + " holds " + std::to_string(n) + " record" + (n == 1 ? "" : "s") +
                              ": import fills only an empty or missing data file; nothing imported"};
        }
    }

    // 2. Every row checked before anything is written.
    long bad = 0;
    for (Target& t : targets) {
        check_input(t, fmt);
        if (t.bad > SHOWN_BAD_ROWS)
            std::fprintf(stderr, "%s: %ld more bad rows not shown\n", t.label().c_str(), t.bad - SHOWN_BAD_ROWS);
        bad += t.bad;
    }
    if (bad > 0)
        throw Failure{std::to_string(bad) + " bad row" + (bad == 1 ? "" : "s") + "; nothing imported"};

    // 3. The files filled, each in one bulk run.
    std::vector<Target*> filled;
    for (Target& t : targets) {
        if (t.rows == 0) continue;
        DataFile& f = file(*t.ef->decl);
        try {
            if (t.missing) {
                f.create();
                require_ok(t.ef->decl->external_name() + ": creating");
            }
            fill(t);
        } catch (...) {
            for (Target* done : filled) empty_again(file(*done->ef->decl));
            CLRERR();
            throw;
        }
        filled.push_back(&t);
    }
    for (const Target& t : targets)
        std::printf("%-13s %ld record%s <- %s\n", t.ef->decl->external_name().c_str(), t.rows, t.rows == 1 ? "" : "s",
                    t.label().c_str());
    return EXIT_OK;
}

}  // namespace kova::admin
