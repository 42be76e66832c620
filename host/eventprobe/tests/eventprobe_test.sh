#!/usr/bin/env bash
# eventprobe against the real events API over ZeroMQ: each case has its own
# endpoint (and so its own offline cache) in a temp dir.
#   eventprobe_test.sh EVENTPROBE
set -u
probe=$(realpath "$1")
root=$(mktemp -d)
trap 'jobs -p | xargs -r kill 2>/dev/null; rm -rf "$root"' EXIT
passed=0 failed=0
builtin_line='{{:test-tag,{{param1,foo}, {param2,bar}}}}'

ok() { passed=$((passed + 1)); }
bad() { failed=$((failed + 1)); echo "FAIL: $case: $*"; }
expect() { if [ "$1" = "$2" ]; then ok; else bad "expected [$2], got [$1]"; fi; }
contains() { if grep -qF -- "$2" "$1"; then ok; else bad "$1 lacks [$2]:"; sed 's/^/    /' "$1" | head -20; fi; }
lacks() { if grep -qF -- "$2" "$1"; then bad "$1 has [$2]"; else ok; fi; }

# A fresh directory and endpoint for one case.
start() {
    case=$1
    dir=$root/$case
    mkdir -p "$dir"
    cd "$dir" || exit 1
    export VOBS_EVENTS_ENDPOINT=ipc://$dir/events.sock
}

# Waits (at most 10 s) until file holds text.
wait_for() {
    for _ in $(seq 1000); do
        grep -qF -- "$2" "$1" 2>/dev/null && return 0
        sleep 0.01
    done
    return 1
}

# A receiver in the background, up once it has subscribed.
receiver() {
    timeout 20 "$probe" "$@" > r.out 2>&1 &
    rpid=$!
    wait_for r.out "Subscribed with" || bad "receiver did not subscribe"
}

run() {
    timeout 20 "$probe" "$@" > out 2>&1
    rc=$?
}

start no-mode
run -n 3
expect "$rc" 255
contains out "Failed here main:323 errno:"
contains out "zerrno:0 Elect -s for send or -r receive or both; Bailing out with no action"

start built-in
receiver -r -n 3 -o F
run -s -n 3
wait $rpid
expect "$?" 0
expect "$rc" 0
expect "$(cat F)" "$builtin_line"$'\n'"$builtin_line"$'\n'"$builtin_line"
expect "$(grep -c 'Sending index' out)" 1
contains out "Sending index 2"
contains out "Sent 3 events"
contains out "--------- END: Good run -----------------"
contains r.out "op=2 n=3 pause=0 i= o=F"
contains r.out "outfile=F set"
contains r.out "Subscribed with use_cache=0 timeout=2000 filter empty"
contains r.out "Received index 2"
contains r.out "Total received = 3 missed = 0file:F"

start file-in-turn
printf '%s\n' '{"src:t1": {"k": "1"}}' '{"src:t2": {"k": "2", "j": "x"}}' > in
receiver -r -n 5 -o F
run -s -n 5 -p 1 -i in
wait $rpid
one='{{src:t1,{{k,1}}}}' two='{{src:t2,{{j,x}, {k,2}}}}'
expect "$(cat F)" "$one"$'\n'"$two"$'\n'"$one"$'\n'"$two"$'\n'"$one"
contains out "Sent 5 events"

start second-source
printf '%s\n' '{"src:t1": {"k": "1"}}' '{"other:t2": {"k": "2"}}' > in
run -s -n 1 -i in
expect "$rc" 255
contains out "Failed here do_send:178 errno:"
contains out "source:src read=other"
lacks out "Sent"

start send-none
run -s -n -1
expect "$rc" 0
contains out "Sent 0 events"
contains out "END: Good run"

start default-output
receiver -r -n 2
run -s -n 2
wait $rpid
expect "$(cat STDOUT)" "$builtin_line"$'\n'"$builtin_line"
contains r.out "op=2 n=2 pause=0 i= o=STDOUT"
contains r.out "Total received = 2 missed = 0file:STDOUT"

start key-order
printf '%s\n' '{"s:t": {"z": "1", "a": "2"}}' > in
receiver -r -n 1 -o F
run -s -n 1 -i in
wait $rpid
expect "$(cat F)" '{{s:t,{{a,2}, {z,1}}}}'

start filter
printf '%s\n' '{"drop:t": {"k": "d"}}' > drop
printf '%s\n' '{"keep:t": {"k": "k"}}' > keep
printf '%s\n' '{"also:t": {"k": "a"}}' > also
receiver -r -n 2 -f keep,also -o F
contains r.out "filter non-empty"
run -s -n 1 -i drop
run -s -n 1 -i keep
run -s -n 1 -i also
wait $rpid
expect "$(cat F)" '{{keep:t,{{k,k}}}}'$'\n''{{also:t,{{k,a}}}}'

start send-and-receive
run -s -r -n 3 -o F
expect "$rc" 0
expect "$(cat F)" "$builtin_line"$'\n'"$builtin_line"$'\n'"$builtin_line"
contains out "Sent 3 events"
contains out "Total received = 3 missed = 0file:F"
contains out "END: Good run"

start cache
run -s -n 1
expect "$rc" 0
[ -s events.sock.cache ] && ok || bad "the event was not cached"
run -r -c -n 1 -o F
expect "$rc" 0
contains out "Subscribed with use_cache=1"
expect "$(cat F)" "$builtin_line"

start output-unopenable
receiver -r -n 1 -o "$dir/missing/F"
run -s -n 1
wait $rpid
lacks r.out "outfile="
contains r.out "$builtin_line"
contains r.out "file:$dir/missing/F"

# Bad input: a message and status 255, nothing sent.
bad_case() {
    start "$1"
    shift
    want=$1
    shift
    run "$@"
    expect "$rc" 255
    contains out "$want"
    lacks out "Sent "
}
bad_case count-not-number "-n needs a decimal integer, not '3x'" -s -n 3x
bad_case pause-empty "-p needs a decimal integer, not ''" -s -p ''
bad_case count-overflow "not '99999999999'" -s -n 99999999999
bad_case unknown-option "Usage:" -s -x
bad_case missing-argument "Usage:" -s -n
bad_case input-missing "Failed here do_send:165" -s -i "$root/none"
n=0
for line in 'not json' '' '[1]' '{"a:b": {"k": "v"}, "c:d": {"k": "v"}}' '{"s:t": "text"}' '{"s:t": {}}' \
    '{"s:t": {"k": 1}}' "{\"s:t\": {\"k\": \"$(head -c 1048576 /dev/zero | tr '\0' x)\"}}"; do
    text=
    case $line in
        '[1]') want="Failed here do_send:171 errno:" text="Parsed data is not object" ;;
        '{"a:b"'*) want="Failed here do_send:172 errno:" text="string parse size = 2" ;;
        '{"s:t": "text"}') want="Failed here do_send:184 errno:" text="Parsed params is not object" ;;
        '{"s:t": {}}') want="Failed here do_send:185 errno:" text="Expect non empty params" ;;
        '{"s:t": {"k": 1}}') want="param k is not a string" ;;
        '{"s:t": {"k": "xx'*) want="line 1 is longer than 65536 bytes" ;;
        *) want="line 1 is not valid JSON" ;;
    esac
    printf '%s\n' "$line" > "$root/in"
    n=$((n + 1))
    bad_case "line-$n" "$want" -s -i "$root/in"
    [ -z "$text" ] || contains out " $text"
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
