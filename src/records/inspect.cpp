// Data files looked at and taken without being opened: the check and the
// report of a file, its reservations and quarantine, claims for a restore,
// snapshots for whole-file copies. Each asks the site's backend.
#include <algorithm>
#include <memory>

#include "platform/filelock.h"
#include "records/backend.h"
#include "records/site.h"
#include "records/store.h"

namespace kova {

using backend::Status;

std::string restore_marker_path() {
    return data_directory().empty() ? std::string(RESTORE_MARKER) : data_directory() + "/" + RESTORE_MARKER;
}

struct FileClaim::Lock {
    std::unique_ptr<backend::Claim> claim;
};

FileClaim::FileClaim(const FileDecl& decl) : lock_(new Lock) {
    Status st = site::claim(decl, data_file_path(decl), lock_->claim);
    code_ = st.code;
    detail_ = std::move(st.detail);
}

FileClaim::~FileClaim() { delete lock_; }

struct FileSnapshot::Impl {
    std::unique_ptr<backend::Snapshot> snap;
};

FileSnapshot::FileSnapshot(const std::string& path, int64_t wait_ms) : impl_(new Impl), path_(path) {
    impl_->snap = site::snapshot(path, wait_ms, error_);
}

FileSnapshot::~FileSnapshot() { delete impl_; }

std::string FileSnapshot::copy_to_new_file(const std::string& dst, CopyLayout layout) const {
    if (!impl_->snap) return error_.empty() ? path_ + ": no snapshot" : error_;
    return impl_->snap->copy_to_new_file(dst, layout == CopyLayout::shared);
}

CopyLayout layout_of(const std::string& path, int64_t wait_ms) { return site::layout_of(path, wait_ms); }
std::string stored_integrity(const std::string& path, int64_t wait_ms) { return site::integrity(path, wait_ms); }
long long stored_bytes(const std::string& path, int64_t wait_ms) { return site::stored_bytes(path, wait_ms); }

std::string replace_from_staged(const FileDecl& d, const std::string& staged_dir, bool& replaced) {
    return site::replace_from_staged(d, data_file_path(d), staged_dir + "/" + d.external_name(), replaced);
}
std::string discard_staged(const FileDecl& d, const std::string& staged_dir) {
    return site::discard(d, staged_dir + "/" + d.external_name());
}
std::string discard_staging_site(const std::string& staged_dir) { return site::discard_site(staged_dir); }

std::vector<Finding> check_findings(const FileDecl& d, const std::string& path) { return site::check(d, path); }

namespace {
std::vector<std::string> texts_of(const std::vector<Finding>& found) {
    std::vector<std::string> out;
    out.reserve(found.size());
    for (const Finding& f : found) out.push_back(f.text);
    return out;
}
}  // namespace

std::vector<std::string> check_data_file(const FileDecl& d, const std::string& path) {
    return texts_of(check_findings(d, path));
}

Reservations reservations_of(const FileDecl& d, const std::string& path) { return site::reservations(d, path); }

FileReport examine_data_file(const FileDecl& d, const std::string& path) {
    FileReport out;
    // The lock file: a station opens the data file through it, and refuses
    // one that is a link or not a plain file.
    if (std::string what = platform::describe_path(path + "-lock"); !what.empty())
        out.lock_findings.push_back(path + "-lock: " + what + ", not a lock file: no station can open " +
                                    d.external_name() + " while it stands there; move it away (the next "
                                    "station makes a new one)");
    // Whether there is a data file at all, as the site keeps it: a file in
    // the directory, or a file of the site's database.
    if (const int where = site::backends_for(d, path).table->locate().code;
        where == err::FILE_NOT_FOUND || where == err::PATH_NOT_FOUND) {
        out.state = FileReport::State::missing;
        return out;
    }
    out.found = check_findings(d, path);
    out.findings = texts_of(out.found);
    if (!out.found.empty()) {
        const bool refused = std::any_of(out.found.begin(), out.found.end(),
                                         [](const Finding& f) { return f.kind == Finding::Kind::refused; });
        out.state = refused ? FileReport::State::refused : FileReport::State::damaged;
        return out;
    }
    out.records = site::records(path);
    out.reservations = reservations_of(d, path);
    out.set_aside = quarantined_of(path);
    return out;
}

std::vector<std::string> quarantined_of(const std::string& path) { return site::quarantined(path); }

std::string quarantine_path(const std::string& path) { return site::quarantine_path(path); }

}  // namespace kova
