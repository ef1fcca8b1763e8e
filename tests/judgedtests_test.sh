#!/usr/bin/env bash
# Every test runs through the judge (cmake/judgedtests.cmake): configuring a
# small project whose test is added by a plain add_test fails and names the
# test; the same test added by hrl_add_test configures, and its command
# starts with the judge.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
project() {  # project FOLDER ADD-LINE
  mkdir -p "$work/$1"
  cat >"$work/$1/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(made_up NONE)
include($root/cmake/judgedtests.cmake)
enable_testing()
$2
CMAKE
  cmake -S "$work/$1" -B "$work/$1/build" >"$work/$1.log" 2>&1
}
if project plain 'add_test(NAME made_up_plain COMMAND sh -c "exit 0")'; then
  echo "FAIL: a plain add_test configured"; failures=$((failures + 1))
elif ! grep -q "test made_up_plain: its command does not run through scripts/testjudge.py" "$work/plain.log"; then
  echo "FAIL: the failed configure does not name the test:"; cat "$work/plain.log"; failures=$((failures + 1))
fi
if ! project judged 'hrl_add_test(NAME made_up_judged KIND script COMMAND sh -c "echo PASS")'; then
  echo "FAIL: a test added by hrl_add_test did not configure:"; cat "$work/judged.log"; failures=$((failures + 1))
elif ! grep -q 'testjudge.py" "script" "sh"' "$work/judged/build/CTestTestfile.cmake"; then
  echo "FAIL: its command does not start with the judge:"; cat "$work/judged/build/CTestTestfile.cmake"
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] && echo PASS
exit $((failures > 0))
