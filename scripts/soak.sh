#!/usr/bin/env bash
# Soak run on the simulated bus (not part of the test suite): builds the release preset, then
# captures 10^6 frames in BufferFrames mode with a consumer that checks every frame, by polling
# and then through the image callback, and prints frames, frames lost and resident memory at
# the start, at every tenth and at the end. Goal: nothing lost, no growth. Exits non-zero when
# a run misses it.
#   scripts/soak.sh [orlex-soak options...]   e.g. --frames 100000 --rate 20000 (see --help)
# At the default 10000 frames/s each run takes about 100 s. The runs take 100 buffers, 10 ms of
# frames: with 10 (1 ms) a scheduling stall of the consumer on a busy machine loses frames in
# bursts (measured: 0.02-0.05 %), which says nothing about the library; --buffers 10 shows it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target orlex-soak
status=0
for mode in poll callback; do
    build/release/tools/orlex-soak --mode "$mode" --buffers 100 "$@" || status=1
done
exit $status
