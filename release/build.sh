#!/usr/bin/env bash
# Builds every release artifact into one folder, with a SHA256SUMS file:
#   sqlmend-VERSION-linux-x86_64.tar.gz, sqlmend-VERSION-linux-aarch64.tar.gz
#     (static binaries, for any distribution of their processor)
#   sqlmend_VERSION_amd64.deb (Debian 12 and later)
#   sqlmend-VERSION-1.x86_64.rpm (the RHEL family; the static binary)
#   sqlmend-VERSION-win64.zip, sqlmend-VERSION-win32.zip
# The x86-64 binaries read gzip with ISA-L, built from Debian's sources
# (release/linux_libraries.sh, release/windows_libraries.sh). The bytes
# depend only on the sources: dates come from SOURCE_DATE_EPOCH (by default
# the time of the last commit), build paths are kept out of the binaries,
# and archive members are sorted, owned by root and dated alike. What it
# needs is checked first (install_packages.sh release installs it), and that
# NEWS tells what changed in the version.
# Usage: release/build.sh [OUT]   (default: release/out)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$src/release/out}")
if ! missing=$(bash "$src/install_packages.sh" --check release); then
  echo "$missing" >&2
  exit 1
fi
version=$(sed -n 's/^project(sqlmend VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
# What changed is told before it is released: the packages' changelogs are made from NEWS.
if ! grep -q "^\* Noteworthy changes in release ${version//./\\.} (" "$src/NEWS"; then
  echo "release/build.sh: NEWS has no entry for version $version (set in CMakeLists.txt): add" \
    "'* Noteworthy changes in release $version (YYYY-MM-DD) [stable]' and what changed that a user sees," \
    "above the entries of earlier versions" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$src" log -1 --format=%ct)}
export LC_ALL=C TZ=UTC
rm -rf "$out"
mkdir -p "$out"

configure() {  # build-dir cmake-options...
  local dir=$1
  shift
  cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "$@" >"$dir.log" 2>&1 ||
    { cat "$dir.log"; exit 1; }
}

# A Linux tarball: the installed tree (stripped binary, manual page, bash
# completion, copyright, changelog, README) with the licence and NEWS, in one folder.
tarball() {  # arch cmake-options...
  local arch=$1 name="sqlmend-$version-linux-$1"
  shift
  configure "$work/$arch" "$@"
  cmake --build "$work/$arch" -j2 --target sqlmend manpage >/dev/null
  cmake --install "$work/$arch" --prefix "$work/stage/$name" --strip >/dev/null
  cp "$work/$arch/LICENSE" "$src/README.md" "$src/NEWS" "$work/stage/$name/"
  tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner --mode=go-w \
    -C "$work/stage" -cf - "$name" | gzip -9n >"$out/$name.tar.gz"
}

# The libraries built from Debian's sources for the static and Windows
# binaries, once for every release built from this tree.
linux_libraries=${SQLMEND_LINUX_LIBRARIES:-$src/build-linux-libraries}
windows_libraries=${SQLMEND_WINDOWS_LIBRARIES:-$src/build-windows-libraries}
bash "$src/release/linux_libraries.sh" "$linux_libraries" >/dev/null
bash "$src/release/windows_libraries.sh" "$windows_libraries" >/dev/null

tarball x86_64 -DSQLMEND_STATIC=ON -DSQLMEND_LINUX_LIBRARIES="$linux_libraries"
# The same static binary in an .rpm, with the licence and changelog where RPM keeps them.
configure "$work/x86_64" -DSQLMEND_STATIC=ON -DSQLMEND_LINUX_LIBRARIES="$linux_libraries" \
  -DSQLMEND_PACKAGE_LAYOUT=rpm
(cd "$work/x86_64" && cpack -G RPM -B "$work/rpm-out" >/dev/null)
cp "$work"/rpm-out/*.rpm "$out/"
tarball aarch64 -DCMAKE_TOOLCHAIN_FILE="$src/cmake/aarch64-linux-gnu.cmake"

# Debian's shared compression libraries, as its policy wants: the .deb
# depends on their packages.
configure "$work/deb" -DSQLMEND_SHARED_LIBRARIES=ON
cmake --build "$work/deb" -j2 --target sqlmend manpage >/dev/null
(cd "$work/deb" && cpack -G DEB -B "$work/deb-out" >/dev/null)
cp "$work"/deb-out/*.deb "$out/"

for arch in x86_64 i686; do
  configure "$work/win-$arch" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-$arch.cmake" \
    -DSQLMEND_WINDOWS_LIBRARIES="$windows_libraries"
  cmake --build "$work/win-$arch" -j2 --target sqlmend manual_text >/dev/null
  (cd "$work/win-$arch" && cpack -G ZIP -B "$work/win-$arch-out" >/dev/null)
  cp "$work/win-$arch-out"/*.zip "$out/"
done

(cd "$out" && sha256sum -- * >SHA256SUMS)
echo "release $version (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH) in $out:"
cat "$out/SHA256SUMS"
