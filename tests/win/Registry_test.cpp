// TRegistry against the Wine registry, in a throwaway key under HKCU\Software\GlowdexTest.
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs TRegistry on keys below one test root in the current user's hive and checks the outcome
// mostly through direct registry calls, so an error in the class cannot hide itself. The raw
// helpers plant values and read them back as a type plus exact bytes. The fixture deletes the
// whole root before and after each test, which lets tests reuse key names such as "Values" and
// "Missing". Between them the tests cover creating, writing, copying and deleting, including what
// a failed call leaves behind.
const wchar_t* const kTestRoot = L"Software\\GlowdexTest";

// Holds the bytes as the registry stores them, so a string includes its terminator and sizes can
// be compared exactly.
struct RawValue {
    DWORD type = 0;
    std::vector<BYTE> data;
};

// Reads through the plain API, so the checks do not depend on the code under test.
bool ReadRaw(const std::wstring& key, const wchar_t* name, RawValue* out) {
    HKEY h;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    DWORD size = 0;
    // The first query passes no buffer and only learns the type and size. The second one fetches
    // the data into a vector of that size.
    LONG status = RegQueryValueExW(h, name, nullptr, &out->type, nullptr, &size);
    if (status == ERROR_SUCCESS) {
        out->data.resize(size);
        status = RegQueryValueExW(h, name, nullptr, &out->type, out->data.data(), &size);
    }
    // Reached whether or not the queries succeeded, so the key is closed either way.
    RegCloseKey(h);
    return status == ERROR_SUCCESS;
}

bool RawKeyExists(const std::wstring& key) {
    HKEY h;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    RegCloseKey(h);
    return true;
}

void RawSet(const std::wstring& key, const wchar_t* name, DWORD type, const void* data, DWORD size) {
    HKEY h;
    // Creates missing parent keys too, so a test can plant a value several levels down in one
    // call. A failed assertion returns from this helper only, not from the test.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(h, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(h);
}

void RawSetString(const std::wstring& key, const wchar_t* name, const std::wstring& text) {
    // The size is in bytes and counts the terminator: "old" is 4 units, so 8 bytes.
    RawSet(key, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

class RegistryTest : public ::testing::Test {
protected:
    // An interrupted run may have left keys behind, which would break the tests that expect a key
    // to be absent. Usually there is nothing to delete, so the result is ignored.
    void SetUp() override { RegDeleteTreeW(HKEY_CURRENT_USER, kTestRoot); }
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, kTestRoot); }

    static std::wstring Key(const wchar_t* below) { return std::wstring(kTestRoot) + L"\\" + below; }

    TRegistry reg;
};

TEST_F(RegistryTest, CreateKeyMakesNestedKeysAndKeepsAnExistingOne) {
    const std::wstring key = Key(L"A\\B\\C");
    EXPECT_FALSE(reg.KeyExists(HKEY_CURRENT_USER, key.c_str()));
    ASSERT_TRUE(reg.CreateKey(HKEY_CURRENT_USER, key.c_str()));
    EXPECT_TRUE(reg.KeyExists(HKEY_CURRENT_USER, key.c_str()));

    // The value serves as a marker: if the second CreateKey replaced the key, it would be gone.
    RawSetString(key, L"Keep", L"me");
    EXPECT_TRUE(reg.CreateKey(HKEY_CURRENT_USER, key.c_str()));
    EXPECT_TRUE(reg.ValueExists(HKEY_CURRENT_USER, key.c_str(), L"Keep"));
}

TEST_F(RegistryTest, WritesDwordAndStringWithTheirTypesAndSizes) {
    const std::wstring key = Key(L"Values");
    ASSERT_TRUE(reg.CreateKey(HKEY_CURRENT_USER, key.c_str()));
    ASSERT_TRUE(reg.WriteDword(HKEY_CURRENT_USER, key.c_str(), L"Port", 0x12345678));
    ASSERT_TRUE(reg.WriteString(HKEY_CURRENT_USER, key.c_str(), L"Path", L"C:\\Glowdex"));
    ASSERT_TRUE(reg.WriteString(HKEY_CURRENT_USER, key.c_str(), L"Empty", L""));

    RawValue v;
    ASSERT_TRUE(ReadRaw(key, L"Port", &v));
    EXPECT_EQ(v.type, static_cast<DWORD>(REG_DWORD));
    // A DWORD is stored with its lowest byte first, so 0x12345678 reads back as 78 56 34 12. Four
    // different bytes make a wrong order visible.
    EXPECT_EQ(v.data, (std::vector<BYTE>{0x78, 0x56, 0x34, 0x12}));
    ASSERT_TRUE(ReadRaw(key, L"Path", &v));
    EXPECT_EQ(v.type, static_cast<DWORD>(REG_SZ));
    // 10 characters and the terminator make 11 units, 22 bytes. A size given in characters or
    // without the terminator would differ.
    EXPECT_EQ(v.data.size(), sizeof(L"C:\\Glowdex"));
    ASSERT_TRUE(ReadRaw(key, L"Empty", &v));
    EXPECT_EQ(v.type, static_cast<DWORD>(REG_SZ));
    // An empty string is stored as its terminator alone, two zero bytes, and not as a value
    // without data.
    EXPECT_EQ(v.data, (std::vector<BYTE>{0, 0}));
}

TEST_F(RegistryTest, ValueOperationsOnAMissingKeyFailAndCreateNothing) {
    const std::wstring key = Key(L"Missing");
    // Writing does not create the key, so callers have to call CreateKey first. The raw check at
    // the end confirms that none of the four calls made it.
    EXPECT_FALSE(reg.WriteDword(HKEY_CURRENT_USER, key.c_str(), L"Port", 1));
    EXPECT_FALSE(reg.WriteString(HKEY_CURRENT_USER, key.c_str(), L"Path", L"x"));
    EXPECT_FALSE(reg.DeleteValue(HKEY_CURRENT_USER, key.c_str(), L"Path"));
    EXPECT_FALSE(reg.ValueExists(HKEY_CURRENT_USER, key.c_str(), L"Path"));
    EXPECT_FALSE(RawKeyExists(key));
}

TEST_F(RegistryTest, ValueExistsAndDeleteValueIncludingTheDefaultValue) {
    const std::wstring key = Key(L"Values");
    ASSERT_TRUE(reg.CreateKey(HKEY_CURRENT_USER, key.c_str()));
    // An empty name means the key's default value. A new key exists without one, so the two must
    // not be confused.
    EXPECT_FALSE(reg.ValueExists(HKEY_CURRENT_USER, key.c_str(), L""));
    ASSERT_TRUE(reg.WriteString(HKEY_CURRENT_USER, key.c_str(), L"", L"default"));
    EXPECT_TRUE(reg.ValueExists(HKEY_CURRENT_USER, key.c_str(), L""));

    ASSERT_TRUE(reg.WriteDword(HKEY_CURRENT_USER, key.c_str(), L"Gone", 1));
    EXPECT_TRUE(reg.DeleteValue(HKEY_CURRENT_USER, key.c_str(), L"Gone"));
    EXPECT_FALSE(reg.ValueExists(HKEY_CURRENT_USER, key.c_str(), L"Gone"));
    // Deleting a value that is already gone counts as a failure, even though the key is there.
    EXPECT_FALSE(reg.DeleteValue(HKEY_CURRENT_USER, key.c_str(), L"Gone"));
}

TEST_F(RegistryTest, CopyKeyValuesCopiesValuesNotSubkeysAndKeepsDestinationValues) {
    const std::wstring src = Key(L"Morvane"), dst = Key(L"Nimbrel");
    // A zero in the middle of the data and bytes above 0x7F would be lost or changed if the copy
    // treated every value as text.
    const BYTE blob[] = {0, 1, 2, 0xFE, 0xFF};
    const DWORD number = 42;
    RawSetString(src, L"", L"default text");
    RawSet(src, L"Blob", REG_BINARY, blob, sizeof blob);
    RawSet(src, L"Number", REG_DWORD, &number, sizeof number);
    RawSetString(src, L"Shared", L"from source");
    RawSetString(src + L"\\Data", L"Deep", L"not copied");
    // Shared exists on both sides to show that the source wins, and OnlyHere exists in the
    // destination alone to show that the copy merges and does not clear first.
    RawSetString(dst, L"Shared", L"old");
    RawSetString(dst, L"OnlyHere", L"kept");

    EXPECT_TRUE(reg.CopyKeyValues(HKEY_CURRENT_USER, HKEY_CURRENT_USER, src.c_str(), dst.c_str()));

    // Covers a text, a binary and a number value as well as the default value, whose name is
    // empty.
    for (const wchar_t* name : {L"", L"Blob", L"Number", L"Shared"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
        RawValue from, to;
        ASSERT_TRUE(ReadRaw(src, name, &from));
        ASSERT_TRUE(ReadRaw(dst, name, &to));
        EXPECT_EQ(to.type, from.type);
        EXPECT_EQ(to.data, from.data);
    }
    EXPECT_TRUE(reg.ValueExists(HKEY_CURRENT_USER, dst.c_str(), L"OnlyHere"));
    EXPECT_FALSE(RawKeyExists(dst + L"\\Data"));
}

TEST_F(RegistryTest, CopyKeyValuesFromEmptyOrMissingSourceCreatesTheDestination) {
    const std::wstring empty = Key(L"Empty"), missing = Key(L"Missing");
    const std::wstring dst1 = Key(L"Dst1"), dst2 = Key(L"Dst2");
    ASSERT_TRUE(reg.CreateKey(HKEY_CURRENT_USER, empty.c_str()));

    EXPECT_TRUE(reg.CopyKeyValues(HKEY_CURRENT_USER, HKEY_CURRENT_USER, empty.c_str(), dst1.c_str()));
    // A missing source counts as one without values: the copy succeeds, the destination is created
    // and the source is not.
    EXPECT_TRUE(reg.CopyKeyValues(HKEY_CURRENT_USER, HKEY_CURRENT_USER, missing.c_str(), dst2.c_str()));

    EXPECT_TRUE(RawKeyExists(dst1));
    EXPECT_TRUE(RawKeyExists(dst2));
    EXPECT_FALSE(RawKeyExists(missing));
}

TEST_F(RegistryTest, CopyKeyValuesFailsWhenTheSourceCannotBeOpened) {
    const std::wstring dst = Key(L"Dst");
    // Not a key handle: the open fails with ERROR_INVALID_HANDLE, not with "not found".
    HKEY bogus = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x7FF0));
    EXPECT_FALSE(reg.CopyKeyValues(bogus, HKEY_CURRENT_USER, L"Src", dst.c_str()));
    // The destination exists although the copy failed, so a false result does not mean that
    // nothing was changed.
    EXPECT_TRUE(RawKeyExists(dst));
}

TEST_F(RegistryTest, DeleteKeyRemovesAThreeLevelTreeAndLeavesItsSiblings) {
    RawSetString(Key(L"Morvane"), L"Top", L"1");
    RawSetString(Key(L"Morvane\\Data"), L"Mid", L"2");
    RawSetString(Key(L"Morvane\\Data\\Deep"), L"Low", L"3");
    // A second branch beside Data makes the deletion go on to the next subkey after finishing a
    // nested one. RegDeleteKeyW refuses a key that still has subkeys, so the deepest keys have to
    // go first.
    RawSetString(Key(L"Morvane\\Other"), L"", L"4");
    RawSetString(Key(L"Nimbrel"), L"Stay", L"5");

    EXPECT_TRUE(reg.DeleteKey(HKEY_CURRENT_USER, Key(L"Morvane").c_str()));

    EXPECT_FALSE(RawKeyExists(Key(L"Morvane")));
    EXPECT_TRUE(RawKeyExists(Key(L"Nimbrel")));
}

TEST_F(RegistryTest, DeleteKeyOfAMissingKeyFailsWithNotFound) {
    EXPECT_FALSE(reg.DeleteKey(HKEY_CURRENT_USER, Key(L"Missing").c_str()));
    // DeleteKey reports only success or failure; DeleteTree returns the error code, which tells a
    // missing key from other errors.
    EXPECT_EQ(reg.DeleteTree(HKEY_CURRENT_USER, Key(L"Missing").c_str()), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, DeleteKeyHandlesNamesLongerThan259Characters) {
    // Key names stop at 255 characters, value names do not: a long value name sizes the buffer.
    const std::wstring longValue(300, L'v');
    RawSetString(Key(L"Long"), longValue.c_str(), L"x");
    // The subkey has the longest name allowed and a long value name of its own, so the buffer must
    // be large enough below the top key too.
    RawSetString(Key(L"Long\\") + std::wstring(255, L'k').c_str(), longValue.c_str(), L"y");

    EXPECT_TRUE(reg.DeleteKey(HKEY_CURRENT_USER, Key(L"Long").c_str()));
    EXPECT_FALSE(RawKeyExists(Key(L"Long")));
}

TEST_F(RegistryTest, DeleteTreeWithoutSubKeyEmptiesTheKeyAndKeepsIt) {
    RawSetString(Key(L"Box"), L"", L"default");
    RawSetString(Key(L"Box"), L"Name", L"value");
    RawSetString(Key(L"Box\\Sub\\Deeper"), L"x", L"y");
    HKEY box;
    // Emptying the key needs read access to list its contents and write access to delete its
    // values.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, Key(L"Box").c_str(), 0, KEY_READ | KEY_WRITE, &box), ERROR_SUCCESS);

    // Without a subkey name the call works on the key behind the handle. That key must survive,
    // while its values, the default one included, and its nested subkeys go.
    EXPECT_EQ(reg.DeleteTree(box, nullptr), ERROR_SUCCESS);
    RegCloseKey(box);

    EXPECT_TRUE(RawKeyExists(Key(L"Box")));
    EXPECT_FALSE(RawKeyExists(Key(L"Box\\Sub")));
    EXPECT_FALSE(reg.ValueExists(HKEY_CURRENT_USER, Key(L"Box").c_str(), L""));
    EXPECT_FALSE(reg.ValueExists(HKEY_CURRENT_USER, Key(L"Box").c_str(), L"Name"));
}

} // namespace
