#!/bin/sh
# Builds KOVA, makes a demo data directory (once) and starts the program in it.
# The build has a directory of its own (build-demo/), so a build/ made by hand
# with another generator or other options is left as it is.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
sh "$ROOT/scripts/deps.sh"
BUILD=${KOVA_DEMO_BUILD:-$ROOT/build-demo}
if [ -f "$BUILD/CMakeCache.txt" ]; then
    # Configured before: build with the generator it was made with.
    cmake "$BUILD" >/dev/null
else
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVA_TESTS=OFF -DKOVA_BENCH=OFF >/dev/null
fi
cmake --build "$BUILD" -j"$(nproc)" --target kova kova-admin
DATA=${1:-$ROOT/demo-data}
if [ ! -e "$DATA/TRACK.dat" ]; then
    "$BUILD/kova-admin" demo "$DATA"
fi
cd "$DATA"
exec "$BUILD/kova"
