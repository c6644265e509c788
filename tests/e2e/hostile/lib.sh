# Shared part of the hostile and switchable tools. A tool sources this file; the test that
# started the dashboard passes a state directory in DORVIK_E2E_STATE, where the tools log
# their runs and process ids and where flag files switch their behaviour at run time.

HOSTILE_DIR=$(cd "$(dirname "$0")/.." && pwd)
FAKETOOLS_DIR=$(cd "$HOSTILE_DIR/../faketools" && pwd)
STATE=${DORVIK_E2E_STATE:-/nonexistent}

# Log one run of tool $1 and the pid $2 (the tool itself when omitted).
hostile_record() {
  [ -d "$STATE" ] || return 0
  echo "$1" >>"$STATE/runs"
  echo "${2:-$$}" >>"$STATE/pids"
}

hostile_flag() { [ -e "$STATE/$1" ]; }

# Hand the call to the fake tool of the same name.
hostile_fake() {
  tool=$1
  shift
  exec "$FAKETOOLS_DIR/$tool" "$@"
}

# Control sequences and bytes a terminal would act on: clear screen, cursor home and moves,
# a window title, colours and blinking, a C1 CSI, a device query, a NUL, broken UTF-8.
hostile_controls() {
  printf '\033[2J\033[H\033]0;owned\007\033]2;owned\033\\\033[5;31m\2335;5H\033P+q544e\033\\\033[?1049l\033[?25h'
  printf '\000\001\010\177\377\300\257\033c'
}
