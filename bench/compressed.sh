#!/usr/bin/env bash
# Compressed backups in and out against the formats' own tools, on the same
# bytes: a generated backup of 256 MiB, compressed by each tool at its
# default level; sqlmend reading each into a plain new file against the
# tool unpacking it into a file, and sqlmend writing each from the plain
# backup against the tool packing it; then the peak memory of each run.
# Standard output goes to the null device, where scripts send the trace.
# xz and bzip2 are read only: sqlmend reading them against `xz -dc`, and
# `bzip2 -dc` with lbzip2's decoding on every core beside it.
# Usage: bench/compressed.sh [runs]
#   (needs hyperfine, GNU time, gzip, pigz, zstd, lz4, xz, bzip2, lbzip2:
#    apt-get install hyperfine time pigz zstd lz4 xz-utils bzip2 lbzip2)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
data=bench/data
mkdir -p "$data"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j2 --target sqlmend gen_backup >/dev/null

b=$data/backup-256m.sql
[ -s "$b" ] || build/gen_backup $((256 * 1024 * 1024)) 1 "$b"
[ -s "$b.gz" ] || gzip -6 -c "$b" >"$b.gz"
[ -s "$b.zst" ] || zstd -q -3 -c "$b" >"$b.zst"
[ -s "$b.lz4" ] || lz4 -q -1 -c "$b" >"$b.lz4"
[ -s "$b.xz" ] || xz -6 -c "$b" >"$b.xz"
[ -s "$b.bz2" ] || bzip2 -9 -c "$b" >"$b.bz2"
s=build/sqlmend
out=$data/out
json=$data/compressed.json

hyperfine --warmup 1 --runs "$runs" --prepare "rm -f $out $out.gz $out.zst $out.lz4; sync" --export-json "$json" \
  -n "gzip -dc" "gzip -dc $b.gz > $out" \
  -n "pigz -dc" "pigz -dc $b.gz > $out" \
  -n "sqlmend .gz" "$s $b.gz $out > /dev/null" \
  -n "zstd -dc" "zstd -dc $b.zst > $out" \
  -n "sqlmend .zst" "$s $b.zst $out > /dev/null" \
  -n "lz4 -dc" "lz4 -dc $b.lz4 > $out" \
  -n "sqlmend .lz4" "$s $b.lz4 $out > /dev/null" \
  -n "xz -dc" "xz -dc $b.xz > $out" \
  -n "sqlmend .xz" "$s $b.xz $out > /dev/null" \
  -n "bzip2 -dc" "bzip2 -dc $b.bz2 > $out" \
  -n "lbzip2 -dc" "lbzip2 -dc $b.bz2 > $out" \
  -n "sqlmend .bz2" "$s $b.bz2 $out > /dev/null" \
  -n "sqlmend plain" "$s $b $out > /dev/null" \
  -n "gzip -6" "gzip -6 -c $b > $out.gz" \
  -n "pigz -6" "pigz -6 -c $b > $out.gz" \
  -n "sqlmend > .gz" "$s $b $out.gz > /dev/null" \
  -n "zstd -3 -T0" "zstd -3 -T0 -c $b > $out.zst" \
  -n "sqlmend > .zst" "$s $b $out.zst > /dev/null" \
  -n "lz4 -1" "lz4 -1 -c $b > $out.lz4" \
  -n "sqlmend > .lz4" "$s $b $out.lz4 > /dev/null" >/dev/null
python3 - "$json" <<'PY'
import json, sys
res = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
print(f'{"command":16} {"median s":>9} {"min s":>7} {"max s":>7} {"user s":>7} {"sys s":>7}')
for name, r in res.items():
    print(f'{name:16} {r["median"]:9.3f} {r["min"]:7.3f} {r["max"]:7.3f} {r["user"]:7.3f} {r["system"]:7.3f}')
m = {k: v["median"] for k, v in res.items()}
for ours, theirs, target in [("sqlmend .gz", "gzip -dc", "<= 1.0"), ("sqlmend .gz", "pigz -dc", "reported"),
                             ("sqlmend .zst", "zstd -dc", "<= 1.1"), ("sqlmend .lz4", "lz4 -dc", "<= 1.1"),
                             ("sqlmend .xz", "xz -dc", "<= 1.0"), ("sqlmend .bz2", "bzip2 -dc", "<= 1.0"),
                             ("sqlmend .bz2", "lbzip2 -dc", "reported"),
                             ("sqlmend > .gz", "pigz -6", "<= 1.1"), ("sqlmend > .gz", "gzip -6", "about 0.5"),
                             ("sqlmend > .zst", "zstd -3 -T0", "<= 1.1"), ("sqlmend > .lz4", "lz4 -1", "<= 1.1")]:
    print(f'{ours:15} / {theirs:12} = {m[ours] / m[theirs]:.2f} (target {target})')
PY

echo "== peak resident memory (KiB)"
for args in "$b $out" "$b.gz $out" "$b.zst $out" "$b.lz4 $out" "$b.xz $out" "$b.bz2 $out" "$b $out.gz" "$b $out.zst" "$b $out.lz4"; do
  kib=$( { /usr/bin/time -f %M $s $args >/dev/null; } 2>&1 | tail -1)
  printf '%-48s %6d\n' "sqlmend $args" "$kib"
done
rm -f "$out" "$out.gz" "$out.zst" "$out.lz4"
