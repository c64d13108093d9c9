#!/usr/bin/env bash
# Starts the application over and over, as a DJ's machine does, to catch a start that
# hangs: each start gets its own temporary HOME, several run side by side so that starts
# and stops overlap, and every run ends with kill -9 (then a restart in the same HOME,
# which offers the recovery), with SIGTERM (the orderly quit), or every fifth, with
# kill -9 in the middle of its start. A start that has not
# written running.lock within the time-out is reported with a backtrace of all its
# threads (gdb) and killed. Not part of CI: a developer runs it after touching start-up.
#
#   tools/start-loop.sh [-n STARTS] [-j PARALLEL] [-t TIMEOUT_S] [-o LOGDIR] [BINARY]
#
# BINARY defaults to build/release/zi-karvelo. Without a DISPLAY the script runs itself
# under xvfb-run. Exit status 0 when every start came up, 1 when one hung.
set -u

starts=300 parallel=4 timeout=20 logdir="" binary=""
while getopts "n:j:t:o:h" opt; do
  case $opt in
    n) starts=$OPTARG ;;
    j) parallel=$OPTARG ;;
    t) timeout=$OPTARG ;;
    o) logdir=$OPTARG ;;
    *) sed -n '2,13p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
here=$(cd "$(dirname "$0")/.." && pwd)
binary=${1:-$here/build/release/zi-karvelo}
[ -x "$binary" ] || { echo "no program at $binary (build it first: make build)"; exit 2; }
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" "$0" -n "$starts" -j "$parallel" -t "$timeout" \
    ${logdir:+-o "$logdir"} "$binary"
fi

logdir=${logdir:-$(mktemp -d /tmp/karvelo-start-loop-XXXXXX)}
mkdir -p "$logdir"

# A bare X server has no window manager: the atoms that the toolkit looks up "if they
# exist" are missing and it ends the program. One client that interns them and stays
# connected makes the display look like a desktop's (the test main does the same).
python3 - <<'PY' &
import ctypes, time
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
d = x.XOpenDisplay(None)
for n in ("WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW _NET_WM_PING WM_CHANGE_STATE WM_STATE "
          "_NET_WM_WINDOW_TYPE _NET_WM_STATE _NET_WM_STATE_HIDDEN _NET_WM_STATE_FULLSCREEN "
          "_NET_FRAME_EXTENTS _NET_WORKAREA _MOTIF_WM_HINTS _NET_WM_ALLOWED_ACTIONS "
          "_NET_WM_ACTION_RESIZE _NET_WM_ACTION_FULLSCREEN _NET_WM_ACTION_MINIMIZE "
          "_NET_WM_ACTION_CLOSE _NET_WM_WINDOW_TYPE_NORMAL _NET_WM_WINDOW_TYPE_COMBO "
          "_NET_WM_NAME UTF8_STRING").split():
    x.XInternAtom(d, n.encode(), 0)
x.XSync(d, 0)
time.sleep(10 ** 7)
PY
atoms=$!
trap 'kill $atoms 2>/dev/null' EXIT
sleep 1

# One worker: its share of the starts, one after the other.
worker() {
  local id=$1 count=$2 hung=0 home pid lock waited status
  home=$(mktemp -d "/tmp/karvelo-start-$id-XXXXXX")
  for ((i = 1; i <= count; i++)); do
    lock="$home/.config/ZI KARVELO/running.lock"
    rm -f "$lock"
    # Every third start begins where a kill -9 left the last one (lock and session kept).
    if ((i % 3 != 0)); then rm -rf "$home/.config"; fi
    HOME=$home "$binary" >"$logdir/run-$id.log" 2>&1 &
    pid=$!
    # Every fifth start is killed somewhere in the middle of starting up.
    if ((i % 5 == 0)); then
      sleep "$((RANDOM % 15)).$((RANDOM % 10))e-1"
      kill -9 "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
      continue
    fi
    waited=0
    while [ ! -f "$lock" ] && kill -0 "$pid" 2>/dev/null && ((waited < timeout * 10)); do
      sleep 0.1
      waited=$((waited + 1))
    done
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"; status=$?
      echo "worker $id start $i: ended by itself before it was up (status $status)"
      continue
    fi
    if [ ! -f "$lock" ]; then
      hung=$((hung + 1))
      echo "worker $id start $i: HUNG (pid $pid, no running.lock after ${timeout}s); backtrace in $logdir/hang-$id-$i.txt"
      gdb -p "$pid" -batch -ex "thread apply all bt" >"$logdir/hang-$id-$i.txt" 2>&1
      kill -9 "$pid"; wait "$pid" 2>/dev/null
      continue
    fi
    # Up: stay a moment (timers, scans, threads running), then end it one way or the other.
    sleep 0.$((RANDOM % 10))
    if ((i % 2 == 0)); then
      kill -TERM "$pid"
      waited=0
      while kill -0 "$pid" 2>/dev/null && ((waited < timeout * 10)); do sleep 0.1; waited=$((waited + 1)); done
      if kill -0 "$pid" 2>/dev/null; then
        hung=$((hung + 1))
        echo "worker $id start $i: did not quit on SIGTERM; backtrace in $logdir/quit-$id-$i.txt"
        gdb -p "$pid" -batch -ex "thread apply all bt" >"$logdir/quit-$id-$i.txt" 2>&1
        kill -9 "$pid"
      fi
      wait "$pid" 2>/dev/null
    else
      kill -9 "$pid"; wait "$pid" 2>/dev/null
    fi
  done
  rm -rf "$home"
  return $((hung > 0))
}

echo "$starts starts of $binary, $parallel at a time, logs in $logdir"
per=$(((starts + parallel - 1) / parallel))
pids=()
for ((w = 1; w <= parallel; w++)); do
  worker "$w" "$per" &
  pids+=($!)
done
failed=0
for p in "${pids[@]}"; do wait "$p" || failed=1; done
if ((failed)); then echo "at least one start hung: see $logdir"; else echo "every start came up"; fi
exit $failed
