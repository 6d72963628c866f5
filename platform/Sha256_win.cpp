// SHA-256 through BCrypt.
#include "platform/Sha256.h"

// Feeds data through one BCrypt hash object: Start opens the provider and creates the hash from
// it, Add may follow repeatedly, and Finish ends it. HandleSha256 runs that sequence over 32 KB
// reads, stopping at the first failure.
bool TSha256::Start() {
    return BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(algorithm_.put(), BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
           BCRYPT_SUCCESS(BCryptCreateHash(algorithm_.get(), hash_.put(), nullptr, 0, nullptr, 0, 0));
}

bool TSha256::Add(const void* bytes, size_t count) {
    // BCryptHashData takes a 32-bit count and a pointer it does not write through.
    const unsigned char* next = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        // A 5 GiB count goes in as five 1 GiB pieces; cast straight to ULONG it would shrink to 1
        // GiB.
        const ULONG piece = count > 0x40000000 ? 0x40000000 : static_cast<ULONG>(count);
        if (!BCRYPT_SUCCESS(BCryptHashData(hash_.get(), const_cast<PUCHAR>(next), piece, 0)))
            return false;
        next += piece;
        count -= piece;
    }
    return true;
}

bool TSha256::Finish(uint8_t digest[kSha256Bytes]) {
    return BCRYPT_SUCCESS(BCryptFinishHash(hash_.get(), digest, kSha256Bytes, 0));
}

bool HandleSha256(HANDLE file, uint8_t digest[kSha256Bytes]) {
    TSha256 hash;
    if (!hash.Start())
        return false;
    unsigned char buffer[32768];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &read, nullptr))
            return false;
        // A successful read of zero bytes means end of file, so an empty file still yields a
        // digest.
        if (read == 0)
            break;
        if (!hash.Add(buffer, read))
            return false;
    }
    return hash.Finish(digest);
}
