#!/usr/bin/env bash
# Installs the .deb on this machine with dpkg, and completes sqlmend's
# command lines in a fresh login shell on a terminal, as a new user would:
# a home made from /etc/skel, nothing from the environment of the caller.
# There Tab completes an option (bash-completion loads the file on the
# first Tab, from where the package puts it), complete -p names the
# function, and the function gives for command lines what the command line
# can still take. The package is removed afterwards, on failure too; one
# that was installed before is never touched (the test is skipped).
# Needs root and bash-completion, which the .deb recommends. Exit 77
# (skipped) without them, except under CI, where that fails.
# Usage: deb_install_test.sh DEB
set -euo pipefail
deb=$(realpath "$1")
skip() {
  if [ "${CI:-}" = true ]; then
    echo "CI must run this test: $*"
    exit 1
  fi
  echo "SKIPPED: $*"
  exit 77
}
[ "$(id -u)" = 0 ] || skip "installs a package, which needs root"
[ -f /usr/share/bash-completion/bash_completion ] || skip "no bash-completion (apt-get install bash-completion)"
if dpkg-query -W -f='${db:Status-Status}' sqlmend 2>/dev/null | grep -qx installed; then
  skip "sqlmend is installed on this machine already, and is left as it is"
fi
command -v script >/dev/null || skip "no script (Debian: bsdutils)"

work=$(mktemp -d /tmp/sqlmend-install-XXXXXX)
installed=0
cleanup() {
  if [ $installed = 1 ]; then dpkg -r sqlmend >"$work/remove.log" 2>&1 || cat "$work/remove.log"; fi
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

recommends=$(dpkg-deb -f "$deb" Recommends)
[[ ", $recommends," == *", bash-completion,"* ]] || fail "the .deb does not recommend bash-completion: '$recommends'"
version=$(dpkg-deb -f "$deb" Version)
installed=1
dpkg -i "$deb" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }

# What the shell runs once the Tab has been pressed: each command line, as
# bash calls the function that complete -p names, with its replies sorted.
cat >"$work/probe.sh" <<'PROBE'
function=$(complete -p sqlmend | sed -n 's/.* -F \([^ ]*\) .*/\1/p')
while IFS= read -r line; do
  COMP_LINE=$line COMP_POINT=${#line}
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *' ' ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "$function" sqlmend "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  echo "reply|$line|$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ *$//')"
done <"$PROBE_LINES"
PROBE

# command line | the completions, sorted
cases=(
  "sqlmend --che|--check"
  "sqlmend --format=g|gzip"
  "sqlmend a.sql b.sql.gz -|--format= --help --no-progress --progress --quiet --schema-qualified --silent --threads= --version -1 -2 -3 -4 -5 -6 -7 -8 -9 -T -V -h -q"
  "sqlmend --check a.sql -|--help --json --no-progress --progress --quiet --schema-qualified --silent --version -V -h -q"
)
printf '%s\n' "${cases[@]%|*}" >"$work/lines"

mkdir "$work/home" "$work/here"
cp -r /etc/skel/. "$work/home/"
touch "$work/here/a.sql"
# Typed at the prompt: an option cut short and Tab, then Enter, which runs
# the completed command line; then the probe. The terminal is a pty of script's.
printf 'sqlmend --vers\t\ncomplete -p sqlmend\nsource %s\nexit\n' "$work/probe.sh" |
  (cd "$work/here" && env -i HOME="$work/home" USER=root LOGNAME=root TERM=dumb PROBE_LINES="$work/lines" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin timeout 120 script -qec "bash -li" /dev/null) |
  tr -d '\r' >"$work/session" || true

grep -qx "sqlmend $version" "$work/session" ||
  fail "Tab did not complete 'sqlmend --vers' into --version:"$'\n'"$(cat "$work/session")"
grep -qx "complete -F _sqlmend sqlmend" "$work/session" ||
  fail "complete -p sqlmend does not name the function:"$'\n'"$(cat "$work/session")"
for c in "${cases[@]}"; do
  line=${c%|*} expected=${c##*|}
  got=$(grep -F "reply|$line|" "$work/session" | head -n 1 | cut -d'|' -f3)
  [ "$got" = "$expected" ] || fail "'$line': '$got', not '$expected'"
done

dpkg -r sqlmend >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; exit 1; }
installed=0
! dpkg-query -W -f='${db:Status-Status}' sqlmend 2>/dev/null | grep -qx installed || fail "still installed after dpkg -r"
[ ! -e /usr/share/bash-completion/completions/sqlmend ] || fail "the completion file stays after dpkg -r"
[ $failures = 0 ] || exit 1
echo "installed sqlmend $version; in a fresh login shell Tab completed --version, and the completion" \
  "gave ${#cases[@]} command lines what they can take; removed again"
