# The compression libraries, from Debian's packages (their :i386 and :arm64
# versions for the cross-builds), or for Windows built with the project's
# toolchain from Debian's sources (release/windows_libraries.sh). Static
# builds take the static libraries.
#
# The library behind each format is chosen here, once:
#   gzip, reading: ISA-L where it can be linked (x86-64 and aarch64; Debian
#                  ships it as a shared library only), else zlib
#   gzip, writing: libdeflate (whole blocks, about twice zlib's speed)
#   zstd: libzstd, with its own worker threads; lz4: liblz4's frame format
# bench/codec_choice.cpp measures the candidates against each other.
if(SQLMEND_STATIC OR CMAKE_CROSSCOMPILING)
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
find_path(SQLMEND_ISAL_INCLUDE isa-l/igzip_lib.h)
find_library(SQLMEND_ISAL_LIBRARY isal)

add_library(sqlmend_codec_libraries INTERFACE)
target_include_directories(sqlmend_codec_libraries SYSTEM INTERFACE
  ${SQLMEND_ZSTD_INCLUDE} ${SQLMEND_LZ4_INCLUDE} ${SQLMEND_DEFLATE_INCLUDE} ${SQLMEND_ZLIB_INCLUDE})
target_link_libraries(sqlmend_codec_libraries INTERFACE
  ${SQLMEND_ZSTD_LIBRARY} ${SQLMEND_LZ4_LIBRARY} ${SQLMEND_DEFLATE_LIBRARY} Threads::Threads)

option(SQLMEND_GZIP_WITH_ZLIB "Read gzip with zlib even where ISA-L is there" OFF)
if(SQLMEND_ISAL_INCLUDE AND SQLMEND_ISAL_LIBRARY AND NOT SQLMEND_GZIP_WITH_ZLIB)
  set(SQLMEND_GZIP_DECODER isal)
  target_include_directories(sqlmend_codec_libraries SYSTEM INTERFACE ${SQLMEND_ISAL_INCLUDE})
  target_link_libraries(sqlmend_codec_libraries INTERFACE ${SQLMEND_ISAL_LIBRARY})
else()
  set(SQLMEND_GZIP_DECODER zlib)
  target_link_libraries(sqlmend_codec_libraries INTERFACE ${SQLMEND_ZLIB_LIBRARY})
endif()
message(STATUS "gzip is read with ${SQLMEND_GZIP_DECODER}")

set(sqlmend_codec_sources
  src/codecs/block_compressor.cpp
  src/codecs/codec_error.cpp
  src/codecs/compressing_writer.cpp
  src/codecs/decoding_reader.cpp
  src/codecs/format.cpp
  src/codecs/gzip_block_codec.cpp
  src/codecs/gzip_decoder_${SQLMEND_GZIP_DECODER}.cpp
  src/codecs/lz4_block_codec.cpp
  src/codecs/lz4_decoder.cpp
  src/codecs/zstd_decoder.cpp
  src/codecs/zstd_writer.cpp
)
