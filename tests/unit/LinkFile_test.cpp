// The paths a shortcut file names, read from its bytes: what the uninstaller judges a shortcut by
// when it no longer lies in the shell's folders.
#include "uninstall/LinkFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

class TLinkBytes {
public:
    void U16(uint32_t value) {
        bytes.push_back(static_cast<unsigned char>(value));
        bytes.push_back(static_cast<unsigned char>(value >> 8));
    }
    void U32(uint32_t value) {
        U16(value & 0xFFFF);
        U16(value >> 16);
    }
    void Text(const std::string& text) { bytes.insert(bytes.end(), text.begin(), text.end()); }
    void Wide(const std::u16string& text) {
        for (char16_t c : text)
            U16(c);
    }
    std::vector<unsigned char> bytes;
};

const uint32_t kHasIdList = 0x1, kHasLinkInfo = 0x2, kHasWorkingDir = 0x10, kHasIconLocation = 0x40, kIsUnicode = 0x80;

// A shortcut as the shell saves one: header, an ID list, link information with the target's path
// (ANSI, and Unicode when given), a working folder and an icon location.
std::vector<unsigned char> MakeLink(uint32_t flags, const std::string& ansi, const std::u16string& unicode,
                                    const std::u16string& icon) {
    TLinkBytes link;
    link.U32(0x4C);
    const unsigned char clsid[16] = {0x01, 0x14, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    link.bytes.insert(link.bytes.end(), clsid, clsid + 16);
    link.U32(flags);
    link.bytes.resize(0x4C, 0);
    if (flags & kHasIdList) {
        link.U16(4);
        link.U32(0); // an empty list: its terminator
    }
    if (flags & kHasLinkInfo) {
        const uint32_t header = unicode.empty() ? 0x1C : 0x24, volume = 0x11;
        const uint32_t local = header + volume, suffix = local + static_cast<uint32_t>(ansi.size()) + 1;
        const uint32_t localUnicode = suffix + 1,
                       suffixUnicode = localUnicode + 2 * static_cast<uint32_t>(unicode.size()) + 2;
        const uint32_t size = unicode.empty() ? suffix + 1 : suffixUnicode + 2;
        link.U32(size);
        link.U32(header);
        link.U32(1); // the volume and the local base path are there
        link.U32(header);
        link.U32(local);
        link.U32(0);
        link.U32(suffix);
        if (!unicode.empty()) {
            link.U32(localUnicode);
            link.U32(suffixUnicode);
        }
        link.U32(volume);
        link.U32(3); // a fixed drive
        link.U32(0x12345678);
        link.U32(0x10);
        link.bytes.push_back(0); // no label
        link.Text(ansi);
        link.bytes.push_back(0);
        link.bytes.push_back(0); // no suffix
        if (!unicode.empty()) {
            link.Wide(unicode);
            link.U16(0);
            link.U16(0);
        }
    }
    for (uint32_t string : {kHasWorkingDir, kHasIconLocation}) {
        if (!(flags & string))
            continue;
        const std::u16string text = string == kHasIconLocation ? icon : u"C:\\Glowdex";
        link.U16(static_cast<uint32_t>(text.size()));
        if (flags & kIsUnicode)
            link.Wide(text);
        else
            link.Text(std::string(text.begin(), text.end()));
    }
    link.U32(0); // no extra data
    return link.bytes;
}

TEST(LinkFile, ReadsTheTargetsPathsAndTheIcon) {
    const uint32_t all = kHasIdList | kHasLinkInfo | kHasWorkingDir | kHasIconLocation | kIsUnicode;
    const struct {
        const char* what;
        uint32_t flags;
        std::string ansi;
        std::u16string unicode, icon;
        LinkPaths read;
    } cases[] = {
        {"both paths", all, "C:\\G\\G.exe", u"C:\\Г\\G.exe", u"C:\\G\\G.exe", {u"C:\\Г\\G.exe", "", u"C:\\G\\G.exe"}},
        {"ANSI path only", all, "C:\\G\\G.exe", u"", u"C:\\G\\G.exe", {u"", "C:\\G\\G.exe", u"C:\\G\\G.exe"}},
        {"no ID list", all & ~kHasIdList, "C:\\G\\G.exe", u"", u"", {u"", "C:\\G\\G.exe", u""}},
        {"no link information", all & ~kHasLinkInfo, "", u"", u"C:\\G\\G.exe", {u"", "", u"C:\\G\\G.exe"}},
        {"ANSI strings: no icon read",
         all & ~kIsUnicode,
         "C:\\G\\G.exe",
         u"",
         u"C:\\G\\G.exe",
         {u"", "C:\\G\\G.exe", u""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<unsigned char> bytes = MakeLink(c.flags, c.ansi, c.unicode, c.icon);
        LinkPaths paths;
        ASSERT_TRUE(ReadLinkPaths(bytes.data(), bytes.size(), paths));
        EXPECT_TRUE(paths.localBasePath == c.read.localBasePath);
        EXPECT_EQ(paths.ansiLocalBasePath, c.read.ansiLocalBasePath);
        EXPECT_TRUE(paths.iconLocation == c.read.iconLocation);
        // Cut anywhere before its strings end, it is no shortcut: nothing is read past the bytes.
        for (size_t cut = 0; cut + 4 < bytes.size(); ++cut) {
            const std::vector<unsigned char> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
            EXPECT_FALSE(ReadLinkPaths(part.data(), part.size(), paths)) << "cut at " << cut;
        }
    }
}

TEST(LinkFile, RefusesWhatIsNoShortcut) {
    const uint32_t flags = kHasLinkInfo | kIsUnicode;
    std::vector<unsigned char> otherClass = MakeLink(flags, "C:\\G\\G.exe", u"", u"");
    otherClass[4] ^= 1;
    std::vector<unsigned char> infoPastTheEnd = MakeLink(flags, "C:\\G\\G.exe", u"", u"");
    infoPastTheEnd[0x4C] = 0xFF;
    std::vector<unsigned char> pathWithoutEnd = MakeLink(flags, "C:\\G\\G.exe", u"", u"");
    // The path runs to the end of the link information: no terminator inside it.
    pathWithoutEnd[0x4C] = static_cast<unsigned char>(0x1C + 0x11 + 4);
    const std::string text = "not a shortcut at all, just some text that is long enough to hold a header of one";
    LinkPaths paths;
    for (const std::vector<unsigned char>* bytes : {&otherClass, &infoPastTheEnd, &pathWithoutEnd}) {
        EXPECT_FALSE(ReadLinkPaths(bytes->data(), bytes->size(), paths));
    }
    EXPECT_FALSE(ReadLinkPaths(reinterpret_cast<const unsigned char*>(text.data()), text.size(), paths));
}

} // namespace
