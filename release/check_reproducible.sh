#!/usr/bin/env bash
# Builds the release twice, from two clones of the committed sources in
# folders of different names, and checks that every artifact is the same to
# the byte.
# Usage: release/check_reproducible.sh
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for tree in a "second-tree-with-a-longer-name"; do
  git clone -q "$src" "$work/$tree"
  bash "$work/$tree/release/build.sh" "$work/out-$tree" >/dev/null
done
if diff "$work/out-a/SHA256SUMS" "$work/out-second-tree-with-a-longer-name/SHA256SUMS"; then
  echo "the two builds are the same to the byte:"
  cat "$work/out-a/SHA256SUMS"
else
  echo "the two builds differ" >&2
  exit 1
fi
