#!/usr/bin/env bash
# Restores of backups of mchar databases on a real server, before and after
# sqlmend: the server is a private copy of the installed PostgreSQL that
# loads a stand-in of the mchar module (see mchar_server.sh). Each case prints
# one line, "ok - ..." or "FAIL - ...", with what it showed; any FAIL fails
# the test. Exit 77 (skipped) when no server can be started, except under CI,
# where that fails.
#
# SQLMEND_KEEP=1 keeps the temporary directory (backups, server logs).
# Usage: restore_test.sh SQLMEND_BINARY
set -euo pipefail
export LC_ALL=C PGCLIENTENCODING=UTF8
sqlmend=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)

# The tool as it is run on current pg_dump output.
patch_current() { "$sqlmend" --schema-qualified "$@"; }

skip() {
  echo "SKIPPED: $*"
  if [ "${CI:-}" = true ]; then
    echo "CI must run this test"
    exit 1
  fi
  exit 77
}

work=$(mktemp -d /tmp/sqlmend-restore-XXXXXX)
chmod 755 "$work"
source "$here/mchar_server.sh"
cleanup() {
  stop_servers
  [ -n "${SQLMEND_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP  # the servers are stopped then too

make_server_tree "$here"
start_server main 54331

failures=0
ok() { echo "ok - $*"; }
fail() {
  echo "FAIL - $*"
  failures=$((failures + 1))
}

# What of a backup a database holds: the names in its schema public.
public_objects() {
  psql_value "$1" "SELECT coalesce(string_agg(name, ' ' ORDER BY name), '') FROM (
      SELECT relname::text FROM pg_class WHERE relnamespace = 'public'::regnamespace
      UNION ALL SELECT typname FROM pg_type WHERE typnamespace = 'public'::regnamespace
      UNION ALL SELECT proname FROM pg_proc WHERE pronamespace = 'public'::regnamespace
      UNION ALL SELECT oprname FROM pg_operator WHERE oprnamespace = 'public'::regnamespace
      UNION ALL SELECT opfname FROM pg_opfamily WHERE opfnamespace = 'public'::regnamespace) AS o(name)"
}

# What must come through a restore: each table's column types (with their
# lengths), its number of rows and a checksum of them.
table_sums() {
  local db=$1 tbl
  for tbl in "${source_tables[@]}"; do
    psql_value "$db" "SELECT '$tbl ' || string_agg(attname || ' ' || format_type(atttypid, atttypmod), ', ' ORDER BY attnum)
      FROM pg_attribute WHERE attrelid = 'public.$tbl'::regclass AND attnum > 0 AND NOT attisdropped"
    psql_value "$db" "SELECT '$tbl ' || count(*) || ' rows ' || md5(coalesce(string_agg(t::text, E'\n' ORDER BY t::text), ''))
      FROM public.$tbl AS t"
  done
}

# Lengths: EXPECTED|WHAT|SQL, run in a transaction rolled back; EXPECTED is
# the type the error message names, or "accepted". The server writes and
# reads @file@.
length_cases=(
  "mchar(9)|INSERT of 10 characters into _code mchar(9)|INSERT INTO _reference12 VALUES ('\x01', false, 'СК-0000010', 'x', NULL, 0);"
  "mchar(9)|INSERT of an mchar of 10 characters into _code mchar(9)|INSERT INTO _reference12 SELECT '\x01', false, 'СК-0000010'::mchar, 'x', NULL, 0;"
  "mchar(9)|COPY of 10 characters into _code mchar(9)|COPY _reference12 (_idrref, _marked, _code, _description, _fld141) FROM stdin (FORMAT csv);
\x01,f,СК-0000010,x,0
\\."
  "mchar(9)|binary COPY of 10 characters into _code mchar(9)|COPY (SELECT '\x01'::bytea, false, 'СК-0000010'::mchar, 'x'::mvarchar, 0::numeric) TO '@file@' (FORMAT binary);
COPY _reference12 (_idrref, _marked, _code, _description, _fld141) FROM '@file@' (FORMAT binary);"
  "mchar(9)|cast of 10 characters to mchar(9)|SELECT 'СК-0000010'::mchar::mchar(9);"
  "mvarchar(5)|INSERT of 6 characters into _short mvarchar(5)|INSERT INTO _reference12 VALUES ('\x01', false, 'x', 'x', 'Ёжики!', 0);"
  "mvarchar(5)|COPY of 6 characters into _short mvarchar(5)|COPY _reference12 (_idrref, _marked, _code, _description, _short, _fld141) FROM stdin (FORMAT csv);
\x01,f,x,x,Ёжики!,0
\\."
  "accepted|INSERT of 5 characters in 10 bytes into _short mvarchar(5)|INSERT INTO _reference12 VALUES ('\x01', false, 'x', 'x', 'ЁЖИКИ', 0);"
)

# Lookups regardless of letter case, through the operator classes the patch
# adds, their cross-type operators too: INDEX|COLUMN CLASS|CONDITION|ROW.
index_cases=(
  "r12_code_case|_code mchar_case_ops|_code &= 'ск-000001'::mchar|СК-000001"
  "r12_code_case|_code mchar_case_ops|_code &= 'OLD-00003'::mvarchar|Old-00003"
  "r12_description_case|_description mvarchar_case_ops|_description &= 'СКЛАД ОСНОВНОЙ'::mvarchar|Склад основной"
  "r12_description_case|_description mvarchar_case_ops|_description &= 'склад розничный'::mchar|Склад РОЗНИЧНЫЙ"
)

# check_restored DB WHAT SOURCE: the checks of a database restored from a
# backup of SOURCE, against what table_sums said of SOURCE.
check_restored() {
  local db=$1 what=$2 source=$3 entry want name sql out status index key cond plan got
  table_sums "$db" >"$work/sums.restored" 2>&1 || true
  if cmp -s "$work/sums.$source" "$work/sums.restored"; then
    ok "$what: every table's columns and rows equal the source's ($(grep -o '^[^ ]* [0-9]* rows' "$work/sums.restored" | paste -sd, | sed 's/,/, /g'))"
  else
    fail "$what: the tables differ from the source's:"
    diff "$work/sums.$source" "$work/sums.restored" | sed 's/^/    /' || true
  fi
  for entry in "${length_cases[@]}"; do
    IFS='|' read -r want name _ <<<"$entry"
    sql=${entry#*|*|}
    sql=${sql//@file@/$PGHOST/binary.copy}
    status=0
    out=$(printf 'BEGIN;\n%s\nROLLBACK;\n' "$sql" | psql_db "$db" -f - 2>&1) || status=$?
    if [ "$want" = accepted ]; then
      if [ $status = 0 ]; then ok "$what: $name: accepted"; else fail "$what: $name: refused: $out"; fi
    elif [ $status != 0 ] && grep -q "ERROR:  value too long for type $want\$" <<<"$out"; then
      ok "$what: $name: refused ($(grep -o 'ERROR: .*' <<<"$out" | head -1))"
    else
      fail "$what: $name: status $status: $out"
    fi
  done
  # send and receive: the rows through a binary COPY, into columns of the
  # same lengths.
  got=$(psql_db "$db" -At 2>&1 <<SQL
BEGIN;
CREATE TEMP TABLE copied (LIKE _reference12);
COPY _reference12 TO '$PGHOST/binary.copy' (FORMAT binary);
COPY copied FROM '$PGHOST/binary.copy' (FORMAT binary);
SELECT count(*) || ' rows, ' || CASE WHEN md5(string_agg(t::text, ',' ORDER BY t::text))
    = (SELECT md5(string_agg(c::text, ',' ORDER BY c::text)) FROM copied c) THEN 'equal' ELSE 'different' END
  FROM _reference12 t;
ROLLBACK;
SQL
  ) || true
  if [[ $got =~ ^[1-9][0-9]*\ rows,\ equal$ ]]; then
    ok "$what: binary COPY of _reference12 out and back in: $got"
  else
    fail "$what: binary COPY of _reference12 out and back in: $got"
  fi
  got=$(psql_value "$db" "SELECT string_agg(c.opcname || ' for ' || format_type(c.opcintype, NULL) || ' ('
        || (SELECT count(*) FROM pg_amop WHERE amopfamily = c.opcfamily) || ' operators, '
        || (SELECT count(*) FROM pg_amproc WHERE amprocfamily = c.opcfamily) || ' support functions)', ', ' ORDER BY c.opcname)
      FROM pg_opclass c JOIN pg_am m ON m.oid = c.opcmethod
      WHERE m.amname = 'btree' AND c.opcname IN ('mchar_case_ops', 'mvarchar_case_ops')" 2>&1) || true
  if [ "$got" = "mchar_case_ops for mchar (10 operators, 2 support functions), mvarchar_case_ops for mvarchar (10 operators, 2 support functions)" ]; then
    ok "$what: operator classes $got"
  else
    fail "$what: operator classes: $got"
  fi
  for entry in "${index_cases[@]}"; do
    IFS='|' read -r index key cond want <<<"$entry"
    status=0
    out=$(psql_db "$db" -c "CREATE INDEX IF NOT EXISTS $index ON _reference12 USING btree ($key)" 2>&1 &&
      PGOPTIONS="-c enable_seqscan=off" psql_value "$db" "EXPLAIN (COSTS OFF) SELECT ${key%% *} FROM _reference12 WHERE $cond" 2>&1) || status=$?
    plan=$(grep -o -E "(Index Scan|Index Only Scan) using $index|Bitmap Index Scan on $index\$" <<<"$out") || true
    got=$(PGOPTIONS="-c enable_seqscan=off" psql_value "$db" "SELECT ${key%% *} FROM _reference12 WHERE $cond" 2>&1) || status=$?
    if [ $status = 0 ] && [ -n "$plan" ] && [ "$got" = "$want" ]; then
      ok "$what: $cond finds '$got' by $plan ($key)"
    else
      fail "$what: $cond, index on $key: status $status, found '$got' by:"$'\n'"$out"
    fi
  done
}

# restore_refused DB FILE WHAT: an unpatched backup fails at its first column
# with a length, on the type modifier, and leaves nothing behind.
restore_refused() {
  local db=$1 file=$2 what=$3 first status=0 out left
  first=$(grep -m 1 -o -E '^    [a-z_]+ (public\.)?m(var)?char\([0-9]+\)' "$file" | sed 's/^ *//')
  psql_db postgres -c "CREATE DATABASE $db"
  out=$(psql_db "$db" -1 -f "$file" 2>&1 >/dev/null) || status=$?
  left=$(public_objects "$db")
  if [ $status != 0 ] && [ -n "$first" ] && grep -q 'ERROR:  type modifier is not allowed for type "\(public\.\)\?m\(var\)\?char"$' <<<"$out" &&
    grep -q -F "$first" <<<"$out" && [ -z "$left" ]; then
    ok "$what, unpatched: refused at '$first' ($(grep -o 'ERROR: .*' <<<"$out")), nothing left"
  else
    fail "$what, unpatched: status $status, left '$left':"$'\n'"$out"
  fi
}

# patch WHAT TOOL BACKUP NEW: a patch that must succeed.
patch() {
  local what=$1 status=0
  shift
  "$@" >"$work/sqlmend.out" 2>"$work/sqlmend.err" || status=$?
  if [ $status = 0 ] && [ "$(tail -n 1 "$work/sqlmend.out")" = "All success" ] && [ ! -s "$work/sqlmend.err" ]; then
    ok "$what: patched (All success)"
  else
    fail "$what: the patch ended with status $status: $(tail -q -n 1 "$work/sqlmend.out" "$work/sqlmend.err")"
    return 1
  fi
}

# restore DB FILE WHAT: psql in one transaction, stopping at the first error.
restore() {
  local status=0
  psql_db postgres -c "CREATE DATABASE $1"
  psql_db "$1" -1 -f "$2" >"$work/restore.out" 2>&1 || status=$?
  if [ $status = 0 ]; then
    ok "$3: restored"
  else
    fail "$3: restore failed: $(grep -m 1 -A 2 ERROR "$work/restore.out")"
    return 1
  fi
}

# The server loads the stand-in from the copy: $libdir is the copy's library
# folder, which the installed server knows nothing of.
libdir=$(psql_value postgres "SELECT setting FROM pg_config WHERE name = 'PKGLIBDIR'")
if [ "$libdir" = "$pglib" ] && psql_db postgres -c "LOAD '\$libdir/mchar'" && [ "$pglib" != "$installed_pkglibdir" ]; then
  ok "\$libdir is the copy's $libdir, and '\$libdir/mchar' loads the stand-in from it"
else
  fail "\$libdir is $libdir, not the copy's $pglib"
fi

# Two databases as an old server left them, their sums, and their backups:
# by an old pg_dump, and by the installed one (plain, pg_dumpall of both,
# custom archive).
make_source_db src
make_source_db src_b
table_sums src >"$work/sums.src"
table_sums src_b >"$work/sums.src_b"
write_old_backup src >"$work/old.sql"
"$client_bin/pg_dump" -d src -f "$work/current.sql"
"$client_bin/pg_dump" -Fc -d src -f "$work/current.dump"
"$client_bin/pg_dumpall" -f "$work/all.sql"  # template1, postgres, src, src_b

# An old-form backup: refused as it is; patched, it restores whole.
restore_refused old_unpatched "$work/old.sql" "old-form backup"
patch "old-form backup" "$sqlmend" "$work/old.sql" "$work/old.new.sql" &&
  restore old_patched "$work/old.new.sql" "old-form backup, patched" &&
  check_restored old_patched "old-form backup, patched" src

# What the installed pg_dump writes of such a database: schema-qualified
# type statements and columns, under an empty search_path.
for entry in "current.sql|pg_dump|1" "all.sql|pg_dumpall|2" "current.dump|pg_dump -Fc|1"; do
  IFS='|' read -r file what databases <<<"$entry"
  if [ "$file" = current.dump ]; then
    "$client_bin/pg_restore" --section=pre-data -f "$work/pre-data.sql" "$work/$file"
    file=pre-data.sql
  fi
  types=$(grep -c -x -E 'CREATE TYPE public\.m(var)?char \(' "$work/$file") || true
  columns=$(grep -c -x -F '    _code public.mchar(9) NOT NULL,' "$work/$file") || true
  old_lines=$(grep -c -x -E 'CREATE TYPE m(var)?char \(|SET search_path = .*' "$work/$file") || true
  if [ "$types" = $((2 * databases)) ] && [ "$columns" = "$databases" ] && [ "$old_lines" = 0 ]; then
    ok "$what: CREATE TYPE public.mchar ( and public.mvarchar (, _code public.mchar(9), no SET search_path ($databases database(s))"
  else
    fail "$what: $types type statements, $columns columns as public.mchar(9), $old_lines lines of the old form, for $databases database(s)"
  fi
done
restore_refused current_unpatched "$work/current.sql" "pg_dump plain dump"
status=0
"$sqlmend" "$work/current.sql" "$work/current.new.sql" >"$work/sqlmend.out" 2>"$work/sqlmend.err" || status=$?
if [ $status = 1 ] && [ "$(tail -n 1 "$work/sqlmend.out")" = "Can't find 2 cut" ]; then
  ok "pg_dump plain dump: sqlmend without an option finds no trigger line (Can't find 2 cut, status 1)"
else
  fail "pg_dump plain dump: sqlmend without an option ended with status $status: $(tail -q -n 1 "$work/sqlmend.out" "$work/sqlmend.err")"
fi

patch "pg_dump plain dump" patch_current "$work/current.sql" "$work/current.new.sql" &&
  restore current_patched "$work/current.new.sql" "pg_dump plain dump, patched" &&
  check_restored current_patched "pg_dump plain dump, patched" src

# The patched database dumped again is patched already: the patch stops at
# the type-modifier function as pg_dump writes it.
"$client_bin/pg_dump" -d current_patched -f "$work/again.sql"
status=0
patch_current "$work/again.sql" "$work/again.new.sql" >"$work/sqlmend.out" 2>"$work/sqlmend.err" || status=$?
if [ $status = 1 ] && [ "$(tail -n 1 "$work/sqlmend.out")" = "backup file is already patched" ] &&
  grep -q "is 'CREATE FUNCTION public.mchartypmod_in(cstring\[\]) RETURNS integer', which pg_dump writes for" "$work/sqlmend.err"; then
  ok "the patched database dumped again: refused as already patched"
else
  fail "the patched database dumped again: status $status: $(tail -q -n 1 "$work/sqlmend.out" "$work/sqlmend.err")"
fi

# pg_dump | sqlmend - - | psql: the dump never touches the disk.
psql_db postgres -c "CREATE DATABASE piped_patched"
set +e
"$client_bin/pg_dump" -d src | patch_current - - 2>"$work/sqlmend.err" | psql_db piped_patched -1 >"$work/restore.out" 2>&1
statuses=("${PIPESTATUS[@]}")
set -e
if [ "${statuses[*]}" = "0 0 0" ]; then
  ok "pg_dump | sqlmend - - | psql -1: restored"
  check_restored piped_patched "pg_dump | sqlmend - - | psql -1, patched" src
else
  fail "pg_dump | sqlmend - - | psql -1: statuses (pg_dump, sqlmend, psql) ${statuses[*]}:"$'\n'"$(tail -n 1 "$work/sqlmend.err";
    grep -m 1 -A 2 ERROR "$work/restore.out")"
fi

# The custom archive: its schema through the tool in one transaction, then
# its data and indexes by pg_restore on two connections.
psql_db postgres -c "CREATE DATABASE custom_patched"
set +e
"$client_bin/pg_restore" --section=pre-data -f - "$work/current.dump" | patch_current - - 2>"$work/sqlmend.err" |
  psql_db custom_patched -1 >"$work/restore.out" 2>&1
statuses=("${PIPESTATUS[@]}")
"$client_bin/pg_restore" -j 2 --section=data --section=post-data -d custom_patched "$work/current.dump" >"$work/restore.data.out" 2>&1
statuses+=($?)
set -e
if [ "${statuses[*]}" = "0 0 0 0" ]; then
  ok "pg_dump -Fc: restored (pre-data patched in one transaction, then data and post-data with -j 2)"
  check_restored custom_patched "pg_dump -Fc, patched" src
else
  fail "pg_dump -Fc: statuses (pg_restore, sqlmend, psql, pg_restore) ${statuses[*]}:"$'\n'"$(tail -n 1 "$work/sqlmend.err";
    grep -m 1 -A 2 ERROR "$work/restore.out" "$work/restore.data.out")"
fi

# pg_dumpall's file into a fresh server, as it is meant to be restored; its
# bootstrap superuser is not the file's postgres, whose CREATE ROLE would
# fail there.
if patch "pg_dumpall" patch_current "$work/all.sql" "$work/all.new.sql"; then
  start_server fresh 54332 restorer
  status=0
  psql_db postgres -f "$work/all.new.sql" >"$work/restore.out" 2>&1 || status=$?
  if [ $status = 0 ]; then
    ok "pg_dumpall, patched: restored into a fresh server"
    check_restored src "pg_dumpall, patched, database src" src
    check_restored src_b "pg_dumpall, patched, database src_b" src_b
  else
    fail "pg_dumpall, patched: restore failed: $(grep -m 1 -A 2 ERROR "$work/restore.out")"
  fi
  use_server main
fi

# A pipe into psql where sqlmend fails: psql must fail too, and the
# transaction leave nothing. BACKUP|WHAT
psql_db postgres -c "CREATE DATABASE plain"
psql_db plain -c "CREATE TABLE plain_rows (line text); INSERT INTO plain_rows VALUES ('one'), ('two')"
"$client_bin/pg_dump" -d plain -f "$work/plain.sql"
cut_at=$(grep -n -x 'CREATE TYPE mvarchar (' "$work/old.sql" | cut -d: -f1)
head -n $((cut_at + 3)) "$work/old.sql" >"$work/cut.sql"
# A row of a one-column table that a patch stops at: the stream ends inside
# the table's data, where a statement would be one more row.
psql_db postgres -c "CREATE DATABASE one_column"
psql_db one_column -c "CREATE TABLE notes (line text);
  INSERT INTO notes VALUES ('a'), ('CREATE FUNCTION mchartypmod_in(cstring[])'), ('b')"
"$client_bin/pg_dump" -d one_column -f "$work/one_column.sql"
n=0
for entry in "plain.sql|a backup with no trigger line" "current.sql|pg_dump plain dump" \
  "cut.sql|an old-form backup cut inside CREATE TYPE mvarchar (" \
  "one_column.sql|a backup stopped inside a one-column table's data"; do
  IFS='|' read -r file what <<<"$entry"
  n=$((n + 1))
  psql_db postgres -c "CREATE DATABASE pipe_$n"
  set +e
  "$sqlmend" "$work/$file" - 2>"$work/sqlmend.err" | psql_db "pipe_$n" -1 >"$work/restore.out" 2>&1
  statuses=("${PIPESTATUS[@]}")
  set -e
  left=$(public_objects "pipe_$n")
  if [ "${statuses[0]}" != 0 ] && [ "${statuses[1]}" != 0 ] && [ -z "$left" ]; then
    ok "pipe of $what: sqlmend and psql fail (${statuses[*]}), nothing left"
  else
    fail "pipe of $what: statuses (sqlmend, psql) ${statuses[*]}, left '$left'"
  fi
done

if [ $failures = 0 ]; then echo "all passed"; else echo "$failures failed"; fi
[ $failures = 0 ]
