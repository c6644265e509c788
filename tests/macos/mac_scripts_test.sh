#!/usr/bin/env bash
# The scripts a Mac runs, run on their macOS paths under bash 3.2 (macOS's /bin/bash, the only
# bash on a stock Mac and on a hosted macOS runner), then the macOS workflow's own path as a dry
# run. Stand-ins for uname, sw_vers and brew make each script take its Darwin branch; stand-ins
# for cmake and ctest take the build and the unit tests, which only a Mac can run (the
# compile and link of scripts/check-macos stand in for them); every `bash` the scripts start is
# bash 3.2 too. A step fails on its exit status and on any error bash itself reports
# ("SCRIPT: line N: ..."), which a `|| true` would otherwise hide.
#   mac_scripts_test.sh [BUILD_DIR]   BUILD_DIR: a Linux build of the programs, for the smoke run,
#                                     the snapshot step and the install check (left out without)
#   DORVIK_MAC_TREE                   the tree whose scripts are run (default: this one)
#   DORVIK_BASH32                     bash 3.2 (default: ../shared/tools/bash-3.2 beside the project)
# Exits 77, reported as skipped, where ../shared/tools/bash-3.2 is not present (a user's own
# machine): nothing here then says the scripts keep to bash 3.2.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
tree="$(cd "${DORVIK_MAC_TREE:-$root}" && pwd)"
build="${1:-}"
[[ -z "$build" ]] || build="$(cd "$build" && pwd)"

bash32="${DORVIK_BASH32:-$root/../shared/tools/bash-3.2}"
if [[ ! -x "$bash32" ]] || ! "$bash32" -c 'exit 0' 2>/dev/null; then
  echo "mac-scripts: skipped: no bash 3.2 at $bash32, so nothing checks the scripts against it"
  exit 77
fi
[[ "$("$bash32" -c 'echo "${BASH_VERSINFO[0]}.${BASH_VERSINFO[1]}"')" == 3.2 ]] || {
  echo "mac-scripts: $bash32 is not bash 3.2" >&2
  exit 1
}

work="$(mktemp -d "${TMPDIR:-/tmp}/dorvik-mac-scripts.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# The Mac's PATH: this machine's commands less those a Mac does not have, so that a script
# reaching for one fails as it would there; bash and sh are bash 3.2, as on a Mac.
macbin="$work/macbin"
mkdir -p "$macbin"
IFS=: read -r -a path_dirs <<<"$PATH"
for dir in "${path_dirs[@]}"; do
  [[ -d "$dir" ]] || continue
  for cmd in "$dir"/*; do
    name="${cmd##*/}"
    [[ -x "$cmd" && ! -e "$macbin/$name" ]] || continue
    case "$name" in
      nproc | setarch | taskset | timeout | apt | apt-get | apt-cache | dpkg | dpkg-* | sudo | bash | sh) ;;
      *) ln -s "$cmd" "$macbin/$name" ;;
    esac
  done
done
ln -s "$bash32" "$macbin/bash"
ln -s "$bash32" "$macbin/sh"
real_cmake="$(command -v cmake)"

# The stand-ins, ahead of it. Each records how it was called in $STUB_LOG.
stubs="$work/stubs"
mkdir -p "$stubs"
stub() {
  local name="$1" body="$2"
  printf '#!/bin/sh\necho "%s $*" >>"$STUB_LOG"\n%s\n' "$name" "$body" >"$stubs/$name"
  chmod +x "$stubs/$name"
}
stub uname 'case "$1" in -m) echo arm64 ;; -r) echo 23.5.0 ;; *) echo Darwin ;; esac'
stub sw_vers 'case "$1" in -productVersion) echo 14.5 ;; *) printf "ProductName:\tmacOS\nProductVersion:\t14.5\n" ;; esac'
# brew: every formula installed but those in STUB_BREW_MISSING.
stub brew 'case "$1" in
  list) for f in $STUB_BREW_MISSING; do [ "$f" = "$3" ] && exit 1; done; exit 0 ;;
  --prefix) echo /opt/homebrew ;;
esac
exit 0'
# cmake configures and builds nothing (a Mac's build), but installs a real build for the
# install check.
stub cmake "case \"\$1\" in
  --install) exec '$real_cmake' \"\$@\" ;;
  --preset) mkdir -p \"build/\$2\" ;;
esac"
stub ctest 'echo "100% tests passed, 0 tests failed out of 3"'
# Apple's clang++, as on a hosted runner: it compiles, but brings no libFuzzer, so the fuzz
# smoke run is skipped there.
stub clang++ 'for a in "$@"; do
  case "$a" in -fsanitize=*fuzzer*)
    echo "clang++: error: unsupported option '"'"'-fsanitize=fuzzer'"'"' for target '"'"'arm64-apple-darwin23.5.0'"'"'" >&2
    exit 1 ;;
  esac
done
out=""; prev=""
for a in "$@"; do [ "$prev" = "-o" ] && out="$a"; prev="$a"; done
[ -z "$out" ] || { printf "#!/bin/sh\nexit 0\n" >"$out"; chmod +x "$out"; }'

# A scratch copy of the scripts, so that nothing they do touches a real build; a fake
# dashboard for scripts/run.
copy="$work/tree"
mkdir -p "$copy/tests" "$copy/build/run"
cp -R "$tree/scripts" "$copy/scripts"
cp -R "$tree/tests/install" "$copy/tests/install"
cp -R "$tree/tests/e2e" "$copy/tests/e2e"
cp "$tree/CMakePresets.json" "$copy/"
printf '#!/bin/sh\necho "the dashboard started: $*"\n' >"$copy/build/run/dorvik-status"
chmod +x "$copy/build/run/dorvik-status"

failures=0
step_env=()  # variables set for the step's command alone
# step NAME EXPECTED-IN-OUTPUT COMMAND...: runs the command under bash 3.2 on the Mac's PATH,
# in the copy.
step() {
  local name="$1" expect="$2"
  shift 2
  local log="$work/$(echo "$name" | tr -c 'A-Za-z0-9\n' '_').log" rc=0
  : >"$work/stub.log"
  (cd "$copy" && env ${step_env[@]+"${step_env[@]}"} PATH="$stubs:$macbin" STUB_LOG="$work/stub.log" \
    "$bash32" "$@") >"$log" 2>&1 </dev/null || rc=$?
  cat "$work/stub.log" >>"$log"
  local complaint
  complaint="$(grep -E ': line [0-9]+: ' "$log" | head -3 || true)"
  if [[ $rc -ne 0 || -n "$complaint" ]] || ! grep -qF -- "$expect" "$log"; then
    echo "FAIL $name (exit $rc)${complaint:+; bash 3.2 said: $complaint}"
    tail -n 15 "$log" | sed 's/^/    /'
    failures=$((failures + 1))
    return 0
  fi
  echo "ok   $name"
}

# Each script's macOS path.
step "install-deps, all there" "brew list --formula fmt" scripts/install-deps
STUB_BREW_MISSING="fmt" step "install-deps, fmt missing" "brew install fmt" scripts/install-deps
STUB_BREW_MISSING="fmt tmux" step "install-deps --test, two missing" "brew install fmt tmux" scripts/install-deps --test
step "run" "the dashboard started" scripts/run
step "run builds the three programs" "--target dorvik-status dorvik-snapshot dorvik-exporter" scripts/run
step "check-macos" "skipped on macOS" scripts/check-macos
step "fuzz-smoke" "fuzz-smoke: skipped (clang++ cannot link libFuzzer" scripts/fuzz-smoke

# The workflow's path: the test suite, the dashboard in tmux, one snapshot.
step "workflow: scripts/test on a Mac" "check-macos: ok" scripts/test
if [[ -n "$build" ]] && command -v tmux >/dev/null; then
  DORVIK_SMOKE_SECONDS=1 step "workflow: scripts/smoke (this machine's build)" "quit on q with status 0" \
    scripts/smoke "$build/dorvik-status"
  step "workflow: one snapshot (this machine's build)" "snapshot ok" -e -o pipefail -c \
    "'$build/dorvik-snapshot' >'$work/snapshot.json' && jq -e '.Hardware' '$work/snapshot.json' >/dev/null && echo snapshot ok"
  # The install check with the arguments and the environment the build registers it with.
  registered="$(cd "$build" && ctest --show-only=json-v1 2>/dev/null | jq -c '.tests[] | select(.name == "install")' || true)"
  if [[ -n "$registered" ]]; then
    mapfile -t install_args < <(jq -r '.command[2:][]' <<<"$registered")
    mapfile -t step_env < <(jq -r '.properties[]? | select(.name == "ENVIRONMENT") | .value[]' <<<"$registered")
    step "install check" "pages lint clean" tests/install/check.sh "${install_args[@]}"
    step_env=()
  else
    echo "FAIL install check: $build registers no install test"
    failures=$((failures + 1))
  fi
  # The other script tests a Mac registers, where promtool is installed.
  if command -v promtool >/dev/null; then
    step "promtool check" "ok: live:" tests/e2e/promtool.sh "$build/dorvik-snapshot"
    step "fleet rules and scrape configuration" "rules.sh: all passed" tests/e2e/rules.sh "$tree/monitoring"
  fi
else
  echo "--   scripts/smoke, the snapshot and the install check: no build given or no tmux, not run"
fi

echo "mac-scripts: only a Mac runs the build and the unit tests of each preset (the compile and link"
echo "  of scripts/check-macos stand in for them), and the dashboard and snapshot on a Mac's own figures"
echo "  (here they ran on this machine's Linux build)"
if [[ $failures -gt 0 ]]; then
  echo "mac-scripts: $failures steps failed under bash 3.2" >&2
  exit 1
fi
echo "mac-scripts: every step passed under bash 3.2"
