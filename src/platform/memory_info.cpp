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

int64_t system_available_bytes() {
    // MemAvailable is the kernel's own estimate; older kernels lack it.
    if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        long long kb = -1;
        while (std::fgets(line, sizeof line, f)) {
            if (std::sscanf(line, "MemAvailable: %lld kB", &kb) == 1) break;
        }
        std::fclose(f);
        if (kb >= 0) return static_cast<int64_t>(kb) * 1024;
    }
    struct sysinfo si;
    if (sysinfo(&si) != 0) return -1;
    return (static_cast<int64_t>(si.freeram) + static_cast<int64_t>(si.bufferram)) * si.mem_unit;
}

}  // namespace kova::platform
