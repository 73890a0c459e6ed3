/*
 * Compresses a byte stream into one zstd frame with a checksum and hands the result to the
 * writable_file below. start() has to succeed before write() or close(), since both use the
 * context and output buffer it sets up. Both then run the same drive() loop, which empties that
 * buffer into the file below after each compressor call. The first failure is kept in `failure`
 * and returned by later calls.
 */
#include "codecs/zstd_writer.h"

#include <zstd.h>
#include <zstd_errors.h>

#include <new>

#include "codecs/codec_error.h"

struct zstd_writer::context {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  std::unique_ptr<char[]> out;
  std::size_t out_capacity = ZSTD_CStreamOutSize();
  ~context() { ZSTD_freeCCtx(cctx); }
};

// Defined here, where context is a complete type, because the unique_ptr member has to delete it.
zstd_writer::zstd_writer() = default;
zstd_writer::~zstd_writer() = default;

bool zstd_writer::start(writable_file& below, int level, unsigned threads) {
  raw = &below;
  c.reset(new (std::nothrow) context);
  if (c == nullptr || c->cctx == nullptr) return false;
  c->out.reset(new (std::nothrow) char[c->out_capacity]);
  if (c->out == nullptr) return false;
  ZSTD_CCtx_setParameter(c->cctx, ZSTD_c_compressionLevel, level);
  ZSTD_CCtx_setParameter(c->cctx, ZSTD_c_checksumFlag, 1);
  // A library built without threads says so; it then compresses here.
  ZSTD_CCtx_setParameter(c->cctx, ZSTD_c_nbWorkers, static_cast<int>(threads));
  return true;
}

namespace {

// Feeds `in` to the compressor with `mode` and writes all that comes out;
// for ZSTD_e_end, until the frame is complete.
io_result drive(ZSTD_CCtx* cctx, char* out, std::size_t capacity, writable_file& raw, ZSTD_inBuffer& in,
                ZSTD_EndDirective mode) {
  for (;;) {
    ZSTD_outBuffer put{out, capacity, 0};
    std::size_t left = ZSTD_compressStream2(cctx, &put, &in, mode);
    if (ZSTD_isError(left))
      return io_failed(codec_error(codec_failure::zstd_compression, ZSTD_getErrorCode(left)));
    if (put.pos > 0)
      if (io_result w = write_fully(raw, out, put.pos); w.code == io_code::failed) return w;
    // With ZSTD_e_continue the work is done once the input is taken, though the compressor may
    // still hold some of it; with ZSTD_e_end a nonzero result means output is still waiting.
    bool finished = mode == ZSTD_e_end ? left == 0 : in.pos == in.size;
    if (finished) return io_ok(0);
  }
}

}  // namespace

io_result zstd_writer::write(const char* buf, std::size_t n) {
  if (failure.code == io_code::failed) return failure;
  ZSTD_inBuffer in{buf, n, 0};
  io_result r = drive(c->cctx, c->out.get(), c->out_capacity, *raw, in, ZSTD_e_continue);
  if (r.code == io_code::failed) return failure = r;
  return io_ok(n);
}

io_result zstd_writer::close() {
  if (failure.code != io_code::failed) {
    ZSTD_inBuffer in{nullptr, 0, 0};
    io_result r = drive(c->cctx, c->out.get(), c->out_capacity, *raw, in, ZSTD_e_end);
    if (r.code == io_code::failed) failure = r;
  }
  // The file below is closed even after a failure, but the earlier failure is the one reported.
  io_result closed = raw->close();
  if (failure.code == io_code::failed) return failure;
  return closed;
}
