#!/usr/bin/env bash
# Builds the Debian package from a build directory (default build-test; made
# and built when missing) and checks what it holds: the files and their modes,
# the control fields and dependencies, that the packaged programs run, that the
# manual page renders, that the licence is shipped, and that the udev rule
# parses. Touches no other build directory. The last line of output is the
# summary.
#
# Usage: scripts/stages/package.sh [BUILD_DIR]
# A cross build's package: VELK_PACKAGE_ARCH names the Debian architecture it
# must be for (default: this machine's), VELK_EMULATOR the program that runs
# its programs here (qemu-aarch64-static for arm64).
set -uo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/packages.sh
source scripts/lib/stage.sh

dir=${1:-build-test}

# dpkg-shlibdeps and file derive the dependencies; man and groff render the page.
ensure_packages "${BUILD_PACKAGES[@]}" dpkg-dev file man-db groff-base || abort "missing packages"

# --- the build ---------------------------------------------------------------
ensure_release_build "$dir" "$dir/configure.log"
cmake --build "$dir" -j "$(nproc)" >"$dir/package-build.log" 2>&1 || {
  tail -n 50 "$dir/package-build.log"
  abort "build"
}

version=$(project_version "$dir")
out="$dir/package"
rm -rf "$out"
mkdir -p "$out"
cpack --config "$dir/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1 || {
  cat "$out/cpack.log"
  abort "cpack"
}
debs=("$out"/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  abort "expected one .deb in $out, found: ${debs[*]}"
fi
deb=${debs[0]}
arch=${VELK_PACKAGE_ARCH:-$(dpkg --print-architecture)}
read -ra run <<<"${VELK_EMULATOR:-}"
[ "$(basename "$deb")" = "velk-update_${version}_${arch}.deb" ] ||
  fail "file name" "$(basename "$deb") is not velk-update_${version}_${arch}.deb"
echo "built $deb ($(stat -c %s "$deb") bytes)"

# --- files and modes -----------------------------------------------------------
# Every file the package holds, with its mode.
expected=(
  "-rwxr-xr-x ./usr/bin/velk-ports"
  "-rwxr-xr-x ./usr/bin/velk-sim"
  "-rwxr-xr-x ./usr/bin/velk-update"
  "-rw-r--r-- ./usr/lib/udev/rules.d/70-velk-update.rules"
  "-rw-r--r-- ./usr/share/bash-completion/completions/velk-ports"
  "-rw-r--r-- ./usr/share/bash-completion/completions/velk-update"
  "-rw-r--r-- ./usr/share/doc/velk-update/README.md"
  "-rw-r--r-- ./usr/share/doc/velk-update/copyright"
  "-rw-r--r-- ./usr/share/man/man1/velk-ports.1.gz"
  "-rw-r--r-- ./usr/share/man/man1/velk-update.1.gz"
)
listing=$(dpkg-deb -c "$deb") || fail "dpkg-deb -c"
# mode and path of the files; directories are checked on their own
actual_files=$(awk '$1 !~ /^d/ {print $1, $6}' <<<"$listing" | sort)
expected_files=$(printf '%s\n' "${expected[@]}" | sort)
if [ "$actual_files" != "$expected_files" ]; then
  fail "contents" "files differ from the expected list:"
  diff <(echo "$expected_files") <(echo "$actual_files") | sed 's/^/  /'
fi
bad_dirs=$(awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" {print $1, $6}' <<<"$listing")
[ -z "$bad_dirs" ] || fail "directory modes" "$bad_dirs"
bad_owners=$(awk '$2 != "root/root" {print $2, $6}' <<<"$listing")
[ -z "$bad_owners" ] || fail "owners" "not owned by root: $bad_owners"
file_count=$(wc -l <<<"$actual_files")

# --- control fields ------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = velk-update ] || fail "Package" "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version" "Version '$(field Version)' is not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture" "Architecture is '$(field Architecture)'"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] ||
  fail "Maintainer" "Maintainer '$(field Maintainer)' is not 'name <address>'"
[ -n "$(field Section)" ] || fail "Section" "no Section"
[ -n "$(field Priority)" ] || fail "Priority" "no Priority"
[ "$(field Description | wc -l)" -ge 2 ] || fail "Description" "no long description"
depends=$(field Depends)
depends_names=" $(sed -E 's/\([^)]*\)//g; s/[,|]/ /g' <<<"$depends" | tr -s ' ') "
# fmt everywhere; RE2 for the log filter's message pattern
for pkg in libfmt9 libre2-9; do
  [[ "$depends_names" == *" $pkg "* ]] || fail "Depends" "Depends '$depends' lacks $pkg"
done

# --- the packaged programs ------------------------------------------------------
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"
for program in "$root"/usr/bin/*; do
  name=$(basename "$program")
  # Every library a program loads comes from a package the package depends on.
  for soname in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    owners=$(dpkg -S "*/$soname" 2>/dev/null | sed 's/:.*//; s/,/ /g')
    found=0
    for owner in $owners; do
      [[ "$depends_names" == *" $owner "* ]] && found=1
    done
    [ "$found" -eq 1 ] || fail "Depends" "$name loads $soname (from: ${owners:-no package}), not in Depends"
  done
  described=$(file -b "$program")
  [[ "$described" == *", stripped"* ]] || fail "strip" "$name is not stripped"
  # The label must say what the programs are: cpack names the build machine's
  # architecture unless told otherwise.
  case $arch in
    amd64) machine=x86-64 ;;
    arm64) machine="ARM aarch64" ;;
    *) machine= ;;
  esac
  [[ -z "$machine" || "$described" == *", $machine,"* ]] ||
    fail "machine" "$name is not an $arch program: $described"
done
got=$("${run[@]}" "$root/usr/bin/velk-update" --version 2>&1)
[ "$got" = "velk-update $version" ] || fail "velk-update --version" "velk-update --version said '$got'"
got=$("${run[@]}" "$root/usr/bin/velk-ports" --version 2>&1)
[ "$got" = "velk-ports $version" ] || fail "velk-ports --version" "velk-ports --version said '$got'"
"${run[@]}" "$root/usr/bin/velk-sim" --help >/dev/null 2>&1 || fail "velk-sim --help" "velk-sim --help failed"

# --- the manual page --------------------------------------------------------------
page="$root/usr/share/man/man1/velk-update.1.gz"
gzip -t "$page" 2>/dev/null || fail "man page" "velk-update.1.gz is not gzip data"
rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat PAGER=cat man --warnings -E UTF-8 -l "$page" \
  2>"$root/man.err")
rc=$?
if [ $rc -ne 0 ] || [ -s "$root/man.err" ]; then
  fail "man page" "man -l failed (status $rc) or warned:"
  sed 's/^/  /' "$root/man.err"
fi
for text in NAME SYNOPSIS ARGUMENTS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES \
  "velk-update [PORT] BINARY" 101 LOG VELK_LOG VELK_LOG_STYLE VELK_PROGRESS NO_COLOR TERM DIAGNOSTICS; do
  grep -qF -- "$text" <<<"$rendered" || fail "man page" "rendered page lacks '$text'"
done
page_version=$(zcat "$page" | sed -n 's/^\.TH .*"velk-update \([^"]*\)".*/\1/p')
[ "$page_version" = "$version" ] ||
  fail "man page version" "the page says version '$page_version', the project $version"

# velk-ports' page renders without a warning too.
ports_page="$root/usr/share/man/man1/velk-ports.1.gz"
LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat PAGER=cat man --warnings -E UTF-8 -l "$ports_page" \
  >/dev/null 2>"$root/man-ports.err" && [ ! -s "$root/man-ports.err" ] ||
  fail "velk-ports man page" "man -l failed or warned: $(cat "$root/man-ports.err")"

# --- the licence -------------------------------------------------------------------
# The copyright file names the MIT licence (Expat, in Debian's terms) and
# carries the same holder and text as LICENSE.
copyright="$root/usr/share/doc/velk-update/copyright"
holder=$(sed -n 's/^Copyright (c) //p' LICENSE)
grep -qx "Copyright: $holder" "$copyright" ||
  fail "licence" "the copyright file does not name '$holder' as LICENSE does"
grep -qx "License: Expat" "$copyright" || fail "licence" "the copyright file names no Expat (MIT) licence"
# the text under the last "License: Expat", out of its indentation
licence_text=$(awk '/^License: Expat$/ { text = ""; next } { text = text $0 "\n" }
  END { printf "%s", text }' "$copyright" | sed 's/^ //; s/^\.$//')
[ "$licence_text" = "$(sed -n '/^Permission is hereby granted/,$p' LICENSE)" ] ||
  fail "licence" "the licence text of the copyright file differs from LICENSE"

# --- the udev rule ------------------------------------------------------------------
# Debian 12's udevadm has no `verify`; where a later one has, it has the last
# word. The check below runs everywhere.
rule="$root/usr/lib/udev/rules.d/70-velk-update.rules"
udev_checks="syntax check"
if command -v udevadm >/dev/null 2>&1 && udevadm verify --help >/dev/null 2>&1; then
  udev_checks+=", udevadm verify"
  udevadm verify --resolve-names=never "$rule" || fail "udevadm verify" "udevadm verify rejected the rule"
fi

# Every line is blank, a comment, or comma-separated KEY op "value" pairs with
# keys udev knows, each used with an operator it accepts.
check_rules() {
  awk '
    function word_in(w, list) { return index(" " list " ", " " w " ") > 0 }
    function bad(msg) { printf "%s:%d: %s\n", FILENAME, start, msg; errors++; return 0 }
    function check(rule,    rest, key, attr, op, value, n) {
      rest = rule
      for (n = 0; ; n++) {
        sub(/^[ \t]+/, "", rest)
        if (!match(rest, /^[A-Z_]+/)) return bad("expected a key at: " rest)
        key = substr(rest, 1, RLENGTH); rest = substr(rest, RLENGTH + 1)
        attr = 0
        if (substr(rest, 1, 1) == "{") {
          if (!match(rest, /^\{[^{}"]+\}/)) return bad("unclosed {...} after " key)
          attr = 1; rest = substr(rest, RLENGTH + 1)
        }
        if (!word_in(key, MATCH_ONLY " " ASSIGN_ONLY " " BOTH)) return bad("unknown key " key)
        if (attr && !word_in(key, NEEDS_ATTR " " MAY_ATTR)) return bad(key " takes no {...}")
        if (!attr && word_in(key, NEEDS_ATTR)) return bad(key " needs {...}")
        sub(/^[ \t]+/, "", rest)
        if (!match(rest, /^(==|!=|\+=|-=|:=|=)/)) return bad("expected an operator after " key)
        op = substr(rest, 1, RLENGTH); rest = substr(rest, RLENGTH + 1)
        if ((op == "==" || op == "!=") && word_in(key, ASSIGN_ONLY)) return bad(key " cannot be matched")
        if (op != "==" && op != "!=" && word_in(key, MATCH_ONLY)) return bad(key " cannot be assigned")
        sub(/^[ \t]+/, "", rest)
        if (!match(rest, /^"([^"\\]|\\.)*"/)) return bad("value of " key " is not in double quotes")
        value = substr(rest, 2, RLENGTH - 2); rest = substr(rest, RLENGTH + 1)
        if (key == "MODE" && value !~ /^[0-7]+$/) return bad("MODE \"" value "\" is not octal")
        sub(/^[ \t]+/, "", rest)
        if (rest == "") return 1
        if (substr(rest, 1, 1) != ",") return bad("expected a comma before: " rest)
        rest = substr(rest, 2)
        if (rest ~ /^[ \t]*$/) return bad("trailing comma")
      }
    }
    BEGIN {
      MATCH_ONLY = "ACTION DEVPATH KERNEL KERNELS SUBSYSTEM SUBSYSTEMS DRIVER DRIVERS ATTRS TAGS TEST PROGRAM RESULT CONST"
      ASSIGN_ONLY = "OWNER GROUP MODE SECLABEL RUN LABEL GOTO IMPORT OPTIONS"
      BOTH = "NAME SYMLINK ATTR SYSCTL ENV TAG"
      NEEDS_ATTR = "ATTR ATTRS SYSCTL ENV CONST SECLABEL IMPORT"
      MAY_ATTR = "TEST RUN"
    }
    {
      if (pending == "") start = FNR
      line = $0
      if (sub(/\\$/, "", line)) { pending = pending line; next }
      line = pending line; pending = ""
      if (line ~ /^[ \t]*(#.*)?$/) next
      check(line)
    }
    END {
      if (pending != "") { start = FNR; bad("continued past the end of the file") }
      exit errors > 0
    }
  ' "$@"
}

# The check must turn down what udev would: a few broken rules first.
selftest=$(mktemp -d)
n=0
for broken in \
  'SUBSYSTEM=="tty" ATTRS{idVendor}=="353f", MODE="0660"' \
  'SUBSYSTEM=="tty", ATTRS{idVendor}="353f", MODE="0660"' \
  'SUBSYTEM=="tty", MODE="0660"' \
  'SUBSYSTEM=="tty", MODE=0660' \
  'SUBSYSTEM=="tty", MODE="rw"' \
  'ATTRS=="353f", MODE="0660"' \
  'SUBSYSTEM=="tty", GROUP=="dialout"' \
  'SUBSYSTEM=="tty", MODE="0660",'; do
  n=$((n + 1))
  printf '# broken\n%s\n' "$broken" >"$selftest/$n.rules"
  check_rules "$selftest/$n.rules" >/dev/null &&
    fail "udev syntax check" "the check accepted a broken rule: $broken"
done
rm -rf "$selftest"
check_rules "$rule" || fail "udev rule" "the rule does not parse"
grep -q 'ATTRS{idVendor}=="353f"' "$rule" && grep -q 'ATTRS{idProduct}=="a101"' "$rule" ||
  fail "udev rule" "the rule does not match USB 353f:a101"

finish "$(basename "$deb"), $file_count files, Depends: $depends; man page renders; MIT licence shipped; udev rule: $udev_checks"
