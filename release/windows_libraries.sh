#!/usr/bin/env bash
# Builds the compression libraries of the Windows executables, which Debian
# has no MinGW build of (zstd, lz4, libdeflate, liblzma, libbz2, and ISA-L
# for the 64-bit one; zlib comes from Debian's libz-mingw-w64-dev), from
# Debian's own source packages with the project's MinGW-w64 toolchain:
# static, into OUT/x86_64 and OUT/i686 (include, lib). A folder built before is used as it is. Needs
# what `install_packages.sh release` installs (Debian's source packages
# among it).
# Usage: release/windows_libraries.sh OUT
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "$1")
[ -f "$out/done" ] && exit 0
rm -rf "$out"
mkdir -p "$out/sources"

# Debian's sources, as apt checks them against the signed archive, of the
# versions in the release itself (bookworm), which later updates leave as
# they are.
sources=(libzstd lz4 libdeflate xz-utils bzip2 libisal)
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
(cd "$out/sources" && apt-get source -qq "${sources[@]/%//$suite}" >/dev/null 2>&1) ||
  { echo "apt-get source failed for ${sources[*]} of $suite; bash $src/install_packages.sh release" \
    "installs what it needs"; exit 1; }

build() {  # arch name source-folder cmake-options...
  local arch=$1 name=$2 dir=$3
  shift 3
  cmake -S "$dir" -B "$out/build/$arch-$name" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$out/$arch" -DBUILD_SHARED_LIBS=OFF "$@" \
    >"$out/build/$arch-$name.log" 2>&1 &&
    cmake --build "$out/build/$arch-$name" -j2 >>"$out/build/$arch-$name.log" 2>&1 &&
    cmake --install "$out/build/$arch-$name" >>"$out/build/$arch-$name.log" 2>&1 ||
    { cat "$out/build/$arch-$name.log"; exit 1; }
}

for arch in x86_64 i686; do
  mkdir -p "$out/build"
  build "$arch" zstd "$(echo "$out"/sources/libzstd-*/build/cmake)" -DZSTD_BUILD_PROGRAMS=OFF \
    -DZSTD_BUILD_TESTS=OFF -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON -DZSTD_MULTITHREAD_SUPPORT=ON \
    -DZSTD_LEGACY_SUPPORT=OFF
  build "$arch" lz4 "$(echo "$out"/sources/lz4-*/build/cmake)" -DBUILD_STATIC_LIBS=ON -DLZ4_BUILD_CLI=OFF \
    -DLZ4_BUILD_LEGACY_LZ4C=OFF
  # libdeflate has a plain Makefile, which names a MinGW static library
  # libdeflatestatic.lib: installed as libdeflate.a, with its header.
  dir=$(echo "$out"/sources/libdeflate-*)
  make -C "$dir" clean >/dev/null 2>&1
  make -C "$dir" -j2 CC="$arch-w64-mingw32-gcc-posix" AR="$arch-w64-mingw32-ar" libdeflatestatic.lib \
    >"$out/build/$arch-libdeflate.log" 2>&1 || { cat "$out/build/$arch-libdeflate.log"; exit 1; }
  cp "$dir/libdeflatestatic.lib" "$out/$arch/lib/libdeflate.a"
  cp "$dir/libdeflate.h" "$out/$arch/include/"
  # liblzma alone, with its own configure, built outside its sources; with
  # its threads (Windows' own), which decode xz -T's blocks on every core.
  mkdir -p "$out/build/$arch-xz"
  (cd "$out/build/$arch-xz" && "$(echo "$out"/sources/xz-utils-*)/configure" --host="$arch-w64-mingw32" \
    CC="$arch-w64-mingw32-gcc-posix" --prefix="$out/$arch" --enable-static --disable-shared \
    --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo --disable-lzma-links --disable-scripts \
    --disable-doc --disable-nls && make -j2 -C src/liblzma && make -C src/liblzma install) \
    >"$out/build/$arch-xz.log" 2>&1 || { cat "$out/build/$arch-xz.log"; exit 1; }
  # libbz2 from its plain Makefile, with BZ_EXPORT: its header declares the
  # functions themselves on Windows only so (else pointers to load from a DLL).
  dir=$(echo "$out"/sources/bzip2-*)
  make -C "$dir" clean >/dev/null 2>&1
  make -C "$dir" -j2 CC="$arch-w64-mingw32-gcc-posix" AR="$arch-w64-mingw32-ar" RANLIB="$arch-w64-mingw32-ranlib" \
    CFLAGS="-O2 -DBZ_EXPORT -D_FILE_OFFSET_BITS=64" libbz2.a >"$out/build/$arch-bzip2.log" 2>&1 ||
    { cat "$out/build/$arch-bzip2.log"; exit 1; }
  cp "$dir/libbz2.a" "$out/$arch/lib/"
  cp "$dir/bzlib.h" "$out/$arch/include/"
  # ISA-L's inflate and CRC by its Makefile.unx, for the 64-bit executable
  # alone: on 32-bit x86 it has only portable C, slower than zlib
  # (cmake/codecs.cmake).
  if [ "$arch" = x86_64 ]; then
    dir=$(echo "$out"/sources/libisal-*)
    mkdir -p "$out/build/$arch-libisal" "$out/$arch/include/isa-l"
    make -C "$dir" -f Makefile.unx -j2 units=igzip arch=mingw CC="$arch-w64-mingw32-gcc-posix" \
      AR="$arch-w64-mingw32-ar" AS=nasm O="$out/build/$arch-libisal" lib_name="$out/$arch/lib/libisal.a" lib \
      >"$out/build/$arch-libisal.log" 2>&1 || { cat "$out/build/$arch-libisal.log"; exit 1; }
    cp "$dir"/include/*.h "$out/$arch/include/isa-l/"
  fi
done
rm -rf "$out/build"
touch "$out/done"
echo "Windows libraries in $out: $(cd "$out/sources" && ls -d */ | tr -d / | tr '\n' ' ')"
