// Registry access for the install engine: every operation opens and closes its own keys.
#pragma once
#include <windows.h>

class RegistryCalls;

// The Windows registry behind the calls that RegistryAlgorithms.h and its kin are written over.
RegistryCalls& SystemRegistryCalls();

class TRegistry {
public:
    bool CreateKey(HKEY root, const wchar_t* subKey);
    bool KeyExists(HKEY root, const wchar_t* subKey);
    bool WriteDword(HKEY root, const wchar_t* subKey, const wchar_t* name, DWORD value);
    bool WriteString(HKEY root, const wchar_t* subKey, const wchar_t* name, const wchar_t* value);
    bool DeleteValue(HKEY root, const wchar_t* subKey, const wchar_t* name);
    bool ValueExists(HKEY root, const wchar_t* subKey, const wchar_t* name);
    // Copies the values (not the subkeys) of src into dst, creating dst first. False when opening
    // an existing source, a query or a write fails; a missing source has nothing to copy.
    bool CopyKeyValues(HKEY srcRoot, HKEY dstRoot, const wchar_t* srcSubKey, const wchar_t* dstSubKey);
    // Deletes subKey with everything below it.
    bool DeleteKey(HKEY root, const wchar_t* subKey);
    // The recursive worker of DeleteKey; returns the first failing platform status, 0 on success.
    // With a null subKey it empties parent (subkeys and values) and keeps parent itself.
    LONG DeleteTree(HKEY parent, const wchar_t* subKey);
};
