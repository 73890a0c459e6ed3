#!/usr/bin/env bash
# The released static x86-64 binary reading gzip backups, against `gzip -dc`,
# `pigz -dc`, the dynamic build (which loads Debian's ISA-L) and the same
# static build reading gzip with zlib, as it did before, all in one
# hyperfine run, on two backups of more than 200 MB that gzip packs about
# five times: the generated one of bench/compressed.sh, and a real pg_dump
# of a database holding this machine's text files line by line (headers,
# Python and Perl libraries, manual pages), after a sample's type statements.
# Each new file goes into a file, standard output to the null device.
# Usage: bench/release_gzip.sh [RELEASE_OUT] [runs]   (RELEASE_OUT: made by
#   release/build.sh, default release/out; needs hyperfine, pigz and the
#   postgresql package: apt-get install hyperfine pigz postgresql)
set -euo pipefail
cd "$(dirname "$0")/.."
release=$(realpath "${1:-release/out}")
runs=${2:-5}
data=bench/data
mkdir -p "$data"
export LC_ALL=C
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j2 --target sqlmend gen_backup >/dev/null
cmake -S . -B build-static-zlib -DCMAKE_BUILD_TYPE=Release -DSQLMEND_STATIC=ON -DSQLMEND_GZIP_WITH_ZLIB=ON \
  -DBUILD_TESTING=OFF >/dev/null
cmake --build build-static-zlib -j2 --target sqlmend >/dev/null

static=$data/static-x86_64
tarball=$(ls "$release"/sqlmend-*-linux-x86_64.tar.gz)
tar -xzf "$tarball" -O --wildcards '*/bin/sqlmend' >"$static"
chmod +x "$static"

generated=$data/backup-256m.sql
[ -s "$generated" ] || build/gen_backup $((256 * 1024 * 1024)) 1 "$generated"

# The real dump: one row per line of each text file, in a private server.
files=$data/files-dump.sql
if [ ! -s "$files" ]; then
  bindir=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
  work=$(mktemp -d /tmp/sqlmend-bench-XXXXXX)
  chmod 755 "$work"
  as_user=()
  if [ "$(id -u)" = 0 ]; then
    chown postgres "$work"
    as_user=(runuser -u postgres --)
  fi
  trap '"${as_user[@]}" "$bindir/pg_ctl" -D "$work/data" -m immediate stop >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
  "${as_user[@]}" "$bindir/initdb" -D "$work/data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 >/dev/null
  "${as_user[@]}" "$bindir/pg_ctl" -D "$work/data" -l "$work/server.log" -w \
    -o "-p 54331 -k $work -c listen_addresses=''" start >/dev/null
  export PGHOST=$work PGPORT=54331 PGUSER=postgres
  "$bindir/psql" -q -v ON_ERROR_STOP=1 -d postgres -c "CREATE DATABASE files" \
    -c "\\c files" -c "CREATE TABLE file (id integer PRIMARY KEY, path text NOT NULL, bytes bigint NOT NULL)" \
    -c "CREATE TABLE line (file_id integer NOT NULL, number integer NOT NULL, text text NOT NULL)"
  python3 - "$work/file.tsv" "$work/line.tsv" <<'PY'
import glob, gzip, sys
paths = sorted(glob.glob("/usr/include/**/*.h", recursive=True)
               + glob.glob("/usr/lib/python3*/**/*.py", recursive=True)
               + glob.glob("/usr/share/perl/**/*.pm", recursive=True)
               + glob.glob("/usr/share/man/man[1-8]/*.gz"))
def escape(s):
    return s.replace("\\", "\\\\").replace("\t", "\\t").replace("\r", "\\r").replace("\x00", "")
with open(sys.argv[1], "w") as files, open(sys.argv[2], "w") as lines:
    for i, path in enumerate(paths, 1):
        try:
            raw = gzip.open(path).read() if path.endswith(".gz") else open(path, "rb").read()
        except OSError:
            continue
        text = raw.decode("utf-8", "replace")
        files.write(f"{i}\t{escape(path)}\t{len(raw)}\n")
        for n, line in enumerate(text.split("\n"), 1):
            lines.write(f"{i}\t{n}\t{escape(line)}\n")
PY
  "$bindir/psql" -q -v ON_ERROR_STOP=1 -d files -c "\\copy file FROM '$work/file.tsv'" \
    -c "\\copy line FROM '$work/line.tsv'"
  # The type statements a patch needs, from the sample, then the dump.
  { sed -n '1,/^REVOKE ALL ON SCHEMA public FROM PUBLIC;/p' examples/backup.sql
    "$bindir/pg_dump" -Fp files; } >"$files"
fi

for b in "$generated" "$files"; do
  [ -s "$b.gz" ] || gzip -6 -c "$b" >"$b.gz"
  echo "== $(basename "$b"): $(($(stat -c %s "$b") / 1000000)) MB, .gz $(($(stat -c %s "$b.gz") / 1000000)) MB" \
    "(packed $(python3 -c "import sys; print(f'{int(sys.argv[1]) / int(sys.argv[2]):.1f}')" \
      "$(stat -c %s "$b")" "$(stat -c %s "$b.gz")") times)"
done

out=$data/out
json=$data/release_gzip.json
commands=()
for b in "$generated" "$files"; do
  n=$(basename "$b" .sql)
  commands+=(-n "$n: gzip -dc" "gzip -dc $b.gz > $out"
    -n "$n: pigz -dc" "pigz -dc $b.gz > $out"
    -n "$n: sqlmend, dynamic build" "build/sqlmend $b.gz $out > /dev/null"
    -n "$n: sqlmend, static release" "$static $b.gz $out > /dev/null"
    -n "$n: sqlmend, static with zlib" "build-static-zlib/sqlmend $b.gz $out > /dev/null")
done
hyperfine --warmup 1 --runs "$runs" --prepare "rm -f $out; sync" --export-json "$json" "${commands[@]}" >/dev/null
python3 - "$json" <<'PY'
import json, sys
res = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
print(f'{"command":44} {"median s":>9} {"user s":>7} {"vs static":>9}')
for name, r in res.items():
    backup = name.split(":")[0]
    static = res[backup + ": sqlmend, static release"]["median"]
    print(f'{name:44} {r["median"]:9.3f} {r["user"]:7.3f} {r["median"] / static:9.2f}')
PY
rm -f "$out"
