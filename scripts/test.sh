#!/usr/bin/env bash
# Builds Velmora with its tests (the "debug" preset: Debug, warnings as errors) and runs them
# all, offscreen. VELMORA_TEST_BUILD names another build folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh" "$root/scripts/packages-test.txt"

build="${VELMORA_TEST_BUILD:-$root/build/debug}"
cd "$root"
cmake --preset debug -B "$build" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)"
