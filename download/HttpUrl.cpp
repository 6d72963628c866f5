// Splitting a download URL into host and path.
#include "download/HttpUrl.h"

#include <cwchar>

void SplitUrl(const wchar_t* url, size_t length, std::wstring& host, std::wstring& path) {
    std::wstring text(url, length);
    // Only a leading scheme is taken off: the same seven characters further on belong to the
    // path or query and are sent as they are.
    const size_t schemeLength = std::wcslen(kHttpScheme);
    if (text.compare(0, schemeLength, kHttpScheme) == 0)
        text.erase(0, schemeLength);
    size_t slash = text.find(L'/');
    if (slash == std::wstring::npos) {
        host = text;
        path.clear();
    } else {
        host = text.substr(0, slash);
        path = text.substr(slash);
    }
}
