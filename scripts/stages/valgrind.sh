#!/usr/bin/env bash
# Runs velk-update under valgrind memcheck against velk-sim: a full update
# (the region read back and compared byte for byte) and one that the device
# fails at the erase. Either run fails the stage on any memcheck error or on a
# definite or indirect leak. Uses a build directory (default build-test; made
# and built when missing). The last line of output is the summary.
#
# Usage: scripts/stages/valgrind.sh [BUILD_DIR]   (KEEP=1 keeps the work directory)
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
source scripts/lib/packages.sh
source scripts/lib/stage.sh
source scripts/lib/sim.sh

dir=${1:-build-test}

ensure_packages "${BUILD_PACKAGES[@]}" valgrind || abort "missing packages"

ensure_release_build "$dir" "$dir/configure.log"
cmake --build "$dir" -j "$(nproc)" --target velk-update velk-sim >"$dir/valgrind-build.log" 2>&1 || {
  tail -n 50 "$dir/valgrind-build.log"
  abort "build"
}

work=$(mktemp -d)
sim_pid=
# shellcheck disable=SC2317 # called by the EXIT trap
cleanup() {
  stop_sim
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

# start_device <name> <velk-sim options...>: starts the device; sets sim_pid and port.
start_device() {
  local name=$1
  shift
  start_sim "$dir/velk-sim" "$work/$name.sim" --region "$work/$name.region" "$@"
}

# memcheck <name> <expected exit status> <velk-update args...>
memcheck() {
  local name=$1 expected=$2
  shift 2
  LOG=trace valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
    --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
    --log-file="$work/$name.valgrind" "$dir/velk-update" "$@" \
    >"$work/$name.out" 2>"$work/$name.err"
  local rc=$?
  if [ "$rc" -ne "$expected" ]; then
    fail "$name" "exit status $rc, expected $expected"
    cat "$work/$name.valgrind"
    tail -n 20 "$work/$name.err"
  fi
  grep -E "in use at exit|ERROR SUMMARY" "$work/$name.valgrind" | sed "s/^/$name: /"
}

# A full update: four whole chunks and a short one, then the region compared.
head -c 4000 /dev/urandom >"$work/image.bin"
head -c 133 /dev/urandom >>"$work/image.bin"
size=$(stat -c %s "$work/image.bin")

if start_device update; then
  memcheck update 0 "$port" "$work/image.bin"
  stop_sim
  if [ "$(cat "$work/update.out")" != "Update complete, shut down to finalize" ]; then
    fail update "standard output: $(head -c 200 "$work/update.out")"
  fi
  cmp "$work/image.bin" "$work/update.region" || fail region "the update region differs from the image"
else
  fail update "velk-sim did not announce its port"
fi

# A failed update: the device refuses the erase (status 229, CrcFailed).
if start_device erase-fails --fail-command erase:229; then
  memcheck erase-fails 1 "$port" "$work/image.bin"
  stop_sim
  grep -q "DataError(LpmcuError(CrcFailed))" "$work/erase-fails.err" ||
    fail erase-fails "no error record for the refused erase"
  [ -s "$work/erase-fails.out" ] && fail erase-fails "something on standard output"
else
  fail erase-fails "velk-sim did not announce its port"
fi

finish "update of $size bytes and a refused erase under memcheck: no errors, no leaks; region byte-exact"
