// SHA-256 through the platform's hashing (BCrypt): of bytes handed over piece by piece, or of a
// file read through an open handle.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "platform/AutoWin.h"

const size_t kSha256Bytes = 32;

class TSha256 {
public:
    // Once per object; false when the system's hashing is unavailable, and nothing else works then.
    bool Start();
    bool Add(const void* bytes, size_t count);
    // The digest of everything added; the hash is used up.
    bool Finish(uint8_t digest[kSha256Bytes]);

private:
    BCryptAlgorithm algorithm_;
    BCryptHash hash_;
};

// Hashes the file from its current position to its end; false when it cannot be read or hashing
// is unavailable.
bool HandleSha256(HANDLE file, uint8_t digest[kSha256Bytes]);
