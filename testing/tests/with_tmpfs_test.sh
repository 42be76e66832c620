#!/usr/bin/env bash
# A fixed path written inside with-tmpfs.sh stays private to it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
p=/var/run/zuvex-tmpfs-probe
marker=$p/marker.$$
bash "$here/with-tmpfs.sh" "$p" -- bash -c "touch '$marker' && test -f '$marker'"
if [ -e "$marker" ]; then echo "marker leaked to the host: $marker"; exit 1; fi
# The exit status of the command is passed on.
if bash "$here/with-tmpfs.sh" "$p" -- false; then echo "exit status lost"; exit 1; fi
rmdir "$p" 2>/dev/null || true
echo "with-tmpfs: ok"
