#pragma once
// LobStore: the large objects of one session. BLOB and CLOB values of a
// result go out as locators: small ones carry their content in the row,
// larger ones stay here and the client reads them by id (LOB length and
// LOB read requests). Parameter values streamed with put-data collect here
// until the execute request that uses them.
//
// One per session; used by the session's thread only.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "dm/session/lob_messages.h"
#include "dmserver/server_error.h"

namespace dmserver {

class LobStore {
 public:
  // Values of at most this many bytes travel in the row.
  static constexpr std::size_t kInRowLimit = 1000;

  // `charset`: the session encoding, in which CLOB text travels.
  explicit LobStore(std::string charset) : charset_(std::move(charset)) {}

  // The locator of a BLOB (content: the bytes) or CLOB (content: UTF-8
  // text), in the layout of a session with NewLobFlag.
  std::string locator(bool clob, std::string_view content);

  // Length in bytes (BLOB) or characters (CLOB).
  SimResult<std::int64_t> length(const dm::session::LobLocation& lob) const;
  // `length` units from the 0-based `start`; `over` says nothing follows.
  SimResult<std::string> read(const dm::session::LobLocation& lob, std::int32_t start,
                              std::int32_t length, bool& over) const;
  // The content named by control data (a server LOB passed back as a
  // parameter): bytes, or UTF-8 text for a CLOB.
  SimResult<std::string> content(std::string_view ctl) const;

  // Put-data chunks of parameter `index` of statement `handle`.
  void put(std::int32_t handle, std::int16_t index, std::string_view chunk);
  // The streamed value of the parameter, taken out; none when nothing came.
  std::optional<std::string> take(std::int32_t handle, std::int16_t index);
  // Drops what a statement streamed and did not use.
  void drop_streams(std::int32_t handle);

 private:
  struct Entry {
    bool clob = false;
    std::string content;  // bytes, or UTF-8 text
    // Where the last CLOB read ended (a character and its byte offset): a
    // client reads a CLOB piece after piece, and finding each piece's start
    // from the beginning made a long CLOB's read quadratic.
    mutable std::int64_t next_char = 0;
    mutable std::size_t next_byte = 0;
  };
  SimResult<const Entry*> find(std::int64_t id) const;

  std::string charset_;
  std::map<std::int64_t, Entry> lobs_;
  std::int64_t next_id_ = 1;
  std::map<std::pair<std::int32_t, std::int16_t>, std::string> streams_;
};

}  // namespace dmserver
