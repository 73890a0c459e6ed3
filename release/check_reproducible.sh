#!/usr/bin/env bash
# Builds the release twice, from two clones of the committed sources in
# folders of different names, and checks that every artifact is the same to
# the byte.
# Usage: release/check_reproducible.sh [KEEP]   (KEEP: where the first build's artifacts go)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The libraries built from Debian's sources (ISA-L for Linux, the Windows
# ones) are built once, for both.
export SQLMEND_LINUX_LIBRARIES=${SQLMEND_LINUX_LIBRARIES:-$src/build-linux-libraries}
export SQLMEND_WINDOWS_LIBRARIES=${SQLMEND_WINDOWS_LIBRARIES:-$src/build-windows-libraries}
for tree in a "second-tree-with-a-longer-name"; do
  git clone -q "$src" "$work/$tree"
  bash "$work/$tree/release/build.sh" "$work/out-$tree" >/dev/null
done
if diff "$work/out-a/SHA256SUMS" "$work/out-second-tree-with-a-longer-name/SHA256SUMS"; then
  echo "the two builds are the same to the byte:"
  cat "$work/out-a/SHA256SUMS"
  if [ $# -gt 0 ]; then
    rm -rf "$1"
    cp -r "$work/out-a" "$1"
  fi
else
  echo "the two builds differ" >&2
  exit 1
fi
