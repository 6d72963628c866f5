// Every payload the installer carries, packed by the build, written out by the payload store and
// compared with the file it was packed from: the product files and install scripts of the manifest and
// the uninstaller; and the build's digest of each product file against the file.
#include <windows.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/PackedPayload.h"
#include "engine/PayloadStore.h"
#include "platform/AutoWin.h"
#include "platform/Sha256.h"
#include "resources/resource.h"

namespace {

std::string ReadWholeFile(const std::wstring& path) {
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return "<missing>";
    std::string contents;
    char chunk[65536];
    DWORD read = 0;
    while (ReadFile(file.get(), chunk, sizeof chunk, &read, nullptr) && read > 0)
        contents.append(chunk, read);
    return contents;
}

// A host path as Wine's drive Z: shows it.
std::wstring OnDriveZ(const std::string& hostPath) {
    return L"Z:" + std::wstring(hostPath.begin(), hostPath.end());
}

struct Entry {
    UINT id;
    std::wstring source;
    // A product file, which the build's digest table names.
    bool product;
    // An install script, which the bundle of scripts holds.
    bool bundled;
};

// The build's list of packed files ("<id> TAB <source> TAB <packed> TAB <base>"), and the uninstaller.
std::vector<Entry> Payloads() {
    std::vector<Entry> entries;
    std::istringstream lines(ReadWholeFile(GLOWDEX_PACKED_LIST));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string id, source, packed, base;
        if (std::getline(fields, id, '\t') && std::getline(fields, source, '\t') &&
            std::getline(fields, packed, '\t') && std::getline(fields, base, '\t'))
            entries.push_back(
                {static_cast<UINT>(std::stoul(id)), OnDriveZ(source), base == "payload", base == "source"});
    }
    // The copy the build packed, without debug information.
    entries.push_back({IDR_UNINSTALLER, GLOWDEX_UNINSTALLER_EXE, false, false});
    return entries;
}

TEST(PackedPayload, EveryPayloadIsWrittenAsItsSourceFile) {
    wchar_t temp[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    const std::wstring folder = std::wstring(temp) + L"glowdex-packed-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);

    const std::vector<Entry> payloads = Payloads();
    ASSERT_GT(payloads.size(), 100u) << "the build's list of packed files is missing or short";
    for (const Entry& payload : payloads) {
        const std::string source = ReadWholeFile(payload.source);
        ASSERT_NE(source, "<missing>") << "source of payload " << payload.id;
        if (payload.bundled) {
            std::unique_ptr<char[]> script;
            DWORD size = 0;
            ASSERT_TRUE(ReadPayload(GetModuleHandleW(nullptr), payload.id, script, size)) << payload.id;
            EXPECT_TRUE(std::string(script.get(), size) == source) << "script " << payload.id;
            continue;
        }
        // Stored packed, not as it is: the store would write a plain one just as well.
        HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(payload.id), MAKEINTRESOURCEW(RT_PACKED_PAYLOAD));
        ASSERT_NE(found, nullptr) << payload.id;
        EXPECT_TRUE(IsPackedPayload(LockResource(LoadResource(nullptr, found)), SizeofResource(nullptr, found)))
            << payload.id;
        EXPECT_TRUE(ExtractResource(GetModuleHandleW(nullptr), payload.id, folder.c_str(), L"payload.out"))
            << payload.id;
        EXPECT_TRUE(ReadWholeFile(folder + L"\\payload.out") == source) << "payload " << payload.id;
        // The digest a run records before it writes the file is the one of what it writes.
        uint8_t built[kSha256Bytes] = {}, written[kSha256Bytes] = {};
        TSha256 hash;
        ASSERT_TRUE(hash.Start() && hash.Add(source.data(), source.size()) && hash.Finish(written));
        if (payload.product) {
            ASSERT_TRUE(BuiltPayloadDigest(GetModuleHandleW(nullptr), payload.id, built)) << payload.id;
            EXPECT_EQ(0, std::memcmp(built, written, kSha256Bytes)) << "digest of payload " << payload.id;
        }
        DeleteFileW((folder + L"\\payload.out").c_str());
    }
    RemoveDirectoryW(folder.c_str());
}

} // namespace
