// A recorded file against what the installation wrote, judged through the handle that deletes it:
// the same content goes, other content stays, a file that cannot be read stays, and a record of
// version 1 (no digest) goes only at its recorded size. A file of the recorded size and time is
// judged by them without being read; another time means a read.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/Sha256.h"
#include "platform/Utf8.h"
#include "product/Journal.h"
#include "tests/win/support/TempFolder.h"
#include "uninstall/Removal.h"

namespace {

std::string DigestOf(const std::string& bytes) {
    TSha256 hash;
    uint8_t digest[kSha256Bytes];
    if (!hash.Start() || !hash.Add(bytes.data(), bytes.size()) || !hash.Finish(digest))
        return {};
    return FormatSha256(digest);
}

const char kInstalled[] = "what the installation wrote";

struct JudgeCase {
    const char* name;
    const char* now;    // the file's content at the delete
    bool digest;        // the record has the installation's digest (else version 1, size only)
    uint64_t size;      // the recorded size
    bool lockedByOther; // another handle holds a lock on it: it cannot be read
    Outcome outcome;
    enum { kNoTime, kItsTime, kOtherTime } time = kNoTime; // the time the record gave the file
};

class RemovalJudgeTest : public ::testing::TestWithParam<JudgeCase> {};

TEST_P(RemovalJudgeTest, OnlyWhatTheInstallationWroteGoes) {
    const JudgeCase& c = GetParam();
    TempFolder work;
    const std::wstring file = work.File(L"Glowdex.ini");
    std::ofstream(file.c_str(), std::ios::binary) << c.now;
    HANDLE other = INVALID_HANDLE_VALUE;
    if (c.lockedByOther) {
        other = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        OVERLAPPED whole = {};
        ASSERT_TRUE(LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole));
    }
    RemovalStep step{RemovalAction::RemoveFile, Narrow(file), {}, c.digest ? DigestOf(kInstalled) : "", c.size};
    if (c.time != JudgeCase::kNoTime) {
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        ASSERT_TRUE(GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data));
        step.written =
            ((static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime) +
            (c.time == JudgeCase::kOtherTime ? 20000000 : 0);
    }
    const StepResult result = RunStep(step, {});
    if (other != INVALID_HANDLE_VALUE)
        CloseHandle(other);
    EXPECT_EQ(static_cast<int>(result.outcome), static_cast<int>(c.outcome));
    EXPECT_EQ(GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES, c.outcome != Outcome::Removed);
}

const uint64_t kInstalledSize = sizeof kInstalled - 1;

INSTANTIATE_TEST_SUITE_P(
    Contents, RemovalJudgeTest,
    ::testing::Values(
        JudgeCase{"Same", kInstalled, true, kInstalledSize, false, Outcome::Removed},
        JudgeCase{"Other", "what the user made of it", true, kInstalledSize, false, Outcome::Changed},
        JudgeCase{"OtherOfTheSameSize", "WHAT THE INSTALLATION WROTE", true, kInstalledSize, false, Outcome::Changed},
        JudgeCase{"Unreadable", kInstalled, true, kInstalledSize, true, Outcome::Unreadable},
        // Size and time as recorded: taken as the run left it, unread (an accident keeps neither).
        JudgeCase{"SameSizeAndTime", "WHAT THE INSTALLATION WROTE", true, kInstalledSize, false, Outcome::Removed,
                  JudgeCase::kItsTime},
        JudgeCase{"OtherSizeSameTime", "what the user made of it", true, kInstalledSize, false, Outcome::Changed,
                  JudgeCase::kItsTime},
        JudgeCase{"SameSizeOtherTime", "WHAT THE INSTALLATION WROTE", true, kInstalledSize, false, Outcome::Changed,
                  JudgeCase::kOtherTime},
        JudgeCase{"SameContentOtherTime", kInstalled, true, kInstalledSize, false, Outcome::Removed,
                  JudgeCase::kOtherTime},
        JudgeCase{"Version1SameSize", "what the user put in it now", false, kInstalledSize, false, Outcome::Removed},
        JudgeCase{"Version1OtherSize", "edited", false, kInstalledSize, false, Outcome::Changed},
        JudgeCase{"Version1Unreadable", kInstalled, false, kInstalledSize, true, Outcome::Unreadable}),
    [](const ::testing::TestParamInfo<JudgeCase>& info) { return std::string(info.param.name); });

// A read-only file that holds what the installation wrote still goes.
TEST(RemovalJudge, AReadOnlyFileAsWrittenGoes) {
    TempFolder work;
    const std::wstring file = work.File(L"skin.xml");
    std::ofstream(file.c_str(), std::ios::binary) << kInstalled;
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    const RemovalStep step{RemovalAction::RemoveFile, Narrow(file), {}, DigestOf(kInstalled), sizeof kInstalled - 1};
    EXPECT_EQ(static_cast<int>(RunStep(step, {}).outcome), static_cast<int>(Outcome::Removed));
    EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
}

} // namespace
