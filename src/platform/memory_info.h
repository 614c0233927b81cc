// How much memory is free, for the status display.
#pragma once
#include <cstdint>

namespace kova::platform {

// Bytes free inside the program's own heap: memory already obtained from the
// system that the allocator can hand out again without asking for more.
int64_t heap_free_bytes();

// Bytes the system still has available for starting programs (free memory
// plus what the page cache would give back); -1 when it cannot be read.
int64_t system_available_bytes();

}  // namespace kova::platform
