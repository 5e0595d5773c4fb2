#!/usr/bin/env bash
# orlex-grab saves every Nth frame and records the capture: the files it names exist, decode,
# and the recording holds every captured frame.
set -euo pipefail
grab=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

"$grab" --frames 6 --save "$dir/frame.png" --every 2 --record "$dir/capture.avi" --codec h264 \
    --fps 10 >"$dir/out.txt"
cat "$dir/out.txt"
grep -q "saved:           3 frames: $dir/frame-000000.png ... $dir/frame-000004.png" "$dir/out.txt"
grep -q "recorded:        6 frames (h264) into 1 file(s):" "$dir/out.txt"
for n in 000000 000002 000004; do
    ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$dir/frame-$n.png" | grep -qx png
done
frames=$(ffprobe -v error -count_frames -select_streams v:0 \
    -show_entries stream=nb_read_frames,r_frame_rate -of csv=p=0 "$dir/capture.avi")
[[ "$frames" == "10/1,6" ]] || { echo "capture.avi: $frames" >&2; exit 1; }

# A bad path is reported with the file's name and ends the job with status 1.
if "$grab" --frames 2 --save "$dir/missing/frame.png" >/dev/null 2>"$dir/err.txt"; then
    echo "saving into a missing directory succeeded" >&2
    exit 1
fi
grep -q "missing/frame-000000.png" "$dir/err.txt"
echo "ok"
