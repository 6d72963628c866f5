// The header lines every request of the client carries, in the order they are added.
#pragma once

// Each is one whole line without its CR LF.
const wchar_t* const kRequestHeaderLines[] = {
    L"Accept: text/html, application/xml;q=0.9, application/xhtml+xml, image/png, image/jpeg, image/gif, "
    L"image/x-xbitmap, */*;q=0.1",
    L"Accept-Language: ru-RU,ru;q=0.9,en;q=0.8",
    L"Accept-Charset: iso-8859-1, utf-8, utf-16, *;q=0.1",
    L"Accept-Encoding: deflate, gzip, x-gzip, identity, *;q=0",
};
const int kRequestHeaderCount = sizeof kRequestHeaderLines / sizeof kRequestHeaderLines[0];
