// The packed form of a payload file and its decoder, which hands the original bytes on piece by
// piece as they come out, so a large file is written while it is decoded.
#pragma once
#include <cstddef>
#include <cstdint>

// A packed payload, numbers little-endian (resources/pack_payload.py writes it):
//   offset 0   4 bytes  signature "GLZ1"
//          4   4 bytes  size of the original bytes
//          8   4 bytes  CRC-32 of the original bytes
//         12   5 bytes  LZMA properties (lc/lp/pb byte, dictionary size)
//         17            the LZMA stream, with or without an end marker
const size_t kPackedHeaderSize = 17;

// The largest piece handed to the sink at once.
const size_t kDecodedPiece = 256 * 1024;

// True when bytes begin with the packed signature; payloads without it are stored as they are.
bool IsPackedPayload(const void* bytes, size_t size);

// The size of the original bytes that a packed payload's header gives; false when bytes are no packed
// payload. Only the stream's decoding proves it.
bool PackedPayloadSize(const void* bytes, size_t size, uint32_t& originalSize);

// Receives the decoded bytes in order; returns false to stop decoding (a failed write).
typedef bool (*PayloadSink)(void* context, const unsigned char* bytes, size_t count);

// Decodes a packed payload into sink. True only when the stream decoded to exactly the size its header
// gives, with the same CRC-32, and every sink call succeeded. On false the sink may already have had
// part of the bytes, or bytes that were decoded from a damaged stream: the caller throws them away.
bool DecodePayload(const void* packed, size_t size, PayloadSink sink, void* context);

// The CRC-32 of zlib and PNG, continued from crc over count bytes (start with 0).
uint32_t Crc32(uint32_t crc, const void* bytes, size_t count);

// A bundle holds several small payloads, packed as one (resources/pack_payload.py --bundle), so that
// they share one dictionary: the install scripts, whose words repeat from one script to the next.
// Decoded, it is a run of entries, numbers little-endian:
//   2 bytes  the payload's id
//   4 bytes  its size
//   size bytes
// Finds id among the decoded bytes of a bundle: offset and size of its bytes. False when it is not
// there or an entry before it runs past the end.
bool FindInBundle(const unsigned char* bundle, size_t size, unsigned id, size_t& offset, size_t& length);
