#!/usr/bin/env bash
# SIGINT and SIGTERM stop a capture cleanly in both modes: orlex-grab prints the summary and
# exits with 128 + the signal's number, the recording is finished (its index written, so it has
# a duration and every frame the summary counts), and no temporary file of a save is left.
set -euo pipefail
set -m  # background jobs then take SIGINT, as a program in a terminal does
grab=$1
dir=$(mktemp -d)
pid=
trap '[[ -n $pid ]] && kill -KILL "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

for mode in poll callback; do
    for sig in INT TERM; do
        run=$dir/$mode-$sig
        mkdir "$run"
        "$grab" --frames 100000 --mode "$mode" --save "$run/f.png" --every 2 \
            --record "$run/rec.avi" >"$run/out.txt" 2>"$run/err.txt" &
        pid=$!
        # Signalled once a few frames are saved and recorded, in the middle of the capture.
        for _ in $(seq 600); do
            [[ -f $run/f-000004.png ]] && break
            sleep 0.1
        done
        kill -s "$sig" "$pid"
        for _ in $(seq 600); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        if kill -0 "$pid" 2>/dev/null; then
            fail "$mode SIG$sig: still running 60 s after the signal"
            kill -KILL "$pid"
        fi
        status=0
        wait "$pid" || status=$?
        pid=
        want=$((128 + $(kill -l "$sig")))
        [[ $status == "$want" ]] || fail "$mode SIG$sig: status $status, not $want: $(cat "$run/err.txt")"
        grep -q "^Stopped by .* after [0-9]* frame(s)\.$" "$run/out.txt" || fail "$mode SIG$sig: no stop line"
        grep -q "^Summary:" "$run/out.txt" || fail "$mode SIG$sig: no summary"
        recorded=$(sed -n 's/^  recorded: *\([0-9]*\) frames.*/\1/p' "$run/out.txt")
        [[ -n $recorded ]] || { fail "$mode SIG$sig: no recording line"; continue; }
        probe=$(ffprobe -v error -count_frames -select_streams v:0 \
            -show_entries stream=nb_read_frames:format=duration -of csv=p=0 "$run/rec.avi" 2>&1)
        frames=$(head -1 <<<"$probe")
        duration=$(tail -1 <<<"$probe")
        [[ $frames == "$recorded" ]] || fail "$mode SIG$sig: the file has $probe, the summary $recorded frames"
        [[ $duration =~ ^[0-9.]+$ ]] && awk -v d="$duration" 'BEGIN { exit !(d > 0) }' ||
            fail "$mode SIG$sig: no duration: $probe"
        grep -qa idx1 "$run/rec.avi" || fail "$mode SIG$sig: the recording has no index"
        leftovers=$(ls -A "$run" | grep '^\.' || true)
        [[ -z $leftovers ]] || fail "$mode SIG$sig: temporary files left: $leftovers"
    done
done

((failures == 0)) || exit 1
echo "ok"
