// SHA-256 of a file through BCrypt.
#include "download/FileHash.h"

#include "platform/AutoWin.h"

// The hash is read through the very handle that locks the file, and a failed open gives false
// without hashing.
HANDLE OpenLockedForCheck(const wchar_t* path) {
    return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

bool FileSha256(const wchar_t* path, uint8_t digest[kSha256Size]) {
    UniqueHandle file(OpenLockedForCheck(path));
    return file.valid() && HandleSha256(file.get(), digest);
}
