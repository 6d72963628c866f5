// The shell link format's header, ID list, link information and strings, as far as the paths in them.
#include "uninstall/LinkFile.h"

#include <cstdint>
#include <cstring>

namespace {

// Walks a shell link's bytes front to back with one running offset: past the header, the ID list,
// the link information and the counted strings, picking up paths on the way. TReader does the byte
// access; its number reads check nothing, so each must come after a Has or another bound on the
// same bytes. ReadLinkInfo moves the offset past its block. A false return can leave paths partly
// filled, so they count only on true.
const unsigned char kLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                      0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
const uint32_t kHeaderSize = 0x4C;
const uint32_t kHasIdList = 0x1, kHasLinkInfo = 0x2, kIsUnicode = 0x80;
// The strings that follow, in the order the format stores them.
const uint32_t kHasName = 0x4, kHasRelativePath = 0x8, kHasWorkingDir = 0x10, kHasArguments = 0x20,
               kHasIconLocation = 0x40;
const uint32_t kVolumeIdAndLocalBasePath = 0x1;

class TReader {
public:
    TReader(const unsigned char* bytes, size_t size) : bytes_(bytes), size_(size) {}
    // Subtracts instead of adding offset and count, so a huge count cannot wrap round and pass.
    // With 76 bytes, Has(76, 0) holds but Has(76, 2) does not.
    bool Has(size_t offset, size_t count) const { return offset <= size_ && count <= size_ - offset; }
    uint32_t U32(size_t offset) const {
        // The top byte is widened before its shift: 0x80 or more moved up 24 bits would not fit a
        // signed int.
        return bytes_[offset] | bytes_[offset + 1] << 8 | bytes_[offset + 2] << 16 |
               static_cast<uint32_t>(bytes_[offset + 3]) << 24;
    }
    uint16_t U16(size_t offset) const { return static_cast<uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8); }
    // A NUL-terminated text inside [offset, end); false when it has no end there.
    bool Ansi(size_t offset, size_t end, std::string& text) const {
        for (size_t i = offset; i < end; ++i) {
            if (bytes_[i] == 0) {
                text.assign(reinterpret_cast<const char*>(bytes_ + offset), i - offset);
                return true;
            }
        }
        return false;
    }
    bool Wide(size_t offset, size_t end, std::u16string& text) const {
        // Both bytes of a unit must lie before end, so an odd last byte is never read.
        for (size_t i = offset; i + 1 < end; i += 2) {
            if (U16(i) == 0) {
                text.clear();
                for (size_t j = offset; j < i; j += 2)
                    text.push_back(static_cast<char16_t>(U16(j)));
                return true;
            }
        }
        return false;
    }

private:
    const unsigned char* bytes_;
    size_t size_;
};

bool ReadLinkInfo(const TReader& reader, size_t start, size_t& next, LinkPaths& paths) {
    if (!reader.Has(start, 28))
        return false;
    const uint32_t size = reader.U32(start), headerSize = reader.U32(start + 4), flags = reader.U32(start + 8);
    // With headerSize at most size, the optional field read at 28 below also lies inside the
    // checked block.
    if (size < 28 || headerSize < 28 || headerSize > size || !reader.Has(start, size))
        return false;
    const size_t end = start + size;
    // Set before the flag is tested, so the strings are found even when the block has no local
    // path.
    next = end;
    if (!(flags & kVolumeIdAndLocalBasePath))
        return true;
    if (headerSize >= 0x24) {
        const uint32_t unicodeOffset = reader.U32(start + 28);
        // Offsets count from the block's start; zero here falls back to the ANSI path.
        if (unicodeOffset != 0)
            return unicodeOffset < size && reader.Wide(start + unicodeOffset, end, paths.localBasePath);
    }
    const uint32_t offset = reader.U32(start + 16);
    return offset < size && reader.Ansi(start + offset, end, paths.ansiLocalBasePath);
}

} // namespace

bool ReadLinkPaths(const unsigned char* bytes, size_t size, LinkPaths& paths) {
    paths = LinkPaths();
    const TReader reader(bytes, size);
    if (!reader.Has(0, kHeaderSize) || reader.U32(0) != kHeaderSize || std::memcmp(bytes + 4, kLinkClsid, 16) != 0)
        return false;
    const uint32_t flags = reader.U32(0x14);
    size_t offset = kHeaderSize;
    if (flags & kHasIdList) {
        if (!reader.Has(offset, 2))
            return false;
        // The stored length leaves out its own two bytes: a length of 20 moves the offset from 76
        // to 98.
        offset += 2 + reader.U16(offset);
        if (!reader.Has(offset, 0))
            return false;
    }
    if ((flags & kHasLinkInfo) && !ReadLinkInfo(reader, offset, offset, paths))
        return false;
    const size_t unit = (flags & kIsUnicode) ? 2 : 1;
    for (uint32_t string : {kHasName, kHasRelativePath, kHasWorkingDir, kHasArguments, kHasIconLocation}) {
        if (!(flags & string))
            continue;
        if (!reader.Has(offset, 2))
            return false;
        // Counts characters, not bytes: 5 means 10 bytes in a Unicode link. No terminator is
        // looked for.
        const size_t count = reader.U16(offset);
        offset += 2;
        if (!reader.Has(offset, count * unit))
            return false;
        if (string == kHasIconLocation && unit == 2) {
            for (size_t i = 0; i < count; ++i)
                paths.iconLocation.push_back(static_cast<char16_t>(reader.U16(offset + 2 * i)));
        }
        offset += count * unit;
    }
    return true;
}
