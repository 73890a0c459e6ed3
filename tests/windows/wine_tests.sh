#!/usr/bin/env bash
# Runs the binary tests against one Windows executable under wine, started
# with the loader of its own word size: Debian's `wine` prefers the 32-bit
# loader once 32-bit wine is installed, and on a kernel that cannot start
# 32-bit programs that fails for every executable. The 32-bit executable is
# tested only where 32-bit programs can run; elsewhere its tests are skipped
# (exit 77) with the reason.
# Usage: wine_tests.sh EXE TESTS_BINARY GTEST_FILTER
# SQLMEND_WINE64 and SQLMEND_WINE32 name other loaders than Debian's.
set -euo pipefail
exe=$1 tests=$2 filter=$3
here=$(cd "$(dirname "$0")" && pwd)

# The machine field of the PE header: 0x8664 for x86-64, 0x14c for x86.
pe_offset=$(od -An -tu4 -j60 -N4 "$exe" | tr -d ' ')
machine=$(od -An -tx2 -j$((pe_offset + 4)) -N2 "$exe" | tr -d ' ')
case $machine in
  8664) loader=${SQLMEND_WINE64:-/usr/lib/wine/wine64} ;;
  014c)
    if ! why=$(bash "$here/i386_probe.sh"); then
      echo "SKIPPED: $why, so 32-bit wine cannot run $exe"
      exit 77
    fi
    loader=${SQLMEND_WINE32:-/usr/lib/wine/wine}
    ;;
  *) echo "$exe: not a Windows executable for x86 or x86-64 (machine $machine)"; exit 1 ;;
esac
[ -x "$loader" ] || loader=$(command -v "$(basename "$loader")") ||
  { echo "no wine loader $loader (Debian: apt-get install wine64, or wine32:i386)"; exit 1; }

# Wine's own diagnostics would mix with what the tests read on standard error.
export WINEDEBUG=${WINEDEBUG:--all}
export WINELOADER=$loader SQLMEND_BINARY=$exe SQLMEND_RUNNER=$loader SQLMEND_TARGET=windows LANG=C.UTF-8
exec "$tests" --gtest_filter="$filter"
