// The registry value copy and tree deletion, run against the in-memory registry.
#include "platform/RegistryAlgorithms.h"

#include <gtest/gtest.h>

#include "MemoryRegistry.h"

namespace {

using Op = MemoryRegistry::Op;

// Each test gets its own fixture object, so every test starts with an empty MemoryRegistry and
// nothing set up by one can reach another. Test bodies fill it, run the copy or the deletion on it
// and read the result back from the same object.
class RegistryAlgorithmsTest : public ::testing::Test {
protected:
    // GoogleTest calls this even when a fatal ASSERT has ended the test body early, so the handle
    // checks also cover runs that stop halfway. It looks at the fixture's registry only; a test
    // that builds its own store has to check that one itself.
    void TearDown() override {
        EXPECT_EQ(reg.OpenHandles(), 0u) << "a key handle was left open";
        EXPECT_EQ(reg.BadCloses(), 0);
    }

    // Source and destination share one registry and one root here, so the two paths alone tell
    // them apart.
    bool Copy(const wchar_t* src, const wchar_t* dst) {
        return CopyRegistryValues(reg, reg.Root(), reg.Root(), src, dst);
    }

    MemoryRegistry reg;
};

TEST_F(RegistryAlgorithmsTest, CopyTakesEveryValueWithTypeAndBytesIncludingTheDefault) {
    // The four values differ in shape: an unnamed default, four bytes of type 4, nine bytes of
    // type 3 and a value with no data at all. The last one must arrive as an existing empty value,
    // not be skipped.
    reg.SetString(L"SOFTWARE\\Morvane", L"", L"default text");
    reg.SetValueBytes(L"SOFTWARE\\Morvane", L"Port", 4, {0x39, 0x05, 0, 0});
    reg.SetValueBytes(L"SOFTWARE\\Morvane", L"Blob", 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    reg.SetValueBytes(L"SOFTWARE\\Morvane", L"Empty", 3, {});

    EXPECT_TRUE(Copy(L"SOFTWARE\\Morvane", L"SOFTWARE\\Nimbrel"));

    for (const wchar_t* name : {L"", L"Port", L"Blob", L"Empty"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
        const auto* from = reg.FindValue(L"SOFTWARE\\Morvane", name);
        const auto* to = reg.FindValue(L"SOFTWARE\\Nimbrel", name);
        // The copied value may be absent, so a fatal check guards the dereferences below; the
        // source values were set above.
        ASSERT_NE(to, nullptr);
        EXPECT_EQ(to->type, from->type);
        EXPECT_EQ(to->data, from->data);
    }
}

TEST_F(RegistryAlgorithmsTest, CopyOverwritesSameNamesKeepsOthersAndLeavesSubkeysBehind) {
    reg.SetString(L"Src", L"Shared", L"new");
    reg.AddKey(L"Src\\Data");
    reg.SetString(L"Dst", L"Shared", L"old");
    reg.SetString(L"Dst", L"OnlyHere", L"kept");

    EXPECT_TRUE(Copy(L"Src", L"Dst"));

    // Dst started with "old" under this name, so equality with the source shows that the value was
    // overwritten.
    EXPECT_EQ(reg.FindValue(L"Dst", L"Shared")->data, reg.FindValue(L"Src", L"Shared")->data);
    EXPECT_NE(reg.FindValue(L"Dst", L"OnlyHere"), nullptr);
    EXPECT_FALSE(reg.HasKey(L"Dst\\Data"));
}

TEST_F(RegistryAlgorithmsTest, CopyFromEmptyOrMissingSourceCreatesDestinationAndSucceeds) {
    // A source key without values and a source that does not exist give the same result: an empty
    // destination and success. The last check makes sure that looking for the missing source did
    // not create it.
    reg.AddKey(L"EmptySrc");
    EXPECT_TRUE(Copy(L"EmptySrc", L"Dst1"));
    EXPECT_TRUE(Copy(L"Missing", L"Dst2"));

    EXPECT_TRUE(reg.HasKey(L"Dst1"));
    EXPECT_TRUE(reg.HasKey(L"Dst2"));
    EXPECT_TRUE(reg.ValueNames(L"Dst1").empty());
    EXPECT_TRUE(reg.ValueNames(L"Dst2").empty());
    EXPECT_FALSE(reg.HasKey(L"Missing"));
}

TEST_F(RegistryAlgorithmsTest, CopyHandlesValueNamesLongerThanAPath) {
    // 400 characters exceed the 260 of MAX_PATH, so a name buffer of that fixed size would not
    // hold this name.
    const std::wstring longName(400, L'n');
    reg.SetString(L"Src", longName, L"v");
    EXPECT_TRUE(Copy(L"Src", L"Dst"));
    EXPECT_NE(reg.FindValue(L"Dst", longName), nullptr);
}

// Every failing step stops the copy with false; what was copied before stays, and so does the destination.
TEST_F(RegistryAlgorithmsTest, CopyReportsFailureOfEachStep) {
    // The rows follow the order of the steps. For the last three the failure is tied to value B of
    // A, B and C, so A has already been copied, B fails and C is not reached, which leaves exactly
    // {A}.
    const struct {
        const char* name;
        Op op;
        int32_t status;
        const wchar_t* valueName;
        // False only when creating the destination fails. It is true when opening the source
        // fails, which pins the order: the destination is created before the source is opened.
        bool destinationExists;
        std::vector<std::wstring> copied;
    } cases[] = {
        {"destination not created", Op::CreateKey, 5, L"", false, {}},
        {"existing source not opened", Op::OpenKey, 5, L"", true, {}},
        {"source sizes not read", Op::QueryInfo, 6, L"", true, {}},
        {"enumeration fails", Op::EnumValue, kRegMoreData, L"B", true, {L"A"}},
        {"value not read", Op::QueryValue, 5, L"B", true, {L"A"}},
        {"value not written", Op::SetValue, 5, L"B", true, {L"A"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case keeps an injected failure and a half-filled Dst from leaking
        // into the next one. TearDown does not see this store, hence the handle check at the end
        // of the loop.
        MemoryRegistry store;
        store.SetString(L"Src", L"A", L"1");
        store.SetString(L"Src", L"B", L"2");
        store.SetString(L"Src", L"C", L"3");
        store.FailOn(c.op, c.status, c.valueName);

        EXPECT_FALSE(CopyRegistryValues(store, store.Root(), store.Root(), L"Src", L"Dst"));

        EXPECT_EQ(store.HasKey(L"Dst"), c.destinationExists);
        EXPECT_EQ(store.ValueNames(L"Dst"), c.copied);
        EXPECT_EQ(store.OpenHandles(), 0u);
    }
}

TEST_F(RegistryAlgorithmsTest, DeleteTreeRemovesLeafKeyWithItsValuesInOneCall) {
    reg.SetString(L"App\\Leaf", L"Name", L"v");
    EXPECT_EQ(DeleteRegistryTree(reg, reg.Root(), L"App\\Leaf"), kRegSuccess);
    EXPECT_FALSE(reg.HasKey(L"App\\Leaf"));
    EXPECT_TRUE(reg.HasKey(L"App"));
    // The values go together with their key, so a leaf needs a single delete call.
    EXPECT_EQ(reg.DeleteKeyCalls(), 1);
}

TEST_F(RegistryAlgorithmsTest, DeleteTreeRemovesThreeLevelsDeepestFirst) {
    reg.SetString(L"SOFTWARE\\Morvane", L"Top", L"1");
    reg.SetString(L"SOFTWARE\\Morvane\\Data", L"Mid", L"2");
    reg.SetString(L"SOFTWARE\\Morvane\\Data\\Deep", L"Low", L"3");
    reg.AddKey(L"SOFTWARE\\Morvane\\Other");
    reg.AddKey(L"SOFTWARE\\Nimbrel");

    EXPECT_EQ(DeleteRegistryTree(reg, reg.Root(), L"SOFTWARE\\Morvane"), kRegSuccess);

    // The exact order matters because a registry key that still has subkeys cannot be deleted:
    // Deep goes before Data, and both children go before Morvane itself.
    EXPECT_EQ(reg.DeletedKeys(),
              (std::vector<std::wstring>{L"SOFTWARE\\Morvane\\Data\\Deep", L"SOFTWARE\\Morvane\\Data",
                                         L"SOFTWARE\\Morvane\\Other", L"SOFTWARE\\Morvane"}));
    EXPECT_TRUE(reg.HasKey(L"SOFTWARE\\Nimbrel"));
}

TEST_F(RegistryAlgorithmsTest, DeleteTreeTakesNamesLongerThanTheStackBuffer) {
    const std::wstring longKey(300, L'k');
    const std::wstring longValue(500, L'v');
    // The long key has a child, so the deletion must open it by its full 300-character name and
    // not merely delete it.
    reg.AddKey(L"App\\" + longKey + L"\\Below");
    reg.SetString(L"App", longValue, L"x");

    EXPECT_EQ(DeleteRegistryTree(reg, reg.Root(), L"App"), kRegSuccess);

    EXPECT_FALSE(reg.HasKey(L"App"));
    // 501 is the longer of the two names, the 500-character value name, plus one for the
    // terminator; the 300-character key name would need only 301.
    EXPECT_EQ(reg.LargestNameCapacity(), 501u);
}

TEST_F(RegistryAlgorithmsTest, DeleteTreeOfMissingKeyReportsNotFound) {
    EXPECT_EQ(DeleteRegistryTree(reg, reg.Root(), L"Nothing\\Here"), kRegFileNotFound);
}

TEST_F(RegistryAlgorithmsTest, DeleteTreeWithoutSubKeyEmptiesParentAndKeepsIt) {
    reg.SetString(L"App", L"", L"default");
    reg.SetString(L"App", L"Name", L"v");
    reg.SetString(L"App\\Sub\\Deeper", L"x", L"y");
    void* app = nullptr;
    ASSERT_EQ(reg.OpenKey(reg.Root(), L"App", &app), kRegSuccess);

    // With a null subkey the deletion works on the passed handle's own key. That handle still
    // belongs to the caller, which closes it next; if the deletion closed it too, TearDown would
    // count a bad close.
    EXPECT_EQ(DeleteRegistryTree(reg, app, nullptr), kRegSuccess);
    reg.CloseKey(app);

    EXPECT_TRUE(reg.HasKey(L"App"));
    EXPECT_FALSE(reg.HasKey(L"App\\Sub"));
    EXPECT_TRUE(reg.ValueNames(L"App").empty());
}

TEST_F(RegistryAlgorithmsTest, DeleteTreeStopsAtFirstKeyItCannotDelete) {
    reg.AddKey(L"App\\A");
    reg.AddKey(L"App\\B\\Locked");
    reg.AddKey(L"App\\C");
    reg.FailOn(Op::DeleteKey, MemoryRegistry::kAccessDenied, L"Locked");

    EXPECT_EQ(DeleteRegistryTree(reg, reg.Root(), L"App"), MemoryRegistry::kAccessDenied);

    // A was deleted before the failure and is not restored. Locked refuses, so its parent B has to
    // stay as well, and C is never tried.
    EXPECT_FALSE(reg.HasKey(L"App\\A"));
    EXPECT_TRUE(reg.HasKey(L"App\\B\\Locked"));
    EXPECT_TRUE(reg.HasKey(L"App\\C"));
}

TEST_F(RegistryAlgorithmsTest, DeleteTreeReturnsStatusOfFailedOpenOrQuery) {
    reg.AddKey(L"App\\Sub");
    // No name is given, so the first query, on App itself, already fails and Sub is left
    // untouched.
    reg.FailOn(Op::QueryInfo, MemoryRegistry::kAccessDenied);
    EXPECT_EQ(DeleteRegistryTree(reg, reg.Root(), L"App"), MemoryRegistry::kAccessDenied);
    EXPECT_TRUE(reg.HasKey(L"App\\Sub"));
}

} // namespace
