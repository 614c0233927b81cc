#!/bin/sh
# Builds KOVA twice and runs every test:
#   - a Release build of everything with warnings as errors (-O2 warns of
#     more than a debug build does), tests and benchmarks included;
#   - the test build with AddressSanitizer and UBSan (float-cast-overflow
#     included), in which every test runs: unit tests, multi-process store
#     tests, end-to-end tests in tmux, the layering probes, and the Debian
#     package build checked by lintian (KOVA_PACKAGE_TEST=0 leaves it out).
# BUILD and RELEASE_BUILD name the two build directories.
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh
RELEASE_BUILD=${RELEASE_BUILD:-build-release}
cmake -S . -B "$RELEASE_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOVA_WERROR=ON >/dev/null
cmake --build "$RELEASE_BUILD" -j"$(nproc)"
BUILD=${BUILD:-build-test}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKOVA_SANITIZE=ON >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
if [ -z "${KOVA_TEST_PG:-}" ]; then
    PG_CLUSTER=$(mktemp -d /tmp/kova-pg-XXXXXX)
    PG_SCRIPT=$(pwd)/scripts/pg-cluster.sh
    trap 'sh "$PG_SCRIPT" stop "$PG_CLUSTER"' EXIT
    trap 'exit 130' INT HUP TERM
    pg_env=$(sh "$PG_SCRIPT" start "$PG_CLUSTER")
    eval "$pg_env"
fi
cd "$BUILD"
export KOVA_PACKAGE_TEST="${KOVA_PACKAGE_TEST:-1}"
ctest --output-on-failure -j"$(nproc)" "$@"
