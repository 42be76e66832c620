#!/usr/bin/env bash
# Private Redis for tests: Debian's redis-server on a UNIX socket (plus a
# loopback TCP port) in DIR, keyspace notifications on, with the database
# layout file DIR/database_config.json.
#   redis-fixture.sh start DIR   starts it; prints VAR=value lines to eval
#   redis-fixture.sh stop DIR    stops it (safe to call twice)
set -euo pipefail
cmd=${1:-}; dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR" >&2; exit 2; }

case "$cmd" in
start)
    mkdir -p "$dir"
    sock="$dir/redis.sock"
    port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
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
    redis-server --port "$port" --bind 127.0.0.1 --unixsocket "$sock" --unixsocketperm 700 \
        --notify-keyspace-events KEA --save '' --appendonly no --databases 16 \
        --daemonize yes --pidfile "$dir/redis.pid" --logfile "$dir/redis.log" --dir "$dir" >/dev/null
    for _ in $(seq 1 200); do
        if redis-cli -s "$sock" ping 2>/dev/null | grep -q PONG; then
            echo "REDIS_SOCKET=$sock"
            echo "REDIS_PORT=$port"
            echo "VOBS_DB_CONFIG=$dir/database_config.json"
            exit 0
        fi
        sleep 0.05
    done
    echo "redis-fixture: redis-server did not come up; log:" >&2
    cat "$dir/redis.log" >&2 || true
    exit 1
    ;;
stop)
    if [ -f "$dir/redis.pid" ]; then
        pid=$(cat "$dir/redis.pid")
        # A throw-away server holds nothing worth a graceful shutdown.
        kill -9 "$pid" 2>/dev/null || true
        for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.01; done
        rm -f "$dir/redis.pid"
    fi
    ;;
*) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
