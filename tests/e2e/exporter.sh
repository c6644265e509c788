#!/usr/bin/env bash
# End-to-end suite of dorvik-exporter: the program under the fake MacBook tools, scraped by
# curl, by a real Prometheus server, and by hostile clients. Everything listens on 127.0.0.1
# only, on ports found free at run time; every loop is bounded in count and time.
#
#   exporter.sh <path to dorvik-exporter> [test ...]
#
# Tests: cli http timeout signals prometheus hostile hostile_table tls. Without names all of them run, in
# parallel. The prometheus test needs the Debian package prometheus (scripts/install-deps
# --test installs it); without it that test is skipped, and the suite exits 77 when nothing
# else ran. E2E_CHILD_ENV="NAME=value ..." adds to every exporter's environment.
set -u

BIN=${1:?usage: exporter.sh <path to dorvik-exporter> [test ...]}
shift
if [ ! -x "$BIN" ]; then
  echo "exporter.sh: $BIN is not an executable" >&2
  exit 2
fi
X_BIN=$(cd "$(dirname "$BIN")" && pwd)/$(basename "$BIN")

. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
E2E_SWITCHABLE=$E2E_HOSTILE/switchable

command -v curl >/dev/null || { echo "exporter.sh: curl is not installed (scripts/install-deps --test installs it)" >&2; exit 2; }

ALL=(cli http timeout signals prometheus hostile hostile_table tls)
if [ $# -gt 0 ]; then TESTS=("$@"); else TESTS=("${ALL[@]}"); fi

X_SKIPPED=77

# ---- helpers ----------------------------------------------------------------------------------

# A port nothing listens on now (lib.sh). The exporter started on it may still lose a race for
# it; x_start then tries another.
x_free_port() { e2e_free_port; }

# x_start <name> [NAME=value ...]: starts the exporter on a free port of 127.0.0.1 under the
# fake MacBook tools, with the arguments in the array X_ARGS (if set) after --listen, waits
# until it answers, and sets X_PID and X_PORT. Its output goes to
# $E2E_TMP/<name>/out and err; its tools log to $E2E_TMP/<name>/state.
x_start() {
  local name=$1 dir=$E2E_TMP/$1 try
  shift
  mkdir -p "$dir/state"
  local -a extra=()
  read -r -a extra <<<"${E2E_CHILD_ENV-}"
  X_PID=
  X_PORT=
  for try in 1 2 3 4 5; do
    X_PORT=$(x_free_port) || { e2e_fail "$name: no free port found"; return 1; }
    env -i "HOME=$E2E_TMP" "PATH=$E2E_FAKETOOLS:/usr/bin:/bin" DORVIK_SCENARIO=macbook CI=true \
      "DORVIK_E2E_MARK=$(e2e_mark "$name")" "DORVIK_E2E_STATE=$dir/state" "${extra[@]}" "$@" \
      "$X_BIN" --listen "127.0.0.1:$X_PORT" ${X_ARGS[@]+"${X_ARGS[@]}"} >"$dir/out" 2>"$dir/err" </dev/null &
    X_PID=$!
    echo "$X_PID" >>"$E2E_TMP/started"
    if x_wait_ready "$X_PORT" "$X_PID"; then
      return 0
    fi
    wait "$X_PID" 2>/dev/null
    grep -q 'in use' "$dir/err" || break
  done
  e2e_fail "$name: the exporter did not start: $(head -c 500 "$dir/err")"
  return 1
}

# x_wait_ready <port> <pid>: the index page answers, while the process lives.
x_wait_ready() {
  local start
  start=$(e2e_now_ms)
  while [ $(($(e2e_now_ms) - start)) -lt "$E2E_WAIT_START" ]; do
    e2e_alive "$2" || return 1
    curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$1/" && return 0
    sleep 0.05
  done
  return 1
}

# x_stop <name> <pid>: SIGTERM; exit status 0 within the wait, and no tool of it left.
x_stop() {
  local name=$1 pid=$2 rc=0
  kill -TERM "$pid" 2>/dev/null
  local start
  start=$(e2e_now_ms)
  while e2e_alive "$pid" && [ $(($(e2e_now_ms) - start)) -lt "$E2E_WAIT_EXIT" ]; do sleep 0.05; done
  if e2e_alive "$pid"; then
    e2e_fail "$name: still running $E2E_WAIT_EXIT ms after SIGTERM"
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 1
  fi
  wait "$pid" 2>/dev/null || rc=$?
  [ "$rc" = 0 ] || { e2e_fail "$name: exit status $rc after SIGTERM, expected 0"; return 1; }
  sleep 0.2
  local left
  left=$(e2e_marked_procs "$name")
  [ -z "$left" ] || { e2e_fail "$name: processes left after SIGTERM:"$'\n'"$left"; return 1; }
  return 0
}

# x_get <port> <path> [curl options...]: status line and headers, a blank line, the body.
x_get() {
  local port=$1 path=$2
  shift 2
  curl -s -i --max-time 30 "$@" "http://127.0.0.1:$port$path" | tr -d '\r'
}

x_status() { head -1 <<<"$1" | cut -d' ' -f2; }

# x_context_switches <pid>: the context switches of all its threads so far.
x_context_switches() {
  cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^(voluntary|nonvoluntary)_ctxt_switches:/ { n += $2 } END { print n }'
}

# ---- the command line -------------------------------------------------------------------------

x_cli() {
  local s=cli dir=$E2E_TMP/cli ok=0 rc
  mkdir -p "$dir"
  "$X_BIN" --help >"$dir/out" 2>"$dir/err"
  rc=$?
  [ "$rc" = 0 ] && grep -q -- '--listen HOST:PORT' "$dir/out" && [ ! -s "$dir/err" ] ||
    { e2e_fail "$s: --help: status $rc, stdout '$(head -c 300 "$dir/out")', stderr '$(cat "$dir/err")'"; ok=1; }
  "$X_BIN" --version >"$dir/out" 2>"$dir/err"
  rc=$?
  [ "$rc" = 0 ] && grep -Eq '^dorvik-exporter [0-9]+\.[0-9]+\.[0-9]+$' "$dir/out" ||
    { e2e_fail "$s: --version: status $rc, '$(cat "$dir/out")'"; ok=1; }

  # One line on standard error, nothing on standard output, status 2.
  local port
  port=$(x_free_port)
  local bad
  for bad in "--bogus" "--listen" "--listen 10.1:$port" "--listen 127.0.0.1:0" "--listen [::1:$port"; do
    # shellcheck disable=SC2086
    timeout 10 "$X_BIN" $bad >"$dir/out" 2>"$dir/err" </dev/null
    rc=$?
    if [ "$rc" != 2 ] || [ -s "$dir/out" ] || [ "$(wc -l <"$dir/err")" != 1 ]; then
      e2e_fail "$s: '$bad': status $rc, stdout '$(head -c 200 "$dir/out")', stderr '$(cat "$dir/err")'"
      ok=1
    fi
  done
  # A port in use, whether by another exporter or anything else.
  x_start cli || return 1
  timeout 10 "$X_BIN" --listen "127.0.0.1:$X_PORT" >"$dir/out" 2>"$dir/err" </dev/null
  rc=$?
  if [ "$rc" != 2 ] || [ -s "$dir/out" ] || [ "$(wc -l <"$dir/err")" != 1 ] ||
    ! grep -q "cannot listen on 127.0.0.1:$X_PORT: Address already in use" "$dir/err"; then
    e2e_fail "$s: port in use: status $rc, stderr '$(cat "$dir/err")'"
    ok=1
  fi
  # An address of no interface here.
  timeout 10 "$X_BIN" --listen "192.0.2.1:$X_PORT" >"$dir/out" 2>"$dir/err" </dev/null
  rc=$?
  [ "$rc" = 2 ] && [ "$(wc -l <"$dir/err")" = 1 ] ||
    { e2e_fail "$s: an address not on this machine: status $rc, stderr '$(cat "$dir/err")'"; ok=1; }
  x_stop cli "$X_PID" || ok=1
  return $ok
}

# ---- what it serves ---------------------------------------------------------------------------

x_http() {
  local s=http ok=0 got
  x_start $s || return 1
  local port=$X_PORT pid=$X_PID
  got=$(x_get "$port" /metrics)
  [ "$(x_status "$got")" = 200 ] || { e2e_fail "$s: GET /metrics: $(head -c 300 <<<"$got")"; ok=1; }
  grep -qx 'Content-Type: text/plain; version=0.0.4; charset=utf-8' <<<"$got" ||
    { e2e_fail "$s: GET /metrics content type: $(grep -i '^content-type' <<<"$got")"; ok=1; }
  # The fake MacBook's battery, as the exposition has it.
  grep -qx 'dorvik_battery_cycles{battery="0"} 123' <<<"$got" ||
    { e2e_fail "$s: no battery cycles of the fake MacBook in: $(head -c 2000 <<<"$got")"; ok=1; }
  # The duration of this scrape's own cycle, which waits for no CPU sample: more than nothing
  # (the fake tools are shell scripts), less than the scrape's 10 s.
  awk '$1 == "dorvik_collect_duration_seconds" { found = 1; ok = $2 > 0 && $2 < 10 } END { exit !(found && ok) }' \
    <<<"$got" || { e2e_fail "$s: collect duration: $(grep collect_duration <<<"$got")"; ok=1; }
  # The HTTP server's counts come with every cycle, every outcome from the start.
  [ "$(grep -c '^dorvik_exporter_requests_total{outcome="[a-z_]*"} [0-9]' <<<"$got")" = 5 ] ||
    { e2e_fail "$s: request counts: $(grep requests_total <<<"$got")"; ok=1; }

  # The exposition as Prometheus's own linter reads it: no error, no warning.
  if command -v promtool >/dev/null; then
    local lint
    lint=$(curl -s --max-time 30 "http://127.0.0.1:$port/metrics" | promtool check metrics 2>&1) ||
      { e2e_fail "$s: promtool check metrics: $lint"; ok=1; }
    [ -z "$lint" ] || { e2e_fail "$s: promtool check metrics warns: $lint"; ok=1; }
  fi

  got=$(x_get "$port" /metrics -I)
  [ "$(x_status "$got")" = 200 ] && [ "$(sed -n '/^$/,$p' <<<"$got" | grep -c .)" = 0 ] ||
    { e2e_fail "$s: HEAD /metrics: $(head -c 300 <<<"$got")"; ok=1; }
  got=$(x_get "$port" /)
  [ "$(x_status "$got")" = 200 ] && grep -q 'href="/metrics"' <<<"$got" ||
    { e2e_fail "$s: GET /: $(head -c 300 <<<"$got")"; ok=1; }
  got=$(x_get "$port" / -I)
  [ "$(x_status "$got")" = 200 ] || { e2e_fail "$s: HEAD /: $(head -c 300 <<<"$got")"; ok=1; }

  # Idle between scrapes: no thread of it wakes, not once in three seconds.
  sleep 0.5
  local before after
  before=$(x_context_switches "$pid")
  sleep 3
  after=$(x_context_switches "$pid")
  [ -n "$before" ] && [ "$before" = "$after" ] ||
    { e2e_fail "$s: idle for 3 s, its threads switched context $before, then $after times"; ok=1; }

  local path method
  for path in /missing /metrics/ /index.html "/%2e%2e/metrics" /favicon.ico; do
    got=$(x_get "$port" "$path" --path-as-is)
    [ "$(x_status "$got")" = 404 ] || { e2e_fail "$s: GET $path: $(head -1 <<<"$got")"; ok=1; }
  done
  for method in POST PUT DELETE OPTIONS PATCH; do
    got=$(x_get "$port" /metrics -X "$method")
    [ "$(x_status "$got")" = 405 ] && grep -qx 'Allow: GET, HEAD' <<<"$got" ||
      { e2e_fail "$s: $method /metrics: $(head -c 300 <<<"$got")"; ok=1; }
  done
  x_stop $s "$pid" || ok=1
  return $ok
}

# ---- a cycle longer than the scrape may wait -----------------------------------------------------

x_timeout() {
  local s=timeout ok=0 got state=$E2E_TMP/timeout/state
  mkdir -p "$state"
  # The first cycle's hardware report hangs until its 3 s deadline. Without the Mac's display
  # report the GPU probe runs nvidia-smi on every cycle, and it hangs too.
  touch "$state/slow-profiler" "$state/gpu-fail" "$state/slow-nvidia"
  x_start $s "PATH=$E2E_SWITCHABLE:$E2E_FAKETOOLS:/usr/bin:/bin" || return 1
  local port=$X_PORT pid=$X_PID start took
  start=$(e2e_now_ms)
  got=$(x_get "$port" /metrics -H 'X-Prometheus-Scrape-Timeout-Seconds: 1')
  took=$(($(e2e_now_ms) - start))
  [ "$(x_status "$got")" = 503 ] || { e2e_fail "$s: a scrape whose cycle overran its timeout: $(head -c 300 <<<"$got")"; ok=1; }
  # The answer comes before Prometheus would give up: its timeout less the offset.
  [ "$took" -lt 950 ] || { e2e_fail "$s: the scrape with a 1 s timeout took $took ms"; ok=1; }
  # The cycle goes on without its scrape and ends the hung tool at the tool's deadline.
  local hung
  if e2e_wait_file "$state/system_profiler.pid" "$E2E_WAIT_START"; then
    rm -f "$state/slow-profiler"
    hung=$(cat "$state/system_profiler.pid")
    start=$(e2e_now_ms)
    while e2e_alive "$hung" && [ $(($(e2e_now_ms) - start)) -lt "$E2E_WAIT_CYCLE" ]; do sleep 0.1; done
    e2e_alive "$hung" && { e2e_fail "$s: the hung system_profiler ($hung) still runs after the cycle's deadline"; ok=1; }
  else
    rm -f "$state/slow-profiler"
    e2e_fail "$s: system_profiler never ran"
    ok=1
  fi
  got=$(x_get "$port" /metrics)
  [ "$(x_status "$got")" = 200 ] || { e2e_fail "$s: the scrape after: $(head -c 300 <<<"$got")"; ok=1; }

  # nvidia-smi hung in that first cycle too: it was ended at its deadline and is not started
  # again on the next scrapes, whose GPU probe says it failed.
  if [ -e "$state/nvidia-smi.pid" ]; then
    hung=$(cat "$state/nvidia-smi.pid")
    rm -f "$state/nvidia-smi.pid"
    e2e_alive "$hung" && { e2e_fail "$s: the hung nvidia-smi ($hung) still runs after its deadline"; ok=1; }
    local i
    for i in 1 2; do
      got=$(x_get "$port" /metrics)
      [ "$(x_status "$got")" = 200 ] && grep -qx 'dorvik_probe_success{probe="gpu"} 0' <<<"$got" ||
        { e2e_fail "$s: scrape $i after nvidia-smi hung: $(grep -E '^(HTTP|dorvik_probe_success.*gpu)' <<<"$got")"; ok=1; }
    done
    [ ! -e "$state/nvidia-smi.pid" ] || { e2e_fail "$s: the hung nvidia-smi was started again on the next scrapes"; ok=1; }
  else
    e2e_fail "$s: nvidia-smi never ran"
    ok=1
  fi
  rm -f "$state/slow-nvidia" "$state/gpu-fail"
  x_stop $s "$pid" || ok=1
  return $ok
}

# ---- SIGTERM, SIGINT and SIGHUP in the middle of a cycle -----------------------------------------

x_signals() {
  local s=signals ok=0 sig state=$E2E_TMP/signals/state
  mkdir -p "$state"
  for sig in TERM INT HUP; do
    # A stop is status 0; a hang-up is a failure, for a service manager to start it again.
    local want=0 said=
    [ "$sig" = HUP ] && { want=129; said="dorvik-exporter: hung up (SIGHUP); exiting with status 129"; }
    touch "$state/slow-profiler"
    rm -f "$state/system_profiler.pid"
    x_start $s "PATH=$E2E_SWITCHABLE:$E2E_FAKETOOLS:/usr/bin:/bin" || return 1
    local pid=$X_PID
    curl -s -o /dev/null --max-time 20 "http://127.0.0.1:$X_PORT/metrics" &
    local client=$!
    if ! e2e_wait_file "$state/system_profiler.pid" "$E2E_WAIT_START"; then
      e2e_fail "$s: system_profiler never ran"
      ok=1
    fi
    local hung
    hung=$(cat "$state/system_profiler.pid" 2>/dev/null)
    kill -"$sig" "$pid"
    local start rc=0
    start=$(e2e_now_ms)
    while e2e_alive "$pid" && [ $(($(e2e_now_ms) - start)) -lt "$E2E_WAIT_EXIT" ]; do sleep 0.05; done
    if e2e_alive "$pid"; then
      e2e_fail "$s: still running after SIG$sig"
      kill -KILL "$pid"
      ok=1
    fi
    wait "$pid" 2>/dev/null || rc=$?
    [ "$rc" = "$want" ] || { e2e_fail "$s: exit status $rc after SIG$sig, expected $want"; ok=1; }
    sleep 0.2
    if { [ -n "$hung" ] && e2e_alive "$hung"; } || [ -n "$(e2e_marked_procs $s)" ]; then
      e2e_fail "$s: tools left after SIG$sig:"$'\n'"$(e2e_marked_procs $s)"
      ok=1
    fi
    [ "$(head -c 300 "$E2E_TMP/$s/err")" = "$said" ] ||
      { e2e_fail "$s: stderr after SIG$sig: $(head -c 300 "$E2E_TMP/$s/err")"; ok=1; }
    wait "$client" 2>/dev/null
  done
  rm -f "$state/slow-profiler"
  return $ok
}

# ---- a real Prometheus ----------------------------------------------------------------------------

# x_query <prometheus port> <PromQL>: the first value of an instant query, or nothing.
x_query() {
  curl -s --max-time 10 -G "http://127.0.0.1:$1/api/v1/query" --data-urlencode "query=$2" |
    jq -r 'if .status == "success" and (.data.result | length) > 0 then .data.result[0].value[1] else empty end' 2>/dev/null
}

# x_poll_query <prometheus port> <PromQL> <ERE> <timeout ms>: polls until the value matches;
# sets X_VALUE to the last value.
x_poll_query() {
  local start
  start=$(e2e_now_ms)
  while :; do
    X_VALUE=$(x_query "$1" "$2")
    grep -Eqx -- "$3" <<<"$X_VALUE" && return 0
    [ $(($(e2e_now_ms) - start)) -ge "$4" ] && return 1
    sleep 0.25
  done
}

# The bytes read from every block device of this machine since boot: no disk total can be
# more than this.
x_kernel_read_bytes() {
  local dev sum=0 n
  for dev in /sys/block/*; do
    read -r _ _ n _ <"$dev/stat" 2>/dev/null || continue
    sum=$((sum + n * 512))
  done
  echo "$sum"
}

# x_start_prometheus <dir> <scrape configs>: a Prometheus scraping every second with a 1 s
# timeout, on a free port, its data in <dir>; sets X_PPORT and X_PPID once it is ready.
x_start_prometheus() {
  local dir=$1 jobs=$2 try start
  mkdir -p "$dir/data"
  X_PPID=
  for try in 1 2 3 4 5; do
    X_PPORT=$(x_free_port) || break
    printf 'global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\nscrape_configs:\n%s\n' "$jobs" >"$dir/prometheus.yml"
    prometheus --config.file="$dir/prometheus.yml" --storage.tsdb.path="$dir/data" \
      --web.listen-address="127.0.0.1:$X_PPORT" --log.level=warn >"$dir/prometheus.log" 2>&1 </dev/null &
    X_PPID=$!
    echo "$X_PPID" >>"$E2E_TMP/started"
    start=$(e2e_now_ms)
    while e2e_alive "$X_PPID" && [ $(($(e2e_now_ms) - start)) -lt "$E2E_WAIT_SNAPSHOT" ]; do
      curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$X_PPORT/-/ready" && return 0
      sleep 0.2
    done
    kill "$X_PPID" 2>/dev/null
    wait "$X_PPID" 2>/dev/null
    X_PPID=
  done
  return 1
}

# x_stop_prometheus <name> <pid>: SIGTERM, and gone within the wait.
x_stop_prometheus() {
  local start
  kill -TERM "$2" 2>/dev/null
  start=$(e2e_now_ms)
  while e2e_alive "$2" && [ $(($(e2e_now_ms) - start)) -lt "$E2E_WAIT_EXIT" ]; do sleep 0.1; done
  if e2e_alive "$2"; then
    e2e_fail "$1: Prometheus still runs after SIGTERM"
    kill -KILL "$2"
    wait "$2" 2>/dev/null
    return 1
  fi
  wait "$2" 2>/dev/null
  return 0
}

# x_prometheus_of <name> <dir> <exporter port> <exporter pid>: x_start_prometheus with the one
# job "dorvik" scraping the exporter; on failure the exporter is stopped too.
x_prometheus_of() {
  x_start_prometheus "$2" "  - job_name: dorvik
    static_configs:
      - targets: ['127.0.0.1:$3']" && return 0
  e2e_fail "$1: Prometheus did not start: $(tail -5 "$2/prometheus.log")"
  x_stop "$1" "$4"
  return 1
}

# x_need_prometheus <test>: whether a real Prometheus and jq are here; says why not.
x_need_prometheus() {
  if ! command -v prometheus >/dev/null; then
    echo "SKIP: $1: prometheus is not installed (scripts/install-deps --test installs it)"
    return $X_SKIPPED
  fi
  command -v jq >/dev/null || { e2e_fail "$1: jq is not installed"; return 1; }
}

x_prometheus() {
  local s=prometheus ok=0 dir=$E2E_TMP/prometheus
  x_need_prometheus $s || return
  x_start $s || return 1
  local xport=$X_PORT xpid=$X_PID
  x_prometheus_of $s "$dir" "$xport" "$xpid" || return 1
  local pport=$X_PPORT ppid=$X_PPID

  local before
  before=$(x_kernel_read_bytes)
  if ! x_poll_query "$pport" 'up{job="dorvik"}' 1 "$E2E_WAIT_SNAPSHOT"; then
    e2e_fail "$s: the target never came up: up is '$X_VALUE'; targets: $(curl -s "http://127.0.0.1:$pport/api/v1/targets" | head -c 600)"
    ok=1
  else
    e2e_pass "$s: Prometheus scrapes the exporter"
    x_poll_query "$pport" 'dorvik_battery_cycles{battery="0"}' 123 "$E2E_WAIT_CYCLE" ||
      { e2e_fail "$s: dorvik_battery_cycles is '$X_VALUE', expected 123"; ok=1; }
    x_poll_query "$pport" 'dorvik_memory_pressure{level="normal"}' 1 "$E2E_WAIT_CYCLE" ||
      { e2e_fail "$s: dorvik_memory_pressure{level=\"normal\"} is '$X_VALUE', expected 1"; ok=1; }
    x_poll_query "$pport" 'dorvik_memory_pressure{level="critical"}' 0 "$E2E_WAIT_CYCLE" ||
      { e2e_fail "$s: dorvik_memory_pressure{level=\"critical\"} is '$X_VALUE', expected 0"; ok=1; }
    # This machine's own disk counter: read by the kernel, within what it counted in all,
    # and a rate computed from two scrapes or more.
    local counter rate after
    x_poll_query "$pport" 'dorvik_disk_read_bytes_total' '[0-9.e+]+' "$E2E_WAIT_CYCLE"
    counter=$X_VALUE
    after=$(x_kernel_read_bytes)
    if ! awk -v v="$counter" -v hi="$after" 'BEGIN { exit !(v != "" && v + 0 > 0 && v + 0 <= hi) }'; then
      e2e_fail "$s: dorvik_disk_read_bytes_total is '$counter', the kernel counted $before to $after bytes read"
      ok=1
    fi
    if x_poll_query "$pport" 'rate(dorvik_disk_read_bytes_total[10s])' '[0-9.e+-]+' "$E2E_WAIT_CYCLE"; then
      rate=$X_VALUE
      awk -v r="$rate" 'BEGIN { exit !(r + 0 >= 0) }' || { e2e_fail "$s: a negative read rate $rate"; ok=1; }
      e2e_pass "$s: rate(dorvik_disk_read_bytes_total[10s]) = $rate"
    else
      e2e_fail "$s: no rate of dorvik_disk_read_bytes_total: '$X_VALUE'"
      ok=1
    fi
  fi

  x_stop_prometheus $s "$ppid" || ok=1
  x_stop $s "$xpid" || ok=1
  rm -rf "$dir"
  [ ! -e "$dir" ] || { e2e_fail "$s: $dir is left"; ok=1; }
  return $ok
}

# ---- hostile clients ------------------------------------------------------------------------------

# x_resources <pid>: "rss_kb fds threads" of the process (the stat files the process list
# keeps open apart).
x_resources() {
  local figures
  figures=$(e2e_sample "$1") || return 1
  set -- $figures
  echo "$1 $2 $3"
}

# x_scrape_ok <port> <what>: a normal scrape succeeds now.
x_scrape_ok() {
  local got
  got=$(x_get "$1" /metrics --max-time 15)
  [ "$(x_status "$got")" = 200 ] && grep -q '^dorvik_battery_cycles' <<<"$got" && return 0
  e2e_fail "hostile: a normal scrape $2 failed: $(head -c 300 <<<"$got")"
}

x_hostile() {
  local s=hostile ok=0
  x_start $s || return 1
  local port=$X_PORT pid=$X_PID i
  # Warm: the allocator's arenas and the caches filled by the first cycles.
  for i in 1 2 3; do x_scrape_ok "$port" "to warm up" || ok=1; done
  local base
  base=$(x_resources "$pid") || { e2e_fail "$s: cannot sample the exporter"; return 1; }

  # A request line of 64 KiB: refused with 414.
  local line status
  line=$(head -c 65536 /dev/zero | tr '\0' a)
  status=$( (exec 3<>"/dev/tcp/127.0.0.1/$port" && printf 'GET /%s HTTP/1.1\r\nHost: x\r\n\r\n' "$line" >&3 &&
    timeout 10 head -1 <&3) 2>/dev/null | tr -d '\r')
  [[ "$status" == "HTTP/1.1 414 "* ]] || { e2e_fail "$s: a 64 KiB request line: '$status'"; ok=1; }
  x_scrape_ok "$port" "after a 64 KiB request line" || ok=1

  # A slow client, one byte a second, beside 1000 connections at once: the normal scrapes
  # go on all the while.
  local request=$'GET / HTTP/1.1\r\nHost: x\r\n\r\n'
  (
    exec 3<>"/dev/tcp/127.0.0.1/$port" || exit 1
    for ((i = 0; i < ${#request}; i++)); do
      printf '%s' "${request:i:1}" >&3 2>/dev/null || exit 0  # dropped: that is an answer too
      sleep 1
    done
    timeout 10 head -1 <&3 | tr -d '\r' >"$E2E_TMP/$s/slow.answer"
  ) &
  local slow=$!
  ulimit -n 4096 2>/dev/null || ulimit -n "$(ulimit -Hn)" 2>/dev/null
  local -a conns=()
  local fd
  for i in $(seq 1 1000); do
    exec {fd}<>"/dev/tcp/127.0.0.1/$port" 2>/dev/null || break
    conns+=("$fd")
  done
  [ "${#conns[@]}" = 1000 ] || { e2e_fail "$s: only ${#conns[@]} of 1000 connections opened"; ok=1; }
  x_scrape_ok "$port" "with 1000 connections open" || ok=1
  # Half of them ask for the index page; each is answered or dropped, none hangs for long.
  for i in $(seq 0 2 $((${#conns[@]} - 1))); do
    printf '%s' "$request" >&"${conns[i]}" 2>/dev/null
  done
  x_scrape_ok "$port" "with 500 requests queued" || ok=1
  local answered=0 start
  start=$(e2e_now_ms)
  for i in $(seq 0 2 $((${#conns[@]} - 1))); do
    IFS= read -r -t 5 line <&"${conns[i]}" 2>/dev/null && [[ "$line" == "HTTP/1.1 200"* ]] && answered=$((answered + 1))
    [ $(($(e2e_now_ms) - start)) -lt 60000 ] || break
  done
  e2e_log "$s: $answered of $(((${#conns[@]} + 1) / 2)) requests on the 1000 connections answered"
  [ "$answered" -gt 0 ] || { e2e_fail "$s: none of the requests on the 1000 connections was answered"; ok=1; }
  for fd in "${conns[@]}"; do exec {fd}>&-; done
  for i in 1 2 3; do x_scrape_ok "$port" "while the slow client sends" || ok=1; done
  wait "$slow"
  local slowAnswer
  slowAnswer=$(cat "$E2E_TMP/$s/slow.answer" 2>/dev/null)
  [[ -z "$slowAnswer" || "$slowAnswer" == "HTTP/1.1 200"* || "$slowAnswer" == "HTTP/1.1 4"* ]] ||
    { e2e_fail "$s: the slow client got '$slowAnswer'"; ok=1; }

  # A path with "..", and a POST with a body.
  local got
  got=$(x_get "$port" /../../etc/passwd --path-as-is)
  [ "$(x_status "$got")" = 404 ] || { e2e_fail "$s: GET /../../etc/passwd: $(head -1 <<<"$got")"; ok=1; }
  got=$(x_get "$port" /metrics/../metrics --path-as-is)
  [ "$(x_status "$got")" = 404 ] || { e2e_fail "$s: GET /metrics/../metrics: $(head -1 <<<"$got")"; ok=1; }
  got=$(head -c 100000 /dev/zero | tr '\0' b | x_get "$port" /metrics -X POST --data-binary @-)
  case "$(x_status "$got")" in
    405 | 413 | "") ;;  # refused, or the connection dropped under the body
    *) e2e_fail "$s: POST with a body: $(head -c 300 <<<"$got")"; ok=1 ;;
  esac
  x_scrape_ok "$port" "after the path with .. and the POST" || ok=1

  # Memory, descriptors and threads as before: nothing of the hostile clients stays.
  local after
  sleep 1
  after=$(x_resources "$pid") || { e2e_fail "$s: the exporter is gone"; return 1; }
  e2e_log "$s: rss_kb fds threads before '$base', after '$after'"
  set -- $base
  local rss0=$1 fds0=$2 thr0=$3
  set -- $after
  [ "$2" -le "$fds0" ] || { e2e_fail "$s: descriptors grew from $fds0 to $2"; ok=1; }
  [ "$3" -le "$thr0" ] || { e2e_fail "$s: threads grew from $thr0 to $3"; ok=1; }
  [ "$1" -le $((rss0 + 4096)) ] || { e2e_fail "$s: resident memory grew from $rss0 to $1 kB"; ok=1; }
  x_stop $s "$pid" || ok=1
  return $ok
}

# ---- hostile clients while Prometheus scrapes --------------------------------------------------

# Each load runs until the file $1 exists, against the exporter's port $2.

# A client that sends a request a byte a second, and starts again whenever it is dropped.
x_load_trickle() {
  local request=$'GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n' i
  while [ ! -e "$1" ]; do
    (
      exec 3<>"/dev/tcp/127.0.0.1/$2" || exit 0
      for ((i = 0; i < ${#request}; i++)); do
        printf '%s' "${request:i:1}" >&3 2>/dev/null || exit 0
        [ -e "$1" ] && exit 0
        sleep 1
      done
      cat <&3 >/dev/null
    ) 2>/dev/null
  done
}

# 1000 connections opened at once, half of them sending the start of a request, held for
# 3 s, then again.
x_load_thousand() {
  ulimit -n 4096 2>/dev/null || ulimit -n "$(ulimit -Hn)" 2>/dev/null
  local -a conns
  local fd i
  while [ ! -e "$1" ]; do
    conns=()
    for ((i = 0; i < 1000; i++)); do
      exec {fd}<>"/dev/tcp/127.0.0.1/$2" 2>/dev/null || break
      conns+=("$fd")
      [ $((i % 2)) = 0 ] && printf 'GET /met' >&"$fd" 2>/dev/null
    done
    for i in 1 2 3 4 5 6; do [ -e "$1" ] || sleep 0.5; done
    for fd in "${conns[@]}"; do exec {fd}>&-; done
  done
}

# A request line of 64 KiB, again and again.
x_load_long_line() {
  local line
  line=$(head -c 65536 /dev/zero | tr '\0' a)
  while [ ! -e "$1" ]; do
    (exec 3<>"/dev/tcp/127.0.0.1/$2" && printf 'GET /%s HTTP/1.1\r\nHost: x\r\n\r\n' "$line" >&3 &&
      timeout 5 cat <&3 >/dev/null) 2>/dev/null
  done
}

# Random bytes, again and again.
x_load_garbage() {
  while [ ! -e "$1" ]; do
    (exec 3<>"/dev/tcp/127.0.0.1/$2" && head -c 2048 /dev/urandom >&3 && timeout 5 cat <&3 >/dev/null) 2>/dev/null
  done
}

# A whole scrape request whose answer is never read, the connection held for 2 s, then again.
x_load_no_read() {
  while [ ! -e "$1" ]; do
    (exec 3<>"/dev/tcp/127.0.0.1/$2" && printf 'GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n' >&3 && sleep 2) 2>/dev/null
  done
}

x_hostile_table() {
  local s=hostile_table ok=0 dir=$E2E_TMP/hostile_table
  x_need_prometheus $s || return
  # On this machine's own figures, without the fake tools (whose shell scripts take a cycle
  # 0.55 to 0.7 s) and without the process list (whose cost grows with the machine's
  # processes: a quarter of a second at 16,000), so that a cycle takes milliseconds and a
  # scrape fails here for what the clients do, not for a loaded machine.
  local -a X_ARGS=(--no-collector.processes)
  x_start $s "PATH=/usr/bin:/bin" || return 1
  local xport=$X_PORT xpid=$X_PID
  x_prometheus_of $s "$dir" "$xport" "$xpid" || return 1
  local pport=$X_PPORT ppid=$X_PPID
  x_poll_query "$pport" 'up{job="dorvik"}' 1 "$E2E_WAIT_SNAPSHOT" ||
    { e2e_fail "$s: the target never came up"; x_stop_prometheus $s "$ppid"; x_stop $s "$xpid"; return 1; }
  # Warm: Prometheus's first scrapes fill the exporter's caches and may be slow; a row's
  # window starts after them.
  sleep 3

  # Each row: the load for its seconds while Prometheus scrapes every second; then the
  # scrapes of that window, from Prometheus's own up series.
  local seconds=${E2E_HOSTILE_ROW_SECONDS:-20} row load clients n stop i from to scrapes good
  local -a pids
  for row in "trickle 1" "trickle 4" "trickle 10" "thousand 1" "long_line 1" "garbage 4" "no_read 10"; do
    read -r load clients <<<"$row"
    stop=$dir/stop.$load.$clients
    from=$(date +%s)
    pids=()
    for ((n = 0; n < clients; n++)); do
      "x_load_$load" "$stop" "$xport" &
      pids+=($!)
    done
    sleep "$seconds"
    to=$(date +%s)
    touch "$stop"
    for i in "${pids[@]}"; do wait "$i" 2>/dev/null; done
    sleep 1.5  # the last scrape of the window is in
    scrapes=$(x_query "$pport" "count_over_time(up{job=\"dorvik\"}[$((to - from))s] @ $to)")
    good=$(x_query "$pport" "sum_over_time(up{job=\"dorvik\"}[$((to - from))s] @ $to)")
    e2e_log "$s: $clients x $load: ${good:-?} of ${scrapes:-?} scrapes in $((to - from)) s succeeded"
    if [ -z "$scrapes" ] || [ -z "$good" ] || [ $(((scrapes - good) * 20)) -gt "$scrapes" ] ||
      [ "$scrapes" -lt $(((to - from) / 2)) ]; then
      e2e_fail "$s: $clients x $load: ${good:-?} of ${scrapes:-?} scrapes succeeded; the last error: $(curl -s \
        "http://127.0.0.1:$pport/api/v1/targets" | jq -r '.data.activeTargets[0].lastError' 2>/dev/null)"
      ok=1
    fi
    e2e_alive "$xpid" || { e2e_fail "$s: the exporter died under $load"; ok=1; break; }
  done
  # What became of the hostile requests is counted: the trickles were dropped at the deadline,
  # the long lines and the garbage refused as malformed, Prometheus's scrapes served.
  local counts outcome
  counts=$(curl -s --max-time 5 "http://127.0.0.1:$xport/metrics" | grep '^dorvik_exporter_requests_total')
  e2e_log "$s: $(tr '\n' ' ' <<<"$counts")"
  for outcome in served dropped malformed; do
    grep -Eq "^dorvik_exporter_requests_total\{outcome=\"$outcome\"\} [1-9]" <<<"$counts" ||
      { e2e_fail "$s: no request counted as $outcome: '$(tr '\n' ' ' <<<"$counts")'"; ok=1; }
  done
  x_stop_prometheus $s "$ppid" || ok=1
  x_stop $s "$xpid" || ok=1
  return $ok
}

# ---- TLS and basic auth from a web configuration ---------------------------------------------------

# The password of the test's user, and its bcrypt hash at the lowest cost (made by libxcrypt).
X_PASSWORD='s3cret pass'
X_HASH='$2y$04$abcdefghijklmnopqrstuuoBpIrM0OnplXjsOI8DWYJTHUhJDuUv.'

# x_make_certs <dir>: a CA, a server certificate for 127.0.0.1 (serial 1001), a client
# certificate and one of the same name signed by itself, all made here with elliptic-curve
# keys and valid for two days.
x_make_certs() {
  local d=$1
  (
    cd "$d" || exit 1
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.crt \
      -days 2 -subj /CN=dorvik-test-ca &&
      openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout client.key -out client.csr \
        -subj /CN=dorvik-test-client &&
      openssl x509 -req -in client.csr -CA ca.crt -CAkey ca.key -set_serial 2001 -out client.crt -days 2 \
        -extfile <(printf 'extendedKeyUsage=clientAuth\n') &&
      openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout stranger.key \
        -out stranger.crt -days 2 -subj /CN=dorvik-test-client -addext extendedKeyUsage=clientAuth
  ) >"$d/openssl.log" 2>&1 && x_server_cert "$d" 1001
}

# x_server_cert <dir> <serial>: a new key and certificate for 127.0.0.1, put in place of
# server.key and server.crt the way a renewal does (each file replaced whole).
x_server_cert() {
  local d=$1 serial=$2
  (
    cd "$d" || exit 1
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout new.key -out new.csr \
      -subj /CN=127.0.0.1 &&
      openssl x509 -req -in new.csr -CA ca.crt -CAkey ca.key -set_serial "$serial" -out new.crt -days 2 \
        -extfile <(printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n') &&
      mv new.key server.key && mv new.crt server.crt
  ) >>"$d/openssl.log" 2>&1
}

# x_served_serial <port> <dir>: the serial number of the certificate the exporter serves now.
x_served_serial() {
  openssl s_client -connect "127.0.0.1:$1" -CAfile "$2/ca.crt" -cert "$2/client.crt" -key "$2/client.key" \
    </dev/null 2>/dev/null | openssl x509 -noout -serial 2>/dev/null | cut -d= -f2
}

# x_tls_get <port> <dir> [curl options...]: an HTTPS GET of /metrics trusting the test's CA.
x_tls_get() {
  local port=$1 d=$2
  shift 2
  curl -s -i --max-time 10 --cacert "$d/ca.crt" "$@" "https://127.0.0.1:$port/metrics" | tr -d '\r'
}

# x_start_tls <name> <dir> <web config>: as x_start, but waits for the index page over TLS.
x_start_tls() {
  local name=$1 d=$2 config=$3 run=$E2E_TMP/$1 start
  mkdir -p "$run/state"
  X_PORT=$(x_free_port) || return 1
  env -i "HOME=$E2E_TMP" "PATH=$E2E_FAKETOOLS:/usr/bin:/bin" DORVIK_SCENARIO=macbook CI=true \
    "DORVIK_E2E_MARK=$(e2e_mark "$name")" "DORVIK_E2E_STATE=$run/state" \
    "$X_BIN" --listen "127.0.0.1:$X_PORT" --web.config.file "$config" >"$run/out" 2>"$run/err" </dev/null &
  X_PID=$!
  echo "$X_PID" >>"$E2E_TMP/started"
  start=$(e2e_now_ms)
  while [ $(($(e2e_now_ms) - start)) -lt "$E2E_WAIT_START" ]; do
    e2e_alive "$X_PID" || return 1
    curl -s -o /dev/null --max-time 2 --cacert "$d/ca.crt" "https://127.0.0.1:$X_PORT/" && return 0
    sleep 0.05
  done
  return 1
}

# x_tls_config <dir> [client|tls13]: the web configuration of the TLS test; with client
# certificates required, or TLS 1.3 at least.
x_tls_config() {
  {
    printf 'tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n'
    [ "${2-}" = client ] && printf '  client_auth_type: RequireAndVerifyClientCert\n  client_ca_file: ca.crt\n'
    [ "${2-}" = tls13 ] && printf '  min_version: TLS13\n'
    printf 'basic_auth_users:\n  alice: %s\n' "$X_HASH"
  } >"$1/web.yml"
}

x_tls() {
  local s=tls ok=0 dir=$E2E_TMP/tls got
  command -v openssl >/dev/null || { e2e_fail "$s: openssl is not installed"; return 1; }
  mkdir -p "$dir"
  x_make_certs "$dir" || { e2e_fail "$s: cannot make the certificates: $(tail -5 "$dir/openssl.log")"; return 1; }
  x_tls_config "$dir"
  x_start_tls $s "$dir" "$dir/web.yml" || { e2e_fail "$s: the exporter did not start: $(head -c 500 "$E2E_TMP/$s/err")"; return 1; }
  local port=$X_PORT pid=$X_PID

  got=$(x_tls_get "$port" "$dir" -u "alice:$X_PASSWORD")
  [ "$(x_status "$got")" = 200 ] && grep -q '^dorvik_battery_cycles{battery="0"} 123$' <<<"$got" ||
    { e2e_fail "$s: HTTPS with the password: $(head -c 300 <<<"$got")"; ok=1; }
  # A wrong password and a user that does not exist: the same 401, with the challenge.
  local wrong nobody
  wrong=$(x_tls_get "$port" "$dir" -u "alice:wrong")
  nobody=$(x_tls_get "$port" "$dir" -u "mallory:$X_PASSWORD")
  [ "$(x_status "$wrong")" = 401 ] && grep -q '^WWW-Authenticate: Basic realm=' <<<"$wrong" &&
    ! grep -q '^dorvik_' <<<"$wrong" || { e2e_fail "$s: a wrong password: $(head -c 300 <<<"$wrong")"; ok=1; }
  [ "$(x_status "$nobody")" = 401 ] && [ "$(sed -n '/^$/,$p' <<<"$wrong")" = "$(sed -n '/^$/,$p' <<<"$nobody")" ] ||
    { e2e_fail "$s: an unknown user is answered otherwise than a wrong password: $(head -c 300 <<<"$nobody")"; ok=1; }
  [ "$(x_status "$(x_tls_get "$port" "$dir")")" = 401 ] || { e2e_fail "$s: no credentials were not refused"; ok=1; }
  # Plain HTTP to the TLS listener: no figures, whatever comes back.
  got=$(curl -s -i --max-time 5 -u "alice:$X_PASSWORD" "http://127.0.0.1:$port/metrics" 2>&1 | head -c 20000)
  grep -q 'dorvik_' <<<"$got" && { e2e_fail "$s: plain HTTP got figures"; ok=1; }

  # A real Prometheus scrapes it over TLS with basic auth.
  if command -v prometheus >/dev/null; then
    if x_start_prometheus "$dir/prometheus" "  - job_name: dorvik_tls
    scheme: https
    tls_config:
      ca_file: $dir/ca.crt
    basic_auth:
      username: alice
      password: '$X_PASSWORD'
    static_configs:
      - targets: ['127.0.0.1:$port']"; then
      local pport=$X_PPORT ppid=$X_PPID
      if x_poll_query "$pport" 'dorvik_battery_cycles{job="dorvik_tls"}' 123 "$E2E_WAIT_SNAPSHOT"; then
        e2e_pass "$s: Prometheus scrapes the exporter over TLS with basic auth"
      else
        e2e_fail "$s: Prometheus over TLS: $(curl -s "http://127.0.0.1:$pport/api/v1/targets" | head -c 600)"
        ok=1
      fi
      x_stop_prometheus $s "$ppid" || ok=1
    else
      e2e_fail "$s: Prometheus did not start: $(tail -5 "$dir/prometheus/prometheus.log")"
      ok=1
    fi
  fi

  # A renewed certificate is served without a restart.
  local before after
  before=$(x_served_serial "$port" "$dir")
  x_server_cert "$dir" 1002 || { e2e_fail "$s: cannot renew the certificate"; ok=1; }
  after=$(x_served_serial "$port" "$dir")
  [ "$before" = 03E9 ] && [ "$after" = 03EA ] ||
    { e2e_fail "$s: served certificate serials '$before', then '$after' after the renewal (1001, 1002 expected)"; ok=1; }

  # The file now asks for TLS 1.3: a client that speaks 1.2 at most gets no figures.
  x_tls_config "$dir" tls13
  got=$(x_tls_get "$port" "$dir" -u "alice:$X_PASSWORD" --tls-max 1.2)
  grep -q '^dorvik_' <<<"$got" && { e2e_fail "$s: min_version TLS13, yet figures over TLS 1.2"; ok=1; }
  got=$(x_tls_get "$port" "$dir" -u "alice:$X_PASSWORD" --tlsv1.3)
  [ "$(x_status "$got")" = 200 ] || { e2e_fail "$s: min_version TLS13, over TLS 1.3: $(head -c 300 <<<"$got")"; ok=1; }

  # The file now asks for client certificates: without one, no figures; with one, they come.
  x_tls_config "$dir" client
  got=$(x_tls_get "$port" "$dir" -u "alice:$X_PASSWORD")
  grep -q '^dorvik_' <<<"$got" && { e2e_fail "$s: no client certificate, yet figures"; ok=1; }
  got=$(x_tls_get "$port" "$dir" -u "alice:$X_PASSWORD" --cert "$dir/client.crt" --key "$dir/client.key")
  [ "$(x_status "$got")" = 200 ] || { e2e_fail "$s: with the client certificate: $(head -c 300 <<<"$got")"; ok=1; }
  got=$(x_tls_get "$port" "$dir" -u "alice:$X_PASSWORD" --cert "$dir/stranger.crt" --key "$dir/stranger.key")
  grep -q '^dorvik_' <<<"$got" && { e2e_fail "$s: a client certificate of another authority, yet figures"; ok=1; }

  # A file that turned bad refuses every request until mended, and says why on standard error.
  printf 'tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n  ciphers: all\n' >"$dir/web.yml"
  got=$(x_tls_get "$port" "$dir" -u "alice:$X_PASSWORD" --cert "$dir/client.crt" --key "$dir/client.key")
  grep -q '^dorvik_' <<<"$got" && { e2e_fail "$s: a broken web config, yet figures"; ok=1; }
  grep -q 'tls_server_config.ciphers: unknown key' "$E2E_TMP/$s/err" ||
    { e2e_fail "$s: the broken web config was not reported: $(head -c 300 "$E2E_TMP/$s/err")"; ok=1; }
  x_tls_config "$dir"
  got=$(x_tls_get "$port" "$dir" -u "alice:$X_PASSWORD")
  [ "$(x_status "$got")" = 200 ] || { e2e_fail "$s: after the file was mended: $(head -c 300 <<<"$got")"; ok=1; }
  x_stop $s "$pid" || ok=1

  # Web configurations refused at start: status 2, one line naming what is wrong.
  local bad want rc
  mkdir -p "$dir/bad/a_directory"
  printf 'not a key\n' >"$dir/bad/garbage.key"
  local -a cases=(
    "tls_server_config: {cert_file: $dir/server.crt, key_file: $dir/server.key, cert_flie: x}|tls_server_config.cert_flie: unknown key"
    "basic_auth_users: {alice: s3cret}|basic_auth_users.alice: not a bcrypt hash"
    "tls_server_config: {cert_file: $dir/server.crt, key_file: $dir/bad/a_directory}|cannot load the TLS key"
    "tls_server_config: {cert_file: $dir/server.crt, key_file: $dir/bad/garbage.key}|cannot load the TLS key"
    "tls_server_config: {cert_file: $dir/missing.crt, key_file: $dir/server.key}|missing.crt: No such file or directory"
    "MISSING|cannot read it: No such file or directory"
    "FIFO|cannot read it: not a regular file"
  )
  for bad in "${cases[@]}"; do
    want=${bad#*|}
    bad=${bad%%|*}
    rm -f "$dir/bad/web.yml"
    case $bad in
      MISSING) ;;
      FIFO) mkfifo "$dir/bad/web.yml" ;;
      *) printf '%s\n' "$bad" >"$dir/bad/web.yml" ;;
    esac
    timeout 10 "$X_BIN" --listen "127.0.0.1:$(x_free_port)" --web.config.file "$dir/bad/web.yml" \
      >"$dir/bad/out" 2>"$dir/bad/err" </dev/null
    rc=$?
    if [ "$rc" != 2 ] || [ -s "$dir/bad/out" ] || [ "$(wc -l <"$dir/bad/err")" != 1 ] ||
      ! grep -qF -- "$want" "$dir/bad/err"; then
      e2e_fail "$s: web config '$bad': status $rc, stderr '$(cat "$dir/bad/err")', expected '$want'"
      ok=1
    fi
  done
  return $ok
}

# ---- run ------------------------------------------------------------------------------------------

# Every exporter and Prometheus a test started, ended by its pid should the test not get to
# it, before the working files go.
x_teardown() {
  local pid
  if [ -n "$E2E_TMP" ] && [ -f "$E2E_TMP/started" ]; then
    while read -r pid; do kill -KILL "$pid" 2>/dev/null; done <"$E2E_TMP/started"
  fi
  e2e_teardown
}

for t in "${TESTS[@]}"; do
  declare -F "x_$t" >/dev/null || { echo "exporter.sh: no test named $t" >&2; exit 2; }
done

e2e_setup exporter
trap x_teardown EXIT
started=$(e2e_now_ms)
declare -A job
for t in "${TESTS[@]}"; do
  ( E2E_FAILURES=0; "x_$t"; rc=$?; [ $rc -ne 0 ] || [ "$E2E_FAILURES" -eq 0 ] || rc=1; exit $rc ) \
    >"$E2E_TMP/log.$t" 2>&1 &
  job[$t]=$!
done

failed=()
ran=0
for t in "${TESTS[@]}"; do
  wait "${job[$t]}"
  rc=$?
  echo "=== $t"
  cat "$E2E_TMP/log.$t"
  case $rc in
    0) echo "PASS $t"; ran=$((ran + 1)) ;;
    "$X_SKIPPED") echo "SKIP $t" ;;
    *) echo "FAIL $t"; failed+=("$t"); ran=$((ran + 1)) ;;
  esac
done

echo "e2e exporter: ${#TESTS[@]} tests in $((($(e2e_now_ms) - started) / 1000)) s"
if [ ${#failed[@]} -gt 0 ]; then
  echo "e2e exporter: failed: ${failed[*]}"
  exit 1
fi
[ "$ran" -gt 0 ] || exit "$X_SKIPPED"
echo "e2e exporter: all passed"
