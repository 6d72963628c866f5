// The process token's user, as a SID string.
#include "platform/Account.h"

#include <windows.h>

#include <sddl.h>

#include "platform/AutoWin.h"

std::string ProcessAccountSid() {
    HANDLE opened = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened))
        return {};
    UniqueHandle token(opened);
    // TOKEN_USER with the SID it points into; a SID is at most 68 bytes.
    union {
        TOKEN_USER user;
        unsigned char bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    } info;
    DWORD size = 0;
    if (!GetTokenInformation(token.get(), TokenUser, &info, sizeof info, &size))
        return {};
    LocalMemory text;
    if (!ConvertSidToStringSidA(info.user.User.Sid, text.put<char>()))
        return {};
    return static_cast<const char*>(text.get());
}
