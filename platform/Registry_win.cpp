// TRegistry over the Win32 registry; the copy and the tree deletion run through RegistryAlgorithms.
#include "platform/Registry.h"

#include "platform/AutoWin.h"
#include "platform/RegistryAlgorithms.h"

namespace {

// Gives the program its registry access in two layers. Single-step TRegistry methods open or
// create one key, do one thing to it and turn the Win32 status into a bool. Copying values and
// deleting a tree take many steps, so those methods hand an adapter to the shared algorithms,
// which call back through it into the Win32 functions. The adapter holds no state, so its
// instances are interchangeable. This cast turns the algorithms' opaque key pointers back into the
// handles they began as.
HKEY AsKey(void* key) {
    return static_cast<HKEY>(key);
}

class Win32RegistryCalls : public RegistryCalls {
public:
    int32_t CreateKey(void* root, const wchar_t* subKey, void** key) override {
        // Starts as null and is copied out whatever the status, so a failed create hands back a
        // null key rather than an uninitialised one.
        HKEY h = nullptr;
        LONG status = RegCreateKeyW(AsKey(root), subKey, &h);
        *key = h;
        return status;
    }
    int32_t OpenKey(void* root, const wchar_t* subKey, void** key) override {
        HKEY h = nullptr;
        LONG status = RegOpenKeyExW(AsKey(root), subKey, 0, KEY_READ, &h);
        *key = h;
        return status;
    }
    int32_t QueryInfo(void* key, uint32_t* maxSubKeyName, uint32_t* maxValueName, uint32_t* maxData) override {
        // DWORD and uint32_t have the same width but are different types on Windows, so the
        // results go through locals instead of casting the callers' pointers.
        DWORD subKeyName = 0, valueName = 0, data = 0;
        LONG status = RegQueryInfoKeyW(AsKey(key), nullptr, nullptr, nullptr, nullptr, &subKeyName, nullptr, nullptr,
                                       &valueName, &data, nullptr, nullptr);
        *maxSubKeyName = subKeyName;
        *maxValueName = valueName;
        *maxData = data;
        return status;
    }
    int32_t EnumValue(void* key, uint32_t index, wchar_t* name, uint32_t* nameLength, uint8_t* data,
                      uint32_t* dataSize) override {
        // On input the capacity must count the terminator; after success the length leaves it out.
        // A four-character name needs a capacity of 5 and comes back as 4.
        DWORD length = *nameLength;
        DWORD size = dataSize ? *dataSize : 0;
        LONG status =
            RegEnumValueW(AsKey(key), index, name, &length, nullptr, nullptr, data, dataSize ? &size : nullptr);
        *nameLength = length;
        // Copied back on failure too: with ERROR_MORE_DATA this is how the caller learns the size
        // the data needs.
        if (dataSize)
            *dataSize = size;
        return status;
    }
    int32_t QueryValue(void* key, const wchar_t* name, uint32_t* type, uint8_t* data, uint32_t* dataSize) override {
        DWORD t = 0;
        // With data null and dataSize given, Win32 succeeds and reports the size in bytes, so a
        // caller can measure before it allocates.
        DWORD size = dataSize ? *dataSize : 0;
        LONG status =
            RegQueryValueExW(AsKey(key), name, nullptr, type ? &t : nullptr, data, dataSize ? &size : nullptr);
        if (type)
            *type = t;
        if (dataSize)
            *dataSize = size;
        return status;
    }
    int32_t SetValue(void* key, const wchar_t* name, uint32_t type, const uint8_t* data, uint32_t size) override {
        return RegSetValueExW(AsKey(key), name, 0, type, data, size);
    }
    int32_t DeleteKey(void* parent, const wchar_t* subKey) override { return RegDeleteKeyW(AsKey(parent), subKey); }
    int32_t EnumKey(void* key, uint32_t index, wchar_t* name, uint32_t* nameLength) override {
        DWORD length = *nameLength;
        LONG status = RegEnumKeyExW(AsKey(key), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        *nameLength = length;
        return status;
    }
    int32_t DeleteValue(void* key, const wchar_t* name) override { return RegDeleteValueW(AsKey(key), name); }
    void CloseKey(void* key) override { RegCloseKey(AsKey(key)); }
};

} // namespace

bool TRegistry::CreateKey(HKEY root, const wchar_t* subKey) {
    RegKey key;
    // An existing key is opened and also counts as success; missing keys along the path are
    // created too.
    return RegCreateKeyExW(root, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, key.put(), nullptr) ==
           ERROR_SUCCESS;
}

bool TRegistry::KeyExists(HKEY root, const wchar_t* subKey) {
    RegKey key;
    // False means only that the key could not be opened for reading, so a key that denies access
    // looks like a missing one.
    return RegOpenKeyExW(root, subKey, 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

bool TRegistry::WriteDword(HKEY root, const wchar_t* subKey, const wchar_t* name, DWORD value) {
    // Opens and never creates: a value goes only into a key the script made first.
    RegKey key;
    if (RegOpenKeyExW(root, subKey, 0, KEY_WRITE, key.put()) != ERROR_SUCCESS)
        return false;
    return RegSetValueExW(key.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
           ERROR_SUCCESS;
}

bool TRegistry::WriteString(HKEY root, const wchar_t* subKey, const wchar_t* name, const wchar_t* value) {
    RegKey key;
    if (RegOpenKeyExW(root, subKey, 0, KEY_WRITE, key.put()) != ERROR_SUCCESS)
        return false;
    // REG_SZ sizes are in bytes and include the terminator: "abc" gives 2 * (3 + 1) = 8, and an
    // empty string gives 2.
    DWORD size = static_cast<DWORD>(sizeof(wchar_t) * (lstrlenW(value) + 1));
    return RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), size) == ERROR_SUCCESS;
}

bool TRegistry::DeleteValue(HKEY root, const wchar_t* subKey, const wchar_t* name) {
    RegKey key;
    if (RegOpenKeyExW(root, subKey, 0, KEY_WRITE, key.put()) != ERROR_SUCCESS)
        return false;
    // A value that was already absent gives false as well, so false does not prove that it is
    // still there.
    return RegDeleteValueW(key.get(), name) == ERROR_SUCCESS;
}

bool TRegistry::ValueExists(HKEY root, const wchar_t* subKey, const wchar_t* name) {
    RegKey key;
    if (RegOpenKeyExW(root, subKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return false;
    // With no buffers passed, only the presence of the value is asked, whatever its type or size.
    // A null or empty name asks for the key's default value.
    return RegQueryValueExW(key.get(), name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool TRegistry::CopyKeyValues(HKEY srcRoot, HKEY dstRoot, const wchar_t* srcSubKey, const wchar_t* dstSubKey) {
    Win32RegistryCalls reg;
    return CopyRegistryValues(reg, srcRoot, dstRoot, srcSubKey, dstSubKey);
}

namespace {
// At namespace scope, where it is made at compile time: a function-local static would need the C++
// library's guard, which brings the exception runtime and the threads library into the uninstaller.
Win32RegistryCalls g_systemCalls;
} // namespace

// The caller gets a reference to the one shared adapter and must not delete it.
RegistryCalls& SystemRegistryCalls() {
    return g_systemCalls;
}

// A null subKey is passed on and empties root itself, so callers must be sure they have a name.
// Use DeleteTree where the reason for a failure matters.
bool TRegistry::DeleteKey(HKEY root, const wchar_t* subKey) {
    return DeleteTree(root, subKey) == ERROR_SUCCESS;
}

LONG TRegistry::DeleteTree(HKEY parent, const wchar_t* subKey) {
    Win32RegistryCalls reg;
    return DeleteRegistryTree(reg, parent, subKey);
}
