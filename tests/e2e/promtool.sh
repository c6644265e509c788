#!/usr/bin/env bash
# `dorvik-snapshot --format prometheus` read by Prometheus's own checker: `promtool check
# metrics` must accept the text and have nothing to say about it (no lint warning), under the
# fake MacBook tools, under the tools that print garbage or control sequences in every name,
# and on this machine's own figures.
#
#   promtool.sh <path to dorvik-snapshot>
#
# Exit status 0 when every run passed, 1 on a failure, 77 (skipped) where promtool is missing.
set -u

BIN=${1:?usage: promtool.sh <path to dorvik-snapshot>}
if [ ! -x "$BIN" ]; then
  echo "promtool.sh: $BIN is not an executable" >&2
  exit 1
fi
if ! command -v promtool >/dev/null; then
  echo "promtool.sh: skipped: promtool is not installed (scripts/install-deps --test installs the Debian package prometheus)"
  exit 77
fi
FAKETOOLS=$(cd "$(dirname "${BASH_SOURCE[0]}")/faketools" && pwd)
HOSTILE=$(cd "$(dirname "${BASH_SOURCE[0]}")/hostile/tools" && pwd)
TMP=$(mktemp -d "${TMPDIR:-/tmp}/dorvik-promtool.XXXXXX") || exit 1
trap 'rm -rf "$TMP"' EXIT

failures=0
# has_control_bytes FILE: FILE holds a control character or a line separator (see check_run).
has_control_bytes() {
  od -An -v -tx1 "$1" | tr -d '\n' |
    LC_ALL=C grep -qE ' (0[0-9b-f]|1[0-9a-f]|7f)( |$)| c2 [89][0-9a-f]| e2 80 a[89]'
}
# The scan itself, on this platform's od and grep: each kind is found, plain UTF-8 text is not.
printf 'caf\303\251 \342\202\254 ok\n' >"$TMP/plain.txt"
for sample in 'esc\033[2J' 'tab\tx' 'del\177' 'c1\302\233' 'ls\342\200\250'; do
  printf "$sample\\n" >"$TMP/control.txt"
  if ! has_control_bytes "$TMP/control.txt" || has_control_bytes "$TMP/plain.txt"; then
    echo "FAIL: the control-character scan misjudges '$sample' or plain text on this platform"
    exit 1
  fi
done

# check_run <name> <command ...>: runs the command (a dorvik-snapshot), then promtool on its output.
check_run() {
  local name=$1 rc=0 lint
  shift
  "$@" >"$TMP/$name.prom" 2>"$TMP/$name.err" </dev/null || rc=$?
  if [ "$rc" != 0 ] || [ -s "$TMP/$name.err" ]; then
    echo "FAIL: $name: dorvik-snapshot exited with $rc; stderr: $(head -c 500 "$TMP/$name.err")"
    failures=$((failures + 1))
    return
  fi
  rc=0
  lint=$(promtool check metrics <"$TMP/$name.prom" 2>&1) || rc=$?
  if [ "$rc" != 0 ] || [ -n "$lint" ]; then
    echo "FAIL: $name: promtool check metrics exited with $rc:"
    echo "$lint" | head -n 40
    failures=$((failures + 1))
    return
  fi
  # No byte that moves a terminal or ends a line for some reader: a C0 control but the newline,
  # DEL, a C1 control or U+2028/U+2029 in UTF-8. Read as hex bytes, so that BSD tools do as GNU's.
  if has_control_bytes "$TMP/$name.prom"; then
    echo "FAIL: $name: a control character or line separator in the text"
    failures=$((failures + 1))
    return
  fi
  echo "ok: $name: $(grep -vc '^#' "$TMP/$name.prom") series, promtool has nothing to say"
}

# expect_line <name> <exact line>: the output of run <name> has that sample line.
expect_line() {
  if grep -qxF -- "$2" "$TMP/$1.prom"; then
    echo "ok: $1: $2"
  else
    echo "FAIL: $1: no line '$2'"
    failures=$((failures + 1))
  fi
}

for scenario in macbook garbage; do
  mkdir -p "$TMP/state-$scenario"
  check_run "$scenario" env -i "HOME=$TMP" "PATH=$FAKETOOLS:/usr/bin:/bin" "DORVIK_SCENARIO=$scenario" CI=true \
    "DORVIK_E2E_STATE=$TMP/state-$scenario" "$BIN" --format prometheus
done
mkdir -p "$TMP/state-hostile"
check_run hostile env -i "HOME=$TMP" "PATH=$HOSTILE:$FAKETOOLS:/usr/bin:/bin" DORVIK_SCENARIO=macbook CI=true \
  "DORVIK_E2E_STATE=$TMP/state-hostile" "$BIN" --format prometheus
# A few figures the MacBook's tools give, as Prometheus reads them.
expect_line macbook 'dorvik_hardware_info{model="MacBook Pro",chip="Apple M2 Pro",os_version="macOS 14.5"} 1'
expect_line macbook 'dorvik_battery_cycles{battery="0"} 123'
expect_line macbook 'dorvik_memory_pressure{level="normal"} 1'
expect_line macbook 'dorvik_cpu_cores{kind="performance"} 8'
expect_line macbook 'dorvik_bluetooth_device_connected{name="Magic Keyboard"} 1'
expect_line macbook 'dorvik_bluetooth_device_connected{name="AirPods Pro"} 0'

# This machine's own figures and tools.
check_run live "$BIN" --format=prometheus
grep -q '^dorvik_disk_read_bytes_total{device="[^"]*"} [0-9]' "$TMP/live.prom" || {
  echo "FAIL: live: no disk read counter"
  failures=$((failures + 1))
}
grep -q '^dorvik_cpu_seconds_total{cpu="0",mode="user"} [0-9]' "$TMP/live.prom" || {
  echo "FAIL: live: no CPU time counter"
  failures=$((failures + 1))
}

if [ "$failures" -gt 0 ]; then
  echo "promtool.sh: $failures failed"
  exit 1
fi
echo "promtool.sh: all passed"
