#!/usr/bin/env bash
# Whole-process benchmark: sqlmend against a dd copy and an awk script on a
# generated 1 GiB backup, and peak memory on small, large and one-line backups.
# Usage: bench/run.sh [runs]   (needs hyperfine and GNU time: apt-get install hyperfine time)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
data=bench/data
mkdir -p "$data"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j2 --target sqlmend gen_backup >/dev/null

gib=$((1024 * 1024 * 1024))
[ -s "$data/backup-1g.sql" ] || build/gen_backup $gib 1 "$data/backup-1g.sql"
[ -s "$data/backup-1m.sql" ] || build/gen_backup $((1024 * 1024)) 1 "$data/backup-1m.sql"
[ -s "$data/one-line-1g.sql" ] || head -c $gib /dev/zero | tr '\0' 'x' > "$data/one-line-1g.sql"
out=$data/new.sql
json=$data/hyperfine.json

echo "== wall time, 1 GiB backup, $runs runs each (page cache warm, dirty pages synced before each run)"
hyperfine --warmup 1 --runs "$runs" --prepare "rm -f $out; sync" --export-json "$json" \
  -n dd "dd if=$data/backup-1g.sql of=$out bs=1M status=none" \
  -n "sqlmend >/dev/null" "build/sqlmend $data/backup-1g.sql $out >/dev/null" \
  -n awk "awk -f bench/mend.awk $data/backup-1g.sql > $out" \
  -n "sqlmend >file" "build/sqlmend $data/backup-1g.sql $out > $data/stdout.txt" >/dev/null
python3 - "$json" <<'PY'
import json, statistics, sys
res = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
print(f'{"command":22} {"median s":>9} {"min s":>7} {"max s":>7} {"user s":>7} {"sys s":>7}')
for name, r in res.items():
    print(f'{name:22} {r["median"]:9.3f} {r["min"]:7.3f} {r["max"]:7.3f} {r["user"]:7.3f} {r["system"]:7.3f}')
m = {k: v["median"] for k, v in res.items()}
print(f'sqlmend >/dev/null / dd      = {m["sqlmend >/dev/null"] / m["dd"]:.2f} (target <= 1.5)')
print(f'awk / sqlmend >/dev/null     = {m["awk"] / m["sqlmend >/dev/null"]:.2f} (target >= 3)')
print(f'sqlmend >file / dd           = {m["sqlmend >file"] / m["dd"]:.2f}')
PY

echo "== peak resident memory (KiB), largest of 3 runs"
for f in backup-1m.sql backup-1g.sql one-line-1g.sql; do
  peak=0
  for _ in 1 2 3; do
    # A backup without trigger lines ends with status 1; only the memory matters here.
    kib=$( { /usr/bin/time -f %M build/sqlmend "$data/$f" "$out" >/dev/null || true; } 2>&1 | tail -1)
    [ "$kib" -gt "$peak" ] && peak=$kib
  done
  printf '%-18s %6d\n' "$f" "$peak"
done
rm -f "$out" "$data/stdout.txt"
