// How much memory is free, for the status display; giving freed memory back.
#pragma once
#include <cstdint>

namespace kova::platform {

// Bytes free inside the program's own heap: memory already obtained from the
// system that the allocator can hand out again without asking for more.
int64_t heap_free_bytes();

// Bytes the system still has available for starting programs (free memory
// plus what the page cache would give back); -1 when it cannot be read.
int64_t system_available_bytes();

// Gives the heap's free memory back to the system (what a bulk run of a
// million records freed stays with the process otherwise: the allocator
// keeps freed pages for later use).
void release_free_memory();

// Bytes of the program's own (anonymous) memory resident now; -1 when it
// cannot be read.
int64_t resident_anonymous_bytes();

}  // namespace kova::platform
