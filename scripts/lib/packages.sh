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
  if ! "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/tmp/velk-apt.log 2>&1; then
    "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq >/tmp/velk-apt.log 2>&1
    "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/tmp/velk-apt.log 2>&1 || {
      cat /tmp/velk-apt.log >&2
      return 1
    }
  fi
}

# The packages every build needs.
BUILD_PACKAGES=(cmake ninja-build g++ pkg-config libfmt-dev libre2-dev libgtest-dev libgmock-dev
  googletest libbenchmark-dev)
