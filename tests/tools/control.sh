#!/usr/bin/env bash
# orlex-control over a simulated camera (each run plugs its own, so a run's settings are seen
# only by the commands of that run): the property listing with ranges and units, set answering
# with the value read back, registers that agree with the properties both ways, memory channels
# saved and restored within a run, and refusals with status 2 (arguments) or 1 (the camera).
set -euo pipefail
control=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
# Runs orlex-control with the arguments; the output is in $dir/out.txt.
run() {
    timeout 60 "$control" "$@" >"$dir/out.txt" 2>"$dir/err.txt" ||
        { fail "'$*': status $?: $(cat "$dir/err.txt")"; return 0; }
}
has() {
    grep -qxF -- "$1" "$dir/out.txt" || fail "wants the line '$1' in: $(cat "$dir/out.txt")"
}

run props
has "No camera found: plugged a simulated camera (its settings last for this run only)."
grep -Eq '^Shutter +1\.\.4095 +1e-05\.\.0\.04095 s +manual,auto,one-push +10 \(0\.0001 s\), manual$' \
    "$dir/out.txt" || fail "props: Shutter: $(grep Shutter "$dir/out.txt")"
grep -Eq '^Gain +0\.\.480 +0\.\.24 dB ' "$dir/out.txt" || fail "props: Gain: $(grep Gain "$dir/out.txt")"
grep -Eq '^FrameRate .* fps ' "$dir/out.txt" || fail "props: FrameRate has no unit"
! grep -q '^Iris' "$dir/out.txt" || fail "props lists the absent Iris"

# set answers with the camera's value, its absolute value in the property's unit.
# command | the line it prints
answers=(
    "set Shutter=2ms|Shutter = 200 (0.002 s), manual"
    "set shutter=0.0005|Shutter = 50 (0.0005 s), manual"
    "set Gain=6dB|Gain = 120 (6 dB), manual"
    "set Gain=auto|Gain = 0 (0 dB), auto"
    "set Sharpness=7|Sharpness = 7, manual"
    "set WhiteBalance=500,600|WhiteBalance = 500,600, manual, on"
    "set Gamma=2|Gamma = 200 (2), manual, on"
    "get TriggerDelay|TriggerDelay = 0 (0 s), manual, off"
)
for row in "${answers[@]}"; do
    IFS='|' read -r args want <<<"$row"
    # shellcheck disable=SC2086
    run $args
    has "$want"
done

# Registers and properties are one state: the shutter's register 0x81C holds its value in bits
# 20-31 (the low 12 bits), a write to it is the next get, and a set is the next read.
run read-reg 0x81C get Shutter
has "0x81C (SHUTTER) = 0x8200000A (2181038090)"
has "Shutter = 10 (0.0001 s), manual"
run write-reg 0x81c 0x82000064 get Shutter
has "0x81C (SHUTTER) = 0x82000064 (2181038180) after writing 0x82000064"
has "Shutter = 100 (0.001 s), manual"
run set Shutter=3ms read-reg 2076
has "0x81C (SHUTTER) = 0xC200012C (3254780204)"  # bit 30: absolute control

# Memory channels within one run: saved, factory defaults restored, the saved ones back.
run set Gain=6dB save-channel 1 restore-channel 0 get Gain restore-channel 1 get Gain channels
[[ $(grep "^Gain = " "$dir/out.txt" | tr '\n' '|') == "Gain = 120 (6 dB), manual|Gain = 0 (0 dB), manual|Gain = 120 (6 dB), manual|" ]] ||
    fail "save and restore: $(cat "$dir/out.txt")"
has "saved the settings to memory channel 1 (of 2)"
has "restored the settings of memory channel 0 (the factory defaults)"
has "2 user memory channel(s); last saved or restored: 1"

run list
has "1 camera(s):"
grep -q "^  0: serial [0-9]*, " "$dir/out.txt" || fail "list: $(cat "$dir/out.txt")"

# arguments | status | the message
refusals=(
    "|2|orlex-control: no command given (try --help)"
    "--bogus props|2|orlex-control: unknown option '--bogus' (try --help)"
    "--serial x props|2|orlex-control: --serial must be a whole number"
    "frob|2|orlex-control: unknown command 'frob' (try --help)"
    "get|2|orlex-control: get takes the arguments NAME"
    "props get|2|orlex-control: get takes the arguments NAME"
    "write-reg 0x81C|2|orlex-control: write-reg takes the arguments ADDR VALUE"
    "get Exposure|2|orlex-control: get: no property is named 'Exposure'"
    "set Gain|2|orlex-control: set: 'Gain' is not NAME=VALUE"
    "read-reg 0x|2|orlex-control: read-reg: the address must be a whole number below 2^32, decimal or 0x hexadecimal, not '0x'"
    "write-reg 0x81C 0x100000000|2|orlex-control: write-reg: the value must be a whole number below 2^32"
    "save-channel one|2|orlex-control: save-channel: the channel must be a whole number"
    "set Gain=25dB|1|orlex-control: set: 'Gain=25dB': 25 dB is outside Gain's range 0..24 dB"
    "set Iris=2|1|orlex-control: set: 'Iris=2': the camera has no Iris"
    "get Iris|1|orlex-control: get: "
    "restore-channel 1|1|orlex-control: restore-channel: RestoreFromMemoryChannel: memory channel 1 holds no saved settings"
    "save-channel 3|1|orlex-control: save-channel: "
    "--serial 4242 props|1|orlex-control: props: "
)
for row in "${refusals[@]}"; do
    IFS='|' read -r args want_status want <<<"$row"
    status=0
    # shellcheck disable=SC2086
    timeout 60 "$control" $args >"$dir/out.txt" 2>"$dir/err.txt" || status=$?
    [[ $status == "$want_status" ]] || fail "'$args': status $status, not $want_status"
    [[ $(cat "$dir/err.txt") == "$want"* ]] || fail "'$args': message '$(cat "$dir/err.txt")', wants '$want'"
    [[ $want_status == 1 ]] || [[ ! -s $dir/out.txt ]] || fail "'$args' went on: $(cat "$dir/out.txt")"
done

help=$("$control" --help)
for text in list props "get NAME" "set NAME=VALUE" "read-reg ADDR" "write-reg ADDR VALUE" \
    "save-channel N" "restore-channel N" "a simulated camera is plugged first" \
    "not seen by the next run"; do
    grep -qF -- "$text" <<<"$help" || fail "--help does not say '$text'"
done

((failures == 0)) || exit 1
echo "ok"
