#!/usr/bin/env bash
# The plug-in exports its entry point only and takes cJSON from the host
# process (no library dependency of its own on it).
set -euo pipefail
so=$1
defined=$(nm -D --defined-only "$so" | awk '{print $3}' | grep -v '^_init$\|^_fini$' || true)
if [ "$defined" != "mod_zuvex" ]; then
    echo "exported symbols of $so: $defined" >&2
    exit 1
fi
needed=$(readelf -d "$so" | grep NEEDED || true)
if grep -q cjson <<<"$needed"; then
    echo "$so depends on libcjson" >&2
    exit 1
fi
undefined=$(nm -D -u "$so")
grep -q cJSON_ParseWithOpts <<<"$undefined" || { echo "$so does not use the host's cJSON" >&2; exit 1; }
echo "exports ok"
