// SHA-256 of a file through BCrypt.
#include "download/FileHash.h"

#include <bcrypt.h>

#include "platform/AutoWin.h"

HANDLE OpenLockedForCheck(const wchar_t* path) {
    return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

bool HandleSha256(HANDLE file, uint8_t digest[kSha256Size]) {
    BCryptAlgorithm algorithm;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(algorithm.put(), BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
        return false;
    BCryptHash hash;
    if (!BCRYPT_SUCCESS(BCryptCreateHash(algorithm.get(), hash.put(), nullptr, 0, nullptr, 0, 0)))
        return false;
    unsigned char buffer[32768];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &read, nullptr))
            return false;
        if (read == 0)
            break;
        if (!BCRYPT_SUCCESS(BCryptHashData(hash.get(), buffer, read, 0)))
            return false;
    }
    return BCRYPT_SUCCESS(BCryptFinishHash(hash.get(), digest, kSha256Size, 0));
}

bool FileSha256(const wchar_t* path, uint8_t digest[kSha256Size]) {
    UniqueHandle file(OpenLockedForCheck(path));
    return file.valid() && HandleSha256(file.get(), digest);
}
