// Growth and accounting of the HTTP client's body buffer.
#include "download/HttpBody.h"

#include <cstdlib>
#include <cstring>

namespace {

// Grows, fills and empties one body buffer whose memory comes from the BodyMemory the caller
// passes. Reading goes through BodyPrepare, then BodyReadTarget and BodyCommitRead for each read;
// a decoded body then goes in through DecodeOutputCapacity and BodyReplace. The same BodyMemory
// has to serve the body throughout, since resize and release are given the block an earlier resize
// returned. Lengths are held against the clamped limit before they are stored.
unsigned char* HeapResize(void*, unsigned char* block, size_t, size_t newCapacity, size_t keep) {
    auto* grown = static_cast<unsigned char*>(std::malloc(newCapacity));
    if (!grown)
        return nullptr;
    if (keep)
        std::memcpy(grown, block, keep);
    std::free(block);
    return grown;
}

void HeapRelease(void*, unsigned char* block, size_t) {
    std::free(block);
}

const BodyMemory kHeapMemory = {HeapResize, HeapRelease, nullptr};

// On failure the body is untouched, because resize leaves the old block alone; the caller decides
// whether to empty it.
bool Grow(HttpBody& body, int32_t capacity, int32_t keep, const BodyMemory& memory) {
    unsigned char* grown = memory.resize(memory.context, body.response, static_cast<size_t>(body.responseCapacity),
                                         static_cast<size_t>(capacity), static_cast<size_t>(keep));
    if (!grown)
        return false;
    body.response = grown;
    body.responseCapacity = capacity;
    return true;
}

// The upper bound keeps the int32_t sums of length, capacity and growth step below INT32_MAX; a
// negative limit admits no bytes.
int32_t ClampLimit(int32_t limit) {
    return limit < 0 ? 0 : limit > kMaxBodyLimit ? kMaxBodyLimit : limit;
}

} // namespace

const BodyMemory& HeapBodyMemory() {
    return kHeapMemory;
}

void BodyClear(HttpBody& body) {
    body.responseLength = 0;
    if (body.response)
        body.response[0] = 0;
}

BodyStatus BodyPrepare(HttpBody& body, const BodyMemory& memory) {
    if (!body.response && !Grow(body, kBodyGrowth, 0, memory))
        return BodyStatus::NoMemory;
    // A replaced body may have left less than a read's room; the next read must fit whole.
    if (body.responseCapacity - body.responseLength <= kBodyReadSize &&
        !Grow(body, body.responseCapacity + kBodyGrowth, body.responseLength, memory))
        return BodyStatus::NoMemory;
    body.response[body.responseLength] = 0;
    return BodyStatus::Ok;
}

BodyStatus BodyCommitRead(HttpBody& body, uint32_t count, int32_t limit, const BodyMemory& memory) {
    if (count > static_cast<uint32_t>(kBodyReadSize) ||
        static_cast<int64_t>(body.responseLength) + count > ClampLimit(limit)) {
        BodyClear(body);
        return BodyStatus::TooLarge;
    }
    body.responseLength += static_cast<int32_t>(count);
    // With 30720 bytes and a length of 29720, 1000 are free and the buffer grows to 61440; at
    // 29719 it stays, as a full read still leaves one byte for the zero.
    if (body.responseCapacity - body.responseLength <= kBodyReadSize &&
        !Grow(body, body.responseCapacity + kBodyGrowth, body.responseLength, memory)) {
        BodyClear(body);
        return BodyStatus::NoMemory;
    }
    body.response[body.responseLength] = 0;
    return BodyStatus::Ok;
}

size_t DecodeOutputCapacity(const HttpBody& body, int32_t start, int32_t limit) {
    if (start < 0 || start > body.responseLength)
        return 0;
    int64_t received = body.responseLength - start;
    int64_t room = static_cast<int64_t>(ClampLimit(limit)) - start;
    // 3000 bytes received from start 0 give 21000, which a limit of 10000 cuts to 10000. The
    // product needs 64 bits: a body near kMaxBodyLimit times seven passes INT32_MAX.
    int64_t capacity = received * kDecodeRatio;
    if (capacity > room)
        capacity = room;
    return capacity > 0 ? static_cast<size_t>(capacity) : 0;
}

BodyStatus BodyReplace(HttpBody& body, int32_t start, const unsigned char* bytes, size_t count, int32_t limit,
                       const BodyMemory& memory) {
    if (start < 0 || start > body.responseLength || count > DecodeOutputCapacity(body, start, limit)) {
        BodyClear(body);
        return BodyStatus::TooLarge;
    }
    int32_t length = start + static_cast<int32_t>(count);
    // A length equal to the capacity grows too, since the zero byte needs a place of its own; just
    // the bytes before start are carried over.
    if (length >= body.responseCapacity && !Grow(body, length + kBodyReadSize, start, memory)) {
        BodyClear(body);
        return BodyStatus::NoMemory;
    }
    if (count)
        std::memmove(body.response + start, bytes, count);
    body.responseLength = length;
    body.response[length] = 0;
    return BodyStatus::Ok;
}

void BodyFree(HttpBody& body, const BodyMemory& memory) {
    memory.release(memory.context, body.response, static_cast<size_t>(body.responseCapacity));
    body = HttpBody();
}
