#!/usr/bin/env bash
# sqlmend on what a real pg_dump writes. Starts a private PostgreSQL server
# (initdb into a temporary directory, Unix socket only), fills a database with
# awkward content, dumps it in plain format, adds what an older dump of an
# mchar database has, and checks the tool against an independent script.
# Exit 77 (skipped) when no server can be started, except under CI, where that fails.
# Usage: pg_dump_test.sh SQLMEND_BINARY
set -euo pipefail
export LC_ALL=C
sqlmend=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)

skip() {
  echo "SKIPPED: $*"
  if [ "${CI:-}" = true ]; then
    echo "CI must run this test"
    exit 1
  fi
  exit 77
}

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1 || true)
[ -x "$bindir/initdb" ] || skip "no PostgreSQL server binaries (apt-get install postgresql)"

work=$(mktemp -d /tmp/sqlmend-pg-XXXXXX)
chmod 755 "$work"
as_user=()
if [ "$(id -u)" = 0 ]; then
  id postgres >/dev/null 2>&1 || skip "running as root without a postgres user for the server"
  chown postgres "$work"
  as_user=(runuser -u postgres --)
fi
port=54329
cleanup() {
  "${as_user[@]}" "$bindir/pg_ctl" -D "$work/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
[ -z "${SQLMEND_KEEP:-}" ] || trap - EXIT

"${as_user[@]}" "$bindir/initdb" -D "$work/data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 >"$work/initdb.log" 2>&1 ||
  skip "initdb failed: $(tail -3 "$work/initdb.log")"
"${as_user[@]}" "$bindir/pg_ctl" -D "$work/data" -l "$work/server.log" -w -t 60 \
  -o "-p $port -k $work -c listen_addresses=''" start >/dev/null ||
  skip "server did not start: $(tail -3 "$work/server.log")"

export PGHOST=$work PGPORT=$port PGUSER=postgres
psql_q() { "$bindir/psql" -v ON_ERROR_STOP=1 -q "$@"; }
psql_q -d postgres -c "CREATE DATABASE awkward"
psql_q -d awkward <<'SQL'
CREATE TYPE pair AS (a integer, b text);
CREATE FUNCTION touch(x integer) RETURNS integer LANGUAGE plpgsql AS $body$
BEGIN
    PERFORM format('%s',
x
);
    RETURN coalesce(
x, 0
);
END;
$body$;
CREATE TABLE docs (id integer PRIMARY KEY, title text, body text, raw bytea, p pair);
INSERT INTO docs VALUES
  (1, 'Склад основной', E'строка\tс табуляцией\\и обратной косой', '\x00ff0a0d', ROW(1, 'один')),
  (2, '', NULL, NULL, NULL),
  (3, E'line one\nline two\r\nthree', E'carriage\rreturn', '', ROW(NULL, '')),
  (4, 'CREATE TYPE mchar (', 'CREATE TYPE mvarchar (', 'REVOKE ALL ON SCHEMA public FROM PUBLIC;', ROW(4, ');')),
  (5, E'CREATE TYPE mchar (\n', E');\n', NULL, NULL),
  (6, repeat('Ж', 50000), repeat(E'x\ty\\', 40000), decode(repeat('00ff', 50000), 'hex'), NULL);
CREATE TABLE plain_lines (line text);
INSERT INTO plain_lines VALUES (');'), ('  );'), ('CREATE TYPE mchar'), ('REVOKE ALL ON SCHEMA public');
SQL
"$bindir/pg_dump" -Fp -d awkward >"$work/pg.sql"

# What an older dump of an mchar database has besides: the shell types and
# I/O functions with the two legacy type statements after the header, and the
# schema ACL block before the trailer.
legacy_types() {
  for t in mchar mvarchar; do
    printf 'CREATE TYPE public.%s;\n\n' "$t"
    for fn in in out recv send; do
      printf "CREATE FUNCTION public.%s_%s(cstring) RETURNS public.%s\n    LANGUAGE c IMMUTABLE STRICT\n    AS '\$libdir/mchar', '%s_%s';\n\n" "$t" "$fn" "$t" "$t" "$fn"
    done
    printf 'CREATE TYPE %s (\n    INTERNALLENGTH = variable,\n    INPUT = %s_in,\n    OUTPUT = %s_out,\n    RECEIVE = %s_recv,\n    SEND = %s_send,\n    ALIGNMENT = int4,\n    STORAGE = extended\n);\n\n\n' "$t" "$t" "$t" "$t" "$t"
  done
}
acl_block='--
-- Name: SCHEMA public; Type: ACL; Schema: -; Owner: postgres
--

REVOKE ALL ON SCHEMA public FROM PUBLIC;
REVOKE ALL ON SCHEMA public FROM postgres;
GRANT ALL ON SCHEMA public TO postgres;
GRANT ALL ON SCHEMA public TO PUBLIC;

'
header_end=$(grep -n '^SET row_security' "$work/pg.sql" | cut -d: -f1)
trailer=$(grep -n '^-- PostgreSQL database dump complete' "$work/pg.sql" | cut -d: -f1)
{
  head -n "$header_end" "$work/pg.sql"
  echo
  legacy_types
  sed -n "$((header_end + 1)),$((trailer - 2))p" "$work/pg.sql"
  printf '%s' "$acl_block"
  sed -n "$((trailer - 1)),\$p" "$work/pg.sql"
} >"$work/dump.sql"

failures=0
check() {  # check NAME STATUS EXPECTED_STDOUT_TAIL DUMP [EXPECTED_NEW]
  local name=$1 want_status=$2 want_tail=$3 dump=$4 want_new=${5:-}
  local status=0
  "$sqlmend" "$dump" "$work/new.sql" >"$work/stdout" 2>"$work/stderr" || status=$?
  local ok=1
  [ "$status" = "$want_status" ] || { echo "$name: status $status, expected $want_status"; ok=0; }
  # Standard error: nothing on success, the reason in one line on failure.
  if [ "$want_status" = 0 ]; then
    [ ! -s "$work/stderr" ] || { echo "$name: wrote to standard error"; ok=0; }
  elif [ "$(wc -l <"$work/stderr")" != 1 ] || ! grep -q "^sqlmend: $dump: " "$work/stderr"; then
    echo "$name: standard error is not one reason line:"; cat "$work/stderr"; ok=0
  fi
  # The x keeps the trailing line feeds that command substitution would drop.
  if [ "$(tail -c ${#want_tail} "$work/stdout"; echo x)" != "${want_tail}x" ]; then
    echo "$name: standard output ends with:"; tail -3 "$work/stdout"; ok=0
  fi
  if [ -n "$want_new" ] && ! cmp -s "$work/new.sql" "$want_new"; then
    echo "$name: the new file differs from the expected one"; cmp "$work/new.sql" "$want_new" || true; ok=0
  fi
  if [ $ok = 1 ]; then echo "ok: $name"; else failures=$((failures + 1)); fi
}
opening=$'open file for read ... success\nopen file for write ... success\nStart path backup file\n'
progress() { printf 'catch %d of 2 \xD3ut\npast %d of 3 \xD3ut\n' "$1" "$1"; }

# The whole dump: success, and exactly the three changes.
python3 "$here/expected_patch.py" "$work/dump.sql" >"$work/expected.sql"
attempts=$(python3 -c '
import sys
data = open(sys.argv[1], "rb").read()
n, at = 0, 0
while True:
    n += 1
    end = min(at + 44, len(data))
    lf = data.find(b"\n", at, end)
    if lf >= 0: at = lf + 1; continue
    if end - at == 44: at = end; continue
    break
print(n)' "$work/dump.sql")
check "pg_dump with legacy types" 0 $'LastFindString = REVOKE ALL ON SCHEMA public FROM PUBLIC;\n\ni = '"$attempts"$'\nAll success\n' \
  "$work/dump.sql" "$work/expected.sql"
{ printf '%s' "$opening"; progress 1; progress 2; } >"$work/want-head"
head -n 7 "$work/stdout" | cmp -s - "$work/want-head" || { echo "opening and progress lines differ"; failures=$((failures + 1)); }
grep -c -a -x -e $'catch 3 of 2 \xD3ut' -e $'past 3 of 3 \xD3ut' "$work/stdout" | grep -qx 2 ||
  { echo "progress lines of the REVOKE statement missing"; failures=$((failures + 1)); }

# --check on the dump and on its patched copy: it reads both without writing
# a file, and tells the verdict a patch would give, with its exit status.
check_report() {  # NAME WANT_STATUS WANT_LAST_LINE FILE
  local status=0
  "$sqlmend" --check "$4" >"$work/check.out" 2>"$work/check.err" || status=$?
  if [ "$status" = "$2" ] && [ "$(tail -n 1 "$work/check.out")" = "$3" ] && [ ! -s "$work/check.err" ]; then
    echo "ok: $1"
  else
    echo "$1: status $status, expected $2:"; cat "$work/check.out" "$work/check.err"; failures=$((failures + 1))
  fi
}
check_report "--check on the dump" 0 "a patch would end with: All success (exit status 0)" "$work/dump.sql"
[ "$(grep -c "^line [0-9]*, byte [0-9]*: trigger line " "$work/check.out")" = 3 ] ||
  { echo "--check did not list the three trigger lines"; failures=$((failures + 1)); }
check_report "--check on the patched dump" 1 \
  "a patch would end with: backup file is already patched (exit status 1)" "$work/expected.sql"
"$sqlmend" --check --json "$work/dump.sql" | python3 -c 'import json, sys; r = json.load(sys.stdin); sys.exit(r["exit_status"] != 0 or len(r["trigger_lines"]) != 3)' ||
  { echo "--check --json on the dump"; failures=$((failures + 1)); }

# Compressed: pg_dump's own gzip output (-Z 6) is read as the plain dump
# would be. It holds no legacy statement (pg_dump writes schema-qualified
# names), so the copy is the dump unchanged.
"$bindir/pg_dump" -Fp -Z 6 -d awkward >"$work/pg.sql.gz"
[ "$(head -c 2 "$work/pg.sql.gz" | od -An -tx1 | tr -d ' ')" = 1f8b ] ||
  { echo "pg_dump -Z 6 wrote no gzip"; failures=$((failures + 1)); }
gzip -dc "$work/pg.sql.gz" >"$work/pg-unpacked.sql"
check "pg_dump -Z 6 output" 1 $'Can\'t find 2 cut\n' "$work/pg.sql.gz" "$work/pg-unpacked.sql"
# The dump with the legacy statements, compressed as pg_dump and its users
# do: patched as the plain one, and written compressed on request.
success_tail=$'LastFindString = REVOKE ALL ON SCHEMA public FROM PUBLIC;\n\ni = '"$attempts"$'\nAll success\n'
gzip -6 -c "$work/dump.sql" >"$work/dump.sql.gz"
zstd -q -3 -c "$work/dump.sql" >"$work/dump.sql.zst"
check "the dump as gzip" 0 "$success_tail" "$work/dump.sql.gz" "$work/expected.sql"
check "the dump as zstd" 0 "$success_tail" "$work/dump.sql.zst" "$work/expected.sql"
# Archived dumps, which the tool reads but does not write.
xz -c "$work/dump.sql" >"$work/dump.sql.xz"
bzip2 -c "$work/dump.sql" >"$work/dump.sql.bz2"
check "the dump as xz" 0 "$success_tail" "$work/dump.sql.xz" "$work/expected.sql"
check "the dump as bzip2" 0 "$success_tail" "$work/dump.sql.bz2" "$work/expected.sql"
# pg_dump's custom and tar archives are named at once, with what to run instead.
for archive in "c:a pg_dump custom-format archive" "t:a tar archive"; do
  "$bindir/pg_dump" -F"${archive%%:*}" -d awkward >"$work/archive.dump"
  check "pg_dump -F${archive%%:*} named" 1 $'can\'t open file for Write\n' "$work/archive.dump"
  grep -q "^sqlmend: $work/archive.dump: ${archive#*:} .*pg_restore -f - FILE | sqlmend - NEW" "$work/stderr" ||
    { echo "pg_dump -F${archive%%:*}: not named:"; cat "$work/stderr"; failures=$((failures + 1)); }
done
"$sqlmend" -q "$work/dump.sql.gz" "$work/new.sql.zst" >/dev/null 2>&1 && zstd -dcq "$work/new.sql.zst" | cmp -s - "$work/expected.sql" &&
  echo "ok: gzip in, zstd out" || { echo "gzip in, zstd out: the new file differs"; failures=$((failures + 1)); }
check_report "--check on pg_dump -Z 6 output" 1 "a patch would end with: Can't find 2 cut (exit status 1)" "$work/pg.sql.gz"

# Windows line ends: no trigger line is met, the copy is unchanged.
sed 's/$/\r/' "$work/dump.sql" >"$work/crlf.sql"
check "Windows line ends" 1 $'Can\'t find 2 cut\n' "$work/crlf.sql" "$work/crlf.sql"

# No schema ACL block: both types are enough for success; no operator classes.
grep -v '^REVOKE ALL ON SCHEMA public FROM PUBLIC;$' "$work/dump.sql" >"$work/no-revoke.sql"
python3 "$here/expected_patch.py" "$work/no-revoke.sql" >"$work/no-revoke.expected"
check "no REVOKE statement" 0 $'\nAll success\n' "$work/no-revoke.sql" "$work/no-revoke.expected"
! grep -q 'CREATE OPERATOR CLASS' "$work/new.sql" || { echo "operator classes without REVOKE"; failures=$((failures + 1)); }

# Cut inside the mvarchar statement: the end of the statement is never met.
cut_at=$(grep -n '^CREATE TYPE mvarchar ($' "$work/dump.sql" | cut -d: -f1)
head -n $((cut_at + 2)) "$work/dump.sql" >"$work/cut.sql"
check "cut inside a type statement" 1 $'Can\'t find finish 2 cut\n' "$work/cut.sql"

# A whole line of data equal to a trigger line is taken as one: the tool is
# line based. Here it starts dropping at the COPY row and never stops.
psql_q -d awkward -c "CREATE TABLE one_column (c text); INSERT INTO one_column VALUES ('CREATE TYPE mchar (')"
"$bindir/pg_dump" -Fp -d awkward -t one_column >"$work/data-trigger.sql"
check "data line equal to a trigger line" 1 $'Can\'t find finish 1 cut\n' "$work/data-trigger.sql"
head -c 2000 "$work/stdout" | grep -q "catch 1 of 2" || { echo "the data line was not taken as a trigger"; failures=$((failures + 1)); }

# Trigger lines as rows of a one-column table: a patch ends with success but
# replaces table rows; --check names the table and returns 1, and a restore
# of the patched dump fails, as it foretold.
psql_q -d awkward -c "CREATE TABLE lines_of_sql (c text);
  INSERT INTO lines_of_sql VALUES ('CREATE TYPE mchar ('), (');'), ('CREATE TYPE mvarchar ('), (');')"
"$bindir/pg_dump" -Fp -d awkward -t lines_of_sql >"$work/rows.sql"
status=0
"$sqlmend" "$work/rows.sql" "$work/rows.new.sql" >/dev/null 2>&1 || status=$?
[ $status = 0 ] || { echo "trigger lines as rows: the patch ended with $status"; failures=$((failures + 1)); }
status=0
"$sqlmend" --check "$work/rows.sql" >"$work/check.out" 2>&1 || status=$?
if [ $status = 1 ] && grep -q "inside the data of table public.lines_of_sql (COPY on line" "$work/check.out" &&
  [ "$(tail -n 1 "$work/check.out")" = "but a patch would change table data (2 trigger lines inside it): --check returns 1" ]; then
  echo "ok: --check on trigger lines as rows"
else
  echo "--check on trigger lines as rows: status $status:"; cat "$work/check.out"; failures=$((failures + 1))
fi
psql_q -d postgres -c "CREATE DATABASE restored"
if "$bindir/psql" -v ON_ERROR_STOP=1 -q -d restored -f "$work/rows.new.sql" >"$work/restore.out" 2>&1; then
  echo "the patched dump of trigger lines as rows restored, though --check said it would not"; failures=$((failures + 1))
elif grep -q "extra data after last expected column" "$work/restore.out"; then
  echo "ok: the restore fails as --check foretold"
else
  echo "the restore failed otherwise:"; cat "$work/restore.out"; failures=$((failures + 1))
fi

# --check reads the SQL as psql does. Ordinary dumps, plain and --inserts,
# raise no alarm: nothing found inside strings, bodies or comments, no line
# cut after 44 bytes, nothing left open at the end, no near miss.
no_alarm() {  # NAME FILE
  { "$sqlmend" --check --json "$2" || true; } | python3 -c '
import json, sys
r = json.load(sys.stdin)
odd = [t for t in r["trigger_lines"] if t["inside"] or t["rest_of_line"] or t["met_before_on_line"]]
sys.exit(1 if odd or r["unclosed"] or r["near_misses"] or r["restore_problems"] else 0)' &&
    echo "ok: $1" || { echo "$1: --check raised an alarm:"; "$sqlmend" --check "$2" || true; failures=$((failures + 1)); }
}
"$bindir/pg_dump" -Fp --inserts -d awkward >"$work/inserts.sql"
no_alarm "--check on pg_dump output" "$work/pg.sql"
no_alarm "--check on pg_dump --inserts output" "$work/inserts.sql"
no_alarm "--check on pg_dump output with legacy types" "$work/dump.sql"

# Trigger lines that are no statements: in a row's text as --inserts writes
# it, in a function's body, and after the first 44 bytes of a line (a
# comment's text). Each is named with where it stands, and --check returns 1.
psql_q -d postgres -c "CREATE DATABASE hazards"
psql_q -d hazards <<'SQL'
CREATE TABLE notes (id integer, body text);
INSERT INTO notes VALUES (1, E'first\nCREATE TYPE mchar (\nlast');
CREATE FUNCTION keep() RETURNS text LANGUAGE sql AS $$
SELECT 'x
REVOKE ALL ON SCHEMA public FROM PUBLIC;
y'::text
$$;
COMMENT ON TABLE notes IS E'0123456789CREATE TYPE mchar (\nmore';
SQL
"$bindir/pg_dump" -Fp --inserts -d hazards >"$work/hazards.sql"
status=0
"$sqlmend" --check --json "$work/hazards.sql" >"$work/hazards.json" || status=$?
if [ $status = 1 ] && python3 - "$work/hazards.json" "$work/hazards.sql" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))
dump = open(sys.argv[2], "rb").read()
def line_of(text):
    return dump.count(b"\n", 0, dump.index(text)) + 1
found = {(t["text"], (t["inside"] or {}).get("what"), t["rest_of_line"] is not None) for t in r["trigger_lines"]}
want = {("CREATE TYPE mchar (", "string", False),
        ("REVOKE ALL ON SCHEMA public FROM PUBLIC;", "dollar_body", False),
        ("CREATE TYPE mchar (", "string", True)}
row = [t for t in r["trigger_lines"] if t["inside"] and not t["rest_of_line"] and t["text"].startswith("CREATE")]
ok = (found == want and r["check_exit_status"] == 1 and len(row) == 1
      and row[0]["inside"]["line"] == line_of(b"INSERT INTO public.notes"))
sys.exit(0 if ok else 1)
PY
then
  echo "ok: --check names trigger lines in a row, a body and after 44 bytes"
else
  echo "--check on trigger lines that are no statements: status $status:"; "$sqlmend" --check "$work/hazards.sql" || true
  failures=$((failures + 1))
fi

echo "$failures failed"
[ "$failures" = 0 ]
