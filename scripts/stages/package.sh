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
cd "$(dirname "$0")/../.." || exit 1
source scripts/lib/packages.sh
source scripts/lib/stage.sh

dir=${1:-build-test}

# dpkg-shlibdeps and file derive the dependencies; man and groff render the
# pages; devscripts has hardening-check.
ensure_packages "${BUILD_PACKAGES[@]}" dpkg-dev file man-db groff-base devscripts lintian ||
  abort "missing packages"

# --- the build ---------------------------------------------------------------
ensure_release_build "$dir" "$dir/configure.log"
cmake --build "$dir" -j "$(nproc)" >"$dir/package-build.log" 2>&1 || {
  tail -n 50 "$dir/package-build.log"
  abort "build"
}

version=$(project_version "$dir")
deb_version=$(deb_version "$dir")
# The release the package is for, as the machine names it (12, 13).
release=$(sed -n 's/^VERSION_ID="\{0,1\}\([0-9]*\)"\{0,1\}$/\1/p' /etc/os-release)
[ "$deb_version" = "$version+deb$release" ] ||
  fail "version" "the package's version '$deb_version' is not $version+deb$release (Debian $release)"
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
[ "$(basename "$deb")" = "velk-update_${deb_version}_${arch}.deb" ] ||
  fail "file name" "$(basename "$deb") is not velk-update_${deb_version}_${arch}.deb"
echo "built $deb ($(stat -c %s "$deb") bytes)"

# --- files and modes -----------------------------------------------------------
# Every file the package holds, with its mode.
expected=(
  "-rwxr-xr-x ./usr/bin/velk-ports"
  "-rwxr-xr-x ./usr/bin/velk-sim"
  "-rwxr-xr-x ./usr/bin/velk-station"
  "-rwxr-xr-x ./usr/bin/velk-update"
  "-rw-r--r-- ./usr/lib/udev/rules.d/70-velk-update.rules"
  "-rw-r--r-- ./usr/share/bash-completion/completions/velk-ports"
  "-rw-r--r-- ./usr/share/bash-completion/completions/velk-station"
  "-rw-r--r-- ./usr/share/bash-completion/completions/velk-update"
  "-rw-r--r-- ./usr/share/doc/velk-update/README.md"
  "-rw-r--r-- ./usr/share/doc/velk-update/changelog.gz"
  "-rw-r--r-- ./usr/share/doc/velk-update/copyright"
  "-rw-r--r-- ./usr/share/doc/velk-update/json.md"
  "-rw-r--r-- ./usr/share/man/man1/velk-ports.1.gz"
  "-rw-r--r-- ./usr/share/man/man1/velk-sim.1.gz"
  "-rw-r--r-- ./usr/share/man/man1/velk-station.1.gz"
  "-rw-r--r-- ./usr/share/man/man1/velk-update.1.gz"
  "-rw-r--r-- ./usr/share/metainfo/invalid.example.velk_update.metainfo.xml"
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
[ "$(field Version)" = "$deb_version" ] || fail "Version" "Version '$(field Version)' is not $deb_version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture" "Architecture is '$(field Architecture)'"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] ||
  fail "Maintainer" "Maintainer '$(field Maintainer)' is not 'name <address>'"
[ -n "$(field Section)" ] || fail "Section" "no Section"
[ -n "$(field Priority)" ] || fail "Priority" "no Priority"
[ "$(field Description | wc -l)" -ge 2 ] || fail "Description" "no long description"
depends=$(field Depends)
depends_names=" $(sed -E 's/\([^)]*\)//g; s/[,|]/ /g' <<<"$depends" | tr -s ' ') "
# fmt everywhere; RE2 for the log filter's message pattern: the release's own
# libraries, whose package names carry their soname (libfmt10, libre2-11).
for pkg in libfmt libre2-; do
  [[ "$depends_names" =~ \ ${pkg}[0-9]+[\ -] ]] || fail "Depends" "Depends '$depends' lacks $pkg*"
done

# --- the packaged programs ------------------------------------------------------
# harden <program>: hardening-check finds every protection it looks for,
# but for control-flow protection, judged here: the program's own code must
# carry it (x86: endbr64 landing pads; arm64: return addresses signed with
# paciasp and bti landing pads). The GNU property note that lets a kernel or
# loader enforce it is set by the linker only when every object linked in has
# it, and the C library's start files (Scrt1.o, crti.o) of Debian 12 have
# none, nor have Debian 13's: there the note is reported, not required.
# hardening-check asks every program for x86's note (Control flow integrity)
# and, from Debian 13 on, for AArch64's (Branch Protection) too, whatever
# architecture the program is for: both are left to the judgement here.
compiler=$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' "$dir"/CMakeFiles/*/CMakeCXXCompiler.cmake |
  head -n 1)
start_files_note=$(readelf -n "$("$compiler" -print-file-name=Scrt1.o)" 2>/dev/null |
  sed -n 's/^ *Properties: *\(x86\|AArch64\) feature: *//p')
mapfile -t unjudged < <(control_flow_unjudged)
hardened=()
harden() {
  local program=$1 name report
  name=$(basename "$program")
  report=$(hardening-check "${unjudged[@]}" "$program" 2>&1)
  # shellcheck disable=SC2001 # every line indented, which no expansion does
  sed 's/^/  /' <<<"$report"
  # A program whose every libc call has sizes the compiler proved safe has
  # no fortified call left, which hardening-check cannot tell from a build
  # without _FORTIFY_SOURCE; every compile carrying it is checked below.
  local unfortified='Fortify Source functions: no, only unprotected functions found'
  if grep -v '(ignored)' <<<"$report" | grep -vF "$unfortified" | grep -q ': no\b'; then
    fail "hardening" "hardening-check: $name lacks a protection"
  fi
  grep -qF "$unfortified" <<<"$report" &&
    echo "  $name: no call left for a run-time check, though built with _FORTIFY_SOURCE"
  local note code marks protected
  note=$(readelf -n "$program" | sed -n 's/^ *Properties: *\(x86\|AArch64\) feature: *//p')
  case $arch in
    amd64)
      # Unprotected code has none but the compiler's own start files' two;
      # protected code one at nearly every function entry.
      code=$(objdump -d "$program")
      local pads returns
      pads=$(grep -cw endbr64 <<<"$code")
      returns=$(grep -cwE 'retq?' <<<"$code")
      marks="$pads endbr64 for $returns ret"
      protected=$((pads * 2 >= returns))
      ;;
    arm64)
      code=$(aarch64-linux-gnu-objdump -d "$program")
      local signed pads
      signed=$(grep -cw paciasp <<<"$code")
      pads=$(grep -cE '\sbti(\s|$)' <<<"$code")
      marks="$signed paciasp, $pads bti"
      protected=$((signed > 0 && pads > 0))
      ;;
    *) marks="not judged on $arch" protected=1 ;;
  esac
  echo "  $name: control flow: $marks in the code; property note: ${note:-none}" \
    "(C library start files: ${start_files_note:-none})"
  if [ "$protected" -ne 1 ]; then
    fail "hardening" "$name: its code has no control-flow protection"
  elif [ -z "$note" ] && [ -n "$start_files_note" ]; then
    fail "hardening" "$name: no control-flow property note though the start files have one"
  fi
  hardened+=("$name")
}

# Every compile of the project's code and every link of the build carries every flag Debian's
# dpkg-buildflags gives for hardening=+all on this architecture (the list is
# cmake/hardening.cmake's, which may hold more), less optimisation and
# debugging, which are the build type's.
debian_flags() {
  DEB_HOST_ARCH=$arch DEB_BUILD_MAINT_OPTIONS="hardening=+all reproducible=-all" \
    dpkg-buildflags --get "$1" | tr ' ' '\n' | grep -Ev '^(-g.*|-O.*|)$'
}
mapfile -t compile_flags < <(debian_flags CPPFLAGS; debian_flags CXXFLAGS)
mapfile -t link_flags < <(debian_flags LDFLAGS)
compiles=0
while IFS= read -r command; do
  # The project's own code; GoogleTest built from /usr/src keeps its flags.
  [[ "$command" == *" -c $PWD/"* ]] || continue
  compiles=$((compiles + 1))
  for flag in "${compile_flags[@]}"; do
    [[ "$command " == *" $flag "* ]] || {
      fail "build flags" "compiled without $flag: ${command:0:160}..."
      break
    }
  done
done < <(grep -F '"command":' "$dir/compile_commands.json")
[ "$compiles" -gt 0 ] || fail "build flags" "no compile commands in $dir"
links=0
while IFS= read -r line; do
  links=$((links + 1))
  for flag in "${link_flags[@]}"; do
    [[ " $line " == *" $flag "* ]] || fail "build flags" "a program is linked without $flag"
  done
done < <(sed -n 's/^ *LINK_FLAGS = //p' "$dir/build.ninja")
programs=$(grep -c '^build [^:]*: CXX_EXECUTABLE_LINKER' "$dir/build.ninja")
[[ "$links" -gt 0 && "$links" -eq "$programs" ]] ||
  fail "build flags" "$links of $programs programs are linked with flags"
echo "build flags: ${compile_flags[*]} ${link_flags[*]} in $compiles compiles and $links links"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"
for program in "$root"/usr/bin/*; do
  name=$(basename "$program")
  # Every library a program loads comes from a package the package depends on.
  for soname in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    owners=$(dpkg -S "*/$soname" 2>/dev/null | sed 's/:.*//; s/,/ /g')
    read -ra owner_list <<<"$owners"
    # The owner by its name, or by a name it provides: Debian 13's RE2 is
    # depended on as libre2-11-absl20240722, which libre2-11 provides (the
    # Abseil it was built with is part of its interface).
    provided=
    [ ${#owner_list[@]} -eq 0 ] || provided=$(dpkg-query -W -f='${Provides}\n' "${owner_list[@]}" \
      2>/dev/null | sed -E 's/\([^)]*\)//g; s/,/ /g')
    found=0
    for owner in $owners $provided; do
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
  harden "$program"
done
got=$("${run[@]}" "$root/usr/bin/velk-update" --version 2>&1)
[ "$got" = "velk-update $version" ] || fail "velk-update --version" "velk-update --version said '$got'"
got=$("${run[@]}" "$root/usr/bin/velk-ports" --version 2>&1)
[ "$got" = "velk-ports $version" ] || fail "velk-ports --version" "velk-ports --version said '$got'"
got=$("${run[@]}" "$root/usr/bin/velk-station" --version 2>&1)
[ "$got" = "velk-station $version" ] ||
  fail "velk-station --version" "velk-station --version said '$got'"
"${run[@]}" "$root/usr/bin/velk-sim" --help >/dev/null 2>&1 || fail "velk-sim --help" "velk-sim --help failed"

# --- the manual pages and the changelog ----------------------------------------------
# Every page renders without a warning and carries the project's version; the
# one of velk-update has its sections and names.
render() {
  LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat PAGER=cat man --warnings -E UTF-8 -l "$1" 2>"$root/man.err"
}
pages=()
for page in "$root"/usr/share/man/man*/*; do
  name=$(basename "$page")
  pages+=("${name%.gz}")
  gzip -t "$page" 2>/dev/null || fail "man page" "$name is not gzip data"
  render "$page" >/dev/null
  rc=$?
  if [ $rc -ne 0 ] || [ -s "$root/man.err" ]; then
    fail "man page" "man -l $name failed (status $rc) or warned:"
    sed 's/^/  /' "$root/man.err"
  fi
  page_version=$(zcat "$page" | sed -n 's/^\.TH .*"velk-update \([^"]*\)".*/\1/p')
  [ "$page_version" = "$version" ] ||
    fail "man page version" "$name says version '$page_version', the project $version"
done
rendered=$(render "$root/usr/share/man/man1/velk-update.1.gz")
for text in NAME SYNOPSIS ARGUMENTS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES \
  "velk-update [PORT] BINARY" 101 LOG VELK_LOG VELK_LOG_STYLE VELK_PROGRESS NO_COLOR TERM DIAGNOSTICS; do
  grep -qF -- "$text" <<<"$rendered" || fail "man page" "rendered velk-update.1 lacks '$text'"
done
# Every program has its page.
for program in "$root"/usr/bin/*; do
  [ -f "$root/usr/share/man/man1/$(basename "$program").1.gz" ] ||
    fail "man page" "no page for $(basename "$program")"
done

# A native package's changelog: its latest entry is this version.
changelog="$root/usr/share/doc/velk-update/changelog.gz"
if gzip -t "$changelog" 2>/dev/null; then
  latest=$(zcat "$changelog" | head -n 1)
  [[ "$latest" == "velk-update ($deb_version) "* ]] ||
    fail "changelog" "the latest entry is '$latest', not version $deb_version"
else
  fail "changelog" "no gzip changelog.gz"
fi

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
{ grep -q 'ATTRS{idVendor}=="353f"' "$rule" && grep -q 'ATTRS{idProduct}=="a101"' "$rule"; } ||
  fail "udev rule" "the rule does not match USB 353f:a101"

# --- the maintainer scripts -----------------------------------------------------------
# postinst and postrm reload udev where it runs and succeed doing nothing where
# it does not. A stand-in udevadm records what they ask of it: absent, a
# daemon that does not answer, and one that does.
dpkg-deb -e "$deb" "$root/control" || fail "dpkg-deb -e"
mkdir -p "$root/bare" "$root/fake"
ln -s "$(command -v cat)" "$root/bare/cat"
ln -s "$(command -v readlink)" "$root/bare/readlink"
cat >"$root/fake/udevadm" <<'FAKE'
#!/bin/sh
echo "$*" >>"$UDEVADM_LOG"
[ "$UDEVD" = up ]
FAKE
chmod +x "$root/fake/udevadm"
# run_script <script> <arg> <absent|down|up>: status, then each udevadm call.
run_script() {
  local script=$1 arg=$2 udevd=$3 path=$root/bare
  [ "$udevd" = absent ] || path=$root/fake:$root/bare
  : >"$root/udevadm.log"
  UDEVD=$udevd UDEVADM_LOG=$root/udevadm.log PATH=$path /bin/sh "$root/control/$script" "$arg" \
    >"$root/script.out" 2>&1
  echo "status $?"
  sed 's/^/udevadm /' "$root/udevadm.log"
}
ping="udevadm control --ping --timeout=5"
for script in postinst postrm; do
  [ -f "$root/control/$script" ] || {
    fail "$script" "the package has no $script"
    continue
  }
  [ "$(stat -c %A "$root/control/$script")" = -rwxr-xr-x ] ||
    fail "$script" "$script is $(stat -c %A "$root/control/$script")"
  sh -n "$root/control/$script" || fail "$script" "$script does not parse"
  case $script in postinst) acts=configure quiet=abort-upgrade ;; *) acts=remove quiet=upgrade ;; esac
  for case in "$acts absent|status 0" "$acts down|status 0|$ping" \
    "$acts up|status 0|$ping|udevadm control --reload" "$quiet up|status 0"; do
    IFS='|' read -ra want <<<"$case"
    read -r arg udevd <<<"${want[0]}"
    got=$(run_script "$script" "$arg" "$udevd" | grep -v '^udevadm trigger ')
    [ "$got" = "$(printf '%s\n' "${want[@]:1}")" ] || {
      fail "$script" "$script $arg with udev $udevd:"
      sed 's/^/  /' <<<"$got" "$root/script.out"
    }
  done
done

# --- lintian ---------------------------------------------------------------------------
# No error and no warning; information tags are shown. (As root it says that
# root is not recommended, which is no tag.)
lintian_out=$(lintian -I --fail-on error,warning "$deb" 2>&1)
lintian_rc=$?
# shellcheck disable=SC2001 # every line indented, which no expansion does
sed 's/^/  lintian: /' <<<"$lintian_out"
if [ $lintian_rc -ne 0 ] || grep -qE '^[EW]: ' <<<"$lintian_out"; then
  fail "lintian" "lintian reports errors or warnings"
fi
lintian_tags=$(grep -cE '^[EWI]: ' <<<"$lintian_out")

finish "$(basename "$deb"), $file_count files, Depends: $depends; hardened: ${hardened[*]};" \
  "man pages render: ${pages[*]}; MIT licence shipped; udev rule: $udev_checks;" \
  "maintainer scripts ok; lintian: no error or warning ($lintian_tags information tags)"
