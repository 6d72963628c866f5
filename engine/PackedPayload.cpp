// Decoder of packed payloads around the LZMA SDK's decoder, with the integrity checks of the header.
#include "engine/PackedPayload.h"

#include <cstdlib>
#include <cstring>

#include <LzmaDec.h>

namespace {

const unsigned char kSignature[4] = {'G', 'L', 'Z', '1'};
// A header naming a larger window than this, for a file larger than this, is refused rather than
// allocated: the build never writes one (its window is at most the file, at most 64 MiB).
const size_t kLargestWindow = 64u * 1024 * 1024;

uint32_t ReadLittle32(const unsigned char* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

void* Allocate(ISzAllocPtr, size_t size) {
    return std::malloc(size);
}
void Release(ISzAllocPtr, void* address) {
    std::free(address);
}
const ISzAlloc kAllocator = {Allocate, Release};

// The decoder's state and its window, freed on every way out.
class TDecoder {
public:
    TDecoder() { LzmaDec_Construct(&state_); }
    ~TDecoder() {
        LzmaDec_FreeProbs(&state_, &kAllocator);
        std::free(window_);
    }
    TDecoder(const TDecoder&) = delete;
    TDecoder& operator=(const TDecoder&) = delete;

    // The window need not be larger than the whole output: a match can reach no further back.
    bool Allocate(const unsigned char* properties, size_t outputSize) {
        if (LzmaDec_AllocateProbs(&state_, properties, LZMA_PROPS_SIZE, &kAllocator) != SZ_OK)
            return false;
        size_t window = state_.prop.dicSize < outputSize ? state_.prop.dicSize : outputSize;
        if (window < 1)
            window = 1;
        if (window > kLargestWindow)
            return false;
        window_ = static_cast<Byte*>(std::malloc(window));
        if (!window_)
            return false;
        state_.dic = window_;
        state_.dicBufSize = window;
        LzmaDec_Init(&state_);
        return true;
    }
    CLzmaDec& state() { return state_; }

private:
    CLzmaDec state_;
    Byte* window_ = nullptr;
};

// The table of the reflected polynomial, computed by the compiler: no first-use race between threads.
struct TCrcTable {
    uint32_t entry[256] = {};
    constexpr TCrcTable() {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entry[n] = c;
        }
    }
    constexpr uint32_t operator[](size_t i) const { return entry[i]; }
};

} // namespace

bool IsPackedPayload(const void* bytes, size_t size) {
    return bytes && size >= sizeof kSignature && std::memcmp(bytes, kSignature, sizeof kSignature) == 0;
}

bool PackedPayloadSize(const void* bytes, size_t size, uint32_t& originalSize) {
    if (!IsPackedPayload(bytes, size) || size < kPackedHeaderSize)
        return false;
    originalSize = ReadLittle32(static_cast<const unsigned char*>(bytes) + 4);
    return true;
}

uint32_t Crc32(uint32_t crc, const void* bytes, size_t count) {
    static constexpr TCrcTable table;
    const unsigned char* at = static_cast<const unsigned char*>(bytes);
    crc = ~crc;
    for (size_t i = 0; i < count; ++i)
        crc = table[(crc ^ at[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

bool DecodePayload(const void* packed, size_t size, PayloadSink sink, void* context) {
    if (!IsPackedPayload(packed, size) || size < kPackedHeaderSize || !sink)
        return false;
    const unsigned char* header = static_cast<const unsigned char*>(packed);
    const size_t outputSize = ReadLittle32(header + 4);
    const uint32_t expectedCrc = ReadLittle32(header + 8);

    TDecoder decoder;
    if (!decoder.Allocate(header + 12, outputSize))
        return false;
    CLzmaDec& state = decoder.state();

    const Byte* input = header + kPackedHeaderSize;
    size_t inputLeft = size - kPackedHeaderSize;
    size_t outputLeft = outputSize;
    uint32_t crc = 0;
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    // At least one call, so that an empty file's stream is checked too.
    do {
        if (state.dicPos == state.dicBufSize)
            state.dicPos = 0;
        const size_t start = state.dicPos;
        size_t piece = state.dicBufSize - start;
        if (piece > kDecodedPiece)
            piece = kDecodedPiece;
        // The last piece must end the stream; any other may stop anywhere.
        const bool last = piece >= outputLeft;
        if (last)
            piece = outputLeft;
        size_t consumed = inputLeft;
        if (LzmaDec_DecodeToDic(&state, start + piece, input, &consumed, last ? LZMA_FINISH_END : LZMA_FINISH_ANY,
                                &status) != SZ_OK)
            return false;
        input += consumed;
        inputLeft -= consumed;
        const size_t produced = state.dicPos - start;
        outputLeft -= produced;
        if (produced != 0) {
            crc = Crc32(crc, state.dic + start, produced);
            if (!sink(context, state.dic + start, produced))
                return false;
        }
        // An end marker before the size in the header, or input used up: the stream is short.
        if (outputLeft != 0 && (status == LZMA_STATUS_FINISHED_WITH_MARK || status == LZMA_STATUS_NEEDS_MORE_INPUT))
            return false;
        if (produced == 0 && consumed == 0 && outputLeft != 0)
            return false;
    } while (outputLeft != 0);
    if (status != LZMA_STATUS_FINISHED_WITH_MARK && status != LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK)
        return false;
    return crc == expectedCrc;
}

bool FindInBundle(const unsigned char* bundle, size_t size, unsigned id, size_t& offset, size_t& length) {
    const size_t kEntryHeader = 6;
    size_t at = 0;
    while (bundle && size - at >= kEntryHeader) {
        const unsigned entryId = bundle[at] | bundle[at + 1] << 8;
        const size_t entrySize = ReadLittle32(bundle + at + 2);
        at += kEntryHeader;
        if (entrySize > size - at)
            return false;
        if (entryId == id) {
            offset = at;
            length = entrySize;
            return true;
        }
        at += entrySize;
    }
    return false;
}
