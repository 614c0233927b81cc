#!/bin/sh
# BACKUP.BAT: the site's backup job. KOVA runs it from Utilities / Backup Data
# through /bin/sh in the data directory; it can also be run by hand there.
#
# Copies every data file of the current directory into a new dated folder,
# BACKUP/YYYYMMDD-HHMMSS (or under $KOVA_BACKUP_DIR when that is set), while
# the other stations keep working. Each copy is checked before the backup is
# reported complete; a failed backup leaves no folder behind.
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
    echo "BACKUP: kova-admin not found (set KOVA_ADMIN or KOVA_HOME, or put it on the PATH)."
    pause
    exit 1
fi

echo "Backing up the data files in $(pwd)"
echo
if [ -n "$KOVA_BACKUP_DIR" ]; then
    "$ADMIN" backup . "$KOVA_BACKUP_DIR"
else
    "$ADMIN" backup .
fi
rc=$?
echo
if [ "$rc" -eq 0 ]; then
    echo "Backup complete."
else
    echo "BACKUP FAILED: nothing was saved. See the messages above."
fi
pause
exit "$rc"
