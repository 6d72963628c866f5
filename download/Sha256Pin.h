// The pinned SHA-256 digest of a downloaded program, as the build writes it: 64 hex digits.
#pragma once
#include <cstddef>
#include <cstdint>

const size_t kSha256Size = 32;

// Reads a digest of exactly 64 hex digits (either case) into digest; false for anything else,
// the empty text (no digest pinned) included.
bool ParseSha256(const char* hex, uint8_t digest[kSha256Size]);
