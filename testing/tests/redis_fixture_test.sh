#!/usr/bin/env bash
# The fixture's start modes: UNIX socket only by default, a TCP port on
# request, restart, usage errors, and a failed start that cleans up after
# itself.
set -uo pipefail
fixture="$(cd "$(dirname "$0")/.." && pwd)/redis-fixture.sh"
pass=0 failed=0
check() { if [ "$2" = "$3" ]; then pass=$((pass + 1)); else failed=$((failed + 1)); echo "FAIL $1: got '$2' want '$3'"; fi; }
work=$(mktemp -d /tmp/zuvex-fixture-test.XXXXXX)
trap 'bash "$fixture" stop "$work/a" >/dev/null 2>&1; bash "$fixture" stop "$work/b" >/dev/null 2>&1; rm -rf "$work"' EXIT

out=$(bash "$fixture" start "$work/a")
sock=$(echo "$out" | sed -n 's/^REDIS_SOCKET=//p')
port=$(echo "$out" | sed -n 's/^REDIS_PORT=//p')
check "default port" "$port" 0
check "default listens on tcp" "$(redis-cli -s "$sock" config get port | tail -1)" 0
check "default answers on socket" "$(redis-cli -s "$sock" ping)" PONG

out=$(bash "$fixture" start "$work/b" --tcp)
port=$(echo "$out" | sed -n 's/^REDIS_PORT=//p')
[ "${port:-0}" -gt 0 ] && check "tcp port given" yes yes || check "tcp port given" "$port" ">0"
check "tcp answers" "$(redis-cli -h 127.0.0.1 -p "$port" ping)" PONG
check "layout file names the port" "$(grep -c "\"port\": $port" "$work/b/database_config.json")" 1

# Restart: same socket and port, a new process, nothing kept; clients of the
# old one see the connection closed.
redis-cli -s "$sock" set k v >/dev/null
oldpid=$(cat "$work/a/redis.pid")
bash "$fixture" restart "$work/a"
check "restart exit" $? 0
check "restart answers on socket" "$(redis-cli -s "$sock" ping)" PONG
check "restart is a new process" "$([ "$(cat "$work/a/redis.pid")" != "$oldpid" ] && echo new || echo same)" new
check "restart starts empty" "$(redis-cli -s "$sock" dbsize)" 0
oldpid=$(cat "$work/b/redis.pid")
bash "$fixture" restart "$work/b"
check "restart keeps tcp port" "$(redis-cli -h 127.0.0.1 -p "$port" ping)" PONG
bash "$fixture" restart "$work/never" 2>/dev/null
check "restart without start exit" $? 1

bash "$fixture" start "$work/c" --bogus >/dev/null 2>&1
check "bad option exit" $? 2

# A server that cannot start: the directory the fixture made is removed and
# the reason is said.
mkdir -p "$work/bin"
printf '#!/bin/sh\necho "boom" >&2\nexit 1\n' >"$work/bin/redis-server"
chmod +x "$work/bin/redis-server"
msg=$(PATH="$work/bin:$PATH" bash "$fixture" start "$work/d" 2>&1 >/dev/null)
check "failed start exit" $? 1
check "failed start removes dir" "$([ -e "$work/d" ] && echo kept || echo removed)" removed
check "failed start says why" "$(echo "$msg" | grep -c 'could not be started')" 1

echo "$pass passed, $failed failed"
[ "$failed" -eq 0 ]
