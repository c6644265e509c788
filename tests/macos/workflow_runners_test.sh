#!/usr/bin/env bash
# The workflows name only runner images GitHub still hosts: a job on a retired label waits for
# a machine that never comes, and the one check on a real Mac then silently stops running.
# Each workflow is searched for the retired labels below (add a label here when GitHub retires
# it), outside comments; then a copy of the macOS workflow with its first image put back to a
# retired one must be refused, so that the search is known to see the matrix.
#   workflow_runners_test.sh [WORKFLOW_DIR]   default: the tree's .github/workflows
# Keeps to bash 3.2 and BSD tools, as a Mac runs it.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
workflows="${1:-$here/../../.github/workflows}"

retired="ubuntu-16.04 ubuntu-18.04 ubuntu-20.04
windows-2016 windows-2019
macos-10.13 macos-10.14 macos-10.15 macos-11 macos-12 macos-12-large
macos-13 macos-13-large macos-13-xlarge
macos-14 macos-14-large macos-14-xlarge"

# Prints "FILE:LINE: LABEL" for each retired label FILE names; a label is a whole word, so
# macos-14 is not found in macos-14.5 nor in a longer name.
retired_in() {
  local file="$1" label
  for label in $retired; do
    grep -nE "(^|[^A-Za-z0-9._-])${label//./\\.}([^A-Za-z0-9._-]|$)" "$file" |
      grep -vE '^[0-9]+:[[:space:]]*#' | sed "s|^\\([0-9]*\\):.*|$(basename "$file"):\\1: $label|" || true
  done
}

found=0
checked=0
for file in "$workflows"/*.yml "$workflows"/*.yaml; do
  [[ -f "$file" ]] || continue
  checked=$((checked + 1))
  hits="$(retired_in "$file")"
  if [[ -n "$hits" ]]; then
    echo "$hits" | sed 's/$/ is a retired runner image/'
    found=1
  fi
done
if [[ $checked -eq 0 ]]; then
  echo "workflow-runners: no workflow in $workflows" >&2
  exit 1
fi
if [[ $found -ne 0 ]]; then
  echo "workflow-runners: a workflow names a retired runner image; move it to a current one" >&2
  exit 1
fi
echo "ok   $checked workflows name no retired runner image"

# The search itself, on the macOS workflow with its first current image swapped for a retired one.
mac="$workflows/macos.yml"
if [[ -f "$mac" ]]; then
  work="$(mktemp -d "${TMPDIR:-/tmp}/dorvik-runners.XXXXXX")"
  trap 'rm -rf "$work"' EXIT
  sed 's/macos-15/macos-14/' "$mac" >"$work/macos.yml"
  if cmp -s "$mac" "$work/macos.yml"; then
    echo "FAIL the macOS workflow names no macos-15 image to swap for a retired one" >&2
    exit 1
  fi
  hits="$(retired_in "$work/macos.yml")"
  if [[ "$hits" != *": macos-14" ]]; then
    echo "FAIL macos-14 in the macOS workflow's matrix was not found: '$hits'" >&2
    exit 1
  fi
  echo "ok   macos-14 put back into the macOS workflow is found ($hits)"
fi
