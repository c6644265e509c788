# Screen tests: each function drives one dashboard in a session of its own and returns
# non-zero when a check failed. Sourced by run.sh after lib.sh; E2E_BIN is the binary.

E2E_SWITCHABLE=$E2E_HOSTILE/switchable

# humanBytes of the dashboard: one decimal, 1024 steps, each unit from one byte above it.
e2e_human_bytes() {
  awk -v v="$1" 'BEGIN {
    if (v > 2^40) printf "%.1f TB", v / 2^40; else if (v > 2^30) printf "%.1f GB", v / 2^30;
    else if (v > 2^20) printf "%.1f MB", v / 2^20; else if (v > 1024) printf "%.1f KB", v / 1024;
    else printf "%d B", v }'
}

e2e_re_quote() { sed 's/[][\.*^$+?(){}|/]/\\&/g' <<<"$1"; }

# The installed memory as the header and the memory card print it.
e2e_ram_re() {
  local kb
  kb=$(awk '/^MemTotal:/ {print $2}' /proc/meminfo)
  e2e_re_quote "$(e2e_human_bytes $((kb * 1024)))"
}

# Number of the first line matching the ERE, or nothing.
e2e_line_of() { grep -En -m1 -- "$2" <<<"$1" | cut -d: -f1; }

# The title line of a card: icon, blank, title, two blanks and the rule, whose length follows
# the column width (0 for one column: the shortest rule of four).
e2e_title_re() {
  local title=$1 cw=$2 rule
  rule=$((cw - ${#title} - 2))
  [ "$rule" -lt 4 ] && rule=4
  printf '%s  ╌{%d}' "$(e2e_re_quote "$title")" "$rule"
}

# e2e_expect_card <what> <column text> <title ERE> <line ERE>...: the card's title line is
# followed by exactly these lines, each matching its pattern, then a blank line or the end.
e2e_expect_card() {
  local what=$1 text=$2 title=$3
  shift 3
  local at
  at=$(e2e_line_of "$text" "^$title\$")
  if [ -z "$at" ]; then
    e2e_fail "$what: no card title /^$title\$/ in"$'\n'"$text"
    return 1
  fi
  local -a card=()
  local line
  while IFS= read -r line; do
    [ -z "$line" ] && break
    card+=("$line")
  done < <(e2e_lines_from "$text" $((at + 1)))
  local n=0 bad=
  for pattern in "$@"; do
    if [ $n -ge ${#card[@]} ] || ! grep -Eq -- "^$pattern\$" <<<"${card[$n]}"; then
      bad="line $((n + 1)) is '${card[$n]-<none>}', expected /^$pattern\$/"
      break
    fi
    n=$((n + 1))
  done
  [ -z "$bad" ] && [ ${#card[@]} -ne $# ] && bad="${#card[@]} lines, expected $#"
  if [ -n "$bad" ]; then
    e2e_fail "$what: $bad; the card:"$'\n'"$(printf '%s\n' "${card[@]}")"
    return 1
  fi
}

E2E_CARD_ICONS='◉◫▥◪❊⇅◈'

# e2e_split_columns <what> <body> <cw>: splits the two-column body row by row into the texts
# E2E_LEFT and E2E_RIGHT, checking the row layout on the way: the right card's title starts
# two cells after the widest line of the left card, and at cell cw + 2 when none is wider
# than cw; the two cells before it are blank on every line of the row.
e2e_split_columns() {
  local what=$1 body=$2 cw=$3 ok=0
  E2E_LEFT='' E2E_RIGHT=''
  local -a lines=()
  mapfile -t lines <<<"$body"
  local i=0 n=${#lines[@]} j p k c widest part
  while [ $i -lt $n ]; do
    if [ -z "${lines[$i]}" ]; then
      E2E_LEFT+=$'\n' E2E_RIGHT+=$'\n'
      i=$((i + 1))
      continue
    fi
    # A row runs from its title line to the next blank line.
    j=$i
    while [ $j -lt $n ] && [ -n "${lines[$j]}" ]; do j=$((j + 1)); done
    p=
    for ((k = 1; k < ${#lines[$i]}; k++)); do
      c=${lines[$i]:$k:1}
      if [ "${E2E_CARD_ICONS#*"$c"}" != "$E2E_CARD_ICONS" ]; then p=$k; break; fi
    done
    if [ -n "$p" ]; then
      widest=0
      for ((k = i; k < j; k++)); do
        part=${lines[$k]:0:$((p - 2))}
        part=${part%"${part##*[! ]}"}
        [ ${#part} -gt $widest ] && widest=${#part}
        if [ -n "${lines[$k]:$((p - 2)):2}" ] && [ "${lines[$k]:$((p - 2)):2}" != "  " ]; then
          e2e_fail "$what: no two blanks before the right column at cell $p: '${lines[$k]}'"
          ok=1
        fi
      done
      local want=$((widest > cw ? widest : cw))
      if [ "$p" -ne $((want + 2)) ]; then
        e2e_fail "$what: the right card of the row at '${lines[$i]:0:12}' starts at cell $p, expected $((want + 2))"
        ok=1
      fi
    fi
    for ((k = i; k < j; k++)); do
      if [ -n "$p" ]; then
        part=${lines[$k]:0:$((p - 2))}
        E2E_LEFT+=${part%"${part##*[! ]}"}$'\n'
        E2E_RIGHT+=${lines[$k]:$p}$'\n'
      else
        E2E_LEFT+=${lines[$k]}$'\n'
        E2E_RIGHT+=$'\n'
      fi
    done
    i=$j
  done
  return $ok
}

E2E_BAR16='[█░]{16}'
E2E_PCT=' +[0-9]+\.[0-9]%'

# The cards of the macbook scenario, checked line by line against what the fake tools print
# (and, for the figures of the Linux metrics facility beneath, their form). <left> and
# <right> are the columns' texts (the same text for one column), <cw> the column width.
# e2e_cards_settled <session> <what> <column width, 0 for one column> [card ...]: the MacBook
# cards of the screen last captured, or of one of the next two screens when a card fails. On a
# loaded machine a fake tool may overrun its deadline once, and that cycle's card then lacks
# the tool's line, as it should; a real fault fails on every screen. Only the last screen's
# failures are reported.
e2e_cards_settled() {
  local s=$1 what=$2 cw=$3 out rc attempt
  shift 3
  for attempt in 1 2 3; do
    if [ "$attempt" -gt 1 ]; then
      e2e_log "$what: a card check failed on that screen; checking the next one"
      sleep 1.5
      e2e_capture "$s"
    fi
    out=$(
      E2E_FAILURES=0
      body=$(e2e_lines_from "$E2E_SCREEN" $((2 + $(e2e_mascot_height))))
      if [ "$cw" -gt 0 ]; then
        e2e_split_columns "$what" "$body" "$cw" || exit 1
      else
        E2E_LEFT=$body E2E_RIGHT=$body
      fi
      e2e_check_macbook_cards "$what" "$E2E_LEFT" "$E2E_RIGHT" "$cw" "$@" || exit 1
      [ "$E2E_FAILURES" -eq 0 ]
    )
    rc=$?
    if [ "$rc" -eq 0 ]; then
      [ -z "$out" ] || printf '%s\n' "$out"
      return 0
    fi
  done
  printf '%s\n' "$out"
  E2E_FAILURES=$((E2E_FAILURES + 1))
  return 1
}

e2e_check_macbook_cards() {
  local what=$1 left=$2 right=$3 cw=$4 ok=0 card
  shift 4
  [ $# -gt 0 ] || set -- cpu memory disk power processes network
  for card in "$@"; do
    "e2e_check_macbook_$card" "$what" "$left" "$right" "$cw" || ok=1
  done
  return $ok
}

e2e_check_macbook_cpu() {
  local cpus cores=() i
  cpus=$(grep -c '^cpu[0-9]' /proc/stat)
  for ((i = 0; i < cpus && i < 3; i++)); do cores+=("Core([0-9] |[0-9]{2,}) $E2E_BAR16$E2E_PCT"); done
  e2e_expect_card "$1, CPU card" "$2" "$(e2e_title_re '◉ CPU' "$4")" \
    "Total  $E2E_BAR16$E2E_PCT" \
    'Load   [0-9]+\.[0-9]{2} / [0-9]+\.[0-9]{2} / [0-9]+\.[0-9]{2}  \(8P\+4E\)' \
    "${cores[@]}"
}

e2e_check_macbook_memory() {
  e2e_expect_card "$1, memory card" "$3" "$(e2e_title_re '◫ Memory' "$4")" \
    "Used   $E2E_BAR16$E2E_PCT" \
    "[0-9.]+ [KMGT]?B / $(e2e_ram_re) total" \
    "Free   $E2E_BAR16$E2E_PCT" \
    '[0-9.]+ [KMGT]?B available' \
    "Swap   (not in use|$E2E_BAR16$E2E_PCT \\([0-9.]+[KMGT]?/[0-9.]+[KMGT]?\\))" \
    'Status normal'
}

# The disks are the machine's own: between one and three of them, internal ones first.
e2e_check_macbook_disk() {
  local disk='(INTR|INTR[1-3]|EXTR|EXTR[1-3]) +'"$E2E_BAR16$E2E_PCT"' \([0-9]+[KMGT]?/[0-9]+[KMGT]?\)'
  local at ndisks i
  at=$(e2e_line_of "$2" "^$(e2e_title_re '▥ Disk' "$4")\$")
  ndisks=$(e2e_lines_from "$2" $((${at:-0} + 1)) 3 | grep -Ec "^$disk\$")
  local -a disks=()
  for ((i = 0; i < ndisks; i++)); do disks+=("$disk"); done
  [ "$ndisks" -eq 0 ] && disks=('Collecting\.\.\.')
  e2e_expect_card "$1, disk card" "$2" "$(e2e_title_re '▥ Disk' "$4")" \
    "${disks[@]}" \
    'Read   [▮▯]{5}  [0-9]+\.[0-9] MB/s' \
    'Write  [▮▯]{5}  [0-9]+\.[0-9] MB/s'
}

e2e_check_macbook_power() {
  e2e_expect_card "$1, power card" "$3" "$(e2e_title_re '◪ Power' "$4")" \
    'Level  █{13}░{3}   85\.0%' \
    'Discharging · 4:20' \
    'Normal · 123 cycles · 31°C · 1850 RPM'
}

e2e_check_macbook_processes() {
  e2e_expect_card "$1, process card" "$2" "$(e2e_title_re '❊ Processes' "$4")" \
    'WindowServer  ▮▯▯▯▯   38\.5%' \
    '\(Renderer\)    ▮▯▯▯▯   21\.0%' \
    'kernel_task   ▯▯▯▯▯    9\.4%'
}

# No proxy anywhere; an address line only on a machine whose interface is named en0 or,
# without one, that has a default route (IPv4 or IPv6; the address is its interface's).
e2e_check_macbook_network() {
  local -a ip=()
  if [ -e /sys/class/net/en0 ] ||
    awk '$2 == "00000000" && $8 == "00000000" { found = 1 } END { exit !found }' /proc/net/route 2>/dev/null ||
    awk '$1 ~ /^0+$/ && $2 == "00" && $10 != "lo" { found = 1 } END { exit !found }' /proc/net/ipv6_route 2>/dev/null; then
    ip=('[0-9a-f.:]+')
  fi
  e2e_expect_card "$1, network card" "$3" "$(e2e_title_re '⇅ Network' "$4")" \
    'Down   [▮▯]{5}  [0-9.]+ MB/s' \
    'Up     [▮▯]{5}  [0-9.]+ MB/s' \
    "${ip[@]}"
}

# The mascot's four body lines (with the hat three more above them in late December) stand
# from line <first>; the next line is <next ERE>.
e2e_check_mascot() {
  local what=$1 screen=$2 first=$3 next=$4
  local -a want=()
  local md
  md=$(env -i date +%m%d)
  if [ "${md:0:2}" = 12 ] && [ "${md:2:2}" -ge 10 ]; then
    want=(' *\*' ' */o\\' ' *\{/\\_/\\\}' ' *___/ (o o|· ·) \\' ' */___  =-= /' ' *\\_{3,4}\)[-m_]+\)')
  else
    want=(' */\\_/\\' ' *___/ (o o|· ·) \\' ' */___   =-= /' ' *\\_{3,4}\)[-m_]+\)')
  fi
  want+=("$next")
  local i line
  for ((i = 0; i < ${#want[@]}; i++)); do
    line=$(e2e_lines_from "$screen" $((first + i)) 1)
    if ! grep -Eq -- "^${want[$i]}\$" <<<"$line"; then
      e2e_fail "$what: screen line $((first + i)) is '$line', expected /^${want[$i]}\$/"
      return 1
    fi
  done
}

e2e_mascot_height() {
  local md
  md=$(env -i date +%m%d)
  if [ "${md:0:2}" = 12 ] && [ "${md:2:2}" -ge 10 ]; then echo 6; else echo 4; fi
}

# e2e_quit_clean <session> <modes before> <how> <expected status>: the dashboard has ended
# (or ends now) with the status, the terminal is restored and no tool is left running.
e2e_quit_clean() {
  local s=$1 before=$2 how=$3 want=$4 ok=0 left
  e2e_wait_exit "$s" "$E2E_WAIT_EXIT" || return 1
  if [ "$E2E_RC" != "$want" ]; then
    e2e_fail "$s: exit status $E2E_RC after $how, expected $want"
    ok=1
  fi
  e2e_check_restored "$s" "$before" "$how" || ok=1
  # The tools were killed before the exit; give the kernel a moment to reap them.
  local tries=0
  left=$(e2e_marked_procs "$s")
  while [ -n "$left" ] && [ $tries -lt 50 ]; do
    sleep 0.1
    tries=$((tries + 1))
    left=$(e2e_marked_procs "$s")
  done
  [ -n "$left" ] && { e2e_fail "$s: processes left 5 s after $how:"$'\n'"$left"; ok=1; }
  return $ok
}

# ---- the tests ----------------------------------------------------------------------------------

# "Loading..." first, then the whole MacBook screen in two columns at 120 cells (wide enough
# for the header line of any machine's sizes), in plain text.
t_macbook() {
  local s=macbook ok=0
  e2e_session $s 120 50 || return 1
  local before
  before=$(e2e_pane_modes $s)
  # The hardware report answers a second late, so "Loading..." stays long enough to be seen
  # on a loaded machine as well; the first cycle otherwise ends within a poll or two.
  mkdir -p "$E2E_TMP/$s/state" && touch "$E2E_TMP/$s/state/slow-start"
  e2e_launch $s "$E2E_BIN" "PATH=$E2E_SWITCHABLE:$E2E_FAKETOOLS:/usr/bin:/bin" || return 1
  e2e_wait_screen $s "$E2E_WAIT_SNAPSHOT" '"Loading..."' '^Loading\.\.\.$' || return 1
  if [ "$(grep -v '^$' <<<"$E2E_SCREEN")" != "Loading..." ]; then
    e2e_fail "$s: the loading screen holds more than \"Loading...\""
    ok=1
  fi
  e2e_wait_screen $s "$E2E_WAIT_SNAPSHOT" "header" '^Dorvik Status  Health ● ' || return 1
  e2e_log "$s: first snapshot ${E2E_ELAPSED} ms after \"Loading...\" was seen"
  # The network rates need a second sample, so the second snapshot is the full screen.
  e2e_wait_screen $s "$E2E_WAIT_CYCLE" "network rates" '  Down   [▮▯]{5}  ' || return 1
  local screen=$E2E_SCREEN ram
  ram=$(e2e_ram_re)
  e2e_expect "$s, header line" "$(e2e_lines_from "$screen" 1 1)" \
    "^Dorvik Status  Health ● [0-9]{1,3}  MacBook Pro · Apple M2 Pro \\(19GPU\\) · $ram/[0-9.]+ [KMGT]?B · macOS 14\\.5\$" || ok=1
  e2e_check_mascot "$s" "$screen" 2 "$(e2e_title_re '◉ CPU' 58)  $(e2e_title_re '◫ Memory' 58)" || ok=1

  # Two columns of 58 cells; the right one starts at cell 60. Rows: CPU and Memory, Disk and
  # Power, Processes and Network, one blank line between rows.
  local body
  body=$(e2e_lines_from "$screen" $((2 + $(e2e_mascot_height))))
  local pair at
  for pair in '◉ CPU|◫ Memory' '▥ Disk|◪ Power' '❊ Processes|⇅ Network'; do
    at=$(e2e_line_of "$body" "^$(e2e_title_re "${pair%|*}" 58)  $(e2e_title_re "${pair#*|}" 58)\$")
    if [ -z "$at" ]; then
      e2e_fail "$s: no row with ${pair%|*} at cell 0 and ${pair#*|} at cell 60"
      ok=1
    elif [ "$at" -gt 1 ] && [ -n "$(e2e_lines_from "$body" $((at - 1)) 1)" ]; then
      e2e_fail "$s: the row of ${pair%|*} does not follow a blank line"
      ok=1
    fi
  done
  e2e_cards_settled $s "$s" 58 || ok=1
  if e2e_capture_escapes $s | grep -q $'\e'; then
    e2e_fail "$s: escape sequences on a screen without colour"
    ok=1
  fi
  tm send-keys -t $s q
  e2e_quit_clean $s "$before" "q" 0 || ok=1
  return $ok
}

# One column at 80 cells: every card on its own, title at cell 0 with the shortest rule.
t_one_column() {
  local s=col80 ok=0
  e2e_session $s 80 50 || return 1
  local before
  before=$(e2e_pane_modes $s)
  e2e_launch $s "$E2E_BIN" || return 1
  e2e_wait_screen $s "$E2E_WAIT_SNAPSHOT" "network rates" '^Down   [▮▯]{5}  ' || return 1
  local screen=$E2E_SCREEN body at prev=0 title
  body=$(e2e_lines_from "$screen" $((2 + $(e2e_mascot_height))))
  for title in '◉ CPU' '◫ Memory' '▥ Disk' '◪ Power' '❊ Processes' '⇅ Network'; do
    at=$(e2e_line_of "$body" "^$(e2e_title_re "$title" 0)\$")
    if [ -z "$at" ] || [ "$at" -le "$prev" ]; then
      e2e_fail "$s: card $title not on a line of its own below the previous card"
      ok=1
      continue
    fi
    if [ "$prev" -gt 0 ] && [ -n "$(e2e_lines_from "$body" $((at - 1)) 1)" ]; then
      e2e_fail "$s: no blank line before card $title"
      ok=1
    fi
    prev=$at
  done
  e2e_cards_settled $s "$s" 0 || ok=1
  tm send-keys -t $s Escape
  e2e_quit_clean $s "$before" "esc" 0 || ok=1
  return $ok
}

# Two columns at 81 cells; a resize to 80 while a cycle is running redraws in one column
# before the cycle ends.
t_resize() {
  local s=resize ok=0
  e2e_session $s 81 50 || return 1
  local before state=$E2E_TMP/$s/state
  before=$(e2e_pane_modes $s)
  e2e_launch $s "$E2E_BIN" "PATH=$E2E_SWITCHABLE:$E2E_FAKETOOLS:/usr/bin:/bin" || return 1
  e2e_wait_screen $s "$E2E_WAIT_SNAPSHOT" "two columns at 81 cells" \
    "^$(e2e_title_re '◉ CPU' 38)  $(e2e_title_re '◫ Memory' 38)\$" >/dev/null || return 1
  e2e_wait_screen $s "$E2E_WAIT_CYCLE" "network rates" '  Down   [▮▯]{5}  ' || return 1
  # At 81 cells a left line wider than the column (the disk line) moves that row's right card
  # so far that the terminal cuts it; the right column is checked where it is whole.
  e2e_cards_settled $s "$s at 81" 38 cpu memory disk processes || ok=1

  # pmset now hangs until its deadline: the next cycle is running while its pid file exists.
  touch "$state/slow-pmset"
  if ! e2e_wait_file "$state/pmset.pid" "$E2E_WAIT_START"; then
    e2e_fail "$s: no cycle started within $((E2E_WAIT_START / 1000)) s"
    return 1
  fi
  local pmset
  pmset=$(cat "$state/pmset.pid")
  tm resize-window -t $s -x 80 -y 50
  e2e_wait_screen $s 1800 "one column after the resize to 80" "^$(e2e_title_re '◫ Memory' 0)\$" || ok=1
  if [ $ok -eq 0 ]; then
    if e2e_alive "$pmset"; then
      e2e_log "$s: one column ${E2E_ELAPSED} ms after the resize, with the cycle still running"
    else
      e2e_fail "$s: the cycle had ended before the one-column screen was seen (${E2E_ELAPSED} ms)"
      ok=1
    fi
    e2e_expect "$s" "$E2E_SCREEN" "^$(e2e_title_re '◉ CPU' 0)\$" || ok=1
  fi
  rm -f "$state/slow-pmset"
  tm send-keys -t $s C-c
  e2e_quit_clean $s "$before" "ctrl+c" 0 || ok=1
  return $ok
}

# Shift+q and Alt+q do nothing; ctrl+c during "Loading...", with a tool hanging, quits without
# waiting for the tool's deadline and leaves no tool behind.
t_quit_keys() {
  local s=keys ok=0
  e2e_session $s 100 50 || return 1
  local before pid
  before=$(e2e_pane_modes $s)
  e2e_launch $s "$E2E_BIN" || return 1
  pid=$(e2e_pid $s)
  e2e_wait_screen $s "$E2E_WAIT_SNAPSHOT" "header" '^Dorvik Status  Health ● ' || return 1
  tm send-keys -t $s Q
  tm send-keys -t $s M-q
  tm send-keys -t $s M-Q
  # Nothing may happen: look for half a second, ten times the escape timeout.
  local i modes
  for i in 1 2 3 4 5 6 7 8 9 10; do
    sleep 0.05
    modes=$(e2e_pane_modes $s)
    if ! kill -0 "$pid" 2>/dev/null || [ -e "$E2E_TMP/$s/rc" ] || [ "${modes#alt=1}" = "$modes" ]; then
      e2e_capture $s
      e2e_fail "$s: Shift+q or Alt+q ended the dashboard"
      return 1
    fi
  done
  e2e_expect "$s, still drawing after Shift+q and Alt+q" "$(tm capture-pane -p -t $s)" '^Dorvik Status  Health ● ' || ok=1
  tm send-keys -t $s q
  e2e_quit_clean $s "$before" "q" 0 || ok=1

  # ctrl+c while the first cycle waits for a hanging system_profiler.
  local state=$E2E_TMP/$s/state
  touch "$state/slow-profiler"
  rm -f "$state/system_profiler.pid"
  before=$(e2e_pane_modes $s)
  e2e_launch $s "$E2E_BIN" "PATH=$E2E_SWITCHABLE:$E2E_FAKETOOLS:/usr/bin:/bin" || return 1
  e2e_wait_file "$state/system_profiler.pid" "$E2E_WAIT_START" || { e2e_fail "$s: system_profiler never ran"; return 1; }
  e2e_wait_screen $s 1500 '"Loading..."' '^Loading\.\.\.$' || ok=1
  local hung started start end
  hung=$(cat "$state/system_profiler.pid")
  started=$(cat "$state/system_profiler.started")
  start=$(e2e_now_ms)
  tm send-keys -t $s C-c
  e2e_wait_file "$E2E_TMP/$s/rc" "$E2E_WAIT_EXIT"
  end=$(e2e_now_ms)
  e2e_log "$s: ctrl+c ended the dashboard in $((end - start)) ms, $((end - started)) ms after system_profiler started"
  # The hanging tool's deadline is three seconds after it started; quitting must not wait
  # for it. Counted from the tool's start, a loaded machine still has 2.5 s to quit in.
  if [ $((end - started)) -ge 2500 ]; then
    e2e_fail "$s: ctrl+c during a cycle ended the dashboard only $((end - started)) ms after the hanging system_profiler started ($((end - start)) ms after the key)"
    ok=1
  fi
  e2e_quit_clean $s "$before" "ctrl+c during \"Loading...\"" 0 || ok=1
  if e2e_alive "$hung"; then
    e2e_fail "$s: the hanging system_profiler ($hung) outlived the dashboard"
    ok=1
  fi
  return $ok
}

# SIGTERM (in the middle of a cycle, a tool hanging), SIGHUP and SIGINT: the dashboard dies of
# the signal, and the terminal is as it was.
# Where the terminal has no alternate screen (tmux with alternate-screen off, GNU screen's
# default, a serial console) the dashboard stays on the screen after q, and the shell's prompt
# comes on the line below its last one, not over it.
t_no_alt_screen() {
  local s=noalt ok=0 before
  e2e_session $s 100 50 || return 1
  tm set-option -w -t $s alternate-screen off || { e2e_fail "$s: tmux refused alternate-screen off"; return 1; }
  before=$(e2e_pane_modes $s)
  e2e_launch $s "$E2E_BIN" || return 1
  e2e_wait_screen $s "$E2E_WAIT_SNAPSHOT" "header" '^Dorvik Status  Health ● ' || return 1
  tm send-keys -t $s q
  e2e_wait_exit $s "$E2E_WAIT_EXIT" || return 1
  [ "$E2E_RC" = 0 ] || { e2e_fail "$s: exit status $E2E_RC after q"; ok=1; }
  [ "$(e2e_pane_modes $s)" = "$before" ] || { e2e_fail "$s: terminal modes after q are '$(e2e_pane_modes $s)', before '$before'"; ok=1; }
  e2e_wait_screen $s "$E2E_WAIT_START" "the shell's prompt after the run" '^e2e\$ *$' || return 1
  local rows last prompts cursor
  rows=$(sed -n '/[^ ]/=' <<<"$E2E_SCREEN" | tail -n 1)
  last=$(e2e_lines_from "$E2E_SCREEN" "$rows" 1)
  prompts=$(grep -c '^e2e\$' <<<"$E2E_SCREEN")
  cursor=$(tm display -p -t $s '#{cursor_y}')
  if [ "$prompts" != 1 ] || ! grep -Eq '^e2e\$ *$' <<<"$last" || [ "$cursor" != $((rows - 1)) ]; then
    e2e_fail "$s: the prompt is not alone on the last line ($prompts prompts, line $rows is '$last', cursor on row $((cursor + 1)))"
    ok=1
  elif ! e2e_expect "$s, the dashboard above the prompt" "$(e2e_lines_from "$E2E_SCREEN" 1 1)" '^Dorvik Status  Health ● ' ||
    [ -z "$(e2e_lines_from "$E2E_SCREEN" $((rows - 1)) 1 | tr -d ' ')" ]; then
    e2e_fail "$s: the line above the prompt is not the dashboard's last"
    ok=1
  else
    e2e_pass "$s: the prompt is on line $rows, below the dashboard's last line"
  fi
  return $ok
}

t_signals() {
  local s=signals ok=0 sig num before pid state=$E2E_TMP/signals/state
  e2e_session $s 100 50 || return 1
  for sig in TERM HUP INT; do
    before=$(e2e_pane_modes $s)
    e2e_launch $s "$E2E_BIN" "PATH=$E2E_SWITCHABLE:$E2E_FAKETOOLS:/usr/bin:/bin" || return 1
    pid=$(e2e_pid $s)
    e2e_wait_screen $s "$E2E_WAIT_SNAPSHOT" "header" '^Dorvik Status  Health ● ' || return 1
    if [ $sig = TERM ]; then
      rm -f "$state/pmset.pid"
      touch "$state/slow-pmset"
      e2e_wait_file "$state/pmset.pid" "$E2E_WAIT_START" || { e2e_fail "$s: no cycle started"; return 1; }
    fi
    kill -s $sig "$pid"
    num=$(kill -l $sig)
    e2e_quit_clean $s "$before" "SIG$sig" $((128 + num)) || ok=1
    rm -f "$state/slow-pmset"
  done
  return $ok
}

# A failing nvidia-smi (the Mac display report failing too) puts the error line, naming the
# tool, under the mascot; once both work again the next cycle removes it and the chip shows
# its GPU count.
t_error_line() {
  local s=errline ok=0 state=$E2E_TMP/errline/state
  e2e_session $s 120 50 || return 1
  local before
  before=$(e2e_pane_modes $s)
  mkdir -p "$state"
  touch "$state/gpu-fail"
  e2e_launch $s "$E2E_BIN" "PATH=$E2E_SWITCHABLE:$E2E_FAKETOOLS:/usr/bin:/bin" || return 1
  e2e_wait_screen $s "$E2E_WAIT_SNAPSHOT" "error line" '^ERROR: ' || return 1
  local screen=$E2E_SCREEN h at
  h=$(e2e_mascot_height)
  e2e_expect "$s, header without GPU count" "$(e2e_lines_from "$screen" 1 1)" \
    '^Dorvik Status  Health ● [0-9]{1,3}  MacBook Pro · Apple M2 Pro · .* · macOS 14\.5$' || ok=1
  if [ -n "$(e2e_lines_from "$screen" 2 1)" ]; then
    e2e_fail "$s: with an error the second header line is not blank"
    ok=1
  fi
  e2e_check_mascot "$s" "$screen" 3 'ERROR: nvidia-smi: exit status 9' || ok=1
  at=$((3 + h))
  if [ -n "$(e2e_lines_from "$screen" $((at + 1)) 1)" ]; then
    e2e_fail "$s: no blank line after the error line"
    ok=1
  fi
  e2e_expect "$s, cards after the error block" "$(e2e_lines_from "$screen" $((at + 2)) 1)" '^◉ CPU  ' || ok=1

  rm -f "$state/gpu-fail"
  e2e_wait_gone $s "$E2E_WAIT_CYCLE" "error line" '^ERROR: ' || return 1
  e2e_log "$s: error line gone ${E2E_ELAPSED} ms after the tools recovered"
  screen=$E2E_SCREEN
  e2e_check_mascot "$s" "$screen" 2 '◉ CPU  .*' || ok=1
  # The flag may go between one cycle's display report and its nvidia-smi: the error line
  # is gone and the chip's count comes with the next report.
  e2e_wait_screen $s "$E2E_WAIT_CYCLE" "GPU count in the header" '^Dorvik Status .*Apple M2 Pro \(19GPU\)' || ok=1
  tm send-keys -t $s q
  e2e_quit_clean $s "$before" "q" 0 || ok=1
  return $ok
}

# With TERM=xterm-256color and CI unset the palette reaches the screen in 256 colours.
t_colour() {
  local s=colour ok=0
  e2e_session $s 100 50 || return 1
  local before
  before=$(e2e_pane_modes $s)
  e2e_launch $s "$E2E_BIN" TERM=xterm-256color -CI || return 1
  e2e_wait_screen $s "$E2E_WAIT_SNAPSHOT" "header" '^Dorvik Status  Health ● ' || return 1
  local esc
  esc=$(e2e_capture_escapes $s)
  local e=$'\e' want
  # tmux writes each attribute of a cell as a sequence of its own.
  for want in "${e}[1m${e}[38;5;182mDorvik Status" "${e}[38;5;102mHealth " \
    "${e}[38;5;141mMacBook Pro" "${e}[1m${e}[38;5;182m◉ CPU" "${e}[38;5;59m╌╌╌╌"; do
    if ! grep -Fq -- "$want" <<<"$esc"; then
      e2e_fail "$s: no '$(cat -v <<<"$want")' on the screen; it was:"$'\n'"$(head -3 <<<"$esc" | cat -v)"
      ok=1
    fi
  done
  tm send-keys -t $s q
  e2e_quit_clean $s "$before" "q" 0 || ok=1
  return $ok
}

# Every tool hangs: the first cycle ends by the deadlines, the next one follows, and quitting
# in the middle of it leaves none of the hanging tools behind.
t_hanging() {
  local s=hanging ok=0
  e2e_session $s 100 50 || return 1
  local before
  before=$(e2e_pane_modes $s)
  e2e_launch $s "$E2E_BIN" DORVIK_SCENARIO=hanging || return 1
  # Note the tools of the first cycle while it runs; a process of the mark that is neither
  # the dashboard nor one of them belongs to the next cycle.
  local pid start now first='' next=''
  pid=$(e2e_pid $s)
  start=$(e2e_now_ms)
  while :; do
    first=$(printf '%s\n' $first $(e2e_marked_procs $s | awk -v pid="$pid" '$1 != pid {print $1}') | sort -u)
    e2e_capture $s
    grep -q '^Dorvik Status  Health ● ' <<<"$E2E_SCREEN" && break
    now=$(e2e_now_ms)
    if [ $((now - start)) -gt "$E2E_WAIT_SNAPSHOT" ]; then
      e2e_fail "$s: no first snapshot within $((E2E_WAIT_SNAPSHOT / 1000)) s with every tool hanging"
      return 1
    fi
    sleep 0.1
  done
  if [ -z "$first" ]; then
    e2e_fail "$s: no hanging tool was seen during the first cycle"
    ok=1
  fi
  start=$(e2e_now_ms)
  while [ -z "$next" ]; do
    next=$(e2e_marked_procs $s | awk -v pid="$pid" '$1 != pid {print $1}' | grep -vxF -f <(echo "$first") | head -1)
    now=$(e2e_now_ms)
    if [ $((now - start)) -gt "$E2E_WAIT_CYCLE" ]; then
      e2e_fail "$s: no second cycle within $((E2E_WAIT_CYCLE / 1000)) s of the first snapshot"
      ok=1
      break
    fi
    [ -z "$next" ] && sleep 0.1
  done
  tm send-keys -t $s q
  e2e_quit_clean $s "$before" "q during a hanging cycle" 0 || ok=1
  return $ok
}

# The desktop scenario: another model and chip, and no battery (pmset reports none and, on a
# machine without /sys/class/power_supply/BAT*, nothing stands in for it).
t_desktop() {
  local s=desktop ok=0
  e2e_session $s 120 50 || return 1
  local before
  before=$(e2e_pane_modes $s)
  e2e_launch $s "$E2E_BIN" DORVIK_SCENARIO=desktop || return 1
  e2e_wait_screen $s "$E2E_WAIT_SNAPSHOT" "header" '^Dorvik Status  Health ● ' || return 1
  e2e_expect "$s, header line" "$(e2e_lines_from "$E2E_SCREEN" 1 1)" \
    "^Dorvik Status  Health ● [0-9]{1,3}  Mac Studio · Apple M2 Max \\(38GPU\\) · $(e2e_ram_re)/[0-9.]+ [KMGT]?B · macOS 14\\.5\$" || ok=1
  local body
  body=$(e2e_lines_from "$E2E_SCREEN" $((2 + $(e2e_mascot_height))))
  e2e_split_columns "$s" "$body" 58 || ok=1
  if ! compgen -G '/sys/class/power_supply/BAT*' >/dev/null; then
    e2e_expect_card "$s, power card" "$E2E_RIGHT" "$(e2e_title_re '◪ Power' 58)" 'No battery' || ok=1
  fi
  tm send-keys -t $s q
  e2e_quit_clean $s "$before" "q" 0 || ok=1
  return $ok
}

# The real ps, which on Linux refuses the process listing's arguments: the process card lists
# this machine's busiest processes from the kernel instead, three of them, each with its share.
t_procps() {
  local s=procps ok=0
  e2e_session $s 120 50 || return 1
  local before
  before=$(e2e_pane_modes $s)
  e2e_launch $s "$E2E_BIN" DORVIK_SCENARIO=procps || return 1
  e2e_wait_screen $s "$E2E_WAIT_SNAPSHOT" "header" '^Dorvik Status  Health ● ' || return 1
  local body
  body=$(e2e_lines_from "$E2E_SCREEN" $((2 + $(e2e_mascot_height))))
  e2e_split_columns "$s" "$body" 58 || ok=1
  local row='.{12}  [▮▯]{5}  +[0-9]+\.[0-9]%'
  e2e_expect_card "$s, process card" "$E2E_LEFT" "$(e2e_title_re '❊ Processes' 58)" "$row" "$row" "$row" || ok=1
  tm send-keys -t $s q
  e2e_quit_clean $s "$before" "q" 0 || ok=1
  return $ok
}
