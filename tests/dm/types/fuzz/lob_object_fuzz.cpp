// Fuzz target over the decoders of large-object locators, type
// descriptions and object values: whatever the bytes, each either decodes
// or fails with an error, and never reads outside its input.
//
// Input: byte 0 picks the decoder; for object values a u16 length of the
// type description follows, then the description, then the value bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "dm/proto/byte_codec.h"
#include "dm/types/dm_lob.h"
#include "dm/types/object_value.h"
#include "dm/types/type_descriptor.h"

namespace {

using namespace dm::types;

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

// g++ reports floating-point comparisons too; libFuzzer 14 has no hooks for
// them, so they are ignored.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const dm::proto::ByteView in(data + 1, size - 1);
  ValueSettings settings;
  switch (data[0] % 3) {
    case 0: {
      for (bool newLobFlag : {false, true}) {
        auto loc = parseLocator(in, newLobFlag);
        if (!loc) continue;
        check(loc->byteLength >= 0);
        if (loc->rec.inRow)
          check(loc->inRowBytes.size() == static_cast<std::size_t>(loc->byteLength));
        auto blob = DmBlob::newBlobFromDB(in, nullptr, Column{}, settings, false);
        if (blob && (*blob)->record().inRow) (void)(*blob)->getBytes(1, 1 << 20);
        (void)DmClob::newClobFromDB(in, nullptr, Column{}, settings, false);
      }
      return 0;
    }
    case 1: {
      auto node = unpackTypeDescriptor(in, "UTF-8");
      if (node) {
        (void)(*node)->getClassDescChkInfo();
        (void)(*node)->getPackSize("UTF-8");
      }
      return 0;
    }
    default: {
      if (in.size() < 2) return 0;
      const std::size_t n =
          std::min<std::size_t>(dm::proto::codec::load<std::uint16_t>(in.data()), in.size() - 2);
      auto node = unpackTypeDescriptor(in.subspan(2, n), "UTF-8");
      if (!node) return 0;
      const dm::proto::ByteView value = in.subspan(2 + n);
      if ((*node)->isComposite()) {
        auto v = decodeObject(value, **node, settings);
        if (v) check(!sqldb::is_null(*v) || (*node)->isCollection());
      }
      (void)objBlobToObj(value, **node, settings);
      (void)objBlobToBytes(value, **node);
      return 0;
    }
  }
}
