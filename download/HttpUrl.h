// Splitting a download URL into the host and the request path handed to the connection.
#pragma once
#include <cstddef>
#include <string>

// The scheme prefix that a URL may start with; only plain HTTP is spoken.
const wchar_t kHttpScheme[] = L"http://";

// Splits url (length characters, not necessarily terminated) after removing a leading "http://":
// the host is the text before the first "/", the path everything from that "/" on (empty without
// one). Nothing else is parsed: a port, user information or another scheme stays in the host,
// which then names no server, so such a URL fails at the connection instead of going elsewhere.
void SplitUrl(const wchar_t* url, size_t length, std::wstring& host, std::wstring& path);
