#!/usr/bin/env bash
# The Debian 13 stage: the project as a user of Debian's stable release
# builds and installs it, from a machine of another release. In a bare Debian
# 13 root (debootstrap, kept under build-roots/ and made afresh when missing
# or a week old) it installs the build packages, builds the release build with
# warnings as errors (build-deb13, benchmarks left out), runs its tests, and
# builds and checks the Debian 13 package as the package stage checks the
# machine's own (lintian, hardening-check, contents). Then apt installs that
# package in a throwaway copy of the bare root, where velk-update must run, and
# must refuse it in a bare Debian 12 root (build-roots/bookworm-amd64); the
# package stage's Debian 12 package (build-test, when there is one) must
# install there and be refused in Debian 13. apt's reasons are shown.
#
# What the build needs is installed in a layer over the root that is kept
# between runs (build-roots/trixie-amd64.build), so the root itself stays as
# debootstrap made it. Needs root. The last line printed is the summary.
#
# Environment: VELK_DEB13_BUILD (default build-deb13).
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
source scripts/lib/packages.sh
source scripts/lib/stage.sh
source scripts/lib/roots.sh

dir=${VELK_DEB13_BUILD:-build-deb13}
started=$SECONDS

echo "-- the Debian 13 root"
root=$(ensure_root trixie) || abort "making the Debian 13 root"
layer=$(ensure_build_layer "$root") || abort "installing the build packages in Debian 13"
root_s=$((SECONDS - started))
echo "root $root, build layer $layer ($root_s s)"

# --- in the root: packages, build, tests, package ----------------------------------
# The commands run through bash -c inside the root; the stage's own libraries
# are sourced there from the repository, bound at /src.
echo "-- build and tests in Debian 13 ($dir)"
mkdir -p "$dir"
build_started=$SECONDS
in_layer "$root" "$layer" "set -o pipefail
  source scripts/lib/stage.sh
  echo \"\$(. /etc/os-release && echo \"\$PRETTY_NAME\"), \$(g++ --version | head -n 1)\"
  cmake -S . -B '$dir' -G Ninja \"\${SHIPPED_OPTIONS[@]}\" -DVELK_BUILD_BENCHMARKS=OFF \
    >'$dir/configure.log' 2>&1 || { cat '$dir/configure.log'; exit 3; }
  cmake --build '$dir' -j \$(nproc) >'$dir/build.log' 2>&1 || { tail -n 80 '$dir/build.log'; exit 4; }
  # Twice as many tests as processors, as the release stage runs them (scripts/test).
  ctest --test-dir '$dir' -j \$((\$(nproc) * 2)) --output-on-failure --timeout 300 >'$dir/ctest.log' 2>&1
  rc=\$?
  tail -n 3 '$dir/ctest.log'
  [ \$rc -eq 0 ] || { grep -E 'Failed|\\*\\*\\*' '$dir/ctest.log'; exit 5; }"
rc=$?
case $rc in
  0) ;;
  3) abort "configure in Debian 13" ;;
  4) abort "build in Debian 13" ;;
  5) fail "tests" "the release tests failed in Debian 13" ;;
  *) abort "running in the Debian 13 root (status $rc)" ;;
esac
tests=$(grep -E 'tests passed|tests failed' "$dir/ctest.log" | tail -n 1)
build_s=$((SECONDS - build_started))

echo "-- the Debian 13 package"
in_layer "$root" "$layer" "scripts/stages/package.sh '$dir'" >"$dir/package-stage.log" 2>&1
package_rc=$?
cat "$dir/package-stage.log"
[ "$package_rc" -eq 0 ] || fail "package" "the Debian 13 package fails its checks"
package=$(tail -n 1 "$dir/package-stage.log")
debs=("$dir"/package/*.deb)
deb=${debs[0]}
[ -f "$deb" ] || abort "no Debian 13 package in $dir/package"

# --- apt, as a user runs it ----------------------------------------------------------
# Each in a throwaway layer over a bare root, removed when the check is done:
# the Debian 13 package installs in Debian 13 with everything it depends on,
# and its programs run; apt refuses it in Debian 12, and refuses the package
# stage's Debian 12 package (where build-test has one) in Debian 13, each
# with its reason shown. That Debian 12 package installs in a bare Debian 12.
old_root=$(ensure_root bookworm) || abort "making the Debian 12 root"
scratch=
# shellcheck disable=SC2317 # called by the EXIT trap
cleanup() { [ -z "$scratch" ] || rm -rf --one-file-system "$scratch"; }
trap cleanup EXIT
# in_scratch <root> <command>: the command in a fresh throwaway layer.
in_scratch() {
  cleanup
  scratch=$(mktemp -d "$ROOTS_DIR/scratch.XXXXXX") || return 1
  in_layer "$1" "$scratch" "$2"
}
# installs <root> <release> <deb>: apt installs it, its programs run.
installs() {
  local log=$dir/apt-install-$2.log
  echo "apt install ./$3 in a bare Debian $2 root"
  in_scratch "$1" "export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y --no-install-recommends './$3' >/tmp/apt.log 2>&1 ||
      { cat /tmp/apt.log; exit 1; }
    velk-update -V && velk-ports -V && test -f /usr/lib/udev/rules.d/70-velk-update.rules" \
    >"$log" 2>&1 || {
    cat "$log"
    fail "apt install" "apt did not install $(basename "$3") in a bare Debian $2 root"
    return
  }
  cat "$log"
  installed+=("$(basename "$3") installs in Debian $2")
}
# refused <root> <release> <deb>: apt would not install it; its reason, as
# apt gives it, is shown.
refused() {
  local log=$dir/apt-refusal-$2.log
  in_scratch "$1" "apt-get update -qq; apt-get -s install --no-install-recommends './$3'" \
    >"$log" 2>&1
  if grep -q '^Inst velk-update ' "$log"; then
    fail "apt refusal" "apt would install $(basename "$3") in Debian $2"
  else
    echo "apt refuses $(basename "$3") in Debian $2:"
    grep -E '^ *velk-update :|^ +Depends:|^(E|Error): ' "$log" | sed 's/^/  /'
    installed+=("$(basename "$3") refused in Debian $2")
  fi
}
echo "-- apt in bare roots"
installed=()
installs "$root" 13 "$deb"
refused "$old_root" 12 "$deb"
old=(build-test/package/velk-update_*+deb12_amd64.deb)
if [ -f "${old[0]}" ]; then
  installs "$old_root" 12 "${old[0]}"
  refused "$root" 13 "${old[0]}"
fi
cleanup
scratch=

finish "Debian 13: $tests; package ${package#ok: }; $(printf '%s; ' "${installed[@]}")root and packages ${root_s}s," \
  "build+tests ${build_s}s ($((SECONDS - started))s)"
