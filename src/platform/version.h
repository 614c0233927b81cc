// The program's version, one for kova, kova-admin and the information window;
// it is the project version CMake is given.
#pragma once

namespace kova::platform {

const char* version();

}  // namespace kova::platform
