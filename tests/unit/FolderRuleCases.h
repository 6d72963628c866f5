// The folders the uninstaller's rule accepts and refuses, in both spellings: the planner's tests
// read the UTF-8 one, as the journal holds paths, and the wizard's the UTF-16 one, as the user
// types them. A folder the wizard accepts must be one the planner accepts.
#pragma once

struct FolderRuleCase {
    const char* utf8;
    const wchar_t* utf16;
    bool plain;
};

#define GLOWDEX_FOLDER_CASE(text, plain) {u8##text, L##text, plain}

// clang-format off
const FolderRuleCase kFolderRuleCases[] = {
    GLOWDEX_FOLDER_CASE("C:\\Program Files\\Glowdex", true),
    GLOWDEX_FOLDER_CASE("c:\\a", true),
    GLOWDEX_FOLDER_CASE("C:\\a\\", true),
    GLOWDEX_FOLDER_CASE("C:\\Игры\\Glowdex", true),
    GLOWDEX_FOLDER_CASE("C:\\a b\\.hidden", true),
    GLOWDEX_FOLDER_CASE("C:\\", false),
    GLOWDEX_FOLDER_CASE("C:", false),
    GLOWDEX_FOLDER_CASE("C:a", false),
    GLOWDEX_FOLDER_CASE("\\\\server\\share\\x", false),
    GLOWDEX_FOLDER_CASE("\\\\?\\C:\\x", false),
    GLOWDEX_FOLDER_CASE("C:\\a\\..\\b", false),
    GLOWDEX_FOLDER_CASE("C:\\a\\.\\b", false),
    GLOWDEX_FOLDER_CASE("C:\\a\\..", false),
    GLOWDEX_FOLDER_CASE("C:\\a\\\\b", false),
    GLOWDEX_FOLDER_CASE("C:\\a\\\\", false),
    GLOWDEX_FOLDER_CASE("C:\\a/b", false),
    GLOWDEX_FOLDER_CASE("C:/a", false),
    GLOWDEX_FOLDER_CASE("C:\\a\tb", false),
    GLOWDEX_FOLDER_CASE("C:\\a\x7F", false),
    GLOWDEX_FOLDER_CASE("C:\\a:stream", false),
    GLOWDEX_FOLDER_CASE("C:\\a*", false),
    GLOWDEX_FOLDER_CASE("C:\\windows.", false),
    GLOWDEX_FOLDER_CASE("C:\\windows ", false),
    GLOWDEX_FOLDER_CASE("C:\\Program Files\\Glowdex ", false),
    GLOWDEX_FOLDER_CASE("C:\\Glowdex \\bin", false),
    GLOWDEX_FOLDER_CASE("1:\\a", false),
    GLOWDEX_FOLDER_CASE("", false),
};
// clang-format on
