// The entry's values in the order that keeps it whole.
#include "engine/ProgramsEntry.h"

namespace {

constexpr uint32_t kRegSz = 1, kRegDword = 4;

// Registry value names ignore case, so a "displayname" in the list must be held back like
// "DisplayName".
bool SameName(const wchar_t* a, const wchar_t* b) {
    for (; *a && *b; ++a, ++b) {
        wchar_t x = *a >= L'A' && *a <= L'Z' ? static_cast<wchar_t>(*a + 32) : *a;
        wchar_t y = *b >= L'A' && *b <= L'Z' ? static_cast<wchar_t>(*b + 32) : *b;
        if (x != y)
            return false;
    }
    return *a == *b;
}

bool IsComplete(RegistryCalls& reg, void* root, const wchar_t* subKey) {
    void* key = nullptr;
    if (reg.OpenKey(root, subKey, &key) != kRegSuccess)
        return false;
    uint32_t type = 0, size = 0;
    // Null data asks only whether each value exists; its type and content are not judged.
    const bool complete = reg.QueryValue(key, L"DisplayName", &type, nullptr, &size) == kRegSuccess &&
                          reg.QueryValue(key, L"UninstallString", &type, nullptr, &size) == kRegSuccess;
    reg.CloseKey(key);
    return complete;
}

// A null text selects the number, while an empty text is still written as a string. The size
// counts bytes with the terminator: "abc" takes 8 where wchar_t has two.
int32_t Write(RegistryCalls& reg, void* key, const EntryValue& value) {
    if (!value.text)
        return reg.SetValue(key, value.name, kRegDword, reinterpret_cast<const uint8_t*>(&value.number),
                            sizeof value.number);
    uint32_t length = 0;
    while (value.text[length])
        ++length;
    return reg.SetValue(key, value.name, kRegSz, reinterpret_cast<const uint8_t*>(value.text),
                        static_cast<uint32_t>((length + 1) * sizeof(wchar_t)));
}

} // namespace

EntryWrite WriteProgramsEntry(RegistryCalls& reg, void* root, const wchar_t* subKey,
                              const std::vector<EntryValue>& values) {
    EntryWrite result;
    // Taken before the first write: values written later could complete a half entry and make it
    // pass for an earlier whole one.
    const bool earlier = IsComplete(reg, root, subKey);
    void* key = nullptr;
    result.status = reg.CreateKey(root, subKey, &key);
    if (result.status == kRegSuccess) {
        const EntryValue* last = nullptr;
        // After a failure the loop writes nothing more, so status keeps the first error. Of
        // several DisplayName values, the last is used.
        for (const EntryValue& value : values) {
            if (SameName(value.name, L"DisplayName"))
                last = &value;
            else if (result.status == kRegSuccess)
                result.status = Write(reg, key, value);
        }
        if (result.status == kRegSuccess && last)
            result.status = Write(reg, key, *last);
        reg.CloseKey(key);
    }
    // A failed CreateKey also comes here, with no key to close. The result of the deletion is not
    // reported; status still holds the original error.
    if (result.status != kRegSuccess) {
        if (earlier)
            result.earlierKept = true;
        else
            DeleteRegistryTree(reg, root, subKey);
    }
    return result;
}
