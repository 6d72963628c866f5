// The response body buffer of the HTTP client: its growth, its accounting and its bounds, apart
// from where its memory comes from. Every function keeps three invariants: a zero byte follows
// the body (response[responseLength] == 0 after each call that succeeds), responseCapacity only
// grows, and nothing is written at or past responseCapacity.
#pragma once
#include <cstddef>
#include <cstdint>

// First capacity and every growth step; a buffer grows when 1000 or fewer bytes are free, so a
// read of at most kBodyReadSize bytes always fits whole with room for the zero byte.
const int32_t kBodyGrowth = 30720;
const int32_t kBodyReadSize = 1000;
// A body decodes to at most this many times the bytes received; more is taken as a bomb.
const int32_t kDecodeRatio = 7;
// The largest size limit a body may be given, so that no capacity can pass INT32_MAX.
const int32_t kMaxBodyLimit = 0x40000000;

// Where the bytes live. resize returns a block of newCapacity bytes that holds the first keep
// bytes of block (null block: a new one), or null when there is no memory, leaving block as it
// was; it may return block itself. release frees a block (null: nothing).
struct BodyMemory {
    unsigned char* (*resize)(void* context, unsigned char* block, size_t oldCapacity, size_t newCapacity, size_t keep);
    void (*release)(void* context, unsigned char* block, size_t capacity);
    void* context;
};
// Plain heap blocks of exactly the asked size; each growth copies the body.
const BodyMemory& HeapBodyMemory();

struct HttpBody {
    unsigned char* response = nullptr;
    int32_t responseCapacity = 0;
    int32_t responseLength = 0;
};

enum class BodyStatus { Ok, TooLarge, NoMemory };

// Empties the body; the buffer stays for the next request.
void BodyClear(HttpBody& body);
// Makes sure a buffer exists (the first one holds kBodyGrowth bytes) and terminates the body.
BodyStatus BodyPrepare(HttpBody& body, const BodyMemory& memory);
// Where the next read goes; it may take at most kBodyReadSize bytes. Call after BodyPrepare.
inline unsigned char* BodyReadTarget(HttpBody& body) {
    return body.response + body.responseLength;
}
// Counts count bytes just read into BodyReadTarget, then grows the buffer when 1000 or fewer bytes
// are free. A count above kBodyReadSize, or a body longer than limit, is refused: the body is
// then emptied (TooLarge) so no part of it is ever taken for the whole.
BodyStatus BodyCommitRead(HttpBody& body, uint32_t count, int32_t limit, const BodyMemory& memory);
// The size of the output buffer for decoding the received bytes from start on: seven times
// their number, but never more than limit leaves room for.
size_t DecodeOutputCapacity(const HttpBody& body, int32_t start, int32_t limit);
// Replaces the body from start on by count decoded bytes, growing the buffer to
// start + count + 1000 when they do not fit. count may not exceed DecodeOutputCapacity, and bytes
// must lie outside the body: a growth releases the old block before they would be copied.
BodyStatus BodyReplace(HttpBody& body, int32_t start, const unsigned char* bytes, size_t count, int32_t limit,
                       const BodyMemory& memory);
// Frees the buffer; the body is then as after construction.
void BodyFree(HttpBody& body, const BodyMemory& memory);
