// Packet buffer and body compression benchmarks.
//
//   frame encode/decode: a warm buffer builds a request frame (header,
//     integers, a GB18030 text, a byte array) and decodes it back;
//     allocs_per_frame counts operator new calls per frame.
//   64 KiB body compression: our Compress/UnCompress next to calling zlib
//     and Snappy directly on the same bytes.

#include <snappy.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include <benchmark/benchmark.h>

#include "dm/proto/compression.h"
#include "dm/proto/packet_buffer.h"
#include "dm/proto/text_codec.h"

namespace {
// Counts every call to the replaced operator new from any thread. Relaxed order is enough because
// only the totals before and after a run are read.
std::atomic<std::size_t> allocations{0};
}  // namespace

// Every allocation of the process is counted. GCC cannot see that these
// replacements pair malloc with free consistently.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  // A zero-byte request still asks malloc for one byte, so each call returns a distinct non-null
  // pointer. A failed malloc throws, as operator new must.
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
// Array new forwards to the scalar form, so each array allocation is counted exactly once.
void* operator new[](std::size_t n) { return operator new(n); }
// Every delete goes straight to free to match the malloc above. The sized forms ignore the size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using dm::proto::Bytes;
using dm::proto::ByteView;
using dm::proto::PacketBuffer;
namespace frame = dm::proto::frame;

// A text connection that always reports GB18030, so the frame's SQL text is converted through that
// charset both ways.
class Gb18030Connection : public dm::proto::TextConnection {
 public:
  std::string_view effectiveCharset() const override { return "GB18030"; }
};

void BM_FrameEncodeDecode(benchmark::State& state) {
  PacketBuffer buf;
  Gb18030Connection conn;
  const std::string sql = "select count(*) from \"迁移\".\"订单明细\" where id > ?";
  // The byte-array parameter is range(0) bytes of 0x5A: 16, 4096 or 60000 with the registrations
  // below.
  const Bytes param(static_cast<std::size_t>(state.range(0)), 0x5A);
  std::int64_t checksum = 0;
  // Captures buf, conn and checksum by reference, so every iteration reuses the same buffer and
  // conversion state.
  auto oneFrame = [&] {
    // Encode: header, command fields, body.
    buf.clear();
    // Reserves the header first so the command fields land after it. The header fields are filled
    // in by offset once the body length is known.
    buf.grow(frame::kHeaderSize);
    (void)buf.putInt64At(frame::kFieldsOffset, 9223372036854775807LL);
    buf.writeInt16(3);
    buf.writeInt32(-1);
    (void)buf.writeString32(sql, "GB18030", &conn);
    (void)buf.writeBytes32(param);
    (void)buf.putInt32At(frame::kStmtHandleOffset, 7);
    (void)buf.putInt16At(frame::kCommandOffset, 5);
    (void)buf.putInt32At(frame::kBodyLengthOffset,
                         static_cast<std::int32_t>(buf.length() - frame::kHeaderSize));
    // The check byte is the XOR of the first kCheckedHeaderBytes bytes. It is computed after the
    // handle, command and body length are written, so it covers their final values.
    std::uint8_t x = 0;
    for (std::size_t i = 0; i < frame::kCheckedHeaderBytes; ++i) x ^= buf.data()[i];
    (void)buf.putUint8At(frame::kCheckByteOffset, x);
    // Decode it back.
    buf.setOffset(frame::kHeaderSize);
    // Reads follow the order of the writes after the header. Folding each value into checksum
    // keeps the compiler from dropping the work.
    checksum += *buf.getInt32At(frame::kBodyLengthOffset);
    checksum += *buf.readInt16();
    checksum += *buf.readInt32();
    // The text comes back as a view into buf and is then decoded from GB18030. Only the decoded
    // size enters the checksum.
    ByteView text = *buf.readView32();
    checksum +=
        static_cast<std::int64_t>(dm::proto::decodeTextShared(text, "GB18030", conn)->size());
    checksum += static_cast<std::int64_t>(buf.readView32()->size());
  };
  oneFrame();  // warm: the buffer and the conversion state reach their size
  // The count starts after the warm call, so the buffer's first growth is outside
  // allocs_per_frame.
  std::size_t before = allocations.load();
  for (auto _ : state) oneFrame();
  std::size_t allocs = allocations.load() - before;
  benchmark::DoNotOptimize(checksum);
  // For example, 2000 allocations over 1000 iterations shows 2.
  state.counters["allocs_per_frame"] =
      static_cast<double>(allocs) / static_cast<double>(state.iterations());
  // The bytes per frame are the last frame's full length, header included. Every frame for one
  // argument has that same length.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(buf.length()));
}
BENCHMARK(BM_FrameEncodeDecode)->Arg(16)->Arg(4096)->Arg(60000);

// 64 KiB of row-like text: compressible the way result bodies are.
const Bytes& body64k() {
  // Built once, on first use. Function-local static initialization is thread-safe, and later calls
  // return the same bytes.
  static const Bytes body = [] {
    Bytes b;
    std::uint32_t seed = 12345;
    while (b.size() < 65536) {
      // A 32-bit linear congruential step, wrapping modulo 2^32, picks each row's numbers, so the
      // text is identical on every run.
      seed = seed * 1103515245u + 12345u;
      std::string row = "row " + std::to_string(seed % 100000) + "\tcustomer-" +
                        std::to_string((seed >> 8) % 977) + "\t2026-12-15\t" +
                        std::to_string((seed >> 4) % 10000) + ".25\n";
      b.insert(b.end(), row.begin(), row.end());
    }
    // Rows are appended until the size reaches 64 KiB. The tail is then cut to exactly 65536
    // bytes, which can split the last row.
    b.resize(65536);
    return b;
  }();
  return body;
}

// Puts the body after kHeaderSize bytes of header space, the layout Compress is given through its
// offset and length arguments below.
PacketBuffer framedBody() {
  PacketBuffer buf;
  buf.grow(frame::kHeaderSize);
  buf.writeBytes(body64k());
  return buf;
}

// ratio is the output size over the 65536 input bytes, so 16384 compressed bytes gives 0.25.
// Throughput counts 64 KiB per iteration for compression and decompression alike.
void finish(benchmark::State& state, std::size_t outSize) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 65536);
  state.counters["ratio"] = static_cast<double>(outSize) / 65536.0;
}

void BM_Compress64K_Ours(benchmark::State& state) {
  // The id argument, 1 or 2, is passed to Compress, which reads 65536 bytes starting at
  // kHeaderSize of the framed buffer.
  const std::int32_t id = static_cast<std::int32_t>(state.range(0));
  PacketBuffer buf = framedBody();
  std::size_t size = 0;
  for (auto _ : state) {
    auto out = dm::proto::Compress(buf, frame::kHeaderSize, 65536, id);
    size = out->size();
    benchmark::DoNotOptimize(out->data());
  }
  finish(state, size);
}
BENCHMARK(BM_Compress64K_Ours)->ArgName("id")->Arg(1)->Arg(2);

// Compresses the bare body, with no header space, into one Bytes reused across iterations.
void BM_Compress64K_OursInto(benchmark::State& state) {
  const std::int32_t id = static_cast<std::int32_t>(state.range(0));
  Bytes out;
  for (auto _ : state) {
    dm::proto::CompressInto(body64k(), id, out);
    benchmark::DoNotOptimize(out.data());
  }
  finish(state, out.size());
}
BENCHMARK(BM_Compress64K_OursInto)->ArgName("id")->Arg(1)->Arg(2);

void BM_Compress64K_DirectSnappy(benchmark::State& state) {
  // Snappy's string overloads take std::string, so the body is copied once before timing starts.
  std::string in(body64k().begin(), body64k().end());
  std::string out;
  for (auto _ : state) {
    snappy::Compress(in.data(), in.size(), &out);
    benchmark::DoNotOptimize(out.data());
  }
  finish(state, out.size());
}
BENCHMARK(BM_Compress64K_DirectSnappy);

void BM_Compress64K_DirectZlib(benchmark::State& state) {
  const Bytes& in = body64k();
  // compressBound gives the worst-case output size, so compress2 cannot run out of room.
  Bytes out(compressBound(static_cast<uLong>(in.size())));
  uLongf size = 0;
  for (auto _ : state) {
    // compress2 overwrites size with the compressed length, so size is reset to the capacity on
    // each pass. Without the reset, later calls would see a smaller buffer.
    size = static_cast<uLongf>(out.size());
    compress2(out.data(), &size, in.data(), static_cast<uLong>(in.size()), Z_DEFAULT_COMPRESSION);
    benchmark::DoNotOptimize(out.data());
  }
  finish(state, size);
}
BENCHMARK(BM_Compress64K_DirectZlib);

void BM_UnCompress64K_Ours(benchmark::State& state) {
  const std::int32_t id = static_cast<std::int32_t>(state.range(0));
  Bytes packed, out;
  // Compressed once outside the loop. Each iteration decompresses the same packed bytes into the
  // reused out.
  dm::proto::CompressInto(body64k(), id, packed);
  for (auto _ : state) {
    (void)dm::proto::UnCompressInto(packed, id, out);
    benchmark::DoNotOptimize(out.data());
  }
  // ratio here is the packed size over 64 KiB, so these rows line up with the compression rows.
  finish(state, packed.size());
}
BENCHMARK(BM_UnCompress64K_Ours)->ArgName("id")->Arg(1)->Arg(2);

void BM_UnCompress64K_DirectSnappy(benchmark::State& state) {
  std::string in(body64k().begin(), body64k().end());
  std::string packed, out;
  // The packed input is made once. Each iteration decompresses it into the same string.
  snappy::Compress(in.data(), in.size(), &packed);
  for (auto _ : state) {
    snappy::Uncompress(packed.data(), packed.size(), &out);
    benchmark::DoNotOptimize(out.data());
  }
  finish(state, packed.size());
}
BENCHMARK(BM_UnCompress64K_DirectSnappy);

void BM_UnCompress64K_DirectZlib(benchmark::State& state) {
  const Bytes& in = body64k();
  Bytes packed(compressBound(static_cast<uLong>(in.size())));
  // packedSize goes in as the capacity and comes out as the compressed length, which every
  // uncompress call then uses.
  uLongf packedSize = static_cast<uLongf>(packed.size());
  compress2(packed.data(), &packedSize, in.data(), static_cast<uLong>(in.size()),
            Z_DEFAULT_COMPRESSION);
  Bytes out(65536);
  for (auto _ : state) {
    // Reset on each pass because uncompress writes the produced length back into size.
    uLongf size = static_cast<uLongf>(out.size());
    uncompress(out.data(), &size, packed.data(), packedSize);
    benchmark::DoNotOptimize(out.data());
  }
  finish(state, packedSize);
}
BENCHMARK(BM_UnCompress64K_DirectZlib);

}  // namespace

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
