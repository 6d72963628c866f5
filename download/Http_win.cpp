// azHTTP over WinINet: connection, request, reading and decoding of the body, saving it.
// winsock2.h must come before windows.h, which Http.h includes.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "download/Http.h"

#include <wininet.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "download/ContentDecoding.h"
#include "download/HttpFailure.h"
#include "download/HttpRequestHeaders.h"
#include "download/HttpResume.h"
#include "download/HttpUrl.h"
#include "platform/AutoWin.h"
#include "platform/DecimalText.h"
#include "platform/SafeFile.h"

#ifndef GLOWDEX_DOWNLOAD_SIZE_LIMIT
#error "GLOWDEX_DOWNLOAD_SIZE_LIMIT comes from the build (CMake cache variable of the same name)"
#endif
#ifndef GLOWDEX_DOWNLOAD_DEADLINE_SECONDS
#error "GLOWDEX_DOWNLOAD_DEADLINE_SECONDS comes from the build (CMake cache variable of the same name)"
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

// No cookie and no logon of the account goes out with a request, whatever host it reaches, and
// WinINet never puts up a dialog of its own on the worker thread. Redirects are followed here,
// not by the library, so that one to another scheme is refused before anything is sent there.
const DWORD kRequestFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION |
                            INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_AUTH | INTERNET_FLAG_NO_UI |
                            INTERNET_FLAG_NO_AUTO_REDIRECT;
// How often the waiting side looks at the stop request, the deadline and the progress.
const DWORD kWatchStepMs = 50;
const DWORD kProgressWindowMs = 30000;
const uint32_t kProgressBytes = 65536;

const wchar_t* OrNull(const std::wstring& text, bool given) {
    return given ? text.c_str() : nullptr;
}

} // namespace

// One Get, performed on a thread of its own so that the caller can give up on it at any moment.
// The exchange owns everything the performing thread touches (copies of the texts, the body and
// its memory), and whichever side lets go of it last frees it. A Get given up on leaves nothing
// the caller sees. Its WinINet handles belong to the performing thread alone: it opens, uses and
// closes them, and the caller giving up only marks the exchange abandoned. Closing a handle from
// the caller's side would end a blocked call at once on Windows (not under Wine, where the call
// runs on to its time-out), but the closed handle's value could then be handed to a newer
// exchange while the old thread is about to pass it to WinINet again. A new exchange therefore
// never waits for an abandoned one.
struct HttpExchange {
    HttpExchange() { InitializeCriticalSection(&lock); }
    ~HttpExchange() {
        BodyFree(body, memory);
        DeleteCriticalSection(&lock);
    }
    HttpExchange(const HttpExchange&) = delete;
    HttpExchange& operator=(const HttpExchange&) = delete;

    std::wstring agent, proxy, userName, password;
    bool hasProxy = false, hasUserName = false, hasPassword = false;
    HttpUrl url;
    bool urlValid = false;
    HttpLimits limits{};
    void (*bodyArrived)() = nullptr;

    HttpBody body;
    BodyRegion region;
    BodyMemory memory{ReservedResize, ReservedRelease, &region};
    std::atomic<int64_t> received{0};     // body bytes read so far, as they came over the wire
    std::atomic<bool> allReceived{false}; // the last byte is in: the progress rule no longer applies
    HttpFailureInfo failure{HttpFailure::Network, 0};
    DWORD status = 0;
    // The status of the answer the body comes from, once the redirects are behind: the watching
    // side names a failure of a non-2xx answer by it.
    std::atomic<DWORD> finalStatus{0};
    int64_t declared = -1; // the Content-Length of the answer read last, -1 without one
    bool framed = false;   // the body's end was told by a length, chunks or its encoding

    // The handles of the hop in progress, used and closed by the performing thread only.
    CRITICAL_SECTION lock; // guards abandoned

    bool abandoned = false;
    HINTERNET root = nullptr, connection = nullptr, request = nullptr;
    LONG holders = 2;
};

namespace {

void Release(HttpExchange* exchange) {
    if (InterlockedDecrement(&exchange->holders) == 0)
        delete exchange;
}

bool Abandoned(HttpExchange& x) {
    EnterCriticalSection(&x.lock);
    bool abandoned = x.abandoned;
    LeaveCriticalSection(&x.lock);
    return abandoned;
}

// Stores a handle just opened; false (and the handle closed) when it failed or the exchange has
// been given up meanwhile.
bool Keep(HttpExchange& x, HINTERNET& slot, HINTERNET handle) {
    if (!handle)
        return false;
    if (Abandoned(x)) {
        InternetCloseHandle(handle);
        return false;
    }
    slot = handle;
    return true;
}

void Drop(HINTERNET& slot) {
    if (slot)
        InternetCloseHandle(slot);
    slot = nullptr;
}

void Abandon(HttpExchange& x) {
    EnterCriticalSection(&x.lock);
    x.abandoned = true;
    LeaveCriticalSection(&x.lock);
}

HttpFailureInfo Fail(HttpFailure reason, DWORD code = 0) {
    return HttpFailureInfo{reason, code};
}

// A failed WinINet call: its certificate and TLS errors apart from the rest.
HttpFailureInfo CallFailed(DWORD code) {
    return Fail(IsCertificateError(code) ? HttpFailure::Certificate : HttpFailure::Network, code);
}

void AddRequestHeaders(HINTERNET request) {
    for (const wchar_t* line : kRequestHeaderLines)
        HttpAddRequestHeadersW(request, line, static_cast<DWORD>(wcslen(line)), HTTP_ADDREQ_FLAG_ADD);
}

// A header's value, or "" without one (or one too long to be a validator).
std::wstring HeaderValue(HINTERNET request, DWORD query) {
    wchar_t text[260] = L"";
    DWORD size = sizeof text - sizeof(wchar_t);
    return HttpQueryInfoW(request, query, text, &size, nullptr) ? std::wstring(text) : std::wstring();
}

DWORD StatusOf(HINTERNET request) {
    DWORD status = 0, size = sizeof status;
    return HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr) ? status
                                                                                                             : 0;
}

// Whether the response came in chunks, whose last one marks the end of the body.
bool IsChunked(HINTERNET request) {
    wchar_t text[64] = L"";
    DWORD size = sizeof text - sizeof(wchar_t);
    if (!HttpQueryInfoW(request, HTTP_QUERY_TRANSFER_ENCODING, text, &size, nullptr))
        return false;
    for (wchar_t& c : text)
        c = c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c;
    return wcsstr(text, L"chunked") != nullptr;
}

// Reads the response's body onto the end of the exchange's buffer. None when the server's whole
// declared body (or, without a declared length, everything until it closed) arrived.
HttpFailureInfo ReadBody(HttpExchange& x, HINTERNET request) {
    HttpBody& body = x.body;
    const int32_t limit = x.limits.bodyLimit;
    if (BodyPrepare(body, x.memory) != BodyStatus::Ok)
        return Fail(HttpFailure::NoMemory);
    const int32_t start = body.responseLength;
    // A declared length past the limit is refused before a byte is read.
    int64_t declared = DeclaredLength(request);
    x.declared = declared;
    x.framed = declared >= 0 || IsChunked(request);
    if (declared > limit - start)
        return Fail(HttpFailure::TooLarge);
    // The network is read in large blocks: under Wine every InternetReadFile is a socket receive
    // of its own, and 1000-byte calls cap a download near 8 MiB/s. Each block then goes into the
    // body in pieces of at most 1000 bytes, so the body grows by exactly its 30720/1000 rule.
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[kNetworkBlock]);
    if (!block)
        return Fail(HttpFailure::NoMemory);
    for (;;) {
        // A whole block is asked for: under Wine the call then returns only once the block is full
        // or the body ends, so an abandoned exchange on a trickle runs on until then (or its step
        // time-out). It holds only what it owns; asking for just what has arrived instead costs two
        // thirds of the throughput.
        DWORD read = 0;
        if (Abandoned(x))
            return Fail(HttpFailure::Stopped);
        if (!InternetReadFile(request, block.get(), kNetworkBlock, &read))
            return Fail(HttpFailure::CutOff, GetLastError());
        if (read == 0)
            break;
        x.received += read;
        for (DWORD offset = 0; offset < read;) {
            DWORD piece = read - offset < static_cast<DWORD>(kBodyReadSize) ? read - offset : kBodyReadSize;
            memcpy(BodyReadTarget(body), block.get() + offset, piece);
            BodyStatus grown = BodyCommitRead(body, piece, limit, x.memory);
            if (grown != BodyStatus::Ok)
                return Fail(grown == BodyStatus::TooLarge ? HttpFailure::TooLarge : HttpFailure::NoMemory);
            offset += piece;
        }
    }
    // A connection closed before the declared length arrived leaves a cut-off body.
    if (declared >= 0 && declared != body.responseLength - start)
        return Fail(HttpFailure::CutOff);
    return Fail(HttpFailure::None);
}

// Undoes the content encoding of the whole body in place; None when there was none to undo.
HttpFailureInfo DecodeBody(HttpExchange& x, HINTERNET request) {
    HttpBody& body = x.body;
    const int32_t limit = x.limits.bodyLimit;
    wchar_t encoding[260] = L"";
    DWORD size = sizeof encoding - sizeof(wchar_t);
    ContentCoding coding = HttpQueryInfoW(request, HTTP_QUERY_CONTENT_ENCODING, encoding, &size, nullptr)
                               ? ParseContentCoding(encoding)
                               : ContentCoding::Identity;
    // A second Content-Encoding line stacks its coding on the first one's, as a list would.
    wchar_t second[260] = L"";
    DWORD secondSize = sizeof second - sizeof(wchar_t), index = 1;
    if (coding != ContentCoding::Identity &&
        HttpQueryInfoW(request, HTTP_QUERY_CONTENT_ENCODING, second, &secondSize, &index) &&
        ParseContentCoding(second) != ContentCoding::Identity)
        coding = ContentCoding::Stacked;
    // Bytes in an encoding we cannot undo are not the file, whatever they may look like.
    if (coding == ContentCoding::Unknown)
        return Fail(HttpFailure::UnknownEncoding);
    if (coding == ContentCoding::Stacked)
        return Fail(HttpFailure::StackedEncoding);
    if (coding == ContentCoding::Identity || body.responseLength == 0)
        return Fail(HttpFailure::None);
    // A stream that decodes whole ended where its encoding says, which a cut one never does.
    x.framed = true;
    size_t capacity = DecodeOutputCapacity(body, 0, limit);
    std::unique_ptr<unsigned char[]> decoded(new (std::nothrow) unsigned char[capacity ? capacity : 1]);
    if (!decoded)
        return Fail(HttpFailure::NoMemory);
    size_t written = 0;
    DecodeResult result = DecodeContent(coding, body.response, static_cast<size_t>(body.responseLength), decoded.get(),
                                        capacity, &written);
    if (result == DecodeResult::Corrupt)
        return Fail(HttpFailure::CorruptEncoding);
    // The room was seven times the received bytes, unless the size limit left less.
    if (result == DecodeResult::OutputFull)
        return Fail(capacity == static_cast<size_t>(body.responseLength) * kDecodeRatio ? HttpFailure::Bomb
                                                                                        : HttpFailure::TooLarge);
    if (BodyReplace(body, 0, decoded.get(), written, limit, x.memory) != BodyStatus::Ok)
        return Fail(HttpFailure::NoMemory);
    return Fail(HttpFailure::None);
}

bool EqualHosts(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// Whether a host name resolves to a loopback, link-local or private address. What WinINet then
// connects to is resolved again by it (or by a proxy), so a name whose answer changes in between
// is not caught; a name that does not resolve here is left to WinINet to report.
bool ResolvesPrivately(const std::wstring& host) {
    ADDRINFOW hints = {};
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* found = nullptr;
    if (GetAddrInfoW(host.c_str(), nullptr, &hints, &found) != 0)
        return false;
    bool isPrivate = false;
    for (ADDRINFOW* a = found; a && !isPrivate; a = a->ai_next) {
        if (a->ai_family == AF_INET) {
            auto* v4 = reinterpret_cast<sockaddr_in*>(a->ai_addr);
            isPrivate = ClassifyIPv4(ntohl(v4->sin_addr.s_addr)) == HostKind::Private;
        } else if (a->ai_family == AF_INET6) {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(a->ai_addr);
            isPrivate = ClassifyIPv6(v6->sin6_addr.s6_addr) == HostKind::Private;
        }
    }
    FreeAddrInfoW(found);
    return isPrivate;
}

// Where a redirect leads, or why it is not followed.
HttpFailureInfo RedirectOf(HINTERNET request, DWORD status, const HttpUrl& current, const std::wstring& startHost,
                           HttpUrl& next) {
    wchar_t location[INTERNET_MAX_URL_LENGTH + 1] = L"";
    DWORD size = sizeof location - sizeof(wchar_t);
    if (!HttpQueryInfoW(request, HTTP_QUERY_LOCATION, location, &size, nullptr))
        return GetLastError() == ERROR_INSUFFICIENT_BUFFER ? Fail(HttpFailure::RedirectUnusable)
                                                           : Fail(HttpFailure::RedirectWithoutLocation, status);
    if (!location[0])
        return Fail(HttpFailure::RedirectWithoutLocation, status);
    // Checked on the raw text: combining may encode what it should refuse. WinINet hands bytes
    // 0x80 to 0x9F over as C1 controls, so anything beyond printable ASCII goes.
    if (!IsPrintableAscii(location, wcslen(location)))
        return Fail(HttpFailure::RedirectUnusable);
    wchar_t combined[INTERNET_MAX_URL_LENGTH + 1] = L"";
    DWORD length = INTERNET_MAX_URL_LENGTH;
    if (!InternetCombineUrlW(HttpUrlText(current).c_str(), location, combined, &length, ICU_NO_ENCODE))
        return Fail(HttpFailure::RedirectUnusable);
    switch (JudgeRedirect(current, combined, startHost, next)) {
    case RedirectVerdict::Follow:
        break;
    case RedirectVerdict::Unusable:
        return Fail(HttpFailure::RedirectUnusable);
    case RedirectVerdict::OtherScheme:
        return Fail(HttpFailure::RedirectToOtherScheme);
    case RedirectVerdict::OtherPort:
        return Fail(HttpFailure::RedirectToOtherPort);
    case RedirectVerdict::PrivateAddress:
        return Fail(HttpFailure::RedirectToPrivateAddress);
    }
    if (ClassifyHost(next.host) == HostKind::Name && !EqualHosts(next.host, startHost) && ResolvesPrivately(next.host))
        return Fail(HttpFailure::RedirectToPrivateAddress);
    return Fail(HttpFailure::None);
}

bool IsRedirect(DWORD status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// WinINet takes an IPv6 literal without its brackets.
std::wstring ConnectHost(const std::wstring& host) {
    return host.size() > 2 && host[0] == L'[' ? host.substr(1, host.size() - 2) : host;
}

// Opens the connection and request of one hop and sends it; the request is in x.request after.
HttpFailureInfo SendRequest(HttpExchange& x, const HttpUrl& target, bool firstHop,
                            std::initializer_list<std::wstring> extraHeaders = {}) {
    // The user name and password are the caller's for the host it named, never for one a
    // redirect names.
    HINTERNET connection = InternetConnectW(
        x.root, ConnectHost(target.host).c_str(), target.port, firstHop ? OrNull(x.userName, x.hasUserName) : nullptr,
        firstHop ? OrNull(x.password, x.hasPassword) : nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    if (!connection)
        return CallFailed(GetLastError());
    if (!Keep(x, x.connection, connection))
        return Fail(HttpFailure::Stopped);
    // No flag that ignores a certificate error: an https download is from the named host or none.
    DWORD flags = kRequestFlags | (target.secure ? INTERNET_FLAG_SECURE : 0);
    HINTERNET request = HttpOpenRequestW(connection, L"GET", target.path.c_str(), nullptr, nullptr, nullptr, flags, 0);
    if (!request)
        return CallFailed(GetLastError());
    if (!Keep(x, x.request, request))
        return Fail(HttpFailure::Stopped);
    // Time-outs act on the request handle (Wine ignores them on the root).
    for (DWORD option :
         {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT})
        InternetSetOptionW(request, option, &x.limits.stepTimeoutMs, sizeof x.limits.stepTimeoutMs);
    AddRequestHeaders(request);
    // One header per call: WinINet takes only one when replacing, and a header that did not go
    // out (an If-Range above all) must not leave the request to be sent without it.
    for (const std::wstring& line : extraHeaders) {
        if (!HttpAddRequestHeadersW(request, line.c_str(), static_cast<DWORD>(line.size()),
                                    HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE))
            return Fail(HttpFailure::Network, GetLastError());
    }
    if (Abandoned(x))
        return Fail(HttpFailure::Stopped);
    if (!HttpSendRequestW(request, nullptr, 0, nullptr, 0))
        return CallFailed(GetLastError());
    return Abandoned(x) ? Fail(HttpFailure::Stopped) : Fail(HttpFailure::None);
}

// The request, its redirects, the reading of the body with at most one resumption, its decoding.
HttpFailureInfo Exchange(HttpExchange& x) {
    HINTERNET root =
        InternetOpenW(x.agent.c_str(), x.hasProxy ? INTERNET_OPEN_TYPE_PROXY : INTERNET_OPEN_TYPE_PRECONFIG,
                      OrNull(x.proxy, x.hasProxy), nullptr, 0);
    if (!root)
        return CallFailed(GetLastError());
    if (!Keep(x, x.root, root))
        return Fail(HttpFailure::Stopped);
    // The body is read as it came over the wire and decoded here: the library's own decoding
    // hides how many bytes arrived, which the seven-times bound needs.
    DWORD decoding = FALSE;
    InternetSetOptionW(root, INTERNET_OPTION_HTTP_DECODING, &decoding, sizeof decoding);
    HttpUrl target = x.url;
    for (int hop = 0;; ++hop) {
        HttpFailureInfo sent = SendRequest(x, target, hop == 0);
        if (sent.reason != HttpFailure::None)
            return sent;
        x.status = StatusOf(x.request);
        if (!IsRedirect(x.status))
            break;
        HttpUrl next;
        HttpFailureInfo redirect = RedirectOf(x.request, x.status, target, x.url.host, next);
        if (redirect.reason != HttpFailure::None)
            return redirect;
        if (hop == kMaxRedirects)
            return Fail(HttpFailure::TooManyRedirects);
        Drop(x.request);
        Drop(x.connection);
        target = next;
    }
    x.finalStatus = x.status;
    HttpFailureInfo read = ReadBody(x, x.request);
    // A long download cut off by the network is asked for once more from where it ended, but only
    // for the same version of the file: If-Range with a strong entity tag makes a server that
    // changed it send it whole. Without such a tag, or without the whole length to check the
    // rest against, the cut stands.
    std::wstring tag = HeaderValue(x.request, HTTP_QUERY_ETAG);
    const int64_t total = x.declared;
    if (read.reason == HttpFailure::CutOff && x.status == 200 && x.body.responseLength >= kResumeAfterBytes &&
        total > x.body.responseLength && IsStrongEntityTag(tag)) {
        Drop(x.request);
        Drop(x.connection);
        const int32_t have = x.body.responseLength;
        HttpFailureInfo sent = SendRequest(x, target, target.host == x.url.host,
                                           {L"Range: bytes=" + DecimalText(have) + L"-", L"If-Range: " + tag});
        if (sent.reason != HttpFailure::None)
            return sent;
        DWORD status = StatusOf(x.request);
        switch (JudgeResumeAnswer(status, HeaderValue(x.request, HTTP_QUERY_CONTENT_RANGE), have, total)) {
        case ResumeAnswer::Rest:
            read = ReadBody(x, x.request);
            break;
        case ResumeAnswer::Whole:
            BodyClear(x.body); // the file changed, or the server ignores ranges: it comes whole
            read = ReadBody(x, x.request);
            break;
        case ResumeAnswer::OtherRange:
            return Fail(HttpFailure::ResumeOtherRange);
        case ResumeAnswer::Refused:
            return Fail(HttpFailure::ResumeRefused, status);
        }
    }
    // Whatever else went wrong with it, an answer other than success is named by its status.
    const bool success = x.status >= 200 && x.status <= 299;
    if (read.reason != HttpFailure::None)
        return success ? read : Fail(HttpFailure::HttpStatus, x.status);
    x.allReceived = true;
    if (x.bodyArrived)
        x.bodyArrived();
    HttpFailureInfo decoded = DecodeBody(x, x.request);
    if (decoded.reason != HttpFailure::None)
        return success ? decoded : Fail(HttpFailure::HttpStatus, x.status);
    if (x.body.responseLength == 0)
        return success ? Fail(HttpFailure::EmptyBody) : Fail(HttpFailure::HttpStatus, x.status);
    x.body.response[x.body.responseLength] = 0;
    return Fail(HttpFailure::None);
}

DWORD WINAPI Perform(void* parameter) {
    HttpExchange& x = *static_cast<HttpExchange*>(parameter);
    x.failure = x.urlValid ? Exchange(x) : Fail(HttpFailure::Network, ERROR_INTERNET_INVALID_URL);
    Drop(x.request);
    Drop(x.connection);
    Drop(x.root);
    if (x.failure.reason != HttpFailure::None)
        BodyClear(x.body);
    Release(&x);
    return 0;
}

} // namespace

HttpLimits DefaultHttpLimits() {
    return HttpLimits{GLOWDEX_DOWNLOAD_SIZE_LIMIT, kHttpTimeoutMs, GLOWDEX_DOWNLOAD_DEADLINE_SECONDS * 1000u,
                      kProgressWindowMs, kProgressBytes};
}

azHTTP::azHTTP(const wchar_t* userAgent, const wchar_t* proxy, const wchar_t* userName, const wchar_t* password)
    : userAgent(userAgent), proxy(proxy), userName(userName), password(password), limits(DefaultHttpLimits()) {
    region.reserved = RoundToPages(static_cast<size_t>(limits.bodyLimit) + 2 * kBodyGrowth);
}

// No COM here: the body is decoded by zlib into a bounded buffer, so there is nothing to uninitialise.
azHTTP::~azHTTP() {
    BodyMemory memory{ReservedResize, ReservedRelease, &region};
    BodyFree(body, memory);
}

void azHTTP::SetLimits(const HttpLimits& newLimits) {
    limits = newLimits;
    limits.bodyLimit = limits.bodyLimit < 0 ? 0 : limits.bodyLimit > kMaxBodyLimit ? kMaxBodyLimit : limits.bodyLimit;
    if (!body.response)
        region.reserved = RoundToPages(static_cast<size_t>(limits.bodyLimit) + 2 * kBodyGrowth);
}

HttpFailure azHTTP::Watch(HttpExchange& x, HANDLE thread) const {
    const ULONGLONG start = GetTickCount64();
    ULONGLONG windowStart = start;
    int64_t windowBytes = 0;
    for (;;) {
        if (stopRequest && *static_cast<const volatile char*>(stopRequest))
            return HttpFailure::Stopped;
        if (WaitForSingleObject(thread, kWatchStepMs) == WAIT_OBJECT_0)
            return HttpFailure::None;
        ULONGLONG now = GetTickCount64();
        if (now - start >= limits.deadlineMs)
            return HttpFailure::DeadlinePassed;
        // Once the last byte is in, only decoding is left: the server can no longer be too slow.
        if (now - windowStart >= limits.progressWindowMs && !x.allReceived) {
            int64_t received = x.received;
            if (received - windowBytes < static_cast<int64_t>(limits.progressBytes))
                return HttpFailure::TooSlow;
            windowStart = now;
            windowBytes = received;
        }
    }
}

bool azHTTP::Get(const wchar_t* url) {
    BodyClear(body);
    failure = HttpFailureInfo{HttpFailure::Network, 0};
    status = 0;
    framed = false;
    auto* x = new (std::nothrow) HttpExchange;
    if (!x) {
        failure.reason = HttpFailure::NoMemory;
        return false;
    }
    x->agent = userAgent ? userAgent : L"";
    x->hasProxy = proxy != nullptr;
    x->proxy = proxy ? proxy : L"";
    x->hasUserName = userName != nullptr;
    x->userName = userName ? userName : L"";
    x->hasPassword = password != nullptr;
    x->password = password ? password : L"";
    x->urlValid = ParseHttpUrl(url, wcslen(url), x->url);
    x->limits = limits;
    x->bodyArrived = bodyArrived;
    // The buffer goes with the exchange and comes back when it ends: it survives from one request
    // to the next, except one given up on, whose thread may still write into it.
    std::swap(x->body, body);
    std::swap(x->region, region);

    HANDLE thread = CreateThread(nullptr, 0, Perform, x, 0, nullptr);
    if (!thread) {
        failure.code = GetLastError();
        std::swap(x->body, body);
        std::swap(x->region, region);
        delete x;
        return false;
    }
    HttpFailure early = Watch(*x, thread);
    if (early != HttpFailure::None) {
        Abandon(*x);
        CloseHandle(thread);
        region.reserved = RoundToPages(static_cast<size_t>(limits.bodyLimit) + 2 * kBodyGrowth);
        region.committed = 0;
        // A server too slow with an answer other than success failed by that answer first.
        DWORD answered = x->finalStatus;
        failure = HttpFailureInfo{early, 0};
        if (early != HttpFailure::Stopped && answered != 0 && (answered < 200 || answered > 299))
            failure = HttpFailureInfo{HttpFailure::HttpStatus, answered};
        Release(x);
        return false;
    }
    CloseHandle(thread);
    std::swap(x->body, body);
    std::swap(x->region, region);
    failure = x->failure;
    status = x->status;
    framed = x->framed;
    Release(x);
    return failure.reason == HttpFailure::None;
}

bool azHTTP::WriteTo(HANDLE file) const {
    if (!body.response || body.responseLength == 0)
        return false;
    DWORD written = 0;
    return WriteFile(file, body.response, static_cast<DWORD>(body.responseLength), &written, nullptr) &&
           written == static_cast<DWORD>(body.responseLength);
}

namespace {

bool WriteBody(HANDLE file, const void* http) { return static_cast<const azHTTP*>(http)->WriteTo(file); }

} // namespace

bool azHTTP::SaveToFile(const wchar_t* path) {
    if (!body.response || body.responseLength == 0)
        return false;
    // Written whole, through handles on folders proven on the way: a half-written file never takes
    // the name, and a link planted under it is replaced, never written through.
    return path && WriteWholeFile(path, WriteBody, this, ShellAnchors()) == ERROR_SUCCESS;
}
