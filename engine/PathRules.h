// Text rules for the folders the engine creates; pure, so they are tested without Windows.
#pragma once

// True when folder names its place without help from the current drive or directory: a drive
// letter, a colon and a backslash ("C:\..."), or a share "\\server\share" with nothing or a
// backslash after it. Empty, relative ("Games"), drive-relative ("C:Games") and root-relative
// ("\Games") texts are not, nor are the "\\?\" and "\\.\" namespaces, which name no server.
bool IsFullFolderPath(const wchar_t* folder);

// True when path names a program or a library by its ending (.exe, .dll, and the other endings
// of images the loader maps: .ocx, .cpl, .scr, .sys, .drv), compared without case. A reinstall
// replaces such a file whatever it holds: the repair a user expects, and a half-written or
// truncated program has no header left to be known by, but keeps its name.
bool IsProgramImageName(const wchar_t* path);
