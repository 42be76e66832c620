#!/usr/bin/env bash
# vexord-drill against a private Redis (UNIX socket and loopback TCP): the
# success block exactly and exit 0, other databases untouched; with the
# database stopped, the failure block and exit 1.
set -euo pipefail
drill=$1; profile=$2; fixture=$3; export VOBS_LUA_DIR=$4
dir=$(mktemp -d /tmp/zuvex-drill.XXXXXX)
trap 'bash "$fixture" stop "$dir/redis"; rm -rf "$dir"' EXIT
eval "$(bash "$fixture" start "$dir/redis" --tcp | sed 's/^/export /')"
export VOBS_SYSLOG_SOCKET=/dev/null
mkdir "$dir/run"
cp "$profile" "$dir/run/testprofile.ini"
redis-cli -s "$REDIS_SOCKET" -n 4 hset "DEVICE_METADATA|localhost" hostname drill >/dev/null

rc=0
(cd "$dir/run" && "$drill") >"$dir/out" 2>"$dir/err" || rc=$?
if [ "$rc" != 0 ] || [ "$(od -c <"$dir/out")" != "$(printf '\n[ SAI_STATUS_SUCCESS ]\n\n' | od -c)" ]; then
    echo "drill: exit $rc, output:"; cat "$dir/out"; cat "$dir/err"; exit 1
fi
[ "$(redis-cli -s "$REDIS_SOCKET" -n 4 hget "DEVICE_METADATA|localhost" hostname)" = drill ] ||
    { echo "CONFIG_DB was emptied"; exit 1; }
[ ! -e "$dir/run/sai_failure_dump" ] || { echo "the dump script ran"; exit 1; }

bash "$fixture" stop "$dir/redis"
rc=0
(cd "$dir/run" && timeout 60 "$drill") >"$dir/out" 2>"$dir/err" || rc=$?
if [ "$rc" != 1 ] || ! head -c 27 "$dir/out" | grep -q '^\[ SAI_STATUS_FAILURE \]$'; then
    echo "drill without a database: exit $rc, output:"; cat "$dir/out"; cat "$dir/err"; exit 1
fi
echo ok
