// The programs that hold the files a removal is about to delete: found through the Restart Manager
// and, where it names none, by opening each file without sharing; and asked to close on the user's
// word.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

class TFileHolders {
public:
    TFileHolders() = default;
    ~TFileHolders();
    TFileHolders(const TFileHolders&) = delete;
    TFileHolders& operator=(const TFileHolders&) = delete;

    // Looks again at files (full paths; the folders on the way are walked from the drive root or
    // from anchors). Fills names with the programs the Restart Manager lists, and where it lists
    // none (Wine's never does) held with the files that cannot be opened without sharing.
    void Find(const std::vector<std::wstring>& files, const std::vector<std::wstring>& anchors);
    bool Any() const { return !names.empty() || !held.empty(); }
    // Has the Restart Manager ask the programs it listed to close; one that refuses keeps running.
    void CloseNamed();

    std::vector<std::wstring> names; // as the Restart Manager names them
    std::vector<std::wstring> held;  // in use by a program no one named
    // The Restart Manager's answer: its last call's status, ERROR_MOD_NOT_FOUND without it.
    DWORD managerStatus = ERROR_MOD_NOT_FOUND;

private:
    void EndSession();
    HMODULE library_ = nullptr;
    DWORD session_ = 0;
    bool open_ = false;
};
