#!/bin/sh
# PID 1 of a test's private pid, mount and network namespaces: lays out the
# host state of one case where the checks look for it and runs the program
# under test, which finds the host by entering this process's namespaces.
#   sandbox-init.sh CASE_DIR PROGRAM
# CASE_DIR/etc-audit goes to /etc/audit, CASE_DIR/systemd to
# /lib/systemd/system; the stand-ins come first on PATH.
set -eu
case_dir=$1 program=$2
here=$(cd "$(dirname "$0")" && pwd)
scratch=$case_dir/.mnt
mkdir -p "$scratch"
mount -t tmpfs -o mode=0755 tmpfs "$scratch"
n=0

# A directory the machine lacks is made in an overlay over its nearest
# existing parent, so the machine's own tree is never written.
ensure_dir() {
    real=$(realpath -m "$1")
    [ -d "$real" ] && return 0
    parent=$real
    while [ ! -d "$parent" ]; do parent=$(dirname "$parent"); done
    n=$((n + 1))
    mkdir -p "$scratch/upper$n/${real#"$parent"/}" "$scratch/work$n"
    mount -t overlay overlay -o "lowerdir=$parent,upperdir=$scratch/upper$n,workdir=$scratch/work$n" "$parent"
}

fill() {
    ensure_dir "$2"
    mount -t tmpfs -o mode=0755 tmpfs "$2"
    if [ -d "$1" ]; then cp -a "$1/." "$2/"; fi
}

fill "$case_dir/etc-audit" /etc/audit
fill "$case_dir/systemd" /lib/systemd/system
ip link set lo up
PATH=$here/standins:$PATH
export PATH
"$program" &
wait $!
