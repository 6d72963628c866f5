// Writes one shell shortcut (.lnk) through the shell-link object.
#pragma once

// True when the shortcut file was saved. arguments may be null. COM must not be initialised on
// the calling thread: the function initialises and releases it itself, and gives false otherwise.
bool CreateShortcut(const wchar_t* linkPath, const wchar_t* target, const wchar_t* workingDir,
                    const wchar_t* arguments, int showCmd, const wchar_t* iconPath, int iconIndex);
