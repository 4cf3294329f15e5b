// Fuzz target over the packet buffer's read operations, the text decoder
// and body decompression: whatever the bytes, every operation either
// succeeds inside the frame or fails cleanly.
//
// Input: byte 0 = program length k (mod 32), then k operation bytes, then
// the frame the program reads. The frame is read in as if its header had
// claimed up to 255 MiB more than arrives (the first program byte says how
// much), and bodies are inflated under limits the program picks: the
// target's memory limit turns any allocation taken on such a claim into a
// failure.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "dm/proto/compression.h"
#include "dm/proto/packet_buffer.h"
#include "dm/proto/text_codec.h"

namespace {

using dm::proto::ByteView;
using dm::proto::PacketBuffer;

class FixedCharset : public dm::proto::TextConnection {
 public:
  std::string_view effectiveCharset() const override { return charset; }
  std::string_view charset = "GB18030";
};

// Feeds the frame bytes in pieces of a size taken from the program.
class PieceReader : public dm::proto::ByteReader {
 public:
  PieceReader(ByteView data, std::size_t piece) : data_(data), piece_(piece == 0 ? 1 : piece) {}
  dm::proto::ReadChunk read(std::span<std::uint8_t> dst) override {
    std::size_t n = std::min({dst.size(), piece_, data_.size()});
    std::copy_n(data_.begin(), n, dst.begin());
    data_ = data_.subspan(n);
    return {n, data_.empty(), std::nullopt};
  }

 private:
  ByteView data_;
  std::size_t piece_;
};

void check(bool ok) {
  if (!ok) std::abort();
}

void inFrame(const PacketBuffer& b, ByteView v) {
  check(v.empty() || (v.data() >= b.data() && v.data() + v.size() <= b.data() + b.length()));
}

void runProgram(ByteView program, ByteView frame) {
  PacketBuffer b(64);
  FixedCharset conn;
  PieceReader reader(frame, program.empty() ? 7 : program[0] % 17);
  const std::size_t claimed = program.empty() ? 0 : std::size_t{program[0]} << 20;
  auto n = b.readFrom(reader, frame.size() + claimed);
  if (claimed > 0) {
    // The stream ended early: what arrived is kept, nothing was read on trust.
    check(b.length() <= frame.size());
    if (frame.empty()) return;
  } else if (!n) {
    return;
  }
  for (std::size_t i = 0; i < program.size(); ++i) {
    std::uint8_t op = program[i];
    std::size_t arg = i + 1 < program.size() ? program[i + 1] : 0;
    bool ok = true;
    switch (op % 20) {
      case 0: ok = b.readInt8().has_value(); break;
      case 1: ok = b.readInt16("field").has_value(); break;
      case 2: ok = b.readInt32("field").has_value(); break;
      case 3: ok = b.readInt64().has_value(); break;
      case 4: ok = b.readUint16().has_value(); break;
      case 5: ok = b.readUint32().has_value(); break;
      case 6: {
        auto v = b.readView32();
        ok = v.has_value();
        if (ok) inFrame(b, *v);
        break;
      }
      case 7: {
        auto v = b.readView16();
        ok = v.has_value();
        if (ok) inFrame(b, *v);
        break;
      }
      case 8: ok = b.readBytes32((op & 0x80) != 0 ? "field" : "").has_value(); break;
      case 9: ok = b.readString16("GB18030", &conn).has_value(); break;
      case 10: ok = b.readString8("EUC-KR", nullptr).has_value(); break;
      case 11: ok = b.readString32("GB18030", &conn).has_value(); break;
      case 12: ok = b.readStringN(arg, "UTF-8", nullptr).has_value(); break;
      case 13: ok = b.getInt32At(arg).has_value(); break;
      case 14: ok = b.getInt64At(arg).has_value(); break;
      case 15:
        ok = b.skip(static_cast<std::int8_t>(arg), false, (op & 0x80) != 0).has_value();
        break;
      case 16: ok = b.skip(static_cast<std::int8_t>(arg), true, false).has_value(); break;
      case 17: b.setOffset(arg); break;
      case 18: conn.charset = (op & 0x80) != 0 ? "EUC-KR" : "UTF-8"; break;
      case 19: {
        auto v = b.readView(b.remaining());
        if (!v) break;  // offset already past the end
        const std::size_t limit = arg * 97;
        for (std::int32_t id : {1, 2}) {
          auto plain = dm::proto::UnCompress(*v, id, limit);
          if (plain) check(plain->size() <= limit);
        }
        break;
      }
    }
    (void)ok;
    check(b.length() <= b.capacity());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  ByteView input(data, size);
  std::size_t k = std::min<std::size_t>(input[0] % 32, size - 1);
  ByteView program = input.subspan(1, k);
  ByteView frame = input.subspan(1 + k);
  runProgram(program, frame);
  (void)dm::proto::UnCompress(frame, 1);
  (void)dm::proto::UnCompress(frame, 2);
  (void)dm::proto::decodeText(frame, "GB18030", nullptr);
  return 0;
}
