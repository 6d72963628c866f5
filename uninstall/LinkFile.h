// What a shell link (.lnk) file names as its target, read from its bytes: the uninstaller judges by
// it whether a shortcut found where a run recorded one is still one that run saved. Pure.
#pragma once
#include <cstddef>
#include <string>

struct LinkPaths {
    std::u16string localBasePath;  // the link information's, where the file has a Unicode one
    std::string ansiLocalBasePath; // else the same in the system's ANSI code page
    std::u16string iconLocation;   // where the file keeps its strings in Unicode
};

// False when bytes are not a whole shell link: its header, and its ID list, link information and
// strings where its flags name them, each within the size it gives and within bytes.
bool ReadLinkPaths(const unsigned char* bytes, size_t size, LinkPaths& paths);
