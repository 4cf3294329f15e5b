#pragma once
// Text conversion between UTF-8 and the server's character set.
//
// Character sets are looked up by IANA name through the C library's iconv
// ("GB18030", "EUC-KR" and "UTF-8" always resolve). A charset of exactly
// "UTF-8" passes bytes through unchanged in both directions.
//
// Failures are plain errors with the texts
//   "Unsupported Charset!"     the name resolves to no converter
//   "UTF8 To Charset error!"   the text is not valid UTF-8 or holds a
//                              character the target set cannot represent
//   "Charset To UTF8 error!"   the bytes are not valid in the source set
// (callers inside the frame pipeline turn them into communication errors).

#include <cstdint>
#include <string>
#include <string_view>

#include "dm/proto/bytes.h"
#include "sqldb/result.h"

namespace dm::proto {

// The conversion state one connection keeps between conversions: the
// encoding looked up for its effective character set, and the output
// buffer every conversion reuses. Created empty; the encoding is looked up
// at the first conversion and again whenever the effective character set
// has changed since. Used by one thread at a time.
class TextConversion {
 public:
  TextConversion() = default;
  TextConversion(const TextConversion&) = delete;
  TextConversion& operator=(const TextConversion&) = delete;
  ~TextConversion();

 private:
  friend struct TextConversionAccess;
  std::string charset_;  // name the descriptors were opened for
  bool looked_up_ = false;
  bool supported_ = false;
  void* encoder_ = nullptr;   // iconv_t UTF-8 -> charset_, opened lazily
  void* decoder_ = nullptr;   // iconv_t charset_ -> UTF-8, opened lazily
  std::string encodeBuffer_;  // shared output of the last conversion
};

// The connection as the codec sees it. A DmConnection derives from this and
// reports its effective character set: the connector's charCode when it is
// non-empty, else the serverEncoding the startup exchange set.
class TextConnection {
 public:
  virtual ~TextConnection() = default;
  virtual std::string_view effectiveCharset() const = 0;
  TextConversion& textConversion() { return conversion_; }

 private:
  TextConversion conversion_;
};

// UTF-8 text to bytes of the server character set. With a connection the
// connection's effective character set is used whatever `charset` names
// (except the exact "UTF-8" pass-through); without one, `charset` is looked
// up afresh on every call.
sqldb::Result<Bytes> encodeText(std::string_view text, std::string_view charset,
                                TextConnection* conn);

// Bytes of the server character set to UTF-8 text; same rules.
sqldb::Result<std::string> decodeText(ByteView bytes, std::string_view charset,
                                      TextConnection* conn);

// The same conversions without a fresh copy: the result lives in the
// connection's shared buffer (or is `text`/`bytes` itself for "UTF-8") and
// is valid only until the next conversion on that connection.
sqldb::Result<ByteView> encodeTextShared(std::string_view text, std::string_view charset,
                                         TextConnection& conn);
sqldb::Result<std::string_view> decodeTextShared(ByteView bytes, std::string_view charset,
                                                 TextConnection& conn);

}  // namespace dm::proto
