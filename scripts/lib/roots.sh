# shellcheck shell=bash
# Bare Debian roots for the stages that build or run on another release than
# the machine's own: made with debootstrap (minbase) from the machine's own
# mirror, kept between runs under build-roots/ (ignored by git, like the build
# directories), made afresh when missing, unfinished or stale.
#
#   ensure_root SUITE [ARCH]   makes build-roots/SUITE-ARCH if needed; prints its path
#   ensure_build_layer DIR     the layer "build" over the root DIR, with the
#                              build and test packages installed; prints its path
#   in_root DIR COMMAND...     runs COMMAND (through bash -c) inside the root as
#                              root, with /proc, /sys and /dev, and the
#                              repository bound at /src; the mounts live in a
#                              mount namespace of their own, so nothing is left
#                              mounted whatever happens
#   ensure_layer DIR NAME      makes DIR.NAME, a layer to lay over the root
#                              (made afresh with the root); prints its path
#   in_layer DIR LAYER COMMAND...
#                              as in_root, but with LAYER laid over the root
#                              (overlayfs): what COMMAND changes lands in the
#                              layer and the root stays as debootstrap made it.
#                              A kept layer holds what several runs share (the
#                              build packages); an empty one made for the run
#                              and removed after it is a throwaway copy of the
#                              bare root (to install a package as a user would)
#
# A root is stale after ROOT_MAX_AGE_DAYS (default 7): the point of a bare root
# is the release as a user installs it today, with its current updates.
# Needs root (debootstrap, chroot, mount).

ROOTS_DIR=${ROOTS_DIR:-build-roots}
ROOT_MAX_AGE_DAYS=${ROOT_MAX_AGE_DAYS:-7}

# The machine's own Debian mirror: the first URI of its apt sources that
# serves Debian itself (not its security archive).
host_mirror() {
  local uri
  uri=$(sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*debian\)\/\{0,1\}[[:space:]]*$/\1/p' \
    /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)
  [ -n "$uri" ] || uri=$(sed -n 's/^deb[[:space:]]\{1,\}\(http[^[:space:]]*debian\)\/\{0,1\}[[:space:]].*/\1/p' \
    /etc/apt/sources.list 2>/dev/null | head -n 1)
  echo "${uri:-http://deb.debian.org/debian}"
}

# root_is_fresh DIR SUITE ARCH: made completely, for this suite and
# architecture, less than ROOT_MAX_AGE_DAYS ago.
root_is_fresh() {
  local dir=$1 suite=$2 arch=$3 stamp=$1/.velk-root
  [ -f "$stamp" ] || return 1
  [ "$(cat "$stamp")" = "$suite $arch" ] || return 1
  [ -z "$(find "$stamp" -mtime "+$((ROOT_MAX_AGE_DAYS - 1))" 2>/dev/null)" ]
}

ensure_root() {
  local suite=$1 arch=${2:-$(dpkg --print-architecture)}
  mkdir -p "$ROOTS_DIR" || return 1
  # One maker at a time: scripts/test makes the roots ahead in the background
  # (scripts/prepare-roots) while a stage may already ask for one.
  (
    flock 9 || exit 1
    make_root "$suite" "$arch"
  ) 9>"$ROOTS_DIR/.$suite-$arch.lock"
}

# in_private_mounts DIR COMMAND...: runs COMMAND in a mount namespace of its
# own, where nothing mounted below DIR reaches the machine's mounts, whose
# propagation may be shared. / is made private; where / is no mount point (a
# plain chroot, as some CI systems run in), which unshare's own
# "--propagation private" refuses, DIR becomes a private mount of its own.
in_private_mounts() {
  local dir=$1
  shift
  # shellcheck disable=SC2016 # expanded by the inner shell
  unshare --mount --propagation unchanged bash -c '
    dir=$1
    shift
    if ! mount --make-rprivate / 2>/dev/null; then
      mount --bind "$dir" "$dir" && mount --make-rprivate "$dir" || exit 1
    fi
    exec "$@"
  ' in_private_mounts "$dir" "$@"
}

# make_root SUITE ARCH: ensure_root's work, under its lock.
make_root() {
  local suite=$1 arch=$2
  local dir=$ROOTS_DIR/$suite-$arch
  if root_is_fresh "$dir" "$suite" "$arch"; then
    echo "$dir"
    return 0
  fi
  command -v debootstrap >/dev/null 2>&1 || ensure_packages debootstrap >&2 || return 1
  local mirror log
  mirror=$(host_mirror)
  echo "making a bare Debian $suite ($arch) root in $dir from $mirror" >&2
  rm -rf --one-file-system "$dir"
  mkdir -p "$ROOTS_DIR"
  log=$(mktemp) || return 1
  # In a mount namespace of its own: what debootstrap mounts in the root
  # (/proc, /sys, the pseudo-terminals) and unmounts again never reaches the
  # machine's own mounts, whose propagation may be shared.
  if ! in_private_mounts "$ROOTS_DIR" \
    debootstrap --variant=minbase --arch="$arch" "$suite" "$dir" "$mirror" >"$log" 2>&1; then
    tail -n 20 "$log" >&2
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
  # The release as installed today: its updates and security archive too.
  local security=${mirror%/debian}/debian-security
  {
    echo "deb $mirror $suite main"
    echo "deb $mirror $suite-updates main"
    echo "deb $security $suite-security main"
  } >"$dir/etc/apt/sources.list"
  # Without a policy-rc.d, packages that start services would try to in the root.
  printf '#!/bin/sh\nexit 101\n' >"$dir/usr/sbin/policy-rc.d"
  chmod 755 "$dir/usr/sbin/policy-rc.d"
  echo "$suite $arch" >"$dir/.velk-root"
  echo "$dir"
}

# enter_root TOP DIR [LAYER] -- COMMAND...: in a mount namespace of its own,
# lays LAYER over DIR when given, mounts what the root needs, binds TOP at
# /src and runs COMMAND there.
enter_root() {
  # The roots and their layers lie side by side: their folder holds every
  # mount made here.
  # shellcheck disable=SC2016 # expanded by the inner shell
  in_private_mounts "$(dirname "$2")" bash -c '
    set -e
    top=$1 dir=$2 layer=$3
    shift 4
    if [ -n "$layer" ]; then
      mkdir -p "$layer/upper" "$layer/work" "$layer/merged"
      mount -t overlay overlay \
        -o "lowerdir=$dir,upperdir=$layer/upper,workdir=$layer/work" "$layer/merged"
      dir=$layer/merged
    else
      # The root a mount point of its own, as / is on a machine: what runs
      # inside may make its mounts private, which needs / to be one.
      mount --bind "$dir" "$dir"
    fi
    mount -t proc proc "$dir/proc"
    mount --rbind /sys "$dir/sys"
    mount --rbind /dev "$dir/dev"
    mount --bind "$top" "$dir/src"
    cp /etc/resolv.conf "$dir/etc/resolv.conf" 2>/dev/null || true
    exec chroot "$dir" /usr/bin/env -i HOME=/root TERM="${TERM:-dumb}" \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
      bash -c "cd /src && $*"
  ' enter_root "$@"
}

in_root() {
  local dir=$1
  shift
  mkdir -p "$dir/src"
  enter_root "$(pwd)" "$dir" "" -- "$@"
}

ensure_layer() {
  local dir=$1 name=$2
  local layer=$dir.$name
  if [ -f "$layer/.velk-layer" ] && [ "$layer/.velk-layer" -nt "$dir/.velk-root" ]; then
    echo "$layer"
    return 0
  fi
  rm -rf --one-file-system "$layer"
  mkdir -p "$layer"
  touch "$layer/.velk-layer"
  echo "$layer"
}

in_layer() {
  local dir=$1 layer=$2
  shift 2
  mkdir -p "$dir/src"
  enter_root "$(pwd)" "$dir" "$layer" -- "$@"
}

ensure_build_layer() {
  local dir=$1
  (
    flock 9 || exit 1
    layer=$(ensure_layer "$dir" build) || exit 1
    # shellcheck disable=SC2016 # expanded inside the root
    in_layer "$dir" "$layer" 'source scripts/lib/packages.sh &&
      ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"' >&2 || exit 1
    echo "$layer"
  ) 9>"$dir.build.lock"
}
