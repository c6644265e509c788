#!/usr/bin/env bash
# The macOS check itself: each kind of fault that once stopped a Mac while Linux stayed green
# is put back into a copy of the tree, one at a time, and the check must fail on it, naming it.
# The copy unchanged must pass, so that each failure is the fault's. The C++ faults go into
# one small test program, and the check is asked for that program alone.
#   check_macos_test.sh BUILD_DIR   the copy and its caches are kept in BUILD_DIR/check-macos-test
# Exits 77, reported as skipped, where the check cannot run (it needs x86_64 Linux), and where
# no bash 3.2 is there for the fault in a script (the C++ faults are then still checked).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:?usage: check_macos_test.sh BUILD_DIR}" && pwd)"

if [[ "$(uname -s)-$(uname -m)" != Linux-x86_64 ]]; then
  echo "check-macos-test: skipped: the check runs on x86_64 Linux only"
  exit 77
fi

# A fresh copy of the sources at a fixed place, so that the compiler's cache knows all but the
# changed file from the last run; its .cache is kept beside it.
work="$build/check-macos-test"
copy="$work/tree"
rm -rf "$copy"
mkdir -p "$copy" "$work/cache"
tar -C "$root" --exclude=./build --exclude=./.cache --exclude=./.git -cf - . | tar -C "$copy" -xf -
ln -s "$work/cache" "$copy/.cache"
# zig itself is the tree's own check's; its cache and the objects are kept beside the copy.
export DORVIK_CHECK_MACOS_TOOLCHAIN="$root/.cache/zig"
export DORVIK_CHECK_MACOS_CACHE="$work/check-cache"
# zig's cache is the tree's too: what it builds for a Mac once (its C++ library, the first time
# a compiler check links) is built once for both.
export DORVIK_CHECK_MACOS_ZIG_CACHE="$root/build/check-macos/zig-cache"
export DORVIK_CHECK_MACOS_PRESETS=default
export DORVIK_CHECK_MACOS_TARGETS=test_platform
victim="tests/platform/text_test.cpp"

failures=0
# expect_failure NAME FILE TEXT-TO-APPEND MESSAGE: the check fails on the copy with FILE
# extended by the text, and says MESSAGE; FILE is restored afterwards.
run_check() {
  (cd "$copy" && bash scripts/check-macos) >"$work/check.log" 2>&1
}
expect_failure() {
  local name="$1" file="$2" text="$3" message="$4"
  cp "$root/$file" "$copy/$file"
  printf '%s\n' "$text" >>"$copy/$file"
  if run_check; then
    echo "FAIL $name: the check passed"
    failures=$((failures + 1))
  elif ! grep -qF -- "$message" "$work/check.log"; then
    echo "FAIL $name: the check failed, but without \"$message\":"
    tail -n 15 "$work/check.log" | sed 's/^/    /'
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
  cp "$root/$file" "$copy/$file"
}

if ! run_check; then
  echo "check-macos-test: the check fails on the unchanged copy:" >&2
  tail -n 30 "$work/check.log" >&2
  exit 1
fi
echo "ok   the unchanged copy passes"

expect_failure "an unused function on macOS only" "$victim" '
namespace {
int helperOnlyLinuxCalls() { return 1; }
}  // namespace
#if defined(__linux__)
int callerOnLinux() { return helperOnlyLinuxCalls(); }
#endif' "unused function 'helperOnlyLinuxCalls'"

expect_failure "a Linux-only symbol in a test: the Linux backend" "$victim" '
#include "platform/sysinfo/linux_sysinfo.hpp"
TEST(LinuxOnly, BuildsTheLinuxBackend) { dorvik::sysinfo::LinuxSystemInfo info("/"); }' \
  "unresolved symbols that no library it links on a Mac provides"

# In a library the test links: its archive must be the one just compiled, not the last run's.
expect_failure "a Linux-only symbol in the code a test links" src/platform/text.cpp '
#include "platform/sysinfo/linux_sysinfo.hpp"
namespace dorvik::text {
void buildTheLinuxBackend() { sysinfo::LinuxSystemInfo info("/"); }
}  // namespace dorvik::text' \
  "unresolved symbols that no library it links on a Mac provides"

expect_failure "a Linux-only symbol in a test: a glibc function" "$victim" '
#include <fcntl.h>
#include <unistd.h>
TEST(LinuxOnly, MakesAPipe) { int fds[2]; EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0); }' \
  "use of undeclared identifier 'pipe2'"

# What zig's libc++ 16 lets through and Apple's newer library gates behind a later macOS:
# GoogleTest printing a time_point it compares, through chrono's formatting and to_chars.
expect_failure "a library feature newer than the oldest macOS we support" "$victim" '
#include <chrono>
TEST(AppleLibrary, ComparesTimePoints) {
  const std::chrono::system_clock::time_point start{};
  EXPECT_EQ(start + std::chrono::milliseconds(150), start + std::chrono::milliseconds(150));
}' "'to_chars' is unavailable: introduced in macOS 13.4"

expect_failure "a /proc read in a test registered on macOS" "$victim" '
#include <fstream>
TEST(LinuxOnly, ReadsItsStatus) { std::ifstream status("/proc/self/status"); EXPECT_TRUE(status.good()); }' \
  "reads /proc on a Mac: /proc/self/status"

expect_failure "a /proc read in a test script registered on macOS" tests/CMakeLists.txt '
add_test(NAME linux_helpers_everywhere COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/lib_test.sh)' \
  "the test linux_helpers_everywhere (default) reads /proc"

# The fault in a script is bash 3.2's to find.
skipped=0
cp "$root/scripts/test" "$copy/scripts/test"
sed -i 's/^set -euo pipefail$/&\nnone=()\necho "${none[@]}" >\/dev\/null/' "$copy/scripts/test"
rc=0
DORVIK_MAC_TREE="$copy" bash "$here/mac_scripts_test.sh" >"$work/scripts.log" 2>&1 || rc=$?
if [[ $rc -eq 77 ]]; then
  echo "--   an empty-array expansion under set -u in a Mac script: skipped, no bash 3.2 here"
  skipped=1
elif [[ $rc -eq 0 ]] || ! grep -qF "none[@]: unbound variable" "$work/scripts.log"; then
  echo "FAIL an empty-array expansion under set -u in a Mac script: exit $rc"
  tail -n 15 "$work/scripts.log" | sed 's/^/    /'
  failures=$((failures + 1))
else
  echo "ok   an empty-array expansion under set -u in a Mac script"
fi
cp "$root/scripts/test" "$copy/scripts/test"

if [[ $failures -gt 0 ]]; then
  echo "check-macos-test: the check missed $failures of the faults" >&2
  exit 1
fi
if [[ $skipped -ne 0 ]]; then
  echo "check-macos-test: the check caught every fault it was given; the script fault was not tried"
  exit 77
fi
echo "check-macos-test: the check caught every fault"
