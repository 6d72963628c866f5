// The response body buffer driven the way the HTTP client drives it, with sizes from the fuzzer:
// responses, each under its own size limit, that start with BodyClear and BodyPrepare, reads of
// up to 1000 bytes, oversized counts, and the decoded body put in place of the received bytes.
// The memory is our own: it hands out blocks of exactly the asked size (so ASan sees any write
// past the capacity), fails on the calls the fuzzer picks, and checks that the body asks only for
// its own block, only ever to grow it, and gives it back exactly once. A shadow copy of the body
// checks the accounting after every call.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "download/HttpBody.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

struct Recorder {
    unsigned char* live = nullptr;
    size_t liveCapacity = 0;
    uint64_t failures = 0; // bit n set: the resize call n (mod 64) fails
    unsigned calls = 0;
    unsigned failed = 0;
    unsigned releases = 0;
};

unsigned char* RecordingResize(void* context, unsigned char* block, size_t oldCapacity, size_t newCapacity,
                               size_t keep) {
    Recorder& r = *static_cast<Recorder*>(context);
    Check(block == r.live, "resize is asked for the body's own block");
    Check(oldCapacity == r.liveCapacity, "resize is told the block's capacity");
    Check(newCapacity > oldCapacity, "a block only grows");
    Check(newCapacity <= static_cast<size_t>(INT32_MAX), "a capacity fits the 32-bit count");
    Check(keep <= oldCapacity && keep < newCapacity, "the kept bytes fit both blocks");
    if ((r.failures >> (r.calls++ % 64)) & 1) {
        ++r.failed;
        return nullptr;
    }
    auto* grown = static_cast<unsigned char*>(std::malloc(newCapacity));
    Check(grown != nullptr, "test allocation");
    std::memset(grown, 0xA5, newCapacity); // stale bytes the body must never show as its own
    if (keep)
        std::memcpy(grown, block, keep);
    std::free(block);
    r.live = grown;
    r.liveCapacity = newCapacity;
    return grown;
}

void RecordingRelease(void* context, unsigned char* block, size_t capacity) {
    Recorder& r = *static_cast<Recorder*>(context);
    Check(block == r.live, "release is given the body's own block");
    Check(capacity == r.liveCapacity, "release is told the block's capacity");
    if (block) {
        std::free(block);
        ++r.releases;
    }
    r.live = nullptr;
    r.liveCapacity = 0;
}

int64_t Clamped(int32_t limit) {
    return limit < 0 ? 0 : limit > kMaxBodyLimit ? kMaxBodyLimit : limit;
}

// Reads are generated, not copied from the input, so a short input still drives a large body.
const size_t kMaxBodyBytes = 512 * 1024;

struct Driver {
    HttpBody body;
    Recorder recorder;
    BodyMemory memory{RecordingResize, RecordingRelease, &recorder};
    std::vector<unsigned char> model; // what the body must hold
    bool reading = false;             // inside a response: BodyPrepare succeeded, nothing failed since
    int32_t start = 0;                // where the current response began
    int32_t limit = 0;                // the client's size limit, fixed for a response
    int32_t lastCapacity = 0;

    // After every call: the block is the recorder's, capacity only grew, and the body is the model,
    // followed by its zero byte.
    void CheckBody() {
        Check(body.response == recorder.live, "the body holds the block last handed out");
        Check(static_cast<size_t>(body.responseCapacity) == recorder.liveCapacity, "capacity is the block's size");
        Check(body.responseCapacity >= lastCapacity, "capacity only grows");
        lastCapacity = body.responseCapacity;
        Check(body.responseLength >= 0 && static_cast<size_t>(body.responseLength) == model.size(), "body length");
        if (!body.response) {
            Check(body.responseLength == 0, "no block, no body");
            return;
        }
        Check(body.responseLength < body.responseCapacity, "room for the zero byte");
        Check(model.empty() || std::memcmp(body.response, model.data(), model.size()) == 0, "body bytes");
        Check(body.response[body.responseLength] == 0, "a zero byte follows the body");
    }

    void Refused(BodyStatus status) {
        Check(status != BodyStatus::Ok, "refused");
        model.clear();
        reading = false;
        CheckBody();
    }

    void NewResponse(int32_t responseLimit) {
        limit = responseLimit;
        BodyClear(body);
        model.clear();
        CheckBody();
        const unsigned failedBefore = recorder.failed;
        const bool hadBlock = body.response != nullptr;
        const BodyStatus status = BodyPrepare(body, memory);
        Check((status == BodyStatus::NoMemory) == (recorder.failed != failedBefore),
              "NoMemory exactly on a failed resize");
        Check(status != BodyStatus::TooLarge, "preparing refuses nothing");
        if (!hadBlock && status == BodyStatus::Ok)
            Check(body.responseCapacity == kBodyGrowth, "the first block");
        reading = status == BodyStatus::Ok;
        start = body.responseLength;
        CheckBody();
        if (reading)
            Check(body.responseCapacity - body.responseLength >= kBodyReadSize, "a whole read fits after BodyPrepare");
    }

    void Read(uint32_t count, unsigned char seed) {
        if (!reading)
            return;
        Check(body.responseCapacity - body.responseLength >= static_cast<int32_t>(count), "the read fits");
        unsigned char* target = BodyReadTarget(body);
        Check(target == body.response + body.responseLength, "reads go after the body");
        for (uint32_t i = 0; i < count; ++i)
            target[i] = static_cast<unsigned char>(seed + i);
        const int32_t before = body.responseLength;
        const int32_t capacityBefore = body.responseCapacity;
        const unsigned failedBefore = recorder.failed;
        const BodyStatus status = BodyCommitRead(body, count, limit, memory);
        if (before + static_cast<int64_t>(count) > Clamped(limit)) {
            Check(status == BodyStatus::TooLarge, "a body past the limit is refused");
            return Refused(status);
        }
        if (recorder.failed != failedBefore) {
            Check(status == BodyStatus::NoMemory, "a failed growth is reported");
            return Refused(status);
        }
        Check(status == BodyStatus::Ok, "a read within the limit is taken");
        for (uint32_t i = 0; i < count; ++i)
            model.push_back(static_cast<unsigned char>(seed + i));
        CheckBody();
        const bool grew = capacityBefore - (before + static_cast<int32_t>(count)) <= kBodyReadSize;
        Check(body.responseCapacity == (grew ? capacityBefore + kBodyGrowth : capacityBefore), "growth step");
        Check(body.responseCapacity - body.responseLength > kBodyReadSize, "the next read fits with its zero byte");
    }

    void OversizedRead(uint32_t count) {
        if (!reading)
            return;
        // Nothing is written: a count above the read size is refused before it is used.
        const BodyStatus status = BodyCommitRead(body, count, limit, memory);
        Check(status == BodyStatus::TooLarge, "a count above the read size is refused");
        Refused(status);
    }

    void Replace(FuzzedDataProvider& input) {
        if (!reading)
            return;
        const int32_t length = body.responseLength;
        const int32_t at = input.ConsumeBool() ? start : input.ConsumeIntegralInRange<int32_t>(-3, length + 3);
        const size_t capacity = DecodeOutputCapacity(body, at, limit);
        int64_t expected = 0;
        if (at >= 0 && at <= length) {
            const int64_t received = length - at;
            expected = received * kDecodeRatio;
            if (expected > Clamped(limit) - at)
                expected = Clamped(limit) - at;
            if (expected < 0)
                expected = 0;
        }
        Check(capacity == static_cast<size_t>(expected), "decode capacity: seven times the received, within the limit");

        const int choice = input.ConsumeIntegralInRange(0, 3);
        size_t count = choice == 0   ? capacity
                       : choice == 1 ? input.ConsumeIntegralInRange<size_t>(0, capacity)
                       : choice == 2 ? capacity + input.ConsumeIntegralInRange<size_t>(1, 2000)
                                     : input.ConsumeIntegral<size_t>();
        // The decoded bytes live apart from the body, as the client's decoding buffer does; a
        // refused count gets a one-byte buffer, so reading it at all is caught.
        const bool fits = at >= 0 && at <= length && count <= capacity;
        const unsigned char seed = input.ConsumeIntegral<unsigned char>();
        std::vector<unsigned char> decoded(fits ? count : 1);
        for (size_t i = 0; i < decoded.size(); ++i)
            decoded[i] = static_cast<unsigned char>(seed ^ (i * 7));
        const int32_t capacityBefore = body.responseCapacity;
        const unsigned failedBefore = recorder.failed;
        const BodyStatus status = BodyReplace(body, at, decoded.data(), count, limit, memory);
        reading = false; // the client reads no more into a decoded body
        if (!fits) {
            Check(status == BodyStatus::TooLarge, "a decoded body past its bound is refused");
            return Refused(status);
        }
        if (recorder.failed != failedBefore) {
            Check(status == BodyStatus::NoMemory, "a failed growth is reported");
            return Refused(status);
        }
        Check(status == BodyStatus::Ok, "a decoded body within its bound is taken");
        model.resize(static_cast<size_t>(at));
        model.insert(model.end(), decoded.begin(), decoded.end());
        CheckBody();
        Check(body.responseLength <= Clamped(limit), "the decoded body keeps the limit");
        Check(static_cast<int64_t>(count) <= static_cast<int64_t>(length - at) * kDecodeRatio, "the 7x bound");
        const int32_t newLength = at + static_cast<int32_t>(count);
        Check(body.responseCapacity == (newLength >= capacityBefore ? newLength + kBodyReadSize : capacityBefore),
              "growth to fit the decoded body");
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    Driver d;
    d.recorder.failures = input.ConsumeIntegral<uint64_t>();
    size_t total = 0;
    while (input.remaining_bytes() > 0) {
        switch (input.ConsumeIntegralInRange(0, 4)) {
        case 0:
            d.NewResponse(input.ConsumeBool() ? input.ConsumeIntegralInRange<int32_t>(-10, 600000)
                                              : input.ConsumeIntegral<int32_t>());
            break;
        case 1: {
            const uint32_t count = input.ConsumeIntegralInRange<uint32_t>(0, kBodyReadSize);
            int repeat = input.ConsumeIntegralInRange(1, 64);
            const unsigned char seed = input.ConsumeIntegral<unsigned char>();
            for (; repeat > 0 && total + count <= kMaxBodyBytes; --repeat, total += count)
                d.Read(count, static_cast<unsigned char>(seed + repeat));
            break;
        }
        case 2:
            d.OversizedRead(input.ConsumeIntegralInRange<uint32_t>(kBodyReadSize + 1, UINT32_MAX));
            break;
        case 3:
            d.Replace(input);
            break;
        default:
            BodyClear(d.body);
            d.model.clear();
            d.CheckBody();
            break;
        }
    }
    const bool hadBlock = d.body.response != nullptr;
    BodyFree(d.body, d.memory);
    Check(d.recorder.live == nullptr, "the block is given back");
    Check(d.recorder.releases == (hadBlock ? 1u : 0u), "released exactly once");
    Check(d.body.response == nullptr && d.body.responseCapacity == 0 && d.body.responseLength == 0,
          "a freed body is as new");
    // A second free has no block to give back.
    BodyFree(d.body, d.memory);
    Check(d.recorder.releases == (hadBlock ? 1u : 0u), "a freed body releases nothing again");
    return 0;
}
