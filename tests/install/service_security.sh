#!/usr/bin/env bash
# The exporter's systemd unit as systemd itself reads it, without a running systemd:
# `systemd-analyze verify` has nothing to say about it (an unknown or misspelt key is only a
# warning there, and would leave the sandbox weaker than it reads), and `systemd-analyze
# security --offline=yes` rates its exposure at 2.0 or below.
#   service_security.sh UNIT_TEMPLATE EXPORTER
# Exit status 77 (skipped) where systemd-analyze is missing or too old for --offline (systemd 250).
set -euo pipefail
template="$1"
exporter="$2"

if ! command -v systemd-analyze >/dev/null; then
  echo "service_security: skipped: no systemd-analyze (scripts/install-deps --test installs systemd)"
  exit 77
fi
if ! systemd-analyze --help 2>/dev/null | grep -q -- '--offline'; then
  echo "service_security: skipped: this systemd-analyze has no --offline ($(systemd-analyze --version | head -1))"
  exit 77
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
unit="$work/dorvik-exporter.service"
sed "s|@DORVIK_EXPORTER_PATH@|$exporter|g" "$template" >"$unit"
failures=0

# verify checks the program named by ExecStart exists, so the unit names the built one.
verify="$(systemd-analyze verify --man=no "$unit" 2>&1)" || { echo "FAIL: systemd-analyze verify: $verify"; failures=$((failures + 1)); }
if [[ -n "$verify" ]]; then
  echo "FAIL: systemd-analyze verify warns: $verify"
  failures=$((failures + 1))
fi

# --threshold counts tenths: 20 is an exposure of 2.0.
rc=0
report="$(systemd-analyze security --offline=yes --threshold=20 "$unit" 2>&1)" || rc=$?
exposure="$(sed -n 's/.*Overall exposure level for dorvik-exporter\.service: \([0-9.]*\).*/\1/p' <<<"$report")"
if [[ -z "$exposure" ]]; then
  echo "FAIL: systemd-analyze security gave no exposure level: $(tail -5 <<<"$report")"
  failures=$((failures + 1))
elif [[ $rc -ne 0 ]]; then
  echo "FAIL: exposure $exposure is over 2.0; what it holds against the unit:"
  grep '✗' <<<"$report" || true
  failures=$((failures + 1))
fi

[[ $failures -eq 0 ]] || exit 1
echo "service_security: verify clean, exposure $exposure (at most 2.0)"
