#!/usr/bin/env bash
# A throw-away PostgreSQL server for the tests, on its own data directory,
# socket folder and loopback port.
#
#   postgres.sh start DIR PORT [DB...]   initialise DIR, start the server, create
#                                        the databases (default: tacho) with the
#                                        project's PostgreSQL schema and the test user
#   postgres.sh reset DIR [DB...]        drop and re-create the databases
#   postgres.sh stop DIR                 stop the server and remove its data
#   postgres.sh crash DIR                kill the server (SIGKILL), keeping its data
#   postgres.sh resume DIR PORT          start the server again on the data in DIR
#   postgres.sh status DIR               exit 0 when the server answers
#
# Test user: drovana / drovana-test (override with DROVANA_POSTGRES_USER and
# DROVANA_POSTGRES_PASSWORD), owner of the created databases, password sign-in
# over 127.0.0.1 only. The server listens on 127.0.0.1 only; its superuser
# signs in through the socket folder only, which only its owner may enter.
# Run as root, the server runs as the "postgres" system user (PostgreSQL
# refuses to run as root), on data in ${TMPDIR:-/tmp}/drovana-postgres-PORT
# (DIR may be a folder that user cannot enter); DIR/home names it. Schema: src/store/sql/postgresql.sql next to this
# script's tree, or the file named by DROVANA_POSTGRESQL_SCHEMA.
# Shared buffers: 64MB, or DROVANA_POSTGRES_SHARED_BUFFERS (benchmarks).
#
# Without CI=true a server that cannot start is reported and "start" exits 0,
# leaving DIR/unavailable behind, so that the tests can skip; under CI=true it
# exits 1.
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
schema="${DROVANA_POSTGRESQL_SCHEMA:-$here/../../src/store/sql/postgresql.sql}"
user="${DROVANA_POSTGRES_USER:-drovana}"
password="${DROVANA_POSTGRES_PASSWORD:-drovana-test}"

die() {
  echo "postgres.sh: $*" >&2
  exit 1
}

unavailable() {
  echo "postgres.sh: $*" >&2
  [ -n "${dir:-}" ] && [ -d "$dir" ] && echo "$*" >"$dir/unavailable"
  [ -n "${home:-}" ] && [ -f "$home/server.log" ] && tail -n 20 "$home/server.log" >&2
  if [ "${CI:-}" = "true" ]; then
    exit 1
  fi
  exit 0
}

find_bin() {
  local b
  for b in /usr/lib/postgresql/*/bin; do
    [ -x "$b/pg_ctl" ] && pgbin="$b"
  done
  [ -n "${pgbin:-}" ] || unavailable "PostgreSQL server not installed (no pg_ctl)"
}

# Runs a server program as the owner of the data: "postgres" when we are root.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

home_of() {
  cat "$1/home" 2>/dev/null
}

client() {
  PGOPTIONS="-c client_min_messages=warning" \
  as_owner "$pgbin/psql" -X -q -v ON_ERROR_STOP=1 -h "$home/sock" -p "$(cat "$home/port")" -U postgres "$@"
}

create_databases() {
  local db
  for db in "$@"; do
    case "$db" in
      *[!A-Za-z0-9_]*|"") die "bad database name: $db" ;;
    esac
    client -d postgres -c "DROP DATABASE IF EXISTS \"$db\" WITH (FORCE)" || return 1
    client -d postgres -c "CREATE DATABASE \"$db\" OWNER \"$user\" ENCODING 'UTF8' TEMPLATE template0" || return 1
    # The tables belong to the test user, as they would to the program's user.
    PGPASSWORD="$password" "$pgbin/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$(cat "$home/port")" \
      -U "$user" -d "$db" -f "$schema" || return 1
  done
}

stop_server() {
  local d="$1"
  [ -n "$d" ] && [ -f "$d/data/postmaster.pid" ] || return 0
  as_owner "$pgbin/pg_ctl" -D "$d/data" -m immediate -w -t 30 stop >/dev/null 2>&1
  local pid
  pid="$(head -n 1 "$d/data/postmaster.pid" 2>/dev/null)"
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -9 "$pid" 2>/dev/null
  fi
}

# Commits reach the kernel before they are reported (a killed server keeps
# them, as the crash tests need); fsync is off, as for a throw-away server.
launch_server() {
  echo "$port" >"$home/port"
  as_owner "$pgbin/pg_ctl" -D "$home/data" -l "$home/server.log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -p $port -c unix_socket_directories=$home/sock -c unix_socket_permissions=0700 \
        -c fsync=off -c shared_buffers=${DROVANA_POSTGRES_SHARED_BUFFERS:-64MB} -c max_connections=50 -c log_min_messages=warning" \
    start >/dev/null 2>&1 || unavailable "the server did not start on port $port (see $home/server.log)"
}

cmd="${1:-}"
case "$cmd" in
  start)
    [ $# -ge 3 ] || die "usage: postgres.sh start DIR PORT [DB...]"
    mkdir -p "$2" || die "cannot create $2"
    dir="$(cd "$2" && pwd)"
    port="$3"
    shift 3
    dbs=("$@")
    [ ${#dbs[@]} -gt 0 ] || dbs=(tacho)
    rm -f "$dir/unavailable"
    find_bin
    stop_server "$(home_of "$dir")"
    [ -f "$schema" ] || unavailable "schema script $schema not found"
    # The server's own folder: data, socket folder (socket paths are limited
    # to about 100 bytes) and log.
    home="$dir/server"
    if [ "$(id -u)" -eq 0 ] || [ $((${#home} + 30)) -gt 100 ]; then
      home="${TMPDIR:-/tmp}/drovana-postgres-$port"
    fi
    [ "$(id -u)" -eq 0 ] && { id postgres >/dev/null 2>&1 || unavailable "no postgres system user to run the server as"; }
    stop_server "$home"
    rm -rf "$home"
    mkdir -p "$home/data" "$home/sock" || unavailable "cannot create $home"
    echo "$home" >"$dir/home"
    if [ "$(id -u)" -eq 0 ]; then
      chown -R postgres: "$home" || unavailable "cannot give $home to postgres"
    fi
    chmod 700 "$home" "$home/data" "$home/sock"

    as_owner "$pgbin/initdb" -D "$home/data" -U postgres -E UTF8 --locale=C.UTF-8 \
      --auth-local=trust --auth-host=reject >"$dir/install.log" 2>&1 ||
      unavailable "initdb failed (see $dir/install.log)"
    # The superuser only through the socket folder, which only the server's
    # user may enter; the test user only over the loopback address, with its
    # password.
    as_owner sh -c "cat >'$home/data/pg_hba.conf'" <<HBA
local all postgres trust
host all $user 127.0.0.1/32 scram-sha-256
HBA
    launch_server
    client -d postgres -c "CREATE ROLE \"$user\" LOGIN PASSWORD '$password'" >/dev/null ||
      unavailable "cannot create the test user"
    create_databases "${dbs[@]}" || unavailable "cannot create the test databases"
    echo "postgres.sh: server up on 127.0.0.1:$port, socket folder $home/sock, databases ${dbs[*]}"
    ;;
  reset)
    [ $# -ge 2 ] || die "usage: postgres.sh reset DIR [DB...]"
    dir="$(cd "$2" && pwd)" || die "no such directory $2"
    shift 2
    dbs=("$@")
    [ ${#dbs[@]} -gt 0 ] || dbs=(tacho)
    find_bin
    home="$(home_of "$dir")"
    [ -n "$home" ] || die "no server in $dir"
    create_databases "${dbs[@]}" || die "cannot re-create the databases"
    ;;
  stop)
    [ $# -ge 2 ] || die "usage: postgres.sh stop DIR"
    [ -d "$2" ] || exit 0
    dir="$(cd "$2" && pwd)"
    find_bin
    home="$(home_of "$dir")"
    stop_server "$home"
    [ -n "$home" ] && rm -rf "$home"
    rm -f "$dir/home"
    ;;
  crash)
    [ $# -ge 2 ] || die "usage: postgres.sh crash DIR"
    dir="$(cd "$2" && pwd)" || die "no such directory $2"
    home="$(home_of "$dir")"
    pid="$(head -n 1 "$home/data/postmaster.pid" 2>/dev/null)"
    [ -n "$pid" ] || die "no server in $dir"
    # The whole server: the postmaster and its backends.
    pkill -9 -P "$pid" 2>/dev/null
    kill -9 "$pid" 2>/dev/null
    for _ in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    ;;
  resume)
    [ $# -ge 3 ] || die "usage: postgres.sh resume DIR PORT"
    dir="$(cd "$2" && pwd)" || die "no such directory $2"
    port="$3"
    find_bin
    home="$(home_of "$dir")"
    [ -n "$home" ] && [ -d "$home/data" ] || die "no server data in $dir"
    as_owner rm -f "$home/data/postmaster.pid"
    launch_server
    echo "postgres.sh: server up again on 127.0.0.1:$port"
    ;;
  status)
    [ $# -ge 2 ] || die "usage: postgres.sh status DIR"
    dir="$(cd "$2" && pwd)" || exit 1
    find_bin
    home="$(home_of "$dir")"
    [ -n "$home" ] && [ -f "$home/port" ] || exit 1
    "$pgbin/pg_isready" -q -h 127.0.0.1 -p "$(cat "$home/port")"
    ;;
  *)
    die "usage: postgres.sh start DIR PORT [DB...] | reset DIR [DB...] | stop DIR | crash DIR | resume DIR PORT | status DIR"
    ;;
esac
