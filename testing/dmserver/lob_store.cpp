/*
 * Holds one session's LOBs and builds their locators. locator places a value of up to kInRowLimit
 * wire bytes inside the locator and files a larger one under a fresh id in lobs_. length, read and
 * content look stored values up by that id. CLOB text is kept as UTF-8 and converted to the
 * session charset only when a locator or a read piece is produced. Put-data chunks collect in
 * streams_, keyed by statement handle and parameter index, until take or drop_streams removes
 * them.
 */
#include "dmserver/lob_store.h"

#include "dm/proto/byte_codec.h"
#include "dm/proto/text_codec.h"

namespace dmserver {

namespace {

constexpr std::size_t kHeader = 43;  // locator header with NewLobFlag

dm::proto::ByteView view(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

template <typename T>
void put_le(std::string& out, std::size_t at, T v) {
  dm::proto::codec::store<T>(reinterpret_cast<std::uint8_t*>(out.data()) + at, v);
}

// UTF-8 continuation bytes have the form 10xxxxxx, so counting every other byte counts characters.
bool lead_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

std::int64_t count_chars(std::string_view s) {
  std::int64_t n = 0;
  for (char c : s) n += lead_byte(c) ? 1 : 0;
  return n;
}

// Byte offset of the character `k` of `s`.
std::size_t char_offset(std::string_view s, std::int64_t k) {
  // Returns s.size() when `k` reaches or passes the number of characters, so a range running past
  // the end stops at the end.
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (lead_byte(s[i]) && k-- == 0) return i;
  }
  return s.size();
}

}  // namespace

std::string LobStore::locator(bool clob, std::string_view content) {
  std::string wire(content);
  // If the conversion fails, the UTF-8 bytes stay as the wire form.
  if (clob && charset_ != "UTF-8") {
    auto enc = dm::proto::encodeText(content, charset_, nullptr);
    if (enc) wire.assign(enc->begin(), enc->end());
  }
  std::string loc(kHeader, '\0');
  // The length field is the wire byte count, even for a CLOB, and it also decides placement: 1000
  // bytes go in the row with byte 0 set to 1, while 1001 bytes are stored here.
  put_le<std::int32_t>(loc, 9, static_cast<std::int32_t>(wire.size()));
  if (wire.size() <= kInRowLimit) {
    loc[0] = 1;
    return loc + wire;
  }
  const std::int64_t id = next_id_++;
  // The stored entry keeps the UTF-8 content, not the converted wire bytes; read converts each
  // piece as it goes out.
  lobs_[id] = Entry{clob, std::string(content)};
  put_le<std::int64_t>(loc, 1, id);
  put_le<std::int16_t>(loc, 13, 1);                              // group
  put_le<std::int16_t>(loc, 15, 1);                              // file
  // The page field gets the id cast to 32 bits.
  put_le<std::int32_t>(loc, 17, static_cast<std::int32_t>(id));  // page
  return loc;
}

SimResult<const LobStore::Entry*> LobStore::find(std::int64_t id) const {
  auto it = lobs_.find(id);
  if (it == lobs_.end()) return server_fail(errc::kGeneral, "no LOB " + std::to_string(id));
  return &it->second;
}

SimResult<std::int64_t> LobStore::length(const dm::session::LobLocation& lob) const {
  auto e = find(lob.blobId);
  if (!e) return std::unexpected(e.error());
  return (*e)->clob ? count_chars((*e)->content) : static_cast<std::int64_t>((*e)->content.size());
}

SimResult<std::string> LobStore::read(const dm::session::LobLocation& lob, std::int32_t start,
                                      std::int32_t length, bool& over) const {
  auto e = find(lob.blobId);
  if (!e) return std::unexpected(e.error());
  if (start < 0 || length < 0) return server_fail(errc::kBadMessage, "LOB range out of bounds");
  const std::string& c = (*e)->content;
  if (!(*e)->clob) {
    // BLOB ranges are clamped: a start past the end gives an empty piece with `over` set.
    const std::size_t from = std::min(c.size(), static_cast<std::size_t>(start));
    const std::size_t n = std::min(c.size() - from, static_cast<std::size_t>(length));
    over = from + n >= c.size();
    return c.substr(from, n);
  }
  const Entry& entry = **e;
  // A read that starts at or after the point where the last one ended resumes from the remembered
  // byte offset. Reads of 100 characters at 0, 100 and 200 therefore each scan only 100
  // characters, while an earlier start scans from byte 0.
  const bool onward = start >= entry.next_char;
  const std::size_t base = onward ? entry.next_byte : 0;
  const std::size_t from =
      base + char_offset(std::string_view(c).substr(base), start - (onward ? entry.next_char : 0));
  const std::size_t to = from + char_offset(std::string_view(c).substr(from), length);
  over = to >= c.size();
  // At the end the count of characters read may pass the last one: start
  // over from the beginning next time.
  entry.next_char = over ? 0 : static_cast<std::int64_t>(start) + length;
  entry.next_byte = over ? 0 : to;
  std::string piece = c.substr(from, to - from);
  if (charset_ != "UTF-8") {
    auto enc = dm::proto::encodeText(piece, charset_, nullptr);
    if (!enc) return server_fail(errc::kGeneral, enc.error().text());
    piece.assign(enc->begin(), enc->end());
  }
  return piece;
}

SimResult<std::string> LobStore::content(std::string_view ctl) const {
  // Control data needs at least 9 bytes: a tag of 2, then the 8-byte id at offset 1 in the form
  // codec::load reads.
  if (ctl.size() < 9 || ctl[0] != 2) return server_fail(errc::kBadMessage, "bad LOB control data");
  auto e = find(dm::proto::codec::load<std::int64_t>(view(ctl).data() + 1));
  if (!e) return std::unexpected(e.error());
  return (*e)->content;
}

void LobStore::put(std::int32_t handle, std::int16_t index, std::string_view chunk) {
  // Chunks are appended, so a value sent in several put-data requests builds up in arrival order.
  streams_[{handle, index}].append(chunk);
}

std::optional<std::string> LobStore::take(std::int32_t handle, std::int16_t index) {
  auto it = streams_.find({handle, index});
  if (it == streams_.end()) return std::nullopt;
  // The value is moved out and its entry erased, so a second take for the same key returns none.
  std::string v = std::move(it->second);
  streams_.erase(it);
  return v;
}

void LobStore::drop_streams(std::int32_t handle) {
  std::erase_if(streams_, [&](const auto& kv) { return kv.first.first == handle; });
}

}  // namespace dmserver
