#!/usr/bin/env bash
# The arm64 stage: cross-builds the whole project for Linux on arm64, runs the
# tests under qemu's user-mode emulator, updates the simulated device (the
# arm64 velk-sim on a pseudo-terminal) through the arm64 velk-update and checks
# the region byte for byte, then builds the arm64 Debian package and checks it
# as the amd64 one is checked. The last line printed is the summary.
#
# Environment: VELK_ARM64_BUILD (default build-arm64).
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
source scripts/lib/packages.sh
source scripts/lib/stage.sh

dir=${VELK_ARM64_BUILD:-build-arm64}
jobs=$(nproc)
started=$SECONDS
emulator=/usr/bin/qemu-aarch64-static

# The arm64 fmt and RE2 come from Debian's arm64 packages beside the amd64
# ones; GoogleTest is built from /usr/src/googletest. The benchmarks are left
# out: the release build compiles them, and nothing here runs them.
ensure_packages crossbuild-essential-arm64 qemu-user-static googletest cmake ninja-build \
  pkg-config || abort "installing the cross tools"
ensure_foreign_packages arm64 libfmt-dev libre2-dev ||
  abort "installing the arm64 libraries"

# --- build and tests ------------------------------------------------------------
echo "-- configure and build ($dir)"
mkdir -p "$dir"
if ! cmake -S . -B "$dir" -G Ninja "${SHIPPED_OPTIONS[@]}" -DVELK_BUILD_BENCHMARKS=OFF \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake" >"$dir/configure.log" 2>&1; then
  cat "$dir/configure.log"
  abort "configure"
fi
cmake --build "$dir" -j "$jobs" || abort "build"

# Every test, the large image too: it starts first and overlaps the rest.
# A few skip themselves where the emulator lacks what a kernel has; the
# summary names how many.
echo "-- tests under $emulator"
log="$dir/ctest.log"
ctest --test-dir "$dir" -j $((jobs * 4)) --output-on-failure --timeout 300 2>&1 | tee "$log"
[ "${PIPESTATUS[0]}" -eq 0 ] || fail "tests"
tests=$(grep -E 'tests passed|tests failed' "$log" | tail -n 1)
skipped=$(grep -c '(Skipped)$' "$log")
[ "$skipped" -eq 0 ] || tests+=", $skipped skipped under the emulator"

# --- an update through the arm64 programs ---------------------------------------
echo "-- end to end under $emulator"
tmp=$(mktemp -d /tmp/velk-arm64.XXXXXX)
sim_pid=
# shellcheck disable=SC2317 # called by the EXIT trap
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

# start_sim <velk-sim options...>: the simulator on a fresh pseudo-terminal,
# whose name ends up in $port.
start_sim() {
  : >"$tmp/sim.out"
  "$emulator" "$dir/velk-sim" "$@" >"$tmp/sim.out" 2>"$tmp/sim.err" &
  sim_pid=$!
  for _ in $(seq 200); do
    [ -s "$tmp/sim.out" ] && break
    sleep 0.05
  done
  port=$(head -n 1 "$tmp/sim.out")
}
stop_sim() {
  kill "$sim_pid" && wait "$sim_pid" 2>/dev/null
  sim_pid=
}
# update <args...>: the arm64 velk-update; its stdout, stderr, status and run
# time in $tmp/out, $tmp/err, $rc and $ms.
update() {
  local t0
  t0=$(date +%s%N)
  "$emulator" "$dir/velk-update" "$@" >"$tmp/out" 2>"$tmp/err"
  rc=$?
  ms=$((($(date +%s%N) - t0) / 1000000))
}
check() { # <what> <condition...>
  local what=$1
  shift
  "$@" || fail "$what"
}

image="$tmp/image.bin"
head -c 70001 /dev/urandom >"$image" # 2187 whole chunks and one of 17 bytes
start_sim --region "$tmp/region.bin"
LOG=info update "$port" "$image"
update_ms=$ms
stop_sim
check "update status $rc" test "$rc" -eq 0
check "completion line" cmp -s "$tmp/out" <(printf 'Update complete, shut down to finalize\n')
check "log records" grep -q "Requesting firmware update at next shutdown" "$tmp/err"
check "region differs from the image" cmp "$image" "$tmp/region.bin"
if [ ${#problems[@]} -ne 0 ]; then
  echo "--- stdout"; cat -A "$tmp/out"; echo "--- stderr"; tail -n 20 "$tmp/err"
  echo "--- velk-sim"; cat "$tmp/sim.err"
fi

# A device error on the way, as the operator sees it.
start_sim --fail-command write:229
update "$port" "$image"
stop_sim
check "device status 229: CrcFailed" grep -qF 'DataError(LpmcuError(CrcFailed))' "$tmp/err"
check "device status 229: status $rc" test "$rc" -eq 1

# --- the package ------------------------------------------------------------------
# The checks of the amd64 package, with the packaged programs run under the
# emulator; then apt, asked to install it here, must find every dependency
# among the arm64 packages (simulated: nothing is installed).
echo "-- the arm64 package"
VELK_PACKAGE_ARCH=arm64 VELK_EMULATOR=$emulator scripts/stages/package.sh "$dir" \
  >"$tmp/package.log" 2>&1
package_rc=$?
cat "$tmp/package.log"
[ "$package_rc" -eq 0 ] || fail "package"
package=$(tail -n 1 "$tmp/package.log")
deb=$(realpath "$dir"/package/*_arm64.deb)
apt-get -s install --no-install-recommends "$deb" >"$tmp/apt.log" 2>&1
apt_rc=$?
if [ "$apt_rc" -ne 0 ] || ! grep -q '^Inst velk-update:arm64 ' "$tmp/apt.log" ||
  grep '^Remv ' "$tmp/apt.log" | grep -qv '^Remv velk-update:'; then
  cat "$tmp/apt.log"
  fail "apt would not install the package"
fi

finish "$tests; update of 70001 bytes byte-exact in $update_ms ms; package ${package#ok: }; apt would install it ($((SECONDS - started))s)"
