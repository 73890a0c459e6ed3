#!/usr/bin/env bash
# xz and bzip2 read on every core, against their own tools, on the same
# bytes: the generated backup of 256 MiB as `xz -T2 -6` writes it (blocks of
# 24 MiB that decode on their own), as `xz -6` writes it (one block, read
# on one core as before) and as `bzip2 -9` writes it. sqlmend reads each
# into a plain new file; each tool unpacks it into a file. First one
# hyperfine run of all of them (the ratios of one run), then the same
# commands taken in turn, one run of each per round, so that a machine
# shared with other work weighs on all alike; then the peak memory of each.
# Usage: bench/parallel_decode.sh [runs] [rounds]
#   (needs hyperfine, GNU time, xz, bzip2, lbzip2:
#    apt-get install hyperfine time xz-utils bzip2 lbzip2)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
rounds=${2:-5}
data=bench/data
mkdir -p "$data"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j2 --target sqlmend gen_backup >/dev/null

b=$data/backup-256m.sql
[ -s "$b" ] || build/gen_backup $((256 * 1024 * 1024)) 1 "$b"
[ -s "$b.xz" ] || xz -6 -c "$b" >"$b.xz"
[ -s "$b.T2.xz" ] || xz -T2 -6 -c "$b" >"$b.T2.xz"
[ -s "$b.bz2" ] || bzip2 -9 -c "$b" >"$b.bz2"
s=build/sqlmend
out=$data/out
json=$data/parallel_decode.json
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

names=("xz -dc blocks" "xz -dc -T0 blocks" "sqlmend blocks.xz" "xz -dc one block" "sqlmend one-block.xz"
  "bzip2 -dc" "lbzip2 -dc" "sqlmend .bz2")
commands=("xz -dc $b.T2.xz > $out" "xz -dc -T0 $b.T2.xz > $out" "$s $b.T2.xz $out > /dev/null"
  "xz -dc $b.xz > $out" "$s $b.xz $out > /dev/null"
  "bzip2 -dc $b.bz2 > $out" "lbzip2 -dc $b.bz2 > $out" "$s $b.bz2 $out > /dev/null")
ratios=("sqlmend blocks.xz:xz -dc -T0 blocks:<= 1.0" "sqlmend blocks.xz:xz -dc blocks:<= 0.6"
  "sqlmend one-block.xz:xz -dc one block:<= 1.0 (as before)"
  "sqlmend .bz2:lbzip2 -dc:<= 1.0" "sqlmend .bz2:bzip2 -dc:<= 0.6")

args=()
for i in "${!names[@]}"; do args+=(-n "${names[$i]}" "${commands[$i]}"); done
hyperfine --warmup 1 --runs "$runs" --prepare "rm -f $out; sync" --export-json "$json" "${args[@]}" >/dev/null
echo "== one hyperfine run, $runs runs each (load average after: $(cut -d' ' -f1-3 /proc/loadavg))"
python3 - "$json" "${ratios[@]}" <<'PY'
import json, sys
res = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
print(f'{"command":22} {"median s":>9} {"min s":>7} {"max s":>7} {"user s":>7} {"sys s":>7}')
for name, r in res.items():
    print(f'{name:22} {r["median"]:9.3f} {r["min"]:7.3f} {r["max"]:7.3f} {r["user"]:7.3f} {r["system"]:7.3f}')
for pair in sys.argv[2:]:
    ours, theirs, target = pair.split(":")
    print(f'{ours:22} / {theirs:18} = {res[ours]["median"] / res[theirs]["median"]:.2f} of medians, '
          f'{res[ours]["min"] / res[theirs]["min"]:.2f} of mins (target {target})')
PY

echo "== in turn, $rounds rounds of one run each"
times=$data/parallel_decode.times
: >"$times"
for ((r = 0; r < rounds; r++)); do
  for i in "${!names[@]}"; do
    rm -f "$out"
    t=$( { /usr/bin/time -f %e bash -c "${commands[$i]}"; } 2>&1 | tail -1)
    echo "${names[$i]}:$t" >>"$times"
  done
done
echo "(load average after: $(cut -d' ' -f1-3 /proc/loadavg))"
python3 - "$times" "${ratios[@]}" <<'PY'
import statistics, sys
t = {}
for line in open(sys.argv[1]):
    name, secs = line.rstrip("\n").rsplit(":", 1)
    t.setdefault(name, []).append(float(secs))
for name, v in t.items():
    print(f'{name:22} median {statistics.median(v):7.2f} s, min {min(v):7.2f} s')
for pair in sys.argv[2:]:
    ours, theirs, target = pair.split(":")
    print(f'{ours:22} / {theirs:18} = {statistics.median(t[ours]) / statistics.median(t[theirs]):.2f} of medians, '
          f'{min(t[ours]) / min(t[theirs]):.2f} of mins (target {target})')
PY

echo "== peak resident memory (KiB)"
for f in "$b.T2.xz" "$b.xz" "$b.bz2"; do
  kib=$( { /usr/bin/time -f %M $s "$f" "$out" >/dev/null; } 2>&1 | tail -1)
  printf '%-48s %7d\n' "sqlmend $f" "$kib"
done
rm -f "$out"
