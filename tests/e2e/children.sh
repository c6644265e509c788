# The tools the programs start, against the process that started them and the ways they end,
# mostly run with dorvik-snapshot, which takes the same start-up and the same runner as the
# dashboard and needs no terminal. Sourced by run.sh after lib.sh and snapshot.sh.
#
#   - SIGCHLD ignored by the parent (env --ignore-signal) breaks no tool run;
#   - the tools run on the CPUs the program may use when each starts (taskset -a -p);
#   - a child the process had before it exec'd the program survives the tools' kills and exit;
#   - killed with SIGKILL, the program takes its tools with it;
#   - the first tool of a cycle sending SIGTERM or SIGQUIT to the program while the others start,
#     again and again (E2E_QUIT_TRIALS, 20 unless set): no tool outlives the program;
#   - every tool leaving something behind (a descendant two levels down in a session of its own,
#     a daemon holding the pipe, a background child or a daemon of a tool that exits 0): nothing
#     outlives the snapshot;
#   - the exporter as process 1 of a PID namespace of its own, scraped while its tools leave
#     children that die unwaited for: no zombie stays (skipped where no namespace can be made).

# A directory of tools, one per fake tool but pmset (which has no deadline), each running <body>.
e2e_shape_tools() {
  local dir=$1 body=$2 name
  mkdir -p "$dir"
  for name in "$E2E_FAKETOOLS"/*; do
    [ -f "$name" ] && [ -x "$name" ] || continue
    name=${name##*/}
    [ "$name" = pmset ] && continue
    printf '#!/bin/sh\n%s\n' "$body" >"$dir/$name"
    chmod +x "$dir/$name"
  done
}

# e2e_zombie_children <pid>: how many children of <pid> are zombies.
e2e_zombie_children() {
  local n=0 p line
  for p in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    read -r line 2>/dev/null <"/proc/$p/stat" || continue
    [ "$(cut -c1 <<<"${line##*) }")" = Z ] && n=$((n + 1))
  done
  echo $n
}

# e2e_child_env <name> [NAME=value ...]: the environment words of a snapshot of session <name>.
e2e_child_env() {
  local name=$1 dir=$E2E_TMP/$1
  shift
  mkdir -p "$dir/state"
  E2E_CHILD_WORDS=("HOME=$E2E_TMP" "PATH=$E2E_FAKETOOLS:/usr/bin:/bin" DORVIK_SCENARIO=macbook CI=true
    "DORVIK_E2E_MARK=$(e2e_mark "$name")" "DORVIK_E2E_STATE=$dir/state")
  local -a extra=()
  read -r -a extra <<<"${E2E_CHILD_ENV-}"
  E2E_CHILD_WORDS+=("${extra[@]}" "$@")
}

# e2e_marked_children <session> <pid>: the marked processes whose parent is <pid>.
e2e_marked_children() {
  local p line state ppid
  for p in $(e2e_marked_procs "$1" | awk '{print $1}'); do
    read -r line 2>/dev/null <"/proc/$p/stat" || continue
    read -r state ppid _ <<<"${line##*) }"
    [ "$ppid" = "$2" ] && [ "$state" != Z ] && echo "$p"
  done
}

# e2e_wait_no_marked <session> <timeout ms>: waits until no process carries the session's mark.
e2e_wait_no_marked() {
  local start now
  start=$(e2e_now_ms)
  while [ -n "$(e2e_marked_procs "$1")" ]; do
    now=$(e2e_now_ms)
    [ $((now - start)) -ge "$2" ] && return 1
    sleep 0.05
  done
}

# A directory of tools put before the fake ones: <name> runs <body>, then the fake tool.
e2e_wrapped_tool() {
  local dir=$1 name=$2 body=$3
  mkdir -p "$dir"
  printf '#!/bin/sh\n%s\nexec "%s/%s" "$@"\n' "$body" "$E2E_FAKETOOLS" "$name" >"$dir/$name"
  chmod +x "$dir/$name"
}

t_children() {
  local ok=0 s dir pid rc i p
  command -v jq >/dev/null || { e2e_fail "children: jq is not installed (scripts/install-deps installs it)"; return 1; }

  # SIGCHLD ignored by the parent, as a daemon or a nohup-style wrapper leaves it.
  s=children-sigchld dir=$E2E_TMP/$s
  e2e_child_env $s
  env -i "${E2E_CHILD_WORDS[@]}" env --ignore-signal=CHLD "$E2E_SNAPSHOT_BIN" >"$dir/snap.out" 2>"$dir/snap.err" </dev/null
  rc=$?
  e2e_json_expect "$s, exit status" "$rc" 0 || ok=1
  e2e_json_expect "$s, error" "$(e2e_jq $s '.Error' 2>/dev/null)" null || ok=1
  e2e_json_expect "$s, hardware" "$(e2e_jq $s '.Hardware.Model' 2>/dev/null)" "MacBook Pro" || ok=1

  # The CPUs of the moment: the dashboard narrowed while it runs, its next ps follows.
  s=children-cpus dir=$E2E_TMP/$s
  local cpus first last n
  cpus=$(taskset -c -p $$ | sed 's/.*: //')
  first=$(sed 's/[,-].*//' <<<"$cpus")
  last=$(sed 's/.*[,-]//' <<<"$cpus")
  if [ "$first" = "$last" ]; then
    e2e_log "$s: skipped, this run may use one CPU only"
  else
    e2e_wrapped_tool "$dir/tools" ps "grep Cpus_allowed_list /proc/self/status >>'$dir/ps.cpus'"
    e2e_session $s 100 50 || return 1
    e2e_launch $s "$E2E_BIN" "PATH=$dir/tools:$E2E_FAKETOOLS:/usr/bin:/bin" || return 1
    pid=$(e2e_pid $s)
    e2e_wait_file "$dir/ps.cpus" "$E2E_WAIT_SNAPSHOT" || { e2e_fail "$s: no ps run"; ok=1; }
    taskset -a -c -p "$last" "$pid" >/dev/null
    n=$(wc -l <"$dir/ps.cpus")
    for i in $(seq 100); do
      [ "$(wc -l <"$dir/ps.cpus")" -gt $((n + 1)) ] && break
      sleep 0.05
    done
    e2e_json_expect "$s, the last ps ran on" "$(tail -1 "$dir/ps.cpus" 2>/dev/null | tr -d '[:space:]')" \
      "Cpus_allowed_list:$last" || ok=1
    tm send-keys -t $s q
    e2e_wait_exit $s "$E2E_WAIT_START" || ok=1
  fi

  # A child the process had before it became the program, with every tool hanging to its
  # deadline and killed there, and the program ending with them still running.
  s=children-wrapper dir=$E2E_TMP/$s
  e2e_child_env $s DORVIK_SCENARIO=hanging
  env -i "${E2E_CHILD_WORDS[@]}" sh -c 'sleep 1000 & echo $! >"$0"; exec "$1"' "$dir/sleep.pid" "$E2E_SNAPSHOT_BIN" \
    >"$dir/snap.out" 2>"$dir/snap.err" </dev/null
  local before
  before=$(cat "$dir/sleep.pid" 2>/dev/null)
  if [ -z "$before" ] || ! e2e_alive "$before"; then
    e2e_fail "$s: the wrapper's own child did not outlive the program"
    ok=1
  fi
  [ -n "$before" ] && kill "$before" 2>/dev/null

  # Killed with SIGKILL while its tools hang: they die with it.
  s=children-sigkill dir=$E2E_TMP/$s
  e2e_child_env $s DORVIK_SCENARIO=hanging
  env -i "${E2E_CHILD_WORDS[@]}" "$E2E_SNAPSHOT_BIN" >"$dir/snap.out" 2>"$dir/snap.err" </dev/null &
  pid=$!
  local tools=
  for i in $(seq 100); do
    tools=$(e2e_marked_children $s $pid)
    [ "$(wc -w <<<"$tools")" -ge 3 ] && break
    sleep 0.05
  done
  if [ -z "$tools" ]; then
    e2e_fail "$s: no tool started"
    ok=1
  fi
  kill -KILL $pid
  wait $pid 2>/dev/null
  local left=
  for i in $(seq 60); do
    left=
    for p in $tools; do e2e_alive "$p" && left+=" $p"; done
    [ -z "$left" ] && break
    sleep 0.05
  done
  if [ -n "$left" ]; then
    e2e_fail "$s: tools left running after SIGKILL:$left"
    ok=1
    kill -KILL $left 2>/dev/null
  fi

  # The first tool of a cycle stops the program while the others are being started: with
  # SIGTERM, and every other trial with SIGQUIT, which ends the tools too before the program dies
  # of it (with no core file here).
  s=children-quit dir=$E2E_TMP/$s
  local trials=${E2E_QUIT_TRIALS:-20} trial leaked=0 sig want
  e2e_wrapped_tool "$dir/tools" sysctl "kill -\$(cat '$dir/signal') \$PPID"
  for trial in $(seq "$trials"); do
    sig=TERM want=143
    [ $((trial % 2)) -eq 0 ] && sig=QUIT want=131
    echo $sig >"$dir/signal"
    e2e_child_env $s DORVIK_SCENARIO=hanging "PATH=$dir/tools:$E2E_FAKETOOLS:/usr/bin:/bin"
    # In the background, and waited for with the shell's own messages sent away, so the shell
    # says nothing of the signal it died of.
    (
      ulimit -c 0
      exec env -i "${E2E_CHILD_WORDS[@]}" "$E2E_SNAPSHOT_BIN" >"$dir/snap.out" 2>"$dir/snap.err" </dev/null
    ) &
    { wait $!; rc=$?; } 2>/dev/null
    if [ "$rc" != "$want" ]; then
      e2e_fail "$s, trial $trial: exit status $rc, expected $want (SIG$sig)"
      ok=1
    fi
    if ! e2e_wait_no_marked $s 2000; then
      e2e_fail "$s, trial $trial: tools outlived the program: $(e2e_marked_procs $s | tr '\n' ';')"
      leaked=$((leaked + 1))
      kill -KILL $(e2e_marked_procs $s | awk '{print $1}') 2>/dev/null
    fi
  done
  [ "$leaked" -eq 0 ] && e2e_pass "$s: no tool outlived the program in $trials trials" || ok=1

  # Every tool leaves something behind, whatever group or session it moves to.
  local shape left
  local -A shapes=(
    [depth2]="setsid sh -c 'sleep 1114; :' & exec sleep 1214"
    [pipe]="setsid sh -c 'sleep 1196; :' & exit 0"
    [background]="sleep 1101 >/dev/null & exit 0"
    [daemon]="setsid sh -c 'sleep 1102; :' >/dev/null 2>&1 & exit 0"
  )
  for shape in depth2 pipe background daemon; do
    s=children-left-$shape dir=$E2E_TMP/$s
    e2e_shape_tools "$dir/tools" "${shapes[$shape]}"
    e2e_child_env $s "PATH=$dir/tools:$E2E_FAKETOOLS:/usr/bin:/bin"
    env -i "${E2E_CHILD_WORDS[@]}" "$E2E_SNAPSHOT_BIN" >"$dir/snap.out" 2>"$dir/snap.err" </dev/null
    if e2e_wait_no_marked $s 2000; then
      e2e_pass "$s: nothing outlived the snapshot"
    else
      left=$(e2e_marked_procs $s)
      e2e_fail "$s: $(wc -l <<<"$left") processes outlived the snapshot: $(tr '\n' ';' <<<"$left")"
      # Where each one stands, for finding which run left it and why no sweep took it: state,
      # parent, group, session and start (clock ticks since boot), then the snapshot's stderr.
      local p line fields
      for p in $(awk '{print $1}' <<<"$left"); do
        read -r line 2>/dev/null <"/proc/$p/stat" || continue
        read -r -a fields <<<"${line##*) }"
        e2e_log "  $p: state ${fields[0]} ppid ${fields[1]} pgid ${fields[2]} sid ${fields[3]} start ${fields[19]}"
      done
      e2e_log "  the snapshot's stderr: $(head -c 600 "$dir/snap.err")"
      kill -KILL $(awk '{print $1}' <<<"$left") 2>/dev/null
      ok=1
    fi
  done

  # Process 1 of its own PID namespace, as in a container without an init.
  s=children-init dir=$E2E_TMP/$s
  local exporter port init zombies
  exporter=$(dirname "$E2E_BIN")/dorvik-exporter
  if ! unshare -Urpf --mount-proc true 2>/dev/null; then
    e2e_log "$s: skipped, no user and PID namespace of our own here"
  elif ! command -v curl >/dev/null; then
    e2e_log "$s: skipped, curl is not installed"
  else
    # A child that dies while its tool (a program that never waits) runs: a zombie for our reaping.
    e2e_shape_tools "$dir/tools" "sh -c 'exit 0' & exec sleep 0.1"
    e2e_child_env $s "PATH=$dir/tools:$E2E_FAKETOOLS:/usr/bin:/bin"
    port=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
    env -i "${E2E_CHILD_WORDS[@]}" unshare -Urpf --mount-proc "$exporter" --listen "127.0.0.1:$port" \
      >"$dir/out" 2>"$dir/err" </dev/null &
    pid=$!
    init=
    for i in $(seq 100); do
      init=$(cat /proc/$pid/task/*/children 2>/dev/null | awk '{print $1}')
      [ -n "$init" ] && curl -sf -o /dev/null "http://127.0.0.1:$port/" && break
      sleep 0.05
    done
    for i in 1 2 3 4 5; do curl -sf -o /dev/null "http://127.0.0.1:$port/metrics" || break; done
    zombies=$(e2e_zombie_children "$init")
    if [ -z "$init" ] || [ "$i" -ne 5 ]; then
      e2e_fail "$s: the exporter did not answer: $(head -c 300 "$dir/err")"
      ok=1
    elif [ "$zombies" -ne 0 ]; then
      e2e_fail "$s: $zombies zombies after 5 scrapes"
      ok=1
    else
      e2e_pass "$s: no zombie after 5 scrapes"
    fi
    # unshare passes no signal on: the namespace's process 1 is stopped itself.
    [ -n "$init" ] && kill -TERM "$init" 2>/dev/null
    for i in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.05; done
    kill -KILL $pid 2>/dev/null
    wait $pid 2>/dev/null
  fi
  return $ok
}
