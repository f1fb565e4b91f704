#!/usr/bin/env bash
# Starts and stops a pcscd with the vsmartcard virtual reader (vpcd) for the
# tests that talk to a card emulator (tests/cardsim) through the real PC/SC
# stack.
#
#   pcscd.sh start [DIR]     start pcscd in the background and wait until the
#                            vpcd reader listens on 127.0.0.1; exit status 0
#                            when ready
#   pcscd.sh stop [DIR]      stop the pcscd that "start" started
#   pcscd.sh run [DIR] -- COMMAND...
#                            start, run COMMAND, stop; COMMAND's exit status
#
# DIR (default ${TMPDIR:-/tmp}/drovana-pcscd) receives the private reader
# configuration, pcscd's output (pcscd.log) and its process id.
# PCSCD_VPCD_PORT (default 35963) is the TCP port on which vpcd waits for the
# emulator of its first slot; the second slot listens on the next port.
# PCSCD_LOOPBACK_BIND (required) names drovana_loopbackbind.so (built into
# the build tree's bin/): preloaded into pcscd, it makes vpcd listen on
# 127.0.0.1 in place of all interfaces; "start" fails when vpcd listens on
# any other address all the same.
# PCSCD_WITHOUT_READER=1 starts pcscd with no reader at all; PCSCD_READER_NAME
# (UTF-8, default "Virtual PCD") is the first part of the readers' names.
# The readers are named "Virtual PCD 00 00" and "Virtual PCD 00 01".
#
# pcscd runs in the foreground of its own background job (-f), with its
# default (error-only) log level, reading only the private reader
# configuration.
#
# vpcd itself binds its ports to the wildcard address, hence the preloaded
# bind(). Its other mode, connecting to the emulator ("DEVICENAME
# 127.0.0.1:PORT"), would need no listening port at all, but it aborts pcscd:
# whenever a slot has no connection (the second slot always), vsmartcard 3.3
# hands its unused server socket -1 to FD_SET.
#
# pcsc-lite 1.9 has no private socket for the daemon: it always listens on
# /run/pcscd/pcscd.comm (the clients would follow PCSCLITE_CSOCK_NAME, the
# daemon does not), so only one pcscd can run per machine. When one is
# running already and its vpcd reader listens on the port, it is used as it
# is (with a warning when that vpcd listens on all interfaces) and "stop"
# leaves it alone.
#
# Tests using it carry the CTest RESOURCE_LOCK "pcscd". From C++ use
# PcscdFixture (tests/cardsim/pcscdfixture.h), which runs this script.
set -u

command=${1:-}
shift || true
dir=${TMPDIR:-/tmp}/drovana-pcscd
if [ $# -gt 0 ] && [ "$1" != "--" ]; then
    dir=$1
    shift
fi
port=${PCSCD_VPCD_PORT:-35963}
driver=/usr/lib/pcsc/drivers/serial/libifdvpcd.so
pidfile=/run/pcscd/pcscd.pid

fail() {
    echo "pcscd.sh: $*" >&2
    exit 1
}

# The local addresses (hex, as in /proc/net/tcp) of the sockets listening on
# TCP port $1, IPv4 and IPv6, one a line.
listeners() {
    local hex
    hex=$(printf '%04X' "$1")
    cat /proc/net/tcp /proc/net/tcp6 2>/dev/null | awk -v p=":$hex" '$2 ~ p"$" && $4 == "0A" { sub(/:.*/, "", $2); print $2 }'
}

# Whether some process listens on TCP port $1 (IPv4 or IPv6).
listening() {
    [ -n "$(listeners "$1")" ]
}

# Whether something listens on TCP port $1 on an address other than
# 127.0.0.1 or ::1.
listening_beyond_loopback() {
    listeners "$1" | grep -qv -e '^0100007F$' -e '^00000000000000000000000001000000$'
}

alive() {
    [ -n "${1:-}" ] && kill -0 "$1" 2>/dev/null
}

start() {
    command -v pcscd >/dev/null 2>&1 || fail "pcscd is not installed (Debian package pcscd)"
    [ -f "$driver" ] || fail "the vpcd driver $driver is missing (Debian package vsmartcard-vpcd)"
    mkdir -p "$dir/reader.conf.d" || fail "cannot create $dir"
    rm -f "$dir/started"
    local without=${PCSCD_WITHOUT_READER:-0}

    local other=""
    [ -f "$pidfile" ] && other=$(tr -d '\0' <"$pidfile" 2>/dev/null)
    if alive "$other"; then
        [ "$without" = 1 ] && fail "another pcscd (pid $other) is running; cannot start one without readers"
        if listening "$port"; then
            echo "pcscd.sh: using the running pcscd (pid $other) with its vpcd reader on port $port" >&2
            listening_beyond_loopback "$port" &&
                echo "pcscd.sh: warning: that vpcd listens on all interfaces, not only on loopback" >&2
            return 0
        fi
        fail "another pcscd (pid $other) is running without a vpcd reader on port $port; stop it first"
    fi
    if [ -S /run/pcscd/pcscd.comm ] && command -v systemctl >/dev/null 2>&1 &&
        systemctl is-active --quiet pcscd.socket 2>/dev/null; then
        fail "systemd's pcscd.socket holds /run/pcscd/pcscd.comm; stop it first (systemctl stop pcscd.socket)"
    fi
    # Left behind by a pcscd that did not end cleanly.
    rm -f "$pidfile" /run/pcscd/pcscd.comm 2>/dev/null
    listening "$port" && fail "TCP port $port is taken by another program"

    local preload=${PCSCD_LOOPBACK_BIND:-}
    [ -n "$preload" ] && [ -f "$preload" ] ||
        fail "PCSCD_LOOPBACK_BIND must name drovana_loopbackbind.so (in the build tree's bin/), which keeps vpcd on loopback"

    rm -f "$dir/reader.conf.d/vpcd"
    if [ "$without" != 1 ]; then
        cat >"$dir/reader.conf.d/vpcd" <<CONF
FRIENDLYNAME "${PCSCD_READER_NAME:-Virtual PCD}"
DEVICENAME   /dev/null:$port
LIBPATH      $driver
CHANNELID    $port
CONF
    fi
    LD_PRELOAD=$preload pcscd -f -c "$dir/reader.conf.d" >"$dir/pcscd.log" 2>&1 </dev/null &
    local pid=$!
    echo "$pid" >"$dir/started"
    local i
    for i in $(seq 1 100); do
        if ! alive "$pid"; then
            rm -f "$dir/started"
            fail "pcscd ended at once: $(tail -n 5 "$dir/pcscd.log" | tr '\n' ' ')"
        fi
        if { [ "$without" = 1 ] || { listening "$port" && listening $((port + 1)); }; } &&
            [ -S /run/pcscd/pcscd.comm ]; then
            if [ "$without" != 1 ] && { listening_beyond_loopback "$port" ||
                listening_beyond_loopback $((port + 1)); }; then
                stop
                fail "vpcd listens beyond loopback on port $port or $((port + 1)) ($preload not in effect?)"
            fi
            return 0
        fi
        sleep 0.1
    done
    stop
    fail "pcscd did not open the vpcd reader on port $port within 10 s"
}

stop() {
    [ -f "$dir/started" ] || return 0
    local pid
    pid=$(cat "$dir/started")
    rm -f "$dir/started"
    alive "$pid" || return 0
    kill -TERM "$pid" 2>/dev/null
    local i
    for i in $(seq 1 50); do
        alive "$pid" || return 0
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
    rm -f "$pidfile" /run/pcscd/pcscd.comm 2>/dev/null
    return 0
}

case "$command" in
start)
    start
    ;;
stop)
    stop
    ;;
run)
    [ "${1:-}" = "--" ] && shift
    [ $# -gt 0 ] || fail "run needs a command"
    start || exit 1
    "$@"
    status=$?
    stop
    exit $status
    ;;
*)
    sed -n '2,23p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
    ;;
esac
