#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite in the debug build with AddressSanitizer and
# UndefinedBehaviorSanitizer, then again under ThreadSanitizer (capture, callbacks, worker pool),
# then builds the release preset that the main job uses.
# With a preset name (asan, release, tsan), runs the whole suite in that build only.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
scripts/setup.sh

run() {  # run PRESET [ctest arguments...]
    local preset=$1
    shift
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset" -j "$(nproc)" "$@"
}

if (($# > 0)); then
    run "$1"
else
    run asan
    run tsan
    # The main job's optimised build (scripts/run-main.sh) must build too: -O3 warns of things
    # the sanitizer builds do not see.
    cmake --preset release >/dev/null
    cmake --build --preset release
fi
