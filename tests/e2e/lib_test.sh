#!/usr/bin/env bash
# Checks of lib.sh's /proc readings, without tmux or a dashboard: a status text that lacks a
# figure is a failed sample, never a 0; a reading that comes whole on a later try is taken.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

failures=0
check() {  # check <what> <got> <want>
  if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAIL: $1: got '$2', want '$3'"; failures=$((failures + 1)); fi
}

status_with() {  # a /proc/PID/status text with the given lines between the usual ones
  printf 'Name:\tdorvik-status\nState:\tS (sleeping)\nVmPeak:\t  412340 kB\nVmSize:\t  412340 kB\n'
  printf '%s\n' "$@"
  printf 'VmSwap:\t       0 kB\nvoluntary_ctxt_switches:\t812\n'
}
whole=$(status_with $'VmRSS:\t    6104 kB' $'Threads:\t14')

# Figures of one status text: a line cut where a regenerated piece began, or a figure
# missing or garbled, gives no figures at all.
while IFS='|' read -r what text want; do
  got=$(e2e_status_figures "$(printf '%b' "$text")") || got=failed
  check "status figures: $what" "$got" "$want"
done <<'EOF'
whole|Name:\tx\nVmRSS:\t    6104 kB\nThreads:\t14\n|6104 14
no VmRSS line|Name:\tx\nVmHWM:\t    6200 kB\nThreads:\t14\n|failed
VmRSS cut at the front|Name:\tx\nRSS:\t    6104 kB\nThreads:\t14\n|failed
VmRSS without a number|Name:\tx\nVmRSS:\t kB\nThreads:\t14\n|failed
no Threads line|Name:\tx\nVmRSS:\t    6104 kB\n|failed
Threads garbled|Name:\tx\nVmRSS:\t    6104 kB\nThreads:\t1x4\n|failed
EOF

# The status readings come from a stand-in for /proc/PID/status; descriptors and children
# are this shell's own.
readings=()
e2e_proc_read() {
  E2E_PROC=${readings[0]-}
  [ ${#readings[@]} -gt 1 ] && readings=("${readings[@]:1}")
  return 0
}

readings=("$(status_with $'Threads:\t14')")
out=$(e2e_sample $$)
check "a status lacking VmRSS in every reading fails the sample" "$?" 2
case $out in *"lacked VmRSS or Threads"*) got=reason ;; *) got=$out ;; esac
check "the failed sample says why" "$got" reason
out=$(e2e_idle_sample $$ 200)
check "the idle reading fails with it" "$?" 1
case $out in "a failed sample: "*) got=reason ;; *) got=$out ;; esac
check "the idle reading says why" "$got" reason

readings=("$(status_with $'RSS:\t    6104 kB' $'Threads:\t14')" "$(status_with $'Threads:\t14')" "$whole")
out=$(e2e_sample $$) || out="failed $?"
check "a reading whole on the third try is taken" "${out%% *}" 6104
set -- $out
check "its threads" "${3-}" 14
[ "${2-0}" -ge 3 ] && got=yes || got="no (${2-})"
check "its descriptors include the standard three" "$got" yes

unset -f e2e_proc_read
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# The live reading of this shell, and one of a process that is gone.
out=$(e2e_sample $$) || out="failed $?"
set -- $out
[ "${1-0}" -gt 0 ] && [ "${3-0}" -ge 1 ] && got=yes || got="no ($out)"
check "a live sample has resident memory and a thread" "$got" yes
# Stat files held open count apart from the other descriptors.
set -- $(e2e_sample $$)
before_fds=${2-} before_stat=${6-}
exec 6</proc/2/schedstat 7</proc/$$/stat 8</proc/1/stat 9</dev/null
set -- $(e2e_sample $$)
exec 6<&- 7<&- 8<&- 9<&-
check "kept stat and schedstat files are counted apart" "$((${6-0} - before_stat)) $((${2-0} - before_fds))" "3 1"
sleep 0 &
gone=$!
wait "$gone"
e2e_sample "$gone" >/dev/null
check "a process that is gone gives status 1" "$?" 1
out=$(e2e_idle_sample "$gone" 200)
check "and its idle reading says so" "$out" "the dashboard ($gone) is gone"

[ "$failures" -eq 0 ] && { echo "lib_test: all passed"; exit 0; }
echo "lib_test: $failures failed"
exit 1
