#!/usr/bin/env bash
# The check of the clone child's code catches what it is for: child code built with a
# sanitizer's hooks, and child code that calls out of its section; and passes clean code.
#   child_code_check_test.sh <c++ compiler> <objdump> <check-child-code>
set -u
cxx=$1 objdump=$2 check=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# case <name> <want: pass|fail> <compiler flags...>
case_() {
  local name=$1 want=$2
  shift 2
  if ! "$cxx" -std=c++20 -O1 -c "$@" "$here/../fixtures/child_code/fixture.cpp" -o "$work/$name.o" 2>"$work/$name.log"; then
    echo "SKIP $name: the compiler cannot build it ($(head -1 "$work/$name.log"))"
    return
  fi
  local got=pass
  bash "$check" "$objdump" "$work/$name.o" >"$work/$name.out" 2>&1 || got=fail
  if [ "$got" = "$want" ]; then
    echo "ok   $name: $got"
  else
    echo "FAIL $name: the check said $got, expected $want"
    cat "$work/$name.out"
    failures=$((failures + 1))
  fi
}

case_ clean pass
case_ thread-sanitizer fail -fsanitize=thread
case_ address-sanitizer fail -fsanitize=address
case_ coverage fail -fsanitize-coverage=trace-pc
case_ calls-out fail -DCALLS_OUT -fno-builtin

[ "$failures" -eq 0 ]
