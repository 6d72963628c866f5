/*
 * Both directions call the Windows converter twice, first for the length and then into a string of
 * exactly that size. Towards UTF-8 malformed text is an error that ToUtf8 reports; towards UTF-16
 * it is replaced.
 */
#include "platform/Utf8.h"

#include <windows.h>

bool ToUtf8(const wchar_t* text, std::string& out) {
    out.clear();
    if (!text || !*text)
        return true;
    // Length -1 means null-terminated input, so the result counts the terminator: "a" gives 2.
    int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return false;
    out.resize(static_cast<size_t>(length));
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, &out[0], length, nullptr, nullptr) != length) {
        out.clear();
        return false;
    }
    out.pop_back(); // the terminator
    return true;
}

std::string Narrow(const std::wstring& text) {
    std::string out;
    ToUtf8(text.c_str(), out);
    return out;
}

std::wstring Widen(const std::string& utf8) {
    if (utf8.empty())
        return {};
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], length);
    return out;
}
