#!/usr/bin/env bash
# What --check costs against a patch into the null device, on 200 MB each of
# backups that are hard on the lexer of --check, and on the generated one:
#   generated       bench/gen_backup's realistic backup (COPY rows)
#   inserts         pg_dump --inserts rows, quotes on every line
#   bodies          function definitions as pg_dump writes them ($_$ bodies)
#   privileges      pg_dump's privilege blocks (REVOKE, GRANT, comments)
#   revoke          lines "REVOKE ALL ON SCHEMA x FROM y;"
#   opclass         lines "CREATE OPERATOR CLASS x"
#   function        lines "CREATE FUNCTION public.f(integer) RETURNS integer"
#   comments        many short comments ("--", "-- x")
#   unclosed        one string that never closes, over rows of text
#   rows-c-r        table rows that begin with C or R
#   create-lines    lines "CREATE TABLE t ("
#   short-lines     lines of one byte (C, R, a blank, ...)
#   one-line        one line without a line feed
#   semicolons      lines ";"
#   quotes          long lines of empty strings ('' '' ...)
#   escapes         --inserts rows with backslashes, standard_conforming_strings off
#   dollars         a body of $1 $2 ... on long lines
#   postgres-sql    SQL no one here wrote: PostgreSQL's own scripts (its
#                   views, functions, extensions) over and over, where the
#                   server's files are installed
# Each pair alternates (hyperfine runs them in turn); the load average is
# printed before and after.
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
words = ["Склад", "основной", "invoice", "order", "note", "2019-03-14", "1500.00", "-12.50", "it''s"]
def text(r, most):
    return " ".join(r.choice(words) for _ in range(r.randint(1, most)))
write("inserts.sql", "SET standard_conforming_strings = on;\n",
      lambda r: f"INSERT INTO public.docs VALUES ({r.randint(1, 10**6)}, '{text(r, 12)}', '{text(r, 6)}', "
                f"{r.randint(-999, 999)}.{r.randint(0, 99)}, NULL, true);\n")
write("bodies.sql", "", lambda r: (
    "--\n-- Name: fn(integer); Type: FUNCTION; Schema: public; Owner: postgres\n--\n\n"
    "CREATE FUNCTION public.fn(integer) RETURNS integer\n    LANGUAGE plpgsql\n    AS $_$\nBEGIN\n"
    "    INSERT INTO log (id, note) VALUES ($1, 'touched ' || $1::text);\n    RETURN $1 + 1; -- next\nEND;\n"
    "$_$;\n\n\nALTER FUNCTION public.fn(integer) OWNER TO postgres;\n\n"))
write("privileges.sql", "", lambda r: (
    "--\n-- Name: TABLE t%d; Type: ACL; Schema: public; Owner: postgres\n--\n\n"
    "REVOKE ALL ON TABLE public.t%d FROM PUBLIC;\nREVOKE ALL ON TABLE public.t%d FROM postgres;\n"
    "GRANT ALL ON TABLE public.t%d TO postgres;\nGRANT SELECT ON TABLE public.t%d TO reader;\n\n\n") % ((r.randint(0, 999),) * 5))
write("revoke.sql", "", lambda r: "REVOKE ALL ON SCHEMA x FROM y;\n")
write("opclass.sql", "", lambda r: "CREATE OPERATOR CLASS x\n")
write("function.sql", "", lambda r: "CREATE FUNCTION public.f(integer) RETURNS integer\n")
write("comments.sql", "", lambda r: "--\n-- x\n--\n\n")
write("unclosed.sql", "SELECT 'never closes\n", lambda r: f"row {r.randint(0, 99999)}\tsome text of a row\n")
write("rows-c-r.sql", "COPY public.t (a, b) FROM stdin;\n",
      lambda r: r.choice("CR") + "x" * r.randint(3, 40) + "\t" + str(r.randint(0, 99999)) + "\n", "\\.\n")
write("create-lines.sql", "", lambda r: "CREATE TABLE t (\n")
write("one-line.sql", "", lambda r: "x" * 1000)
write("short-lines.sql", "", lambda r: r.choice("abcCR ") + "\n")
write("semicolons.sql", "", lambda r: ";\n")
write("quotes.sql", "", lambda r: "'' " * 40 + "\n")
write("escapes.sql", "SET standard_conforming_strings = off;\n",
      lambda r: f"INSERT INTO t VALUES ({r.randint(1, 99)}, 'a\\\\b\\'c {text(r, 8)}', E'\\\\x{r.randint(0, 10**9)}');\n")
write("dollars.sql", "CREATE FUNCTION f() RETURNS int AS $body$\n", lambda r: "$1 + $2 * $3 " * 10 + "\n", "$body$;\n")
PY
files="generated-200m inserts bodies privileges revoke opclass function comments unclosed rows-c-r create-lines"
files="$files short-lines one-line semicolons quotes escapes dollars"
scripts=$(ls -d /usr/share/postgresql/*/ 2>/dev/null | sort -V | tail -n 1)
if [ -n "$scripts" ]; then
  if [ ! -s "$data/postgres-sql.sql" ]; then
    # psql's \echo lines guard the extension scripts against psql; they are no SQL.
    cat "$scripts"*.sql "$scripts"extension/*.sql | grep -v '^\\echo' >"$data/postgres-sql.once"
    while [ "$(stat -c %s "$data/postgres-sql.sql" 2>/dev/null || echo 0)" -lt $size ]; do
      cat "$data/postgres-sql.once" >>"$data/postgres-sql.sql"
    done
    rm "$data/postgres-sql.once"
  fi
  files="$files postgres-sql"
fi
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for f in $files; do
  hyperfine -N -i --warmup 1 --runs "$runs" --export-json "$data/check.json" \
    "build/sqlmend $data/$f.sql /dev/null" "build/sqlmend --check $data/$f.sql" >/dev/null 2>&1
  python3 - "$data/check.json" "$f" <<'PY'
import json, sys
patch, check = json.load(open(sys.argv[1]))["results"]
print(f'{sys.argv[2]:16} patch {patch["median"]:6.3f} s  --check {check["median"]:6.3f} s  '
      f'ratio {check["median"] / patch["median"]:.2f}  (of mins {check["min"] / patch["min"]:.2f})')
PY
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
