// The bounded content decoder against streams made by zlib's deflate: every wrapping and
// compression level, bodies that do not fit (bombs), and damaged streams.
#include "download/ContentDecoding.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// zlib picks the wrapping from windowBits: 15 is the largest window, 32 KiB, with a zlib header
// and checksum; 16 added to it, 31, asks for gzip; a negative value, -15, gives bare deflate
// blocks with neither header nor trailer.
const int kGzipBits = 31, kZlibBits = 15, kRawBits = -15;

// One call to deflate with Z_FINISH does the whole job, which works only because the output buffer
// is big enough beforehand; anything but Z_STREAM_END means it was not.
Bytes Compress(const Bytes& data, int windowBits, int level) {
    z_stream z = {};
    EXPECT_EQ(Z_OK, deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY));
    Bytes out(deflateBound(&z, data.size()) + 64);
    z.next_in = const_cast<unsigned char*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(Z_STREAM_END, deflate(&z, Z_FINISH));
    // Drops the spare room, so tests that cut, damage or extend the last byte work on the stream's
    // real end.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The seed fixes the sequence, so a failure repeats on the next run. Such bytes hardly compress,
// unlike those of Text.
Bytes Random(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    Bytes data(n);
    for (auto& b : data)
        b = static_cast<unsigned char>(random());
    return data;
}

// Copies the sentence from a random point to its end, again and again, so the data is full of
// repeats of varying length for deflate to refer back to. The size check in the inner loop makes
// the result exactly n bytes.
Bytes Text(size_t n) {
    const std::string words = "the quick brown fox jumps over the lazy dog 0123456789 ";
    std::mt19937 random(7);
    Bytes data;
    while (data.size() < n) {
        size_t start = random() % words.size();
        for (size_t i = start; i < words.size() && data.size() < n; ++i)
            data.push_back(words[i]);
    }
    return data;
}

// Decodes into a buffer of exactly capacity bytes, so AddressSanitizer sees any write past it.
DecodeResult Decode(ContentCoding coding, const Bytes& in, size_t capacity, Bytes& out) {
    out.assign(capacity, 0);
    // A value the decoder has to overwrite: left as it is, it breaks the bound below for a
    // capacity under 12345, and gives out a wrong length for a larger one.
    size_t written = 12345;
    DecodeResult result = DecodeContent(coding, in.data(), in.size(), out.data(), capacity, &written);
    EXPECT_LE(written, capacity);
    out.resize(written);
    return result;
}

// The wrapping the compressor writes beside the coding the decoder is told. zlib and raw share
// Deflate, so the decoder has to tell those two apart from the bytes alone.
struct Wrapping {
    const char* name;
    ContentCoding coding;
    int windowBits;
};
const Wrapping kWrappings[] = {{"gzip", ContentCoding::Gzip, kGzipBits},
                               {"zlib", ContentCoding::Deflate, kZlibBits},
                               {"raw", ContentCoding::Deflate, kRawBits}};

TEST(DecodeContent, RoundTripsEveryWrappingAndLevel) {
    // The 100000 random bytes exceed 65535, the most one stored block can hold, so level 0 has to
    // write several blocks. The empty body is decoded into a capacity of 0 and must still be Ok.
    const std::vector<Bytes> bodies = {Bytes(),      Bytes{'h', 'i'}, Random(100000, 1),
                                       Text(200000), Bytes(70000, 0), Random(1, 2)};
    for (const Wrapping& w : kWrappings) {
        // Level 0 only stores, 1 is the fastest, 6 the usual default and 9 the strongest.
        for (int level : {0, 1, 6, 9}) {
            for (const Bytes& body : bodies) {
                Bytes out;
                Bytes encoded = Compress(body, w.windowBits, level);
                ASSERT_EQ(DecodeResult::Ok, Decode(w.coding, encoded, body.size(), out))
                    << w.name << " level " << level << " size " << body.size();
                EXPECT_TRUE(out == body) << w.name << " level " << level << " size " << body.size();
            }
        }
    }
}

// A mebibyte of zeros shrinks to roughly a thousandth of its size. Seven times the compressed
// size, the same factor the body buffer allows, is therefore far too little; one byte short is
// refused as well, and only the full size is Ok.
TEST(DecodeContent, BodyLargerThanTheBufferStopsAtItsEnd) {
    Bytes zeros(1 << 20, 0);
    for (const Wrapping& w : kWrappings) {
        Bytes bomb = Compress(zeros, w.windowBits, 9);
        Bytes out;
        EXPECT_EQ(DecodeResult::OutputFull, Decode(w.coding, bomb, bomb.size() * 7, out)) << w.name;
        EXPECT_EQ(DecodeResult::OutputFull, Decode(w.coding, bomb, zeros.size() - 1, out)) << w.name;
        EXPECT_EQ(DecodeResult::Ok, Decode(w.coding, bomb, zeros.size(), out)) << w.name << ": exactly fits";
    }
}

TEST(DecodeContent, EveryCutOfAStreamIsCorrupt) {
    Bytes body = Text(3000);
    for (const Wrapping& w : kWrappings) {
        Bytes encoded = Compress(body, w.windowBits, 6);
        // Runs from the empty input to one byte short of the whole. The last cuts of gzip and zlib
        // fall in the trailer, when the whole body is already written out, and must still be
        // reported.
        for (size_t cut = 0; cut < encoded.size(); ++cut) {
            Bytes shorter(encoded.begin(), encoded.begin() + static_cast<long>(cut)), out;
            // A raw stream has no trailer, so only cuts inside its blocks can be noticed.
            DecodeResult result = Decode(w.coding, shorter, body.size(), out);
            EXPECT_EQ(DecodeResult::Corrupt, result) << w.name << " cut at " << cut << " of " << encoded.size();
        }
    }
}

TEST(DecodeContent, DamagedChecksumsAndHeadersAreCorrupt) {
    Bytes body = Text(5000), out;
    Bytes gzip = Compress(body, kGzipBits, 6);
    // Offsets 0 and 1 are the gzip signature, 2 the method, size - 8 the first byte of the CRC-32
    // and size - 1 the top byte of the stored length. The length 5000 is kept as 88 13 00 00, so
    // the last flip turns it into 0x01001388.
    for (size_t at : {size_t{0}, size_t{1}, size_t{2}, gzip.size() - 8, gzip.size() - 1}) {
        Bytes damaged = gzip;
        damaged[at] ^= 0x01;
        // Ten bytes to spare, so that a full buffer cannot be the reason for the refusal.
        EXPECT_EQ(DecodeResult::Corrupt, Decode(ContentCoding::Gzip, damaged, body.size() + 10, out)) << at;
    }
    Bytes zlib = Compress(body, kZlibBits, 6);
    // Hits the last byte of the Adler-32 that closes a zlib stream.
    zlib.back() ^= 0x01;
    EXPECT_EQ(DecodeResult::Corrupt, Decode(ContentCoding::Deflate, zlib, body.size(), out));
    // Gzip does not fall back to reading a zlib stream, and codings with nothing to decode,
    // Identity and Unknown, give Corrupt rather than a plain copy.
    EXPECT_EQ(DecodeResult::Corrupt, Decode(ContentCoding::Gzip, Compress(body, kZlibBits, 6), body.size(), out));
    EXPECT_EQ(DecodeResult::Corrupt, Decode(ContentCoding::Identity, body, body.size(), out));
    EXPECT_EQ(DecodeResult::Corrupt, Decode(ContentCoding::Unknown, gzip, body.size(), out));
}

TEST(DecodeContent, GzipHeaderFieldsAreSkipped) {
    Bytes body = Text(1000);
    Bytes raw = Compress(body, kRawBits, 6);
    // Flags: header CRC, extra field, file name, comment.
    Bytes stream = {0x1F, 0x8B, 8, 2 | 4 | 8 | 16, 0, 0, 0, 0, 0, 3, 3, 0, 'x', 'y', 'z', 'n', 'a', 'm', 'e',
                    0,    'c',  0};
    // The header CRC is the low 16 bits of the CRC-32 over the header bytes before it, low byte
    // first. Those are 22 bytes, so it sits at offsets 22 and 23.
    uLong headerCrc = crc32(0, stream.data(), static_cast<uInt>(stream.size()));
    stream.push_back(static_cast<unsigned char>(headerCrc));
    stream.push_back(static_cast<unsigned char>(headerCrc >> 8));
    stream.insert(stream.end(), raw.begin(), raw.end());
    // The gzip trailer: the CRC-32 of the uncompressed body, then its length, each as four bytes
    // with the lowest first. A length of 1000 becomes E8 03 00 00.
    uLong crc = crc32(0, body.data(), static_cast<uInt>(body.size()));
    for (uLong value : {crc, static_cast<uLong>(body.size())})
        for (int shift = 0; shift < 32; shift += 8)
            stream.push_back(static_cast<unsigned char>(value >> shift));
    Bytes out;
    ASSERT_EQ(DecodeResult::Ok, Decode(ContentCoding::Gzip, stream, body.size(), out));
    EXPECT_TRUE(out == body);
    stream[22] ^= 0x01;
    EXPECT_EQ(DecodeResult::Corrupt, Decode(ContentCoding::Gzip, stream, body.size(), out)) << "header CRC checked";
}

// What follows the end of a stream is not taken as part of the body, nor silently dropped.
TEST(DecodeContent, BytesAfterTheStreamAreCorrupt) {
    Bytes body = Text(2000), out;
    for (const Wrapping& w : kWrappings) {
        Bytes encoded = Compress(body, w.windowBits, 6);
        // A single zero is enough, even though it could pass for padding; the spare capacity below
        // rules out OutputFull.
        encoded.push_back(0);
        EXPECT_EQ(DecodeResult::Corrupt, Decode(w.coding, encoded, body.size() + 10, out)) << w.name;
    }
}

Bytes Joined(std::initializer_list<Bytes> parts) {
    Bytes joined;
    for (const Bytes& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

// A gzip body may be several members one after the other: they decode to one body, within the
// same bound, and only what is no member after them is refused.
TEST(DecodeContent, ConcatenatedGzipMembersDecodeToOneBody) {
    // 3000 and 5000 bytes fill the capacity of 8000 exactly. At 7999 the first member fits and the
    // second lacks one byte, which shows that the bound covers the sum and not each member.
    const Bytes first = Text(3000), second = Random(5000, 3), empty;
    struct Case {
        const char* name;
        Bytes stream;
        size_t capacity;
        DecodeResult result;
        Bytes body;
    } cases[] = {
        {"two members", Joined({Compress(first, kGzipBits, 6), Compress(second, kGzipBits, 1)}), 8000, DecodeResult::Ok,
         Joined({first, second})},
        {"an empty member between",
         Joined({Compress(first, kGzipBits, 6), Compress(empty, kGzipBits, 6), Compress(second, kGzipBits, 0)}), 8000,
         DecodeResult::Ok, Joined({first, second})},
        {"second member past the buffer",
         Joined({Compress(first, kGzipBits, 6), Compress(second, kGzipBits, 6)}),
         7999,
         DecodeResult::OutputFull,
         {}},
        {"second member cut",
         Joined({Compress(first, kGzipBits, 6), Bytes{0x1F, 0x8B, 8, 0, 0}}),
         8000,
         DecodeResult::Corrupt,
         {}},
        {"a zlib stream after a member",
         Joined({Compress(first, kGzipBits, 6), Compress(second, kZlibBits, 6)}),
         8000,
         DecodeResult::Corrupt,
         {}},
        {"one byte after a member",
         Joined({Compress(first, kGzipBits, 6), Bytes{0x1F}}),
         8000,
         DecodeResult::Corrupt,
         {}},
    };
    // The body is compared only for Ok; after a refusal the output may hold a part of it, so those
    // cases leave it empty.
    for (const Case& c : cases) {
        Bytes out;
        EXPECT_EQ(c.result, Decode(ContentCoding::Gzip, c.stream, c.capacity, out)) << c.name;
        if (c.result == DecodeResult::Ok) {
            EXPECT_TRUE(out == c.body) << c.name;
        }
    }
    // Members are a gzip matter: a deflate body ends with its one stream.
    Bytes out;
    EXPECT_EQ(DecodeResult::Corrupt,
              Decode(ContentCoding::Deflate, Joined({Compress(first, kZlibBits, 6), Compress(first, kZlibBits, 6)}),
                     8000, out));
}

// A missing or empty value means no coding. Case and surrounding blanks do not matter, and a comma
// decides before any name does, so even "gzip,gzip" is Stacked.
TEST(ParseContentCoding, NamesTheCodingsItDecodes) {
    struct Case {
        const wchar_t* value;
        ContentCoding coding;
    } cases[] = {{L"gzip", ContentCoding::Gzip},
                 {L"x-gzip", ContentCoding::Gzip},
                 {L" GZip ", ContentCoding::Gzip},
                 {L"deflate", ContentCoding::Deflate},
                 {L"identity", ContentCoding::Identity},
                 {L"", ContentCoding::Identity},
                 {nullptr, ContentCoding::Identity},
                 {L"br", ContentCoding::Unknown},
                 {L"gzip, deflate", ContentCoding::Stacked},
                 {L"gzip,gzip", ContentCoding::Stacked},
                 {L"identity, gzip", ContentCoding::Stacked}};
    for (const Case& c : cases)
        EXPECT_EQ(c.coding, ParseContentCoding(c.value))
            << testing::PrintToString(std::wstring(c.value ? c.value : L"(null)"));
}

} // namespace
