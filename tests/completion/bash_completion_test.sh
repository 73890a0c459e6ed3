#!/usr/bin/env bash
# The bash completion file, sourced into a plain bash and asked for the
# completions of command lines, as bash asks when Tab is pressed: options,
# format names after --format=, the levels of the format NEW is written in,
# file names for BACKUP and NEW and no more, numbers of threads, and no
# option where it would make the command line a usage error.
# Usage: bash_completion_test.sh SOURCE_DIR
set -euo pipefail
completion=$(realpath "$1")/packaging/bash_completion
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
touch a.sql a.sql.gz ./-x.sql
mkdir dir

# command line (the cursor at its end) | the completions, sorted; ALL
# stands for the long options a patch takes wherever it is given them
cases=(
  "sqlmend --fo|--format="
  "sqlmend --format=|gzip lz4 plain zstd"
  "sqlmend --format=z|zstd"
  "sqlmend --qu|--quiet"
  "sqlmend --no|--no-progress"
  "sqlmend --|-- --check --format= --help --json --no-progress --progress --quiet --schema-qualified --silent --threads= --version"
  "sqlmend a.sql n.zst -1|-1 -10 -11 -12 -13 -14 -15 -16 -17 -18 -19"
  "sqlmend a.sql N.GZ -1|-1"
  "sqlmend --format=lz4 a.sql n.gz -1|-1 -10 -11 -12"
  # An option that shapes a new file leaves out --check and --json, which would refuse it.
  "sqlmend --format=gzip -|-- ALL -1 -2 -3 -4 -5 -6 -7 -8 -9 -T -V -h -q"
  "sqlmend --format=plain -|-- ALL -T -V -h -q"
  "sqlmend -9 a.sql -|-- ALL -T -V -h -q"
  "sqlmend -T2 --|-- ALL"
  # After BACKUP and NEW: no --check, --json or "--", which would make them usage errors.
  "sqlmend a.sql b.sql.gz -|ALL -1 -2 -3 -4 -5 -6 -7 -8 -9 -T -V -h -q"
  "sqlmend a.sql b.sql --|ALL"
  # With --check: nothing it refuses (levels, -T, --threads=, --format=), no second name.
  "sqlmend --check -|-- --help --json --no-progress --progress --quiet --schema-qualified --silent --version -V -h -q"
  "sqlmend --check a.sql -|--help --json --no-progress --progress --quiet --schema-qualified --silent --version -V -h -q"
  "sqlmend a.sql --check --|--help --json --no-progress --progress --quiet --schema-qualified --silent --version"
  "sqlmend --check a.sql -1|"
  "sqlmend a|a.sql a.sql.gz"
  "sqlmend a.sql d|dir"
  "sqlmend |./-x.sql a.sql a.sql.gz dir"
  "sqlmend -- -|-x.sql"
  "sqlmend a.sql b.sql |"
  "sqlmend --check a.sql |"
  "sqlmend --check a|a.sql a.sql.gz"
  "sqlmend -T 2 a.sql |./-x.sql a.sql a.sql.gz dir"
  "sqlmend -qT 2 a.sql b.sql |"
  "sqlmend -T |$(seq 0 "$(nproc)" | sort | tr '\n' ' ' | sed 's/ $//')"
)
# Each line in a bash of its own, as bash calls the function: COMP_LINE and
# COMP_POINT, and its own COMP_WORDBREAKS.
complete_line() {  # line [wordbreaks]
  bash --norc -c 'source "$1"; [ -z "$3" ] || COMP_WORDBREAKS=$3
    COMP_LINE=$2 COMP_POINT=${#2} _sqlmend; printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$completion" "$1" "${2:-}" | sort | tr '\n' ' ' | sed 's/ *$//'
}

failures=0
all="--format= --help --no-progress --progress --quiet --schema-qualified --silent --threads= --version"
for c in "${cases[@]}"; do
  line=${c%|*} expected=${c##*|}
  expected=${expected/ALL/$all}
  got=$(complete_line "$line")
  [ "$got" = "$expected" ] || { echo "FAILED: '$line': '$got', not '$expected'"; failures=$((failures + 1)); }
done
# Where "=" breaks no word, the whole option is given back.
got=$(complete_line "sqlmend --format=g" $' \t\n')
[ "$got" = "--format=gzip" ] || { echo "FAILED: '--format=g' without '=' as a break: '$got'"; failures=$((failures + 1)); }
# Registered for the command.
registered=$(bash --norc -c 'source "$1"; complete -p sqlmend' _ "$completion")
grep -q -- '-F _sqlmend sqlmend$' <<<"$registered" ||
  { echo "FAILED: not registered for sqlmend"; failures=$((failures + 1)); }

[ $failures = 0 ] || exit 1
echo "bash completion: ${#cases[@]} command lines completed as expected"
