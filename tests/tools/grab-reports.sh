#!/usr/bin/env bash
# orlex-grab's reports instead of a capture: --version, --system, --list (the bus tree) and
# --watch (bus events until interrupted).
set -euo pipefail
set -m  # the background job takes SIGINT, as a program in a terminal does
grab=$1
dir=$(mktemp -d)
pid=
trap '[[ -n $pid ]] && kill -KILL "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

version=$("$grab" --version)
[[ $version =~ ^orlex-grab\ [0-9]+\.[0-9]+\.[0-9]+\ \(build\ [0-9]+\)$ ]] ||
    fail "--version printed '$version'"

system=$("$grab" --system)
grep -q "^usable cores: *$(nproc)\$" <<<"$system" || fail "--system core count: $system"
grep -q "^memory: *[0-9]* MiB\$" <<<"$system" || fail "--system memory: $system"

list=$("$grab" --list)
grep -q "^Computer\$" <<<"$list" || fail "--list has no computer node: $list"
grep -qE "^    Camera [0-9]+ \(USB 3" <<<"$list" || fail "--list shows no camera under a bus: $list"
grep -q "frames:" <<<"$list" && fail "--list captured frames: $list"
gige=$("$grab" --sim-gige --list)
grep -qE "^  camera 0: serial [0-9]+, GigE, .*, IP 169\.254\.[0-9]+\.[0-9]+, MAC ([0-9a-f]{2}:){5}[0-9a-f]{2}\$" \
    <<<"$gige" || fail "--list shows no addresses of a GigE camera: $gige"

"$grab" --watch >"$dir/watch.txt" 2>&1 &
pid=$!
# The signal goes once the program has blocked SIGINT for its watcher (a slow start under a
# sanitizer would otherwise meet the default action).
for _ in $(seq 200); do
    mask=$(awk '/^SigBlk:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
    (((16#${mask:-0} & 2) != 0)) && break
    sleep 0.05
done
sleep 0.2
kill -s INT "$pid"
status=0
for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
wait "$pid" || status=$?
pid=
[[ $status == 0 ]] || fail "--watch ended with status $status after SIGINT: $(cat "$dir/watch.txt")"

((failures == 0)) || exit 1
echo "orlex-grab reports: version, system, list and watch"
