#!/usr/bin/env bash
# The Windows stage: cross-builds velk-update.exe and the tests with mingw-w64,
# runs the tests under Wine, and updates the simulated device (velk-sim, the
# Linux build, on a pseudo-terminal) through velk-update.exe on a COM port that
# Wine maps to that pseudo-terminal. Then it packs the Windows download (a ZIP)
# and checks it. RE2 is cross-built into the build tree on the first run
# (cmake/build-mingw-re2.sh) and kept. The last line printed is the summary.
#
# Environment: VELK_WINDOWS_BUILD (default build-windows), VELK_LINUX_BUILD
# (default build-test, where velk-sim is found or built).
set -uo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/packages.sh
source scripts/lib/stage.sh

dir=${VELK_WINDOWS_BUILD:-build-windows}
linux_dir=${VELK_LINUX_BUILD:-build-test}
jobs=$(nproc)
started=$SECONDS

# Debian 12 has no wine64 command: `wine` runs 64-bit programs once wine64 is in.
ensure_packages g++-mingw-w64-x86-64 wine wine64 googletest cmake ninja-build libfmt-dev ||
  abort "installing the cross tools failed"

# Release without debug information links the statically linked test
# programs several times faster; -O2, because mingw's GCC 12 at -O3 reports
# false overlaps inside std::string (-Wrestrict).
mkdir -p "$dir"
echo "-- RE2 for mingw ($dir/re2)"
re2_started=$SECONDS
cmake/build-mingw-re2.sh "$dir" || abort "RE2 cross-build failed"
echo "RE2 ready in $((SECONDS - re2_started)) s: $(cat "$dir/re2/prefix/built-from")"

echo "-- configure and build ($dir)"
if ! cmake -S . -B "$dir" -G Ninja -DVELK_WERROR=ON -DVELK_BUILD_BENCHMARKS=OFF \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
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

sim="$linux_dir/velk-sim"
if [ ! -x "$sim" ]; then
  echo "-- building velk-sim in $linux_dir"
  { [ -f "$linux_dir/build.ninja" ] ||
    cmake -S . -B "$linux_dir" -G Ninja -DVELK_WERROR=ON >/dev/null; } &&
    cmake --build "$linux_dir" -j "$jobs" --target velk-sim || abort "velk-sim build"
fi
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

echo "-- end to end under wine"
e2e_ok=0
e2e_check() { # <what> <condition...>
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else
    echo "FAILED: $what"
    e2e_ok=1
  fi
}
exe_dos="Z:$(realpath "$dir/velk-update.exe" | tr / '\\')"
# update <args...>: velk-update.exe; its stdout, stderr, status and run time
# in $tmp/out, $tmp/err, $rc and $ms.
update() {
  local t0
  t0=$(date +%s%N)
  wine "$exe_dos" "$@" >"$tmp/out" 2>"$tmp/err"
  rc=$?
  ms=$((($(date +%s%N) - t0) / 1000000))
}

image="$tmp/image.bin"
head -c 70001 /dev/urandom >"$image" # 2187 whole chunks and one of 17 bytes
image_dos="Z:$(realpath "$image" | tr / '\\')"

start_sim COM7 --region "$tmp/region.bin"
LOG=info update COM7 "$image_dos"
update_ms=$ms
stop_sim
e2e_check "update exits with 0" test "$rc" -eq 0
e2e_check "completion line, LF only" cmp -s "$tmp/out" <(printf 'Update complete, shut down to finalize\n')
e2e_check "log records on standard error" grep -q "Requesting firmware update at next shutdown" "$tmp/err"
e2e_check "log lines end in LF only" bash -c "! grep -q $'\r' '$tmp/err'"
e2e_check "device region equals the image byte for byte" cmp "$image" "$tmp/region.bin"
if [ "$e2e_ok" -ne 0 ]; then
  echo "--- stdout"; cat -A "$tmp/out"; echo "--- stderr"; tail -n 20 "$tmp/err"
  echo "--- velk-sim"; cat "$tmp/sim.err"
fi

# A device that stops answering: the link's read time-out, then the Disable
# on the way out times out as well.
start_sim COM8 --mute-at 2
update COM8 "$image_dos"
stop_sim
e2e_check "silent device: status 1 after the 5 s answer time-out ($ms ms)" \
  test "$rc" -eq 1 -a "$ms" -ge 5000
e2e_check "silent device: TimedOut" grep -qF \
  'TransportError(IoError(Custom { kind: TimedOut, error: "Operation timed out" }))' "$tmp/err"
e2e_check "silent device: leaving byte mode failed too" grep -qF 'Error exiting byte mode: ' "$tmp/err"

start_sim COM8 --fail-command write:229
update COM8 "$image_dos"
stop_sim
e2e_check "device status 229: CrcFailed" grep -qF 'DataError(LpmcuError(CrcFailed))' "$tmp/err"
e2e_check "device status 229: status 1" test "$rc" -eq 1

# Failures as the operator meets them: a port that is not there, and no
# device to pick (Wine's "Ports" class lists nothing). Colour forced on
# reaches a file as control sequences.
VELK_LOG_STYLE=always update COM9 "$image_dos"
e2e_check "missing port: NoDevice" grep -qF 'SerialPortError(Error { kind: NoDevice' "$tmp/err"
e2e_check "missing port: status 1" test "$rc" -eq 1
e2e_check "colour always: control sequences in the file" \
  grep -qF $'\e[0m\e[1m\e[31mERROR\e[0m' "$tmp/err"
update "$image_dos"
e2e_check "no device found: NoMicroPresent" grep -qF 'ApplicationError(NoMicroPresent)' "$tmp/err"
e2e_check "no device found: status 1" test "$rc" -eq 1

if [ "$e2e_ok" -eq 0 ]; then
  e2e="end-to-end update of 70001 bytes verified in $update_ms ms"
else
  e2e="end-to-end FAILED"
fi

# The download: velk-update.exe with the README and the licences, in one
# directory named after the package; the .exe taken out of it runs.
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
  expected=$(printf "$top/%s\n" LICENSE LICENSE-RE2 README.md velk-update.exe | sort)
  [ "$listed" = "$expected" ] || {
    fail zip "the ZIP holds other files than expected:"
    diff <(echo "$expected") <(echo "$listed") | sed 's/^/  /'
  }
  mkdir "$tmp/unzipped"
  zip_path=$(realpath "$zip")
  (cd "$tmp/unzipped" && cmake -E tar xf "$zip_path") || fail zip "the ZIP does not unpack"
  got=$(wine "$tmp/unzipped/$top/velk-update.exe" -V 2>&1)
  [ "$got" = "velk-update $version" ] || fail zip "the unpacked velk-update.exe -V said '$got'"
  zip_summary="$(basename "$zip") ($(stat -c %s "$zip") bytes)"
else
  cat "$zip_out/cpack.log"
  fail zip "cpack made no $zip"
  zip_summary="no ZIP"
fi

[ "$ctest_rc" -eq 0 ] || fail tests
[ "$e2e_ok" -eq 0 ] || fail e2e
finish "$tests; $e2e; $zip_summary ($((SECONDS - started))s)"
