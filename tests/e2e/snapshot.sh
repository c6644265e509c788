# dorvik-snapshot: run without a terminal beside the dashboard, under the same fake tools; its
# JSON must hold the figures the dashboard's screen shows. Sourced by run.sh after lib.sh and
# screens.sh; the snapshot program stands beside E2E_BIN.

E2E_SNAPSHOT_BIN=$(dirname "$E2E_BIN")/dorvik-snapshot

# e2e_snapshot <name> [NAME=value ...]: runs dorvik-snapshot in the background with the
# environment a dashboard of session <name> would have (the macbook scenario), extra words
# added. Its output goes to $E2E_TMP/<name>/snap.out and snap.err; E2E_SNAP_PID is its pid.
e2e_snapshot() {
  local name=$1 dir=$E2E_TMP/$1
  shift
  mkdir -p "$dir/state"
  local -a extra=()
  read -r -a extra <<<"${E2E_CHILD_ENV-}"
  env -i "HOME=$E2E_TMP" "PATH=$E2E_FAKETOOLS:/usr/bin:/bin" DORVIK_SCENARIO=macbook CI=true \
    "DORVIK_E2E_MARK=$(e2e_mark "$name")" "DORVIK_E2E_STATE=$dir/state" "${extra[@]}" "$@" \
    "$E2E_SNAPSHOT_BIN" "${E2E_SNAPSHOT_ARGS[@]}" >"$dir/snap.out" 2>"$dir/snap.err" </dev/null &
  E2E_SNAP_PID=$!
}
E2E_SNAPSHOT_ARGS=()

# e2e_snapshot_wait <name> <what> <status>: waits for the run and checks its exit status.
e2e_snapshot_wait() {
  local rc=0
  wait "$E2E_SNAP_PID" || rc=$?
  if [ "$rc" != "$3" ]; then
    e2e_fail "$1: dorvik-snapshot $2 exited with $rc, expected $3; stderr: $(head -c 500 "$E2E_TMP/$1/snap.err")"
    return 1
  fi
}

# jq on the last snapshot of session <name>: e2e_jq <name> <filter>, raw output.
e2e_jq() { jq -r "$2" "$E2E_TMP/$1/snap.out"; }

# e2e_json_expect <what> <got> <want>
e2e_json_expect() {
  [ "$2" = "$3" ] && return 0
  e2e_fail "$1: '$2', expected '$3'"
}

# The snapshot's figures, printed as the dashboard prints them, are on the dashboard's screen.
e2e_snapshot_matches_screen() {
  local s=$1 screen=$2 ok=0 line j
  E2E_SCREEN=$screen  # what a failure shows
  local hw
  hw="$(e2e_jq $s '.Hardware | "\(.Model) · \(.CPUModel)"') ($(e2e_jq $s '.GPU[0].CoreCount')GPU)"
  hw+=" · $(e2e_jq $s '.Hardware | "\(.TotalRAM)/\(.DiskSize) · \(.OSVersion)"')"
  e2e_expect "$s, header line" "$(e2e_lines_from "$screen" 1 1)" \
    "^Dorvik Status  Health ● [0-9]{1,3}  $(e2e_re_quote "$hw")\$" || ok=1
  e2e_expect "$s, CPU card" "$screen" \
    "$(e2e_re_quote "($(e2e_jq $s '.CPU.PCoreCount')P+$(e2e_jq $s '.CPU.ECoreCount')E)")(  |\$)" || ok=1
  e2e_expect "$s, memory card" "$screen" \
    " / $(e2e_re_quote "$(e2e_human_bytes "$(e2e_jq $s '.Memory.Total')")") total(  |\$)" || ok=1
  e2e_expect "$s, memory status" "$screen" "Status $(e2e_jq $s '.Memory.Pressure')(  |\$)" || ok=1

  # The power card: level, state and time left, health, cycles, temperature and fan.
  local status
  status=$(e2e_jq $s '.Batteries[0].Status')
  e2e_expect "$s, battery level" "$screen" "Level  .* +$(printf '%.1f' "$(e2e_jq $s '.Batteries[0].Percent')")%(  |\$)" || ok=1
  e2e_expect "$s, battery state" "$screen" "$(e2e_re_quote "${status^} · $(e2e_jq $s '.Batteries[0].TimeLeft')")(  |\$)" || ok=1
  line="$(e2e_jq $s '.Batteries[0] | "\(.Health) · \(.CycleCount) cycles"')"
  line+=" · $(printf '%.0f' "$(e2e_jq $s '.Thermal.CPUTemp')")°C · $(e2e_jq $s '.Thermal.FanSpeed') RPM"
  e2e_expect "$s, battery health" "$screen" "$(e2e_re_quote "$line")(  |\$)" || ok=1

  # The process card shows the first three of the list, in its order.
  for j in 0 1 2; do
    line="$(e2e_re_quote "$(e2e_jq $s ".TopProcesses[$j].Name")") +[▮▯]{5} +$(printf '%.1f' "$(e2e_jq $s ".TopProcesses[$j].CPU")")%"
    e2e_expect "$s, process $j" "$screen" "(^|  )$line(  |\$)" || ok=1
  done
  return $ok
}

t_snapshot() {
  local s=snapshot ok=0 dir=$E2E_TMP/snapshot
  command -v jq >/dev/null || { e2e_fail "$s: jq is not installed (scripts/install-deps installs it)"; return 1; }
  [ -x "$E2E_SNAPSHOT_BIN" ] || { e2e_fail "$s: no $E2E_SNAPSHOT_BIN"; return 1; }

  # The dashboard's second screen (rates measured) under the MacBook tools.
  e2e_session $s 120 50 || return 1
  local before
  before=$(e2e_pane_modes $s)
  # A fake tool that overruns its deadline once on a loaded machine leaves its line out of one
  # cycle, on the screen or in the snapshot (and may set its error); a real disagreement shows
  # on every try, and the checks below report the last one.
  local screen start took attempt
  for attempt in 1 2 3; do
    e2e_launch $s "$E2E_BIN" || return 1
    e2e_wait_screen $s "$E2E_WAIT_SNAPSHOT" "network rates" '  Down   [▮▯]{5}  ' || return 1
    screen=$E2E_SCREEN
    tm send-keys -t $s q
    e2e_quit_clean $s "$before" "q" 0 || ok=1

    start=$(e2e_now_ms)
    e2e_snapshot $s
    e2e_snapshot_wait $s "under the MacBook tools" 0 || return 1
    took=$(($(e2e_now_ms) - start))
    e2e_log "$s: snapshot in $took ms"
    if (E2E_FAILURES=0; e2e_snapshot_matches_screen $s "$screen" >/dev/null) &&
      [ "$(e2e_jq $s '.Error' 2>/dev/null)" = null ]; then
      break
    fi
    [ "$attempt" -lt 3 ] && e2e_log "$s: the snapshot and the screen differ, or the snapshot has an error; trying again"
  done
  if ! jq -e 'type == "object"' "$dir/snap.out" >/dev/null || [ "$(jq -s length "$dir/snap.out")" != 1 ]; then
    e2e_fail "$s: the output is not one JSON object:"$'\n'"$(head -c 2000 "$dir/snap.out")"
    return 1
  fi
  [ -s "$dir/snap.err" ] && { e2e_fail "$s: stderr: $(head -c 500 "$dir/snap.err")"; ok=1; }
  # Two cycles a second apart: the second has a network list (the first never has) and
  # cannot come sooner than a second after the start.
  [ "$took" -ge 1000 ] || { e2e_fail "$s: a snapshot of two cycles a second apart took $took ms"; ok=1; }
  e2e_json_expect "$s, top-level keys" "$(jq -c keys_unsorted "$dir/snap.out")" \
    '["CollectedAt","Host","Platform","Uptime","Procs","Hardware","HealthScore","HealthScoreMsg","CPU","GPU","Memory","Disks","DiskIO","Network","Proxy","Batteries","Thermal","Sensors","Bluetooth","TopProcesses","Error"]' || ok=1
  e2e_json_expect "$s, measured rates" "$(e2e_jq $s '.Network | length > 0')" true || ok=1
  e2e_json_expect "$s, error" "$(e2e_jq $s '.Error')" null || ok=1
  e2e_json_expect "$s, proxy" "$(e2e_jq $s '.Proxy.Enabled')" false || ok=1
  # Byte counts are exact: the memory total is the kernel's to the byte.
  e2e_json_expect "$s, memory total" "$(e2e_jq $s '.Memory.Total')" \
    "$(($(awk '/^MemTotal:/ {print $2}' /proc/meminfo) * 1024))" || ok=1
  local at now
  at=$(e2e_jq $s '.CollectedAt')
  now=$(date -u +%s)
  if ! grep -Eq '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z$' <<<"$at" ||
    [ $((now - $(date -u -d "$at" +%s))) -gt 60 ]; then
    e2e_fail "$s: CollectedAt '$at' is not RFC 3339 UTC within the last minute"
    ok=1
  fi
  e2e_snapshot_matches_screen $s "$screen" || ok=1

  # Tools that print control sequences and broken UTF-8: still one valid JSON object, with no
  # raw control character (C0 but newline, DEL, C1) anywhere in it.
  e2e_snapshot $s DORVIK_SCENARIO=garbage
  if e2e_snapshot_wait $s "under the garbage tools" 0; then
    jq -e 'type == "object" and (.TopProcesses | length > 0)' "$dir/snap.out" >/dev/null ||
      { e2e_fail "$s: garbage tools: no JSON object with processes"; ok=1; }
    if LC_ALL=C grep -qaP '[\x00-\x09\x0b-\x1f\x7f]|\xc2[\x80-\x9f]' "$dir/snap.out"; then
      e2e_fail "$s: garbage tools: a raw control character in the output"
      ok=1
    fi
  else
    ok=1
  fi

  # SIGINT in a terminal while system_profiler hangs: the tools run in process groups of their own,
  # which a ctrl+c does not reach, yet none may be left running; the program dies of the
  # signal. (A ctrl+c itself would end the launching shell as well, and with it the record of
  # the exit status.)
  local state=$E2E_TMP/$s/state hung
  touch "$state/slow-profiler"
  rm -f "$state/system_profiler.pid"
  e2e_launch $s "$E2E_SNAPSHOT_BIN" "PATH=$E2E_SWITCHABLE:$E2E_FAKETOOLS:/usr/bin:/bin" || return 1
  if e2e_wait_file "$state/system_profiler.pid" "$E2E_WAIT_START"; then
    hung=$(cat "$state/system_profiler.pid")
    kill -INT "$(e2e_pid $s)"
    if e2e_wait_exit $s "$E2E_WAIT_EXIT"; then
      [ "$E2E_RC" = 130 ] || { e2e_fail "$s: exit status $E2E_RC after SIGINT, expected 130"; ok=1; }
    else
      ok=1
    fi
    sleep 0.2
    if e2e_alive "$hung" || [ -n "$(e2e_marked_procs $s)" ]; then
      e2e_fail "$s: tools left after SIGINT:"$'\n'"$(e2e_marked_procs $s)"
      ok=1
    fi
  else
    e2e_fail "$s: system_profiler never ran"
    ok=1
  fi
  rm -f "$state/slow-profiler"

  # --help and --version as the exporter has them: on stdout, status 0.
  E2E_SNAPSHOT_ARGS=(--help)
  e2e_snapshot $s
  E2E_SNAPSHOT_ARGS=()
  e2e_snapshot_wait $s "with --help" 0 || ok=1
  if ! grep -q -- '--format json|prometheus' "$dir/snap.out" || [ -s "$dir/snap.err" ]; then
    e2e_fail "$s: --help: stdout '$(head -c 300 "$dir/snap.out")', stderr '$(cat "$dir/snap.err")'"
    ok=1
  fi
  E2E_SNAPSHOT_ARGS=(--version)
  e2e_snapshot $s
  E2E_SNAPSHOT_ARGS=()
  e2e_snapshot_wait $s "with --version" 0 || ok=1
  grep -Eqx 'dorvik-snapshot [0-9]+\.[0-9]+\.[0-9]+' "$dir/snap.out" && [ ! -s "$dir/snap.err" ] ||
    { e2e_fail "$s: --version: stdout '$(cat "$dir/snap.out")', stderr '$(cat "$dir/snap.err")'"; ok=1; }

  # A bad command line: one line on stderr, nothing on stdout, status 2.
  local bad
  for bad in "--halp" "--format xml" "--format"; do
    read -r -a E2E_SNAPSHOT_ARGS <<<"$bad"
    e2e_snapshot $s
    E2E_SNAPSHOT_ARGS=()
    e2e_snapshot_wait $s "with '$bad'" 2 || ok=1
    if [ -s "$dir/snap.out" ] || [ "$(wc -l <"$dir/snap.err")" != 1 ]; then
      e2e_fail "$s: with '$bad': stdout '$(head -c 200 "$dir/snap.out")', stderr '$(cat "$dir/snap.err")'"
      ok=1
    fi
  done
  return $ok
}
