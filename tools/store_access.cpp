/*
 * Turns store and system errors into Failure exceptions. A Snapshot opens with the wait limit from
 * copy_wait_ms; each copy it writes is then synced by path. The limit is worked out once, so later
 * environment changes have no effect.
 */
#include "store_access.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace kova::admin {

std::string store_error_text() {
    int code = errorcode();
    std::string out(error_text(code));
    out += " (" + std::to_string(code) + ")";
    std::string_view detail = error_detail();
    if (!detail.empty()) {
        out += ": ";
        out += detail;
    }
    return out;
}

void require_ok(const std::string& what) {
    if (errorcode() != 0) {
        std::string msg = what + ": " + store_error_text();
        // Cleared only after the message has been built from it, so that the next require_ok does
        // not report this error again.
        CLRERR();
        throw Failure{msg};
    }
}

std::string path_of(const FileDecl& decl) { return data_file_path(decl); }

int64_t copy_wait_ms() {
    static const int64_t ms = [] {
        const char* v = std::getenv("KOVA_ADMIN_WAIT");
        char* end = nullptr;
        double s = v && *v ? std::strtod(v, &end) : 15.0;
        // "2.5" gives 2500 ms; "5s" stops at the s and falls back to 15000, as does an unset
        // variable, where end stays null.
        if (!end || *end != 0 || s < 0 || s > 3600) s = 15.0;
        return static_cast<int64_t>(s * 1000);
    }();
    return ms;
}

namespace {

void fsync_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Failure{os_error(path, errno)};
    int rc = ::fsync(fd);
    // Saved first because close may overwrite errno.
    int e = errno;
    ::close(fd);
    if (rc != 0) throw Failure{os_error(path, e)};
}

}  // namespace

Snapshot::Snapshot(const std::string& path) : snap_(path, copy_wait_ms()) {
    if (!snap_.error().empty()) throw Failure{snap_.error()};
}

void Snapshot::copy_to_new_file(const std::string& dst, CopyLayout layout) const {
    if (std::string e = snap_.copy_to_new_file(dst, layout); !e.empty()) throw Failure{e};
    fsync_file(dst);
}

}  // namespace kova::admin
