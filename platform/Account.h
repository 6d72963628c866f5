// The account this process runs as: whose HKEY_CURRENT_USER and shell folders it sees.
#pragma once
#include <string>

// The string form of the process token's user SID ("S-1-5-21-..."), or "" when it cannot be read.
std::string ProcessAccountSid();
