// SHA-256 of a file through BCrypt.
#include "download/FileHash.h"

#include <bcrypt.h>

#include <memory>

#include "platform/AutoWin.h"

namespace {

struct AlgorithmCloser {
    void operator()(void* a) const { BCryptCloseAlgorithmProvider(a, 0); }
};
struct HashCloser {
    void operator()(void* h) const { BCryptDestroyHash(h); }
};

} // namespace

HANDLE OpenLockedForCheck(const wchar_t* path) {
    return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

bool HandleSha256(HANDLE file, uint8_t digest[kSha256Size]) {
    BCRYPT_ALG_HANDLE rawAlgorithm = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&rawAlgorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
        return false;
    std::unique_ptr<void, AlgorithmCloser> algorithm(rawAlgorithm);
    BCRYPT_HASH_HANDLE rawHash = nullptr;
    if (!BCRYPT_SUCCESS(BCryptCreateHash(rawAlgorithm, &rawHash, nullptr, 0, nullptr, 0, 0)))
        return false;
    std::unique_ptr<void, HashCloser> hash(rawHash);
    unsigned char buffer[32768];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &read, nullptr))
            return false;
        if (read == 0)
            break;
        if (!BCRYPT_SUCCESS(BCryptHashData(rawHash, buffer, read, 0)))
            return false;
    }
    return BCRYPT_SUCCESS(BCryptFinishHash(rawHash, digest, kSha256Size, 0));
}

bool FileSha256(const wchar_t* path, uint8_t digest[kSha256Size]) {
    UniqueHandle file(OpenLockedForCheck(path));
    return file.valid() && HandleSha256(file.get(), digest);
}
