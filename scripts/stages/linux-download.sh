#!/usr/bin/env bash
# The download for any Linux: builds velk-update, velk-ports, velk-station
# and velk-sim
# statically (-DVELK_STATIC=ON: the C library, the C++ runtime, fmt and RE2
# linked in, as static position-independent programs) for x86_64 here and for
# aarch64 with the arm64 stage's cross compilers, packs each with the manual
# pages, the completions, the udev rule, the README and the licence notices of
# everything linked in into
#   build-download/velk-update-VERSION-linux-ARCH.tar.gz
# and checks it: the files and their modes, programs that load nothing (or
# need no C library newer than 2.31), hardening-check. Then it unpacks each
# tarball in bare Debian 11, 12 and 13 roots (scripts/lib/roots.sh; the
# aarch64 one under qemu-user in Debian 11) and runs its programs there
# (linux-download/try-tarball): their versions, an update of velk-sim
# compared byte for byte, velk-ports' exit status and the names it reads.
# The last line printed is the summary.
#
# Environment: VELK_DOWNLOAD_SUITES (default "bullseye bookworm trixie"),
# VELK_DOWNLOAD_EMULATED_SUITE (default bullseye).
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
source scripts/lib/packages.sh
source scripts/lib/stage.sh
source scripts/lib/roots.sh

started=$SECONDS
jobs=$(nproc)
out=build-download
emulator=/usr/bin/qemu-aarch64-static
read -ra suites <<<"${VELK_DOWNLOAD_SUITES:-bullseye bookworm trixie}"
emulated_suite=${VELK_DOWNLOAD_EMULATED_SUITE:-bullseye}
# The newest C library a program that does load one may ask for: Debian 11's,
# Ubuntu 20.04's.
glibc_floor=2.31

ensure_packages "${BUILD_PACKAGES[@]}" crossbuild-essential-arm64 qemu-user-static \
  binutils-aarch64-linux-gnu devscripts file debootstrap || abort "installing the tools"
ensure_foreign_packages arm64 libfmt-dev libre2-dev || abort "installing the arm64 libraries"

# --- the builds --------------------------------------------------------------------
# build <arch> <dir> <cmake args...>: the three programs and the manual pages.
build() {
  local arch=$1 dir=$2
  shift 2
  echo "-- $arch: configure and build ($dir)"
  mkdir -p "$dir"
  if ! cmake -S . -B "$dir" -G Ninja "${SHIPPED_OPTIONS[@]}" -DVELK_STATIC=ON \
    -DVELK_BUILD_TESTS=OFF -DVELK_BUILD_BENCHMARKS=OFF "$@" >"$dir/configure.log" 2>&1; then
    cat "$dir/configure.log"
    abort "$arch configure"
  fi
  cmake --build "$dir" -j "$jobs" --target velk-update velk-ports velk-station velk-sim \
    velk_compressed_docs >"$dir/build.log" 2>&1 || {
    tail -n 50 "$dir/build.log"
    abort "$arch build"
  }
}
build x86_64 build-download-x86_64
build aarch64 build-download-aarch64 -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake"
version=$(project_version build-download-x86_64)
mkdir -p "$out"

# --- the tarballs ---------------------------------------------------------------------
# notices <compiler> <build dir> <licences dir>: the copyright file of every
# Debian package whose code is linked into the programs (the archives on the
# link line, the compiler's C library and runtime, fmt's headers), named after
# the package that holds it, and the common licence texts those files refer to.
notices() {
  local compiler=$1 dir=$2 licences=$3 inputs=() file package holder copyright
  mapfile -t inputs < <(sed -n 's/^ *LINK_LIBRARIES = //p' "$dir/build.ninja" | tr ' ' '\n' |
    grep '^/.*\.a$' | sort -u)
  for file in libc.a libstdc++.a libgcc.a libgcc_eh.a; do
    inputs+=("$("$compiler" -print-file-name="$file")")
  done
  inputs+=(/usr/include/fmt/core.h)
  linked=()
  for file in "${inputs[@]}"; do
    package=$(dpkg -S "$(readlink -f "$file")" 2>/dev/null | head -n 1 | sed 's/[:,].*//')
    [ -n "$package" ] || {
      fail "licences" "no package owns $file"
      continue
    }
    copyright=$(readlink -f "/usr/share/doc/$package/copyright")
    [ -f "$copyright" ] || {
      fail "licences" "$package has no copyright file"
      continue
    }
    # libstdc++ and libgcc share the compiler's notice
    holder=$(basename "$(dirname "$copyright")")
    linked+=("$package")
    [ -f "$licences/$holder" ] && continue
    cp "$copyright" "$licences/$holder"
    while IFS= read -r text; do
      [ -f "$text" ] && cp "$text" "$licences/$(basename "$text")"
    done < <(grep -o '/usr/share/common-licenses/[A-Za-z0-9.+-]*[A-Za-z0-9]' "$copyright" | sort -u)
  done
  {
    echo "The programs in bin/ are linked statically: they carry code of the"
    echo "Debian packages below, each under the notice of the file named after it"
    echo "or after the package that holds its notice; the texts those notices"
    echo "refer to are here too."
    echo
    printf '  %s\n' "${linked[@]}" | sort -u
    echo
    echo "The GNU C Library is under the GNU Lesser General Public License,"
    echo "version 2.1 or later (LGPL-2.1). To link the programs with another"
    echo "build of it, build them from their source, which is public, with"
    echo "-DVELK_STATIC=ON (see README.md) against that build."
  } >"$licences/README"
}

# pack <arch> <build dir> <compiler> <strip>: the tarball; sets tarball.
pack() {
  local arch=$1 dir=$2 compiler=$3 strip=$4
  local name=velk-update-$version top
  local staging=$out/staging-$arch
  rm -rf "$staging"
  top=$staging/$name
  mkdir -p "$top/bin" "$top/share/man/man1" "$top/share/bash-completion/completions" \
    "$top/lib/udev/rules.d" "$top/licenses"
  for program in velk-update velk-ports velk-station velk-sim; do
    "$strip" -o "$top/bin/$program" "$dir/$program" || fail "strip" "$strip $program"
  done
  cp "$dir"/packaging/*.1.gz "$top/share/man/man1/"
  cp packaging/completion/velk-update packaging/completion/velk-ports packaging/completion/velk-station \
    "$top/share/bash-completion/completions/"
  cp packaging/70-velk-update.rules "$top/lib/udev/rules.d/"
  cp README.md LICENSE "$top/"
  notices "$compiler" "$dir" "$top/licenses"
  chmod -R u=rwX,go=rX "$top"
  chmod 755 "$top"/bin/*
  tarball=$out/$name-linux-$arch.tar.gz
  # The same tree gives the same bytes: names sorted, owner root, times the
  # last commit's.
  local when
  when=$(git log -1 --format=%ct 2>/dev/null || echo 0)
  tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$when" -C "$staging" \
    -cf - "$name" | gzip -9n >"$tarball" || abort "$arch tar"
  rm -rf "$staging"
  echo "built $tarball ($(stat -c %s "$tarball") bytes)"
}

# harden <arch> <program as built> <objdump>: the protections of the packages'
# programs. hardening-check judges relocations, binding and stack clash
# protection from the program itself; the rest it reads from what a program
# asks of the program loader (PIE: a PHDR header; stack protector and fortify:
# __stack_chk_fail and __*_chk among the undefined symbols), which a static
# program has none of, so those are judged here from the ELF header and the
# code: position-independent (static-pie), calls to __stack_chk_fail and to
# the C library's checked functions, and control-flow protection as the
# package stage judges it. The program as built is read: the tarball's is the
# same stripped of its symbols.
mapfile -t unjudged < <(control_flow_unjudged)
unjudged+=(--nopie --nostackprotector --nofortify)
hardened=()
harden() {
  local arch=$1 program=$2 objdump=$3 name report code verdicts=()
  name=$(basename "$program")
  report=$(hardening-check "${unjudged[@]}" "$program" 2>&1)
  # shellcheck disable=SC2001 # every line indented, which no expansion does
  sed 's/^/  /' <<<"$report"
  grep -v '(ignored)' <<<"$report" | grep -q ': no\b' &&
    fail "$arch hardening" "hardening-check: $name lacks a protection"
  code=$("$objdump" -d --no-show-raw-insn "$program")
  if readelf -hW "$program" | grep -q 'Type: *DYN' && readelf -dW "$program" | grep -q 'FLAGS_1.*PIE'; then
    verdicts+=("pie")
  else
    fail "$arch hardening" "$name is not position-independent"
  fi
  local guarded fortified
  guarded=$(grep -c '<__stack_chk_fail>' <<<"$code")
  fortified=$(grep -o '<__[a-z0-9_]*_chk>' <<<"$code" | grep -vx '<__stack_chk_fail>' | sort -u | wc -l)
  if [ "$guarded" -gt 0 ]; then
    verdicts+=("stack protector at $guarded places")
  else
    fail "$arch hardening" "$name: no stack protector"
  fi
  if [ "$fortified" -gt 0 ]; then
    verdicts+=("fortify: $fortified checked functions")
  else
    fail "$arch hardening" "$name: no fortified call"
  fi
  local pads returns signed protected
  case $arch in
    x86_64)
      pads=$(grep -cw endbr64 <<<"$code")
      returns=$(grep -cwE 'retq?' <<<"$code")
      # hardening-check looks for one sequence of the probes only, and finds
      # it in the package's programs no more than here
      # shellcheck disable=SC2016 # a literal $ of the disassembly
      verdicts+=("stack clash: probes at $(grep -cE 'orq? +\$0x0,\(%rsp\)' <<<"$code") places")
      verdicts+=("control flow: $pads endbr64 for $returns ret")
      protected=$((pads * 2 >= returns))
      ;;
    aarch64)
      signed=$(grep -cw paciasp <<<"$code")
      pads=$(grep -cE '\sbti(\s|$)' <<<"$code")
      verdicts+=("control flow: $signed paciasp, $pads bti")
      protected=$((signed > 0 && pads > 0))
      ;;
  esac
  [ "$protected" -eq 1 ] || fail "$arch hardening" "$name: its code has no control-flow protection"
  echo "  $name, judged here: $(printf '%s; ' "${verdicts[@]}" | sed 's/; $//')"
  hardened+=("$arch/$name")
}

# check <arch> <machine as file(1) names it> <objdump> <build dir>: what the
# tarball holds.
check() {
  local arch=$1 machine=$2 objdump=$3 dir=$4 name=velk-update-$version
  local unpacked=$out/check-$arch
  rm -rf "$unpacked"
  mkdir -p "$unpacked"
  tar -xzf "$tarball" -C "$unpacked" || fail "$arch tar"
  local expected=(
    "-rw-r--r-- $name/LICENSE"
    "-rw-r--r-- $name/README.md"
    "-rwxr-xr-x $name/bin/velk-ports"
    "-rwxr-xr-x $name/bin/velk-sim"
    "-rwxr-xr-x $name/bin/velk-station"
    "-rwxr-xr-x $name/bin/velk-update"
    "-rw-r--r-- $name/lib/udev/rules.d/70-velk-update.rules"
    "-rw-r--r-- $name/share/bash-completion/completions/velk-ports"
    "-rw-r--r-- $name/share/bash-completion/completions/velk-station"
    "-rw-r--r-- $name/share/bash-completion/completions/velk-update"
    "-rw-r--r-- $name/share/man/man1/velk-ports.1.gz"
    "-rw-r--r-- $name/share/man/man1/velk-sim.1.gz"
    "-rw-r--r-- $name/share/man/man1/velk-station.1.gz"
    "-rw-r--r-- $name/share/man/man1/velk-update.1.gz"
  )
  local listing files
  listing=$(tar -tvzf "$tarball")
  files=$(awk '$1 !~ /^d/ && $6 !~ /\/licenses\// {print $1, $6}' <<<"$listing" | sort)
  [ "$files" = "$(printf '%s\n' "${expected[@]}" | sort)" ] || {
    fail "$arch contents" "files differ from the expected list:"
    diff <(printf '%s\n' "${expected[@]}" | sort) <(echo "$files") | sed 's/^/  /'
  }
  awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" {bad = 1} $2 != "0/0" {bad = 1} END {exit bad}' \
    <<<"$listing" || fail "$arch modes" "a directory that is not 0755 or a file not owned by 0/0"
  # the project's licence, and one notice at least for the C library, the
  # C++ runtime, fmt and RE2
  local licences=$unpacked/$name/licenses
  local holder
  for holder in libc6-dev gcc- libfmt libre2; do
    compgen -G "$licences/$holder*" >/dev/null || fail "$arch licences" "no notice from $holder*"
  done
  cmp -s LICENSE "$unpacked/$name/LICENSE" || fail "$arch licences" "LICENSE"
  notice_count=$(find "$licences" -type f | wc -l)

  local program described newest
  for program in "$unpacked/$name"/bin/*; do
    described=$(file -b "$program")
    [[ "$described" == *", $machine,"* ]] || fail "$arch machine" "$(basename "$program"): $described"
    [[ "$described" == *", stripped"* ]] || fail "$arch strip" "$(basename "$program") is not stripped"
    # Static: no program loader, no shared library. Otherwise the newest
    # C library version any of its symbols asks for must not pass the floor.
    if readelf -lW "$program" | grep -q 'INTERP' || readelf -dW "$program" | grep -q '(NEEDED)'; then
      newest=$("$objdump" -T "$program" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' |
        sort -V | tail -n 1)
      if [ "$(printf '%s\n' "$newest" "$glibc_floor" | sort -V | tail -n 1)" != "$glibc_floor" ]; then
        fail "$arch C library" "$(basename "$program") needs GLIBC_$newest"
      fi
      linkage["$arch"]="dynamic, GLIBC_$newest at most"
    else
      linkage["$arch"]="static-pie"
    fi
    harden "$arch" "$dir/$(basename "$program")" "$objdump"
    # No lookup through the system's name service: a static C library would
    # load the system's modules (systemd's, LDAP's), made for another C
    # library, and that aborts or crashes (velk-ports reads the account
    # files itself in this build).
    local lookups
    lookups=$(readelf -sW "$dir/$(basename "$program")" | awk '$4 == "FUNC" && $7 != "UND" {print $8}' |
      sed 's/@.*//' | grep -xE '(getpw(nam|uid|ent)|getgr(nam|gid|ent)|getgrouplist|initgroups|getspnam|getaddrinfo|gethostbyname2?)(_r)?' |
      sort -u)
    [ -z "$lookups" ] || fail "$arch name service" "$(basename "$program") has $(paste -sd " " <<<"$lookups")"
    gzip -t "$unpacked/$name"/share/man/man1/*.gz || fail "$arch man pages" "not gzip data"
  done
  rm -rf "$unpacked"
}

declare -A linkage
echo "-- packing"
pack x86_64 build-download-x86_64 g++ strip
check x86_64 x86-64 objdump build-download-x86_64
x86_tarball=$tarball
pack aarch64 build-download-aarch64 aarch64-linux-gnu-g++ aarch64-linux-gnu-strip
check aarch64 "ARM aarch64" aarch64-linux-gnu-objdump build-download-aarch64
arm_tarball=$tarball

# --- where users are -------------------------------------------------------------------
# try <suite> <tarball> [emulator]: the tarball's programs in a bare root.
tried=()
try() {
  local suite=$1 tarball=$2 emulator=${3:-} root log rc emulated=
  root=$(ensure_root "$suite") || {
    fail "root $suite" "could not make the Debian $suite root"
    return
  }
  if [ -n "$emulator" ]; then
    # The emulator is a static program: it runs in any root.
    cp "$emulator" "$root/tmp/velk-qemu-aarch64-static"
    emulated=/tmp/velk-qemu-aarch64-static
  fi
  log=$(mktemp)
  in_root "$root" scripts/stages/linux-download/try-tarball "/src/$tarball" "$version" \
    "$emulated" >"$log" 2>&1
  rc=$?
  [ -z "$emulator" ] || rm -f "$root/tmp/velk-qemu-aarch64-static"
  local what
  what="$(basename "$tarball" .tar.gz | sed 's/.*-linux-//') in $suite"
  sed "s/^/  $what: /" "$log"
  if [ "$rc" -ne 0 ]; then
    fail "$what" "$what failed"
  else
    tried+=("$what $(sed -n 's/^ok: update of 70001 bytes byte-exact in //p' "$log")")
  fi
  rm -f "$log"
}
echo "-- in bare Debian roots"
for suite in "${suites[@]}"; do
  try "$suite" "$x86_tarball"
done
try "$emulated_suite" "$arm_tarball" "$emulator"

finish "$(basename "$x86_tarball") and $(basename "$arm_tarball") (${linkage[x86_64]:-?}," \
  "$notice_count licence files each), hardened; velk-update -V, update byte-exact, velk-ports:" \
  "$(printf '%s; ' "${tried[@]}" | sed 's/; $//') ($((SECONDS - started))s)"
