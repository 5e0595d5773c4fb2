#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite. The default configuration is the debug build
# with AddressSanitizer and UndefinedBehaviorSanitizer; pass another preset name (release, tsan)
# to run the suite in that build instead.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
preset=${1:-asan}
scripts/setup.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset" -j "$(nproc)"
