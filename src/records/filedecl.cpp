/*
 * Looks up a data file's external name at each call and resets its global buffers, copying the
 * record from a prepared image because numbers and strings clear to different bytes.
 */
#include "records/filedecl.h"

#include <cstring>

namespace kova {

std::string FileDecl::external_name() const {
    if (name_setting) return name_setting->str();
    return std::string(fixed_name);
}

void FileDecl::clear_buffer() const {
    std::memcpy(record, blank_image, record_length);
    if (memo) std::memset(memo, ' ', memo_size);
}

}  // namespace kova
