// SHA-256 of a file with the platform's hashing (BCrypt).
#pragma once
#include <windows.h>

#include <cstdint>

#include "download/Sha256Pin.h"

// Opens a file for reading such that, while the handle stays open, nobody else can write, delete or
// rename it: what was checked through it is what a later start of the file runs.
HANDLE OpenLockedForCheck(const wchar_t* path);
// Hashes the file from its current position to its end; false when it cannot be read or hashing
// is unavailable.
bool HandleSha256(HANDLE file, uint8_t digest[kSha256Size]);
// Hashes the whole file, opened as OpenLockedForCheck does for the time of the call.
bool FileSha256(const wchar_t* path, uint8_t digest[kSha256Size]);
