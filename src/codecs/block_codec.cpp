/*
 * Hands the level to the format's writer row; no writer yields null.
 */
#include "codecs/block_codec.h"

std::unique_ptr<block_codec> make_block_codec(compression format, int level) {
  const format_row* row = row_of(format);
  return row != nullptr && row->writer ? row->writer->make_codec(level) : nullptr;
}
