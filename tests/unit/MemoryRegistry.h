// An in-memory registry behind RegistryCalls that keeps the Win32 rules the algorithms rely on:
// case-insensitive names, enumeration by index, ERROR_MORE_DATA for short buffers, a key with
// subkeys cannot be deleted in one call. Calls can be made to fail, and every handle is tracked.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/RegistryAlgorithms.h"

// Holds a tree of keys and lends out numbered handles that map to its nodes. A test builds the
// tree by path, arms faults with FailOn, hands Root() to the code under test and then inspects the
// tree and the counters. Each RegistryCalls method that returns a status first resolves its handle
// and consults the armed faults before it changes the tree, so a refused call leaves the tree as
// it was. Set-up and inspection go straight to the nodes and are never refused.
class MemoryRegistry : public RegistryCalls {
public:
    // CloseKey has no entry here: it returns no status, so it has no way to report a failure.
    enum class Op { CreateKey, OpenKey, QueryInfo, EnumValue, QueryValue, SetValue, DeleteKey, EnumKey, DeleteValue };

    // These four carry the numeric values of the Win32 errors they are named after, so code under
    // test sees the numbers the real calls return.
    static constexpr int32_t kAccessDenied = 5;
    static constexpr int32_t kInvalidHandle = 6;
    static constexpr int32_t kInvalidParameter = 87;
    static constexpr int32_t kKeyDeleted = 1018;

    struct Value {
        std::wstring name;
        uint32_t type;
        // Raw bytes as stored; for text they include the terminating NUL when the writer supplied
        // one.
        std::vector<uint8_t> data;
    };

    MemoryRegistry() : root_(std::make_shared<Key>()) {}

    // The predefined root key (like HKEY_CURRENT_USER): always open, never closed.
    void* Root() const { return reinterpret_cast<void*>(static_cast<uintptr_t>(0x80000001u)); }

    // --- Test set-up and inspection, by path below the root ---
    void AddKey(const std::wstring& path) { Walk(root_, path, true); }
    // Missing keys along the path are created, so no AddKey is needed first. Put works on the node
    // directly, which is why an armed SetValue fault does not disturb set-up.
    void SetValueBytes(const std::wstring& path, const std::wstring& name, uint32_t type, std::vector<uint8_t> data) {
        Put(*Walk(root_, path, true), name, type, std::move(data));
    }
    void SetString(const std::wstring& path, const std::wstring& name, const std::wstring& text) {
        std::vector<uint8_t> data;
        // The terminator is stored too, and each character becomes two bytes, low byte first,
        // whatever the size of wchar_t. "A" gives 41 00 00 00 in hex.
        for (wchar_t c : text + L'\0') {
            data.push_back(static_cast<uint8_t>(c & 0xFF));
            data.push_back(static_cast<uint8_t>((c >> 8) & 0xFF));
        }
        // Type 1 is REG_SZ.
        SetValueBytes(path, name, 1, data);
    }
    bool HasKey(const std::wstring& path) const { return Walk(root_, path, false) != nullptr; }
    // The pointer leads into the key's value vector. Adding or deleting a value of that key can
    // invalidate it, so look the value up again after such a call.
    const Value* FindValue(const std::wstring& path, const std::wstring& name) const {
        auto key = Walk(root_, path, false);
        if (!key)
            return nullptr;
        for (const Value& v : key->values)
            if (Same(v.name, name))
                return &v;
        return nullptr;
    }
    // Names come in the order they were first written, because Put appends new values and
    // overwrites existing ones in place. Tests of write order rely on this.
    std::vector<std::wstring> ValueNames(const std::wstring& path) const {
        std::vector<std::wstring> names;
        if (auto key = Walk(root_, path, false))
            for (const Value& v : key->values)
                names.push_back(v.name);
        return names;
    }

    // Every later call of op returns status; with a name, only calls about that value or subkey.
    void FailOn(Op op, int32_t status, const std::wstring& name = L"") { faults_.push_back({op, name, status}); }

    // Root() is never in the map, so zero means that every handle given out was closed.
    size_t OpenHandles() const { return handles_.size(); }
    // Counts closes of handles that are not open: unknown ones, ones closed before, and Root().
    int BadCloses() const { return badCloses_; }
    // Counts attempts, including those that were refused or found no key; DeletedKeys lists just
    // the successful ones.
    int DeleteKeyCalls() const { return deleteKeyCalls_; }
    // Full paths of the keys DeleteKey removed, in order.
    const std::vector<std::wstring>& DeletedKeys() const { return deleted_; }
    // The largest name capacity any enumeration was given.
    uint32_t LargestNameCapacity() const { return largestCapacity_; }

    // --- RegistryCalls ---
    int32_t CreateKey(void* root, const wchar_t* subKey, void** key) override {
        *key = nullptr;
        int32_t status;
        auto base = Resolve(root, &status);
        if (!base)
            return status;
        // Checked before Walk, which would otherwise have created the key by the time the refusal
        // is returned.
        if (Faulted(Op::CreateKey, subKey, &status))
            return status;
        *key = NewHandle(Walk(base, subKey ? subKey : L"", true));
        return kRegSuccess;
    }
    int32_t OpenKey(void* root, const wchar_t* subKey, void** key) override {
        *key = nullptr;
        int32_t status;
        auto base = Resolve(root, &status);
        if (!base)
            return status;
        if (Faulted(Op::OpenKey, subKey, &status))
            return status;
        // A null or empty subKey yields a second, independent handle to the base key, which needs
        // its own CloseKey.
        auto found = Walk(base, subKey ? subKey : L"", false);
        if (!found)
            return kRegFileNotFound;
        *key = NewHandle(found);
        return kRegSuccess;
    }
    int32_t QueryInfo(void* key, uint32_t* maxSubKeyName, uint32_t* maxValueName, uint32_t* maxData) override {
        int32_t status;
        auto k = Resolve(key, &status);
        if (!k)
            return status;
        if (Faulted(Op::QueryInfo, nullptr, &status))
            return status;
        *maxSubKeyName = *maxValueName = *maxData = 0;
        // Name lengths are in characters without the terminator and data sizes are in bytes. A
        // caller must add one to a name length before enumerating: for "DisplayName" this reports
        // 11, and EnumValue needs room for 12.
        for (auto& sub : k->subkeys)
            *maxSubKeyName = std::max<uint32_t>(*maxSubKeyName, static_cast<uint32_t>(sub->name.size()));
        for (auto& v : k->values) {
            *maxValueName = std::max<uint32_t>(*maxValueName, static_cast<uint32_t>(v.name.size()));
            *maxData = std::max<uint32_t>(*maxData, static_cast<uint32_t>(v.data.size()));
        }
        return kRegSuccess;
    }
    int32_t EnumValue(void* key, uint32_t index, wchar_t* name, uint32_t* nameLength, uint8_t* data,
                      uint32_t* dataSize) override {
        int32_t status;
        auto k = Resolve(key, &status);
        if (!k)
            return status;
        // The bounds check comes before the fault check here because matching a fault needs the
        // name of the value at this index.
        if (index >= k->values.size())
            return kRegNoMoreItems;
        const Value& v = k->values[index];
        if (Faulted(Op::EnumValue, v.name.c_str(), &status))
            return status;
        // Recorded before the size check, so a capacity that turns out too small counts as well.
        Note(*nameLength);
        if (*nameLength < v.name.size() + 1)
            return kRegMoreData;
        // Reports the size needed and leaves the name buffer and its length untouched, so the
        // caller can enlarge the data buffer and ask for the same index again.
        if (data != nullptr && *dataSize < v.data.size()) {
            *dataSize = static_cast<uint32_t>(v.data.size());
            return kRegMoreData;
        }
        CopyName(v.name, name, nameLength);
        if (data != nullptr) {
            // An empty vector may return a null data pointer, which must not be passed to memcpy
            // even for zero bytes.
            if (!v.data.empty())
                std::memcpy(data, v.data.data(), v.data.size());
            *dataSize = static_cast<uint32_t>(v.data.size());
        }
        return kRegSuccess;
    }
    int32_t QueryValue(void* key, const wchar_t* name, uint32_t* type, uint8_t* data, uint32_t* dataSize) override {
        int32_t status;
        auto k = Resolve(key, &status);
        if (!k)
            return status;
        if (Faulted(Op::QueryValue, name, &status))
            return status;
        const Value* v = Find(*k, name ? name : L"");
        if (!v)
            return kRegFileNotFound;
        if (type)
            *type = v->type;
        if (dataSize) {
            // Saved before dataSize is overwritten with the true size. A null data pointer
            // therefore asks for the size alone and succeeds, while a short buffer gets
            // kRegMoreData together with the size to allocate.
            uint32_t capacity = *dataSize;
            *dataSize = static_cast<uint32_t>(v->data.size());
            if (data != nullptr) {
                if (capacity < v->data.size())
                    return kRegMoreData;
                if (!v->data.empty())
                    std::memcpy(data, v->data.data(), v->data.size());
            }
        }
        return kRegSuccess;
    }
    int32_t SetValue(void* key, const wchar_t* name, uint32_t type, const uint8_t* data, uint32_t size) override {
        int32_t status;
        auto k = Resolve(key, &status);
        if (!k)
            return status;
        if (Faulted(Op::SetValue, name, &status))
            return status;
        Put(*k, name ? name : L"", type, std::vector<uint8_t>(data, data + size));
        return kRegSuccess;
    }
    int32_t DeleteKey(void* parent, const wchar_t* subKey) override {
        // Counted before any check, so failed attempts show up in DeleteKeyCalls.
        ++deleteKeyCalls_;
        int32_t status;
        auto p = Resolve(parent, &status);
        if (!p)
            return status;
        if (subKey == nullptr)
            return kInvalidParameter;
        if (Faulted(Op::DeleteKey, subKey, &status))
            return status;
        auto target = Walk(p, subKey, false);
        if (!target)
            return kRegFileNotFound;
        // Forces callers to remove the tree from the leaves upwards.
        if (!target->subkeys.empty())
            return kAccessDenied;
        auto& siblings = target->parent->subkeys;
        // Looks for the very same node, not for an equal name. The local target pointer keeps the
        // node alive after the erase, so it can still be marked and its path recorded.
        for (auto it = siblings.begin(); it != siblings.end(); ++it)
            if (*it == target) {
                siblings.erase(it);
                break;
            }
        // Open handles keep sharing the node after it has left the tree. The mark makes later
        // calls through them return kKeyDeleted.
        target->deleted = true;
        deleted_.push_back(target->path);
        return kRegSuccess;
    }
    int32_t EnumKey(void* key, uint32_t index, wchar_t* name, uint32_t* nameLength) override {
        int32_t status;
        auto k = Resolve(key, &status);
        if (!k)
            return status;
        // Null is passed for the name, so only a fault armed without a name applies to this call;
        // it then fires even for an index past the end.
        if (Faulted(Op::EnumKey, nullptr, &status))
            return status;
        if (index >= k->subkeys.size())
            return kRegNoMoreItems;
        Note(*nameLength);
        // Deleting a subkey moves the later ones down by one index. A caller that deletes while
        // enumerating has to ask for the same index again, or it skips a key.
        const std::wstring& subName = k->subkeys[index]->name;
        if (*nameLength < subName.size() + 1)
            return kRegMoreData;
        CopyName(subName, name, nameLength);
        return kRegSuccess;
    }
    int32_t DeleteValue(void* key, const wchar_t* name) override {
        int32_t status;
        auto k = Resolve(key, &status);
        if (!k)
            return status;
        if (Faulted(Op::DeleteValue, name, &status))
            return status;
        for (auto it = k->values.begin(); it != k->values.end(); ++it)
            if (Same(it->name, name ? name : L"")) {
                k->values.erase(it);
                return kRegSuccess;
            }
        return kRegFileNotFound;
    }
    void CloseKey(void* key) override {
        // Removing the entry also drops the handle's share of the node. Handle numbers are not
        // reused, so a second close finds nothing and is counted.
        if (handles_.erase(key) == 0)
            ++badCloses_;
    }

private:
    struct Key {
        std::wstring name, path;
        // A plain pointer: parents own their subkeys through shared_ptr, and a shared pointer back
        // up would form a cycle that is never freed.
        Key* parent = nullptr;
        bool deleted = false;
        std::vector<Value> values;
        std::vector<std::shared_ptr<Key>> subkeys;
    };
    // Faults stay armed for the life of the object. The first match in order of arming decides the
    // status, and an empty name matches every call of the operation.
    struct Fault {
        Op op;
        std::wstring name;
        int32_t status;
    };

    static bool Same(const std::wstring& a, const std::wstring& b) {
        if (a.size() != b.size())
            return false;
        // Folds one wchar_t at a time with towlower, so the result for letters outside ASCII
        // depends on the C locale.
        for (size_t i = 0; i < a.size(); ++i)
            if (std::towlower(a[i]) != std::towlower(b[i]))
                return false;
        return true;
    }
    static const Value* Find(const Key& key, const std::wstring& name) {
        for (const Value& v : key.values)
            if (Same(v.name, name))
                return &v;
        return nullptr;
    }
    // Replaces type and data in place when the name exists in any case, keeping its position and
    // its original spelling; otherwise the value goes to the end.
    static void Put(Key& key, const std::wstring& name, uint32_t type, std::vector<uint8_t> data) {
        for (Value& v : key.values)
            if (Same(v.name, name)) {
                v.type = type;
                v.data = std::move(data);
                return;
            }
        key.values.push_back({name, type, std::move(data)});
    }
    static void CopyName(const std::wstring& from, wchar_t* to, uint32_t* length) {
        // Copies the terminator as well, so callers must have checked for size() + 1 characters.
        // The length reported back leaves the terminator out.
        std::memcpy(to, from.c_str(), (from.size() + 1) * sizeof(wchar_t));
        *length = static_cast<uint32_t>(from.size());
    }
    // Follows a backslash-separated path; an empty path is the key itself.
    static std::shared_ptr<Key> Walk(std::shared_ptr<Key> key, const std::wstring& path, bool create) {
        size_t start = 0;
        // For "A\B" the first pass takes "A" and moves start to 2; the second takes "B" and moves
        // start to 4, past the size of 3, which ends the loop. A part that is missing without
        // create makes key null and ends it too.
        while (key && start <= path.size()) {
            size_t end = path.find(L'\\', start);
            if (end == std::wstring::npos)
                end = path.size();
            std::wstring part = path.substr(start, end - start);
            // Must advance before the empty-part check, or the continue would loop forever.
            // Skipping empty parts lets leading, doubled and trailing backslashes pass.
            start = end + 1;
            if (part.empty())
                continue;
            std::shared_ptr<Key> next;
            for (auto& sub : key->subkeys)
                if (Same(sub->name, part))
                    next = sub;
            if (!next && create) {
                next = std::make_shared<Key>();
                next->name = part;
                // The root's path is empty, so first-level keys get no leading backslash.
                next->path = key->path.empty() ? part : key->path + L"\\" + part;
                next->parent = key.get();
                key->subkeys.push_back(next);
            }
            key = next;
        }
        return key;
    }
    // Sets status only when it returns null; callers leave it uninitialised and may read it only
    // then.
    std::shared_ptr<Key> Resolve(void* handle, int32_t* status) const {
        if (handle == Root())
            return root_;
        auto it = handles_.find(handle);
        if (it == handles_.end()) {
            *status = kInvalidHandle;
            return nullptr;
        }
        if (it->second->deleted) {
            *status = kKeyDeleted;
            return nullptr;
        }
        return it->second;
    }
    void* NewHandle(std::shared_ptr<Key> key) {
        // Yields 0x1010, 0x1020 and so on. The count only grows, so a stale handle does not come
        // to mean a newer key.
        void* handle = reinterpret_cast<void*>(static_cast<uintptr_t>(0x1000 + 16 * ++handleCount_));
        handles_[handle] = std::move(key);
        return handle;
    }
    bool Faulted(Op op, const wchar_t* name, int32_t* status) const {
        for (const Fault& f : faults_)
            if (f.op == op && (f.name.empty() || (name != nullptr && Same(f.name, name)))) {
                *status = f.status;
                return true;
            }
        return false;
    }
    void Note(uint32_t capacity) { largestCapacity_ = std::max(largestCapacity_, capacity); }

    std::shared_ptr<Key> root_;
    std::map<void*, std::shared_ptr<Key>> handles_;
    std::vector<Fault> faults_;
    std::vector<std::wstring> deleted_;
    uintptr_t handleCount_ = 0;
    int badCloses_ = 0;
    int deleteKeyCalls_ = 0;
    uint32_t largestCapacity_ = 0;
};
