// The registry value copy and tree deletion over the RegistryCalls interface.
#include "platform/RegistryAlgorithms.h"

#include <new>

namespace {

// Closes a key this code opened, on every path.
class ScopedKey {
public:
    explicit ScopedKey(RegistryCalls& reg) : reg_(reg) {}
    ~ScopedKey() {
        if (key_ != nullptr)
            reg_.CloseKey(key_);
    }
    ScopedKey(const ScopedKey&) = delete;
    ScopedKey& operator=(const ScopedKey&) = delete;
    void* get() const { return key_; }
    void** put() { return &key_; }

private:
    RegistryCalls& reg_;
    void* key_ = nullptr;
};

template <class T> class HeapArray {
public:
    HeapArray() = default;
    // At least one element, so that a count of 0 still gives a buffer to pass.
    explicit HeapArray(uint32_t count) { Allocate(count); }
    ~HeapArray() { delete[] p_; }
    bool Allocate(uint32_t count) {
        delete[] p_;
        p_ = new (std::nothrow) T[count > 0 ? count : 1];
        return p_ != nullptr;
    }
    HeapArray(const HeapArray&) = delete;
    HeapArray& operator=(const HeapArray&) = delete;
    T* get() const { return p_; }

private:
    T* p_ = nullptr;
};

constexpr uint32_t kStackNameCapacity = 260;

} // namespace

bool CopyRegistryValues(RegistryCalls& reg, void* srcRoot, void* dstRoot, const wchar_t* srcSubKey,
                        const wchar_t* dstSubKey) {
    // The destination comes first, so it exists afterwards even when the source is missing.
    ScopedKey dst(reg);
    if (reg.CreateKey(dstRoot, dstSubKey, dst.put()) != kRegSuccess)
        return false;

    ScopedKey src(reg);
    int32_t status = reg.OpenKey(srcRoot, srcSubKey, src.put());
    if (status == kRegFileNotFound)
        return true;
    if (status != kRegSuccess)
        return false;

    uint32_t maxSubKeyName = 0, maxName = 0, maxData = 0;
    if (reg.QueryInfo(src.get(), &maxSubKeyName, &maxName, &maxData) != kRegSuccess)
        return false;

    HeapArray<wchar_t> name(maxName + 1);
    HeapArray<uint8_t> data(maxData);
    if (name.get() == nullptr || data.get() == nullptr)
        return false;

    for (uint32_t index = 0;; ++index) {
        uint32_t nameLength = maxName + 1;
        uint32_t dataSize = maxData;
        status = reg.EnumValue(src.get(), index, name.get(), &nameLength, data.get(), &dataSize);
        if (status == kRegNoMoreItems)
            return true;
        // Anything else (a value that grew since the query, for one) leaves the copy incomplete.
        if (status != kRegSuccess)
            return false;
        uint32_t type = 0;
        if (reg.QueryValue(src.get(), name.get(), &type, data.get(), &dataSize) != kRegSuccess)
            return false;
        if (reg.SetValue(dst.get(), name.get(), type, data.get(), dataSize) != kRegSuccess)
            return false;
    }
}

int32_t DeleteRegistryTree(RegistryCalls& reg, void* parent, const wchar_t* subKey) {
    // A key without subkeys goes in one call. A null subKey skips this: deleting "no name" would
    // remove parent itself on some systems, and parent must stay.
    if (subKey != nullptr && reg.DeleteKey(parent, subKey) == kRegSuccess)
        return kRegSuccess;

    ScopedKey opened(reg);
    void* working = parent;
    if (subKey != nullptr) {
        int32_t status = reg.OpenKey(parent, subKey, opened.put());
        if (status != kRegSuccess)
            return status;
        working = opened.get();
    }

    uint32_t maxSubKeyName = 0, maxValueName = 0, maxData = 0;
    int32_t status = reg.QueryInfo(working, &maxSubKeyName, &maxValueName, &maxData);
    if (status != kRegSuccess)
        return status;
    uint32_t capacity = (maxSubKeyName > maxValueName ? maxSubKeyName : maxValueName) + 1;

    wchar_t stackName[kStackNameCapacity];
    wchar_t* name = stackName;
    HeapArray<wchar_t> heapName;
    if (capacity > kStackNameCapacity) {
        if (!heapName.Allocate(capacity))
            return kRegNotEnoughMemory;
        name = heapName.get();
    }

    // Index 0 every time: each subkey found is gone before the next question.
    int32_t result = kRegSuccess;
    for (;;) {
        uint32_t length = capacity;
        if (reg.EnumKey(working, 0, name, &length) != kRegSuccess)
            break;
        result = DeleteRegistryTree(reg, working, name);
        if (result != kRegSuccess)
            break;
    }

    if (result == kRegSuccess) {
        if (subKey != nullptr) {
            result = reg.DeleteKey(parent, subKey);
        } else {
            for (;;) {
                uint32_t length = capacity;
                if (reg.EnumValue(working, 0, name, &length, nullptr, nullptr) != kRegSuccess)
                    break;
                result = reg.DeleteValue(working, name);
                if (result != kRegSuccess)
                    break;
            }
        }
    }
    return result;
}
