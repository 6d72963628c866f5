// The payload store: the resources of the running module written out as files or parsed as XML,
// and the one conversion from parsed narrow text to UTF-16.
#include "engine/PayloadStore.h"

#include <memory>
#include <new>
#include <utility>

#include <shlwapi.h>

#include "engine/PackedPayload.h"
#include "platform/AutoWin.h"
#include "platform/SafeFile.h"
#include "platform/Sha256.h"
#include "resources/resource.h"

namespace {

// The bytes of one RCDATA resource, released with the resource when the owner goes.
class Payload {
public:
    Payload(HMODULE module, UINT id) {
        // Id 0 would be a null resource name, which names no payload.
        if (LOWORD(id) == 0)
            return;
        // Lookup by type and id only: the payloads carry the Russian language id, and the search
        // falls back to whatever language a resource has. What the build packed has a type of its
        // own, so a packed payload whose signature was damaged fails to decode instead of passing
        // as stored bytes.
        HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(RT_PACKED_PAYLOAD));
        packedType_ = info != nullptr;
        if (!info)
            info = FindResourceW(module, MAKEINTRESOURCEW(id), RT_RCDATA);
        if (!info)
            return;
        loaded_ = LoadResource(module, info);
        if (!loaded_)
            return;
        bytes_ = LockResource(loaded_);
        size_ = SizeofResource(module, info);
    }
    ~Payload() {
        if (loaded_)
            FreeResource(loaded_);
    }
    Payload(const Payload&) = delete;
    Payload& operator=(const Payload&) = delete;

    bool found() const { return bytes_ != nullptr; }
    // An empty resource is no payload: there is nothing to write or parse.
    bool valid() const { return bytes_ != nullptr && size_ != 0; }
    const void* bytes() const { return bytes_; }
    DWORD size() const { return size_; }
    // Decoded on its way out: built packed, or an RCDATA payload that carries the signature (the
    // tests' own packed payloads).
    bool packed() const { return packedType_ || IsPackedPayload(bytes_, size_); }

private:
    bool packedType_ = false;
    HGLOBAL loaded_ = nullptr;
    const void* bytes_ = nullptr;
    DWORD size_ = 0;
};

// folder, a backslash unless it already ends with one, then name; false when it would not fit.
bool BuildTargetPath(const wchar_t* folder, const wchar_t* name, wchar_t (&path)[kTextCapacity]) {
    if (lstrlenW(folder) >= kTextCapacity)
        return false;
    lstrcpynW(path, folder, kTextCapacity);
    if (!AddBackslash(path))
        return false;
    const int prefix = lstrlenW(path);
    if (prefix + lstrlenW(name) >= kTextCapacity)
        return false;
    lstrcpynW(path + prefix, name, kTextCapacity - prefix);
    return true;
}

// Where the bytes go: the file, and the hash of what was written when one is kept.
struct Destination {
    HANDLE file;
    TSha256* hash;
};

bool WriteAll(const Destination& to, const void* bytes, DWORD size) {
    DWORD written = 0;
    return WriteFile(to.file, bytes, size, &written, nullptr) && written == size &&
           (!to.hash || to.hash->Add(bytes, size));
}

// The decoder's sink: each decoded piece goes to the file as soon as it is ready.
bool WritePiece(void* destination, const unsigned char* bytes, size_t count) {
    return WriteAll(*static_cast<const Destination*>(destination), bytes, static_cast<DWORD>(count));
}

struct Extraction {
    const Payload& payload;
    TSha256* hash;
};

bool WriteBytes(Destination to, const void* bytes, DWORD size, bool packed) {
    if (packed)
        return DecodePayload(bytes, size, WritePiece, &to);
    // Stored as it is: straight from the mapped resource, in pieces of 64 KiB. Wine writes one
    // call of several megabytes at a quarter of the speed of the same bytes in such pieces.
    const DWORD kPiece = 65536;
    for (DWORD at = 0; at < size; at += kPiece) {
        if (!WriteAll(to, static_cast<const unsigned char*>(bytes) + at, size - at < kPiece ? size - at : kPiece))
            return false;
    }
    return true;
}

// Writes the whole payload into the open file, a packed one decoded on the way; false when not
// every byte was written or a packed payload did not decode.
bool WritePayload(HANDLE file, const void* context) {
    const Extraction& extraction = *static_cast<const Extraction*>(context);
    const Destination to = {file, extraction.hash};
    return WriteBytes(to, extraction.payload.bytes(), extraction.payload.size(), extraction.payload.packed());
}

// The check's sink: counts the decoded bytes and hashes them, writing nothing.
struct Tally {
    uint64_t size;
    TSha256* hash;
};

bool CountPiece(void* context, const unsigned char* bytes, size_t count) {
    Tally& tally = *static_cast<Tally*>(context);
    tally.size += count;
    return !tally.hash || tally.hash->Add(bytes, count);
}

// A decoded payload's buffer and the room left in it.
struct Buffer {
    unsigned char* at;
    size_t left;
};

bool FillPiece(void* context, const unsigned char* bytes, size_t count) {
    Buffer& buffer = *static_cast<Buffer*>(context);
    if (count > buffer.left)
        return false;
    CopyMemory(buffer.at, bytes, count);
    buffer.at += count;
    buffer.left -= count;
    return true;
}

} // namespace

bool AddBackslash(wchar_t* path) {
    const int length = lstrlenW(path);
    if (length > 0 && path[length - 1] != L'\\' && length + 1 >= kTextCapacity)
        return false;
    PathAddBackslashW(path);
    return true;
}

bool WritePayloadTo(HANDLE file, const void* bytes, DWORD size, TSha256* hash) {
    const Destination to = {file, hash};
    return WriteBytes(to, bytes, size, IsPackedPayload(bytes, size));
}

bool ExtractResource(HMODULE module, UINT id, const wchar_t* folder, const wchar_t* name, TSha256* hash,
                     const FILETIME* stamp) {
    if (!folder || !name)
        return false;
    const Payload payload(module, id);
    if (!payload.valid())
        return false;

    wchar_t path[kTextCapacity];
    if (!BuildTargetPath(folder, name, path))
        return false;

    // The chosen folder may be one a standard user can write: the file is made relative to the
    // folder that holds it, held by handle (for the whole run during an installation), and a link
    // planted under the target's name is replaced, never written through. The name only ever holds
    // a whole file: the new one takes it once every byte is on disk, so a full disk, a failed write
    // or a crash never leaves a half-written file or loses the one that was there; a read-only one
    // is kept.
    const Extraction extraction = {payload, hash};
    const DWORD error = WriteWholeFile(path, WritePayload, &extraction, ShellAnchors(), stamp);
    SetLastError(error);
    return error == ERROR_SUCCESS;
}

bool CheckPayload(HMODULE module, UINT id, uint64_t& size, TSha256* hash) {
    size = 0;
    const Payload payload(module, id);
    if (!payload.valid())
        return false;
    Tally tally = {0, hash};
    const bool ok = payload.packed()
                        ? DecodePayload(payload.bytes(), payload.size(), CountPiece, &tally)
                        : CountPiece(&tally, static_cast<const unsigned char*>(payload.bytes()), payload.size());
    size = tally.size;
    return ok;
}

bool BuiltPayloadDigest(HMODULE module, UINT id, uint8_t digest[32]) {
    const Payload table(module, IDR_PAYLOAD_DIGESTS);
    // Entries of 36 bytes: the id, 32-bit little-endian, then the digest (resources/payload_digests.py).
    const size_t kEntry = 4 + 32;
    if (!table.valid() || table.size() % kEntry != 0)
        return false;
    const unsigned char* bytes = static_cast<const unsigned char*>(table.bytes());
    for (size_t at = 0; at < table.size(); at += kEntry) {
        const uint32_t entryId =
            bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
        if (entryId == id) {
            CopyMemory(digest, bytes + at + 4, 32);
            return true;
        }
    }
    return false;
}

// Payload id from module's bundle of scripts (IDR_SCRIPT_BUNDLE), as ReadPayload gives it.
bool ReadBundled(HMODULE module, UINT id, std::unique_ptr<char[]>& bytes, DWORD& size) {
    std::unique_ptr<char[]> bundle;
    DWORD bundleSize = 0;
    if (!ReadPayload(module, IDR_SCRIPT_BUNDLE, bundle, bundleSize))
        return false;
    size_t offset = 0, length = 0;
    if (!FindInBundle(reinterpret_cast<const unsigned char*>(bundle.get()), bundleSize, id, offset, length) ||
        length == 0)
        return false;
    bytes.reset(new (std::nothrow) char[length]);
    if (!bytes)
        return false;
    CopyMemory(bytes.get(), bundle.get() + offset, length);
    size = static_cast<DWORD>(length);
    return true;
}

bool ReadPayload(HMODULE module, UINT id, std::unique_ptr<char[]>& bytes, DWORD& size) {
    bytes.reset();
    size = 0;
    const Payload payload(module, id);
    // The installer carries its scripts in one bundle rather than as resources of their own.
    if (!payload.found() && LOWORD(id) != 0 && id != IDR_SCRIPT_BUNDLE)
        return ReadBundled(module, id, bytes, size);
    if (!payload.valid())
        return false;
    if (!payload.packed()) {
        bytes.reset(new (std::nothrow) char[payload.size()]);
        if (!bytes)
            return false;
        CopyMemory(bytes.get(), payload.bytes(), payload.size());
        size = payload.size();
        return true;
    }
    // The header's size is only a claim until the stream decoded to it; the sink never writes past it.
    uint32_t declared = 0;
    if (!PackedPayloadSize(payload.bytes(), payload.size(), declared) || declared == 0)
        return false;
    std::unique_ptr<char[]> decoded(new (std::nothrow) char[declared]);
    if (!decoded)
        return false;
    Buffer into = {reinterpret_cast<unsigned char*>(decoded.get()), declared};
    if (!DecodePayload(payload.bytes(), payload.size(), FillPiece, &into))
        return false;
    bytes = std::move(decoded);
    size = declared;
    return true;
}

bool LoadXmlResource(HMODULE module, UINT id, pugi::xml_document& document) {
    // The parser works on a private copy, never on the read-only resource section itself.
    std::unique_ptr<char[]> copy;
    DWORD size = 0;
    if (!ReadPayload(module, id, copy, size))
        return false;
    const pugi::xml_parse_result result =
        document.load_buffer(copy.get(), size, pugi::parse_default, pugi::encoding_auto);
    return result.status == pugi::status_ok;
}

bool ToWide(const char* text, wchar_t* buffer, int capacity) {
    if (!buffer || capacity <= 0)
        return true;
    // The terminator is converted too (length -1), so a text fits only with room for it.
    if (!text || MultiByteToWideChar(CP_ACP, 0, text, -1, buffer, capacity) == 0)
        buffer[0] = L'\0';
    return true;
}
