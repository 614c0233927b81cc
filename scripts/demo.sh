#!/bin/sh
# Builds KOVA, makes a demo data directory (once) and starts the program in it.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
sh "$ROOT/scripts/deps.sh"
cmake -S "$ROOT" -B "$ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVA_TESTS=OFF >/dev/null
cmake --build "$ROOT/build" -j"$(nproc)" --target kova kova-admin
DATA=${1:-$ROOT/demo-data}
if [ ! -e "$DATA/TRACK.dat" ]; then
    "$ROOT/build/kova-admin" demo "$DATA"
fi
cd "$DATA"
exec "$ROOT/build/kova"
