#!/usr/bin/env bash
# Long-haul checks, not run in CI (they take minutes and several GB of disk):
#  1. more than 2^31 read attempts: both type statements, then 2.2 GB of empty
#     lines; the final "i = " line must show the full count, in fixed memory;
#  2. one line of 4 GiB without a line feed, copied unchanged in fixed memory.
# Usage: bench/long_haul.sh [DIR]   (DIR defaults to bench/data)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-bench/data}
mkdir -p "$dir"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j2 --target sqlmend >/dev/null

run() {  # run BACKUP: prints the last lines of standard output and the peak memory
  /usr/bin/time -f 'peak resident memory: %M KiB, wall %e s' -o "$dir/time.txt" \
    build/sqlmend "$1" "$dir/long-new.sql" | tail -n 4 >"$dir/tail.txt" || true
  cat "$dir/tail.txt"
  cat "$dir/time.txt"
}

echo "== 1. more than 2^31 read attempts"
empty_bytes=2200000000
{
  printf 'CREATE TYPE mchar (\n    INPUT = mchar_in\n);\nCREATE TYPE mvarchar (\n    INPUT = mvarchar_in\n);\n'
  # yes ends by SIGPIPE when head has enough, which pipefail would take as failure.
  yes '' | head -c $empty_bytes || true
} >"$dir/many-lines.sql"
run "$dir/many-lines.sql"
want=$((6 + empty_bytes + 1))
grep -qx "i = $want" "$dir/tail.txt" && grep -qx "All success" "$dir/tail.txt" &&
  echo "ok: i = $want (2^31 = 2147483648)" || { echo "FAILED: expected i = $want"; exit 1; }
rm -f "$dir/many-lines.sql"

echo "== 2. one line of 4 GiB without a line feed"
size=$((4 * 1024 * 1024 * 1024))
head -c $size /dev/zero | tr '\0' 'x' >"$dir/one-line-4g.sql"
run "$dir/one-line-4g.sql"
cmp "$dir/one-line-4g.sql" "$dir/long-new.sql" && echo "ok: copied unchanged" || { echo "FAILED: copy differs"; exit 1; }
grep -qx "Can't find 2 cut" "$dir/tail.txt" && grep -qx "i = $(( (size + 43) / 44 ))" "$dir/tail.txt" &&
  echo "ok: $(( (size + 43) / 44 )) read attempts" || { echo "FAILED: unexpected verdict"; exit 1; }
rm -f "$dir/one-line-4g.sql" "$dir/long-new.sql" "$dir/tail.txt" "$dir/time.txt"
