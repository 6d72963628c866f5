// The payload decoder on files packed by the build's packer: whole, cut short and damaged.
#include "engine/PackedPayload.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Feeds packed fixture files to DecodePayload and compares what comes out with the matching source
// files. Each fixture is a pair in GLOWDEX_PACKED_CASES, .glz for the packed form and .src for the
// original. Decode passes the Collect callback, which gathers the pieces in a Collected and can
// refuse one to imitate a failed write. Whole files must reproduce their source, while shortened,
// altered or plain input must make the decoder return false. Crc32 and FindInBundle are checked on
// small arrays in memory.
typedef std::vector<unsigned char> Bytes;

Bytes ReadFile(const std::string& path) {
    // Binary mode keeps Windows from translating line ends, which would alter the packed bytes.
    std::ifstream in(path, std::ios::binary);
    // Records a failure without stopping the test; the caller then receives an empty vector.
    EXPECT_TRUE(in.good()) << path;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes Source(const std::string& name) {
    return ReadFile(std::string(GLOWDEX_PACKED_CASES) + "/" + name + ".src");
}

Bytes Packed(const std::string& name) {
    return ReadFile(std::string(GLOWDEX_PACKED_CASES) + "/" + name + ".glz");
}

// Collects what the decoder hands on, and can refuse a piece, as a failed write does.
struct Collected {
    Bytes bytes;
    size_t pieces = 0;
    size_t largestPiece = 0;
    size_t refuseAt = 0; // 0: never
};

bool Collect(void* context, const unsigned char* bytes, size_t count) {
    Collected& c = *static_cast<Collected*>(context);
    // Pieces are counted from 1, so a refuseAt of 0 never matches. A refused piece is counted but
    // its bytes are not kept.
    if (++c.pieces == c.refuseAt)
        return false;
    c.largestPiece = count > c.largestPiece ? count : c.largestPiece;
    c.bytes.insert(c.bytes.end(), bytes, bytes + count);
    return true;
}

bool Decode(const Bytes& packed, Collected& into) {
    return DecodePayload(packed.data(), packed.size(), Collect, &into);
}

const char* const kCases[] = {"script01.xml", "russian.xml", "empty", "wrapping"};

class PackedCase : public testing::TestWithParam<const char*> {};

TEST_P(PackedCase, DecodesToTheSourceBytesInPiecesOfBoundedSize) {
    const Bytes packed = Packed(GetParam());
    ASSERT_TRUE(IsPackedPayload(packed.data(), packed.size()));
    Collected out;
    ASSERT_TRUE(Decode(packed, out));
    EXPECT_EQ(out.bytes, Source(GetParam()));
    // The decoder must hand its output on in portions and not as one block, whatever the size of
    // the file.
    EXPECT_LE(out.largestPiece, kDecodedPiece);
}

TEST_P(PackedCase, CutShortAnywhereFails) {
    const Bytes packed = Packed(GetParam());
    const size_t stream = packed.size() - kPackedHeaderSize;
    // The lengths cover no input, a few bytes, a header lacking one byte, a header without stream,
    // half the stream, and everything but the last byte. Only the result is checked, since pieces
    // may have been delivered before the end was missed.
    for (size_t keep : {size_t{0}, size_t{3}, kPackedHeaderSize - 1, kPackedHeaderSize, kPackedHeaderSize + stream / 2,
                        packed.size() - 1}) {
        Collected out;
        EXPECT_FALSE(DecodePayload(packed.data(), keep, Collect, &out)) << "kept " << keep << " of " << packed.size();
    }
}

INSTANTIATE_TEST_SUITE_P(Files, PackedCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so script01.xml becomes script01_xml.
                             for (char& c : name)
                                 if (c == '.')
                                     c = '_';
                             return name;
                         });

// One damage each, to a copy of a real packed file.
struct Damage {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*apply)(Bytes& packed);
};

// GoogleTest uses this to print the parameter; without it a failure would show the raw bytes of
// the struct.
std::ostream& operator<<(std::ostream& os, const Damage& d) {
    return os << d.name;
}

// Offsets below kPackedHeaderSize alter header fields; the others are counted from the end of the
// header so that they land in the stream. XOR with a single bit guarantees that the byte really
// changes.
const Damage kDamages[] = {
    {"SizeOneLarger", [](Bytes& p) { ++p[4]; }},
    {"SizeOneSmaller", [](Bytes& p) { --p[4]; }},
    {"CrcChanged", [](Bytes& p) { p[8] ^= 0x01; }},
    {"PropertiesInvalid", [](Bytes& p) { p[12] = 9 * 5 * 5; }},
    {"DictionaryTooLarge", [](Bytes& p) { p[4] = p[5] = p[6] = p[7] = p[16] = 0xFF; }},
    {"StreamByteFlippedEarly", [](Bytes& p) { p[kPackedHeaderSize + 8] ^= 0x20; }},
    {"StreamByteFlippedMidway", [](Bytes& p) { p[kPackedHeaderSize + (p.size() - kPackedHeaderSize) / 2] ^= 0x01; }},
    {"StreamByteFlippedLast", [](Bytes& p) { p.back() ^= 0x80; }},
};

class DamagedPayload : public testing::TestWithParam<Damage> {};

TEST_P(DamagedPayload, Fails) {
    for (const char* name : {"russian.xml", "wrapping"}) {
        // Loaded afresh for each name, so damage never accumulates. The stream must be longer than
        // eight bytes for the early flip to stay inside it.
        Bytes packed = Packed(name);
        GetParam().apply(packed);
        Collected out;
        EXPECT_FALSE(Decode(packed, out)) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedPayload, testing::ValuesIn(kDamages),
                         [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

TEST(PackedPayload, RefusedWriteStopsDecoding) {
    Collected out;
    // The first piece is accepted and the second refused. A count of exactly 2 afterwards shows
    // that the decoder did not call Collect again; the fixture must therefore decode to at least
    // two pieces.
    out.refuseAt = 2;
    EXPECT_FALSE(Decode(Packed("wrapping"), out));
    EXPECT_EQ(out.pieces, 2u);
}

TEST(PackedPayload, PlainBytesAreNotTakenForPacked) {
    const Bytes plain = Source("script01.xml");
    EXPECT_FALSE(IsPackedPayload(plain.data(), plain.size()));
    EXPECT_FALSE(IsPackedPayload("GLZ", 3));
    Collected out;
    EXPECT_FALSE(Decode(plain, out));
}

TEST(PackedPayload, CrcMatchesTheCommonCheckValue) {
    EXPECT_EQ(Crc32(0, "123456789", 9), 0xCBF43926u);
    // A running checksum is continued by passing the previous result as the first argument, so
    // data taken in pieces gives the same value as the whole.
    EXPECT_EQ(Crc32(Crc32(0, "1234", 4), "56789", 5), 0xCBF43926u);
}

// A bundle's entries as resources/pack_payload.py --bundle writes them: id, size, bytes.
TEST(FindInBundle, FindsEachEntryByIdAndStopsAtOneThatRunsPastTheEnd) {
    // Each entry has a two-byte id and a four-byte size, low byte first, then its bytes. Headers
    // start at 0, 9 and 15, so the data starts at 6, 15 and 21, and the bundle ends at 23.
    const unsigned char bundle[] = {1, 0, 3, 0, 0, 0, 'a', 'b', 'c', 50, 0, 0, 0, 0, 0, 7, 0, 2, 0, 0, 0, 'x', 'y'};
    struct Case {
        unsigned id;
        size_t size; // of the bundle given
        bool found;
        size_t offset, length;
    };
    // Entry 50 is empty yet counts as found. With one byte less, entry 7 would run past the end
    // and is not found, while entry 1 before it still is. Five bytes cannot hold even one six-byte
    // header.
    const Case cases[] = {{1, sizeof bundle, true, 6, 3},
                          {50, sizeof bundle, true, 15, 0},
                          {7, sizeof bundle, true, 21, 2},
                          {2, sizeof bundle, false, 0, 0},
                          {7, sizeof bundle - 1, false, 0, 0},
                          {1, sizeof bundle - 1, true, 6, 3},
                          {1, 5, false, 0, 0}};
    for (const Case& c : cases) {
        size_t offset = 0, length = 0;
        EXPECT_EQ(FindInBundle(bundle, c.size, c.id, offset, length), c.found) << c.id << " in " << c.size;
        // On a miss only the return value is checked; nothing is required of offset and length.
        if (c.found) {
            EXPECT_EQ(offset, c.offset) << c.id;
            EXPECT_EQ(length, c.length) << c.id;
        }
    }
}

} // namespace
