#!/usr/bin/env bash
# orlex-grab refuses bad options at start, before it lists or opens anything, with status 2 and
# a message naming the argument; and a save or recording that fails ends the run with status 1
# and the error's description in both capture modes (with a time limit, so a hang fails).
set -euo pipefail
grab=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# arguments | text the message must hold
refusals=(
    "--every 2|--every needs --save"
    "--codec raw|--codec needs --record"
    "--fps 10|--fps needs --record"
    "--max-size 5|--max-size needs --record"
    "--save $dir/f.png --codec h264|--codec needs --record"
    "--record $dir/a.avi --every 3|--every needs --save"
    "--save $dir/frame.gif|--save '$dir/frame.gif'"
    "--save $dir/frame|--save '$dir/frame'"
    "--record $dir/a.mp4|--record '$dir/a.mp4'"
    "--record $dir/avi|--record '$dir/avi'"
    "--record $dir/a.avi --fps 1e-10|--fps needs a frame rate from 0.001 to 1000, not '1e-10'"
    "--record $dir/a.avi --fps 0|not '0'"
    "--record $dir/a.avi --fps -5|not '-5'"
    "--record $dir/a.avi --fps nan|not 'nan'"
    "--record $dir/a.avi --fps inf|not 'inf'"
    "--record $dir/a.avi --fps 1e40|not '1e40'"
    "--record $dir/a.avi --fps 1000.5|not '1000.5'"
    "--record $dir/a.avi --fps 30fps|not '30fps'"
    "--every 0 --save $dir/f.png|--every needs a whole number above 0, not '0'"
    "--frames -1|--frames needs a whole number, not '-1'"
    "--mode push|--mode is poll or callback, not 'push'"
    "--codec vp9 --record $dir/a.avi|--codec is raw, mjpeg or h264, not 'vp9'"
    "--bogus|unknown option '--bogus'"
)
for row in "${refusals[@]}"; do
    args=${row%%|*}
    want=${row#*|}
    status=0
    # shellcheck disable=SC2086
    timeout 60 "$grab" $args >"$dir/out.txt" 2>"$dir/err.txt" || status=$?
    [[ $status == 2 ]] || fail "'$args': status $status, not 2"
    grep -qF -- "$want" "$dir/err.txt" || fail "'$args': message $(cat "$dir/err.txt"), wants '$want'"
    [[ ! -s $dir/out.txt ]] || fail "'$args' went on: $(head -3 "$dir/out.txt")"
done
[[ -z $(ls "$dir" | grep -v -e out.txt -e err.txt) ]] || fail "a refused run wrote files: $(ls "$dir")"

# Accepted in any case of the extension.
timeout 120 "$grab" --frames 1 --save "$dir/upper.PNG" >/dev/null || fail "--save .PNG refused"
[[ -f $dir/upper-000000.PNG ]] || fail "--save .PNG saved nothing"

# A save into a missing directory and a recording onto a full device fail mid-capture; both
# modes end with the same description and status 1, the trace only with --verbose.
for mode in poll callback; do
    for row in "--save $dir/missing/frame.png|Cannot save '$dir/missing/frame-000000.png': creating the file failed" \
        "--record $dir/full.avi --fps 10|Cannot record '$dir/full.avi': writing the header failed"; do
        args=${row%%|*}
        want=${row#*|}
        for verbose in "" --verbose; do
            ln -sf /dev/full "$dir/full.avi"  # a failed recording removes its file
            status=0
            # shellcheck disable=SC2086
            timeout 120 "$grab" --frames 5 --mode $mode $args $verbose >"$dir/out.txt" \
                2>"$dir/err.txt" || status=$?
            [[ $status == 1 ]] || fail "$mode '$args' $verbose: status $status, not 1 (124: hung)"
            [[ $(head -1 "$dir/err.txt") == "orlex-grab: $want" ]] ||
                fail "$mode '$args' $verbose: $(cat "$dir/err.txt")"
            if [[ -n $verbose ]]; then
                grep -q "Error Trace" "$dir/err.txt" || fail "$mode '$args' --verbose: no trace"
            else
                [[ $(wc -l <"$dir/err.txt") == 1 ]] || fail "$mode '$args': more than the description"
            fi
        done
    done
done

# The help says what .raw and .pgm saves hold.
help=$("$grab" --help)
grep -q "\.raw holds the frame's" <<<"$help" || fail "--help does not say what .raw holds"
grep -q "\.pgm holds grey only" <<<"$help" || fail "--help does not say what .pgm holds"

((failures == 0)) || exit 1
echo "ok"
