# The compression libraries, from Debian's packages (their :i386 and :arm64
# versions for the cross-builds), or for Windows built with the project's
# toolchain from Debian's sources (release/windows_libraries.sh).
#
# The library behind each format:
#   gzip, reading: ISA-L on x86-64, zlib elsewhere (below); the choice is
#                  made in src/codecs/gzip_decoder.cpp
#   gzip, writing: libdeflate (whole blocks, about twice zlib's speed)
#   zstd: libzstd, a frame per block on every core (Debian's static libzstd
#         has no threads of its own); lz4: liblz4's frame format
#   xz: liblzma; bzip2: libbz2 (read only)
# bench/codec_choice.cpp measures the candidates against each other.
# Static libraries: a run of a plain backup then touches no page of them,
# and its memory stays what it was without them; the binaries that ship
# alone (tarballs, .rpm, zips) need them so anyway. The .deb links Debian's
# shared libraries, as Debian's policy wants, and depends on their packages.
option(SQLMEND_SHARED_LIBRARIES "Link the compression libraries as shared libraries (the .deb)" OFF)
set(sqlmend_saved_suffixes ${CMAKE_FIND_LIBRARY_SUFFIXES})
if(NOT SQLMEND_SHARED_LIBRARIES)
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
endif()

find_package(Threads REQUIRED)
find_path(SQLMEND_ZSTD_INCLUDE zstd.h REQUIRED)
find_library(SQLMEND_ZSTD_LIBRARY zstd REQUIRED)
find_path(SQLMEND_LZ4_INCLUDE lz4frame.h REQUIRED)
find_library(SQLMEND_LZ4_LIBRARY lz4 REQUIRED)
find_path(SQLMEND_DEFLATE_INCLUDE libdeflate.h REQUIRED)
find_library(SQLMEND_DEFLATE_LIBRARY deflate REQUIRED)
find_path(SQLMEND_ZLIB_INCLUDE zlib.h REQUIRED)
find_library(SQLMEND_ZLIB_LIBRARY z REQUIRED)
find_path(SQLMEND_LZMA_INCLUDE lzma.h REQUIRED)
find_library(SQLMEND_LZMA_LIBRARY lzma REQUIRED)
find_path(SQLMEND_BZIP2_INCLUDE bzlib.h REQUIRED)
find_library(SQLMEND_BZIP2_LIBRARY bz2 REQUIRED)
set(CMAKE_FIND_LIBRARY_SUFFIXES ${sqlmend_saved_suffixes})

add_library(sqlmend_codec_libraries INTERFACE)
target_include_directories(sqlmend_codec_libraries SYSTEM INTERFACE
  ${SQLMEND_ZSTD_INCLUDE} ${SQLMEND_LZ4_INCLUDE} ${SQLMEND_DEFLATE_INCLUDE} ${SQLMEND_ZLIB_INCLUDE}
  ${SQLMEND_LZMA_INCLUDE} ${SQLMEND_BZIP2_INCLUDE})
target_link_libraries(sqlmend_codec_libraries INTERFACE
  ${SQLMEND_ZSTD_LIBRARY} ${SQLMEND_LZ4_LIBRARY} ${SQLMEND_DEFLATE_LIBRARY} ${SQLMEND_ZLIB_LIBRARY}
  ${SQLMEND_LZMA_LIBRARY} ${SQLMEND_BZIP2_LIBRARY} Threads::Threads)
# On Windows liblzma's header marks its functions as imported from a DLL
# unless told that the library is static, and libbz2's declares pointers to
# load them from a DLL unless told BZ_EXPORT (with which its static library
# is built); it brings in windows.h, whose min and max macros are left out.
if(WIN32)
  target_compile_definitions(sqlmend_codec_libraries INTERFACE LZMA_API_STATIC BZ_EXPORT NOMINMAX)
endif()

# Reading gzip: ISA-L where it measures faster than zlib (bench/codec_choice,
# one thread, the first 64 MiB of the backup of bench/compressed.sh, five
# runs; ISA-L built by release/linux_libraries.sh for each processor):
#   x86-64: its assembly, 0.34 to 0.44 of zlib's time (0.43 to 0.48 of it
#     under wine, for Windows)
#   i686: only its portable C, 1.7 to 2.2 times zlib's time under qemu-i386
#     (1.9 times natively, built so on x86-64): zlib
#   aarch64: its assembly, 1.5 to 2.1 times zlib's time under qemu-aarch64,
#     the only aarch64 here (and reported 30% slower than zlib on a
#     Cortex-A53): zlib
# The dynamic build loads Debian's shared library when a gzip backup is read,
# where it is installed (SQLMEND_WITH_ISAL): Debian ships no static one. The
# static and Windows builds link the static library that
# release/linux_libraries.sh and release/windows_libraries.sh build from
# Debian's sources, and call it directly (SQLMEND_ISAL_LINKED); on other
# processors it is found there only for bench/codec_choice.
set(SQLMEND_LINUX_LIBRARIES "" CACHE PATH
  "Where release/linux_libraries.sh built ISA-L for the static Linux binaries")
option(SQLMEND_GZIP_WITH_ZLIB "Read gzip with zlib even where ISA-L could be used" OFF)
find_path(SQLMEND_ISAL_INCLUDE isa-l/igzip_lib.h)
set(sqlmend_gzip_reader "zlib")
if(SQLMEND_STATIC OR CMAKE_CROSSCOMPILING)
  set(isal_from SQLMEND_LINUX_LIBRARIES)
  set(isal_script release/linux_libraries.sh)
  if(WIN32)
    set(isal_from SQLMEND_WINDOWS_LIBRARIES)
    set(isal_script release/windows_libraries.sh)
  endif()
  set(isal_dir ${${isal_from}}/${CMAKE_SYSTEM_PROCESSOR})
  find_path(SQLMEND_ISAL_STATIC_INCLUDE isa-l/igzip_lib.h PATHS ${isal_dir}/include
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  find_library(SQLMEND_ISAL_STATIC_LIBRARY libisal.a PATHS ${isal_dir}/lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64" AND NOT SQLMEND_GZIP_WITH_ZLIB)
    if(SQLMEND_ISAL_STATIC_INCLUDE AND SQLMEND_ISAL_STATIC_LIBRARY)
      target_include_directories(sqlmend_codec_libraries SYSTEM INTERFACE ${SQLMEND_ISAL_STATIC_INCLUDE})
      target_compile_definitions(sqlmend_codec_libraries INTERFACE SQLMEND_WITH_ISAL SQLMEND_ISAL_LINKED)
      target_link_libraries(sqlmend_codec_libraries INTERFACE ${SQLMEND_ISAL_STATIC_LIBRARY})
      set(SQLMEND_ISAL_LINKED ON)
      set(sqlmend_gzip_reader "ISA-L, linked in (${SQLMEND_ISAL_STATIC_LIBRARY})")
    else()
      set(sqlmend_gzip_reader "zlib: ${isal_from} names no folder where ${isal_script} built ISA-L")
    endif()
  endif()
elseif(SQLMEND_ISAL_INCLUDE AND NOT SQLMEND_GZIP_WITH_ZLIB)
  target_include_directories(sqlmend_codec_libraries SYSTEM INTERFACE ${SQLMEND_ISAL_INCLUDE})
  target_compile_definitions(sqlmend_codec_libraries INTERFACE SQLMEND_WITH_ISAL)
  target_link_libraries(sqlmend_codec_libraries INTERFACE ${CMAKE_DL_LIBS})
  set(sqlmend_gzip_reader "ISA-L where libisal.so.2 is installed, else zlib")
endif()
message(STATUS "gzip is read with ${sqlmend_gzip_reader}")

set(sqlmend_codec_sources
  src/codecs/block_compressor.cpp
  src/codecs/block_codec.cpp
  src/codecs/bzip2_block_finder.cpp
  src/codecs/bzip2_decoder.cpp
  src/codecs/bzip2_parallel_decoder.cpp
  src/codecs/codec_error.cpp
  src/codecs/decoding_reader.cpp
  src/codecs/format.cpp
  src/codecs/gzip_block_codec.cpp
  src/codecs/gzip_decoder.cpp
  src/codecs/lz4_block_codec.cpp
  src/codecs/lz4_decoder.cpp
  src/codecs/xz_decoder.cpp
  src/codecs/zstd_block_codec.cpp
  src/codecs/zstd_decoder.cpp
)

# The licences of the libraries linked in go with the project's own into the
# LICENSE that ships, taken from Debian's copyright files of their packages.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE sqlmend_license_text)
if(NOT SQLMEND_SHARED_LIBRARIES)
  string(APPEND sqlmend_license_text "
The programs are linked with the libraries below. Their licences follow, as
Debian ships them with its packages of them (the Windows builds are made
from the same Debian sources).
")
  set(libraries zstd:libzstd1 lz4:liblz4-1 libdeflate:libdeflate0 zlib:zlib1g liblzma:liblzma5 bzip2:libbz2-1.0)
  if(SQLMEND_ISAL_LINKED)
    list(APPEND libraries ISA-L:libisal2)
  endif()
  foreach(library ${libraries})
    string(REPLACE ":" ";" parts ${library})
    list(GET parts 0 name)
    list(GET parts 1 package)
    set(copyright /usr/share/doc/${package}/copyright)
    if(NOT EXISTS ${copyright})
      message(FATAL_ERROR "${copyright} is missing: the licence of ${name} (apt-get install ${package})")
    endif()
    file(READ ${copyright} text)
    string(APPEND sqlmend_license_text "\n==== ${name} (Debian package ${package}) ====\n\n${text}")
  endforeach()
endif()
file(WRITE ${PROJECT_BINARY_DIR}/LICENSE "${sqlmend_license_text}")
