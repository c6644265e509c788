# Shared helpers of the end-to-end suites (run.sh, screens.sh, hostile.sh) and of bench/soak.
# Sourced by bash. Every run has a private tmux server on a socket in its own temporary
# directory, so no user's tmux is touched and runs can go in parallel.

E2E_LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
E2E_FAKETOOLS=$E2E_LIB_DIR/faketools
E2E_HOSTILE=$E2E_LIB_DIR/hostile
export LC_ALL=C.UTF-8  # the screens are UTF-8; ${#s} must count characters, not bytes

E2E_TMP=
E2E_SOCK=
E2E_FAILURES=0
E2E_SCREEN=  # the last capture, for failure messages

# Waits for what is bound to come, sized for two loaded cores (the whole test suite running
# beside these tests). Each ends as soon as its condition holds, so only a fault uses it up.
E2E_WAIT_START=15000     # a shell prompt, a dashboard's process, a cycle's first tool
E2E_WAIT_SNAPSHOT=30000  # the first snapshot: every tool has run once
E2E_WAIT_CYCLE=20000     # what the next cycle or the one after shows
E2E_WAIT_EXIT=10000      # the end of a dashboard told to quit, and its shell's answer

# e2e_setup <label>: a temporary directory and a private tmux server for this run; both go
# away on exit.
e2e_setup() {
  E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/dorvik-$1.XXXXXX") || exit 2
  E2E_SOCK=$E2E_TMP/tmux.sock
  trap e2e_teardown EXIT
  trap 'exit 130' INT TERM HUP
}

e2e_teardown() {
  [ -n "$E2E_SOCK" ] && [ -S "$E2E_SOCK" ] && tmux -S "$E2E_SOCK" kill-server 2>/dev/null
  # Dashboards still running are ended by the server's exit (their terminal goes away); give
  # them a moment before their working files disappear.
  [ -n "$E2E_TMP" ] && [ -d "$E2E_TMP" ] && { sleep 0.2; rm -rf "$E2E_TMP"; }
  return 0
}

tm() { tmux -S "$E2E_SOCK" -f /dev/null "$@"; }

# Milliseconds since the epoch.
e2e_now_ms() { local t; t=$(date +%s%N); echo $((t / 1000000)); }

e2e_log() { printf '%s\n' "$*"; }

# e2e_fail <message>: report a failed check with the last captured screen.
e2e_fail() {
  E2E_FAILURES=$((E2E_FAILURES + 1))
  printf 'FAIL: %s\n' "$*"
  if [ -n "$E2E_SCREEN" ]; then
    printf -- '--- screen ---\n%s\n--------------\n' "$E2E_SCREEN"
  fi
  return 1
}

e2e_pass() { printf 'ok: %s\n' "$*"; }

# e2e_expect <what> <text> <ERE>: some line of the text matches.
e2e_expect() {
  grep -Eq -- "$3" <<<"$2" && return 0
  e2e_fail "$1: no line matches /$3/"
}

# e2e_lines_from <text> <first> [count]: lines first.. (from 1) of the text.
e2e_lines_from() {
  if [ -n "${3-}" ]; then sed -n "$2,$(($2 + $3 - 1))p" <<<"$1"; else sed -n "$2,\$p" <<<"$1"; fi
}

# e2e_cut <text> <offset> [length]: the given character columns of every line, trailing
# blanks removed.
e2e_cut() {
  local line part
  while IFS= read -r line; do
    if [ -n "${3-}" ]; then part=${line:$2:$3}; else part=${line:$2}; fi
    part=${part%"${part##*[! ]}"}
    printf '%s\n' "$part"
  done <<<"$1"
}

# ---- panes -----------------------------------------------------------------------------------

# e2e_session <name> <width> <height>: a detached session of a fixed size running a plain
# shell with a known prompt and a minimal environment.
e2e_session() {
  local name=$1 width=$2 height=$3
  mkdir -p "$E2E_TMP/$name"
  tm new-session -d -s "$name" -x "$width" -y "$height" \
    "env -i HOME='$E2E_TMP' PATH=/usr/bin:/bin LC_ALL=C.UTF-8 TERM=screen PS1='e2e\$ ' /bin/sh" || return 1
  e2e_wait_screen "$name" "$E2E_WAIT_START" "shell prompt" '^e2e\$'
}

e2e_capture() { E2E_SCREEN=$(tm capture-pane -p -t "$1" 2>/dev/null); }
e2e_capture_escapes() { tm capture-pane -p -e -t "$1" 2>/dev/null; }

# e2e_pane_modes <name>: the pane's terminal modes as tmux sees them.
e2e_pane_modes() {
  tm display -p -t "$1" \
    'alt=#{alternate_on} cursor=#{cursor_flag} insert=#{insert_flag} keypad=#{keypad_flag} keypad_cursor=#{keypad_cursor_flag} mouse=#{mouse_any_flag} wrap=#{wrap_flag} origin=#{origin_flag}'
}

# e2e_poll_screen <name> <timeout ms> <present|absent> <ERE>: polls the pane until a line
# matches (present) or none does (absent). Sets E2E_ELAPSED (ms) and E2E_SCREEN; returns 1 on
# time-out, leaving the report to the caller.
e2e_poll_screen() {
  local name=$1 timeout=$2 want=$3 pattern=$4
  local start now found
  start=$(e2e_now_ms)
  while :; do
    e2e_capture "$name"
    found=absent
    grep -Eq -- "$pattern" <<<"$E2E_SCREEN" && found=present
    now=$(e2e_now_ms)
    E2E_ELAPSED=$((now - start))
    [ "$found" = "$want" ] && return 0
    [ "$E2E_ELAPSED" -ge "$timeout" ] && return 1
    sleep 0.05
  done
}

# e2e_wait_screen <name> <timeout ms> <what> <ERE>: polls the pane until a line matches.
# Sets E2E_ELAPSED (ms) and E2E_SCREEN; on time-out reports a failure with the screen.
e2e_wait_screen() {
  e2e_poll_screen "$1" "$2" present "$4" && return 0
  e2e_fail "$1: no $3 within ${2} ms (pattern: $4)"
  return 1
}

# e2e_wait_gone <name> <timeout ms> <what> <ERE>: polls until no line matches.
e2e_wait_gone() {
  e2e_poll_screen "$1" "$2" absent "$4" && return 0
  e2e_fail "$1: $3 still on screen after ${2} ms (pattern: $4)"
  return 1
}

# e2e_wait_file <path> <timeout ms>: polls until the file exists.
e2e_wait_file() {
  local path=$1 timeout=$2 start now
  start=$(e2e_now_ms)
  while [ ! -e "$path" ]; do
    now=$(e2e_now_ms)
    [ $((now - start)) -ge "$timeout" ] && return 1
    sleep 0.05
  done
  return 0
}

# ---- the dashboard ----------------------------------------------------------------------------

# e2e_launch <session> <binary> [NAME=value ...]: types a command into the session's shell
# that records the terminal settings, runs the dashboard with a clean environment (the fake
# tools first on PATH, the macbook scenario, no colour, a mark to find its tools by), and
# afterwards records the settings again and the exit status. Extra NAME=value words are added
# to (or override) the dashboard's environment; "-NAME" removes NAME. E2E_CHILD_ENV may hold
# more such words, blank-separated, for every launch (say, sanitizer options).
# Files in $E2E_TMP/<session>/: pid, stty.before, stty.after, rc, and state/, the directory
# the hostile and switchable tools log to and read their flags from.
e2e_launch() {
  local name=$1 bin=$2
  shift 2
  local dir=$E2E_TMP/$name
  mkdir -p "$dir/state"
  rm -f "$dir/pid" "$dir/rc" "$dir/stty.before" "$dir/stty.after"
  local -a envs=(
    "HOME=$E2E_TMP"
    "PATH=$E2E_FAKETOOLS:/usr/bin:/bin"
    "DORVIK_SCENARIO=macbook"
    "TERM=screen"
    "CI=true"
    "DORVIK_E2E_MARK=$(e2e_mark "$name")"
    "DORVIK_E2E_STATE=$dir/state"
  )
  local kv key i
  local -a extra=()
  read -r -a extra <<<"${E2E_CHILD_ENV-}"
  for kv in "${extra[@]}" "$@"; do
    if [ "${kv#-}" != "$kv" ]; then
      key=${kv#-}
      for i in "${!envs[@]}"; do [ "${envs[$i]%%=*}" = "$key" ] && unset 'envs[i]'; done
      continue
    fi
    key=${kv%%=*}
    for i in "${!envs[@]}"; do [ "${envs[$i]%%=*}" = "$key" ] && unset 'envs[i]'; done
    envs+=("$kv")
  done
  {
    echo 'stty -g >"$1/stty.before"'
    printf 'sh -c '\''echo $$ >"$0/pid"; exec "$@"'\'' "$1" env -i'
    printf ' %q' "${envs[@]}" "$bin"
    printf '\n'
    echo 'status=$?'
    echo 'stty -g >"$1/stty.after"'
    echo 'echo $status >"$1/rc.tmp" && mv "$1/rc.tmp" "$1/rc"'
  } >"$dir/launch.sh"
  tm send-keys -t "$name" -l "bash $dir/launch.sh $dir" && tm send-keys -t "$name" Enter
  if ! e2e_wait_file "$dir/pid" "$E2E_WAIT_START"; then
    e2e_capture "$name"
    e2e_fail "$name: the dashboard did not start"
    return 1
  fi
}

# A mark unique to this run and session; it ends in "." so no mark is a prefix of another.
e2e_mark() { echo "e2e$$.${E2E_TMP##*.}.$1."; }

e2e_pid() { cat "$E2E_TMP/$1/pid" 2>/dev/null; }

# e2e_alive <pid>: the process exists and is not a zombie waiting for its parent.
e2e_alive() {
  local state
  state=$(e2e_proc_state "$1") && [ "$state" != Z ]
}

# e2e_proc_state <pid>: the process's state letter (R, S, Z, ...) from /proc/PID/stat.
e2e_proc_state() {
  local line
  # One line, far shorter than the builtin's 4096-byte buffer: a single read(2) takes it whole.
  read -r line 2>/dev/null <"/proc/$1/stat" || return 1
  line=${line##*) }
  [ -n "$line" ] || return 1
  echo "${line%% *}"
}

# e2e_wait_exit <session> <timeout ms>: waits for the exit status and sets E2E_RC to it.
e2e_wait_exit() {
  local dir=$E2E_TMP/$1
  E2E_RC=
  if ! e2e_wait_file "$dir/rc" "$2"; then
    e2e_capture "$1"
    e2e_fail "$1: the dashboard did not exit within $2 ms"
    return 1
  fi
  E2E_RC=$(cat "$dir/rc")
}

# e2e_marked_procs <session>: processes that carry the session's mark in their environment
# (the dashboard and every tool it started, grandchildren included).
e2e_marked_procs() {
  local mark
  mark=$(e2e_mark "$1")
  grep -l -a -F -e "DORVIK_E2E_MARK=$mark" /proc/[0-9]*/environ 2>/dev/null |
    sed 's,^/proc/\([0-9]*\)/environ$,\1,' | while read -r p; do
      [ "$p" = "$$" ] || [ "$p" = "$BASHPID" ] && continue
      printf '%s %s\n' "$p" "$(tr '\0' ' ' 2>/dev/null </proc/"$p"/cmdline | cut -c1-80)"
    done
}

# e2e_check_restored <session> <modes before> <what>: after the dashboard ended, the terminal
# settings are those it found, the normal screen is back with a visible cursor, and the shell
# answers again.
e2e_check_restored() {
  local name=$1 before=$2 what=$3 dir=$E2E_TMP/$1 after ok=0
  after=$(e2e_pane_modes "$name")
  if [ "$after" != "$before" ]; then
    e2e_capture "$name"
    e2e_fail "$name: terminal modes after $what are '$after', before they were '$before'"
    ok=1
  fi
  case $after in
    *alt=0*cursor=1*) ;;
    *) e2e_fail "$name: after $what the alternate screen is on or the cursor hidden: $after"; ok=1 ;;
  esac
  if ! cmp -s "$dir/stty.before" "$dir/stty.after"; then
    e2e_fail "$name: stty settings differ after $what: '$(cat "$dir/stty.before" 2>/dev/null)' before, '$(cat "$dir/stty.after" 2>/dev/null)' after"
    ok=1
  fi
  # The normal screen is back with what it showed: the line that started the dashboard.
  e2e_capture "$name"
  if ! grep -qF -- "e2e\$ bash $dir/launch.sh $dir" <<<"$E2E_SCREEN"; then
    e2e_fail "$name: after $what the shell's screen no longer shows the command that started the dashboard"
    ok=1
  fi
  local token="alive-$RANDOM-$RANDOM"
  tm send-keys -t "$name" -l "echo $token | tr a-z A-Z" && tm send-keys -t "$name" Enter
  local upper
  upper=$(tr a-z A-Z <<<"$token")
  if ! e2e_wait_screen "$name" "$E2E_WAIT_EXIT" "shell answer after $what" "^$upper\$"; then
    ok=1
  fi
  return $ok
}

# ---- resources ----------------------------------------------------------------------------------

# e2e_proc_read <path>: the whole file in E2E_PROC, taken by a single read(2). A /proc file
# is generated afresh for every read at a new offset, and bash's line-by-line `read` reads
# from the start of each line again: when a figure's width changes in between (a cycle
# allocating during the sample), a line comes out cut or is skipped.
e2e_proc_read() {
  E2E_PROC=$(dd if="$1" bs=1M count=1 status=none 2>/dev/null)
}

# e2e_status_figures <text of /proc/PID/status>: "rss_kb threads", or status 1 when either
# figure is missing or not a number; a missing figure is never taken for 0.
e2e_status_figures() {
  local rss='' threads='' key value rest
  while read -r key value rest; do
    case $key in
      VmRSS:) rss=$value ;;
      Threads:) threads=$value ;;
    esac
  done <<<"$1"
  case "$rss" in '' | *[!0-9]*) return 1 ;; esac
  case "$threads" in '' | *[!0-9]*) return 1 ;; esac
  echo "$rss $threads"
}

# e2e_sample <pid>: one reading "rss_kb fds threads children zombies statfds" from /proc.
# Children are direct children of any thread. The dashboard keeps the stat file (a kernel
# thread's schedstat file) of every process on the host open from one cycle to the next, so
# those descriptors follow the host's process count: statfds counts them, fds all others. A reading of the status that lacks a figure is taken again,
# up to five times; status 1 when the process is gone, 2 (with the reason on stdout) when
# the figures never came whole.
e2e_sample() {
  local pid=$1 figures='' try
  for try in 1 2 3 4 5; do
    e2e_proc_read "/proc/$pid/status" || return 1
    figures=$(e2e_status_figures "$E2E_PROC") && break
    figures=
    sleep 0.02
  done
  if [ -z "$figures" ]; then
    echo "/proc/$pid/status lacked VmRSS or Threads in 5 readings, the last: $(tr '\n\t' '  ' <<<"$E2E_PROC" | cut -c1-400)"
    return 2
  fi
  local targets target fds=0 statfds=0
  # A descriptor closed while the directory is listed makes find complain; only a missing
  # directory means the process is gone.
  targets=$(find "/proc/$pid/fd" -mindepth 1 -maxdepth 1 -printf '%l\n' 2>/dev/null)
  [ -d "/proc/$pid/fd" ] || return 1
  while IFS= read -r target; do
    case $target in
      '') ;;
      /proc/[0-9]*/stat | /proc/[0-9]*/schedstat) statfds=$((statfds + 1)) ;;
      *) fds=$((fds + 1)) ;;
    esac
  done <<<"$targets"
  local children=0 zombies=0 list child line
  for list in /proc/"$pid"/task/*/children; do
    # One line of pids, short enough for the builtin to take in a single read(2).
    read -r line 2>/dev/null <"$list" || line=
    for child in $line; do
      children=$((children + 1))
      [ "$(e2e_proc_state "$child")" = Z ] && zombies=$((zombies + 1))
    done
  done
  set -- $figures
  echo "$1 $fds $2 $children $zombies $statfds"
}

# e2e_idle_sample <pid> <window ms>: samples every 50 ms over the window and prints the least
# of each figure. A window longer than the pause between two cycles (one second) contains a
# moment with no cycle running, so the least figures are those of the idle dashboard. On a
# failed sample prints why instead, with status 1.
e2e_idle_sample() {
  local pid=$1 window=$2 start now s rc i
  local -a least=() figures=()
  start=$(e2e_now_ms)
  while :; do
    rc=0
    s=$(e2e_sample "$pid") || rc=$?
    case $rc in
      0) ;;
      1) echo "the dashboard ($pid) is gone"; return 1 ;;
      *) echo "a failed sample: $s"; return 1 ;;
    esac
    read -r -a figures <<<"$s"
    for i in "${!figures[@]}"; do
      [ -z "${least[i]-}" ] || [ "${figures[i]}" -lt "${least[i]}" ] && least[i]=${figures[i]}
    done
    now=$(e2e_now_ms)
    [ $((now - start)) -ge "$window" ] && break
    sleep 0.05
  done
  echo "${least[*]}"
}

# ---- servers ------------------------------------------------------------------------------------

# e2e_free_port: a port of 127.0.0.1 that nothing listens on now, from a range clear of the
# usual services. A server started on it may still lose a race for it: start it again then.
e2e_free_port() {
  local port try
  for try in $(seq 1 50); do
    port=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

# e2e_start_on_free_port <output file> <ready URL> <command ...>: runs the command in the
# background on a port of 127.0.0.1 found free (@PORT@ in the command and in the URL), again on
# another should a program take the port first, and waits until the URL answers at all (a 401
# is an answer) while the command lives. E2E_READY_CURL (an array) adds curl options to the
# wait (a CA file). Sets E2E_PORT and E2E_PID; returns 1, the command ended, when it never
# answered.
E2E_READY_CURL=()
e2e_start_on_free_port() {
  local out=$1 url=$2 try start
  shift 2
  for try in 1 2 3 4 5; do
    E2E_PORT=$(e2e_free_port) || return 1
    "${@//@PORT@/$E2E_PORT}" >"$out" 2>&1 </dev/null &
    E2E_PID=$!
    start=$(e2e_now_ms)
    while e2e_alive "$E2E_PID" && [ $(($(e2e_now_ms) - start)) -lt "$E2E_WAIT_SNAPSHOT" ]; do
      curl -s -o /dev/null --max-time 2 ${E2E_READY_CURL[@]+"${E2E_READY_CURL[@]}"} "${url//@PORT@/$E2E_PORT}" &&
        return 0
      sleep 0.1
    done
    kill -TERM "$E2E_PID" 2>/dev/null
    wait "$E2E_PID" 2>/dev/null
    grep -qi 'in use' "$out" || return 1
  done
  return 1
}
