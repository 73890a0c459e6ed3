# Sourced by the tests that restore backups of mchar databases. It gives
#
# - a private PostgreSQL server that loads the stand-in of the mchar module
#   (mchar_standin/) as '$libdir/mchar', installed nowhere on the system: the
#   server runs from a copy of its installation, which finds $libdir beside
#   its own binary, with the stand-in in the copy's library folder;
# - the SQL of an mchar database as old servers held it and old pg_dump
#   wrote it, and a source database made like one (make_source_db).
#
# The caller sets $work (a temporary directory it removes), defines skip()
# (exit 77, or a failure under CI), and calls stop_servers on exit.

# Where the installed server is, as its own pg_config says.
find_installed_server() {
  local cfg
  cfg=$(ls -d /usr/lib/postgresql/*/bin/pg_config 2>/dev/null | sort -V | tail -1 || true)
  [ -n "$cfg" ] || cfg=$(command -v pg_config || true)
  [ -x "$cfg" ] || skip "no pg_config (apt-get install postgresql)"
  local major
  major=$("$cfg" --version | sed -E 's/^PostgreSQL ([0-9]+).*/\1/')
  installed_bindir=$("$cfg" --bindir)
  client_bin=$installed_bindir  # psql, pg_dump, pg_dumpall, pg_restore as installed
  installed_pkglibdir=$("$cfg" --pkglibdir)
  installed_sharedir=$("$cfg" --sharedir)
  server_includes=$("$cfg" --includedir-server)
  [ -x "$installed_bindir/postgres" ] || skip "no PostgreSQL server in $installed_bindir (apt-get install postgresql)"
  [ -f "$server_includes/postgres.h" ] || skip "no server headers in $server_includes (apt-get install postgresql-server-dev-$major)"
  command -v cc >/dev/null || skip "no C compiler"
}

# The copy keeps the folders' places relative to each other, which is what
# the server resolves its library and share folders by.
make_server_tree() {
  local here=$1
  find_installed_server
  tree=$work/tree
  pgbin=$tree$installed_bindir
  pglib=$tree$installed_pkglibdir
  mkdir -p "$(dirname "$pgbin")" "$(dirname "$pglib")" "$(dirname "$tree$installed_sharedir")"
  cp -a "$installed_bindir" "$pgbin"
  cp -a "$installed_pkglibdir" "$pglib"
  cp -a "$installed_sharedir" "$tree$installed_sharedir"
  cc -shared -fPIC -O2 -Wall -Wextra -Wmissing-prototypes -I"$server_includes" \
    -o "$pglib/mchar.so" "$here/mchar_standin/mchar_standin.c"
  chmod -R a+rX "$tree"
}

server_dirs=()
declare -A server_port server_user
# start_server NAME PORT [SUPERUSER]: a new cluster in $work/NAME, on a Unix
# socket in $work/NAME only, whose bootstrap superuser is SUPERUSER
# (postgres by default); then use_server NAME. A cluster thrown away after
# the test: nothing of it is synced to disk.
start_server() {
  local name=$1 dir=$work/$1
  mkdir "$dir"
  if [ "$(id -u)" = 0 ]; then
    id postgres >/dev/null 2>&1 || skip "running as root without a postgres user for the server"
    chown postgres "$dir"
  fi
  as_server "$pgbin/initdb" -N -D "$dir/data" -U "${3:-postgres}" -A trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 ||
    skip "initdb failed: $(tail -3 "$dir/initdb.log")"
  server_dirs+=("$dir")
  as_server "$pgbin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-p $2 -k $dir -c listen_addresses='' -c fsync=off" start >/dev/null ||
    skip "server did not start: $(tail -3 "$dir/server.log")"
  server_port[$name]=$2
  server_user[$name]=${3:-postgres}
  use_server "$name"
}

# The clients that follow connect to server NAME.
use_server() {
  export PGHOST=$work/$1 PGPORT=${server_port[$1]} PGUSER=${server_user[$1]}
}

stop_servers() {
  local dir
  for dir in "${server_dirs[@]}"; do
    as_server "$pgbin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
  done
}

# As root, the server runs as the postgres user.
as_server() {
  if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

psql_db() {  # psql_db DB [psql arguments]: quiet, stops at the first error
  local db=$1
  shift
  "$client_bin/psql" -X -q -v ON_ERROR_STOP=1 -d "$db" "$@"
}
psql_value() {  # psql_value DB SQL: the result unaligned, without headers
  "$client_bin/psql" -X -q -v ON_ERROR_STOP=1 -At -d "$1" -c "$2"
}

# pg_dump's comment before an object, as old versions wrote it.
dump_comment() {  # NAME TYPE
  printf -- '--\n-- Name: %s; Type: %s; Schema: public; Owner: postgres\n--\n\n' "$1" "$2"
}

# c_function NAME ARGUMENTS RESULT: a function of the stand-in, whose C
# symbol is its name.
c_function() {
  dump_comment "$1($2)" FUNCTION
  printf "CREATE FUNCTION %s(%s) RETURNS %s\n    LANGUAGE c IMMUTABLE STRICT\n    AS '\$libdir/mchar', '%s';\n\n\n" "$1" "$2" "$3" "$1"
  printf 'ALTER FUNCTION public.%s(%s) OWNER TO postgres;\n\n' "$1" "$2"
}

# The comparison families: the prefix of their functions' names and the
# argument types. Those with "case" compare regardless of letter case.
comparison_families=(
  "mchar mchar mchar"
  "mvarchar mvarchar mvarchar"
  "mchar_case mchar mchar"
  "mvarchar_case mvarchar mvarchar"
  "mc_mv_case mchar mvarchar"
  "mv_mc_case mvarchar mchar"
)
# Operator, function suffix, commutator, negator (- for none), estimators.
operators=(
  "< lt > >= scalarltsel scalarltjoinsel"
  "<= le >= > scalarltsel scalarltjoinsel"
  "= eq = - eqsel eqjoinsel"
  ">= ge <= < scalargtsel scalargtjoinsel"
  "> gt < <= scalargtsel scalargtjoinsel"
)

# The types, their functions, casts, operators and default btree classes, as
# an old pg_dump wrote them: unqualified names under
# SET search_path = public, pg_catalog; the type statements have no
# modifier functions, which old servers did without.
mchar_objects_sql() {
  local t family prefix left right op sym fn com neg rsel jsel ops n
  for t in mchar mvarchar; do
    dump_comment "$t" "SHELL TYPE"
    printf 'CREATE TYPE %s;\n\n\n' "$t"
    c_function "${t}_in" cstring "$t"
    c_function "${t}_out" "$t" cstring
    c_function "${t}_recv" internal "$t"
    c_function "${t}_send" "$t" bytea
    dump_comment "$t" TYPE
    printf 'CREATE TYPE %s (\n    INTERNALLENGTH = variable,\n    INPUT = %s_in,\n    OUTPUT = %s_out,\n    RECEIVE = %s_recv,\n    SEND = %s_send,\n    ALIGNMENT = int4,\n    STORAGE = extended\n);\n\n\n' \
      "$t" "$t" "$t" "$t" "$t"
    printf 'ALTER TYPE %s OWNER TO postgres;\n\n' "$t"
  done
  # The length coercion, named after its type as varchar's is.
  for t in mchar mvarchar; do
    dump_comment "$t($t, integer, boolean)" FUNCTION
    printf "CREATE FUNCTION %s(%s, integer, boolean) RETURNS %s\n    LANGUAGE c IMMUTABLE STRICT\n    AS '\$libdir/mchar', '%s_limit';\n\n\n" "$t" "$t" "$t" "$t"
    printf 'ALTER FUNCTION public.%s(%s, integer, boolean) OWNER TO postgres;\n\n' "$t" "$t"
  done
  for family in "${comparison_families[@]}"; do
    read -r prefix left right <<<"$family"
    c_function "${prefix}_cmp" "$left, $right" integer
    for op in "${operators[@]}"; do
      read -r _ sym _ _ _ _ <<<"$op"
      c_function "${prefix}_$sym" "$left, $right" boolean
    done
  done
  for t in mchar mvarchar; do
    printf -- '--\n-- Name: CAST (public.%s AS public.%s); Type: CAST; Schema: -; Owner: \n--\n\n' "$t" "$t"
    printf 'CREATE CAST (%s AS %s) WITH FUNCTION %s(%s, integer, boolean) AS IMPLICIT;\n\n\n' "$t" "$t" "$t" "$t"
  done
  for family in "${comparison_families[@]}"; do
    read -r prefix left right <<<"$family"
    for op in "${operators[@]}"; do
      read -r fn sym com neg rsel jsel <<<"$op"
      if [[ $prefix == *case ]]; then
        fn="&$fn" com="&$com"
        [ "$neg" = - ] || neg="&$neg"
      fi
      dump_comment "$fn($left,$right)" OPERATOR
      printf 'CREATE OPERATOR %s (\n    PROCEDURE = %s_%s,\n    LEFTARG = %s,\n    RIGHTARG = %s,\n    COMMUTATOR = %s,\n' \
        "$fn" "$prefix" "$sym" "$left" "$right" "$com"
      [ "$neg" = - ] || printf '    NEGATOR = %s,\n' "$neg"
      printf '    RESTRICT = %s,\n    JOIN = %s\n);\n\n\n' "$rsel" "$jsel"
      printf 'ALTER OPERATOR public.%s (%s, %s) OWNER TO postgres;\n\n' "$fn" "$left" "$right"
    done
  done
  # Ordinary indexes on these columns use these classes.
  for t in mchar mvarchar; do
    dump_comment "${t}_ops" "OPERATOR CLASS"
    ops="" n=0
    for op in "${operators[@]}"; do
      read -r fn _ <<<"$op"
      n=$((n + 1))
      ops+="    OPERATOR $n $fn($t,$t) ,"$'\n'
    done
    printf 'CREATE OPERATOR CLASS %s_ops\n    DEFAULT FOR TYPE %s USING btree AS\n%s    FUNCTION 1 (%s, %s) %s_cmp(%s,%s);\n\n\n' \
      "$t" "$t" "$ops" "$t" "$t" "$t" "$t" "$t"
    printf 'ALTER OPERATOR CLASS public.%s_ops USING btree OWNER TO postgres;\n\n' "$t"
  done
}

# The source's tables and their columns' modifiers: TABLE COLUMN LENGTH.
source_tables=(_reference12 _changes)
source_typmods=(
  "_reference12 _code 9"
  "_reference12 _description 150"
  "_reference12 _short 5"
  "_changes _table 64"
  "_changes _comment 20"
)

# Constraints and indexes, as an old pg_dump wrote them after the data.
mchar_post_data_sql() {
  printf -- '--\n-- Name: _reference12_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres\n--\n\n'
  printf 'ALTER TABLE ONLY _reference12\n    ADD CONSTRAINT _reference12_pkey PRIMARY KEY (_idrref);\n\n\n'
  dump_comment _reference12_code INDEX
  printf 'CREATE INDEX _reference12_code ON _reference12 USING btree (_code);\n\n\n'
}

# make_source_db DB: a database as an old server's module scripts left it:
# the types without modifier functions, the columns created as plain mchar
# and mvarchar and given their length in the catalog afterwards (as
# superuser). Its rows: Cyrillic, mixed letter case, values at their
# column's limit, and the database's own name.
make_source_db() {
  local db=$1 entry tbl col len
  psql_db postgres -c "CREATE DATABASE $db"
  {
    echo "SET search_path = public, pg_catalog;"
    echo "SET client_min_messages = warning;"
    mchar_objects_sql
    cat <<'SQL'
CREATE TABLE _reference12 (
    _idrref bytea NOT NULL,
    _marked boolean NOT NULL,
    _code mchar NOT NULL,
    _description mvarchar NOT NULL,
    _short mvarchar,
    _fld141 numeric(15,2) NOT NULL
);
CREATE TABLE _changes (
    _table mvarchar NOT NULL,
    _ref bytea NOT NULL,
    _comment mchar
);
SQL
    for entry in "${source_typmods[@]}"; do
      read -r tbl col len <<<"$entry"
      echo "UPDATE pg_attribute SET atttypmod = $len WHERE attrelid = '$tbl'::regclass AND attname = '$col';"
    done
    cat <<SQL
INSERT INTO _reference12 VALUES
  ('\x8f2a0050568a3d4111e3a1b2c3d4e5f6', false, 'СК-000001', 'Склад основной', 'Ёжики', 1500.00),
  ('\x8f2a0050568a3d4111e3a1b2c3d4e5f7', false, 'ск-000002', 'Склад РОЗНИЧНЫЙ', NULL, 0.00),
  ('\x8f2a0050568a3d4111e3a1b2c3d4e5f8', true, 'Old-00003', E'Old warehouse\tclosed', 'a\b', -12.50),
  ('\x8f2a0050568a3d4111e3a1b2c3d4e5f9', false, '000000004', 'Контрагент "Ромашка"', '', 99999.99);
INSERT INTO _changes VALUES
  ('_reference12', '\x8f2a0050568a3d4111e3a1b2c3d4e5f6', 'Touched'),
  ('_Reference12', '\x8f2a0050568a3d4111e3a1b2c3d4e5f7', 'Проведён ПОЛНОСТЬЮ!!'),
  ('database', '\x00', '$db');
SQL
    mchar_post_data_sql
  } | psql_db "$db" -1 >/dev/null
}

# write_old_backup DB: a plain backup of DB, on standard output, as pg_dump
# 9.6 wrote one:
# the header of the sample backup, unqualified names under
# SET search_path = public, pg_catalog, each table as the catalog describes
# it (mchar(9): the length straight from atttypmod), its rows as COPY
# writes them, and the ACL block of the schema public before the end.
write_old_backup() {
  local db=$1 tbl cols
  cat <<'SQL'
--
-- PostgreSQL database dump
--

-- Dumped from database version 9.6.24
-- Dumped by pg_dump version 9.6.24

SET statement_timeout = 0;
SET lock_timeout = 0;
SET idle_in_transaction_session_timeout = 0;
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;
SELECT pg_catalog.set_config('search_path', '', false);
SET check_function_bodies = false;
SET client_min_messages = warning;
SET row_security = off;

--
-- Name: plpgsql; Type: EXTENSION; Schema: -; Owner: 
--

CREATE EXTENSION IF NOT EXISTS plpgsql WITH SCHEMA pg_catalog;


--
-- Name: EXTENSION plpgsql; Type: COMMENT; Schema: -; Owner: 
--

COMMENT ON EXTENSION plpgsql IS 'PL/pgSQL procedural language';


SET search_path = public, pg_catalog;

SQL
  mchar_objects_sql
  printf "SET default_tablespace = '';\n\nSET default_with_oids = false;\n\n"
  for tbl in "${source_tables[@]}"; do
    dump_comment "$tbl" TABLE
    psql_value "$db" "SELECT format(E'CREATE TABLE %s (\\n%s\\n);', c.relname,
        string_agg(format('    %s %s%s', a.attname, format_type(a.atttypid, a.atttypmod),
                          CASE WHEN a.attnotnull THEN ' NOT NULL' END), E',\\n' ORDER BY a.attnum))
      FROM pg_class c JOIN pg_attribute a ON a.attrelid = c.oid
      WHERE c.oid = 'public.$tbl'::regclass AND a.attnum > 0 AND NOT a.attisdropped
      GROUP BY c.relname"
    printf '\n\nALTER TABLE %s OWNER TO postgres;\n\n' "$tbl"
  done
  for tbl in "${source_tables[@]}"; do
    cols=$(psql_value "$db" "SELECT string_agg(attname, ', ' ORDER BY attnum) FROM pg_attribute
      WHERE attrelid = 'public.$tbl'::regclass AND attnum > 0 AND NOT attisdropped")
    printf -- '--\n-- Data for Name: %s; Type: TABLE DATA; Schema: public; Owner: postgres\n--\n\n' "$tbl"
    printf 'COPY %s (%s) FROM stdin;\n' "$tbl" "$cols"
    psql_db "$db" -c "COPY public.$tbl ($cols) TO STDOUT"
    printf '\\.\n\n\n'
  done
  mchar_post_data_sql
  cat <<'SQL'
--
-- Name: public; Type: ACL; Schema: -; Owner: postgres
--

REVOKE ALL ON SCHEMA public FROM PUBLIC;
REVOKE ALL ON SCHEMA public FROM postgres;
GRANT ALL ON SCHEMA public TO postgres;
GRANT ALL ON SCHEMA public TO PUBLIC;


--
-- PostgreSQL database dump complete
--

SQL
}
