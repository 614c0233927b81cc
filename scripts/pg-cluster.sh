#!/bin/sh
# A private PostgreSQL cluster for the tests and benchmarks.
#
#   sh scripts/pg-cluster.sh start DIR [--durable]
#   sh scripts/pg-cluster.sh stop DIR
#
# start makes DIR (it must not exist, or be empty), makes a cluster in
# DIR/data with initdb and starts it with pg_ctl: its Unix socket in DIR, TCP
# on 127.0.0.1 only, on a free port. As root the cluster belongs to the
# `postgres` system user (the server refuses to run as root), otherwise to
# the caller. It then prints the environment the tests read, as lines for
# the shell's eval:
#
#   KOVA_TEST_PG      a libpq connection string over the Unix socket
#   KOVA_TEST_PG_TCP  the same database over TCP, as a station on another
#                     host connects: password authentication, the password
#                     in a password file (DIR/pgpass, mode 0600) that the
#                     string names, never in the string itself
#
# The socket is trusted (only who can enter DIR reaches it); TCP asks for
# the password. The server cancels a query whose client has gone
# (client_connection_check_interval), so a killed station's session and its
# advisory locks end within a second. Without --durable the cluster runs
# with fsync off (it is thrown away; the tests kill clients, never the
# server); benchmarks that measure commits start it with --durable.
#
# stop stops the server (fast shutdown) and removes DIR. It is safe to call
# for a DIR whose start failed half-way or that is already gone.
set -eu

usage() {
    echo "usage: sh scripts/pg-cluster.sh start DIR [--durable] | stop DIR" >&2
    exit 2
}

[ $# -ge 2 ] || usage
cmd=$1
dir=$2
durable=no
if [ $# -ge 3 ]; then
    [ "$3" = "--durable" ] || usage
    durable=yes
fi

bindir=""
for d in /usr/lib/postgresql/*/bin; do
    [ -x "$d/initdb" ] && bindir=$d
done

# Runs a command as the cluster's owner.
as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

case "$cmd" in
start)
    if [ -z "$bindir" ]; then
        echo "pg-cluster: no PostgreSQL server found under /usr/lib/postgresql (sh scripts/deps.sh installs it)" >&2
        exit 1
    fi
    if [ -e "$dir" ] && [ -n "$(ls -A "$dir" 2>/dev/null)" ]; then
        echo "pg-cluster: $dir is not empty" >&2
        exit 1
    fi
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    # A Unix socket path is at most 107 bytes: DIR/.s.PGSQL.NNNNN must fit.
    if [ ${#dir} -gt 80 ]; then
        echo "pg-cluster: $dir is too long a path for the server's socket (80 characters at most)" >&2
        exit 1
    fi
    chmod 0700 "$dir"
    if [ "$(id -u)" -eq 0 ]; then
        if ! id postgres >/dev/null 2>&1; then
            echo "pg-cluster: running as root needs the postgres system user (sh scripts/deps.sh installs PostgreSQL)" >&2
            exit 1
        fi
        chown postgres: "$dir"
        if ! runuser -u postgres -- test -w "$dir"; then
            echo "pg-cluster: the postgres user cannot reach $dir (a parent directory shuts it out)" >&2
            exit 1
        fi
    fi
    # The TCP password: random, written only to the file initdb reads (then
    # removed) and to the password file libpq reads.
    umask 077
    password=$(od -An -N24 -tx1 /dev/urandom | tr -d ' \n')
    as_owner sh -c 'umask 077; cat > "$1"' sh "$dir/pwfile" <<EOF
$password
EOF
    if ! as_owner "$bindir/initdb" -D "$dir/data" -U kova --pwfile="$dir/pwfile" \
            --auth-local=trust --auth-host=scram-sha-256 -E UTF8 --locale=C >"$dir/initdb.log" 2>&1; then
        rm -f "$dir/pwfile"
        echo "pg-cluster: initdb failed:" >&2
        cat "$dir/initdb.log" >&2
        exit 1
    fi
    rm -f "$dir/pwfile"
    fsync=off
    [ "$durable" = yes ] && fsync=on
    # A free port: the kernel names one, and a start that still loses it to
    # another program tries the next.
    started=no
    for attempt in 1 2 3 4 5 6 7 8; do
        port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])' 2>/dev/null \
               || echo $((20000 + $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 40000)))
        if as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
                -o "-k $dir -c listen_addresses=127.0.0.1 -p $port -c fsync=$fsync -c max_connections=400 -c client_connection_check_interval=1000 -c unix_socket_permissions=0700" \
                start >/dev/null 2>&1; then
            started=yes
            break
        fi
    done
    if [ "$started" != yes ]; then
        echo "pg-cluster: the server did not start; its log:" >&2
        cat "$dir/server.log" >&2 2>/dev/null || true
        exit 1
    fi
    echo "$port" > "$dir/port"
    if ! as_owner "$bindir/createdb" -h "$dir" -p "$port" -U kova kova >/dev/null; then
        echo "pg-cluster: createdb failed" >&2
        exit 1
    fi
    # The password file belongs to the caller, who connects.
    printf '127.0.0.1:%s:*:kova:%s\n' "$port" "$password" > "$dir/pgpass"
    chmod 0600 "$dir/pgpass"
    echo "KOVA_TEST_PG='host=$dir port=$port user=kova dbname=kova'; export KOVA_TEST_PG"
    echo "KOVA_TEST_PG_TCP='host=127.0.0.1 port=$port user=kova dbname=kova passfile=$dir/pgpass'; export KOVA_TEST_PG_TCP"
    ;;
stop)
    [ -d "$dir" ] || exit 0
    if [ -n "$bindir" ] && [ -f "$dir/data/postmaster.pid" ]; then
        as_owner "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
    ;;
*)
    usage
    ;;
esac
