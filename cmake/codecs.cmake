# The compression libraries, from Debian's packages (their :i386 and :arm64
# versions for the cross-builds), or for Windows built with the project's
# toolchain from Debian's sources (release/windows_libraries.sh).
#
# The library behind each format:
#   gzip, reading: ISA-L where its shared library can be loaded (x86-64 and
#                  aarch64; Debian ships no static one), else zlib; the
#                  choice is made in src/codecs/gzip_decoder.cpp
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

# ISA-L is loaded when it is needed, which a static binary cannot do.
find_path(SQLMEND_ISAL_INCLUDE isa-l/igzip_lib.h)
option(SQLMEND_GZIP_WITH_ZLIB "Read gzip with zlib even where ISA-L could be loaded" OFF)
if(SQLMEND_ISAL_INCLUDE AND NOT WIN32 AND NOT SQLMEND_STATIC AND NOT CMAKE_CROSSCOMPILING
   AND NOT SQLMEND_GZIP_WITH_ZLIB)
  target_include_directories(sqlmend_codec_libraries SYSTEM INTERFACE ${SQLMEND_ISAL_INCLUDE})
  target_compile_definitions(sqlmend_codec_libraries INTERFACE SQLMEND_WITH_ISAL)
  target_link_libraries(sqlmend_codec_libraries INTERFACE ${CMAKE_DL_LIBS})
  message(STATUS "gzip is read with ISA-L where libisal.so.2 is installed, else with zlib")
else()
  message(STATUS "gzip is read with zlib")
endif()

set(sqlmend_codec_sources
  src/codecs/block_compressor.cpp
  src/codecs/block_codec.cpp
  src/codecs/bzip2_decoder.cpp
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
  foreach(library zstd:libzstd1 lz4:liblz4-1 libdeflate:libdeflate0 zlib:zlib1g liblzma:liblzma5 bzip2:libbz2-1.0)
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
