/*
 * Hands callers the version text the build defines as KOVA_VERSION.
 */
#include "platform/version.h"

#ifndef KOVA_VERSION
#error "KOVA_VERSION comes from the build (project version)"
#endif

namespace kova::platform {

const char* version() { return KOVA_VERSION; }

}  // namespace kova::platform
