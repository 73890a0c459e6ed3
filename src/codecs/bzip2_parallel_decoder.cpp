// bzip2 on every core: a stream's blocks are found by their magic
// (bzip2_block_finder.h), each block's bits are put into a stream of its
// own ("BZh" and the level, the block moved to start at a byte, the magic
// of the end and the block's CRC as the stream's), and libbz2 decodes
// those on worker threads; their output goes out in order. A magic met by
// chance inside a block cuts it short: the piece before it does not decode
// whole, and is decoded again joined with the next one; a piece is only
// taken once the one before it ended where it starts, so one that starts
// at a false magic gives nothing. The stream's combined CRC is checked
// here, and a stream's end is taken only once every block before it is.
// Where the pieces cannot tell (a piece that fails on its own bits, the
// input's end inside a block), libbz2 reads the bits in order, as the plain
// decoder would, and says why, in the same words. Memory is fixed: a few
// pieces in flight, each at most the largest block bzip2 writes, and at
// most a few MiB of a block's output held; a block that decodes to more
// (long runs of one byte) is decoded again here for the rest.
#include <bzlib.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "codecs/bzip2_block_finder.h"
#include "codecs/codec_error.h"
#include "codecs/frame_decoder.h"
#include "codecs/thread_budget.h"

namespace {

// A block holds at most 900000 bytes before its last stage, each coded in
// at most 20 bits, besides its tables: a piece longer than this is no block.
constexpr std::size_t header_bytes = 4;  // "BZh" and the level
constexpr std::size_t tail_bytes = 11;   // the end's magic and CRC, and the bits to a byte
constexpr std::size_t piece_capacity = (900000 + 1) * 20 / 8 + (64 << 10);
constexpr std::uint64_t most_piece_bits = std::uint64_t{8} * (piece_capacity - header_bytes - tail_bytes);
// A block's output held for the pass: bzip2 takes 900000 bytes a block,
// which runs of four or more of one byte stretch.
constexpr std::size_t standard_block_output = std::size_t{4} << 20;
// What libbz2 takes to decode a block of level 9, and what is spilled.
constexpr std::size_t library_memory = 900000 * 4 + (64 << 10);
constexpr std::size_t spill_size = 64 << 10;

const unsigned char block_magic_bytes[] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
const unsigned char end_magic_bytes[] = {0x17, 0x72, 0x45, 0x38, 0x50, 0x90};

fault corrupt(int code = BZ_DATA_ERROR) { return codec_error(compression::bzip2, codec_failure::corrupt, code); }

// Bits written one after another, the first highest in its byte, as
// bzip2 writes them.
struct bit_writer {
  unsigned char* bytes = nullptr;
  std::size_t size = 0;    // whole bytes
  std::uint32_t held = 0;  // the bits after them, the newest lowest
  unsigned held_bits = 0;  // 0 to 7

  std::uint64_t bits() const { return std::uint64_t{8} * size + held_bits; }

  void put_byte(unsigned char b) {
    held = held << 8 | b;
    bytes[size++] = static_cast<unsigned char>(held >> held_bits);
    held &= (1u << held_bits) - 1;
  }

  void put(std::uint64_t value, unsigned n) {  // n at most 48
    while (n >= 8) {
      n -= 8;
      put_byte(static_cast<unsigned char>(value >> n));
    }
    held = held << n | static_cast<std::uint32_t>(value & ((std::uint64_t{1} << n) - 1));
    held_bits += n;
    if (held_bits >= 8) {
      held_bits -= 8;
      bytes[size++] = static_cast<unsigned char>(held >> held_bits);
      held &= (1u << held_bits) - 1;
    }
  }

  // Keeps the first `keep` bits, at most bits().
  void cut(std::uint64_t keep) {
    const auto byte = static_cast<std::size_t>(keep / 8);
    const auto rest = static_cast<unsigned>(keep % 8);
    if (byte == size) {
      held >>= held_bits - rest;
    } else {
      size = byte;
      held = rest > 0 ? bytes[byte] >> (8 - rest) : 0;
    }
    held_bits = rest;
  }

  // The bits held, into their byte.
  void flush() {
    if (held_bits > 0) bytes[size] = static_cast<unsigned char>(held << (8 - held_bits));
  }

  // `n` bits of another writer's bytes, from bit `from`.
  void put_bits_of(const unsigned char* src, std::uint64_t from, std::uint64_t n) {
    while (n > 0 && from % 8 != 0) {
      put(src[from / 8] >> (7 - from % 8) & 1, 1);
      ++from, --n;
    }
    auto i = static_cast<std::size_t>(from / 8);
    for (; n >= 8; ++i, n -= 8) put_byte(src[i]);
    if (n > 0) put(src[i] >> (8 - n), static_cast<unsigned>(n));
  }
};

std::uint32_t bits_at(const unsigned char* bytes, std::uint64_t from, unsigned n) {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i, ++from) v = v << 1 | (bytes[from / 8] >> (7 - from % 8) & 1);
  return static_cast<std::uint32_t>(v);
}

// Bytes that grow as they are needed, up to a bound: a run takes the memory
// its blocks need, and never more than the bound.
struct growing_bytes {
  std::unique_ptr<unsigned char[]> bytes;
  std::size_t capacity = 0;

  // Room for `n` bytes (at most `most`), the first `keep` kept; false where
  // memory cannot be had.
  bool reserve(std::size_t n, std::size_t keep, std::size_t most) {
    if (n <= capacity) return true;
    const std::size_t grown = std::max(n, std::min(std::max(2 * capacity, std::size_t{64} << 10), most));
    std::unique_ptr<unsigned char[]> more(new (std::nothrow) unsigned char[grown]);
    if (more == nullptr) return false;
    if (keep > 0 && capacity > 0) std::memcpy(more.get(), bytes.get(), std::min(keep, capacity));
    bytes = std::move(more);
    capacity = grown;
    return true;
  }
};

// What libbz2 made of a stream in memory: its output, the first `most`
// bytes kept in `out` (none where it is null), the rest counted.
struct library_run {
  int code;  // BZ_STREAM_END with every byte used; BZ_OK where it wants more; else its error
  std::uint64_t produced;
};

library_run run_library(const unsigned char* in, std::size_t n, growing_bytes* out, std::size_t most,
                        unsigned char* spill) {
  bz_stream s{};
  int rc = BZ2_bzDecompressInit(&s, 0, 0);
  if (rc != BZ_OK) return {rc, 0};
  s.next_in = const_cast<char*>(reinterpret_cast<const char*>(in));
  s.avail_in = static_cast<unsigned>(n);
  std::uint64_t produced = 0;
  const std::size_t out_size = out != nullptr ? most : 0;
  for (;;) {
    const bool kept = produced < out_size;
    if (kept && !out->reserve(static_cast<std::size_t>(produced) + 1, static_cast<std::size_t>(produced), most)) {
      rc = BZ_MEM_ERROR;
      break;
    }
    const std::size_t room =
        kept ? std::min<std::size_t>(out->capacity - static_cast<std::size_t>(produced), UINT_MAX) : spill_size;
    s.next_out = reinterpret_cast<char*>(kept ? out->bytes.get() + produced : spill);
    s.avail_out = static_cast<unsigned>(room);
    const unsigned in_before = s.avail_in;
    rc = BZ2_bzDecompress(&s);
    produced += room - s.avail_out;
    if (rc == BZ_STREAM_END) {
      if (s.avail_in != 0) rc = BZ_DATA_ERROR;
      break;
    }
    if (rc != BZ_OK) break;
    // Out of input: it wants more than there is.
    if (s.avail_in == 0 && s.avail_out != 0) break;
    if (s.avail_in == in_before && s.avail_out == room) break;
  }
  BZ2_bzDecompressEnd(&s);
  return {rc, produced};
}

struct bzip2_parallel_decoder : frame_decoder {
  enum class job_state { free, filling, queued, working, done };
  // A piece of the stream, from one magic to the next, as a stream of its own.
  struct job {
    growing_bytes in;  // "BZh" and the level, the piece, once whole the end's magic and CRC
    growing_bytes out;
    bit_writer piece;                     // over `in`
    std::uint64_t piece_start = 0;        // in the finder's bits
    bool at_end_magic = false;            // it starts with the end's magic
    std::size_t in_size = 0;              // once whole
    library_run result{BZ_OK, 0};
    std::size_t delivered = 0;
    job_state state = job_state::free;

    std::uint64_t bits() const { return piece.bits() - 8 * header_bytes; }
    std::uint32_t crc() const { return bits_at(in.bytes.get(), 8 * header_bytes + 48, 32); }
  };

  // Where the stream is, as its bytes come.
  enum class phase { header, first_magic, blocks, end_crc, end_held, too_long };

  std::size_t block_output = standard_block_output;
  std::vector<job> jobs;  // a ring: filled, decoded and delivered in turn
  std::size_t writing = 0, filling = 0, complete = 0;  // complete: pieces from `writing` up to `filling`
  bool filling_open = false;
  std::vector<std::thread> workers;
  std::mutex lock;
  std::condition_variable changed;
  std::uint64_t finished = 0, finished_seen = 0;  // pieces the workers decoded
  bool stopping = false;

  phase at = phase::header;
  unsigned header_seen = 0, magic_seen = 0;
  unsigned char level = '9';
  bzip2_block_finder finder;
  std::optional<bzip2_magic_hit> next_start;  // a piece to open, with the bits of its byte after the magic
  unsigned char next_start_byte = 0;
  std::uint32_t combined = 0;  // the blocks' CRCs so far
  bool stream_ended = false;
  fault failure;
  bool progressed = false;

  // A block whose output is larger than block_output: decoded again here.
  std::optional<bz_stream> again;
  std::uint64_t again_skip = 0;
  bool again_cut = false;  // of what is left at the input's end: it ends wanting more
  std::unique_ptr<unsigned char[]> spill;

  ~bzip2_parallel_decoder() override {
    {
      std::lock_guard<std::mutex> held(lock);
      stopping = true;
    }
    changed.notify_all();
    for (std::thread& t : workers)
      if (t.joinable()) t.join();
    if (again) BZ2_bzDecompressEnd(&*again);
  }

  // Workers on up to `threads` threads, as many as start; false where
  // memory or not one thread can be had.
  bool start(unsigned threads, thread_starter start_thread) {
    spill.reset(new (std::nothrow) unsigned char[spill_size]);
    if (spill == nullptr) return false;
    // Room first, so that no thread started is lost to a growing vector.
    workers.reserve(threads);
    try {
      while (workers.size() < threads) workers.push_back(start_thread([this] { work(); }));
    } catch (const std::system_error&) {
      // A system out of threads: those that started decode alone.
    }
    if (workers.empty()) return false;
    // Pieces in flight for the workers there are. None is queued yet, and
    // the workers look at the ring only under the lock.
    std::lock_guard<std::mutex> held(lock);
    jobs.resize(2 * workers.size() + 2);
    return true;
  }

  void work() {
    std::unique_ptr<unsigned char[]> own_spill(new (std::nothrow) unsigned char[spill_size]);
    for (;;) {
      job* j = nullptr;
      {
        std::unique_lock<std::mutex> held(lock);
        changed.wait(held, [&] {
          if (stopping) return true;
          // The oldest first: it is the one the pass waits for.
          for (std::size_t k = 0; k < jobs.size() && j == nullptr; ++k) {
            job& candidate = jobs[(writing + k) % jobs.size()];
            if (candidate.state == job_state::queued) j = &candidate;
          }
          return j != nullptr;
        });
        if (j == nullptr) return;
        j->state = job_state::working;
      }
      library_run r = own_spill != nullptr
                          ? run_library(j->in.bytes.get(), j->in_size, &j->out, block_output, own_spill.get())
                          : library_run{BZ_MEM_ERROR, 0};
      {
        std::lock_guard<std::mutex> held(lock);
        j->result = r;
        j->state = job_state::done;
        ++finished;
      }
      changed.notify_all();
    }
  }

  // Waits until a worker has decoded another piece.
  void wait_for_worker() {
    std::unique_lock<std::mutex> held(lock);
    changed.wait(held, [&] { return finished != finished_seen; });
    finished_seen = finished;
  }

  bool in_flight() {
    std::lock_guard<std::mutex> held(lock);
    for (const job& j : jobs)
      if (j.state == job_state::queued || j.state == job_state::working) return true;
    return false;
  }

  job_state state_of(job& j) {
    std::lock_guard<std::mutex> held(lock);
    return j.state;
  }

  // -- The pieces, as the stream's bytes come.

  // Room in a piece for `more` bytes and its end; false, and the failure,
  // where memory cannot be had.
  bool room(job& j, std::size_t more) {
    if (!j.in.reserve(j.piece.size + more + tail_bytes + 1, j.piece.size + 1, piece_capacity)) {
      failure = codec_error(compression::bzip2, codec_failure::no_memory);
      return false;
    }
    j.piece.bytes = j.in.bytes.get();
    return true;
  }

  // Opens the next piece where its job is free; false where none is.
  bool open_filling() {
    if (filling_open) return true;
    job& j = jobs[filling];
    if (state_of(j) != job_state::free) return false;
    if (!room(j, header_bytes + 8)) return false;
    j.piece.size = 0;
    j.piece.held = 0;
    j.piece.held_bits = 0;
    for (unsigned char c : {'B', 'Z', 'h'}) j.piece.put_byte(c);
    j.piece.put_byte(level);
    j.at_end_magic = false;
    j.delivered = 0;
    j.piece_start = finder.seen;
    if (next_start) {
      // The magic found in the last piece's last byte, and the bits after it.
      j.piece_start = next_start->at;
      j.at_end_magic = next_start->end;
      j.piece.put(next_start->end ? bzip2_end_magic : bzip2_block_magic, 48);
      const unsigned after = static_cast<unsigned>(finder.seen - (next_start->at + 48));
      j.piece.put(next_start_byte & ((1u << after) - 1), after);
      next_start.reset();
    }
    {
      std::lock_guard<std::mutex> held(lock);
      j.state = job_state::filling;
    }
    filling_open = true;
    return true;
  }

  // The filling piece, cut at `bits`, whole: to the workers.
  void hand_on(std::uint64_t bits) {
    job& j = jobs[filling];
    close_piece(j, bits);
    {
      std::lock_guard<std::mutex> held(lock);
      j.state = job_state::queued;
    }
    changed.notify_all();
    filling = (filling + 1) % jobs.size();
    ++complete;
    filling_open = false;
  }

  // Ends a piece of `bits` bits as a stream of its own.
  static void close_piece(job& j, std::uint64_t bits) {
    j.piece.flush();
    const std::uint32_t crc = j.crc();
    j.piece.cut(8 * header_bytes + bits);
    j.piece.put(bzip2_end_magic, 48);
    j.piece.put(crc, 32);
    j.piece.flush();
    j.in_size = j.piece.size + (j.piece.held_bits > 0 ? 1 : 0);
    j.piece.cut(8 * header_bytes + bits);
  }

  // Takes bytes of the stream; fewer than given where the pieces in
  // flight must be delivered first, or where the stream's end is met.
  std::size_t consume(const unsigned char* in, std::size_t n) {
    std::size_t i = 0;
    while (i < n && !failure) {
      switch (at) {
        case phase::header: {
          // As libbz2 checks it, a byte at a time.
          const unsigned char c = in[i];
          const bool right = header_seen < 3 ? c == "BZh"[header_seen] : c >= '1' && c <= '9';
          if (!right) {
            failure = corrupt(BZ_DATA_ERROR_MAGIC);
            return i;
          }
          if (header_seen == 3) level = c;
          ++i;
          if (++header_seen == header_bytes) {
            at = phase::first_magic;
            magic_seen = 0;
            finder = bzip2_block_finder{};
            finder.earliest = 48;
          }
          break;
        }
        case phase::first_magic: {
          if (!open_filling()) return i;
          const unsigned char c = in[i];
          jobs[filling].at_end_magic = magic_seen == 0 ? c == end_magic_bytes[0] : jobs[filling].at_end_magic;
          const unsigned char* want = jobs[filling].at_end_magic ? end_magic_bytes : block_magic_bytes;
          if (c != want[magic_seen]) {
            failure = corrupt();
            return i;
          }
          std::optional<bzip2_magic_hit> none;
          finder.scan(&c, 1, none);
          if (!room(jobs[filling], 1)) return i;
          jobs[filling].piece.put_byte(c);
          ++i;
          if (++magic_seen == 6) at = jobs[filling].at_end_magic ? phase::end_crc : phase::blocks;
          break;
        }
        case phase::blocks: {
          if (!open_filling()) return i;
          job& j = jobs[filling];
          std::optional<bzip2_magic_hit> hit;
          // No block is longer than a piece holds.
          const auto left = static_cast<std::size_t>((most_piece_bits - j.bits()) / 8);
          const bool capped = left < n - i;
          const std::size_t taken = finder.scan(in + i, capped ? left : n - i, hit);
          if (!room(j, taken)) return i;
          for (std::size_t k = 0; k < taken; ++k) j.piece.put_byte(in[i + k]);
          i += taken;
          if (!hit) {
            if (capped) at = phase::too_long;
            break;
          }
          finder.earliest = hit->at + 48;
          next_start = hit;
          next_start_byte = in[i - 1];
          hand_on(hit->at - j.piece_start);
          if (hit->end) at = phase::end_crc;
          progressed = true;
          break;
        }
        case phase::end_crc: {
          if (!open_filling()) return i;
          job& j = jobs[filling];
          if (j.bits() >= 80) {
            at = phase::end_held;
            break;
          }
          std::optional<bzip2_magic_hit> none;
          finder.scan(in + i, 1, none);
          if (!room(j, 1)) return i;
          j.piece.put_byte(in[i]);
          ++i;
          if (j.bits() >= 80) at = phase::end_held;
          break;
        }
        case phase::end_held:
        case phase::too_long:
          return i;
      }
    }
    return i;
  }

  // -- The pieces' output, in order.

  void retire(job& j) {
    combined = (combined << 1 | combined >> 31) ^ j.crc();
    {
      std::lock_guard<std::mutex> held(lock);
      j.state = job_state::free;
      writing = (writing + 1) % jobs.size();
    }
    --complete;
    progressed = true;
  }

  // Output of the pieces whole so far, in order, into out; the stream's
  // end once every block before it is out.
  std::size_t deliver(unsigned char* out, std::size_t n) {
    std::size_t made = 0;
    while (made < n && !failure && !stream_ended) {
      if (again) {
        made += decode_again(out + made, n - made);
        continue;
      }
      if (complete == 0) {
        if (at == phase::end_held) end_stream();
        if (at == phase::too_long) failure = corrupt();
        break;
      }
      job& j = jobs[writing];
      if (state_of(j) != job_state::done) break;
      if (j.result.code == BZ_STREAM_END) {
        const std::size_t held = static_cast<std::size_t>(std::min<std::uint64_t>(j.result.produced, block_output));
        const std::size_t give = std::min(n - made, held - j.delivered);
        std::memcpy(out + made, j.out.bytes.get() + j.delivered, give);
        j.delivered += give;
        made += give;
        if (j.delivered < held) continue;
        if (j.result.produced > block_output)
          start_again(j.in.bytes.get(), j.in_size, false);
        else
          retire(j);
        continue;
      }
      if (!join_next(j)) break;
    }
    return made;
  }

  void end_stream() {
    job& j = jobs[filling];
    const std::uint32_t stored = bits_at(j.in.bytes.get(), 8 * header_bytes + 48, 32);
    if (stored != combined) {
      failure = corrupt();
      return;
    }
    {
      std::lock_guard<std::mutex> held(lock);
      j.state = job_state::free;
    }
    filling_open = false;
    stream_ended = true;
  }

  // The rest of a block larger than the output held, decoded again from
  // in[0, n): a whole piece, or, `cut`, the bits before the input's end.
  void start_again(const unsigned char* in, std::size_t n, bool cut) {
    again.emplace();
    bz_stream& s = *again;
    s = bz_stream{};
    if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) {
      again.reset();
      failure = codec_error(compression::bzip2, codec_failure::no_memory);
      return;
    }
    s.next_in = const_cast<char*>(reinterpret_cast<const char*>(in));
    s.avail_in = static_cast<unsigned>(n);
    again_skip = block_output;
    again_cut = cut;
  }

  std::size_t decode_again(unsigned char* out, std::size_t n) {
    bz_stream& s = *again;
    const bool skipping = again_skip > 0;
    const std::size_t room = skipping ? static_cast<std::size_t>(std::min<std::uint64_t>(again_skip, spill_size))
                                      : std::min<std::size_t>(n, UINT_MAX);
    s.next_out = reinterpret_cast<char*>(skipping ? spill.get() : out);
    s.avail_out = static_cast<unsigned>(room);
    const int rc = BZ2_bzDecompress(&s);
    const std::size_t got = room - s.avail_out;
    if (skipping) again_skip -= got;
    if (rc != BZ_OK || got == 0) {
      BZ2_bzDecompressEnd(&s);
      again.reset();
      if (rc == BZ_STREAM_END && !again_cut)
        retire(jobs[writing]);
      else if (rc != BZ_OK || !again_cut)
        failure = rc == BZ_MEM_ERROR ? codec_error(compression::bzip2, codec_failure::no_memory) : corrupt(rc);
    }
    return skipping ? 0 : got;
  }

  // libbz2 on the piece's own bits alone, as the plain decoder reads them:
  // an error in them is the stream's, said at once; else the block goes on
  // past the piece.
  library_run check(job& j, growing_bytes* out) {
    return run_library(j.in.bytes.get(), header_bytes + static_cast<std::size_t>(j.bits() / 8), out, block_output,
                       spill.get());
  }

  fault failure_of(const library_run& r) {
    if (r.code == BZ_MEM_ERROR) return codec_error(compression::bzip2, codec_failure::no_memory);
    return corrupt(r.code == BZ_OK || r.code == BZ_STREAM_END ? BZ_DATA_ERROR : r.code);
  }

  // A piece that did not decode whole: its own bits fail, or it is joined
  // with the next piece and decoded again. False where it must wait.
  bool join_next(job& a) {
    library_run alone = check(a, nullptr);
    if (alone.code != BZ_OK) {
      failure = failure_of(alone);
      return false;
    }
    if (complete == 1) {
      // The next piece is the one being filled: a stream's end after a
      // block that goes on is no end.
      if (at == phase::end_held) {
        at = phase::blocks;
        progressed = true;
      }
      if (at == phase::too_long) failure = corrupt();
      return false;
    }
    const std::size_t next = (writing + 1) % jobs.size();
    job& b = jobs[next];
    {
      std::lock_guard<std::mutex> held(lock);
      if (b.state == job_state::working) return false;
      b.state = job_state::done;
    }
    if (a.bits() + b.bits() > most_piece_bits) {
      failure = corrupt();
      return false;
    }
    if (!room(a, static_cast<std::size_t>(b.bits() / 8) + 1)) return false;
    a.piece.put_bits_of(b.in.bytes.get(), 8 * header_bytes, b.bits());
    close_piece(a, a.bits());
    std::swap(a.in, b.in);
    std::swap(a.out, b.out);
    std::swap(a.piece, b.piece);
    std::swap(a.in_size, b.in_size);
    b.at_end_magic = a.at_end_magic;
    b.piece_start = a.piece_start;
    b.delivered = 0;
    b.result = run_library(b.in.bytes.get(), b.in_size, &b.out, block_output, spill.get());
    {
      std::lock_guard<std::mutex> held(lock);
      a.state = job_state::free;
      writing = next;
    }
    --complete;
    progressed = true;
    return true;
  }

  // -- frame_decoder

  decode_step decode(const unsigned char* in, std::size_t in_size, unsigned char* out,
                     std::size_t out_size) override {
    std::size_t used = 0, made = 0;
    for (;;) {
      progressed = false;
      const std::size_t given = made < out_size ? deliver(out + made, out_size - made) : 0;
      made += given;
      if (!failure && !stream_ended && made < out_size) used += consume(in + used, in_size - used);
      if (failure) return made > 0 ? decode_step{used, made, false, {}} : decode_step{used, 0, false, failure};
      if (stream_ended) return {used, made, true, {}};
      if (made == out_size) return {used, made, false, {}};
      if (given > 0 || progressed) continue;
      // Nothing moved: what is decoded goes up, more input is asked for,
      // or a worker is waited for.
      if (made > 0) return {used, made, false, {}};
      if (!in_flight()) return {used, 0, false, {}};
      wait_for_worker();
    }
  }

  void next_frame() override {
    at = phase::header;
    header_seen = 0;
    combined = 0;
    stream_ended = false;
  }

  fault truncated() const override { return codec_error(compression::bzip2, codec_failure::truncated); }

  decode_step finish(unsigned char* out, std::size_t out_size) override {
    if (failure) return {0, 0, false, failure};
    if (stream_ended || (at == phase::header && header_seen == 0)) return {0, 0, true, {}};
    if (at == phase::header) return {0, 0, false, truncated()};
    while (!ended_check) {
      progressed = false;
      const std::size_t made = deliver(out, out_size);
      if (made > 0) return {0, made, false, {}};
      if (failure) return {0, 0, false, failure};
      if (stream_ended) return {0, 0, true, {}};
      if (progressed) continue;
      if (!in_flight()) break;
      wait_for_worker();
    }
    if (at == phase::too_long) return {0, 0, false, corrupt()};
    // What is left ends inside a block: every piece from the oldest on,
    // joined, and read in order as the plain decoder reads it. Its output,
    // of the blocks read whole, goes out; then why the stream stops.
    job& a = jobs[writing];
    if (!ended_check) {
      ended_check = true;
      // Only a magic, or a part of one, after the last block.
      if (complete == 0 && !filling_open) return {0, 0, false, truncated()};
      for (std::size_t k = 1; k < complete; ++k) {
        job& b = jobs[(writing + k) % jobs.size()];
        if (a.bits() + b.bits() > most_piece_bits) return {0, 0, false, corrupt()};
        if (!room(a, static_cast<std::size_t>(b.bits() / 8) + 1)) return {0, 0, false, failure};
        a.piece.put_bits_of(b.in.bytes.get(), 8 * header_bytes, b.bits());
      }
      if (complete > 0 && filling_open) {
        job& b = jobs[filling];
        b.piece.flush();
        if (a.bits() + b.bits() > most_piece_bits) return {0, 0, false, corrupt()};
        if (!room(a, static_cast<std::size_t>(b.bits() / 8) + 1)) return {0, 0, false, failure};
        a.piece.put_bits_of(b.in.bytes.get(), 8 * header_bytes, b.bits());
      } else if (complete > 0 && next_start) {
        if (!room(a, 8)) return {0, 0, false, failure};
        a.piece.put(next_start->end ? bzip2_end_magic : bzip2_block_magic, 48);
        const auto after = static_cast<unsigned>(finder.seen - (next_start->at + 48));
        a.piece.put(next_start_byte & ((1u << after) - 1), after);
      }
      a.result = check(a, &a.out);
      a.delivered = 0;
      if (a.result.code != BZ_OK) return {0, 0, false, failure_of(a.result)};
    }
    const auto held = static_cast<std::size_t>(std::min<std::uint64_t>(a.result.produced, block_output));
    if (a.delivered < held) {
      const std::size_t give = std::min(out_size, held - a.delivered);
      std::memcpy(out, a.out.bytes.get() + a.delivered, give);
      a.delivered += give;
      return {0, give, false, {}};
    }
    // More than is held: decoded again for the rest.
    if (a.result.produced > block_output && !ended_again) {
      ended_again = true;
      start_again(a.in.bytes.get(), header_bytes + static_cast<std::size_t>(a.bits() / 8), true);
    }
    while (again) {
      const std::size_t got = decode_again(out, out_size);
      if (got > 0) return {0, got, false, {}};
    }
    if (failure) return {0, 0, false, failure};
    return {0, 0, false, truncated()};
  }

  bool ended_check = false, ended_again = false;
};

}  // namespace

// On `threads` threads at most, within the budget the compressors have:
// each thread takes libbz2's memory and two pieces in flight (a piece's
// bits and its block's output), and two pieces more are in flight besides.
// Threads are started by `start_thread`, and where some cannot be, the
// pieces go to those that were; nullptr where memory or not one thread can
// be had.
std::unique_ptr<frame_decoder> make_bzip2_parallel_decoder(unsigned threads, std::size_t block_output,
                                                           thread_starter start_thread) {
  const std::size_t output = block_output > 0 ? block_output : standard_block_output;
  const std::size_t piece = piece_capacity + output;
  threads = std::min(threads, threads_in_budget(2 * piece + library_memory + spill_size, 2 * piece));
  if (threads < 2) return nullptr;
  auto d = std::unique_ptr<bzip2_parallel_decoder>(new (std::nothrow) bzip2_parallel_decoder);
  if (d == nullptr) return nullptr;
  d->block_output = output;
  if (!d->start(threads, start_thread)) return nullptr;
  return d;
}
