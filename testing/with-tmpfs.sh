#!/usr/bin/env bash
# Runs a command in a private mount namespace with a fresh tmpfs over each
# fixed system path given, so tests can use the programs' default paths
# without touching the host.
#   with-tmpfs.sh PATH [PATH...] -- COMMAND [ARGS...]
set -euo pipefail
paths=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do paths+=("$1"); shift; done
[ "${1:-}" = "--" ] || { echo "usage: $0 PATH... -- COMMAND..." >&2; exit 2; }
shift
script='mount --make-rprivate / && for p in "$@"; do [ "$p" = "--" ] && break; mkdir -p "$p" && mount -t tmpfs tmpfs "$p"; done'
exec unshare -m bash -c "$script"'; while [ "$1" != "--" ]; do shift; done; shift; exec "$@"' _ "${paths[@]}" -- "$@"
