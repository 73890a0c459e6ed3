#!/usr/bin/env bash
# Builds the .deb from a build tree, unpacks it into a temporary root and runs
# the installed binary on the sample backup.
# Usage: deb_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1")
src=$(realpath "$2")
command -v dpkg-deb >/dev/null || { echo "SKIPPED: no dpkg-deb"; exit 77; }
work=$(mktemp -d /tmp/sqlmend-deb-XXXXXX)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/sqlmend_*.deb)
dpkg-deb -x "$deb" "$work/root"
dpkg-deb -f "$deb" Package Depends

gzip -t "$work/root/usr/share/man/man1/sqlmend.1.gz"
status=0
"$work/root/usr/bin/sqlmend" "$src/examples/backup.sql" "$work/new.sql" >"$work/stdout" || status=$?
tail -n 1 "$work/stdout"
[ "$status" = 0 ] || { echo "status $status"; exit 1; }
cmp "$work/new.sql" "$src/examples/backup.patched.sql"
echo "installed binary patched the sample backup"
