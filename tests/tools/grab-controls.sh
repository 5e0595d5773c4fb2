#!/usr/bin/env bash
# orlex-grab's camera settings: --set, --roi and --trigger software. Bad forms are refused at
# start (status 2, nothing listed); values the camera cannot take are refused after connecting
# and before capture (status 1). The settings reach the pixels: a region is the sensor's pixels
# at its offset, gain and brightness map each pixel as the frame model says; the software
# trigger delivers the frames asked for in both modes.
set -euo pipefail
grab=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
roi="--roi 10,21,128,96"  # small frames keep the runs fast

# arguments | status | text the message must hold
refusals=(
    "--set|2|--set needs NAME=VALUE"
    "--set Gain|2|--set 'Gain' is not NAME=VALUE"
    "--set Exposure=1|2|--set 'Exposure=1': no property is named 'Exposure'"
    "--set Gain=|2|--set 'Gain=': the value must be a number"
    "--set Gain=loud|2|not 'loud'"
    "--set Gain=6dB --set Hue=x|2|--set 'Hue=x'"
    "--set WhiteBalance=500|2|--set 'WhiteBalance=500': WhiteBalance takes two whole numbers"
    "--set WhiteBalance=500,-1|2|not '500,-1'"
    "--roi 1,2,3|2|--roi needs X,Y,W,H, four whole numbers with W and H above 0, not '1,2,3'"
    "--roi 1,2,3,4,5|2|not '1,2,3,4,5'"
    "--roi 0,0,0,8|2|not '0,0,0,8'"
    "--roi 0,0,8,|2|not '0,0,8,'"
    "--roi -2,0,8,8|2|not '-2,0,8,8'"
    "--trigger|2|--trigger is software, not ''"
    "--trigger external|2|--trigger is software, not 'external'"
    # Checked against the camera's property information and Format7 mode.
    "--set Gain=25dB|1|--set 'Gain=25dB': 25 dB is outside Gain's range 0..24 dB"
    "--set Gain=-1|1|-1 dB is outside Gain's range"
    "--set Shutter=50ms|1|--set 'Shutter=50ms': 0.05 s is outside Shutter's range"
    "--set Shutter=1dB|1|--set 'Shutter=1dB': 'dB' is not a unit of Shutter (it is in s)"
    "--set Sharpness=4096|1|--set 'Sharpness=4096': 4096 is outside Sharpness's range 0..4095"
    "--set Sharpness=2.5|1|Sharpness takes a whole number 0..4095, not 2.5"
    "--set Sharpness=7ms|1|Sharpness has no absolute values, so no unit"
    "--set WhiteBalance=500,1024|1|1024 is outside WhiteBalance's range 0..1023"
    "--set Brightness=auto|1|--set 'Brightness=auto': Brightness has no auto mode"
    "--set Iris=4|1|--set 'Iris=4': the camera has no Iris"
    "--roi 1,0,63,48|1|--roi 1,0,63,48: the camera cannot take this region of its 2448 x 2048 sensor (W 63 is not a multiple of 2)"
    "--roi 2400,0,100,10|1|(X + W is 2500, past the width 2448)"
    "--roi 0,2040,10,10|1|(Y + H is 2050, past the height 2048)"
)
for row in "${refusals[@]}"; do
    IFS='|' read -r args want_status want <<<"$row"
    status=0
    # shellcheck disable=SC2086
    timeout 60 "$grab" --frames 2 $args >"$dir/out.txt" 2>"$dir/err.txt" || status=$?
    [[ $status == "$want_status" ]] || fail "'$args': status $status, not $want_status"
    # The message names the option and says what is wrong.
    [[ $(head -1 "$dir/err.txt") == "orlex-grab: ${args%% *}"* ]] && grep -qF -- "$want" "$dir/err.txt" ||
        fail "'$args': message $(cat "$dir/err.txt"), wants '$want'"
    if [[ $want_status == 2 ]]; then
        [[ ! -s $dir/out.txt ]] || fail "'$args' went on: $(head -3 "$dir/out.txt")"
    else
        ! grep -q "Summary" "$dir/out.txt" || fail "'$args' captured before refusing"
    fi
done

# One frame as .raw (rows x stride bytes, no header) under the given options; prints its name.
frame() {
    local name=$1
    shift
    timeout 60 "$grab" --frames 1 --save "$dir/$name.raw" "$@" >"$dir/$name.txt"
    echo "$dir/$name-000000.raw"
}
bytes() { od -An -v -tu1 -w1 "$1"; }

# A region is the sensor's pixels from its offset: row r of the region is row r + 21 of the
# full frame, from column 10.
full=$(frame full)
region=$(frame region $roi)
grep -q "frame size:      128 x 96" "$dir/region.txt" || fail "--roi: $(grep 'frame size' "$dir/region.txt")"
grep -q "frame size:      2448 x 2048" "$dir/full.txt" || fail "full: $(grep 'frame size' "$dir/full.txt")"
[[ $(stat -c %s "$region") == $((128 * 96)) ]] || fail "--roi: $(stat -c %s "$region") bytes"
for r in $(seq 0 95); do
    dd if="$full" iflag=skip_bytes,count_bytes skip=$(((r + 21) * 2448 + 10)) count=128 status=none
done >"$dir/crop.raw"
cmp -s "$dir/crop.raw" "$region" || fail "--roi 10,21,128,96 is not the sensor's pixels at (10, 21)"

# Each setting maps every pixel v of the region as the frame model says (docs/controls.md):
# gain g dB multiplies by 10^(g/20), brightness b % adds round(2.55 b), shutter t scales by
# t / 0.1 ms; all round to nearest and saturate at 255. Written spellings of one value agree.
# options | awk expression of v
settings=(
    "--set Gain=6dB|v * 10 ^ (6 / 20)"
    "--set gain=6|v * 10 ^ (6 / 20)"
    "--set GAIN=2.5dB|v * 10 ^ (2.5 / 20)"
    "--set Brightness=20|v + 51"
    "--set Shutter=250us|v * 2.5"
    "--set Shutter=0.25ms|v * 2.5"
    "--set Shutter=0.00025|v * 2.5"
    "--set Shutter=150us --set Brightness=40|v * 1.5 + 102"
)
for row in "${settings[@]}"; do
    IFS='|' read -r args expr <<<"$row"
    # shellcheck disable=SC2086
    got=$(frame set $roi $args) || { fail "'$args': $(cat "$dir/set.txt")"; continue; }
    bad=$(paste <(bytes "$region") <(bytes "$got") |
        awk "{ v = \$1; x = int($expr + 0.5); if (x > 255) x = 255; if (x != \$2) n++ } END { print n + 0 }")
    [[ $bad == 0 ]] || fail "'$args': $bad of 12288 pixels differ from the model"
done
grep -qx "Set Shutter = 15 (0.00015 s), manual." "$dir/set.txt" || fail "--set Shutter: $(cat "$dir/set.txt")"

# The summary's mean brightness rises with gain.
mean() { sed -n 's/^  mean brightness: \([0-9.]*\).*/\1/p' "$1"; }
timeout 60 "$grab" --frames 3 $roi >"$dir/plain.txt"
timeout 60 "$grab" --frames 3 $roi --set Gain=12dB >"$dir/gain.txt"
awk -v a="$(mean "$dir/plain.txt")" -v b="$(mean "$dir/gain.txt")" 'BEGIN { exit !(b > a + 20) }' ||
    fail "mean brightness $(mean "$dir/plain.txt") without gain, $(mean "$dir/gain.txt") at 12 dB"

# The software trigger delivers every frame asked for, one trigger each, in both modes.
for mode in poll callback; do
    status=0
    # shellcheck disable=SC2086
    timeout 60 "$grab" --frames 12 --mode $mode --trigger software $roi >"$dir/trigger.txt" \
        2>"$dir/err.txt" || status=$?
    [[ $status == 0 ]] || fail "--trigger software --mode $mode: status $status: $(cat "$dir/err.txt")"
    grep -q "Trigger: on, mode 0, software" "$dir/trigger.txt" || fail "--trigger $mode: not on"
    grep -qx "  frames:          12" "$dir/trigger.txt" || fail "--trigger $mode: $(grep frames "$dir/trigger.txt")"
    grep -qx "  frames dropped:  0" "$dir/trigger.txt" || fail "--trigger $mode: frames dropped"
done

help=$("$grab" --help)
for text in "--set NAME=VALUE" "--roi X,Y,W,H" "--trigger software" "range are checked against the camera after connecting"; do
    grep -qF -- "$text" <<<"$help" || fail "--help does not say '$text'"
done

((failures == 0)) || exit 1
echo "ok"
