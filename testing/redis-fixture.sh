#!/usr/bin/env bash
# Private Redis for tests: Debian's redis-server on a UNIX socket in DIR,
# keyspace notifications on, with the database layout file
# DIR/database_config.json. No TCP port unless --tcp asks for one.
#   redis-fixture.sh start DIR [--tcp]   starts it; prints VAR=value lines to eval
#   redis-fixture.sh restart DIR         kills the server and starts it again on
#                                        the same socket and port, empty (what
#                                        clients see of a crashed server)
#   redis-fixture.sh stop DIR            stops it (safe to call twice)
set -euo pipefail
cmd=${1:-}; dir=${2:-}; tcp=${3:-}
usage() { echo "usage: $0 start DIR [--tcp] | restart DIR | stop DIR" >&2; exit 2; }
[ -n "$cmd" ] && [ -n "$dir" ] || usage
[ -z "$tcp" ] || [ "$tcp" = --tcp ] || usage
sock="$dir/redis.sock"

# launch PORT: the one way the server is started, daemonised.
launch() {
    redis-server --port "$1" --bind 127.0.0.1 --unixsocket "$sock" --unixsocketperm 700 \
        --notify-keyspace-events KEA --save '' --appendonly no --databases 16 \
        --daemonize yes --pidfile "$dir/redis.pid" --logfile "$dir/redis.log" --dir "$dir" >/dev/null
}
# Waits until the server answers; false when it gave up on its own.
wait_up() {
    for _ in $(seq 1 200); do
        redis-cli -s "$sock" ping 2>/dev/null | grep -q PONG && return 0
        # A daemonised server that failed to bind exits; stop waiting then.
        if [ -f "$dir/redis.log" ] && grep -q "Address already in use" "$dir/redis.log"; then
            return 1
        fi
        sleep 0.05
    done
    return 1
}
kill_server() {
    if [ -f "$dir/redis.pid" ]; then
        pid=$(cat "$dir/redis.pid")
        # A throw-away server holds nothing worth a graceful shutdown.
        kill -9 "$pid" 2>/dev/null || true
        # Gone, or a zombie nobody reaps (a container's init may not) whose
        # threads have all ended: its sockets are closed either way. The main
        # thread turns zombie before the others end.
        for _ in $(seq 1 100); do
            awk '/^State:/ { s = $2 } /^Threads:/ { t = $2 } END { exit !(t > 0 && (s != "Z" || t > 1)) }' \
                "/proc/$pid/status" 2>/dev/null || break
            sleep 0.01
        done
        rm -f "$dir/redis.pid"
    fi
}

case "$cmd" in
start)
    made=
    [ -d "$dir" ] || made=1
    mkdir -p "$dir"
    fail() {
        echo "redis-fixture: $1" >&2
        [ -f "$dir/redis.log" ] && cat "$dir/redis.log" >&2
        [ -n "$made" ] && rm -rf "$dir"
        exit 1
    }
    # A port picked here could be taken by another process before the server
    # binds it, so a failed bind is retried on another port.
    for attempt in 1 2 3 4 5 6 7 8; do
        port=0
        if [ -n "$tcp" ]; then
            port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
        fi
        rm -f "$dir/redis.log" "$dir/redis.pid"
        cat >"$dir/database_config.json" <<JSON
{
  "INSTANCES": {
    "redis": { "hostname": "127.0.0.1", "port": $port, "unix_socket_path": "$sock" }
  },
  "DATABASES": {
    "APPL_DB":         { "id": 0,  "separator": ":", "instance": "redis" },
    "ASIC_DB":         { "id": 1,  "separator": ":", "instance": "redis" },
    "COUNTERS_DB":     { "id": 2,  "separator": ":", "instance": "redis" },
    "LOGLEVEL_DB":     { "id": 3,  "separator": ":", "instance": "redis" },
    "CONFIG_DB":       { "id": 4,  "separator": "|", "instance": "redis" },
    "FLEX_COUNTER_DB": { "id": 5,  "separator": ":", "instance": "redis" },
    "STATE_DB":        { "id": 6,  "separator": "|", "instance": "redis" },
    "GB_ASIC_DB":      { "id": 9,  "separator": ":", "instance": "redis" },
    "GB_COUNTERS_DB":  { "id": 10, "separator": ":", "instance": "redis" },
    "GB_FLEX_COUNTER_DB": { "id": 11, "separator": ":", "instance": "redis" }
  }
}
JSON
        launch "$port" || fail "redis-server could not be started"
        if wait_up; then
            echo "$port" >"$dir/redis.port"
            echo "REDIS_SOCKET=$sock"
            echo "REDIS_PORT=$port"
            echo "VOBS_DB_CONFIG=$dir/database_config.json"
            exit 0
        fi
        if [ -n "$tcp" ] && grep -q "Address already in use" "$dir/redis.log" 2>/dev/null; then
            kill_server
            continue
        fi
        kill_server
        fail "redis-server did not come up on $sock; log:"
    done
    fail "no free loopback TCP port after 8 attempts"
    ;;
restart)
    [ -f "$dir/redis.port" ] || { echo "redis-fixture: no server was started in $dir" >&2; exit 1; }
    port=$(cat "$dir/redis.port")
    kill_server
    launch "$port" || { echo "redis-fixture: redis-server could not be started again" >&2; exit 1; }
    wait_up || { echo "redis-fixture: redis-server did not come up again on $sock; log:" >&2; cat "$dir/redis.log" >&2; exit 1; }
    ;;
stop)
    kill_server
    ;;
*) usage ;;
esac
