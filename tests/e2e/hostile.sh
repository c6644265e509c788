# Hostile-tool suite: the dashboard runs for at least E2E_HOSTILE_CYCLES cycles (50 unless
# set) against tools that never exit, ignore SIGTERM, leave a grandchild holding the pipe,
# leave one that quit the process group with setsid, print 100 MB, and print binary bytes and control sequences (hostile/tools/ first on PATH,
# the fake tools' garbage scenario beneath). Sourced by run.sh after lib.sh.
#
# Every cycle waits for the never-ending tools to reach their 500 ms deadline, so one cycle
# takes about 1.5 s and the suite about a minute and a half.

# The attributes tmux may show for the palette at 256 colours: reset, bold, default colours,
# and the palette's own colours. Anything else on the screen came from somewhere else.
E2E_PALETTE_SGR='(0|1|39|49|38;5;(182|102|221|203|151|59|141|120|114|215))'

# e2e_foreign_escapes <capture -e text>: the escape sequences that are not the palette's.
e2e_foreign_escapes() {
  sed -E $'s/\e\\['"$E2E_PALETTE_SGR"'m//g' <<<"$1" | grep -o $'\e.\\{0,12\\}' | cat -v | sort -u
}

e2e_cycles() { grep -c '^ps$' "$1/runs" 2>/dev/null || echo 0; }

# e2e_idle_window <ms> <cycles in them>: a sampling window sure to hold a pause between two
# cycles: 2.5 s, or, where cycles come slower, their period as measured and a second more.
e2e_idle_window() {
  local per=$(($1 / ($2 > 0 ? $2 : 1)))
  [ $((per + 1000)) -gt 2500 ] && echo $((per + 1000)) || echo 2500
}

# Least number, over a window, of the session's processes other than the dashboard.
e2e_idle_strays() {
  local s=$1 pid=$2 window=$3 start now n least=
  start=$(e2e_now_ms)
  while :; do
    n=$(e2e_marked_procs "$s" | awk -v pid="$pid" '$1 != pid' | wc -l)
    [ -z "$least" ] || [ "$n" -lt "$least" ] && least=$n
    now=$(e2e_now_ms)
    [ $((now - start)) -ge "$window" ] && break
    sleep 0.1
  done
  echo "$least"
}

t_hostile() {
  local s=hostile ok=0 cycles=${E2E_HOSTILE_CYCLES:-50}
  local state=$E2E_TMP/$s/state
  e2e_session $s 120 60 || return 1
  local before pid
  before=$(e2e_pane_modes $s)
  e2e_launch $s "$E2E_BIN" "PATH=$E2E_HOSTILE/tools:$E2E_FAKETOOLS:/usr/bin:/bin" \
    DORVIK_SCENARIO=garbage TERM=xterm-256color -CI || return 1
  pid=$(e2e_pid $s)
  e2e_wait_screen $s "$E2E_WAIT_SNAPSHOT" "header" '^Dorvik Status  Health ● ' || return 1
  local title modes
  title=$(tm display -p -t $s '#{pane_title}')
  modes=$(e2e_pane_modes $s)

  # Warm up (caches filled, allocator settled), then the first reading.
  local start_ms now first last window warmup=$((8 * 4000 + 30000))
  start_ms=$(e2e_now_ms)
  while [ "$(e2e_cycles "$state")" -lt 8 ]; do
    sleep 0.2
    now=$(e2e_now_ms)
    [ $((now - start_ms)) -gt $warmup ] && { e2e_fail "$s: fewer than 8 cycles in $((warmup / 1000)) s"; return 1; }
  done
  window=$(e2e_idle_window "$(($(e2e_now_ms) - start_ms))" "$(e2e_cycles "$state")")
  first=$(e2e_idle_sample "$pid" "$window") || { e2e_fail "$s: no first reading: $first"; return 1; }
  local c0
  c0=$(e2e_cycles "$state")
  e2e_log "$s: after $c0 cycles: rss_kb fds threads children zombies statfds = $first"

  # Run the cycles, looking at the screen about once a cycle.
  local esc foreign seen_proc=0 seen_model=0 captures=0 limit=$((cycles * 4000 + 30000))
  start_ms=$(e2e_now_ms)
  while [ $(($(e2e_cycles "$state") - c0)) -lt "$cycles" ]; do
    if ! kill -0 "$pid" 2>/dev/null || [ -e "$E2E_TMP/$s/rc" ]; then
      e2e_capture $s
      e2e_fail "$s: the dashboard ended after $(e2e_cycles "$state") cycles (status $(cat "$E2E_TMP/$s/rc" 2>/dev/null))"
      return 1
    fi
    esc=$(e2e_capture_escapes $s)
    captures=$((captures + 1))
    foreign=$(e2e_foreign_escapes "$esc")
    if [ -n "$foreign" ]; then
      E2E_SCREEN=$(cat -v <<<"$esc")
      e2e_fail "$s: escape sequences on the screen that are not the palette's: $foreign"
      return 1
    fi
    if [ "$(tm display -p -t $s '#{pane_title}')" != "$title" ]; then
      e2e_fail "$s: the pane title changed from '$title' to '$(tm display -p -t $s '#{pane_title}')'"
      return 1
    fi
    if [ "$(e2e_pane_modes $s)" != "$modes" ]; then
      e2e_fail "$s: terminal modes changed from '$modes' to '$(e2e_pane_modes $s)'"
      return 1
    fi
    e2e_capture $s
    if ! grep -q '^Dorvik Status  Health ● ' <<<"$E2E_SCREEN" ||
      ! grep -Eq "^$(e2e_title_re '◉ CPU' 58)  $(e2e_title_re '◫ Memory' 58)\$" <<<"$E2E_SCREEN"; then
      e2e_fail "$s: the layout is broken"
      return 1
    fi
    # The hostile texts are shown, made harmless: the names keep their printable parts.
    grep -q '^?\]0;owned?t…  ▮▮▮▮▯   90\.0%' <<<"$E2E_SCREEN" && seen_proc=1
    grep -q 'Health ● [0-9]*  ?\]0;owned?Evil?\[2JBook · Apple ?\[5;31mM9?H?c' <<<"$E2E_SCREEN" && seen_model=1
    now=$(e2e_now_ms)
    if [ $((now - start_ms)) -gt "$limit" ]; then
      e2e_fail "$s: only $(($(e2e_cycles "$state") - c0)) cycles in $((limit / 1000)) s"
      return 1
    fi
    sleep 1
  done
  local took=$(($(e2e_now_ms) - start_ms))
  [ $seen_proc -eq 1 ] || { e2e_fail "$s: the hostile process names never showed (sanitized)"; ok=1; }
  [ $seen_model -eq 1 ] || { e2e_fail "$s: the hostile model name never showed (sanitized)"; ok=1; }

  window=$(e2e_idle_window "$took" "$cycles")
  last=$(e2e_idle_sample "$pid" "$window") || { e2e_fail "$s: no last reading: $last"; return 1; }
  local c1
  c1=$(e2e_cycles "$state")
  e2e_log "$s: after $c1 cycles: rss_kb fds threads children zombies statfds = $last"
  e2e_log "$s: $((c1 - c0)) cycles in $((took / 1000)) s, $captures screens checked, readings over $window ms"
  set -- $first
  local rss0=$1 fd0=$2 th0=$3
  set -- $last
  local rss1=$1 fd1=$2 th1=$3 ch1=$4 z1=$5
  # The kept stat and schedstat files (the last figure) follow the host's processes, which other tests start
  # and end meanwhile; they are bounded by the dashboard itself. All other descriptors count.
  [ "$fd1" -le "$fd0" ] || { e2e_fail "$s: open descriptors other than kept stat files grew from $fd0 to $fd1"; ok=1; }
  [ "$th1" -le "$th0" ] || { e2e_fail "$s: threads grew from $th0 to $th1"; ok=1; }
  # Resident memory may move by allocator noise, never by a leak per cycle: a leak of even
  # a few hundred bytes a cycle over 50 cycles of 16 MB outputs shows far above this.
  [ "$rss1" -le $((rss0 + 1024)) ] || { e2e_fail "$s: resident memory grew from $rss0 kB to $rss1 kB"; ok=1; }
  [ "$z1" -eq 0 ] || { e2e_fail "$s: $z1 zombie children at every moment of the last window"; ok=1; }
  [ "$ch1" -eq 0 ] || { e2e_fail "$s: $ch1 children at every moment of the last window"; ok=1; }
  grep -q '^sysctl-escapee$' "$state/runs" || { e2e_fail "$s: the tool that calls setsid never ran"; ok=1; }
  local strays
  strays=$(e2e_idle_strays $s "$pid" "$window")
  if [ "$strays" -ne 0 ]; then
    e2e_fail "$s: tools or grandchildren of earlier cycles still alive:"$'\n'"$(e2e_marked_procs $s)"
    ok=1
  fi

  tm send-keys -t $s q
  e2e_quit_clean $s "$before" "q" 0 || ok=1
  return $ok
}
