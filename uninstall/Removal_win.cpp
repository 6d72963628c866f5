// The removal steps against the file system and the registry.
#include "uninstall/Removal.h"

#include "platform/AutoWin.h"
#include "platform/PathWalk.h"
#include "platform/Registry.h"
#include "platform/SafeFile.h"
#include "product/JournalFile.h"
#include "uninstall/FileJudge_win.h"
#include "uninstall/LinkFile.h"

namespace {

bool IsGone(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

StepResult FailedWith(DWORD error) {
    return {IsGone(error) ? Outcome::AlreadyGone : Outcome::Failed, error};
}

// The one place a single file or empty folder goes: opened relative to the folder above it (held
// for the whole removal by its TRunFolders, or walked from the drive root or the shell folder the
// path lies in), proven to be the item its path names with no other name, and deleted through its
// own handle, so that nothing on the way can be swapped for a link between the check and the delete.
StepResult DeleteThrough(const std::wstring& path, const std::vector<std::wstring>& anchors, bool folder) {
    // A folder the removal held while it emptied it is let go, or its own hold would keep it.
    if (TRunFolders* run = TRunFolders::Current(); run && folder)
        run->Forget(path);
    TFolderChain chain;
    UniqueHandle item;
    DWORD error = OpenItemAt(path, DELETE | FILE_WRITE_ATTRIBUTES, folder, anchors, chain, item);
    if (error == ERROR_ACCESS_DENIED && !folder) {
        // A file whose attributes may not be changed is still deleted where it is not read-only.
        error = OpenItemAt(path, DELETE, folder, anchors, chain, item);
    }
    if (error == ERROR_SUCCESS)
        error = DeleteThroughHandle(item.get());
    switch (error) {
    case ERROR_SUCCESS:
        return {Outcome::Removed, 0};
    case ERROR_DIR_NOT_EMPTY:
        return {Outcome::NotEmpty, error};
    case kErrorNotThePlaceMeant:
        return {Outcome::ThroughLink, 0};
    }
    return FailedWith(error);
}

// A recorded file: opened, judged and deleted through one handle, so what is judged is what goes.
StepResult DeleteJudged(const std::wstring& path, const std::vector<std::wstring>& anchors, const RemovalStep& step) {
    std::wstring name;
    TFolderChain chain;
    UniqueHandle file;
    DWORD error = chain.OpenFolderOf(path, anchors, name);
    if (error == ERROR_SUCCESS) {
        error = chain.OpenItem(name, DELETE | FILE_READ_DATA | FILE_WRITE_ATTRIBUTES, false, file);
        // A file whose attributes may not be changed is still deleted where it is not read-only.
        if (error == ERROR_ACCESS_DENIED)
            error = chain.OpenItem(name, DELETE | FILE_READ_DATA, false, file);
        // One that may be deleted but not read cannot be judged.
        UniqueHandle deletable;
        if (error == ERROR_ACCESS_DENIED && chain.OpenItem(name, DELETE, false, deletable) == ERROR_SUCCESS)
            return {Outcome::Unreadable, error};
    }
    if (error == ERROR_SUCCESS) {
        switch (JudgeHeldFile(file.get(), step)) {
        case Verdict::Same:
            error = DeleteThroughHandle(file.get());
            break;
        case Verdict::Other:
            return {Outcome::Changed, 0};
        case Verdict::Unreadable:
            return {Outcome::Unreadable, GetLastError()};
        }
    }
    if (error == ERROR_SUCCESS)
        return {Outcome::Removed, 0};
    if (error == kErrorNotThePlaceMeant)
        return {Outcome::ThroughLink, 0};
    return FailedWith(error);
}

// True when file, a shortcut, links to something inside one of folders (UTF-8, as the journal
// writes them): its link information's path or its icon's, which a run sets to the target.
bool LinksWithin(HANDLE file, const std::vector<std::string>& folders) {
    // A shortcut a run saves is a few hundred bytes: a file this size is no such shortcut.
    unsigned char bytes[16384];
    DWORD read = 0;
    LinkPaths paths;
    if (!ReadFile(file, bytes, sizeof bytes, &read, nullptr) || !ReadLinkPaths(bytes, read, paths))
        return false;
    std::wstring candidates[3] = {std::wstring(paths.localBasePath.begin(), paths.localBasePath.end()), std::wstring(),
                                  std::wstring(paths.iconLocation.begin(), paths.iconLocation.end())};
    if (!paths.ansiLocalBasePath.empty()) {
        wchar_t wide[MAX_PATH];
        const int length = MultiByteToWideChar(CP_ACP, 0, paths.ansiLocalBasePath.data(),
                                               static_cast<int>(paths.ansiLocalBasePath.size()), wide, MAX_PATH);
        candidates[1].assign(wide, length > 0 ? static_cast<size_t>(length) : 0);
    }
    for (const std::wstring& candidate : candidates) {
        const std::string path = Narrow(candidate);
        for (const std::string& folder : folders) {
            if (!path.empty() && PathIsInside(path, folder))
                return true;
        }
    }
    return false;
}

// A shortcut recorded outside the shell's folders of now: it goes only while it still links to
// what a run installed, judged through the handle that deletes it.
StepResult DeleteJudgedShortcut(const std::wstring& path, const std::vector<std::wstring>& anchors,
                                const RemovalStep& step) {
    TFolderChain chain;
    UniqueHandle file;
    DWORD error = OpenItemAt(path, DELETE | FILE_READ_DATA, false, anchors, chain, file);
    if (error == ERROR_SUCCESS && !LinksWithin(file.get(), step.targetWithin))
        return {Outcome::Changed, 0};
    if (error == ERROR_SUCCESS)
        error = DeleteThroughHandle(file.get());
    if (error == ERROR_SUCCESS)
        return {Outcome::Removed, 0};
    if (error == kErrorNotThePlaceMeant)
        return {Outcome::ThroughLink, 0};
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
    return status == ERROR_SUCCESS ? StepResult{Outcome::Removed, 0}
                                   : StepResult{Outcome::Failed, static_cast<DWORD>(status)};
}

} // namespace

StepResult RunStep(const RemovalStep& step, const std::vector<std::wstring>& anchors) {
    const std::wstring path = Widen(step.path);
    switch (step.action) {
    case RemovalAction::DeleteShortcut: {
        // A run ended while it wrote the shortcut left it under a staged name beside it.
        std::wstring folder, name;
        if (SplitLast(path, folder, name))
            RemoveStagedIn(folder, anchors);
        return step.targetWithin.empty() ? DeleteThrough(path, anchors, false)
                                         : DeleteJudgedShortcut(path, anchors, step);
    }
    case RemovalAction::RemoveFile:
        return DeleteJudged(path, anchors, step);
    case RemovalAction::DeleteRegistryValue:
        return DeleteValue(path, Widen(step.name));
    case RemovalAction::DeleteSettingsKey:
        return DeleteWholeKey(HKEY_CURRENT_USER, path);
    case RemovalAction::DeleteRegistryKey:
        return DeleteEmptyKey(path);
    case RemovalAction::RemoveFolder:
        // What a run ended while it wrote left under a staged name is the run's, and must not
        // keep the folder; the uninstaller holds the product's lock, so no run is writing it now.
        RemoveStagedIn(path, anchors);
        return DeleteThrough(path, anchors, true);
    }
    return {Outcome::Failed, ERROR_INVALID_FUNCTION};
}

StepResult RemoveProgramsEntry() {
    return DeleteWholeKey(HKEY_LOCAL_MACHINE, kUninstallEntryKey);
}

StepResult RemoveFromHome(const std::wstring& home, const std::wstring& name, bool folder) {
    return DeleteThrough(name.empty() ? home : JoinPath(home, name), {}, folder);
}

StepResult RemoveHomeUninstaller(const std::wstring& home, const std::wstring& aside) {
    TFolderChain chain;
    DWORD error = chain.OpenPath(home);
    UniqueHandle file;
    if (error == ERROR_SUCCESS)
        error = chain.OpenItem(kUninstallerFileName, DELETE, false, file);
    if (error == ERROR_SUCCESS)
        error = DeleteThroughHandle(file.get());
    if (error == ERROR_SUCCESS || error == kErrorNotThePlaceMeant || aside.empty())
        return error == kErrorNotThePlaceMeant ? StepResult{Outcome::ThroughLink, 0}
                                               : (error ? FailedWith(error) : StepResult{Outcome::Removed, 0});
    // The program that started this copy runs from it and waits for the copy's end: a running
    // program's file cannot be deleted, but it can be moved, here into the copy's own folder,
    // which only administrators can change and which goes once both have ended.
    TFolderChain to;
    DWORD moved = to.OpenPath(aside);
    if (moved == ERROR_SUCCESS)
        moved = to.Rename(file.get(), L"moved-" + std::wstring(kUninstallerFileName), true);
    return moved == ERROR_SUCCESS ? StepResult{Outcome::Removed, 0} : FailedWith(error);
}
