/*
 * Resolves file names to entries of export_files(), writes an output under a temporary name until
 * it is complete, and shows a row count on a terminal. A caller of OutputFile writes to stream()
 * and then calls commit() once; if an exception gets in first, the destructor removes the
 * temporary file and the old file at the path stays untouched.
 */
#include "export_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "admin.h"
#include "platform/files.h"

namespace kova::admin {

const char* extension(Format f) { return f == Format::csv ? ".csv" : ".jsonl"; }

std::vector<const ExportFile*> files_named(const std::vector<std::string>& names) {
    std::vector<const ExportFile*> out;
    if (names.empty()) {
        for (const ExportFile& f : export_files()) out.push_back(&f);
        return out;
    }
    for (const std::string& n : names) {
        const ExportFile* f = find_export_file(n);
        if (!f) {
            std::string known;
            for (const ExportFile& e : export_files()) known += (known.empty() ? "" : ", ") + std::string(e.stem());
            throw Failure{"'" + n + "' is not a data file (the files are " + known + ")"};
        }
        bool seen = false;
        // One file can be named in several ways, by prefix and by name for instance, so duplicates
        // are found by comparing the entries and not the spellings.
        for (const ExportFile* g : out) seen = seen || g == f;
        if (!seen) out.push_back(f);
    }
    std::sort(out.begin(), out.end(), [](const ExportFile* a, const ExportFile* b) { return a->decl->id < b->decl->id; });
    return out;
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
    std::string templ = path_ + ".tmp-XXXXXX";
    int fd = ::mkstemp(templ.data());   // O_EXCL, mode 0600
    if (fd < 0) throw Failure{os_error(path_, errno)};
    tmp_ = templ;
    out_ = ::fdopen(fd, "wb");
    if (!out_) {
        // Saved first because close and unlink may change errno.
        int e = errno;
        ::close(fd);
        ::unlink(tmp_.c_str());
        throw Failure{os_error(tmp_, e)};
    }
}

OutputFile::~OutputFile() {
    if (out_) {
        std::fclose(out_);
        ::unlink(tmp_.c_str());
    }
}

void OutputFile::commit() {
    std::FILE* f = out_;
    // From here on this function closes and removes the file itself; the cleared pointer keeps the
    // destructor from doing it again.
    out_ = nullptr;
    // The data is forced to disk before the rename, so that a crash can't leave the final name on
    // a half-written file.
    const bool written = std::fflush(f) == 0 && !std::ferror(f) && ::fsync(::fileno(f)) == 0 &&
                         ::fchmod(::fileno(f), platform::new_file_mode(platform::directory_of(path_))) == 0;
    int e = errno;
    if (std::fclose(f) != 0 && written) e = errno;
    if (!written || ::rename(tmp_.c_str(), path_.c_str()) != 0) {
        if (written) e = errno;
        ::unlink(tmp_.c_str());
        throw Failure{os_error(path_, e)};
    }
    sync_directory(platform::directory_of(path_));
}

Progress::Progress(std::string label) : label_(std::move(label)), on_(::isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() { done(); }

void Progress::show(long n) {
    const auto now = std::chrono::steady_clock::now();
    // The first call is shown at once; later ones wait until 100 ms have passed.
    if (shown_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    shown_ = true;
    std::fprintf(stderr, "\r%s: %ld rows\033[K", label_.c_str(), n);
    std::fflush(stderr);
}

void Progress::done() {
    if (shown_) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        shown_ = false;
    }
}

}  // namespace kova::admin
