#!/usr/bin/env bash
# Installs a build into a fresh prefix and checks what lands there: each program and its
# manual page, the exporter's service file (DORVIK_SERVICE_FILES, relative to the prefix: a
# systemd unit or a launchd property list, naming the installed program), and nothing else (no
# test or benchmark program, no library). Lints the pages
# with groff and man where they are present, then builds the Debian package where dpkg-deb,
# dpkg-shlibdeps and file (which CPack needs for Depends) are, and checks its files and Depends.
#   check.sh BUILD_DIR VERSION PROGRAM...
set -euo pipefail
build="$1"
version="$2"
shift 2
programs=("$@")

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The page of a program, compressed or plain, under a man1 folder.
page_of() {
  local dir="$1" program="$2"
  if [[ -f "$dir/$program.1.gz" ]]; then
    echo "$dir/$program.1.gz"
  elif [[ -f "$dir/$program.1" ]]; then
    echo "$dir/$program.1"
  fi
}

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log" >&2; exit 1; }

expected=()
for program in "${programs[@]}"; do
  [[ -x "$prefix/bin/$program" ]] || fail "bin/$program is not installed"
  page="$(page_of "$prefix/share/man/man1" "$program")"
  if [[ -z "$page" ]]; then
    fail "share/man/man1/$program.1 is not installed"
    continue
  fi
  expected+=("bin/$program" "${page#"$prefix/"}")
done

# The service files name the program where this prefix put it, and start nothing by themselves.
service_files=(${DORVIK_SERVICE_FILES:-})

# The property list's command reads ARGS from its flags file, as the unit's EnvironmentFile does:
# run with a stand-in for the exporter that prints its arguments, without the file and with one.
check_flags_file() {
  local plist="$1" command flags
  command="$(sed -n '/<string>-c<\/string>/{n;p;}' "$plist" | sed 's/^ *<string>//; s/<\/string> *$//')"
  flags="$(sed -n '/<string>-c<\/string>/{n;n;p;}' "$plist" | sed 's/^ *<string>//; s/<\/string> *$//')"
  [[ -n "$command" && "$flags" == /* ]] || { fail "$(basename "$plist"): no sh -c command with a flags file"; return 0; }
  printf '#!/bin/sh\nfor a in "$@"; do printf "[%%s]" "$a"; done\n' >"$work/args"
  chmod +x "$work/args"
  local got
  got="$(/bin/sh -c "$command" "$work/no-such-flags" "$work/args")"
  [[ -z "$got" ]] || fail "$(basename "$plist"): without a flags file the exporter got $got"
  echo 'ARGS="--listen :9741 --web.config.file /etc/web.yml"' >"$work/flags"
  got="$(/bin/sh -c "$command" "$work/flags" "$work/args")"
  [[ "$got" == "[--listen][:9741][--web.config.file][/etc/web.yml]" ]] ||
    fail "$(basename "$plist"): with ARGS in the flags file the exporter got $got"
}

check_service() {
  local file="$1" bin="$2"
  case "$file" in
    *.service)
      # The flags come from the optional environment file, Debian's /etc/default convention.
      grep -qx "ExecStart=$bin \$ARGS" "$file" || fail "$(basename "$file"): no ExecStart=$bin \$ARGS: $(grep ExecStart "$file")"
      grep -qx 'EnvironmentFile=-/etc/default/dorvik-exporter' "$file" ||
        fail "$(basename "$file"): does not read its flags from /etc/default/dorvik-exporter"
      grep -qx 'WantedBy=multi-user.target' "$file" || fail "$(basename "$file"): no [Install] section"
      ;;
    *.plist)
      grep -q "<string>$bin</string>" "$file" || fail "$(basename "$file"): ProgramArguments do not name $bin"
      if command -v plutil >/dev/null; then
        plutil -lint "$file" >/dev/null || fail "$(basename "$file"): plutil -lint: $(plutil -lint "$file")"
      fi
      # Started again after any end: it exits 0 on a signal, which SuccessfulExit false ignores.
      grep -A1 '<key>KeepAlive</key>' "$file" | grep -q '<true/>' || fail "$(basename "$file"): KeepAlive is not true"
      check_flags_file "$file"
      ;;
  esac
  grep -q '@[A-Z_]*@' "$file" && fail "$(basename "$file") holds an unexpanded @VARIABLE@"
  return 0
}
for file in ${service_files[@]+"${service_files[@]}"}; do
  if [[ -f "$prefix/$file" ]]; then
    check_service "$prefix/$file" "$prefix/bin/dorvik-exporter"
    expected+=("$file")
  else
    fail "$file is not installed"
  fi
done
unexpected="$(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | grep -vxF -f <(printf '%s\n' ${expected[@]+"${expected[@]}"}) || true)"
[[ -z "$unexpected" ]] || fail "installed beyond the programs and their pages: $unexpected"

# groff and man report mistakes in the page on standard error and still exit 0.
for program in "${programs[@]}"; do
  page="$(page_of "$prefix/share/man/man1" "$program")"
  [[ -n "$page" ]] || continue
  source="$work/$program.1"
  if [[ "$page" == *.gz ]]; then gzip -dc "$page" >"$source"; else cp "$page" "$source"; fi
  grep -q '^\.SH NAME' "$source" || fail "$program.1 has no NAME section"
  grep -q '@[A-Z_]*@' "$source" && fail "$program.1 holds an unexpanded @VARIABLE@"
  if command -v groff >/dev/null; then
    groff -man -ww -z "$source" 2>"$work/groff.err" || fail "groff failed on $program.1"
    [[ -s "$work/groff.err" ]] && fail "groff warns about $program.1: $(cat "$work/groff.err")"
  fi
  if man --version 2>/dev/null | grep -q man-db; then
    MANWIDTH=80 MANPAGER=cat LC_ALL=C.UTF-8 man --warnings=w -l "$page" >"$work/man.out" 2>"$work/man.err" ||
      fail "man -l failed on $program.1: $(cat "$work/man.err")"
    [[ -s "$work/man.err" ]] && fail "man -l warns about $program.1: $(cat "$work/man.err")"
    grep -q "^NAME" "$work/man.out" && grep -q "$program" "$work/man.out" ||
      fail "man -l $program.1 does not render a NAME section naming $program"
  fi
done

if command -v cpack >/dev/null && command -v dpkg-deb >/dev/null && command -v dpkg-shlibdeps >/dev/null &&
    command -v file >/dev/null; then
  cpack -G DEB -B "$work/package" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; exit 1; }
  deb=("$work"/package/dorvik-status_"$version"_*.deb)
  if [[ ! -f "${deb[0]}" ]]; then
    fail "cpack made no dorvik-status_${version}_*.deb"
  else
    [[ "$(dpkg-deb -f "${deb[0]}" Package)" == dorvik-status ]] || fail "package name is not dorvik-status"
    [[ "$(dpkg-deb -f "${deb[0]}" Version)" == "$version" ]] || fail "package version is not $version"
    [[ -n "$(dpkg-deb -f "${deb[0]}" Maintainer)" ]] || fail "package names no maintainer"
    depends="$(dpkg-deb -f "${deb[0]}" Depends)"
    [[ "$depends" =~ (^|, )libutf8proc[0-9]+ ]] || fail "Depends does not name the utf8proc library: $depends"
    [[ "$depends" =~ (^|, )libc6 ]] || fail "Depends does not name the C library: $depends"
    # The package enables and starts nothing: no maintainer script at all.
    dpkg-deb -e "${deb[0]}" "$work/control"
    scripts="$(cd "$work/control" && ls | grep -vxE 'control|md5sums|conffiles|shlibs|triggers' || true)"
    [[ -z "$scripts" ]] || fail "the package has maintainer scripts: $scripts"
    for file in ${service_files[@]+"${service_files[@]}"}; do
      dpkg-deb --fsys-tarfile "${deb[0]}" | tar -xO "./usr/$file" >"$work/packaged.service" 2>/dev/null ||
        { fail "the package has no usr/$file"; continue; }
      check_service "$work/packaged.service" /usr/bin/dorvik-exporter
    done
    dpkg-deb --fsys-tarfile "${deb[0]}" | tar -t | sed -n 's|^\./||p' | grep -v '/$' | sort >"$work/deb.files"
    printf 'usr/%s\n' ${expected[@]+"${expected[@]}"} | sort >"$work/expected.files"
    diff -u "$work/expected.files" "$work/deb.files" >"$work/deb.diff" ||
      fail "package files differ from the programs and their pages: $(cat "$work/deb.diff")"
  fi
else
  echo "install: no cpack, dpkg-deb, dpkg-shlibdeps or file: the Debian package is not checked"
fi

if [[ $failures -gt 0 ]]; then
  echo "$failures install checks failed" >&2
  exit 1
fi
echo "install: ${programs[*]}, their pages${service_files[*]:+ and ${service_files[*]}} installed, pages lint clean$([[ -n "${deb[0]:-}" ]] && echo ", package checked")"
