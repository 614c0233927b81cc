#include "platform/memory_info.h"

#include <malloc.h>
#include <sys/sysinfo.h>

#include <cstdio>
#include <cstring>

namespace kova::platform {

int64_t heap_free_bytes() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    struct mallinfo2 mi = mallinfo2();
    return static_cast<int64_t>(mi.fordblks);
#else
    struct mallinfo mi = mallinfo();
    return static_cast<int64_t>(static_cast<unsigned>(mi.fordblks));
#endif
}

namespace {

// The kilobytes of a "Name: n kB" line of a /proc file; -1 when it has none.
long long proc_kb(const char* path, const char* line_format) {
    long long kb = -1;
    if (std::FILE* f = std::fopen(path, "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            if (std::sscanf(line, line_format, &kb) == 1) break;
        }
        std::fclose(f);
    }
    return kb;
}

}  // namespace

int64_t system_available_bytes() {
    // MemAvailable is the kernel's own estimate; older kernels lack it.
    if (long long kb = proc_kb("/proc/meminfo", "MemAvailable: %lld kB"); kb >= 0)
        return static_cast<int64_t>(kb) * 1024;
    struct sysinfo si;
    if (sysinfo(&si) != 0) return -1;
    return (static_cast<int64_t>(si.freeram) + static_cast<int64_t>(si.bufferram)) * si.mem_unit;
}

void release_free_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

int64_t resident_anonymous_bytes() {
    const long long kb = proc_kb("/proc/self/status", "RssAnon: %lld kB");
    return kb >= 0 ? static_cast<int64_t>(kb) * 1024 : -1;
}

}  // namespace kova::platform
