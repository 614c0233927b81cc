#!/bin/sh
# Builds the Debian package from the tree and checks it with lintian (no
# errors allowed). The tree's files (tracked and new, not the ignored build
# directories) are copied to OUT/kova-VERSION first, so the package and
# dpkg-buildpackage's other files land in OUT (default: a new temporary
# directory), never beside the repository. Needs debhelper and lintian.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=${1:-$(mktemp -d /tmp/kova-deb-XXXXXX)}
VERSION=$(sed -n '1s/^kova (\([^)]*\)).*/\1/p' "$ROOT/debian/changelog")
SRC="$OUT/kova-$VERSION"
mkdir -p "$SRC"
(cd "$ROOT" && git ls-files -z --cached --others --exclude-standard | xargs -0 tar cf - --) | (cd "$SRC" && tar xf -)
(cd "$SRC" && DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-parallel=4}" dpkg-buildpackage -us -uc -b)
lintian --fail-on error "$OUT"/kova_"$VERSION"_*.deb
echo "$OUT"/kova_"$VERSION"_*.deb
