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
# NEWS tells what changed in the version. It prints one line for each step;
# the tools' output goes to a log, named where a step fails.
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

# Each step says one line; what the tools say goes to the log, which is
# named, and its end shown, where a step fails, and removed on success.
work=$(mktemp -d)
log=$(mktemp "${TMPDIR:-/tmp}/sqlmend-release-XXXXXX.log")
trap 'rm -rf "$work"' EXIT
step() { echo "  $*"; }
failed() {
  echo "release/build.sh: $1 failed; the tools' output is in $log, which ends:" >&2
  tail -n 40 "$log" >&2
  exit 1
}
quietly() {  # what command...
  local what=$1
  shift
  echo "=== $what: $*" >>"$log"
  "$@" >>"$log" 2>&1 || failed "$what"
}

export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$src" log -1 --format=%ct)}
export LC_ALL=C TZ=UTC
echo "sqlmend $version release into $out (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)"
rm -rf "$out"
mkdir -p "$out"

configure() {  # what build-dir cmake-options...
  local what=$1 dir=$2
  shift 2
  quietly "$what: configuring" cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "$@"
}

# A Linux tarball: the installed tree (stripped binary, manual page, bash
# completion, copyright, changelog, README) with the licence and NEWS, in one folder.
tarball() {  # arch cmake-options...
  local arch=$1 name="sqlmend-$version-linux-$1"
  shift
  step "$name.tar.gz"
  configure "$name" "$work/$arch" "$@"
  quietly "$name: building" cmake --build "$work/$arch" -j2 --target sqlmend manpage
  quietly "$name: installing" cmake --install "$work/$arch" --prefix "$work/stage/$name" --strip
  cp "$work/$arch/LICENSE" "$src/README.md" "$src/NEWS" "$work/stage/$name/"
  tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner --mode=go-w \
    -C "$work/stage" -cf - "$name" 2>>"$log" | gzip -9n >"$out/$name.tar.gz" || failed "$name: packing"
}

# A package made by CPack from a build tree, copied into OUT.
package() {  # what generator build-dir
  quietly "$1" cpack -G "$2" -B "$work/$2-out" --config "$3/CPackConfig.cmake"
  cp "$work/$2-out"/*."${2,,}" "$out/"
}

# The libraries built from Debian's sources for the static and Windows
# binaries, once for every release built from this tree.
linux_libraries=${SQLMEND_LINUX_LIBRARIES:-$src/build-linux-libraries}
windows_libraries=${SQLMEND_WINDOWS_LIBRARIES:-$src/build-windows-libraries}
before() { [ -f "$1" ] && echo ", built before" || true; }
step "ISA-L for the static x86-64 binary, from Debian's source, in $linux_libraries$(before "$linux_libraries/x86_64/done")"
quietly "ISA-L" bash "$src/release/linux_libraries.sh" "$linux_libraries"
step "the Windows libraries, from Debian's sources, in $windows_libraries$(before "$windows_libraries/done")"
quietly "the Windows libraries" bash "$src/release/windows_libraries.sh" "$windows_libraries"

tarball x86_64 -DSQLMEND_STATIC=ON -DSQLMEND_LINUX_LIBRARIES="$linux_libraries"
# The same static binary in an .rpm, with the licence and changelog where RPM keeps them.
step "sqlmend-$version-1.x86_64.rpm"
configure "the .rpm" "$work/x86_64" -DSQLMEND_STATIC=ON -DSQLMEND_LINUX_LIBRARIES="$linux_libraries" \
  -DSQLMEND_PACKAGE_LAYOUT=rpm
package "the .rpm" RPM "$work/x86_64"
tarball aarch64 -DCMAKE_TOOLCHAIN_FILE="$src/cmake/aarch64-linux-gnu.cmake"

# Debian's shared compression libraries, as its policy wants: the .deb
# depends on their packages.
step "sqlmend_${version}_amd64.deb"
configure "the .deb" "$work/deb" -DSQLMEND_SHARED_LIBRARIES=ON
quietly "the .deb: building" cmake --build "$work/deb" -j2 --target sqlmend manpage
package "the .deb" DEB "$work/deb"

for arch in x86_64 i686; do
  name=sqlmend-$version-win$([ $arch = x86_64 ] && echo 64 || echo 32).zip
  step "$name"
  configure "$name" "$work/win-$arch" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-$arch.cmake" \
    -DSQLMEND_WINDOWS_LIBRARIES="$windows_libraries"
  quietly "$name: building" cmake --build "$work/win-$arch" -j2 --target sqlmend manual_text
  package "$name" ZIP "$work/win-$arch"
done

(cd "$out" && sha256sum -- * >SHA256SUMS)
rm -f "$log"
echo "release $version (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH) in $out:"
cat "$out/SHA256SUMS"
