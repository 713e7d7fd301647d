# shellcheck shell=bash
# Shared by the stage scripts: collecting failures into one summary line, and
# the release build that scripts/test makes first and the stages reuse.

# The release stage's options; a stage that has to make the build directory
# itself configures it the same way, so scripts/test can share it as it is.
# Its debug information is line tables only (-g1): enough for a backtrace and
# for valgrind's reports, at a third less compile time than full -g.
RELEASE_OPTIONS=(-DVELK_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
# The builds whose programs are only tested and then shipped stripped (arm64,
# Debian 13, the static download): the release build's optimisation and
# checks with no debug information, which the packages strip anyway, and each
# target's files compiled as one (a unity build: the libraries in half the
# time; the ASan build is one too). The release build compiles every file
# alone, so a file that leans on another's includes still fails there.
# shellcheck disable=SC2034 # for the scripts that source this file
SHIPPED_OPTIONS=(-DVELK_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" -DCMAKE_UNITY_BUILD=ON)

# control_flow_unjudged: the hardening-check options that leave the
# control-flow notes to the stage's own judgement from the code: x86's (CET),
# and AArch64's branch protection, which Debian 13's hardening-check asks of
# every program whatever its architecture. One per line.
control_flow_unjudged() {
  echo --nocfprotection
  if grep -q nobranchprotection "$(command -v hardening-check)"; then
    echo --nobranchprotection
  fi
}

problems=()

# fail <name> <text...>: records a failed check and goes on.
fail() {
  echo "FAIL: $*"
  problems+=("$1")
}

# finish <summary>: the last line of output, and the stage's status.
finish() {
  if [ ${#problems[@]} -eq 0 ]; then
    echo "ok: $*"
    exit 0
  fi
  # A check that failed several ways is named once.
  echo "FAILED: $(printf '%s\n' "${problems[@]}" | awk '!seen[$0]++' | paste -sd ' '); $*"
  exit 1
}

# abort <text...>: ends the stage at a step the rest cannot do without.
abort() {
  echo "FAILED: $*"
  exit 1
}

# project_version <build dir>: the version project() gave that build.
project_version() {
  sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt"
}

# deb_version <build dir>: the Debian package's version, the project's with
# the release it is built for (0.1.1+deb13).
deb_version() {
  sed -n 's/^set(CPACK_DEBIAN_PACKAGE_VERSION "\(.*\)")$/\1/p' "$1/CPackConfig.cmake"
}

# ensure_release_build <dir> <log>: configures <dir> like the release stage
# unless it already is a build directory; ends the stage if that fails.
ensure_release_build() {
  local dir=$1 log=$2
  [ -f "$dir/CMakeCache.txt" ] && return 0
  mkdir -p "$dir"
  cmake -S . -B "$dir" -G Ninja "${RELEASE_OPTIONS[@]}" >"$log" 2>&1 || {
    cat "$log"
    abort "configure"
  }
}
