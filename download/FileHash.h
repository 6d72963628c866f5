// SHA-256 of a file with the platform's hashing (BCrypt).
#pragma once
#include <windows.h>

#include <cstdint>

#include "download/Sha256Pin.h"

// Hashes the whole file; false when it cannot be opened or read, or hashing is unavailable. The
// file is opened without write sharing, so nobody changes it while it is read.
bool FileSha256(const wchar_t* path, uint8_t digest[kSha256Size]);
