#!/usr/bin/env bash
# Runs every fuzz target of build folder $1 for $2 seconds each over freshly generated
# seeds. Prints "fuzz <name>: N runs, no crash" per target; exits non-zero on the first
# crash, leak, timeout or sanitizer report (the input is kept in <build>/artifacts/).
set -euo pipefail

build=${1:?usage: run.sh BUILD_FOLDER [SECONDS]}
seconds=${2:-20}
targets=(id3 geob keytext libraryjson safexml)

rm -rf "$build/corpus" "$build/artifacts"
mkdir -p "$build/artifacts"
"$build/fuzz-seeds" "$build/corpus"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

for t in "${targets[@]}"; do
  log="$build/fuzz-$t.log"
  mkdir -p "$build/corpus/$t"
  if ! "$build/fuzz-$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=65536 \
       -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" "$build/corpus/$t" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "fuzz $t: CRASH (log: $log, input in $build/artifacts/)" >&2
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  echo "fuzz $t: ${runs:-0} runs, no crash"
done
