#!/usr/bin/env bash
# scripts/install-deps against a fake apt-get whose lock another apt holds for a while: it waits
# and goes on; with no time to wait it fails at once; other failures are never retried.
#   apt_lock_test.sh
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

mkdir "$work/bin"
# Nothing is installed, so every package is asked for.
printf '#!/bin/sh\nexit 1\n' >"$work/bin/dpkg-query"
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
# Logs each call; fails with the lock message while the count file says the lock is still held,
# or with the message in $FAKE_APT_ERROR.
cat >"$work/bin/apt-get" <<'TOOL'
#!/bin/sh
echo "$*" >>"$FAKE_APT_LOG"
if [ -n "${FAKE_APT_ERROR:-}" ]; then echo "$FAKE_APT_ERROR" >&2; exit 100; fi
held=$(cat "$FAKE_APT_HELD")
if [ "$held" -gt 0 ]; then
  echo $((held - 1)) >"$FAKE_APT_HELD"
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
  exit 100
fi
TOOL
chmod +x "$work/bin/"*

# run <lock held for this many calls> <wait limit> [NAME=value ...]: install-deps's status; its
# output in $work/out, the fake's calls in $work/log.
run() {
  local held=$1 limit=$2
  shift 2
  echo "$held" >"$work/held"
  : >"$work/log"
  local rc=0
  env PATH="$work/bin:/usr/bin:/bin" FAKE_APT_LOG="$work/log" FAKE_APT_HELD="$work/held" \
    DORVIK_APT_LOCK_WAIT="$limit" "$@" bash "$repo/scripts/install-deps" >"$work/out" 2>&1 || rc=$?
  return $rc
}

# The lock is held for the first call (update), then let go.
if ! run 1 60; then fail "waited for the lock, yet failed: $(cat "$work/out")"; fi
grep -q "waiting for it (at most 60 s in all)" "$work/out" || fail "no word of the wait: $(cat "$work/out")"
[[ "$(grep -c ' update ' "$work/log")" == 2 ]] || fail "update not run again after the wait: $(cat "$work/log")"
grep -q ' install -y -qq --no-install-recommends .*libfmt-dev' "$work/log" ||
  fail "the install did not follow the update: $(cat "$work/log")"
grep -q '^-o DPkg::Lock::Timeout=[0-9]' "$work/log" || fail "apt-get not told to wait for dpkg's lock: $(cat "$work/log")"

# No time left to wait: the lock error ends the run at once.
if run 5 0; then fail "succeeded while the lock was held"; fi
[[ "$(wc -l <"$work/log")" -eq 1 ]] || fail "tried again with no time to wait: $(cat "$work/log")"
grep -q 'Could not get lock' "$work/out" || fail "apt-get's error not shown: $(cat "$work/out")"

# Another failure is not a lock: no waiting.
if run 0 60 FAKE_APT_ERROR="E: Unable to locate package libfmt-dev"; then fail "succeeded though apt-get failed"; fi
[[ "$(wc -l <"$work/log")" -eq 1 ]] || fail "retried a failure that was no lock: $(cat "$work/log")"
grep -q 'waiting' "$work/out" && fail "waited on a failure that was no lock: $(cat "$work/out")"

[[ $failures -eq 0 ]] && echo "install-deps lock wait: ok"
exit $((failures > 0))
