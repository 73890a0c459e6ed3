#!/usr/bin/env bash
# What --check costs against a patch into the null device, on backups that
# are hard on the line scanner: 200 MB of table rows that begin with C and
# R, of lines "CREATE TABLE t (", one line without a line feed, and short
# lines; and on the generated backup.
# Usage: bench/check_cost.sh [runs]   (needs hyperfine and python3)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
data=bench/data
mkdir -p "$data"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j2 --target sqlmend gen_backup >/dev/null

size=$((200 * 1000 * 1000))
[ -s "$data/generated-200m.sql" ] || build/gen_backup $size 1 "$data/generated-200m.sql"
python3 - "$data" $size <<'PY'
import os, random, sys
data, size = sys.argv[1], int(sys.argv[2])
def write(name, head, line_of, tail=""):
    path = os.path.join(data, name)
    if os.path.exists(path) and os.path.getsize(path) > 0:
        return
    rnd = random.Random(1)
    with open(path, "w") as f:
        f.write(head)
        n = len(head)
        while n < size:
            block = "".join(line_of(rnd) for _ in range(10000))
            f.write(block)
            n += len(block)
        f.write(tail)
write("rows-c-r.sql", "COPY public.t (a, b) FROM stdin;\n",
      lambda r: r.choice("CR") + "x" * r.randint(3, 40) + "\t" + str(r.randint(0, 99999)) + "\n", "\\.\n")
write("create-lines.sql", "", lambda r: "CREATE TABLE t (\n")
write("one-line.sql", "", lambda r: "x" * 1000)
write("short-lines.sql", "", lambda r: r.choice("abcCR ") + "\n")
PY
for f in generated-200m rows-c-r create-lines one-line short-lines; do
  hyperfine -N -i --warmup 1 --runs "$runs" --export-json "$data/check.json" \
    "build/sqlmend $data/$f.sql /dev/null" "build/sqlmend --check $data/$f.sql" >/dev/null
  python3 - "$data/check.json" "$f" <<'PY'
import json, sys
patch, check = json.load(open(sys.argv[1]))["results"]
print(f'{sys.argv[2]:16} patch {patch["median"]:6.3f} s  --check {check["median"]:6.3f} s  '
      f'ratio {check["median"] / patch["median"]:.2f} (target <= 1.5)')
PY
done
