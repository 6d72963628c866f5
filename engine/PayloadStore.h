// The payload store: numbered resources written out as files or parsed as XML.
#pragma once
#include <windows.h>

#include <pugixml.hpp>

#include <cstdint>
#include <memory>

class TSha256;

// A payload is RCDATA id of module, or the resource of type RT_PACKED_PAYLOAD and id, which the build
// packed and which must decode; an RCDATA payload that begins with the packed signature is decoded too.

// Writes payload id of module as file name in folder (with or without a trailing backslash),
// decoded when it is packed, replacing an existing file only once every byte is written: on
// failure (full disk, a target that cannot be replaced, a damaged payload) the old file is left as
// it was and no partial file remains.
// Never creates folders. With hash (started), the written bytes go into it too; with stamp, the file
// gets it as its last-write time.
bool ExtractResource(HMODULE module, UINT id, const wchar_t* folder, const wchar_t* name, TSha256* hash = nullptr,
                     const FILETIME* stamp = nullptr);

// Writes a payload's bytes into file, a handle open for writing, from its current position: a packed
// payload (engine/PackedPayload.h) decoded piece by piece as it is written, any other as it is, in one
// call; each written piece also goes into hash, when given. False when a write fails or a packed
// payload is damaged or cut short; the file then holds part of the bytes, and the caller removes it.
bool WritePayloadTo(HANDLE file, const void* bytes, DWORD size, TSha256* hash = nullptr);

// Decodes payload id of module whole, without writing it anywhere, as ExtractResource would: a packed
// payload must decode to the size and CRC-32 its header gives. size receives the bytes' count; with
// hash (started), the bytes go into it too. False when the payload is missing, empty, damaged or cut
// short.
bool CheckPayload(HMODULE module, UINT id, uint64_t& size, TSha256* hash = nullptr);

// The SHA-256 that the build took of product file id (the bytes ExtractResource writes), from
// module's table of them (IDR_PAYLOAD_DIGESTS): false when module carries no table, the table is
// not whole entries, or it names no such file.
bool BuiltPayloadDigest(HMODULE module, UINT id, uint8_t digest[32]);

// The bytes of payload id of module as the build took them, decoded when packed, in a new buffer of
// size bytes; a payload without a resource of its own is looked for in module's bundle of scripts
// (IDR_SCRIPT_BUNDLE), which is decoded whole each time. False, with bytes empty, when the payload is missing, empty,
// damaged or cut short, or memory runs out.
bool ReadPayload(HMODULE module, UINT id, std::unique_ptr<char[]>& bytes, DWORD& size);

// Parses payload id (ReadPayload) into document; true only when the parse succeeded.
bool LoadXmlResource(HMODULE module, UINT id, pugi::xml_document& document);

// Decodes text through the ANSI code page into buffer (capacity in UTF-16 units); a text that
// does not fit, or cannot be converted, becomes the empty string. Always returns true.
bool ToWide(const char* text, wchar_t* buffer, int capacity);

// The fixed capacity of every name, path and value buffer of the engine, in UTF-16 units.
const int kTextCapacity = 260;

// PathAddBackslashW on a buffer of kTextCapacity units; false, and path unchanged, when the
// backslash would not fit (PathAddBackslashW itself writes past a buffer holding 259 units).
bool AddBackslash(wchar_t* path);
