#!/usr/bin/env bash
# tools/ctest-step.sh over small CTest folders made here: only a test labelled `pointer` is
# given a second attempt; any other test that fails once (at random, or with a sanitizer
# report) fails the step; the summary of the tests without the label closes the output.
#   tests/scripts/ctest-step-test.sh tools/ctest-step.sh
set -u
step=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# A CTest folder of tests given as NAME:LABEL:BEHAVIOUR, the label empty or "pointer";
# pass, fail (every run), or once (fails its first run, passes after).
suite() {
  local dir=$work/$1
  shift
  mkdir -p "$dir"
  : >"$dir/CTestTestfile.cmake"
  local spec name label behaviour script
  for spec in "$@"; do
    IFS=: read -r name label behaviour <<<"$spec"
    case $behaviour in
      pass) script="exit 0" ;;
      fail) script="echo 'ERROR: AddressSanitizer: heap-use-after-free'; exit 1" ;;
      once) script="if [ -e '$dir/$name.ran' ]; then exit 0; fi; touch '$dir/$name.ran'; exit 1" ;;
    esac
    echo "add_test($name \"/bin/sh\" \"-c\" \"$script\")" >>"$dir/CTestTestfile.cmake"
    [ -n "$label" ] && echo "set_tests_properties($name PROPERTIES LABELS \"$label\")" >>"$dir/CTestTestfile.cmake"
  done
  echo "$dir"
}

# case name | expected exit status (0 or 1) | tests
check() {
  local what=$1 want=$2
  shift 2
  local dir out status
  dir=$(suite "$what" "$@")
  out=$(bash "$step" "$dir" 2 2>&1)
  status=$?
  [ "$status" -ne 0 ] && status=1
  if [ "$status" -ne "$want" ]; then
    echo "FAILED: $what: exit status $status, expected $want"
    echo "$out" | sed 's/^/    /'
    failures=$((failures + 1))
  fi
  # The last summary is that of the tests without the label.
  local others last
  others=$(grep -c -v ':pointer:' <<<"$(printf '%s\n' "$@")")
  last=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' <<<"$out" | tail -n 1)
  if [[ $last != *"out of $others" ]]; then
    echo "FAILED: $what: the output does not close with the summary of the $others other tests: '$last'"
    failures=$((failures + 1))
  fi
}

check "a plain test that fails once" 1 "plainonce::once" "pointerok:pointer:pass"
check "a plain test with a sanitizer report" 1 "plainfail::fail" "plainok::pass"
check "a pointer test that fails once" 0 "pointeronce:pointer:once" "plainok::pass"
check "a pointer test that fails twice" 1 "pointerfail:pointer:fail" "plainok::pass"
check "no pointer test at all" 0 "plainok::pass" "plainok2::pass"
check "every test passes" 0 "pointerok:pointer:pass" "plainok::pass" "plainok2::pass"

[ "$failures" -eq 0 ] && echo "all cases passed"
exit $((failures > 0))
