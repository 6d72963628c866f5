// The Programs and Features entry's values written over the registry calls, so the order that keeps
// an entry whole is the same against the Windows registry and the unit tests' in-memory one.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/RegistryAlgorithms.h"

// One value of the entry: a text (REG_SZ) when text is set, else a number (REG_DWORD).
struct EntryValue {
    const wchar_t* name;
    const wchar_t* text;
    uint32_t number;
};

struct EntryWrite {
    int32_t status = kRegSuccess; // the first failing call's, kRegSuccess when every value was written
    bool earlierKept = false;     // a failure left an earlier complete entry in place
};

// Writes values into root\subKey. The list of programs shows only keys that have DisplayName, so
// DisplayName goes last: until then a new entry is not there for the user. An earlier complete
// entry (DisplayName and UninstallString) is updated in place and never deleted, whatever fails;
// any other key there (nothing, or a half entry of a run that stopped) is deleted again when a
// write fails, so a first entry is whole or absent.
EntryWrite WriteProgramsEntry(RegistryCalls& reg, void* root, const wchar_t* subKey,
                              const std::vector<EntryValue>& values);
