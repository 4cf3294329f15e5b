#include "dm/proto/text_codec.h"

#include <iconv.h>

#include <cerrno>
#include <string>

namespace dm::proto {
namespace {

constexpr std::string_view kUtf8 = "UTF-8";
constexpr std::string_view kUnsupported = "Unsupported Charset!";
constexpr std::string_view kEncodeFailed = "UTF8 To Charset error!";
constexpr std::string_view kDecodeFailed = "Charset To UTF8 error!";

const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

// iconv reads suffixes such as "//IGNORE" or "//TRANSLIT" out of the name and
// would then silently drop or approximate characters; a charset name is a
// plain IANA name, so such names are refused.
bool plausibleName(std::string_view name) {
  return !name.empty() && name.size() < 64 && name.find('/') == std::string_view::npos;
}

iconv_t openDescriptor(std::string_view to, std::string_view from) {
  if (!plausibleName(to) || !plausibleName(from)) return kNoDescriptor;
  return iconv_open(std::string(to).c_str(), std::string(from).c_str());
}

// Converts all of `in` into `out` (replacing its contents), reusing its
// capacity. False on any invalid, unrepresentable or truncated input.
bool convert(iconv_t cd, const std::uint8_t* in, std::size_t n, std::string& out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
  // Within the kept capacity resize allocates nothing.
  out.resize(n + n / 2 + 16);
  std::size_t used = 0;
  char* src = const_cast<char*>(reinterpret_cast<const char*>(in));
  std::size_t srcLeft = n;
  bool flushing = false;
  for (;;) {
    char* dst = out.data() + used;
    std::size_t dstLeft = out.size() - used;
    std::size_t rc = flushing ? iconv(cd, nullptr, nullptr, &dst, &dstLeft)
                              : iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    used = static_cast<std::size_t>(dst - out.data());
    if (rc != static_cast<std::size_t>(-1)) {
      if (flushing) break;
      flushing = true;
      continue;
    }
    if (errno != E2BIG) {
      out.clear();
      return false;
    }
    out.resize(out.size() * 2);
  }
  out.resize(used);
  return true;
}

// One-off conversion for callers without a connection.
sqldb::Result<std::string> convertOnce(std::string_view to, std::string_view from,
                                       const std::uint8_t* in, std::size_t n,
                                       std::string_view failure) {
  iconv_t cd = openDescriptor(to, from);
  if (cd == kNoDescriptor) return sqldb::fail(sqldb::Error(std::string(kUnsupported)));
  std::string out;
  bool ok = convert(cd, in, n, out);
  iconv_close(cd);
  if (!ok) return sqldb::fail(sqldb::Error(std::string(failure)));
  return out;
}

}  // namespace

struct TextConversionAccess {
  static void closeAll(TextConversion& c) {
    if (c.encoder_ != nullptr) iconv_close(static_cast<iconv_t>(c.encoder_));
    if (c.decoder_ != nullptr) iconv_close(static_cast<iconv_t>(c.decoder_));
    c.encoder_ = nullptr;
    c.decoder_ = nullptr;
  }

  // The descriptor for one direction of the connection's effective charset,
  // looked up again when that charset changed since the last conversion.
  static sqldb::Result<iconv_t> descriptor(TextConnection& conn, bool encoding) {
    TextConversion& c = conn.textConversion();
    std::string_view charset = conn.effectiveCharset();
    if (!c.looked_up_ || c.charset_ != charset) {
      closeAll(c);
      c.charset_.assign(charset);
      c.looked_up_ = true;
      // Probe once so that an unknown name is reported the same way in both
      // directions; the probe becomes the descriptor of the first direction.
      iconv_t probe =
          encoding ? openDescriptor(c.charset_, kUtf8) : openDescriptor(kUtf8, c.charset_);
      c.supported_ = probe != kNoDescriptor;
      if (c.supported_) (encoding ? c.encoder_ : c.decoder_) = probe;
    }
    if (!c.supported_) return sqldb::fail(sqldb::Error(std::string(kUnsupported)));
    void*& slot = encoding ? c.encoder_ : c.decoder_;
    if (slot == nullptr) {
      iconv_t cd = encoding ? openDescriptor(c.charset_, kUtf8) : openDescriptor(kUtf8, c.charset_);
      if (cd == kNoDescriptor) return sqldb::fail(sqldb::Error(std::string(kUnsupported)));
      slot = cd;
    }
    return static_cast<iconv_t>(slot);
  }

  static std::string& buffer(TextConnection& conn) { return conn.textConversion().encodeBuffer_; }
};

TextConversion::~TextConversion() { TextConversionAccess::closeAll(*this); }

sqldb::Result<ByteView> encodeTextShared(std::string_view text, std::string_view charset,
                                         TextConnection& conn) {
  const auto* in = reinterpret_cast<const std::uint8_t*>(text.data());
  if (charset == kUtf8) return ByteView(in, text.size());
  SQLDB_ASSIGN_OR_RETURN(iconv_t cd, TextConversionAccess::descriptor(conn, true));
  std::string& out = TextConversionAccess::buffer(conn);
  if (!convert(cd, in, text.size(), out)) {
    return sqldb::fail(sqldb::Error(std::string(kEncodeFailed)));
  }
  return ByteView(reinterpret_cast<const std::uint8_t*>(out.data()), out.size());
}

sqldb::Result<std::string_view> decodeTextShared(ByteView bytes, std::string_view charset,
                                                 TextConnection& conn) {
  if (charset == kUtf8) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  SQLDB_ASSIGN_OR_RETURN(iconv_t cd, TextConversionAccess::descriptor(conn, false));
  std::string& out = TextConversionAccess::buffer(conn);
  if (!convert(cd, bytes.data(), bytes.size(), out)) {
    return sqldb::fail(sqldb::Error(std::string(kDecodeFailed)));
  }
  return std::string_view(out);
}

sqldb::Result<Bytes> encodeText(std::string_view text, std::string_view charset,
                                TextConnection* conn) {
  if (conn != nullptr) {
    SQLDB_ASSIGN_OR_RETURN(ByteView shared, encodeTextShared(text, charset, *conn));
    return Bytes(shared.begin(), shared.end());
  }
  const auto* in = reinterpret_cast<const std::uint8_t*>(text.data());
  if (charset == kUtf8) return Bytes(in, in + text.size());
  SQLDB_ASSIGN_OR_RETURN(std::string out,
                         convertOnce(charset, kUtf8, in, text.size(), kEncodeFailed));
  return Bytes(out.begin(), out.end());
}

sqldb::Result<std::string> decodeText(ByteView bytes, std::string_view charset,
                                      TextConnection* conn) {
  if (conn != nullptr) {
    SQLDB_ASSIGN_OR_RETURN(std::string_view shared, decodeTextShared(bytes, charset, *conn));
    return std::string(shared);
  }
  if (charset == kUtf8)
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return convertOnce(kUtf8, charset, bytes.data(), bytes.size(), kDecodeFailed);
}

}  // namespace dm::proto
