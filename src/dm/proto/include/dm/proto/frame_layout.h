#pragma once
// Byte layout of one DM protocol frame. Every integer is little-endian.
//
//   offset 0     4       6           10          14      18        19        20 .. 63
//          +-----+-------+-----------+-----------+-------+---------+---------+-----------+------+---------+
//          |stmt |command|bodyLength |returnCode |unused |compress |checkByte|command-   | body |
//          CRC-32  | |i32  |i16    |i32        |i32 (resp.)|4 bytes|Flag u8  |u8       |specific |
//          |(CRC mode| |     |       |           |           |       |         |         |44 bytes
//          |      | only)   |
//          +-----+-------+-----------+-----------+-------+---------+---------+-----------+------+---------+
//
// bodyLength counts every byte after the header (the CRC trailer included).
// Check-byte mode: checkByte = XOR of header bytes 0..18, no trailer.
// CRC mode: checkByte stays 0; the trailer is the CRC-32 of all bytes before it.
// Compressed body: i32 uncompressed length, then the compressed bytes.

#include <cstddef>
#include <cstdint>

namespace dm::proto::frame {

inline constexpr std::size_t kHeaderSize = 64;

inline constexpr std::size_t kStmtHandleOffset = 0;     // i32
inline constexpr std::size_t kCommandOffset = 4;        // i16
inline constexpr std::size_t kBodyLengthOffset = 6;     // i32
inline constexpr std::size_t kReturnCodeOffset = 10;    // i32, responses only
inline constexpr std::size_t kCompressFlagOffset = 18;  // u8
inline constexpr std::size_t kCheckByteOffset = 19;     // u8
inline constexpr std::size_t kFieldsOffset = 20;        // command-specific fields
inline constexpr std::size_t kCheckedHeaderBytes = 19;  // bytes 0..18 feed checkByte

inline constexpr std::size_t kCrcTrailerSize = 4;
inline constexpr std::size_t kUncompressedLengthSize = 4;

// The capacity every connection's buffer starts with.
inline constexpr std::size_t kInitialBufferCapacity = 32640;

// Longest frame (header and body) that may be sent.
inline constexpr std::int64_t kMaxFrameLength = 0x20000000;

// Compression mode 2 compresses only request bodies longer than this.
inline constexpr std::int32_t kCompressThreshold = 8192;

// Compression id that selects the Snappy block format; any other id is zlib.
inline constexpr std::int32_t kSnappyCompressId = 1;

}  // namespace dm::proto::frame
