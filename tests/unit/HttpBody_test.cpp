// The body buffer: growth at 1000 free bytes or fewer, bounds, replacement by a decoded body, and
// the invariants (zero byte after the body, capacity only grows) across a request's steps.
#include "download/HttpBody.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Reads total bytes of value in pieces of at most piece bytes, checking the invariants after each.
BodyStatus ReadBody(HttpBody& body, int32_t total, int32_t piece, int32_t limit, unsigned char value = 'x') {
    // Has to come before the first BodyReadTarget, which needs a buffer to point into. For a total
    // of 0 it is the only step, and the capacity it gives is the final one.
    EXPECT_EQ(BodyStatus::Ok, BodyPrepare(body, HeapBodyMemory()));
    int32_t left = total;
    while (left > 0) {
        // The last piece may be shorter: 5001 bytes in pieces of 1000 are five full reads and one
        // of a single byte.
        int32_t n = left < piece ? left : piece;
        int32_t before = body.responseCapacity;
        std::memset(BodyReadTarget(body), value, static_cast<size_t>(n));
        // A refusal goes straight back to the caller, before the checks below, which hold only for
        // a body that was accepted.
        BodyStatus status = BodyCommitRead(body, static_cast<uint32_t>(n), limit, HeapBodyMemory());
        if (status != BodyStatus::Ok)
            return status;
        EXPECT_GE(body.responseCapacity, before);
        EXPECT_GT(body.responseCapacity - body.responseLength, kBodyReadSize) << "room for a whole read and the zero";
        EXPECT_EQ(0, body.response[body.responseLength]);
        left -= n;
    }
    return BodyStatus::Ok;
}

class HttpBodyTest : public ::testing::Test {
protected:
    // Runs also when an ASSERT leaves the test early, so the buffer is released on every path.
    ~HttpBodyTest() override { BodyFree(body, HeapBodyMemory()); }
    HttpBody body;
};

struct GrowthCase {
    int32_t length;
    int32_t capacity;
};

class BodyGrowthTest : public HttpBodyTest, public ::testing::WithParamInterface<GrowthCase> {};

// The final capacity depends on the length alone, however the reads were cut.
TEST_P(BodyGrowthTest, CapacityFollowsTheThousandFreeBytesRule) {
    // The full read size, one less, and a small odd size that reaches the growth point at other
    // lengths.
    for (int32_t piece : {1000, 999, 7}) {
        // Capacity never shrinks, so without this each later piece size would start with the
        // buffer of the one before and prove nothing.
        BodyFree(body, HeapBodyMemory());
        ASSERT_EQ(BodyStatus::Ok, ReadBody(body, GetParam().length, piece, kMaxBodyLimit));
        EXPECT_EQ(GetParam().length, body.responseLength);
        EXPECT_EQ(GetParam().capacity, body.responseCapacity) << "pieces of " << piece;
    }
}

// Capacity moves in steps of 30720. A length of 29719 leaves 1001 bytes free and stays; 29720
// leaves 1000 and goes to 61440. 1048576 needs 35 steps, 1075200, since 34 would hold only
// 1044480.
INSTANTIATE_TEST_SUITE_P(Lengths, BodyGrowthTest,
                         ::testing::Values(GrowthCase{0, 30720}, GrowthCase{1, 30720}, GrowthCase{29719, 30720},
                                           // exactly 1000 bytes left free grows, not only fewer
                                           GrowthCase{29720, 61440}, GrowthCase{30720, 61440}, GrowthCase{60439, 61440},
                                           GrowthCase{60440, 92160}, GrowthCase{1048576, 1075200}));

TEST_F(HttpBodyTest, KeepsTheBodyAcrossGrowth) {
    ASSERT_EQ(BodyStatus::Ok, BodyPrepare(body, HeapBodyMemory()));
    // 30720 is no multiple of 251, so the pattern does not line up with the growth steps, and
    // bytes moved to a wrong place by such a step would show. 100000 bytes pass through three
    // growths, to 122880.
    for (int32_t i = 0; i < 100000; ++i) {
        *BodyReadTarget(body) = static_cast<unsigned char>(i % 251);
        ASSERT_EQ(BodyStatus::Ok, BodyCommitRead(body, 1, kMaxBodyLimit, HeapBodyMemory()));
    }
    for (int32_t i = 0; i < 100000; ++i)
        ASSERT_EQ(i % 251, body.response[i]) << i;
}

TEST_F(HttpBodyTest, SecondRequestKeepsTheLargerBufferAndHoldsOnlyItsBody) {
    ASSERT_EQ(BodyStatus::Ok, ReadBody(body, 70000, 1000, kMaxBodyLimit, 'a'));
    int32_t capacity = body.responseCapacity;
    unsigned char* buffer = body.response;
    // Empties the body but keeps its buffer; the BodyPrepare inside the next ReadBody must then
    // find enough room and leave pointer and capacity alone.
    BodyClear(body);
    ASSERT_EQ(BodyStatus::Ok, ReadBody(body, 3, 1000, kMaxBodyLimit, 'b'));
    EXPECT_EQ(capacity, body.responseCapacity);
    EXPECT_EQ(buffer, body.response);
    // The comparison ends at the first zero, so it fails if the zero after the three new bytes is
    // missing and the old 'a' bytes show through.
    EXPECT_STREQ("bbb", reinterpret_cast<const char*>(body.response));
}

TEST_F(HttpBodyTest, BodyOverTheLimitIsRefusedWhole) {
    // A body of exactly the limit is accepted. In the next one five reads bring 5000 bytes and the
    // sixth, of one byte, crosses the limit, which also throws away what was already committed.
    EXPECT_EQ(BodyStatus::Ok, ReadBody(body, 5000, 1000, 5000));
    BodyClear(body);
    EXPECT_EQ(BodyStatus::TooLarge, ReadBody(body, 5001, 1000, 5000));
    EXPECT_EQ(0, body.responseLength) << "no part of a refused body is kept";
    EXPECT_EQ(0, body.response[0]);
}

TEST_F(HttpBodyTest, ReadLargerThanAPieceIsRefused) {
    ASSERT_EQ(BodyStatus::Ok, BodyPrepare(body, HeapBodyMemory()));
    EXPECT_EQ(BodyStatus::TooLarge, BodyCommitRead(body, kBodyReadSize + 1, kMaxBodyLimit, HeapBodyMemory()));
    // As a signed 32-bit number this would be -1 and slip under an upper bound, so the count must
    // be checked before any such conversion.
    EXPECT_EQ(BodyStatus::TooLarge, BodyCommitRead(body, 0xFFFFFFFFu, kMaxBodyLimit, HeapBodyMemory()));
    EXPECT_EQ(0, body.responseLength);
}

struct DecodeRoomCase {
    int32_t received;
    int32_t limit;
    size_t room;
};

class DecodeRoomTest : public HttpBodyTest, public ::testing::WithParamInterface<DecodeRoomCase> {};

TEST_P(DecodeRoomTest, IsSevenTimesTheReceivedBytesWithinTheLimit) {
    ASSERT_EQ(BodyStatus::Ok, ReadBody(body, GetParam().received, 1000, kMaxBodyLimit));
    EXPECT_EQ(GetParam().room, DecodeOutputCapacity(body, 0, GetParam().limit));
}

// 100 received bytes allow 700, cut to 500 by a limit of 500 and to nothing by a limit of 0. 40000
// bytes allow 280000, more than the buffer that holds them.
INSTANTIATE_TEST_SUITE_P(Cases, DecodeRoomTest,
                         ::testing::Values(DecodeRoomCase{0, 1000, 0}, DecodeRoomCase{100, 100000, 700},
                                           DecodeRoomCase{100, 500, 500}, DecodeRoomCase{100, 0, 0},
                                           DecodeRoomCase{40000, kMaxBodyLimit, 280000}));

TEST_F(HttpBodyTest, DecodedBodyReplacesTheReceivedOneAndGrowsTheBuffer) {
    ASSERT_EQ(BodyStatus::Ok, ReadBody(body, 10000, 1000, kMaxBodyLimit));
    std::vector<unsigned char> decoded(70000, 'd');
    // 70000 is exactly seven times the 10000 bytes received, the most that is accepted.
    ASSERT_EQ(BodyStatus::Ok, BodyReplace(body, 0, decoded.data(), decoded.size(), kMaxBodyLimit, HeapBodyMemory()));
    EXPECT_EQ(70000, body.responseLength);
    EXPECT_EQ(71000, body.responseCapacity) << "grown to the decoded length plus 1000";
    EXPECT_EQ(0, body.response[70000]);
    EXPECT_EQ('d', body.response[69999]);

    std::vector<unsigned char> shorter(10, 's');
    ASSERT_EQ(BodyStatus::Ok, BodyReplace(body, 0, shorter.data(), shorter.size(), kMaxBodyLimit, HeapBodyMemory()));
    EXPECT_EQ(71000, body.responseCapacity) << "never shrinks";
    EXPECT_STREQ("ssssssssss", reinterpret_cast<const char*>(body.response));
}

// A decoded body that lands just short of the capacity leaves less than a read's room; reading on
// after it must find room for a whole read again.
TEST_F(HttpBodyTest, PrepareAfterAReplaceMakesRoomForAWholeRead) {
    // 29000 bytes leave 1720 free, so the buffer is still at its first size. The 30000 decoded
    // bytes would leave 720 of it, less than a read of 1000 and its zero.
    ASSERT_EQ(BodyStatus::Ok, ReadBody(body, 29000, 1000, kMaxBodyLimit));
    ASSERT_EQ(30720, body.responseCapacity);
    std::vector<unsigned char> decoded(30000, 'd');
    ASSERT_EQ(BodyStatus::Ok, BodyReplace(body, 0, decoded.data(), decoded.size(), kMaxBodyLimit, HeapBodyMemory()));
    ASSERT_EQ(BodyStatus::Ok, BodyPrepare(body, HeapBodyMemory()));
    EXPECT_GT(body.responseCapacity - body.responseLength, kBodyReadSize);
    std::memset(BodyReadTarget(body), 'x', kBodyReadSize);
    EXPECT_EQ(BodyStatus::Ok, BodyCommitRead(body, kBodyReadSize, kMaxBodyLimit, HeapBodyMemory()));
    // The last decoded byte and the last byte read after it: the new room must not cost the old
    // content, and the read must land right behind it.
    EXPECT_EQ('d', body.response[29999]);
    EXPECT_EQ('x', body.response[30999]);
}

TEST_F(HttpBodyTest, DecodedBodyPastSevenTimesOrTheLimitIsRefused) {
    ASSERT_EQ(BodyStatus::Ok, ReadBody(body, 100, 100, kMaxBodyLimit));
    // One byte more than seven times the 100 received.
    std::vector<unsigned char> decoded(701, 'd');
    EXPECT_EQ(BodyStatus::TooLarge, BodyReplace(body, 0, decoded.data(), 701, kMaxBodyLimit, HeapBodyMemory()));
    EXPECT_EQ(0, body.responseLength);
    // The refusal above emptied the body, so it is filled again. This time 600 bytes are within
    // the factor of seven but over the limit of 500.
    ASSERT_EQ(BodyStatus::Ok, ReadBody(body, 100, 100, kMaxBodyLimit));
    EXPECT_EQ(BodyStatus::TooLarge, BodyReplace(body, 0, decoded.data(), 600, 500, HeapBodyMemory()));
    // At most 100 bytes are held here, so 101 lies past them and even a single decoded byte is
    // refused.
    EXPECT_EQ(BodyStatus::TooLarge, BodyReplace(body, 101, decoded.data(), 1, kMaxBodyLimit, HeapBodyMemory()));
}

// Memory that runs out after a number of blocks: a failed growth keeps the old block and empties the body.
struct ScarceMemory {
    int blocksLeft;
    static unsigned char* Resize(void* context, unsigned char* block, size_t old, size_t size, size_t keep) {
        auto* self = static_cast<ScarceMemory*>(context);
        // With blocksLeft at 1 the first call succeeds and each later one fails. The null return
        // leaves the old block untouched, so it still belongs to the body.
        if (self->blocksLeft-- <= 0)
            return nullptr;
        return HeapBodyMemory().resize(nullptr, block, old, size, keep);
    }
    static void Release(void*, unsigned char* block, size_t capacity) {
        // The blocks came from the heap functions, so they go back to them, whatever the count
        // says.
        HeapBodyMemory().release(nullptr, block, capacity);
    }
};

TEST(HttpBodyMemory, ExhaustedMemoryEndsTheBodyWithoutLosingTheBuffer) {
    // The one block goes to BodyPrepare. 29 reads of 1000 bytes then leave 1720 free; the 30th
    // leaves 720, asks for a larger block and gets none, which ends the loop.
    ScarceMemory scarce{1};
    BodyMemory memory = {ScarceMemory::Resize, ScarceMemory::Release, &scarce};
    HttpBody body;
    ASSERT_EQ(BodyStatus::Ok, BodyPrepare(body, memory));
    BodyStatus status = BodyStatus::Ok;
    while (status == BodyStatus::Ok) {
        std::memset(BodyReadTarget(body), 'x', 1000);
        status = BodyCommitRead(body, 1000, kMaxBodyLimit, memory);
    }
    EXPECT_EQ(BodyStatus::NoMemory, status);
    // The first block is still there with its old capacity, only emptied, so the body remains
    // usable and has to be freed.
    EXPECT_EQ(30720, body.responseCapacity);
    EXPECT_EQ(0, body.responseLength);
    EXPECT_EQ(0, body.response[0]);
    // Freed by hand, as this test has no fixture to do it, and with the same memory that supplied
    // the block.
    BodyFree(body, memory);

    // With no block at all the first BodyPrepare fails, and the body stays without a buffer, so
    // there is nothing to free.
    ScarceMemory none{0};
    BodyMemory empty = {ScarceMemory::Resize, ScarceMemory::Release, &none};
    EXPECT_EQ(BodyStatus::NoMemory, BodyPrepare(body, empty));
    EXPECT_EQ(nullptr, body.response);
}

} // namespace
