/*
 * Overlays typed characters on the start of a fixed-width field, cut to its width.
 */
#include "reference/windows.h"

#include <algorithm>
#include <cstring>

namespace kova::reference {

void put_typed(char* field, std::size_t width, std::string_view typed) {
    std::memcpy(field, typed.data(), std::min(width, typed.size()));
}

}  // namespace kova::reference
