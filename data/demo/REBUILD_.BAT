#!/bin/sh
# REBUILD_.BAT: the site's key rebuilding job. KOVA runs it from Utilities /
# Rebuild Key Files through /bin/sh in the data directory; it can also be run
# by hand there.
#
# Rebuilds the keys of every data file of the current directory from its
# records. It needs every file to itself: while another station has a data
# file open the rebuild is refused and nothing is changed.
#
# kova-admin is looked for in this order:
#   1. $KOVA_ADMIN, the full path of the program, when set;
#   2. $KOVA_HOME/kova-admin, KOVA_HOME being the directory of the kova program;
#   3. kova-admin on the PATH.

find_admin() {
    if [ -n "$KOVA_ADMIN" ]; then echo "$KOVA_ADMIN"; return 0; fi
    if [ -n "$KOVA_HOME" ] && [ -x "$KOVA_HOME/kova-admin" ]; then
        echo "$KOVA_HOME/kova-admin"; return 0
    fi
    command -v kova-admin
}

pause() {
    echo
    printf 'Press Enter to return '
    read -r _ || true
}

ADMIN=$(find_admin)
if [ -z "$ADMIN" ]; then
    echo "REBUILD: kova-admin not found (set KOVA_ADMIN or KOVA_HOME, or put it on the PATH)."
    pause
    exit 1
fi

echo "Rebuilding the key files in $(pwd)"
echo
"$ADMIN" rebuild .
rc=$?
echo
if [ "$rc" -eq 0 ]; then
    echo "Key files rebuilt."
else
    echo "REBUILD FAILED. See the messages above."
fi
pause
exit "$rc"
