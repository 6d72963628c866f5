// A fresh, uniquely named folder under the Wine user's temp folder, removed with its files afterwards.
#pragma once
#include <windows.h>

#include <string>

// Makes a folder on construction and deletes it with its whole tree on destruction; File only
// builds a path inside it and creates nothing. Copying is disabled because two owners would both
// delete the same folder.
class TempFolder {
public:
    TempFolder() {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        // GetTempPathW ends its result with a backslash, so none is added. In process 1234 the
        // first two folders end in glowdex-1234-0 and glowdex-1234-1.
        path_ = std::wstring(base) + L"glowdex-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(counter_++);
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~TempFolder() { Remove(path_); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::wstring File(const wchar_t* name) const { return path_ + L"\\" + name; }
    const std::wstring& Path() const { return path_; }

private:
    static void Remove(const std::wstring& folder) {
        WIN32_FIND_DATAW found;
        HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                std::wstring name = found.cFileName;
                // Following these two entries would recurse endlessly or climb into the parent.
                if (name == L"." || name == L"..")
                    continue;
                std::wstring full = folder + L"\\" + name;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    Remove(full);
                else
                    DeleteFileW(full.c_str());
            } while (FindNextFileW(find, &found));
            FindClose(find);
        }
        // Only an empty folder can be removed, hence the contents go first.
        RemoveDirectoryW(folder.c_str());
    }

    static inline unsigned counter_ = 0;
    std::wstring path_;
};

inline bool FileExists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}
