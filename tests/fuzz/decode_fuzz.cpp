// Arbitrary bytes decoded as gzip and as deflate through the content decoder's zlib wrapper into a
// buffer of a size the fuzzer picks (the first three bytes, up to 1 MiB; the rest is the body).
// The buffer and the body are private blocks of exactly their size, so a read or write past either
// is caught. Then the results must agree with each other (Ok fits exactly, OutputFull means a full
// buffer, Corrupt does not depend on the buffer size) and with zlib decoding without a bound (gzip
// members one after the other as one body): the bound only ever turns a whole stream into
// OutputFull, never changes its bytes or its verdict.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <zlib.h>

#include "download/ContentDecoding.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

struct Decoded {
    DecodeResult result;
    size_t written;
    std::unique_ptr<unsigned char[]> bytes;
};

Decoded Decode(ContentCoding coding, const unsigned char* in, size_t length, size_t capacity) {
    Decoded d{DecodeResult::Ok, 0, std::unique_ptr<unsigned char[]>(new unsigned char[capacity])};
    d.written = capacity + 1; // must be set whatever the outcome
    d.result = DecodeContent(coding, in, length, d.bytes.get(), capacity, &d.written);
    Check(d.written <= capacity, "never more written than the buffer holds");
    Check(d.result != DecodeResult::OutputFull || d.written == capacity, "OutputFull comes with a full buffer");
    return d;
}

bool SameBytes(const unsigned char* a, const unsigned char* b, size_t length) {
    return length == 0 || std::memcmp(a, b, length) == 0;
}

// The same zlib-header test the decoder makes to tell a zlib stream from a bare deflate stream.
bool LooksLikeZlib(const unsigned char* in, size_t length) {
    return length >= 2 && (in[0] & 0x0F) == 8 && (in[0] >> 4) <= 7 && !(in[1] & 0x20) &&
           ((in[0] << 8) | in[1]) % 31 == 0;
}

struct Reference {
    int status;
    size_t written;
    size_t unread;
};

Reference ZlibDecode(int windowBits, const unsigned char* in, size_t length, unsigned char* out, size_t capacity) {
    z_stream z;
    std::memset(&z, 0, sizeof z);
    Check(inflateInit2(&z, windowBits) == Z_OK, "zlib set-up");
    z.next_in = const_cast<unsigned char*>(in);
    z.avail_in = static_cast<uInt>(length);
    z.next_out = out;
    z.avail_out = static_cast<uInt>(capacity);
    int status = inflate(&z, Z_FINISH);
    // Gzip members one after the other (RFC 1952) are one body: the next member starts where one
    // ends, when its first two bytes are gzip's.
    while (windowBits > MAX_WBITS && status == Z_STREAM_END && z.avail_in >= 2 && z.next_in[0] == 0x1F &&
           z.next_in[1] == 0x8B) {
        Check(inflateReset(&z) == Z_OK, "zlib reset");
        status = inflate(&z, Z_FINISH);
    }
    Reference r{status, capacity - z.avail_out, z.avail_in};
    inflateEnd(&z);
    return r;
}

void FuzzCoding(ContentCoding coding, const unsigned char* in, size_t length, size_t capacity) {
    const Decoded first = Decode(coding, in, length, capacity);

    if (first.result == DecodeResult::Ok) {
        // It fits exactly: the same bytes in a buffer of their size, and one byte less is full.
        const Decoded exact = Decode(coding, in, length, first.written);
        Check(exact.result == DecodeResult::Ok && exact.written == first.written &&
                  SameBytes(exact.bytes.get(), first.bytes.get(), first.written),
              "Ok again in a buffer of exactly the decoded size");
        if (first.written > 0) {
            const Decoded shorter = Decode(coding, in, length, first.written - 1);
            Check(shorter.result == DecodeResult::OutputFull, "one byte less does not fit");
            Check(SameBytes(shorter.bytes.get(), first.bytes.get(), first.written - 1), "the same bytes up to full");
        }
    } else if (first.result == DecodeResult::Corrupt) {
        // The decoding failed before the buffer mattered: more room changes nothing.
        const Decoded larger = Decode(coding, in, length, capacity + 4096);
        Check(larger.result == DecodeResult::Corrupt && larger.written == first.written &&
                  SameBytes(larger.bytes.get(), first.bytes.get(), first.written),
              "Corrupt does not depend on the buffer size");
    } else {
        const Decoded larger = Decode(coding, in, length, capacity * 2 + 64);
        Check(larger.result != DecodeResult::Ok || larger.written > capacity, "a full buffer was really too small");
        Check(larger.written >= capacity && SameBytes(larger.bytes.get(), first.bytes.get(), capacity),
              "a larger buffer starts with the same bytes");
    }

    // zlib as the reference: gzip only for gzip; for "deflate" a zlib stream when the header
    // says so, else a bare deflate stream, the same choice the decoder makes.
    const bool zlibWrapped = coding == ContentCoding::Deflate && LooksLikeZlib(in, length);
    const int windowBits = coding == ContentCoding::Gzip ? 16 + MAX_WBITS : zlibWrapped ? MAX_WBITS : -MAX_WBITS;
    // zlib gets room to finish where it can: only a whole valid stream says what must happen here,
    // since a cut or broken one may be refused before its bytes are written out.
    const size_t room = capacity * 2 + 65536;
    std::unique_ptr<unsigned char[]> out(new unsigned char[room]);
    const Reference reference = ZlibDecode(windowBits, in, length, out.get(), room);
    const bool whole = reference.status == Z_STREAM_END && reference.unread == 0;
    if (whole && reference.written <= capacity) {
        Check(first.result == DecodeResult::Ok, "a stream zlib decodes whole is Ok");
        Check(first.written == reference.written && SameBytes(first.bytes.get(), out.get(), first.written),
              "the same bytes as zlib");
    } else if (whole) {
        Check(first.result == DecodeResult::OutputFull, "a valid stream larger than the buffer is OutputFull");
        Check(SameBytes(first.bytes.get(), out.get(), capacity), "the same bytes as zlib up to full");
    } else if (reference.status != Z_OK && reference.status != Z_BUF_ERROR) {
        // Broken, or followed by bytes that are not part of it: never a body.
        Check(first.result != DecodeResult::Ok, "what zlib refuses is not Ok");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    const size_t capacity = data[0] | (data[1] << 8) | ((data[2] & 0x0F) << 16);
    const size_t length = size - 3;
    std::unique_ptr<unsigned char[]> in(new unsigned char[length ? length : 1]);
    if (length)
        std::memcpy(in.get(), data + 3, length);
    FuzzCoding(ContentCoding::Gzip, in.get(), length, capacity);
    FuzzCoding(ContentCoding::Deflate, in.get(), length, capacity);
    return 0;
}
