// A bounded inflate (deflate streams, with their gzip and zlib wrappings) for response bodies.
// Decoding is canonical-Huffman bit by bit: bodies are small next to the network time.
#include "download/ContentDecoding.h"

#include <cstdint>
#include <cwctype>
#include <string>

namespace {

const int kMaxBits = 15;
const int kMaxLiteralCodes = 286;
const int kMaxDistanceCodes = 30;
const int kFixedLiteralCodes = 288;

struct Huffman {
    short count[kMaxBits + 1];
    short symbol[kFixedLiteralCodes];
};

// Input and output of one stream; any read past the input or write past the output stops it.
struct Stream {
    const unsigned char* in;
    size_t inLength;
    size_t inPos;
    uint32_t bitBuffer;
    int bitCount;
    unsigned char* out;
    size_t outCapacity;
    size_t outPos;
    DecodeResult failure;
};

bool Fail(Stream& s, DecodeResult why) {
    if (s.failure == DecodeResult::Ok)
        s.failure = why;
    return false;
}

// Reads count bits (at most 16), least significant first; false at the end of the input.
bool Bits(Stream& s, int count, int* value) {
    uint32_t buffer = s.bitBuffer;
    while (s.bitCount < count) {
        if (s.inPos == s.inLength)
            return Fail(s, DecodeResult::Corrupt);
        buffer |= static_cast<uint32_t>(s.in[s.inPos++]) << s.bitCount;
        s.bitCount += 8;
    }
    s.bitBuffer = buffer >> count;
    s.bitCount -= count;
    *value = static_cast<int>(buffer & ((1u << count) - 1));
    return true;
}

bool Put(Stream& s, unsigned char byte) {
    if (s.outPos == s.outCapacity)
        return Fail(s, DecodeResult::OutputFull);
    s.out[s.outPos++] = byte;
    return true;
}

// Builds a canonical code from code lengths; false when the lengths are over-subscribed, or
// incomplete where an incomplete code is not allowed (more than one code of length one).
bool Build(Huffman& h, const short* lengths, int n) {
    for (int len = 0; len <= kMaxBits; ++len)
        h.count[len] = 0;
    for (int symbol = 0; symbol < n; ++symbol)
        h.count[lengths[symbol]]++;
    if (h.count[0] == n)
        return true; // no codes: usable only if never read
    int left = 1;
    for (int len = 1; len <= kMaxBits; ++len) {
        left <<= 1;
        left -= h.count[len];
        if (left < 0)
            return false;
    }
    short offsets[kMaxBits + 1];
    offsets[1] = 0;
    for (int len = 1; len < kMaxBits; ++len)
        offsets[len + 1] = static_cast<short>(offsets[len] + h.count[len]);
    for (int symbol = 0; symbol < n; ++symbol)
        if (lengths[symbol] != 0)
            h.symbol[offsets[lengths[symbol]]++] = static_cast<short>(symbol);
    // An incomplete code is allowed only as a single code of length one (RFC 1951, 3.2.7).
    return left == 0 || (n - h.count[0] == 1 && h.count[1] == 1);
}

bool Decode(Stream& s, const Huffman& h, int* symbol) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
        int bit;
        if (!Bits(s, 1, &bit))
            return false;
        code |= bit;
        int count = h.count[len];
        if (code - count < first) {
            *symbol = h.symbol[index + (code - first)];
            return true;
        }
        index += count;
        first += count;
        first <<= 1;
        code <<= 1;
    }
    return Fail(s, DecodeResult::Corrupt);
}

const short kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const short kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const short kDistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                 33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const short kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                  6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

bool Codes(Stream& s, const Huffman& literals, const Huffman& distances) {
    for (;;) {
        int symbol;
        if (!Decode(s, literals, &symbol))
            return false;
        if (symbol < 256) {
            if (!Put(s, static_cast<unsigned char>(symbol)))
                return false;
            continue;
        }
        if (symbol == 256)
            return true;
        symbol -= 257;
        if (symbol >= 29)
            return Fail(s, DecodeResult::Corrupt);
        int extra;
        if (!Bits(s, kLengthExtra[symbol], &extra))
            return false;
        int length = kLengthBase[symbol] + extra;
        if (!Decode(s, distances, &symbol))
            return false;
        if (symbol >= 30)
            return Fail(s, DecodeResult::Corrupt);
        if (!Bits(s, kDistanceExtra[symbol], &extra))
            return false;
        size_t distance = static_cast<size_t>(kDistanceBase[symbol] + extra);
        if (distance > s.outPos)
            return Fail(s, DecodeResult::Corrupt);
        while (length--) {
            if (!Put(s, s.out[s.outPos - distance]))
                return false;
        }
    }
}

bool Stored(Stream& s) {
    s.bitBuffer = 0;
    s.bitCount = 0; // the rest of the current byte is padding
    if (s.inLength - s.inPos < 4)
        return Fail(s, DecodeResult::Corrupt);
    unsigned length = s.in[s.inPos] | (s.in[s.inPos + 1] << 8);
    unsigned check = s.in[s.inPos + 2] | (s.in[s.inPos + 3] << 8);
    s.inPos += 4;
    if (length != (~check & 0xFFFFu))
        return Fail(s, DecodeResult::Corrupt);
    if (s.inLength - s.inPos < length)
        return Fail(s, DecodeResult::Corrupt);
    while (length--) {
        if (!Put(s, s.in[s.inPos++]))
            return false;
    }
    return true;
}

struct FixedCodes {
    Huffman literals, distances;
    FixedCodes() {
        short lengths[kFixedLiteralCodes];
        int symbol = 0;
        for (; symbol < 144; ++symbol)
            lengths[symbol] = 8;
        for (; symbol < 256; ++symbol)
            lengths[symbol] = 9;
        for (; symbol < 280; ++symbol)
            lengths[symbol] = 7;
        for (; symbol < kFixedLiteralCodes; ++symbol)
            lengths[symbol] = 8;
        Build(literals, lengths, kFixedLiteralCodes);
        for (symbol = 0; symbol < kMaxDistanceCodes; ++symbol)
            lengths[symbol] = 5;
        Build(distances, lengths, kMaxDistanceCodes);
    }
};

bool Fixed(Stream& s) {
    static const FixedCodes codes; // built once, thread-safe
    return Codes(s, codes.literals, codes.distances);
}

bool Dynamic(Stream& s) {
    static const short kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    int literalCount, distanceCount, lengthCodeCount;
    if (!Bits(s, 5, &literalCount) || !Bits(s, 5, &distanceCount) || !Bits(s, 4, &lengthCodeCount))
        return false;
    literalCount += 257;
    distanceCount += 1;
    lengthCodeCount += 4;
    if (literalCount > kMaxLiteralCodes || distanceCount > kMaxDistanceCodes)
        return Fail(s, DecodeResult::Corrupt);
    short lengths[kMaxLiteralCodes + kMaxDistanceCodes] = {};
    for (int i = 0; i < lengthCodeCount; ++i) {
        int length;
        if (!Bits(s, 3, &length))
            return false;
        lengths[kOrder[i]] = static_cast<short>(length);
    }
    Huffman lengthCode;
    if (!Build(lengthCode, lengths, 19))
        return Fail(s, DecodeResult::Corrupt);
    int index = 0;
    while (index < literalCount + distanceCount) {
        int symbol;
        if (!Decode(s, lengthCode, &symbol))
            return false;
        if (symbol < 16) {
            lengths[index++] = static_cast<short>(symbol);
            continue;
        }
        int repeat, value = 0;
        if (symbol == 16) {
            if (index == 0)
                return Fail(s, DecodeResult::Corrupt);
            value = lengths[index - 1];
            if (!Bits(s, 2, &repeat))
                return false;
            repeat += 3;
        } else if (symbol == 17) {
            if (!Bits(s, 3, &repeat))
                return false;
            repeat += 3;
        } else {
            if (!Bits(s, 7, &repeat))
                return false;
            repeat += 11;
        }
        if (index + repeat > literalCount + distanceCount)
            return Fail(s, DecodeResult::Corrupt);
        while (repeat--)
            lengths[index++] = static_cast<short>(value);
    }
    if (lengths[256] == 0)
        return Fail(s, DecodeResult::Corrupt); // no end-of-block code
    Huffman literals, distances;
    if (!Build(literals, lengths, literalCount) || !Build(distances, lengths + literalCount, distanceCount))
        return Fail(s, DecodeResult::Corrupt);
    return Codes(s, literals, distances);
}

// Inflates the deflate stream at s.inPos; on success s.inPos is the first byte after it.
bool Inflate(Stream& s) {
    int last;
    do {
        int type;
        if (!Bits(s, 1, &last) || !Bits(s, 2, &type))
            return false;
        bool ok = type == 0   ? Stored(s)
                  : type == 1 ? Fixed(s)
                  : type == 2 ? Dynamic(s)
                              : Fail(s, DecodeResult::Corrupt);
        if (!ok)
            return false;
    } while (!last);
    s.bitBuffer = 0;
    s.bitCount = 0;
    return true;
}

struct CrcTable {
    uint32_t entries[256];
    CrcTable() {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
    }
};

uint32_t Crc32(const unsigned char* bytes, size_t length) {
    static const CrcTable table;
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i)
        crc = table.entries[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

uint32_t Adler32(const unsigned char* bytes, size_t length) {
    uint32_t a = 1, b = 0;
    for (size_t i = 0; i < length; ++i) {
        a = (a + bytes[i]) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

uint32_t Little32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool Gzip(Stream& s) {
    const unsigned char* in = s.in;
    if (s.inLength < 18 || in[0] != 0x1F || in[1] != 0x8B || in[2] != 8 || (in[3] & 0xE0))
        return Fail(s, DecodeResult::Corrupt);
    int flags = in[3];
    s.inPos = 10;
    if (flags & 4) { // extra field
        if (s.inLength - s.inPos < 2)
            return Fail(s, DecodeResult::Corrupt);
        size_t extra = in[s.inPos] | (in[s.inPos + 1] << 8);
        s.inPos += 2;
        if (s.inLength - s.inPos < extra)
            return Fail(s, DecodeResult::Corrupt);
        s.inPos += extra;
    }
    for (int field : {8, 16}) { // file name, comment: zero-terminated
        if (!(flags & field))
            continue;
        while (s.inPos < s.inLength && in[s.inPos] != 0)
            ++s.inPos;
        if (s.inPos == s.inLength)
            return Fail(s, DecodeResult::Corrupt);
        ++s.inPos;
    }
    if (flags & 2)
        s.inPos += 2; // header CRC
    if (s.inPos > s.inLength || !Inflate(s))
        return Fail(s, DecodeResult::Corrupt);
    if (s.inLength - s.inPos < 8)
        return Fail(s, DecodeResult::Corrupt);
    if (Little32(in + s.inPos) != Crc32(s.out, s.outPos) ||
        Little32(in + s.inPos + 4) != static_cast<uint32_t>(s.outPos))
        return Fail(s, DecodeResult::Corrupt);
    return true;
}

bool ZlibHeader(const unsigned char* in, size_t length) {
    return length >= 2 && (in[0] & 0x0F) == 8 && (in[0] >> 4) <= 7 && !(in[1] & 0x20) &&
           ((in[0] << 8) | in[1]) % 31 == 0;
}

bool Deflate(Stream& s) {
    if (!ZlibHeader(s.in, s.inLength))
        return Inflate(s);
    s.inPos = 2;
    if (!Inflate(s))
        return false;
    if (s.inLength - s.inPos < 4)
        return Fail(s, DecodeResult::Corrupt);
    const unsigned char* p = s.in + s.inPos;
    uint32_t stored = (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    if (stored != Adler32(s.out, s.outPos))
        return Fail(s, DecodeResult::Corrupt);
    return true;
}

} // namespace

ContentCoding ParseContentCoding(const wchar_t* value) {
    std::wstring text = value ? value : L"";
    size_t first = text.find_first_not_of(L" \t");
    size_t last = text.find_last_not_of(L" \t");
    text = first == std::wstring::npos ? L"" : text.substr(first, last - first + 1);
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    if (text.empty() || text == L"identity")
        return ContentCoding::Identity;
    if (text == L"gzip" || text == L"x-gzip")
        return ContentCoding::Gzip;
    if (text == L"deflate")
        return ContentCoding::Deflate;
    return ContentCoding::Unknown;
}

DecodeResult DecodeContent(ContentCoding coding, const unsigned char* in, size_t inLength, unsigned char* out,
                           size_t outCapacity, size_t* written) {
    Stream s = {in, inLength, 0, 0, 0, out, outCapacity, 0, DecodeResult::Ok};
    *written = 0;
    bool ok = coding == ContentCoding::Gzip      ? Gzip(s)
              : coding == ContentCoding::Deflate ? Deflate(s)
                                                 : Fail(s, DecodeResult::Corrupt);
    *written = s.outPos;
    return ok ? DecodeResult::Ok : s.failure;
}
