#include "codecs/block_codec.h"

std::unique_ptr<block_codec> make_block_codec(compression format, int level) {
  switch (format) {
    case compression::gzip:
      return make_gzip_block_codec(level);
    case compression::zstd:
      return make_zstd_block_codec(level);
    case compression::lz4:
      return make_lz4_block_codec(level);
    case compression::plain:
      break;
  }
  return nullptr;
}
