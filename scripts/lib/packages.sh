# shellcheck shell=bash
# Shared by the scripts: install Debian packages that are missing, quietly.
# Usage: ensure_packages pkg...

ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then sudo=(sudo); else
      echo "missing packages (need root to install): ${missing[*]}" >&2
      return 1
    fi
  fi
  echo "installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  if ! apt_quietly 2>/dev/null "${sudo[@]}" install -y -qq --no-install-recommends "${missing[@]}"; then
    # Stale lists are the usual cause; the install says what else went wrong.
    apt_update 2>/dev/null
    apt_quietly "${sudo[@]}" install -y -qq --no-install-recommends "${missing[@]}" || return 1
  fi
}

# apt_quietly [sudo] <apt-get arguments...>: runs apt-get, waiting for another
# apt to finish, and shows its output only when it fails. The output goes to a
# file of mktemp's making: a fixed name in /tmp is one another user can plant.
apt_quietly() {
  local sudo=()
  [ "${1-}" = sudo ] && sudo=(sudo) && shift
  local log rc=0
  log=$(mktemp) || return 1
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 "$@" >"$log" 2>&1 || rc=$?
  [ "$rc" -eq 0 ] || cat "$log" >&2
  rm -f "$log"
  return "$rc"
}

# apt_update: refreshes the package lists (as root, or through sudo where
# there is one), waiting for another apt to finish; apt's output is shown only
# when it fails.
apt_update() {
  local sudo=()
  [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null 2>&1 && sudo=(sudo)
  apt_quietly "${sudo[@]}" update -qq
}

# ensure_foreign_packages <arch> pkg...: packages of another architecture
# (pkg:<arch>) beside the host's, for a cross build and for running its
# programs under an emulator. The C library of both architectures must be the
# same version; the foreign one is held to the host's rather than letting apt
# upgrade the C library of the machine as a side effect.
ensure_foreign_packages() {
  local arch=$1
  shift
  local sudo=()
  [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null 2>&1 && sudo=(sudo)
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    echo "adding architecture $arch" >&2
    "${sudo[@]}" dpkg --add-architecture "$arch" || return 1
    apt_update || return 1
  fi
  if ! dpkg-query -W -f='${Status}' "libc6:$arch" 2>/dev/null | grep -q "install ok installed"; then
    # The host's version may be gone from the archive: then whatever apt picks.
    ensure_packages "libc6:$arch=$(dpkg-query -W -f='${Version}' libc6)" 2>/dev/null ||
      ensure_packages "libc6:$arch" || return 1
  fi
  ensure_packages "${@/%/:$arch}"
}

# The lint stage's tools. clang-format by its versioned name: another version
# formats some code otherwise, and 19 is in Debian 11, 12 and 13 alike.
LINT_PACKAGES=(shellcheck clang-format-19)

# What the tests need beyond the build: tmux is the real terminal the progress
# line is watched in (the test skips without it); the lint stage's tools.
# shellcheck disable=SC2034 # for the scripts that source this file
TEST_PACKAGES=(tmux "${LINT_PACKAGES[@]}")

# The packages every build needs. bash-completion names the directory its
# completions are installed in, and its test loads them.
# shellcheck disable=SC2034 # for the scripts that source this file
BUILD_PACKAGES=(cmake ninja-build g++ pkg-config libfmt-dev libre2-dev libgtest-dev libgmock-dev
  googletest libbenchmark-dev bash-completion)
