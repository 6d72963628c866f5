// The plan array: records kept in order, clearing, and the fatal index check.
#include "engine/ActionList.h"

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

// The Windows build shows an error box and raises an access violation; natively the same text goes
// to stderr before the process ends, so a death test can see both.
void VectorAllocateFailure() {
    std::fputs("Vector: Allocate memory error in add(...)\n", stderr);
    std::abort();
}

void VectorIndexFailure(int index) {
    std::fprintf(stderr, "Vector: Index out of range [], Index = %i\n", index);
    std::abort();
}

namespace {

ITEM_ACTION Entry(uint32_t id, int32_t total) {
    ITEM_ACTION record{};
    record.resource_id = id;
    record.total = total;
    return record;
}

void ExpectEntry(const vector<ITEM_ACTION>& plan, int index, uint32_t id, int32_t total) {
    EXPECT_EQ(plan[index].resource_id, id) << "index " << index;
    EXPECT_EQ(plan[index].total, total) << "index " << index;
}

TEST(ActionList, FreshVectorIsEmpty) {
    vector<ITEM_ACTION> plan;
    EXPECT_EQ(plan.count(), 0);
}

TEST(ActionList, KeepsRecordsInTheOrderAdded) {
    vector<ITEM_ACTION> plan;
    plan.add(Entry(51, 7));
    ASSERT_EQ(plan.count(), 1);
    ExpectEntry(plan, 0, 51, 7);

    // Each add moves the records into a new array; the earlier ones must survive the copy.
    plan.add(Entry(50, 120));
    plan.add(Entry(1, 35));
    plan.add(Entry(52, -2));
    ASSERT_EQ(plan.count(), 4);
    ExpectEntry(plan, 0, 51, 7);
    ExpectEntry(plan, 1, 50, 120);
    ExpectEntry(plan, 2, 1, 35);
    ExpectEntry(plan, 3, 52, -2);
}

TEST(ActionList, AddCopiesTheRecord) {
    vector<ITEM_ACTION> plan;
    ITEM_ACTION record = Entry(3, 10);
    plan.add(record);
    record.total = 99;
    ExpectEntry(plan, 0, 3, 10);
}

TEST(ActionList, ClearEmptiesAndAddStartsAgain) {
    vector<ITEM_ACTION> plan;
    plan.clear();
    EXPECT_EQ(plan.count(), 0);

    plan.add(Entry(51, 7));
    plan.add(Entry(2, 40));
    plan.clear();
    EXPECT_EQ(plan.count(), 0);
    plan.clear();
    EXPECT_EQ(plan.count(), 0);

    plan.add(Entry(13, 5));
    ASSERT_EQ(plan.count(), 1);
    ExpectEntry(plan, 0, 13, 5);
}

struct BadIndexCase {
    const char* name;
    int records;
    bool cleared; // the records were added and then cleared
    int index;
};

std::ostream& operator<<(std::ostream& os, const BadIndexCase& c) {
    return os << c.name;
}

class ActionListDeathTest : public testing::TestWithParam<BadIndexCase> {};

TEST_P(ActionListDeathTest, IndexOutOfRangeEndsTheProgramNamingTheIndex) {
    const BadIndexCase& c = GetParam();
    vector<ITEM_ACTION> plan;
    for (int i = 0; i < c.records; ++i)
        plan.add(Entry(static_cast<uint32_t>(i + 1), i));
    if (c.cleared)
        plan.clear();
    const std::string message = "Vector: Index out of range \\[\\], Index = " + std::to_string(c.index);
    EXPECT_DEATH(plan[c.index], message);
}

INSTANTIATE_TEST_SUITE_P(Indexes, ActionListDeathTest,
                         testing::Values(BadIndexCase{"ZeroOnEmpty", 0, false, 0},
                                         BadIndexCase{"Negative", 2, false, -1}, BadIndexCase{"Count", 2, false, 2},
                                         BadIndexCase{"ZeroAfterClear", 2, true, 0}),
                         [](const testing::TestParamInfo<BadIndexCase>& info) { return std::string(info.param.name); });

} // namespace
