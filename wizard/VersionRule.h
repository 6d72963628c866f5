// Which Windows versions the installer runs on, apart from how the version is read.
#pragma once
#include <cstdint>

// XP needs service pack 2 (and 2000 the same); Server 2003 and everything from Vista on pass.
bool IsSupportedWindows(uint32_t major, uint32_t minor, uint32_t servicePackMajor);
