#!/usr/bin/env bash
# Builds and runs the MIDI core and library thread tests under ThreadSanitizer (clang). Usage:
#   tools/tsan/run.sh [BUILD_FOLDER]   (default build/tsan)
# Exits non-zero on a failing test or any ThreadSanitizer report.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/tsan}
if [[ ! -f $build/CMakeCache.txt ]]; then
  CC=clang CXX=clang++ cmake -S "$root/tools/tsan" -B "$build" -DCMAKE_BUILD_TYPE=Debug
fi
cmake --build "$build" --parallel "${JOBS:-3}"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
  "$build/karvelo-tsan-midi"
# The library builds components: it runs on a virtual display.
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
  xvfb-run -a -s "-screen 0 1280x800x24 -noreset" "$build/karvelo-tsan-library"
