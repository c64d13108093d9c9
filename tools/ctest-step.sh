#!/usr/bin/env bash
# The CTest step of `make test`:
#   tools/ctest-step.sh BUILD_DIR JOBS
# Only a test labelled `pointer` (it moves the X display's pointer, which a loaded machine's
# X server can lose an event of) gets a second attempt when its first fails. Every other
# test runs once: a test that fails at random, or prints a sanitizer report and fails, fails
# the step. The pointer tests run first, so that the summary of all the others closes the
# output. Exit status 0 only when both runs passed.
set -u

if [ $# -ne 2 ]; then
  sed -n '2,3p' "$0"
  exit 2
fi
build=$1 jobs=$2

ctest --test-dir "$build" --output-on-failure -L '^pointer$' --repeat until-pass:2 --no-tests=ignore
pointer=$?
ctest --test-dir "$build" --output-on-failure -LE '^pointer$' --parallel "$jobs"
others=$?

if [ "$pointer" -ne 0 ]; then
  echo "The tests that move the pointer failed twice: see their run above the summary."
fi
[ "$pointer" -eq 0 ] && [ "$others" -eq 0 ]
