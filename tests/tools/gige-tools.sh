#!/usr/bin/env bash
# The GigE side of the tools over a simulated GigE camera: orlex-control prints the bootstrap
# registers decoded and reads and writes GVCP registers and memory; orlex-grab reports the
# packets resent and lost on a path that loses 1 % of them, with and without packet resend.
set -euo pipefail
control=$1
grab=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
# Runs a tool with the arguments, wanting `status`; the output is in $dir/out.txt.
run() {
    local want=$1
    shift
    local status=0
    timeout 120 "$@" >"$dir/out.txt" 2>"$dir/err.txt" || status=$?
    [[ $status == "$want" ]] || fail "'$*': status $status, not $want: $(cat "$dir/err.txt")"
}
has() {
    grep -qxF -- "$1" "$dir/out.txt" || fail "wants the line '$1' in: $(cat "$dir/out.txt")"
}

run 0 "$control" --sim-gige bootstrap
has "No camera found: plugged a simulated camera (its settings last for this run only)."
has "  0x0000  version                        2.0"
has "  0x0068  model name                     \"Orlex Sim 5MP\""
has "  0x0D04  stream 0 packet size           1500 bytes, do not fragment"

# Registers written and read back; memory in whole words; the command registers at 0xF0F00000.
run 0 "$control" --sim-gige gvcp write:0x0938=4000 gvcp memw:0xE8=6f726c65 gvcp mem:0xE8:8 \
    get Shutter gvcp read:0xF0F0081C
has "0x00000938 = 0x00000FA0 (4000)"
has "000000E8  6f 72 6c 65 00 00 00 00                          orle...."
has "Shutter = 10 (0.0001 s), manual"
has "0xF0F0081C = 0x8200000A (2181038090)"

# Refusals: a form that is no access (2), a read-only register (1), a camera that is not GigE.
run 2 "$control" --sim-gige gvcp poke:0x0
run 2 "$control" --sim-gige gvcp memw:0xE8=6f72
run 1 "$control" --sim-gige gvcp write:0x0000=1
run 1 "$control" bootstrap
grep -q "needs a GigE camera" "$dir/err.txt" || fail "bootstrap on USB: $(cat "$dir/err.txt")"

# 1 % of the packets lost: without resend frames come incomplete, with it none do.
roi=(--roi 0,0,640,480 --frames 10)
run 0 "$grab" --sim-gige --sim-packet-loss 10 "${roi[@]}"
has "  packets resent:  0 asked again, 0 received (resend off)"
grep -Eq '^  packets lost:    [1-9][0-9]* frame\(s\) incomplete, [1-9][0-9]* byte\(s\) missing$' \
    "$dir/out.txt" || fail "no loss reported: $(cat "$dir/out.txt")"
run 0 "$grab" --sim-gige --sim-packet-loss 10 --resend "${roi[@]}"
has "Packet resend: on."
has "  packets lost:    0 frame(s) incomplete, 0 byte(s) missing"
grep -Eq '^  packets resent:  [1-9][0-9]* asked again, [1-9][0-9]* received \(resend on\)$' \
    "$dir/out.txt" || fail "no resends reported: $(cat "$dir/out.txt")"
run 0 "$grab" --sim-gige "${roi[@]}"
has "  packets lost:    0 frame(s) incomplete, 0 byte(s) missing"
run 2 "$grab" --sim-packet-loss 10 --frames 1
run 2 "$grab" --sim-gige --sim-packet-loss 1001 --frames 1

((failures == 0)) || exit 1
echo "GigE tools: bootstrap, GVCP registers and memory, packets resent and lost"
