// A window standing in for the progress page: it records what the installation reports, and the
// test helpers around it read back the log file and clean the folders and keys a test touched.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "tests/win/support/TempFolder.h"

struct TestPage {
    HWND window = nullptr;
    std::vector<std::wstring> viewLines; // WM_INSTALL_LOG texts, unchanged
    std::vector<int> positions;          // WM_INSTALL_PROGRESS positions
    std::vector<int> outcomes;           // WM_INSTALL_DONE values
    std::vector<std::wstring> events;    // everything above, in arrival order, as short texts
    int stopAtPosition = -1;             // ask g_testThread to stop when this position arrives
    int destroyAtPosition = -1;          // destroy the window when this position arrives, as a
                                         // closing wizard does with its pages

    TestPage();
    ~TestPage();
    TestPage(const TestPage&) = delete;
    TestPage& operator=(const TestPage&) = delete;

    // Pumps this thread's messages until an outcome arrived or the deadline passed.
    bool WaitForOutcome(DWORD milliseconds);
    // Pumps this thread's messages until the window is gone or the deadline passed.
    bool WaitUntilDestroyed(DWORD milliseconds);
};

// The messages of every line in a log file, without their time stamps; each must have the
// "[Message] inst::" form, otherwise the line is returned whole with a "BAD: " prefix.
std::vector<std::string> ReadLogMessages(const std::wstring& path);

// Narrow ANSI text of a wide one, for comparing with log lines.
std::string Ansi(const std::wstring& text);

std::string ReadFileBytes(const std::wstring& path);

// A REG_SZ value under HKEY_CURRENT_USER, or "<missing>"; and writing one into a key made as needed.
std::wstring ReadRegistryString(const wchar_t* key, const wchar_t* name);
void WriteRegistryString(const wchar_t* key, const wchar_t* name, const wchar_t* value);
// Deletes a key under HKEY_CURRENT_USER with everything below it; a missing key is no error.
void RemoveRegistryKey(const wchar_t* key);

// Special folders of the current user, without a trailing backslash.
std::wstring SpecialFolder(int csidl);
