#!/usr/bin/env bash
# Runs every fuzz target of build folder $1 over freshly generated seeds, which hold every
# input fuzzing has found so far (fuzz/FoundInputs.h). Prints "fuzz <name>: N runs, cov: ..
# ft: .. corp: .., no crash" per target; exits non-zero on the first crash, leak, timeout or
# sanitizer report (the input is kept in <build>/artifacts/).
#
#   run.sh BUILD runs N         each target from a fixed seed for N inputs: the same tree
#                               gives the same result, run after run (make test)
#   run.sh BUILD seconds S --keep
#                               each target for S seconds of open-ended search; the corpus
#                               lives on in <build>/corpus-kept/, so each long run starts
#                               from what the earlier ones found (make fuzz-long)
set -euo pipefail

usage="usage: run.sh BUILD_FOLDER runs N | run.sh BUILD_FOLDER seconds S [--keep]"
build=${1:?$usage}
mode=${2:?$usage}
amount=${3:?$usage}
keep=${4:-}
# A fixed run follows one path whatever the machine's speed: a fixed seed and number of
# inputs, no re-reading of the corpus folder on a timer, no mutations from compared values
# (addresses and clock readings among them) or from the entropic schedule, and, where the
# system allows it, addresses that are the same in every run.
fixed=()
case $mode in
  runs)
    limit=(-seed=1 -runs="$amount" -reload=0 -use_cmp=0 -entropic=0)
    if setarch "$(uname -m)" -R true 2>/dev/null; then
      fixed=(setarch "$(uname -m)" -R)
    fi
    ;;
  seconds) limit=(-max_total_time="$amount") ;;
  *) echo "$usage" >&2; exit 2 ;;
esac

targets=()
for f in "$build"/fuzz-*; do
  name=${f##*/fuzz-}
  [[ -f $f && -x $f && $name != seeds && $name != *.* ]] && targets+=("$name")
done

corpus="$build/corpus"
if [[ $keep == --keep ]]; then
  corpus="$build/corpus-kept"
else
  rm -rf "$corpus"
fi
rm -rf "$build/artifacts"
mkdir -p "$build/artifacts" "$corpus"
"$build/fuzz-seeds" "$corpus"
# Compressed audio seeds, made afresh by the ffmpeg command: a third of a second each. The
# bit-exact flags keep every byte the same from run to run (no random stream serials).
if command -v ffmpeg >/dev/null; then
  exact=(-fflags +bitexact -flags:a +bitexact -flags:v +bitexact -map_metadata -1)
  for codec in flac:flac libvorbis:ogg libmp3lame:mp3 aac:m4a; do
    ffmpeg -loglevel error -nostdin -y -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=0.3" -ac 2 \
      -c:a "${codec%%:*}" "${exact[@]}" "$corpus/audiodecode/seed.${codec##*:}"
  done
  # Logo pictures: compressed PNG (colour and grey), JPEG, GIF.
  mkdir -p "$corpus/logo"
  for kind in png:png mjpeg:jpg gif:gif; do
    ffmpeg -loglevel error -nostdin -y -f lavfi -i "testsrc=size=24x16" -frames:v 1 -c:v "${kind%%:*}" "${exact[@]}" \
      "$corpus/logo/seed.${kind##*:}"
  done
  ffmpeg -loglevel error -nostdin -y -f lavfi -i "testsrc=size=24x16" -frames:v 1 -pix_fmt gray "${exact[@]}" \
    "$corpus/logo/grey.png"
fi

# The targets run inside the build folder with the same short arguments and environment
# everywhere: their sizes set where the stack begins, and with it the path a run takes.
environment=(env -i PATH=/usr/bin:/bin HOME=/nonexistent ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)
folder=${corpus##*/}

for t in "${targets[@]}"; do
  log="$build/fuzz-$t.log"
  mkdir -p "$corpus/$t"
  if ! (cd "$build" && "${environment[@]}" "${fixed[@]}" "./fuzz-$t" "${limit[@]}" -rss_limit_mb=2048 -timeout=10 \
       -max_len=65536 -print_final_stats=1 -artifact_prefix="artifacts/$t-" "$folder/$t") >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "fuzz $t: CRASH (log: $log, input in $build/artifacts/)" >&2
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  # What the search reached: coverage, features and corpus size (the same every time a run
  # starts from the fixed seed).
  reached=$(sed -n 's/^#[0-9]*[[:space:]]*DONE[[:space:]]*\(cov: [0-9]* ft: [0-9]* corp: [0-9]*\).*/\1/p' "$log" | tail -n 1)
  echo "fuzz $t: ${runs:-0} runs${reached:+, $reached}, no crash"
done
