// azHTTP over WinINet: connection, request, reading and decoding of the body, saving it.
#include "download/Http.h"

#include <wininet.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <string>

#include "download/ContentDecoding.h"
#include "download/HttpRequestHeaders.h"
#include "download/HttpUrl.h"
#include "platform/AutoWin.h"

#ifndef GLOWDEX_DOWNLOAD_SIZE_LIMIT
#error "GLOWDEX_DOWNLOAD_SIZE_LIMIT comes from the build (CMake cache variable of the same name)"
#endif

namespace {

const DWORD kNetworkBlock = 65536;

size_t RoundToPages(size_t bytes) {
    return (bytes + 0xFFFF) & ~static_cast<size_t>(0xFFFF);
}

// Grows in place inside one reservation; only a body larger than the reservation (a limit raised
// after the first request) moves to a new one. Pages are committed ahead, doubling, because each
// commit costs a system call while untouched committed pages cost no memory.
unsigned char* ReservedResize(void* context, unsigned char* block, size_t, size_t newCapacity, size_t keep) {
    BodyRegion& region = *static_cast<BodyRegion*>(context);
    if (block && newCapacity <= region.committed)
        return block;
    if (block && newCapacity <= region.reserved) {
        size_t commit = region.committed * 2 > newCapacity ? region.committed * 2 : newCapacity;
        if (commit > region.reserved)
            commit = region.reserved;
        if (!VirtualAlloc(block, commit, MEM_COMMIT, PAGE_READWRITE))
            return nullptr;
        region.committed = commit;
        return block;
    }
    size_t room = RoundToPages(newCapacity > region.reserved ? newCapacity : region.reserved);
    void* reservation = VirtualAlloc(nullptr, room, MEM_RESERVE, PAGE_NOACCESS);
    if (!reservation)
        return nullptr;
    auto* grown = static_cast<unsigned char*>(VirtualAlloc(reservation, newCapacity, MEM_COMMIT, PAGE_READWRITE));
    if (!grown) {
        VirtualFree(reservation, 0, MEM_RELEASE);
        return nullptr;
    }
    if (keep)
        memcpy(grown, block, keep);
    if (block)
        VirtualFree(block, 0, MEM_RELEASE);
    region.reserved = room;
    region.committed = newCapacity;
    return grown;
}

void ReservedRelease(void*, unsigned char* block, size_t) {
    if (block)
        VirtualFree(block, 0, MEM_RELEASE);
}

// The Content-Length the server declared, or -1 without one.
int64_t DeclaredLength(HINTERNET request) {
    wchar_t text[32] = L"";
    DWORD size = sizeof text - sizeof(wchar_t);
    if (!HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH, text, &size, nullptr))
        return -1;
    wchar_t* end = nullptr;
    long long value = wcstoll(text, &end, 10);
    return end != text && *end == L'\0' && value >= 0 ? value : -1;
}

} // namespace

azHTTP::azHTTP(const wchar_t* userAgent, const wchar_t* proxy, const wchar_t* userName, const wchar_t* password)
    : userAgent(userAgent), proxy(proxy), userName(userName), password(password),
      responseLimit(GLOWDEX_DOWNLOAD_SIZE_LIMIT),
      timeoutMs(kHttpTimeoutMs), memory{ReservedResize, ReservedRelease, &region} {
    region.reserved = RoundToPages(static_cast<size_t>(responseLimit) + 2 * kBodyGrowth);
}

// No COM here: the body is decoded by our own bounded decoder, so there is nothing to uninitialise.
azHTTP::~azHTTP() {
    BodyFree(body, memory);
}

void azHTTP::SetLimits(int32_t limit, DWORD timeout) {
    responseLimit = limit < 0 ? 0 : limit > kMaxBodyLimit ? kMaxBodyLimit : limit;
    timeoutMs = timeout;
    if (!body.response)
        region.reserved = RoundToPages(static_cast<size_t>(responseLimit) + 2 * kBodyGrowth);
}

bool azHTTP::Get(const wchar_t* url) {
    BodyClear(body);
    std::wstring host, path;
    SplitUrl(url, wcslen(url), host, path);
    if (path.empty())
        path = L"/";

    InternetHandle root(
        InternetOpenW(userAgent, proxy ? INTERNET_OPEN_TYPE_PROXY : INTERNET_OPEN_TYPE_PRECONFIG, proxy, nullptr, 0));
    if (!root)
        return false;
    // The body is read as it came over the wire and decoded here: the library's own decoding hides
    // how many bytes arrived, which the seven-times bound needs.
    DWORD decoding = FALSE;
    InternetSetOptionW(root.get(), INTERNET_OPTION_HTTP_DECODING, &decoding, sizeof decoding);
    InternetHandle connection(InternetConnectW(root.get(), host.c_str(), INTERNET_DEFAULT_HTTP_PORT, userName, password,
                                               INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection)
        return false;
    InternetHandle request(
        HttpOpenRequestW(connection.get(), L"GET", path.c_str(), nullptr, nullptr, nullptr,
                         INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION, 0));
    if (!request)
        return false;
    // Time-outs act on the request handle (Wine ignores them on the root).
    for (DWORD option :
         {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT})
        InternetSetOptionW(request.get(), option, &timeoutMs, sizeof timeoutMs);
    AddRequestHeaders(request.get());
    int32_t count = HttpSendRequestW(request.get(), nullptr, 0, nullptr, 0) ? ReadResponse(request.get()) : 0;
    return count > 0;
}

void azHTTP::AddRequestHeaders(HINTERNET request) {
    for (const wchar_t* line : kRequestHeaderLines)
        HttpAddRequestHeadersW(request, line, static_cast<DWORD>(wcslen(line)), HTTP_ADDREQ_FLAG_ADD);
}

int32_t azHTTP::ReadResponse(HINTERNET request) {
    if (BodyPrepare(body, memory) != BodyStatus::Ok)
        return 0;
    const int32_t start = body.responseLength;
    // A declared length past the limit is refused before a byte is read.
    int64_t declared = DeclaredLength(request);
    if (declared > responseLimit - start) {
        BodyClear(body);
        return 0;
    }
    // The network is read in large blocks: under Wine every InternetReadFile is a socket receive
    // of its own, and 1000-byte calls cap a download near 8 MiB/s. Each block then goes into the
    // body in pieces of at most 1000 bytes, so the body grows by exactly its 30720/1000 rule.
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[kNetworkBlock]);
    if (!block) {
        BodyClear(body);
        return 0;
    }
    for (;;) {
        DWORD read = 0;
        if (!InternetReadFile(request, block.get(), kNetworkBlock, &read)) { // broken: failed, not shorter
            BodyClear(body);
            return 0;
        }
        if (read == 0)
            break;
        for (DWORD offset = 0; offset < read;) {
            DWORD piece = read - offset < static_cast<DWORD>(kBodyReadSize) ? read - offset : kBodyReadSize;
            memcpy(BodyReadTarget(body), block.get() + offset, piece);
            if (BodyCommitRead(body, piece, responseLimit, memory) != BodyStatus::Ok)
                return 0;
            offset += piece;
        }
    }
    // A connection closed before the declared length arrived leaves a cut-off body.
    if (declared >= 0 && declared != body.responseLength - start) {
        BodyClear(body);
        return 0;
    }

    wchar_t encoding[260] = L"";
    DWORD size = sizeof encoding - sizeof(wchar_t);
    ContentCoding coding = HttpQueryInfoW(request, HTTP_QUERY_CONTENT_ENCODING, encoding, &size, nullptr)
                               ? ParseContentCoding(encoding)
                               : ContentCoding::Identity;
    // An encoding we do not know is left as received, like an identity body.
    if ((coding == ContentCoding::Gzip || coding == ContentCoding::Deflate) && body.responseLength > start) {
        size_t capacity = DecodeOutputCapacity(body, start, responseLimit);
        std::unique_ptr<unsigned char[]> decoded(new (std::nothrow) unsigned char[capacity ? capacity : 1]);
        size_t written = 0;
        DecodeResult result =
            decoded ? DecodeContent(coding, body.response + start, static_cast<size_t>(body.responseLength - start),
                                    decoded.get(), capacity, &written)
                    : DecodeResult::OutputFull;
        // A bomb, a body over the limit or a corrupt encoding: nothing of it is kept.
        if (result != DecodeResult::Ok ||
            BodyReplace(body, start, decoded.get(), written, responseLimit, memory) != BodyStatus::Ok) {
            BodyClear(body);
            return 0;
        }
    }
    body.response[body.responseLength] = 0;
    return body.responseLength - start;
}

bool azHTTP::SaveToFile(const wchar_t* path) {
    if (!body.response || body.responseLength == 0)
        return false;
    UniqueHandle file(
        CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return false;
    DWORD written = 0;
    bool complete = WriteFile(file.get(), body.response, static_cast<DWORD>(body.responseLength), &written, nullptr) &&
                    written == static_cast<DWORD>(body.responseLength);
    complete = CloseHandle(file.release()) && complete;
    if (!complete)
        DeleteFileW(path);
    return complete;
}
