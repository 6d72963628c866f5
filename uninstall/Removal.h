// The uninstaller's removal steps on the real machine: files, folders, HKCU keys and values, the
// Programs and Features entry and the uninstaller itself. Each reports what became of its object.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "platform/Utf8.h"
#include "uninstall/RemovalPlan.h"

enum class Outcome {
    Removed,
    AlreadyGone,
    NotEmpty,    // a folder or key that still holds something not ours: kept
    ThroughLink, // a path through a junction or symbolic link: kept, it may lead anywhere
    AtRestart,   // in use; Windows removes it at the next restart
    Changed,     // a file that no longer holds what the installation wrote: kept
    Unreadable,  // a file whose content could not be read to judge it: kept
    Failed,      // error holds the reason
};

struct StepResult {
    Outcome outcome;
    DWORD error = 0;
};

// Carries out one planned step; folder and key steps remove only what is empty, and a recorded
// file goes only when it still holds what the step expects, judged through the handle that deletes
// it (uninstall/FileJudge.h). Files and folders are deleted through their own handles, opened
// relative to the folders above them: held by the thread's TRunFolders (each walked once for the
// whole removal), else walked from the drive root or from the anchors (the shell's own folders,
// taken as the shell names them).
StepResult RunStep(const RemovalStep& step, const std::vector<std::wstring>& anchors);

// HKLM\...\Uninstall\Glowdex in the registry view of this build (the 32-bit one for the shipped file).
StepResult RemoveProgramsEntry();
// name (the journal, or the empty home itself with name "" and folder true) in the home.
StepResult RemoveFromHome(const std::wstring& home, const std::wstring& name, bool folder);
// The uninstaller in the home; where it is in use (the program that started this copy runs from
// it), it is moved into aside, the copy's own folder, instead.
StepResult RemoveHomeUninstaller(const std::wstring& home, const std::wstring& aside);
