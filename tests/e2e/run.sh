#!/usr/bin/env bash
# End-to-end suite: drives the dashboard in a private tmux server under the fake macOS tools
# (faketools/) and the hostile ones (hostile/).
#
#   run.sh <path to dorvik-status> [test ...]
#
# Tests: macbook desktop one_column resize quit_keys no_alt_screen signals error_line colour hanging procps
# hostile snapshot children.
# Without names all of them run, in parallel, each in a session of its own; the hostile suite
# (at least 50 cycles) is the longest, about a minute and a half. Exit status 0 when every
# check passed. E2E_CHILD_ENV="NAME=value ..." adds to every dashboard's environment, for
# instance ASAN_OPTIONS for a sanitized binary.
set -u

BIN=${1:?usage: run.sh <path to dorvik-status> [test ...]}
shift
if [ ! -x "$BIN" ]; then
  echo "run.sh: $BIN is not an executable" >&2
  exit 2
fi
E2E_BIN=$(cd "$(dirname "$BIN")" && pwd)/$(basename "$BIN")
command -v tmux >/dev/null || { echo "run.sh: tmux is not installed" >&2; exit 2; }

. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
. "$E2E_LIB_DIR/screens.sh"
. "$E2E_LIB_DIR/hostile.sh"
. "$E2E_LIB_DIR/snapshot.sh"
. "$E2E_LIB_DIR/children.sh"

ALL=(macbook desktop one_column resize quit_keys no_alt_screen signals error_line colour hanging procps hostile snapshot children)
if [ $# -gt 0 ]; then TESTS=("$@"); else TESTS=("${ALL[@]}"); fi
for t in "${TESTS[@]}"; do
  declare -F "t_$t" >/dev/null || { echo "run.sh: no test named $t" >&2; exit 2; }
done

e2e_setup e2e
tm start-server \; set -g exit-empty off

started=$(e2e_now_ms)
declare -A job
for t in "${TESTS[@]}"; do
  ( E2E_FAILURES=0; "t_$t"; rc=$?; [ $rc -ne 0 ] || [ "$E2E_FAILURES" -eq 0 ] || rc=1; exit $rc ) \
    >"$E2E_TMP/log.$t" 2>&1 &
  job[$t]=$!
done

failed=()
for t in "${TESTS[@]}"; do
  wait "${job[$t]}"
  rc=$?
  echo "=== $t"
  cat "$E2E_TMP/log.$t"
  if [ $rc -eq 0 ]; then echo "PASS $t"; else echo "FAIL $t"; failed+=("$t"); fi
done

echo "e2e: ${#TESTS[@]} tests in $((($(e2e_now_ms) - started) / 1000)) s"
if [ ${#failed[@]} -gt 0 ]; then
  echo "e2e: failed: ${failed[*]}"
  exit 1
fi
echo "e2e: all passed"
