#!/usr/bin/env bash
# Installs with apt-get what a Debian 12 machine lacks for one purpose:
#   tool     building sqlmend (the README's first command)
#   tests    building it and running its tests (the README's second)
#   release  release/build.sh and its checks: the aarch64 and MinGW
#            compilers, Debian's arm64 libraries, nasm, and Debian's source
#            packages of the libraries built for the static and Windows
#            binaries
#   ci       everything .ci/run does besides (sanitizers, fuzzers, the i686
#            build, wine, bash-completion for the installed .deb's test)
# It says what it installs and every other change it makes to the system:
# an architecture added to dpkg, or a deb-src entry, which is a copy of the
# machine's own apt entries for its distribution with deb-src as their type.
# Usage: install_packages.sh [--check | --list] PURPOSE
#   --check  says what is missing and the command that installs it; changes
#            nothing; status 1 if anything is missing
#   --list   prints the packages of PURPOSE, one a line
# SQLMEND_PACKAGE_LIST names a file read instead of dpkg's list of installed
# packages, in the form `dpkg-query -W -f='${binary:Package} ${db:Status-Status}\n'`
# prints it (the tests use it).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

mode=install
case "${1:-}" in
  --check | --list) mode=${1#--}; shift ;;
esac
purpose=${1:-}
usage="usage: install_packages.sh [--check | --list] tool|tests|release|ci"
[ $# = 1 ] || { echo "$usage" >&2; exit 2; }

codecs=(zlib1g-dev libzstd-dev liblz4-dev libdeflate-dev liblzma-dev libbz2-dev)
tool=(g++ cmake make "${codecs[@]}" libisal-dev)
tests=(libgtest-dev python3 zstd lz4 xz-utils bzip2 postgresql postgresql-server-dev-15 dpkg-dev)
release=(g++-aarch64-linux-gnu g++-mingw-w64-x86-64 g++-mingw-w64-i686 libz-mingw-w64-dev nasm dpkg-dev rpm
  groff-base git zstd lz4 xz-utils bzip2 qemu-user lintian rpmlint cpio unzip "${codecs[@]/%/:arm64}")
ci=(clang libclang-rt-14-dev libbenchmark-dev googletest g++-i686-linux-gnu wine wine64 bash-completion
  "${codecs[@]/%/:i386}")

wanted=()
architectures=()  # foreign ones, for Debian's multiarch libraries
sources=0         # whether Debian's source packages are needed
case "$purpose" in
  tool) wanted=("${tool[@]}") ;;
  tests) wanted=("${tool[@]}" "${tests[@]}") ;;
  release) wanted=("${tool[@]}" "${release[@]}") architectures=(arm64) sources=1 ;;
  ci)
    wanted=("${tool[@]}" "${tests[@]}" "${release[@]}" "${ci[@]}") architectures=(arm64 i386) sources=1
    # 32-bit wine only where this kernel can start 32-bit programs.
    if bash "$here/tests/windows/i386_probe.sh" >/dev/null; then wanted+=(wine32:i386); fi
    ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
# Each package once, in the order given.
mapfile -t wanted < <(printf '%s\n' "${wanted[@]}" | awk '!seen[$0]++')

if [ "$mode" = list ]; then
  printf '%s\n' "${wanted[@]}"
  exit 0
fi

# What is missing. dpkg names a package of the machine's own architecture
# with or without it (zlib1g-dev:amd64 where several architectures have it
# installed), another architecture's always with it.
native=$(dpkg --print-architecture)
installed_list() {
  if [ -n "${SQLMEND_PACKAGE_LIST:-}" ]; then
    cat "$SQLMEND_PACKAGE_LIST"
  else
    dpkg-query -W -f='${binary:Package} ${db:Status-Status}\n'
  fi
}
declare -A installed=()
while read -r name status; do
  [ "$status" = installed ] || continue
  [[ $name == *:* ]] || name=$name:$native
  installed[$name]=1
done < <(installed_list)
missing=()
for pkg in "${wanted[@]}"; do
  qualified=$pkg
  [[ $qualified == *:* ]] || qualified=$pkg:$native
  [ -n "${installed[$qualified]:-}" ] || missing+=("$pkg")
done
missing_architectures=()
foreign=$(dpkg --print-foreign-architectures)
for arch in "${architectures[@]}"; do
  grep -qx "$arch" <<<"$foreign" || missing_architectures+=("$arch")
done
# apt-get source needs a deb-src entry and its index.
missing_sources=0
[ $sources = 0 ] || apt-get source --print-uris -qq libisal >/dev/null 2>&1 || missing_sources=1

if [ ${#missing[@]} = 0 ] && [ ${#missing_architectures[@]} = 0 ] && [ $missing_sources = 0 ]; then
  echo "install_packages.sh: nothing missing for $purpose"
  exit 0
fi

what=()
[ ${#missing[@]} = 0 ] || what+=("packages: ${missing[*]}")
[ ${#missing_architectures[@]} = 0 ] || what+=("architectures in dpkg: ${missing_architectures[*]}")
[ $missing_sources = 0 ] || what+=("Debian's source packages (apt-get source finds no libisal)")
if [ "$mode" = check ]; then
  echo "missing for $purpose:"
  printf '  %s\n' "${what[@]}"
  echo "install them with: bash $(realpath --relative-to="$PWD" "$here/install_packages.sh") $purpose"
  exit 1
fi

# The changes below need root: sudo where this is not it.
as_root() {
  if [ "$(id -u)" = 0 ]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "install_packages.sh: needs root (or sudo) to run: $*" >&2
    exit 1
  fi
}

echo "install_packages.sh: installing for $purpose:"
printf '  %s\n' "${what[@]}"
for arch in "${missing_architectures[@]}"; do
  echo "adding the $arch architecture to dpkg (dpkg --add-architecture $arch)"
  as_root dpkg --add-architecture "$arch"
done

# The machine's own entries for its distribution (its release's suites,
# bookworm and bookworm-*, not other vendors'), with deb-src as their type:
# one-line entries from sources.list and *.list, deb822 stanzas from
# *.sources.
deb_src_copies() {  # one-line|deb822
  local codename files=()
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || return 0
  if [ "$1" = one-line ]; then
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do [ -f "$f" ] && files+=("$f"); done
    [ ${#files[@]} = 0 ] || awk -v c="$codename" '
      $1 == "deb" {
        rest = substr($0, index($0, "deb") + 3)
        opts = ""
        if (rest ~ /^[ \t]*\[/) { opts = substr(rest, 1, index(rest, "]")); rest = substr(rest, index(rest, "]") + 1) }
        split(rest, f, /[ \t]+/); suite = (f[1] == "" ? f[3] : f[2])
        if (suite == c || index(suite, c "-") == 1) print "deb-src" opts rest
      }' "${files[@]}"
  else
    for f in /etc/apt/sources.list.d/*.sources; do [ -f "$f" ] && files+=("$f"); done
    [ ${#files[@]} = 0 ] || awk -v c="$codename" '
      BEGIN { RS = ""; ORS = "\n\n" }
      {
        n = split($0, line, "\n"); types = ""; suites = ""; enabled = "yes"
        for (i = 1; i <= n; i++) {
          if (tolower(line[i]) ~ /^types:/) types = " " substr(line[i], 7) " "
          if (tolower(line[i]) ~ /^suites:/) suites = " " substr(line[i], 8) " "
          if (tolower(line[i]) ~ /^enabled:/) enabled = tolower(substr(line[i], 9))
        }
        gsub(/[ \t]+/, " ", types); gsub(/[ \t]+/, " ", suites); gsub(/[ \t]/, "", enabled)
        if (types !~ / deb / || enabled == "no") next
        if (suites !~ (" " c "( |-)")) next
        out = ""
        for (i = 1; i <= n; i++) {
          if (tolower(line[i]) ~ /^types:/) line[i] = "Types: deb-src"
          out = out line[i] "\n"
        }
        printf "%s\n", out
      }' "${files[@]}"
  fi
}
has_deb_src_entry() {
  grep -qsE '^[[:space:]]*deb-src[[:space:]]|^Types:.*deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
    /etc/apt/sources.list.d/*.sources
}
if [ $missing_sources = 1 ] && ! has_deb_src_entry; then
  for form in one-line deb822; do
    copy=$(deb_src_copies $form)
    [ -n "$copy" ] || continue
    file=/etc/apt/sources.list.d/sqlmend-deb-src.list
    [ $form = one-line ] || file=/etc/apt/sources.list.d/sqlmend-deb-src.sources
    echo "adding a deb-src entry for Debian's source packages, a copy of this machine's own entries: $file"
    sed 's/^/  | /' <<<"$copy"
    as_root tee "$file" >/dev/null <<<"$copy"
  done
fi

as_root apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ $missing_sources = 1 ] && ! apt-get source --print-uris -qq libisal >/dev/null 2>&1; then
  echo "install_packages.sh: apt-get source still finds no libisal: no deb-src entry could be made from" \
    "this machine's apt sources; add one for its distribution" >&2
  exit 1
fi
echo "install_packages.sh: $purpose has what it needs"
