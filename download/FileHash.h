// SHA-256 of a file with the platform's hashing (BCrypt).
#pragma once
#include <windows.h>

#include <cstdint>

#include "download/Sha256Pin.h"
#include "platform/Sha256.h"

static_assert(kSha256Size == kSha256Bytes, "one digest size");

// Opens a file for reading such that, while the handle stays open, nobody else can write, delete or
// rename it: what was checked through it is what a later start of the file runs.
HANDLE OpenLockedForCheck(const wchar_t* path);
// Hashes the whole file, opened as OpenLockedForCheck does for the time of the call.
bool FileSha256(const wchar_t* path, uint8_t digest[kSha256Size]);
