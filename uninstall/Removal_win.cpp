// The removal steps against the file system and the registry.
#include "uninstall/Removal.h"

#include "platform/AutoWin.h"
#include "platform/JournalFile.h"
#include "platform/Registry.h"

namespace {

bool IsGone(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

StepResult FailedWith(DWORD error) {
    return {IsGone(error) ? Outcome::AlreadyGone : Outcome::Failed, error};
}

// A folder on the way that is a junction or symbolic link could have been put there after the
// installation, by whoever may write the chosen folder, to aim the removal at another place.
bool PassesThroughLink(const std::wstring& path) {
    for (size_t slash = path.rfind(L'\\'); slash != std::wstring::npos && slash > 2;
         slash = path.rfind(L'\\', slash - 1)) {
        DWORD attributes = GetFileAttributesW(path.substr(0, slash).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return true;
    }
    return false;
}

StepResult DeleteOneFile(const std::wstring& path, bool checkLinks) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return FailedWith(GetLastError());
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return {Outcome::Failed, ERROR_ACCESS_DENIED};
    if (checkLinks && PassesThroughLink(path))
        return {Outcome::ThroughLink, 0};
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    if (DeleteFileW(path.c_str()))
        return {Outcome::Removed, 0};
    DWORD error = GetLastError();
    // Left as it was found when it stays.
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(path.c_str(), attributes);
    return FailedWith(error);
}

StepResult RemoveEmptyFolder(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return FailedWith(GetLastError());
    if (PassesThroughLink(path))
        return {Outcome::ThroughLink, 0};
    if (RemoveDirectoryW(path.c_str()))
        return {Outcome::Removed, 0};
    DWORD error = GetLastError();
    if (error == ERROR_DIR_NOT_EMPTY)
        return {Outcome::NotEmpty, error};
    return FailedWith(error);
}

StepResult DeleteValue(const std::wstring& key, const std::wstring& name) {
    RegKey open;
    LONG status = RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_SET_VALUE, open.put());
    if (status == ERROR_SUCCESS)
        status = RegDeleteValueW(open.get(), name.c_str());
    if (status == ERROR_SUCCESS)
        return {Outcome::Removed, 0};
    return FailedWith(static_cast<DWORD>(status));
}

StepResult DeleteEmptyKey(const std::wstring& key) {
    DWORD subKeys = 0, values = 0;
    {
        RegKey open;
        LONG status = RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, open.put());
        if (status == ERROR_SUCCESS)
            status = RegQueryInfoKeyW(open.get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values,
                                      nullptr, nullptr, nullptr, nullptr);
        if (status != ERROR_SUCCESS)
            return FailedWith(static_cast<DWORD>(status));
    }
    if (subKeys != 0 || values != 0)
        return {Outcome::NotEmpty, 0};
    LONG status = RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
    return status == ERROR_SUCCESS ? StepResult{Outcome::Removed, 0} : FailedWith(static_cast<DWORD>(status));
}

StepResult DeleteWholeKey(HKEY root, const std::wstring& key) {
    TRegistry registry;
    if (!registry.KeyExists(root, key.c_str()))
        return {Outcome::AlreadyGone, 0};
    LONG status = registry.DeleteTree(root, key.c_str());
    return status == ERROR_SUCCESS ? StepResult{Outcome::Removed, 0} : StepResult{Outcome::Failed, static_cast<DWORD>(status)};
}

} // namespace

std::wstring Widen(const std::string& utf8) {
    if (utf8.empty())
        return {};
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], length);
    return out;
}

std::string Narrow(const std::wstring& text) {
    if (text.empty())
        return {};
    int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], length, nullptr, nullptr);
    return out;
}

StepResult RunStep(const RemovalStep& step) {
    const std::wstring path = Widen(step.path);
    switch (step.action) {
    case RemovalAction::DeleteShortcut:
        // Directly in a folder the shell names (Wine links the desktop to a folder of the home).
        return DeleteOneFile(path, false);
    case RemovalAction::RemoveFile:
        return DeleteOneFile(path, true);
    case RemovalAction::DeleteRegistryValue:
        return DeleteValue(path, Widen(step.name));
    case RemovalAction::DeleteSettingsKey:
        return DeleteWholeKey(HKEY_CURRENT_USER, path);
    case RemovalAction::DeleteRegistryKey:
        return DeleteEmptyKey(path);
    case RemovalAction::RemoveFolder:
        return RemoveEmptyFolder(path);
    }
    return {Outcome::Failed, ERROR_INVALID_FUNCTION};
}

StepResult RemoveProgramsEntry() {
    return DeleteWholeKey(HKEY_LOCAL_MACHINE, std::wstring(kUninstallKeyParent) + L"\\" + kUninstallKeyName);
}

StepResult RemoveFileNow(const std::wstring& path) {
    return DeleteOneFile(path, false);
}

StepResult RemoveSelf(const std::wstring& exe) {
    if (DeleteFileW(exe.c_str()))
        return {Outcome::Removed, 0};
    // A running program's file cannot be deleted on Windows; Wine may allow it.
    if (MoveFileExW(exe.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
        return {Outcome::AtRestart, 0};
    return {Outcome::Failed, GetLastError()};
}

StepResult RemoveOwnFolder(const std::wstring& folder, const std::wstring& exe) {
    // Only what holds nothing but the uninstaller is ours to remove: a copy started from the
    // desktop or a downloads folder must not take that folder with it.
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        const wchar_t* exeName = exe.c_str() + exe.rfind(L'\\') + 1;
        bool others = false;
        do {
            const wchar_t* name = found.cFileName;
            if (lstrcmpW(name, L".") != 0 && lstrcmpW(name, L"..") != 0 && lstrcmpiW(name, exeName) != 0)
                others = true;
        } while (!others && FindNextFileW(find, &found));
        FindClose(find);
        if (others)
            return {Outcome::NotEmpty, 0};
    }
    if (RemoveDirectoryW(folder.c_str()))
        return {Outcome::Removed, 0};
    if (MoveFileExW(folder.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
        return {Outcome::AtRestart, 0};
    return {Outcome::Failed, GetLastError()};
}
