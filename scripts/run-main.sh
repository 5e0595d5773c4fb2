#!/usr/bin/env bash
# Sets up, builds the release configuration and runs the main job on the simulated camera.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target orlex-grab
build/release/tools/orlex-grab "$@"
