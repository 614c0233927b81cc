#!/bin/sh
# Installs what a fresh Debian machine lacks to build and test KOVA.
# Does nothing when everything is there; needs root (or sudo) otherwise.
set -e
need=""
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
for p in build-essential cmake ninja-build pkg-config libsqlite3-dev libncurses-dev \
         libgtest-dev libgmock-dev libbenchmark-dev libcups2-dev nlohmann-json3-dev cups-daemon cups-client tmux sqlite3 \
         debhelper lintian libpq-dev postgresql; do
    have_pkg "$p" || need="$need $p"
done
[ -z "$need" ] && exit 0
echo "Installing:$need"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $need
