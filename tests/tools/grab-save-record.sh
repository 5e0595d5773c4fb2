#!/usr/bin/env bash
# orlex-grab saves every Nth frame and records the capture: the files it names exist, decode,
# and the recording holds every captured frame at the rate asked for, or the camera's. The
# summary names this recording's files only: numbered files of an earlier recording of the same
# name are removed. Callback mode loses frames to a slow save as polling does, and counts them.
set -euo pipefail
grab=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

"$grab" --frames 6 --save "$dir/frame.png" --every 2 --record "$dir/capture.avi" --codec h264 \
    --fps 10 >"$dir/out.txt"
cat "$dir/out.txt"
grep -q "saved:           3 frames: $dir/frame-000000.png ... $dir/frame-000004.png" "$dir/out.txt"
grep -q "recorded:        6 frames (h264) at 10 frames/s into 1 file(s):" "$dir/out.txt"
for n in 000000 000002 000004; do
    ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$dir/frame-$n.png" | grep -qx png
done
frames=$(ffprobe -v error -count_frames -select_streams v:0 \
    -show_entries stream=nb_read_frames,r_frame_rate -of csv=p=0 "$dir/capture.avi")
[[ "$frames" == "10/1,6" ]] || { echo "capture.avi: $frames" >&2; exit 1; }

# Without --fps the recording takes the camera's rate (the simulated camera's 30 frames/s).
"$grab" --frames 3 --record "$dir/camera-rate.avi" --codec raw >"$dir/out.txt"
grep -q "recorded:        3 frames (raw) at 30 frames/s into 1 file(s):" "$dir/out.txt"
frames=$(ffprobe -v error -count_frames -select_streams v:0 \
    -show_entries stream=nb_read_frames,r_frame_rate -of csv=p=0 "$dir/camera-rate.avi")
[[ "$frames" == "30/1,3" ]] || { echo "camera-rate.avi: $frames" >&2; exit 1; }

# An earlier recording split into eleven files; this one writes fewer, split and not split.
for max in 0 1; do
    rm -f "$dir"/rec*.avi
    for k in 0001 0002 0003 0004 0005 0006 0007 0008 0009 0010 00011; do
        echo stale >"$dir/rec-$k.avi"
    done
    echo other >"$dir/rec-notanumber.avi"
    args=()
    ((max == 0)) || args=(--max-size "$max")
    "$grab" --frames 4 --record "$dir/rec.avi" --codec raw --fps 5 "${args[@]}" >"$dir/out.txt"
    grep -q "removed:         11 numbered file(s) of an earlier recording" "$dir/out.txt"
    listed=$(sed -n '/^  recorded:/,/^  [a-z]/s/^ \{19\}//p' "$dir/out.txt")
    present=$(
        shopt -s nullglob
        printf '%s\n' "$dir"/rec.avi "$dir"/rec-[0-9]*.avi | sort
    )
    [[ "$(sort <<<"$listed")" == "$present" ]] ||
        { echo "listed: $listed"$'\n'"present: $present" >&2; exit 1; }
    total=0
    while read -r file; do
        n=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
            -of csv=p=0 "$file")
        total=$((total + n))
    done <<<"$listed"
    ((total == 4)) || { echo "the listed files hold $total frames, not 4" >&2; exit 1; }
    if ((max == 0)); then
        [[ "$listed" == "$dir/rec.avi" ]] || { echo "unsplit recording listed $listed" >&2; exit 1; }
    else
        (($(wc -l <<<"$listed") > 1)) || { echo "the 1 MB recording did not split" >&2; exit 1; }
    fi
    [[ -f $dir/rec-notanumber.avi ]]
done

# Frames a slow save holds up are lost in callback mode too, and counted.
"$grab" --frames 25 --mode callback --save "$dir/slow.png" >"$dir/out.txt"
dropped=$(sed -n 's/^  frames dropped: *//p' "$dir/out.txt")
((dropped > 0)) || { echo "callback mode with a slow save dropped $dropped frames" >&2; exit 1; }

# A bad path is reported with the file's name and ends the job with status 1.
if "$grab" --frames 2 --save "$dir/missing/frame.png" >/dev/null 2>"$dir/err.txt"; then
    echo "saving into a missing directory succeeded" >&2
    exit 1
fi
grep -q "missing/frame-000000.png" "$dir/err.txt"
echo "ok"
