#!/usr/bin/env bash
# Sets up, builds the release configuration and runs the main job on the simulated camera.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target orlex-grab
# Without arguments: grab 60 frames, save every 20th as PNG and record the capture as Motion JPEG
# under build/grab/.
if (($# == 0)); then
    mkdir -p build/grab
    set -- --frames 60 --save build/grab/frame.png --every 20 --record build/grab/capture.avi
fi
build/release/tools/orlex-grab "$@"
