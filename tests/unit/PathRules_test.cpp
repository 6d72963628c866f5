// The rule that keeps the run from creating folders relative to wherever the process happens to be.
#include "engine/PathRules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct FolderCase {
    const wchar_t* folder;
    bool full;
};

const FolderCase kFolders[] = {
    {L"C:\\Program Files\\Glowdex", true},
    {L"c:\\Chosen\\Nimbrel\\", true},
    {L"C:\\", true},
    {L"\\\\server\\share", true},
    {L"\\\\server\\share\\", true},
    {L"\\\\server\\share\\Glowdex", true},
    // The field emptied by the user, and what a special folder that could not be resolved gives.
    {L"", false},
    {L"\\", false},
    {L"\\Glowdex", false},
    // Relative to the current directory or to the current directory of a drive.
    {L"Glowdex", false},
    {L"relative\\folder", false},
    {L".\\Glowdex", false},
    {L"..\\Glowdex", false},
    {L"C:", false},
    {L"C:Glowdex", false},
    {L"1:\\Glowdex", false},
    // A share needs both a server and a share name.
    {L"\\\\", false},
    {L"\\\\server", false},
    {L"\\\\server\\", false},
    {L"\\\\\\share", false},
    // Namespaces, not servers.
    {L"\\\\?\\C:\\Glowdex", false},
    {L"\\\\.\\C:", false},
};

void PrintTo(const FolderCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(std::wstring(c.folder));
}

class FullFolderPath : public ::testing::TestWithParam<FolderCase> {};

TEST_P(FullFolderPath, OnlyDriveAndSharePathsQualify) {
    EXPECT_EQ(GetParam().full, IsFullFolderPath(GetParam().folder));
}

INSTANTIATE_TEST_SUITE_P(Folders, FullFolderPath, ::testing::ValuesIn(kFolders));

TEST(FullFolderPathNull, IsNotAFolder) {
    EXPECT_FALSE(IsFullFolderPath(nullptr));
}

// What a reinstall replaces whatever it holds: programs and libraries, known by their ending alone,
// since a truncated one has lost its header.
TEST(ProgramImageName, ProgramsAndLibrariesByTheirEnding) {
    const struct {
        const wchar_t* path;
        bool image;
    } cases[] = {
        {L"C:\\Glowdex\\Glowdex.exe", true},
        {L"C:\\Glowdex\\skins.DLL", true},
        {L"C:\\Glowdex\\helper.Ocx", true},
        {L"C:\\Glowdex\\remotes.ini", false},
        {L"C:\\Glowdex\\Glowdex.exe.new", false},
        {L"C:\\Glowdex\\notes.exe.txt", false},
        {L"C:\\Glowdex\\exe", false},
        {L"C:\\Glowdex.exe\\readme", false},
        {L"C:\\Glowdex\\.exe", true},
        {L"C:\\Glowdex\\a.ex", false},
        {L"C:\\Glowdex\\a.exes", false},
        {nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.image, IsProgramImageName(c.path)) << (c.path ? std::wstring(c.path) : L"<null>").c_str();
}

} // namespace
