/*
 * Keeps no state between calls: local_or_shipped looks for the name itself first and asks
 * share_directory for a base directory only when that fails.
 */
#include "platform/share.h"

#include <cstdlib>
#include <sys/stat.h>

#include "platform/process.h"

#ifndef KOVA_SHARE_FROM_BIN
#error "KOVA_SHARE_FROM_BIN comes from the build (share/kova relative to bin/)"
#endif
#ifndef KOVA_SOURCE_DATA
#error "KOVA_SOURCE_DATA comes from the build (the source tree's data/)"
#endif

namespace kova::platform {
namespace {

bool is_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat does not follow links, so a dangling symbolic link counts as present and keeps the shipped
// file from being chosen.
bool is_present(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string share_directory() {
    // An empty value counts as unset; a non-empty one is returned unchecked, even if no such
    // directory exists.
    if (const char* env = std::getenv("KOVA_SHARE"); env && *env) return env;
    if (const std::string bin = program_directory(); !bin.empty()) {
        const std::string installed = bin + "/" KOVA_SHARE_FROM_BIN;
        if (is_directory(installed)) return installed;
    }
    if (is_directory(KOVA_SOURCE_DATA)) return KOVA_SOURCE_DATA;
    return {};
}

std::string local_or_shipped(const std::string& name) {
    if (is_present(name)) return name;
    if (const std::string share = share_directory(); !share.empty()) {
        const std::string shipped = share + "/" + name;
        if (is_present(shipped)) return shipped;
    }
    return name;
}

}  // namespace kova::platform
