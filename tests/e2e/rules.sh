#!/usr/bin/env bash
# The fleet kit's Prometheus files as Prometheus's own tool reads them: the rules pass `promtool
# check rules` and their unit tests (`promtool test rules`), and the scrape configuration passes
# `promtool check config` with nothing to warn about once its paths point at files that exist,
# its file-based discovery finding each machine of the example targets file, named without the
# port and labelled with its group's labels.
#
#   rules.sh <monitoring directory>
#
# Exit status 0 when every check passed, 1 on a failure, 77 (skipped) where promtool is missing.
# Runs under bash 3.2, as a Mac's.
set -u

DIR=${1:?usage: rules.sh <monitoring directory>}
if ! command -v promtool >/dev/null; then
  echo "rules.sh: skipped: promtool is not installed (scripts/install-deps --test installs prometheus)"
  exit 77
fi
PROM=$(cd "$DIR/prometheus" && pwd)
TMP=$(mktemp -d "${TMPDIR:-/tmp}/dorvik-rules.XXXXXX") || exit 1
trap 'rm -rf "$TMP"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# check NAME COMMAND...: the command succeeds and prints no warning.
check() {
  local name=$1 out rc=0
  shift
  out=$("$@" 2>&1) || rc=$?
  if [ "$rc" != 0 ]; then
    fail "$name: exit status $rc:"$'\n'"$(printf '%s\n' "$out" | head -n 40)"
  elif printf '%s\n' "$out" | grep -qi 'warning'; then
    fail "$name warns:"$'\n'"$(printf '%s\n' "$out" | grep -i warning | head -n 20)"
  else
    echo "ok: $name"
  fi
}

check "promtool check rules" promtool check rules "$PROM/dorvik-rules.yml"
# The tests name the rules file relative to themselves.
check "promtool test rules" sh -c 'cd "$1" && promtool test rules dorvik-rules.test.yml' sh "$PROM"

# The example keeps its files under /etc/prometheus/dorvik: here, under the scratch directory.
mkdir -p "$TMP/dorvik/targets"
cp "$PROM/dorvik-rules.yml" "$TMP/"
cp "$PROM/targets.yml" "$TMP/dorvik/targets/"
: >"$TMP/dorvik/ca.pem"
echo secret >"$TMP/dorvik/password"
sed "s|/etc/prometheus/dorvik/|$TMP/dorvik/|g" "$PROM/prometheus.yml" >"$TMP/prometheus.yml"
grep -v '^ *#' "$TMP/prometheus.yml" | grep -q '/etc/' && fail "prometheus.yml names a path outside /etc/prometheus/dorvik/"
check "promtool check config" promtool check config "$TMP/prometheus.yml"

# It waits out its whole timeout for targets to come; a file gives its own at once.
if out=$(promtool check service-discovery --timeout=3s "$TMP/prometheus.yml" dorvik 2>/dev/null); then
  # Every machine of the targets file, relabelled: "instance" without the port, the group's site.
  for machine in mac-studio.example.net macbook-air-anna.example.net macbook-pro-ben.example.net; do
    printf '%s\n' "$out" | grep -q "\"instance\": \"$machine\"" ||
      fail "service discovery: no target with instance $machine in: $(printf '%s' "$out" | head -c 1500)"
  done
  [ "$(printf '%s\n' "$out" | grep -c '"site": "office"')" -ge 2 ] ||
    fail "service discovery: the office group's label is not on its machines"
  [ "$(printf '%s\n' "$out" | grep -c '"__scheme__": "https"')" -ge 3 ] ||
    fail "service discovery: the targets are not scraped over https"
  [ "$failures" -gt 0 ] || echo "ok: file-based discovery finds the three machines, named without the port"
else
  fail "promtool check service-discovery failed: $(promtool check service-discovery --timeout=3s "$TMP/prometheus.yml" dorvik 2>&1 | tail -5)"
fi

if [ "$failures" -gt 0 ]; then
  echo "rules.sh: $failures failed"
  exit 1
fi
echo "rules.sh: all passed"
