#!/usr/bin/env bash
# A throw-away MariaDB server for the tests, on its own data directory,
# socket and loopback port.
#
#   mariadb.sh start DIR PORT [DB...]   initialise DIR, start the server, create
#                                       the databases (default: tacho) with the
#                                       project's MySQL schema and the test user
#   mariadb.sh reset DIR [DB...]        drop and re-create the databases
#   mariadb.sh stop DIR                 stop the server and remove its data
#   mariadb.sh crash DIR                kill the server (SIGKILL), keeping its data
#   mariadb.sh resume DIR PORT          start the server again on the data in DIR
#   mariadb.sh status DIR               exit 0 when the server answers
#
# Test user: drovana / drovana-test (override with DROVANA_MARIADB_USER and
# DROVANA_MARIADB_PASSWORD), allowed everything on the created databases,
# from 127.0.0.1 and localhost. The server listens on 127.0.0.1 only.
# Schema: src/store/sql/mysql.sql next to this script's tree, or the file
# named by DROVANA_MYSQL_SCHEMA. InnoDB buffer pool and redo log: 64M and 16M,
# or DROVANA_MARIADB_BUFFER_POOL and DROVANA_MARIADB_LOG_FILE_SIZE (benchmarks).
#
# Without CI=true a server that cannot start is reported and "start" exits 0,
# leaving DIR/unavailable behind, so that the tests can skip; under CI=true it
# exits 1.
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
schema="${DROVANA_MYSQL_SCHEMA:-$here/../../src/store/sql/mysql.sql}"
user="${DROVANA_MARIADB_USER:-drovana}"
password="${DROVANA_MARIADB_PASSWORD:-drovana-test}"

die() {
  echo "mariadb.sh: $*" >&2
  exit 1
}

unavailable() {
  echo "mariadb.sh: $*" >&2
  [ -n "${dir:-}" ] && [ -d "$dir" ] && echo "$*" >"$dir/unavailable"
  if [ -n "${serverpid:-}" ]; then
    kill "$serverpid" 2>/dev/null
  fi
  [ -f "${dir:-}/error.log" ] && tail -n 20 "$dir/error.log" >&2
  if [ "${CI:-}" = "true" ]; then
    exit 1
  fi
  exit 0
}

socket_of() {
  cat "$1/socket-path" 2>/dev/null
}

client() {
  mariadb --no-defaults --protocol=socket --socket="$sock" -uroot "$@"
}

create_databases() {
  local db
  for db in "$@"; do
    case "$db" in
      *[!A-Za-z0-9_]*|"") die "bad database name: $db" ;;
    esac
    client -e "DROP DATABASE IF EXISTS \`$db\`; CREATE DATABASE \`$db\` CHARACTER SET utf8mb4;" || return 1
    client -e "GRANT ALL ON \`$db\`.* TO '$user'@'127.0.0.1'; GRANT ALL ON \`$db\`.* TO '$user'@'localhost';" || return 1
    client "$db" <"$schema" || return 1
  done
}

stop_server() {
  local d="$1" pid s
  [ -f "$d/mariadbd.pid" ] || return 0
  pid="$(cat "$d/mariadbd.pid" 2>/dev/null)"
  s="$(socket_of "$d")"
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    if [ -n "$s" ]; then
      mariadb-admin --no-defaults --protocol=socket --socket="$s" -uroot shutdown >/dev/null 2>&1 || kill "$pid" 2>/dev/null
    else
      kill "$pid" 2>/dev/null
    fi
    for _ in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && kill -9 "$pid" 2>/dev/null
  fi
  rm -f "$d/mariadbd.pid"
  [ -n "$s" ] && rm -f "$s"
}

# Starts mariadbd on $dir/data (socket $sock, port $port) and waits until it answers.
launch_server() {
  mariadbd --no-defaults "${asroot[@]}" --datadir="$dir/data" --tmpdir="$dir/tmp" --socket="$sock" \
    --port="$port" --bind-address=127.0.0.1 --skip-networking=0 \
    --pid-file="$dir/mariadbd.pid" --log-error="$dir/error.log" \
    --innodb-buffer-pool-size="${DROVANA_MARIADB_BUFFER_POOL:-64M}" --innodb-log-file-size="${DROVANA_MARIADB_LOG_FILE_SIZE:-16M}" --innodb-flush-log-at-trx-commit=2 \
    --skip-name-resolve --character-set-server=utf8mb4 \
    </dev/null >/dev/null 2>&1 &
  serverpid=$!
  disown "$serverpid" 2>/dev/null || true

  up=0
  for _ in $(seq 1 300); do
    if mariadb-admin --no-defaults --protocol=socket --socket="$sock" -uroot ping >/dev/null 2>&1; then
      up=1
      break
    fi
    kill -0 "$serverpid" 2>/dev/null || break
    sleep 0.2
  done
  [ "$up" -eq 1 ] || unavailable "the server did not start on port $port (see $dir/error.log)"
  echo "$serverpid" >"$dir/mariadbd.pid"
}

cmd="${1:-}"
case "$cmd" in
  start)
    [ $# -ge 3 ] || die "usage: mariadb.sh start DIR PORT [DB...]"
    mkdir -p "$2" || die "cannot create $2"
    dir="$(cd "$2" && pwd)"
    port="$3"
    shift 3
    dbs=("$@")
    [ ${#dbs[@]} -gt 0 ] || dbs=(tacho)
    rm -f "$dir/unavailable"
    stop_server "$dir"
    rm -rf "$dir/data" "$dir/tmp"
    # A temporary folder of its own: servers started side by side by parallel
    # tests must not share /tmp for their internal temporary tables.
    mkdir -p "$dir/tmp" || unavailable "cannot create $dir/tmp"
    [ -f "$schema" ] || unavailable "schema script $schema not found"
    command -v mariadbd >/dev/null 2>&1 || PATH="$PATH:/usr/sbin"
    command -v mariadbd >/dev/null 2>&1 || unavailable "mariadbd not installed"
    command -v mariadb-install-db >/dev/null 2>&1 || unavailable "mariadb-install-db not installed"

    # Unix socket paths are limited to about 100 bytes.
    sock="$dir/sock"
    if [ ${#sock} -gt 100 ]; then
      sock="${TMPDIR:-/tmp}/drovana-mariadb-$port.sock"
    fi
    echo "$sock" >"$dir/socket-path"
    asroot=()
    [ "$(id -u)" -eq 0 ] && asroot=(--user=root)

    mariadb-install-db --no-defaults "${asroot[@]}" --datadir="$dir/data" --tmpdir="$dir/tmp" \
      --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1 ||
      unavailable "mariadb-install-db failed (see $dir/install.log)"

    rm -f "$dir/error.log"
    launch_server

    # Administration only through the socket: no password-less root (or
    # anonymous) account over TCP.
    client -N -e "SELECT CONCAT('DROP USER ', QUOTE(User), '@', QUOTE(Host), ';') FROM mysql.user
                  WHERE (User = 'root' AND Host <> 'localhost') OR User = ''" | client ||
      unavailable "cannot remove the network root accounts"
    client -e "CREATE USER IF NOT EXISTS '$user'@'127.0.0.1' IDENTIFIED BY '$password';
               CREATE USER IF NOT EXISTS '$user'@'localhost' IDENTIFIED BY '$password';" ||
      unavailable "cannot create the test user"
    create_databases "${dbs[@]}" || unavailable "cannot create the test databases"
    echo "mariadb.sh: server up on 127.0.0.1:$port, socket $sock, databases ${dbs[*]}"
    ;;
  reset)
    [ $# -ge 2 ] || die "usage: mariadb.sh reset DIR [DB...]"
    dir="$(cd "$2" && pwd)" || die "no such directory $2"
    shift 2
    dbs=("$@")
    [ ${#dbs[@]} -gt 0 ] || dbs=(tacho)
    sock="$(socket_of "$dir")"
    [ -n "$sock" ] || die "no server in $dir"
    create_databases "${dbs[@]}" || die "cannot re-create the databases"
    ;;
  stop)
    [ $# -ge 2 ] || die "usage: mariadb.sh stop DIR"
    [ -d "$2" ] || exit 0
    dir="$(cd "$2" && pwd)"
    stop_server "$dir"
    rm -rf "$dir/data" "$dir/tmp" "$dir/socket-path"
    ;;
  crash)
    [ $# -ge 2 ] || die "usage: mariadb.sh crash DIR"
    dir="$(cd "$2" && pwd)" || die "no such directory $2"
    pid="$(cat "$dir/mariadbd.pid" 2>/dev/null)"
    [ -n "$pid" ] || die "no server in $dir"
    kill -9 "$pid" 2>/dev/null
    for _ in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    rm -f "$dir/mariadbd.pid"
    ;;
  resume)
    [ $# -ge 3 ] || die "usage: mariadb.sh resume DIR PORT"
    dir="$(cd "$2" && pwd)" || die "no such directory $2"
    port="$3"
    sock="$(socket_of "$dir")"
    [ -n "$sock" ] && [ -d "$dir/data" ] || die "no server data in $dir"
    command -v mariadbd >/dev/null 2>&1 || PATH="$PATH:/usr/sbin"
    asroot=()
    [ "$(id -u)" -eq 0 ] && asroot=(--user=root)
    rm -f "$sock"
    launch_server
    echo "mariadb.sh: server up again on 127.0.0.1:$port"
    ;;
  status)
    [ $# -ge 2 ] || die "usage: mariadb.sh status DIR"
    sock="$(socket_of "$2")"
    [ -n "$sock" ] || exit 1
    mariadb-admin --no-defaults --protocol=socket --socket="$sock" -uroot ping >/dev/null 2>&1
    ;;
  *)
    die "usage: mariadb.sh start DIR PORT [DB...] | reset DIR [DB...] | stop DIR | status DIR"
    ;;
esac
