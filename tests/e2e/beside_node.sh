#!/usr/bin/env bash
# dorvik-exporter on this machine's own figures, beside Debian's node exporter, both scraped
# every second by a real Prometheus that this test starts (all on 127.0.0.1, on ports found
# free at run time). While a load that turns on and off in step with the scrape interval runs
# on one CPU, and a network namespace's veth pair carries a little traffic and is then taken
# away, it checks that:
#
# - each CPU's busy rate over 30 s agrees with node_exporter's within 2 points, and the loaded
#   one reads busy a good part of the time;
# - each disk's and each interface's counters agree with node_exporter's within 1 %;
# - the removed interface's series go stale, and no counter of ours went down (a rate that
#   never happened);
# - promtool check metrics has nothing to say, and every family is in the README's table.
#
#   beside_node.sh <path to dorvik-exporter>
#
# Linux only. Exit status 77 (skipped) without prometheus, promtool or the node exporter
# (scripts/install-deps --test installs them). The veth part needs root and iproute2; without
# them it is skipped and the rest runs.
set -u

BIN=${1:?usage: beside_node.sh <path to dorvik-exporter>}
[ -x "$BIN" ] || { echo "beside_node.sh: $BIN is not an executable" >&2; exit 2; }
BIN=$(cd "$(dirname "$BIN")" && pwd)/$(basename "$BIN")
README=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/README.md
SKIPPED=77

[ "$(uname -s)" = Linux ] || { echo "SKIP: Linux only"; exit $SKIPPED; }
for tool in prometheus promtool prometheus-node-exporter curl jq; do
  command -v "$tool" >/dev/null ||
    { echo "SKIP: $tool is not installed (scripts/install-deps --test installs it)"; exit $SKIPPED; }
done

TMP=$(mktemp -d "${TMPDIR:-/tmp}/dorvik-beside-node.XXXXXX") || exit 2
PIDS=()
NETNS=
VETH=
cleanup() {
  local pid
  for pid in ${PIDS[@]+"${PIDS[@]}"}; do kill -TERM "$pid" 2>/dev/null; done
  for pid in ${PIDS[@]+"${PIDS[@]}"}; do wait "$pid" 2>/dev/null; done
  [ -n "$VETH" ] && ip link del "$VETH" 2>/dev/null
  [ -n "$NETNS" ] && ip netns del "$NETNS" 2>/dev/null
  rm -rf "$TMP"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# The suite's shared helpers: e2e_free_port, e2e_now_ms.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

FAILURES=0
fail() { FAILURES=$((FAILURES + 1)); printf 'FAIL: %s\n' "$*"; }
pass() { printf 'ok: %s\n' "$*"; }

# start <name> <url path> <command ...>: the command on a free port (@PORT@ in it), answering
# at the path; sets PORT.
start() {
  local name=$1 path=$2
  shift 2
  if ! e2e_start_on_free_port "$TMP/$name.out" "http://127.0.0.1:@PORT@$path" "$@"; then
    echo "FAIL: $name did not start: $(tail -5 "$TMP/$name.out")"
    exit 1
  fi
  PORT=$E2E_PORT
  PIDS+=("$E2E_PID")
}

# query <PromQL> [time]: the instant vector (at the time given, else now) as lines of
# "labels value", labels as key=value,...
query() {
  curl -s --max-time 10 -G "http://127.0.0.1:$PROM/api/v1/query" --data-urlencode "query=$1" \
    ${2:+--data-urlencode "time=$2"} |
    jq -r '.data.result[]? | "\(.metric | to_entries | map("\(.key)=\(.value)") | join(",")) \(.value[1])"'
}

# ---- the three programs ---------------------------------------------------------------------

mkdir -p "$TMP/textfile" "$TMP/data"
start node_exporter /metrics prometheus-node-exporter --web.listen-address=127.0.0.1:@PORT@ \
  "--collector.textfile.directory=$TMP/textfile"
NODE=$PORT
# This machine's own tools: the exporter as an operator runs it.
start dorvik-exporter /metrics env -i "PATH=/usr/sbin:/usr/bin:/sbin:/bin" "$BIN" --listen 127.0.0.1:@PORT@
DORVIK=$PORT

# A veth pair whose far end lives in a namespace of its own: traffic of ours, and a device the
# test can take away.
if [ "$(id -u)" = 0 ] && command -v ip >/dev/null; then
  NETNS=dorvik-e2e-$$
  VETH=dvk$$a
  if ip netns add "$NETNS" 2>/dev/null &&
     ip link add "$VETH" type veth peer name "dvk$$b" 2>/dev/null &&
     ip link set "dvk$$b" netns "$NETNS" &&
     ip addr add 10.253.7.1/30 dev "$VETH" && ip link set "$VETH" up &&
     ip -n "$NETNS" addr add 10.253.7.2/30 dev "dvk$$b" && ip -n "$NETNS" link set "dvk$$b" up; then
    ping -c 20 -i 0.05 -W 1 10.253.7.2 >/dev/null 2>&1 || true
  else
    echo "SKIP: no network namespace with a veth pair here; the removal is not checked"
    ip link del "$VETH" 2>/dev/null
    ip netns del "$NETNS" 2>/dev/null
    NETNS=
    VETH=
  fi
fi

# Prometheus scrapes each job at an offset of its own within the interval, drawn from the
# job's labels. node_exporter is scraped as four jobs, at four offsets, and the one whose
# scrapes land nearest to ours is compared: rates over one window then cover nearly the same
# time.
{
  printf 'global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\nscrape_configs:\n'
  printf "  - job_name: dorvik\n    static_configs: [{targets: ['127.0.0.1:%s']}]\n" "$DORVIK"
  for copy in 0 1 2 3; do
    printf "  - job_name: node%s\n    static_configs: [{targets: ['127.0.0.1:%s']}]\n" "$copy" "$NODE"
  done
} >"$TMP/prometheus.yml"
start prometheus /-/ready prometheus "--config.file=$TMP/prometheus.yml" "--storage.tsdb.path=$TMP/data" \
  --web.listen-address=127.0.0.1:@PORT@ --log.level=warn
PROM=$PORT

# ---- one CPU busy for half a second, idle for the next, for 32 s ------------------------------

# A sample taken at each scrape would find this CPU in the same phase every time (all busy or
# all idle, 50 points off); the counters see half of it busy. The two exporters' rates over one
# window, evaluated at one instant, cover spans shifted by the distance between their scrapes:
# the busy time in the slivers at the two ends is all they can differ by, whatever else runs
# on the machine (the load in step with the interval is the same in both). At 0.1 s apart,
# that is at most a third of a point over 30 s; at the worst, 0.5 s, 1.7 points.
# The last CPU this test may run on (a taskset of the caller's is kept).
load_cpu=$(awk '/^Cpus_allowed_list:/ { n = split($2, r, ","); m = split(r[n], e, "-"); print e[m] }' /proc/self/status)
load_end=$((SECONDS + 32))
while [ $SECONDS -lt $load_end ]; do
  timeout 0.5 taskset -c "$load_cpu" sh -c 'while :; do :; done'
  sleep 0.5
done

# ---- CPU: the busy share per CPU over the last 30 s --------------------------------------------

# The node job whose last scrape came nearest to ours, on the circle of the interval.
apart=$(query 'timestamp(up)' | awk -F'[ ,]' '
  { for (i = 1; i < NF; i++) if ($i ~ /^job=/) { job = substr($i, 5) } t[job] = $NF }
  END { for (j in t) if (j != "dorvik" && ("dorvik" in t)) {
          d = (t[j] - t["dorvik"]) * 1000 % 1000; if (d < 0) d += 1000; if (d > 500) d = 1000 - d
          if (chosen == "" || d < best) { best = d; chosen = j } }
        if (chosen != "") printf "%s %d", chosen, best }')
NODE_JOB=${apart%% *}
[ -n "$NODE_JOB" ] || { fail "Prometheus has no up series of node_exporter's"; NODE_JOB=node0; }
busy() { echo "sum by (cpu) (rate($1{mode!=\"idle\"${2-}}[30s]))"; }
at=$(date +%s.%N)
echo "beside_node: scrapes that failed in the window: $(query 'count_over_time(up[30s]) - sum_over_time(up[30s])' "$at" |
  sed 's/.*job=\([a-z0-9]*\).* \(.*\)/\1 \2/' | sort | tr '\n' ' ')"
query "$(busy dorvik_cpu_seconds_total)" "$at" | sort >"$TMP/cpu.dorvik"
query "$(busy node_cpu_seconds_total ",job=\"$NODE_JOB\"")" "$at" | sort >"$TMP/cpu.node"
if [ ! -s "$TMP/cpu.dorvik" ] || [ "$(cut -d' ' -f1 "$TMP/cpu.dorvik")" != "$(cut -d' ' -f1 "$TMP/cpu.node")" ]; then
  fail "the CPUs differ: ours $(cut -d' ' -f1 "$TMP/cpu.dorvik" | tr '\n' ' '), node_exporter's $(cut -d' ' -f1 "$TMP/cpu.node" | tr '\n' ' ')"
else
  worst=$(join "$TMP/cpu.dorvik" "$TMP/cpu.node" |
    awk '{ d = ($2 - $3) * 100; if (d < 0) d = -d; if (d > w) { w = d; at = $1 } } END { printf "%.2f %s", w, at }')
  if awk -v w="${worst%% *}" 'BEGIN { exit !(w <= 2) }'; then
    pass "busy share per CPU within 2 points of node_exporter's (largest difference ${worst%% *} at ${worst#* }; scrapes ${apart#* } ms apart)"
  else
    fail "busy share of ${worst#* } differs by ${worst%% *} points (scrapes ${apart#* } ms apart):"$'\n'"$(join "$TMP/cpu.dorvik" "$TMP/cpu.node")"
  fi
  loaded=$(awk -v c="cpu=$load_cpu" '$1 == c { print $2 }' "$TMP/cpu.dorvik")
  awk -v b="$loaded" 'BEGIN { exit !(b >= 0.3) }' ||
    fail "the loaded CPU $load_cpu reads $loaded busy, expected about half or more"
fi

# ---- disks and interfaces: the counters themselves ---------------------------------------------

# by_device <PromQL>: "device value" lines, sorted.
by_device() {
  curl -s --max-time 10 -G "http://127.0.0.1:$PROM/api/v1/query" --data-urlencode "query=$1" |
    jq -r '.data.result[]? | "\(.metric.device) \(.value[1])"' | sort
}

# compare <what> <our family> <node_exporter's family> <whose>: the devices both list, within
# 1 %. Each disk of ours must be one of node_exporter's (it also lists the memory-backed and
# stacked devices, which count the I/O of the disks beneath them again); each interface of
# node_exporter's must be one of ours (it leaves out loopback).
compare() {
  by_device "$2" >"$TMP/ours"
  by_device "$3" >"$TMP/theirs"
  if [ ! -s "$TMP/ours" ]; then
    fail "$1: $2 has no series"
    return
  fi
  local bad side=1
  [ "$4" = theirs ] && side=2
  bad=$(join -a "$side" "$TMP/ours" "$TMP/theirs" |
    awk -v whose="$4" '{ if (NF < 3) { print $1 " is not in " (whose == "ours" ? "node_exporter'"'"'s" : "ours"); next }
           d = $2 - $3; if (d < 0) d = -d; m = $3 > $2 ? $3 : $2
           if (m > 0 && d / m > 0.01) print $1 " " $2 " against " $3 }')
  if [ -n "$bad" ]; then
    fail "$1 differs from node_exporter's by more than 1 %:"$'\n'"$bad"
  else
    pass "$1: $(join "$TMP/ours" "$TMP/theirs" | wc -l) devices within 1 % of node_exporter's"
  fi
}
# The last value scraped within 3 s, so that one scrape lost on a busy machine leaves
# no family out.
last() { echo "last_over_time($1[3s])"; }
for f in read_bytes written_bytes reads_completed writes_completed read_time_seconds write_time_seconds io_time_seconds; do
  compare "disk $f" "$(last "dorvik_disk_${f}_total")" "$(last "node_disk_${f}_total{job=\"$NODE_JOB\"}")" ours
done
for f in receive_bytes transmit_bytes receive_packets transmit_packets receive_errs transmit_errs receive_drop transmit_drop; do
  compare "network $f" "$(last "dorvik_network_${f}_total")" "$(last "node_network_${f}_total{job=\"$NODE_JOB\"}")" theirs
done

# ---- a device taken away -----------------------------------------------------------------------

if [ -n "$VETH" ]; then
  [ -n "$(query "dorvik_network_transmit_bytes_total{device=\"$VETH\"} > 0")" ] ||
    fail "the veth $VETH has no transmit counter before its removal"
  ip link del "$VETH"
  VETH=
  start_ms=$(e2e_now_ms)
  gone=
  while [ $(($(e2e_now_ms) - start_ms)) -lt 10000 ]; do
    # Over the last two scrapes: one failed scrape, which marks every series stale, is not a removal.
    [ -z "$(query "last_over_time(dorvik_network_receive_bytes_total{device=\"dvk$$a\"}[2s])")" ] &&
      { gone=yes; break; }
    sleep 0.25
  done
  [ -n "$gone" ] && pass "the removed interface's series went stale" ||
    fail "dorvik_network_receive_bytes_total{device=\"dvk$$a\"} still answers 10 s after its removal"
  sleep 3  # more scrapes without it
fi
# A counter that went down is a rate that never happened: none, on any series.
resets=$(query 'sum by (__name__) (resets({job="dorvik", __name__=~"dorvik_.*_total"}[60s])) > 0')
[ -z "$resets" ] && pass "no counter of ours went down" || fail "counters that went down: $resets"

# ---- scrape latency, the exposition's own checks -----------------------------------------------

# The medians of the last 10 s, told and not judged: how long a scrape takes depends on the
# machine (the process list grows with its processes) and on what else runs; bench/exporter
# measures it.
ours=$(query 'quantile_over_time(0.5, scrape_duration_seconds{job="dorvik"}[10s])' | awk '{ print $2 }')
theirs=$(query "quantile_over_time(0.5, scrape_duration_seconds{job=\"$NODE_JOB\"}[10s])" | awk '{ print $2 }')
echo "beside_node: a scrape takes ${ours:-?} s, node_exporter's ${theirs:-?} s (medians)"

curl -s --max-time 10 "http://127.0.0.1:$DORVIK/metrics" >"$TMP/metrics"
lint=$(promtool check metrics <"$TMP/metrics" 2>&1) && [ -z "$lint" ] && pass "promtool check metrics is clean" ||
  fail "promtool check metrics: $lint"
missing=
for family in $(sed -n 's/^# TYPE \([^ ]*\) .*/\1/p' "$TMP/metrics"); do
  grep -q "\`$family\`" "$README" || missing="$missing $family"
done
[ -z "$missing" ] && pass "every family is in the README's table" || fail "families the README does not list:$missing"

echo "beside_node: $FAILURES failures"
[ "$FAILURES" -eq 0 ]
