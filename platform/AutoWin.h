// Self-closing wrappers for the Windows objects this program opens: one owner, one close.
#pragma once
#include <windows.h>
#include <bcrypt.h>
#include <wininet.h>

// A kernel handle; both null and INVALID_HANDLE_VALUE mean "none".
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE h) : h_(h) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& o) noexcept : h_(o.release()) {}
    UniqueHandle& operator=(UniqueHandle&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    HANDLE release() {
        HANDLE h = h_;
        h_ = nullptr;
        return h;
    }
    void reset(HANDLE h = nullptr) {
        if (valid()) CloseHandle(h_);
        h_ = h;
    }

private:
    HANDLE h_ = nullptr;
};

// An open registry key.
class RegKey {
public:
    RegKey() = default;
    ~RegKey() { reset(); }
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;
    HKEY get() const { return k_; }
    HKEY* put() {
        reset();
        return &k_;
    }
    void reset() {
        if (k_) RegCloseKey(k_);
        k_ = nullptr;
    }

private:
    HKEY k_ = nullptr;
};

// A COM interface pointer, released once.
template <class T> class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T** put() {
        reset();
        return &p_;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }
    void reset() {
        if (p_) p_->Release();
        p_ = nullptr;
    }

private:
    T* p_ = nullptr;
};

// Balances a CoInitialize, only when the matching CoInitialize succeeded (S_OK or S_FALSE): pass
// whether it did.
class AutoCoUninitialize {
public:
    explicit AutoCoUninitialize(bool initialised = true) : initialised_(initialised) {}
    ~AutoCoUninitialize() {
        if (initialised_)
            CoUninitialize();
    }
    AutoCoUninitialize(const AutoCoUninitialize&) = delete;
    AutoCoUninitialize& operator=(const AutoCoUninitialize&) = delete;

private:
    bool initialised_;
};

// A WinINet handle (root, connection or request); users link wininet.
class InternetHandle {
public:
    explicit InternetHandle(HINTERNET h = nullptr) : h_(h) {}
    ~InternetHandle() {
        if (h_) InternetCloseHandle(h_);
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    HINTERNET get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    HINTERNET h_;
};

// A BCrypt object (an algorithm provider or a hash), closed by Close; users link bcrypt.
template <class Handle, NTSTATUS(WINAPI* Close)(Handle)> class BCryptObject {
public:
    BCryptObject() = default;
    ~BCryptObject() {
        if (h_) Close(h_);
    }
    BCryptObject(const BCryptObject&) = delete;
    BCryptObject& operator=(const BCryptObject&) = delete;
    Handle get() const { return h_; }
    Handle* put() { return &h_; }

private:
    Handle h_ = nullptr;
};
inline NTSTATUS WINAPI CloseBCryptAlgorithm(BCRYPT_ALG_HANDLE algorithm) { return BCryptCloseAlgorithmProvider(algorithm, 0); }
typedef BCryptObject<BCRYPT_ALG_HANDLE, CloseBCryptAlgorithm> BCryptAlgorithm;
typedef BCryptObject<BCRYPT_HASH_HANDLE, BCryptDestroyHash> BCryptHash;

// Memory the system allocated with LocalAlloc for the caller (security descriptors, SID strings).
class LocalMemory {
public:
    LocalMemory() = default;
    ~LocalMemory() { reset(); }
    LocalMemory(const LocalMemory&) = delete;
    LocalMemory& operator=(const LocalMemory&) = delete;
    void* get() const { return p_; }
    // For the out-parameter of calls that allocate, typed as they want it.
    template <class T> T** put() {
        reset();
        return reinterpret_cast<T**>(&p_);
    }
    void reset() {
        if (p_) LocalFree(p_);
        p_ = nullptr;
    }

private:
    void* p_ = nullptr;
};
