#!/usr/bin/env bash
# install_packages.sh against lists of installed packages in dpkg's form,
# without installing or removing anything: a machine with every package of
# a purpose is told that nothing is missing; a list without one package, or
# with it in a form dpkg gives to what is not installed, gets that package
# named with the command that installs it; asked to install, it asks
# apt-get for that package alone. Under CI, which has just set the machine
# up, the machine itself has everything for every purpose.
# Usage: install_packages_test.sh SOURCE_DIR
set -euo pipefail
script=$(realpath "$1")/install_packages.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
native=$(dpkg --print-architecture)
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# Every package of a purpose, as dpkg lists what is installed.
full_list() {  # purpose
  bash "$script" --list "$1" | sed 's/$/ installed/'
}

for purpose in tool tests; do
  full_list $purpose >"$work/list"
  if ! out=$(SQLMEND_PACKAGE_LIST=$work/list bash "$script" --check $purpose); then
    fail "$purpose with every package: $out"
  fi
done

# purpose | how the full list is changed (sed) | the packages it must name
cases=(
  "tests|/^liblz4-dev /d|liblz4-dev"
  "tests|s/^liblz4-dev /liblz4-dev:$native /|"
  "tests|s/^postgresql installed/postgresql config-files/|postgresql"
  "tests|s/^zstd installed/zstd:arm64 installed/|zstd"
  "tests|/^g++ /d;/^python3 /d|g++ python3"
  "tool|s/^cmake installed/cmake not-installed/|cmake"
  "release|/^libzstd-dev:arm64 /d|libzstd-dev:arm64"
)
for c in "${cases[@]}"; do
  IFS='|' read -r purpose change expected <<<"$c"
  full_list "$purpose" | sed "$change" >"$work/list"
  status=0
  out=$(SQLMEND_PACKAGE_LIST=$work/list bash "$script" --check "$purpose") || status=$?
  named=$(sed -n 's/^  packages: //p' <<<"$out")
  if [ "$named" != "$expected" ]; then
    fail "$purpose, '$change': named '$named', not '$expected':"$'\n'"$out"
  elif [ -n "$expected" ] && { [ $status != 1 ] || ! grep -q "install them with: bash .*install_packages.sh $purpose\$" <<<"$out"; }; then
    fail "$purpose, '$change': status $status, no command to install:"$'\n'"$out"
  elif [ -z "$expected" ] && [ $status != 0 ]; then
    fail "$purpose, '$change': status $status:"$'\n'"$out"
  fi
done

# Installing: apt-get (and sudo, where this is not root) stand-ins that
# write down what they are asked.
mkdir "$work/bin"
cat >"$work/bin/apt-get" <<'STANDIN'
#!/bin/sh
echo "apt-get $*" >>"$STANDIN_LOG"
STANDIN
printf '#!/bin/sh\n"$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/apt-get" "$work/bin/sudo"
full_list tests | sed '/^liblz4-dev /d' >"$work/list"
PATH=$work/bin:$PATH STANDIN_LOG=$work/apt.log SQLMEND_PACKAGE_LIST=$work/list bash "$script" tests >"$work/out" ||
  fail "installing for tests: $(cat "$work/out")"
expected="apt-get update -qq
apt-get install -y -qq --no-install-recommends liblz4-dev"
[ "$(cat "$work/apt.log")" = "$expected" ] || fail "installing liblz4-dev asked apt-get: $(cat "$work/apt.log")"

if [ "${CI:-}" = true ]; then
  for purpose in tool tests release ci; do
    out=$(bash "$script" --check $purpose) || fail "this machine under CI, $purpose: $out"
  done
fi

[ $failures = 0 ] || exit 1
echo "install_packages.sh: every case as expected"
