// kova-admin export DIR [FILE...] --csv|--json [--out PATH]: every record of
// the data files named (all seven by default) as CSV with a header row or
// as JSON Lines (export_fields.h gives the columns). The stations may go on
// working meanwhile: the files are opened shared and read a batch at a
// time, so a long export sees other stations' changes as it goes.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "admin.h"
#include "export_io.h"
#include "csv.h"
#include "records/store.h"
#include "store_access.h"

namespace kova::admin {

namespace {

// Writes the rows of one data file to out; the number of records, -1 when
// the data file does not exist (its export is then the header alone).
long write_rows(const ExportFile& ef, Format fmt, std::FILE* out) {
    std::string text;
    if (fmt == Format::csv) {
        std::vector<std::string> header;
        for (const Column& c : ef.columns) header.push_back(c.name);
        csv_append_record(text, header);
    }
    DataFile& f = file(*ef.decl);
    f.open_shared();
    if (errorcode() == err::FILE_NOT_FOUND) {
        CLRERR();
        std::fwrite(text.data(), 1, text.size(), out);
        return -1;
    }
    require_ok(ef.decl->external_name());
    struct Closer {
        DataFile& f;
        ~Closer() {
            f.close();
            CLRERR();
        }
    } closer{f};

    std::vector<OutCell> cells;
    std::vector<std::string> fields(ef.columns.size());
    Progress progress(std::string(ef.stem()));
    long n = 0;
    ReadBatch batch{&f};
    f.set();
    while (!f.eof()) {
        f.next();
        require_ok(ef.decl->external_name() + ": reading");
        encode_record(ef, f.pointer(), f.record(), f.memo(), cells);
        if (fmt == Format::csv) {
            for (std::size_t i = 0; i < cells.size(); ++i) fields[i] = std::move(cells[i].text);
            csv_append_record(text, fields);
        } else {
            nlohmann::ordered_json row = nlohmann::ordered_json::object();
            for (std::size_t i = 0; i < cells.size(); ++i) {
                if (cells[i].is_number) row[ef.columns[i].name] = cells[i].number;
                else row[ef.columns[i].name] = std::move(cells[i].text);
            }
            text += row.dump();
            text += '\n';
        }
        if (text.size() >= 1 << 16) {
            if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) break;
            text.clear();
        }
        if ((++n & 4095) == 0) batch.renew();   // no snapshot kept for long
        progress.count(n);
    }
    require_ok(ef.decl->external_name() + ": reading");
    std::fwrite(text.data(), 1, text.size(), out);
    progress.done();
    return n;
}


}  // namespace

int cmd_export(const std::string& dir, const std::vector<std::string>& names, Format fmt,
               const std::optional<std::string>& out) {
    require_directory(dir);
    set_data_directory(dir);
    const std::vector<const ExportFile*> files = files_named(names);
    const bool to_stdout = !out || *out == "-";
    if (to_stdout && files.size() > 1)
        throw Failure{"several files need --out DIRECTORY (one file may go to standard output)"};
    // One file to a path that is no directory: that file. Otherwise a
    // directory (made when missing) of NAME.csv / NAME.jsonl.
    const bool into_directory = !to_stdout && (files.size() > 1 || is_directory(*out));
    if (into_directory && !is_directory(*out)) make_directories(*out);

    // What was done goes to stdout, unless the rows do.
    std::FILE* say = to_stdout ? stderr : stdout;
    for (const ExportFile* ef : files) {
        const std::string name = ef->decl->external_name();
        long n = 0;
        std::string where = "standard output";
        if (to_stdout) {
            n = write_rows(*ef, fmt, stdout);
            if (std::fflush(stdout) != 0 || std::ferror(stdout)) throw Failure{"standard output: writing failed"};
        } else {
            where = into_directory ? join(*out, std::string(ef->stem()) + extension(fmt)) : *out;
            OutputFile file_out(where);
            n = write_rows(*ef, fmt, file_out.stream());
            file_out.commit();
        }
        if (n < 0)
            std::fprintf(say, "%-13s missing: no records -> %s\n", name.c_str(), where.c_str());
        else
            std::fprintf(say, "%-13s %s -> %s\n", name.c_str(), records_text(n).c_str(), where.c_str());
    }
    return EXIT_OK;
}

}  // namespace kova::admin
