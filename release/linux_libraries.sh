#!/usr/bin/env bash
# Builds the libraries of the static Linux binaries that Debian ships no
# static build of (ISA-L, which reads gzip), from Debian's own source
# packages with the project's compilers: static, into OUT/PROCESSOR
# (include, lib). The release links ISA-L into the x86-64 binary only (see
# cmake/codecs.cmake); other processors are built when named, to measure it
# there. A processor built before is used as it is. Needs what
# `install_packages.sh release` installs.
# Usage: release/linux_libraries.sh OUT [PROCESSOR...]   (x86_64 by default; i686, aarch64)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "$1")
shift
processors=("${@:-x86_64}")

todo=()
for processor in "${processors[@]}"; do
  case $processor in
    x86_64 | i686 | aarch64) ;;
    *) echo "linux_libraries.sh: no build for $processor (x86_64, i686, aarch64)" >&2; exit 2 ;;
  esac
  [ -f "$out/$processor/done" ] || todo+=("$processor")
done
[ ${#todo[@]} -gt 0 ] || exit 0

# The libraries, by Debian's name of their source package, in the versions
# of the release itself (bookworm), which later updates leave as they are.
libraries=(libisal)
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
if [ ! -d "$out/sources" ]; then
  rm -rf "$out/sources.new"
  mkdir -p "$out/sources.new"
  (cd "$out/sources.new" && apt-get source -qq "${libraries[@]/%//$suite}" >/dev/null 2>&1) || {
    echo "linux_libraries.sh: apt-get source ${libraries[*]} of $suite failed; bash $src/install_packages.sh" \
      "release installs what it needs" >&2
    exit 1
  }
  mv "$out/sources.new" "$out/sources"
fi

# ISA-L's inflate and the CRC it checks with (its igzip and crc parts), by
# its own Makefile.unx: its assembly on x86-64 (nasm) and aarch64, its
# portable C elsewhere. No debug information, so the library is the same
# wherever it is built.
build_libisal() {  # processor source-folder prefix log
  local processor=$1 dir=$2 prefix=$3 log=$4 how=()
  case $processor in
    x86_64) how=(CC=gcc AR=ar AS=nasm) ;;
    aarch64) how=(arch=aarch64 host_cpu=aarch64 CC=aarch64-linux-gnu-gcc AR=aarch64-linux-gnu-ar) ;;
    i686) how=(arch=noarch CC=i686-linux-gnu-gcc AR=i686-linux-gnu-ar) ;;
  esac
  mkdir -p "$prefix/lib" "$prefix/include/isa-l" "$out/build/$processor-libisal"
  make -C "$dir" -f Makefile.unx -j2 units=igzip "${how[@]}" O="$out/build/$processor-libisal" \
    lib_name="$prefix/lib/libisal.a" lib >"$log" 2>&1 || { cat "$log"; exit 1; }
  cp "$dir"/include/*.h "$prefix/include/isa-l/"
}

for processor in "${todo[@]}"; do
  rm -rf "$out/$processor" "$out/build"
  mkdir -p "$out/build"
  for library in "${libraries[@]}"; do
    "build_$library" "$processor" "$(echo "$out/sources/$library"-*/)" "$out/$processor" \
      "$out/build/$processor-$library.log"
  done
  rm -rf "$out/build"
  touch "$out/$processor/done"
done
echo "Linux libraries for ${todo[*]} in $out: $(cd "$out/sources" && ls -d */ | tr -d / | tr '\n' ' ')"
