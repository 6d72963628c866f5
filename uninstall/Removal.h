// The uninstaller's removal steps on the real machine: files, folders, HKCU keys and values, the
// Programs and Features entry and the uninstaller itself. Each reports what became of its object.
#pragma once
#include <windows.h>

#include <string>

#include "platform/Journal.h"

enum class Outcome {
    Removed,
    AlreadyGone,
    NotEmpty,      // a folder or key that still holds something not ours: kept
    ThroughLink,   // a path through a junction or symbolic link: kept, it may lead anywhere
    AtRestart,     // in use; Windows removes it at the next restart
    Failed,        // error holds the reason
};

struct StepResult {
    Outcome outcome;
    DWORD error = 0;
};

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& text);

// Carries out one planned step; folder and key steps remove only what is empty.
StepResult RunStep(const RemovalStep& step);

// HKLM\...\Uninstall\Glowdex in the registry view of this build (the 32-bit one for the shipped file).
StepResult RemoveProgramsEntry();
StepResult RemoveFileNow(const std::wstring& path);
// The running uninstaller's own file, and then its folder when nothing else is left in it: deleted
// where Windows allows, else scheduled for the next restart (after the file, so the folder is empty
// by then).
StepResult RemoveSelf(const std::wstring& exe);
StepResult RemoveOwnFolder(const std::wstring& folder, const std::wstring& exe);
