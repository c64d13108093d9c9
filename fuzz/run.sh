#!/usr/bin/env bash
# Runs every fuzz target of build folder $1 for $2 seconds each over freshly generated
# seeds. Prints "fuzz <name>: N runs, no crash" per target; exits non-zero on the first
# crash, leak, timeout or sanitizer report (the input is kept in <build>/artifacts/).
# With --keep as $3 the corpus lives on in <build>/corpus-kept/ between runs (long runs
# start from what earlier ones found); otherwise each run starts from the seeds alone.
set -euo pipefail

build=${1:?usage: run.sh BUILD_FOLDER [SECONDS] [--keep]}
seconds=${2:-20}
targets=()
for f in "$build"/fuzz-*; do
  name=${f##*/fuzz-}
  [[ -f $f && -x $f && $name != seeds && $name != *.* ]] && targets+=("$name")
done

corpus="$build/corpus"
if [[ ${3:-} == --keep ]]; then
  corpus="$build/corpus-kept"
else
  rm -rf "$corpus"
fi
rm -rf "$build/artifacts"
mkdir -p "$build/artifacts" "$corpus"
"$build/fuzz-seeds" "$corpus"
# Compressed audio seeds, made afresh by the ffmpeg command: a third of a second each.
if command -v ffmpeg >/dev/null; then
  for codec in flac:flac libvorbis:ogg libmp3lame:mp3 aac:m4a; do
    ffmpeg -loglevel error -nostdin -y -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=0.3" -ac 2 \
      -c:a "${codec%%:*}" "$corpus/audiodecode/seed.${codec##*:}"
  done
  # Logo pictures: compressed PNG (colour and grey), JPEG, GIF.
  mkdir -p "$corpus/logo"
  for kind in png:png mjpeg:jpg gif:gif; do
    ffmpeg -loglevel error -nostdin -y -f lavfi -i "testsrc=size=24x16" -frames:v 1 -c:v "${kind%%:*}" \
      "$corpus/logo/seed.${kind##*:}"
  done
  ffmpeg -loglevel error -nostdin -y -f lavfi -i "testsrc=size=24x16" -frames:v 1 -pix_fmt gray "$corpus/logo/grey.png"
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

for t in "${targets[@]}"; do
  log="$build/fuzz-$t.log"
  mkdir -p "$corpus/$t"
  if ! "$build/fuzz-$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=65536 \
       -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" "$corpus/$t" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "fuzz $t: CRASH (log: $log, input in $build/artifacts/)" >&2
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  echo "fuzz $t: ${runs:-0} runs, no crash"
done
