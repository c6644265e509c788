#!/usr/bin/env bash
# Installs a build into a fresh prefix and checks what lands there: each program and its
# manual page, the exporter's service file (DORVIK_SERVICE_FILES, relative to the prefix: a
# systemd unit or a launchd property list, naming the installed program), the package's
# documentation (DORVIK_DOC_FILES: copyright and changelog), and nothing else (no test or
# benchmark program, no library). Lints the pages with groff and man where they are present,
# then builds the Debian package where dpkg-deb, dpkg-shlibdeps and file (which CPack needs for
# Depends) are, checks its files, Depends and maintainer, and lints it with lintian where that
# is installed: no error and no warning may be left.
#   check.sh BUILD_DIR VERSION PROGRAM...
#   DORVIK_SOURCE_DIR  the sources the build was configured from (for the README's claims and,
#                      where the build names no maintainer, the last commit's author)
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
doc_files=(${DORVIK_DOC_FILES:-})
for file in ${doc_files[@]+"${doc_files[@]}"}; do
  if [[ -f "$prefix/$file" ]]; then
    expected+=("$file")
  else
    fail "$file is not installed"
  fi
done
unexpected="$(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | grep -vxF -f <(printf '%s\n' ${expected[@]+"${expected[@]}"}) || true)"
[[ -z "$unexpected" ]] || fail "installed beyond the programs and their pages: $unexpected"

# The README's account of installing: it names every folder that installing fills.
readme="${DORVIK_SOURCE_DIR:-}/README.md"
installs=""
if [[ -f "$readme" ]]; then
  installs="$(awk '/^This installs /{on=1} on{print} on&&/^$/{exit}' "$readme")"
  [[ -n "$installs" ]] || fail "README.md has no paragraph starting \"This installs\""
  for dir in $(printf '%s\n' ${expected[@]+"${expected[@]}"} | sed 's|/[^/]*$||' | sort -u); do
    [[ "$installs" == *"\`$dir"[/\`]* ]] || fail "README.md's \"This installs\" names no \`$dir\`: $installs"
  done
fi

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
  # A build that names no maintainer makes no package: none is made up for it. The package of
  # this check then names the last commit's author, for this check alone.
  cpack_args=()
  if ! grep -qE '^set\(CPACK_DEBIAN_PACKAGE_MAINTAINER "[^"]+' "$build/CPackConfig.cmake"; then
    if cpack -G DEB -B "$work/package" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1; then
      fail "cpack made a package for a build that names no maintainer"
    fi
    author="$(git -C "${DORVIK_SOURCE_DIR:-.}" log -1 --format='%an <%ae>' 2>/dev/null || true)"
    [[ -n "$author" ]] || author="$(id -un) <$(id -un)@$(hostname)>"
    cpack_args=(-D "CPACK_DEBIAN_PACKAGE_MAINTAINER=$author")
    echo "install: the build names no maintainer; the package checked here names $author"
    rm -rf "$work/package"
  fi
  cpack -G DEB -B "$work/package" --config "$build/CPackConfig.cmake" ${cpack_args[@]+"${cpack_args[@]}"} \
    >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; exit 1; }
  deb=("$work"/package/dorvik-status_"$version"_*.deb)
  if [[ ! -f "${deb[0]}" ]]; then
    fail "cpack made no dorvik-status_${version}_*.deb"
  else
    [[ "$(dpkg-deb -f "${deb[0]}" Package)" == dorvik-status ]] || fail "package name is not dorvik-status"
    [[ "$(dpkg-deb -f "${deb[0]}" Version)" == "$version" ]] || fail "package version is not $version"
    maintainer="$(dpkg-deb -f "${deb[0]}" Maintainer)"
    [[ "$maintainer" =~ ^[^\<\>]+\ \<[^@\<\>\ ]+@[^@\<\>\ ]+\>$ ]] ||
      fail "the package's maintainer is not \"Name <address>\": '$maintainer'"
    depends="$(dpkg-deb -f "${deb[0]}" Depends)"
    [[ "$depends" =~ (^|, )libutf8proc[0-9]+ ]] || fail "Depends does not name the utf8proc library: $depends"
    [[ "$depends" =~ (^|, )libc6 ]] || fail "Depends does not name the C library: $depends"
    # The README names each package Depends names, as the release it cites spells them.
    if [[ -f "$readme" ]]; then
      debian_text="$(awk '/^The package is built with CPack/{on=1} on{print} on&&/^$/{exit}' "$readme")"
      cited="$(grep -oE 'on Debian [0-9]+' <<<"$debian_text" | head -n 1 | grep -oE '[0-9]+' || true)"
      this=""
      [[ -r /etc/os-release ]] && this="$(. /etc/os-release && [[ "${ID:-}" == debian ]] && echo "${VERSION_ID:-}")"
      for name in $(tr ',' '\n' <<<"$depends" | sed 's/(.*//; s/|.*//; s/[[:space:]]//g'); do
        if [[ -n "$cited" && "$this" == "$cited" ]]; then
          [[ "$debian_text" == *"\`$name\`"* ]] || fail "README.md does not name the package's Depends $name: $depends"
        else
          stem="$(sed -E 's/[0-9.]+$//; s/-$//' <<<"$name")"
          grep -qE "\`${stem//+/\\+}-?[0-9.]*\`" <<<"$debian_text" ||
            fail "README.md does not name the package's Depends $name: $depends"
        fi
      done
    fi
    # The package enables and starts nothing: no maintainer script at all.
    dpkg-deb -e "${deb[0]}" "$work/control"
    scripts="$(cd "$work/control" && ls | grep -vxE 'control|md5sums|conffiles|shlibs|triggers' || true)"
    [[ -z "$scripts" ]] || fail "the package has maintainer scripts: $scripts"
    for file in ${service_files[@]+"${service_files[@]}"}; do
      dpkg-deb --fsys-tarfile "${deb[0]}" | tar -xO "./usr/$file" >"$work/packaged.service" 2>/dev/null ||
        { fail "the package has no usr/$file"; continue; }
      check_service "$work/packaged.service" /usr/bin/dorvik-exporter
    done
    # The changelog names this version and the package's maintainer.
    if dpkg-deb --fsys-tarfile "${deb[0]}" | tar -xO ./usr/share/doc/dorvik-status/changelog.gz 2>/dev/null |
        gzip -dc >"$work/changelog" 2>/dev/null; then
      head -n 1 "$work/changelog" | grep -qF "dorvik-status ($version) " ||
        fail "the changelog's first entry is not version $version: $(head -n 1 "$work/changelog")"
    fi
    if command -v lintian >/dev/null; then
      # Errors and warnings, each of which must be mended; informational tags are left.
      lintian --tag-display-limit 0 "${deb[0]}" >"$work/lintian.log" 2>"$work/lintian.err" || true
      tags="$(grep -E '^[EW]: ' "$work/lintian.log" || true)"
      [[ -z "$tags" ]] || fail "lintian: $tags"
      grep -qE '^(E|W|I|N|P|O|X|C): |^$' "$work/lintian.log" || [[ ! -s "$work/lintian.log" ]] ||
        fail "lintian said what this check cannot read: $(head -n 5 "$work/lintian.log")"
      if grep -qvE 'running with root privileges is not recommended' "$work/lintian.err"; then
        fail "lintian failed: $(cat "$work/lintian.err")"
      fi
      linted=", lintian clean"
    else
      echo "install: no lintian: the Debian package is not linted"
    fi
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
echo "install: ${programs[*]}, their pages${service_files[*]:+ and ${service_files[*]}} installed, pages lint clean$([[ -n "${deb[0]:-}" ]] && echo ", package checked${linted:-}")"
