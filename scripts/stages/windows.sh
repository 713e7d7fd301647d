#!/usr/bin/env bash
# The Windows stage: cross-builds velk-update.exe and the unit tests with
# mingw-w64 and runs them under Wine, then runs the end-to-end tests of the
# Linux build against velk-update.exe, each simulated device (a pseudo-terminal)
# mapped to a COM port of the Wine prefix. One prefix and one wineserver serve
# the whole stage. Then it packs the Windows download (a ZIP) and checks it.
# RE2 is cross-built into the build tree on the first run
# (cmake/build-mingw-re2.sh) and kept. The last line printed is the summary.
#
# Environment: VELK_WINDOWS_BUILD (default build-windows), VELK_LINUX_BUILD
# (default build-test, where velk-sim and the end-to-end tests are found or
# built).
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
source scripts/lib/packages.sh
source scripts/lib/stage.sh

dir=${VELK_WINDOWS_BUILD:-build-windows}
linux_dir=${VELK_LINUX_BUILD:-build-test}
jobs=$(nproc)
started=$SECONDS

# Debian 12 has no wine64 command: `wine` runs 64-bit programs once wine64 is in.
ensure_packages g++-mingw-w64-x86-64 wine wine64 googletest cmake ninja-build libfmt-dev locales ||
  abort "installing the cross tools failed"

mkdir -p "$dir"
echo "-- RE2 for mingw ($dir/re2)"
re2_started=$SECONDS
cmake/build-mingw-re2.sh "$dir" || abort "RE2 cross-build failed"
echo "RE2 ready in $((SECONDS - re2_started)) s: $(cat "$dir/re2/prefix/built-from")"

# Release without debug information links the statically linked test
# programs several times faster; -O2, because mingw's GCC 12 at -O3 reports
# false overlaps inside std::string (-Wrestrict). A unity build, as the other
# shipped builds (scripts/lib/stage.sh).
echo "-- configure and build ($dir)"
if ! cmake -S . -B "$dir" -G Ninja -DVELK_WERROR=ON -DVELK_BUILD_BENCHMARKS=OFF \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_UNITY_BUILD=ON \
  >"$dir/configure.log" 2>&1; then
  cat "$dir/configure.log"
  abort "configure"
fi
cmake --build "$dir" -j "$jobs" || abort "build"

# A fresh Wine prefix for this run, with its wineserver kept up so each .exe
# starts at once. wineserver writes a lot when a pseudo-terminal closes: its
# output goes to a file.
tmp=$(mktemp -d /tmp/velk-windows.XXXXXX)
sim_pid=
# shellcheck disable=SC2317 # called by the EXIT trap
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  [ -d "$tmp/prefix" ] && wineserver -k 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
export WINEPREFIX="$tmp/prefix" WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
mkdir "$WINEPREFIX"
echo "-- wine prefix $WINEPREFIX"
wineserver -p >"$dir/wineserver.log" 2>&1
wineboot -i >"$dir/wineboot.log" 2>&1 || {
  cat "$dir/wineboot.log"
  abort "wineboot"
}

# The simulator and the end-to-end tests come from the Linux build; after the
# release stage of scripts/test they are up to date and this builds nothing.
sim="$linux_dir/velk-sim"
echo "-- simulator and end-to-end tests in $linux_dir"
[ -f "$linux_dir/build.ninja" ] ||
  cmake -S . -B "$linux_dir" -G Ninja -DVELK_WERROR=ON >/dev/null ||
  abort "Linux configure for the simulator and tests"
cmake --build "$linux_dir" -j "$jobs" --target velk-sim velk_update_process_test \
  fault_matrix_test concurrency_test progress_test progress_terminal_test ||
  abort "Linux build of the simulator and tests"
# start_sim <com port> <velk-sim options...>: the simulator on a fresh
# pseudo-terminal, which Wine maps to the COM port at its next open.
start_sim() {
  local com=$1
  shift
  : >"$tmp/sim.out"
  "$sim" "$@" >"$tmp/sim.out" 2>"$tmp/sim.err" &
  sim_pid=$!
  for _ in $(seq 100); do
    [ -s "$tmp/sim.out" ] && break
    sleep 0.05
  done
  ln -sfn "$(realpath "$(head -n 1 "$tmp/sim.out")")" "$WINEPREFIX/dosdevices/${com,,}"
}
stop_sim() {
  kill "$sim_pid" && wait "$sim_pid" 2>/dev/null
  sim_pid=
}

# The unit tests; the serial link's own test also reads the banner of a
# simulator on COM6 (32 + 8 bytes).
echo "-- tests under wine"
start_sim COM6 --banner 0123456789ABCDEF0123456789ABCDEF89ABCDEF
log="$dir/ctest.log"
VELK_SIM_COM_PORT=COM6 ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 300 2>&1 |
  tee "$log"
ctest_rc=${PIPESTATUS[0]}
tests=$(grep -E 'tests passed|tests failed' "$log" | tail -n 1)
# Wine now and then fails to start a program at all (no output, exit at
# once); failed tests get one more run, and the summary says so.
if [ "$ctest_rc" -ne 0 ]; then
  failed_first=$(grep -c '\*\*\*Failed' "$log")
  echo "-- running the failed tests again"
  stop_sim
  start_sim COM6 --banner 0123456789ABCDEF0123456789ABCDEF89ABCDEF
  if VELK_SIM_COM_PORT=COM6 ctest --test-dir "$dir" --rerun-failed --output-on-failure \
    --timeout 300 2>&1 | tee "$dir/ctest-rerun.log"; then
    tests="$tests; passed on a second run: $failed_first"
    ctest_rc=0
  fi
fi
stop_sim
grep -q 'WindowsSerialLinkOnSimulatorTest.*Skipped' "$log" && {
  tests="$tests (link test skipped)"
  ctest_rc=1
}

# The end-to-end tests of the Linux build (built in $linux_dir), run again
# against velk-update.exe: the same test programs, told to start the .exe
# through wine and to map each simulated device to a COM port of this prefix.
# The large image stays out: half a million exchanges under Wine take too long.
# The link keeps the invocation name velk-update, as the Linux build has it.
# A Russian locale, made here rather than installed system-wide, lets Wine run
# a program on a system whose language is Russian (its messages included).
run_e2e_under_wine() {
  echo "-- end to end under wine"
  mkdir -p "$tmp/e2e" "$tmp/locale"
  ln -sfn "$(realpath "$dir/velk-update.exe")" "$tmp/e2e/velk-update"
  localedef -i ru_RU -f UTF-8 "$tmp/locale/ru_RU.UTF-8" || echo "-- no Russian locale"
  local log="$dir/e2e.log" rc failed_first
  local -a e2e_env=(VELK_E2E_PROGRAM="$tmp/e2e/velk-update" VELK_E2E_LAUNCHER="$(command -v wine)"
    VELK_E2E_PLATFORM=wine LOCPATH="$tmp/locale")
  # The station's end-to-end scripts drive the Linux velk-station in a
  # namespace of their own: nothing of velk-update.exe to try there.
  env "${e2e_env[@]}" ctest --test-dir "$linux_dir" -L e2e -LE 'large|station' -j $((jobs * 4)) \
    --output-on-failure --timeout 300 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  e2e=$(grep -E 'tests passed|tests failed' "$log" | tail -n 1)
  if [ "$rc" -ne 0 ]; then
    failed_first=$(grep -c '\*\*\*Failed' "$log")
    echo "-- running the failed end-to-end tests again"
    if env "${e2e_env[@]}" ctest --test-dir "$linux_dir" --rerun-failed --output-on-failure \
      --timeout 300 2>&1 | tee "$dir/e2e-rerun.log"; then
      e2e="$e2e; passed on a second run: $failed_first"
      rc=0
    fi
  fi
  e2e_rc=$rc
}
e2e_rc=1
e2e=
run_e2e_under_wine

# The download: velk-update.exe, velk-ports.exe and velk-station.exe with the
# README and the licences, in one directory named after the package; the .exe
# files taken out of it run.
echo "-- the ZIP download"
zip_out="$dir/package"
rm -rf "$zip_out"
mkdir -p "$zip_out"
version=$(project_version "$dir")
zip="$zip_out/velk-update-$version-win64.zip"
if cpack --config "$dir/CPackConfig.cmake" -G ZIP -B "$zip_out" >"$zip_out/cpack.log" 2>&1 &&
  [ -f "$zip" ]; then
  top=$(basename "$zip" .zip)
  listed=$(cmake -E tar tf "$zip" | grep -v '/$' | sort)
  expected=$(printf "$top/%s\n" LICENSE LICENSE-RE2 LICENSE-winpthreads README.md velk-ports.exe \
    velk-station.exe velk-update.exe | sort)
  [ "$listed" = "$expected" ] || {
    fail zip "the ZIP holds other files than expected:"
    diff <(echo "$expected") <(echo "$listed") | sed 's/^/  /'
  }
  mkdir "$tmp/unzipped"
  zip_path=$(realpath "$zip")
  (cd "$tmp/unzipped" && cmake -E tar xf "$zip_path") || fail zip "the ZIP does not unpack"
  got=$(wine "$tmp/unzipped/$top/velk-update.exe" -V 2>&1)
  [ "$got" = "velk-update $version" ] || fail zip "the unpacked velk-update.exe -V said '$got'"
  got=$(wine "$tmp/unzipped/$top/velk-station.exe" -V 2>&1)
  [ "$got" = "velk-station $version" ] || fail zip "the unpacked velk-station.exe -V said '$got'"
  # velk-ports.exe: its help, and a listing (Wine's device manager lists no
  # ports, so no Velk device: status 1, the others listed, here none).
  ports=$tmp/unzipped/$top/velk-ports.exe
  got=$(wine "$ports" -h 2>&1)
  [[ "$got" == "List the serial ports present"* ]] || fail zip "velk-ports.exe -h said '$got'"
  got=$(wine "$ports" 2>&1)
  rc=$?
  echo "-- velk-ports.exe under wine (status $rc):"
  echo "$got"
  [[ "$rc" -eq 1 && "$got" == *"velk-update without PORT ends with NoMicroPresent." ]] ||
    fail zip "velk-ports.exe listed with status $rc: '$got'"
  zip_summary="$(basename "$zip") ($(stat -c %s "$zip") bytes)"
else
  cat "$zip_out/cpack.log"
  fail zip "cpack made no $zip"
  zip_summary="no ZIP"
fi

[ "$ctest_rc" -eq 0 ] || fail tests
[ "$e2e_rc" -eq 0 ] || fail e2e
finish "unit $tests; end to end $e2e; $zip_summary ($((SECONDS - started))s)"
