#!/usr/bin/env bash
# Whether this machine can start 32-bit x86 programs: some kernels cannot
# (no IA-32 emulation), and there 32-bit wine fails for every program.
# Starts a tiny static i686 program, made here byte by byte so that no
# compiler is needed: an ELF header, one program header and three
# instructions that call exit(0). Exits 0 if it ran; otherwise says why on
# standard output and exits 1. SQLMEND_NO_I386=1 answers "cannot" without
# trying, to show that path on a machine that can.
set -u
if [ -n "${SQLMEND_NO_I386:-}" ]; then
  echo "32-bit x86 programs are taken as unable to run (SQLMEND_NO_I386 is set)"
  exit 1
fi
probe=$(mktemp)
trap 'rm -f "$probe"' EXIT
# ELF header: 32-bit, little-endian, executable, i386, entry 0x08048054,
# program headers at 52; one PT_LOAD of the whole file at 0x08048000, r-x;
# code: mov eax, 1; mov ebx, 0; int 0x80.
printf '\177ELF\001\001\001\000\000\000\000\000\000\000\000\000' >"$probe"
printf '\002\000\003\000\001\000\000\000\124\200\004\010\064\000\000\000' >>"$probe"
printf '\000\000\000\000\000\000\000\000\064\000\040\000\001\000\000\000' >>"$probe"
printf '\000\000\000\000\001\000\000\000\000\000\000\000\000\200\004\010' >>"$probe"
printf '\000\200\004\010\140\000\000\000\140\000\000\000\005\000\000\000' >>"$probe"
printf '\000\020\000\000\270\001\000\000\000\273\000\000\000\000\315\200' >>"$probe"
chmod +x "$probe"
if why=$("$probe" 2>&1); then
  exit 0
fi
echo "this kernel cannot start 32-bit x86 programs (${why##*: })"
exit 1
