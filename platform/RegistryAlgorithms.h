// The value copy and the key-tree deletion, written once over the registry calls they make, so the
// same code runs against the Windows registry and against an in-memory store in the unit tests.
#pragma once
#include <cstdint>

// Win32 status numbers the algorithms look at or return.
constexpr int32_t kRegSuccess = 0;
constexpr int32_t kRegFileNotFound = 2;
constexpr int32_t kRegNotEnoughMemory = 8;
constexpr int32_t kRegMoreData = 234;
constexpr int32_t kRegNoMoreItems = 259;

// The registry calls, shaped like their Win32 counterparts: keys are opaque handles, name lengths
// are counted in characters and data sizes in bytes. Each call returns a Win32 status.
class RegistryCalls {
public:
    virtual ~RegistryCalls() = default;
    // Creates or opens root\subKey with default access (RegCreateKeyW).
    virtual int32_t CreateKey(void* root, const wchar_t* subKey, void** key) = 0;
    // Opens root\subKey for reading (RegOpenKeyExW with KEY_READ).
    virtual int32_t OpenKey(void* root, const wchar_t* subKey, void** key) = 0;
    // Longest subkey name and value name in characters (without terminator), longest data in bytes.
    virtual int32_t QueryInfo(void* key, uint32_t* maxSubKeyName, uint32_t* maxValueName, uint32_t* maxData) = 0;
    // nameLength: capacity in, length out. data and dataSize may both be null.
    virtual int32_t EnumValue(void* key, uint32_t index, wchar_t* name, uint32_t* nameLength, uint8_t* data,
                              uint32_t* dataSize) = 0;
    virtual int32_t QueryValue(void* key, const wchar_t* name, uint32_t* type, uint8_t* data, uint32_t* dataSize) = 0;
    virtual int32_t SetValue(void* key, const wchar_t* name, uint32_t type, const uint8_t* data, uint32_t size) = 0;
    // Deletes parent\subKey, which must have no subkeys (RegDeleteKeyW).
    virtual int32_t DeleteKey(void* parent, const wchar_t* subKey) = 0;
    virtual int32_t EnumKey(void* key, uint32_t index, wchar_t* name, uint32_t* nameLength) = 0;
    virtual int32_t DeleteValue(void* key, const wchar_t* name) = 0;
    virtual void CloseKey(void* key) = 0;
};

// Copies the values (types and bytes unchanged, not the subkeys) of srcRoot\srcSubKey into
// dstRoot\dstSubKey, which is created first. A missing source has nothing to copy and succeeds.
// False when the destination cannot be created or an existing source cannot be opened, queried,
// enumerated or written; values copied before the failure stay.
bool CopyRegistryValues(RegistryCalls& reg, void* srcRoot, void* dstRoot, const wchar_t* srcSubKey,
                        const wchar_t* dstSubKey);

// Deletes parent\subKey with all its subkeys, deepest first. With a null subKey it empties parent
// (subkeys and values) and keeps parent itself. Returns 0 or the first failing call's status.
int32_t DeleteRegistryTree(RegistryCalls& reg, void* parent, const wchar_t* subKey);
