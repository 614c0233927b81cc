#!/bin/sh
# RESTORE.BAT: the site's restore job. KOVA runs it from Utilities / Restore
# Data through /bin/sh in the data directory; it can also be run by hand there.
#
# Lists the backups (BACKUP/ here, or $KOVA_BACKUP_DIR when that is set),
# asks for confirmation and puts the newest one back over the data files.
# The restore is refused while any other station has a data file open. The
# files as they were just before are kept in BACKUP/before-restore-*, and a
# restore that fails half way puts them back: the result is the backup or
# what was there before, never a mixture.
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
    echo "RESTORE: kova-admin not found (set KOVA_ADMIN or KOVA_HOME, or put it on the PATH)."
    pause
    exit 1
fi

echo "Restoring the data files in $(pwd)"
echo
if [ -n "$KOVA_BACKUP_DIR" ]; then
    set -- "$KOVA_BACKUP_DIR"
else
    set --
fi
if ! "$ADMIN" backups . "$@"; then
    pause
    exit 1
fi
echo
printf 'Replace the data files by the newest backup listed first? (Y/N) '
answer=
read -r answer || true
case "$answer" in
    y|Y|yes|YES|Yes) ;;
    *)
        echo "Nothing restored."
        pause
        exit 0
        ;;
esac
echo
"$ADMIN" restore . "$@"
rc=$?
echo
if [ "$rc" -eq 0 ]; then
    echo "Restore complete."
else
    echo "RESTORE FAILED. See the messages above."
fi
pause
exit "$rc"
