#!/usr/bin/env bash
# Runs a command the way a logged-in shell would see the switch, without
# touching the host: a private mount namespace with ETC_UPPER layered over
# /etc (passwd, tacplus_nss.conf), a private /dev whose /dev/log is the
# test's syslog socket, inside network namespace NETNS.
#   sandbox.sh ETC_UPPER SYSLOG_SOCKET NETNS -- COMMAND [ARGS...]
set -euo pipefail
[ $# -ge 5 ] && [ "$4" = "--" ] || { echo "usage: $0 ETC_UPPER SYSLOG_SOCKET NETNS -- COMMAND..." >&2; exit 2; }
upper=$1 sock=$2 netns=$3
shift 4
work=$upper.work pts=$upper.pts
mkdir -p "$work" "$pts"
setup='
set -e
mount --make-rprivate /
mount -t overlay overlay -o "lowerdir=/etc,upperdir=$0,workdir=$1" /etc
mount --bind /dev/pts "$2"
mount -t tmpfs -o mode=755 tmpfs /dev
for n in "null 1 3" "zero 1 5" "full 1 7" "random 1 8" "urandom 1 9" "tty 5 0"; do
    set -- $n "$@"; mknod -m 666 "/dev/$1" c "$2" "$3"; shift 3
done
mkdir /dev/pts /dev/shm
mount --move "$2" /dev/pts
ln -s pts/ptmx /dev/ptmx
ln -s /proc/self/fd /dev/fd
ln -s /proc/self/fd/0 /dev/stdin
ln -s /proc/self/fd/1 /dev/stdout
ln -s /proc/self/fd/2 /dev/stderr
ln -s "$3" /dev/log
shift 3
exec ip netns exec "$@"
'
exec unshare -m bash -c "$setup" "$upper" "$work" "$pts" "$sock" "$netns" "$@"
