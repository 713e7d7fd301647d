#!/usr/bin/env bash
# Cross-builds RE2 for the Windows build from Debian's source package, into
# <build dir>/re2/prefix, where cmake/windows-deps.cmake looks for it. Debian
# has no mingw RE2.
#
# The source is always Debian 12's (RE2 20220601), whichever release runs the
# build: the Windows download is then the same program on every build machine,
# and that RE2 stands alone, where the RE2 of later releases is built on
# Abseil, whose cross-build would cost several times RE2's own and add a
# library (and a licence) to the download. A stable release keeps its upstream
# version for good, so naming the release pins the RE2 release; apt fetches it
# and checks it against the archive's signed index.
# The result is kept: once the stamp is there, a later run does nothing.
#
# Usage: cmake/build-mingw-re2.sh <windows build dir>
set -euo pipefail
work=$(realpath -m "$1/re2")
prefix=$work/prefix
stamp=$prefix/built-from
[ -f "$stamp" ] && exit 0
cd "$(dirname "$0")/.." || exit 1
source scripts/lib/packages.sh

# Table generators (Perl, Python with six, the Unicode data) and dpkg-source.
ensure_packages dpkg-dev perl python3 python3-six unicode-data

rm -rf "$work"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial"

# The source index comes from the Debian mirror the system already uses, read
# into a private apt state: the system's sources and lists stay as they are,
# and no root is needed.
suite=bookworm
# shellcheck disable=SC2016 # $(REPO_URI) is apt's field, not the shell's
mirror=$(apt-get indextargets --format '$(REPO_URI)' 'Label: Debian' 'Component: main' | head -n 1)
if [ -z "$mirror" ]; then
  echo "build-mingw-re2: no apt source for Debian's main archive to take the mirror from" >&2
  exit 1
fi
echo "deb-src $mirror $suite main" >"$work/apt/sources.list"
apt=(apt-get -q -o Dir::Etc::SourceList="$work/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache="$work/apt/cache"
  -o Debug::NoLocking=1 -o APT::Sandbox::User="$(id -un)")
log=$work/build.log
(
  cd "$work"
  "${apt[@]}" update
  "${apt[@]}" source --download-only re2
  dpkg-source -x re2_*.dsc source
) >"$log" 2>&1 || {
  cat "$log" >&2
  exit 1
}
version=$(sed -n 's/^Version: //p' "$work"/re2_*.dsc)

# Debian's repack leaves out the generated tables; they are made as Debian's
# own build makes them.
(
  cd "$work/source/re2"
  perl make_perl_groups.pl >perl_groups.cc
  python3 make_unicode_groups.py >unicode_groups.cc
  python3 make_unicode_casefold.py >unicode_casefold.cc
) >>"$log" 2>&1 || {
  cat "$log" >&2
  exit 1
}

# -O2 and no debug information, like the Windows build itself.
{
  cmake -S "$work/source" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DBUILD_SHARED_LIBS=OFF -DRE2_BUILD_TESTING=OFF \
    -DCMAKE_INSTALL_PREFIX="$prefix" &&
    cmake --build "$work/build" -j "$(nproc)" &&
    cmake --install "$work/build"
} >>"$log" 2>&1 || {
  tail -n 50 "$log" >&2
  exit 1
}
# Its licence travels with the programs it is linked into.
install -m 644 -D "$work/source/LICENSE" "$prefix/share/doc/re2/LICENSE"
rm -rf "$work/apt" "$work/build"
echo "re2 $version" >"$stamp"
