#!/usr/bin/env bash
# The exporter under its unit's sandbox, without systemd: the restrictions the unit names,
# rebuilt from the unit itself with unshare, setpriv and a seccomp filter (seccomp_exec.py), and
# every family of figures still there, each with as many series as outside the sandbox.
#   service_sandbox.sh UNIT_TEMPLATE EXPORTER FAKETOOLS
# What it rebuilds: a user of no account, no capability, no new privileges (DynamicUser,
# CapabilityBoundingSet=, NoNewPrivileges); the file system read only with /proc/sys and /sys
# (ProtectSystem=strict, ProtectKernelTunables, ProtectControlGroups); empty /home, /root and
# /run/user (ProtectHome); a new /tmp (PrivateTmp); a /dev of the pseudo devices alone
# (PrivateDevices); /proc with hidepid or subset=pid where ProtectProc or ProcSubset asks; the
# system call filter with its groups as systemd-analyze lists them, the address families, the
# native ABI, MemoryDenyWriteExecute and RestrictNamespaces. Not rebuilt: PrivateUsers, the
# clock, hostname and kernel-log protections (calls the exporter never makes).
# Two runs of each kind: on this machine's own figures, and under the fake MacBook tools.
# Needs root, unshare, setpriv, python3, cc, curl and systemd-analyze; 77 (skipped) without.
set -euo pipefail
template="$1"
exporter="$2"
faketools="$3"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/../e2e/lib.sh"

for tool in unshare setpriv python3 cc curl systemd-analyze; do
  command -v "$tool" >/dev/null || { echo "service_sandbox: skipped: no $tool"; exit 77; }
done
[[ "$(id -u)" -eq 0 ]] || { echo "service_sandbox: skipped: building the sandbox needs root"; exit 77; }
unshare --mount true 2>/dev/null || { echo "service_sandbox: skipped: no mount namespace may be made here"; exit 77; }

# The unit's value of a key (the last one given), and every value of a repeated key.
unit_value() { sed -n "s/^$1=//p" "$template" | tail -1; }
unit_values() { sed -n "s/^$1=//p" "$template"; }

# A group's system calls, nested groups expanded.
expand_group() {
  local name
  for name in $(systemd-analyze syscall-filter "$1" | grep -v '^ *#' | sed 1d); do
    case "$name" in @*) expand_group "$name" ;; *) echo "$name" ;; esac
  done
}
syscalls() {
  local line word allowed="" denied=""
  while IFS= read -r line; do
    if [[ "$line" == "~"* ]]; then
      for word in ${line#\~}; do denied+=" $word"; done
    else
      for word in $line; do allowed+=" $word"; done
    fi
  done < <(unit_values SystemCallFilter)
  [[ -n "$allowed" ]] || { echo "the unit has no SystemCallFilter allow list" >&2; return 1; }
  comm -23 <(for word in $allowed; do case "$word" in @*) expand_group "$word" ;; *) echo "$word" ;; esac; done | sort -u) \
    <(for word in $denied; do case "$word" in @*) expand_group "$word" ;; *) echo "$word" ;; esac; done | sort -u) |
    paste -sd, -
}
families() {
  local family out=""
  for family in $(unit_value RestrictAddressFamilies); do
    case "$family" in
      AF_UNIX) out+=1, ;; AF_INET) out+=2, ;; AF_INET6) out+=10, ;; AF_NETLINK) out+=16, ;; AF_PACKET) out+=17, ;;
      *) echo "service_sandbox: no number known for $family" >&2; return 1 ;;
    esac
  done
  echo "${out%,}"
}

work="$(mktemp -d)"
pids=()
cleanup() {
  local pid
  for pid in ${pids[@]+"${pids[@]}"}; do kill -KILL "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
# Everything the sandboxed run needs is copied here: the source tree may lie under /root or
# /home, which the sandbox hides.
mkdir -p "$work/kit" "$work/dev"
cp "$exporter" "$work/kit/dorvik-exporter"
cp -R "$faketools" "$work/kit/faketools"
cp "$here/seccomp_exec.py" "$work/kit/"
chmod -R a+rX "$work"

allowed="$(syscalls)"
allowed_families="$(families)"
proc_options=""
case "$(unit_value ProtectProc)" in invisible | noaccess | ptraceable) proc_options+="hidepid=invisible," ;; esac
[[ "$(unit_value ProcSubset)" == pid ]] && proc_options+="subset=pid,"
uid=61234

# sandboxed DIR -- COMMAND...: runs COMMAND in the sandbox, with DIR (under the new /tmp) made
# and given to the service's user; the kit is reached at /tmp/kit. Started in the background
# only: every step execs the next, so that $! is COMMAND itself and a signal to it ends it.
sandboxed() {
  local dir="$1"
  shift 2
  exec unshare --mount --propagation private bash -euc '
    kit=$1 dir=$2 uid=$3 allowed=$4 families=$5 proc=$6 home=$7 tmp=$8 devices=$9
    shift 9
    cd "$kit"  # still reached through the working directory once /tmp is covered
    mount --bind / / && mount -o remount,bind,ro /
    mount --bind /sys /sys && mount -o remount,bind,ro /sys
    mount --bind /proc/sys /proc/sys && mount -o remount,bind,ro /proc/sys
    [ -z "$proc" ] || mount -t proc -o "${proc%,}" proc /proc
    if [ "$home" = yes ]; then
      for d in /home /root /run/user; do [ ! -d $d ] || mount -t tmpfs -o ro,mode=000 tmpfs $d; done
    fi
    if [ "$devices" = yes ]; then
      mount -t tmpfs -o mode=755 tmpfs "$kit/../dev"
      for n in null zero full random urandom tty; do touch "$kit/../dev/$n"; mount --bind /dev/$n "$kit/../dev/$n"; done
      mount -n --move "$kit/../dev" /dev
    fi
    [ "$tmp" = yes ] && mount -t tmpfs -o mode=1777 tmpfs /tmp
    mkdir -p /tmp/kit "$dir"
    mount --no-canonicalize --bind . /tmp/kit
    chown "$uid:$uid" "$dir"
    exec setpriv --reuid="$uid" --regid="$uid" --clear-groups --bounding-set=-all --inh-caps=-all \
      --no-new-privs python3 /tmp/kit/seccomp_exec.py "$allowed" "$families" -- "$@"
  ' sandbox "$work/kit" "$dir" "$uid" "$allowed" "$allowed_families" "$proc_options" \
    "$(unit_value ProtectHome)" "$(unit_value PrivateTmp)" "$(unit_value PrivateDevices)" "$@"
}

failures=0
# scrape NAME PORT PID: the exposition of the second scrape (the first primes the rates).
scrape() {
  local start=$SECONDS
  until curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$2/"; do
    kill -0 "$3" 2>/dev/null && [[ $((SECONDS - start)) -lt 30 ]] || return 1
    sleep 0.1
  done
  curl -s -o /dev/null --max-time 30 "http://127.0.0.1:$2/metrics" &&
    curl -s --max-time 30 "http://127.0.0.1:$2/metrics" >"$work/$1.prom"
}
# run NAME sandboxed|free SCENARIO: the exporter's exposition in $work/NAME.prom.
run() {
  local name="$1" how="$2" scenario="$3" port pid
  local -a env=(env -i HOME=/nonexistent CI=true)
  if [[ "$scenario" == macbook ]]; then
    env+=(PATH=/tmp/kit/faketools:/usr/bin:/bin DORVIK_SCENARIO=macbook DORVIK_E2E_STATE="/tmp/state-$name")
  else
    env+=(PATH=/usr/bin:/bin)
  fi
  port="$(e2e_free_port)"
  if [[ "$how" == sandboxed ]]; then
    sandboxed "/tmp/state-$name" -- "${env[@]}" /tmp/kit/dorvik-exporter --listen "127.0.0.1:$port" \
      >/dev/null 2>"$work/$name.err" </dev/null &
  else
    # Outside, the same paths: the kit bound at /tmp/kit in a namespace of its own.
    unshare --mount --propagation private bash -euc 'mkdir -p /tmp/kit "$1" && mount --bind "$0" /tmp/kit && shift && exec "$@"' \
      "$work/kit" "/tmp/state-$name" "${env[@]}" /tmp/kit/dorvik-exporter --listen "127.0.0.1:$port" \
      >/dev/null 2>"$work/$name.err" </dev/null &
  fi
  pid=$!
  pids+=("$pid")
  if ! scrape "$name" "$port" "$pid"; then
    echo "FAIL: $name: the exporter did not answer: $(head -c 500 "$work/$name.err")"
    failures=$((failures + 1))
  fi
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  # What the signal did not reach would outlive the test, still serving.
  if curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$port/"; then
    echo "FAIL: $name: the exporter still answers after it was stopped"
    failures=$((failures + 1))
  fi
  [[ ! -s "$work/$name.err" ]] || { echo "FAIL: $name: stderr: $(head -c 500 "$work/$name.err")"; failures=$((failures + 1)); }
}
# Each family's number of series.
families_of() { grep -v '^#' "$1" | sed 's/[ {].*//' | sort | uniq -c; }

# The probes that failed in a run's scrape.
failed_probes() { sed -n 's/^dorvik_probe_success{probe="\([a-z_]*\)"} 0$/\1/p' "$1" | sort | tr '\n' ' '; }

for scenario in live macbook; do
  for attempt in 1 2; do
    run "$scenario-free" free "$scenario"
    run "$scenario-sandboxed" sandboxed "$scenario"
    [[ -s "$work/$scenario-free.prom" && -s "$work/$scenario-sandboxed.prom" ]] || continue 2
    if [[ "$scenario" == live ]]; then
      # This machine's figures move between the runs: the families must match, and the busiest
      # processes are still read from every process's /proc.
      difference="$(diff <(families_of "$work/live-free.prom" | awk '{ print $2 }') \
        <(families_of "$work/live-sandboxed.prom" | awk '{ print $2 }'))" || true
      local_count() { sed -n 's/^dorvik_processes \([0-9]*\)$/\1/p' "$1"; }
      outside="$(local_count "$work/live-free.prom")"
      inside="$(local_count "$work/live-sandboxed.prom")"
      [[ -n "$inside" && $((inside * 2)) -ge "${outside:-0}" ]] ||
        difference+=$'\n'"the sandbox sees ${inside:-no} processes, outside $outside: /proc is hidden"
    else
      difference="$(diff <(families_of "$work/macbook-free.prom") <(families_of "$work/macbook-sandboxed.prom"))" || true
    fi
    difference="${difference#$'\n'}"
    # A tool past its deadline on a loaded machine leaves a figure out of one run; what the
    # sandbox breaks is missing again from a second pair of runs.
    if [[ -n "$difference" && $attempt -eq 1 ]]; then
      echo "service_sandbox: $scenario differs (failed probes outside: $(failed_probes "$work/$scenario-free.prom")inside: $(failed_probes "$work/$scenario-sandboxed.prom")); once more"
      continue
    fi
    break
  done
  if [[ -n "$difference" ]]; then
    echo "FAIL: $scenario: the figures differ in the sandbox (< outside, > inside):"
    echo "$difference"
    failures=$((failures + 1))
  else
    echo "ok: $scenario: $(families_of "$work/$scenario-sandboxed.prom" | wc -l) families, $(grep -vc '^#' "$work/$scenario-sandboxed.prom") series in the sandbox as outside"
  fi
done
[[ $failures -eq 0 ]] || exit 1
echo "service_sandbox: every figure is there under the unit's sandbox"
