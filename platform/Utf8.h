// UTF-8 and UTF-16 text, as the journal and the shell's paths meet.
#pragma once
#include <string>

// text as UTF-8; false (out empty) when text is not valid UTF-16, such as a lone surrogate.
// A null text is the empty one.
bool ToUtf8(const wchar_t* text, std::string& out);
// As ToUtf8; "" for text that is not valid UTF-16.
std::string Narrow(const std::wstring& text);
// UTF-8 as UTF-16; bytes that are not UTF-8 become U+FFFD.
std::wstring Widen(const std::string& utf8);
