#!/usr/bin/env bash
# The Debian 13 stage: the project as a user of Debian's stable release
# builds and installs it, from a machine of another release. In a bare Debian
# 13 root (debootstrap, kept under build-roots/ and made afresh when missing
# or a week old) it installs the build packages, builds the release build with
# warnings as errors (build-deb13, benchmarks left out), runs its tests, and
# builds and checks the Debian 13 package as the package stage checks the
# machine's own (lintian, hardening-check, contents). Then apt installs that
# package in a throwaway copy of the bare root, where velk-update must run; and
# apt must refuse it on this machine's release and refuse the package stage's
# one (build-test, when there is one) on Debian 13, each with its reason shown.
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
layer=$(ensure_layer "$root" build) || abort "making the build layer"
root_s=$((SECONDS - started))
echo "root $root, build layer $layer ($root_s s)"

# --- in the root: packages, build, tests, package ----------------------------------
# The commands run through bash -c inside the root; the stage's own libraries
# are sourced there from the repository, bound at /src.
echo "-- build packages, build and tests in Debian 13 ($dir)"
mkdir -p "$dir"
build_started=$SECONDS
in_layer "$root" "$layer" "set -o pipefail
  source scripts/lib/packages.sh && source scripts/lib/stage.sh
  ensure_packages \"\${BUILD_PACKAGES[@]}\" \"\${TEST_PACKAGES[@]}\" || exit 2
  echo \"\$(. /etc/os-release && echo \"\$PRETTY_NAME\"), \$(g++ --version | head -n 1)\"
  cmake -S . -B '$dir' -G Ninja \"\${RELEASE_OPTIONS[@]}\" -DVELK_BUILD_BENCHMARKS=OFF \
    >'$dir/configure.log' 2>&1 || { cat '$dir/configure.log'; exit 3; }
  cmake --build '$dir' -j \$(nproc) >'$dir/build.log' 2>&1 || { tail -n 80 '$dir/build.log'; exit 4; }
  ctest --test-dir '$dir' -j \$(nproc) --output-on-failure --timeout 300 >'$dir/ctest.log' 2>&1
  rc=\$?
  tail -n 3 '$dir/ctest.log'
  [ \$rc -eq 0 ] || { grep -E 'Failed|\\*\\*\\*' '$dir/ctest.log'; exit 5; }"
rc=$?
case $rc in
  0) ;;
  2) abort "installing the build packages in Debian 13" ;;
  3) abort "configure in Debian 13" ;;
  4) abort "build in Debian 13" ;;
  *) fail "tests" "the release tests failed in Debian 13" ;;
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
# In a throwaway copy of the bare root: the package installs with everything
# it depends on, and its programs run. The layer goes when the check is done.
echo "-- apt install ./$deb in a bare Debian 13 root"
scratch=$(mktemp -d "$ROOTS_DIR/scratch.XXXXXX")
# shellcheck disable=SC2317 # called by the EXIT trap
cleanup() { rm -rf --one-file-system "$scratch"; }
trap cleanup EXIT
in_layer "$root" "$scratch" "export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq && apt-get install -y --no-install-recommends './$deb' >/tmp/apt.log 2>&1 ||
    { cat /tmp/apt.log; exit 1; }
  velk-update -V && velk-ports -V && test -f /usr/lib/udev/rules.d/70-velk-update.rules" \
  >"$dir/apt-install.log" 2>&1
install_rc=$?
cat "$dir/apt-install.log"
installed="apt installs it in a bare Debian 13 root"
[ "$install_rc" -eq 0 ] || {
  fail "apt install" "apt did not install the package in a bare Debian 13 root"
  installed="apt did not install it"
}

# refused <log> <release> <deb>: apt would not install the package here;
# its reason, as apt gives it, is shown.
refused() {
  local log=$1 release=$2 package=$3
  if grep -q '^Inst velk-update ' "$log"; then
    fail "apt refusal" "apt would install $(basename "$package") on Debian $release"
  else
    echo "apt refuses $(basename "$package") on Debian $release:"
    grep -E '^ *velk-update :|^E: ' "$log" | sed 's/^/  /'
  fi
}
echo "-- apt refuses the packages on the other release"
apt-get -s install --no-install-recommends "./$deb" >"$dir/apt-refusal-here.log" 2>&1
refused "$dir/apt-refusal-here.log" "$(sed -n 's/^VERSION_ID="\{0,1\}\([0-9]*\)"\{0,1\}$/\1/p' /etc/os-release)" "$deb"
other=(build-test/package/velk-update_*_amd64.deb)
if [ -f "${other[0]}" ]; then
  in_layer "$root" "$scratch" "apt-get -s install --no-install-recommends './${other[0]}'" \
    >"$dir/apt-refusal-13.log" 2>&1
  refused "$dir/apt-refusal-13.log" 13 "${other[0]}"
fi

finish "Debian 13: $tests; package ${package#ok: }; $installed;" \
  "root ${root_s}s, packages+build+tests ${build_s}s ($((SECONDS - started))s)"
