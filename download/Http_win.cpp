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
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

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

const wchar_t* (*g_resolveHook)(const wchar_t* name) = nullptr;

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
    bool framed = false;   // the body's end was told by a length, chunks, a range or its encoding
    bool gzipped = false;  // the body came gzip-encoded, whose end alone frames nothing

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

// The content coding an answer names, or why it names none that can be undone. A value too long
// for the buffer is no coding at all, never "none"; named: whether the answer has a
// Content-Encoding line at all.
HttpFailureInfo CodingOf(HINTERNET request, ContentCoding& coding, bool& named) {
    coding = ContentCoding::Identity;
    named = false;
    wchar_t values[2][260] = {};
    DWORD count = 0;
    for (DWORD index = 0; index < 2; ++index) {
        DWORD size = sizeof values[index] - sizeof(wchar_t), at = index;
        if (HttpQueryInfoW(request, HTTP_QUERY_CONTENT_ENCODING, values[index], &size, &at)) {
            ++count;
            continue;
        }
        DWORD error = GetLastError();
        if (error == ERROR_INSUFFICIENT_BUFFER)
            return Fail(HttpFailure::EncodingTooLong);
        if (error != ERROR_HTTP_HEADER_NOT_FOUND)
            return CallFailed(error);
        break;
    }
    named = count > 0;
    if (count > 0)
        coding = ParseContentCoding(values[0]);
    // A second Content-Encoding line stacks its coding on the first one's, as a list would.
    if (count > 1 && coding != ContentCoding::Identity && ParseContentCoding(values[1]) != ContentCoding::Identity)
        coding = ContentCoding::Stacked;
    // Bytes in an encoding we cannot undo are not the file, whatever they may look like.
    if (coding == ContentCoding::Unknown)
        return Fail(HttpFailure::UnknownEncoding);
    if (coding == ContentCoding::Stacked)
        return Fail(HttpFailure::StackedEncoding);
    return Fail(HttpFailure::None);
}

// Undoes coding on the whole body in place; None also when there was none to undo.
HttpFailureInfo DecodeBody(HttpExchange& x, ContentCoding coding) {
    HttpBody& body = x.body;
    const int32_t limit = x.limits.bodyLimit;
    if (coding == ContentCoding::Identity || body.responseLength == 0)
        return Fail(HttpFailure::None);
    // A deflate stream that decodes whole ended where its encoding says, which a cut one never
    // does. gzip does not: another member may follow, and a cut right after one looks whole.
    if (coding == ContentCoding::Deflate)
        x.framed = true;
    else
        x.gzipped = true;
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

// What a redirect's host name resolves to here: Private when any address is loopback, link-local
// or private; otherwise Public with the first address as text in address, or Name when it does
// not resolve here.
HostKind ResolveHost(const std::wstring& host, std::wstring& address) {
    address.clear();
    if (g_resolveHook) {
        if (const wchar_t* answer = g_resolveHook(host.c_str())) {
            address = answer;
            return ClassifyHost(wcschr(answer, L':') ? L"[" + address + L"]" : address);
        }
    }
    ADDRINFOW hints = {};
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* found = nullptr;
    if (GetAddrInfoW(host.c_str(), nullptr, &hints, &found) != 0)
        return HostKind::Name;
    HostKind kind = HostKind::Name;
    for (ADDRINFOW* a = found; a && kind != HostKind::Private; a = a->ai_next) {
        HostKind one = HostKind::Name;
        if (a->ai_family == AF_INET) {
            auto* v4 = reinterpret_cast<sockaddr_in*>(a->ai_addr);
            one = ClassifyIPv4(ntohl(v4->sin_addr.s_addr));
        } else if (a->ai_family == AF_INET6) {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(a->ai_addr);
            one = ClassifyIPv6(v6->sin6_addr.s6_addr);
        }
        wchar_t text[NI_MAXHOST] = L"";
        if (one == HostKind::Public && address.empty() &&
            GetNameInfoW(a->ai_addr, static_cast<socklen_t>(a->ai_addrlen), text, NI_MAXHOST, nullptr, 0,
                         NI_NUMERICHOST) == 0)
            address = text;
        if (one != HostKind::Name)
            kind = one;
    }
    FreeAddrInfoW(found);
    return kind == HostKind::Public && address.empty() ? HostKind::Name : kind;
}

// Where a redirect leads, or why it is not followed.
// For a plain http hop to a name other than the download's own host, pinned gets the address
// checked here: the connection goes to it, so an answer that changes by the time WinINet would
// resolve the name again (DNS rebinding) cannot lead the request to a private address. An https
// hop keeps the name, which its certificate must carry; no private server holds one for it.
HttpFailureInfo RedirectOf(HINTERNET request, DWORD status, const HttpUrl& current, const std::wstring& startHost,
                           HttpUrl& next, std::wstring& pinned) {
    pinned.clear();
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
    if (ClassifyHost(next.host) != HostKind::Name || EqualHosts(next.host, startHost))
        return Fail(HttpFailure::None);
    std::wstring address;
    switch (ResolveHost(next.host, address)) {
    case HostKind::Private:
        return Fail(HttpFailure::RedirectToPrivateAddress);
    case HostKind::Name:
        // An https hop's name is WinINet's to resolve (and report); a plain one goes nowhere unchecked.
        return next.secure ? Fail(HttpFailure::None) : Fail(HttpFailure::Network, ERROR_INTERNET_NAME_NOT_RESOLVED);
    case HostKind::Public:
        break;
    }
    if (!next.secure)
        pinned = address;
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
// pinned (empty: none) is the address to connect to instead of resolving target's host again.
HttpFailureInfo SendRequest(HttpExchange& x, const HttpUrl& target, bool firstHop, const std::wstring& pinned,
                            std::vector<std::wstring> extraHeaders = {}) {
    if (!pinned.empty())
        extraHeaders.insert(extraHeaders.begin(), L"Host: " + target.host);
    // The user name and password are the caller's for the host it named, never for one a
    // redirect names.
    HINTERNET connection =
        InternetConnectW(x.root, pinned.empty() ? ConnectHost(target.host).c_str() : pinned.c_str(), target.port,
                         firstHop ? OrNull(x.userName, x.hasUserName) : nullptr,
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
    std::wstring pinned;
    for (int hop = 0;; ++hop) {
        HttpFailureInfo sent = SendRequest(x, target, hop == 0, pinned);
        if (sent.reason != HttpFailure::None)
            return sent;
        x.status = StatusOf(x.request);
        if (!IsRedirect(x.status))
            break;
        HttpUrl next;
        std::wstring nextPinned;
        HttpFailureInfo redirect = RedirectOf(x.request, x.status, target, x.url.host, next, nextPinned);
        if (redirect.reason != HttpFailure::None)
            return redirect;
        if (hop == kMaxRedirects)
            return Fail(HttpFailure::TooManyRedirects);
        Drop(x.request);
        Drop(x.connection);
        target = next;
        pinned = nextPinned;
    }
    x.finalStatus = x.status;
    // The coding is the first answer's: a 206 with the rest may leave it out, as RFC 9110 lets a
    // server do when the request carried If-Range, and the range is of the encoded bytes.
    ContentCoding coding = ContentCoding::Identity;
    bool named = false; // not needed of the first answer
    HttpFailureInfo coded = CodingOf(x.request, coding, named);
    HttpFailureInfo read = ReadBody(x, x.request);
    // A long download cut off by the network is asked for once more from where it ended, but only
    // for the same version of the file: If-Range with a strong entity tag makes a server that
    // changed it send it whole. Without such a tag, or without the whole length to check the
    // rest against, the cut stands.
    std::wstring tag = HeaderValue(x.request, HTTP_QUERY_ETAG);
    const int64_t total = x.declared;
    if (read.reason == HttpFailure::CutOff && x.status == 200 && coded.reason == HttpFailure::None &&
        x.body.responseLength >= kResumeAfterBytes && total > x.body.responseLength && IsStrongEntityTag(tag)) {
        Drop(x.request);
        Drop(x.connection);
        const int32_t have = x.body.responseLength;
        HttpFailureInfo sent = SendRequest(x, target, target.host == x.url.host, pinned,
                                           {L"Range: bytes=" + DecimalText(have) + L"-", L"If-Range: " + tag});
        if (sent.reason != HttpFailure::None)
            return sent;
        DWORD status = StatusOf(x.request);
        ContentCoding restCoding = ContentCoding::Identity;
        bool restNamed = false;
        HttpFailureInfo restCoded = CodingOf(x.request, restCoding, restNamed);
        switch (JudgeResumeAnswer(status, HeaderValue(x.request, HTTP_QUERY_CONTENT_RANGE),
                                  HeaderValue(x.request, HTTP_QUERY_ETAG), tag, have, total)) {
        case ResumeAnswer::Rest:
            if (restCoded.reason != HttpFailure::None || (restNamed && restCoding != coding))
                return Fail(HttpFailure::ResumeOtherEncoding);
            read = ReadBody(x, x.request);
            // The range, not the 206's own framing, says where the file ends.
            if (read.reason == HttpFailure::None && x.body.responseLength < total)
                return Fail(HttpFailure::ResumeShortRest);
            if (read.reason == HttpFailure::None && x.body.responseLength > total)
                return Fail(HttpFailure::ResumeOtherRange);
            if (read.reason == HttpFailure::None)
                x.framed = true;
            break;
        case ResumeAnswer::Whole:
            BodyClear(x.body); // the file changed, or the server ignores ranges: it comes whole
            coding = restCoding;
            coded = restCoded;
            read = ReadBody(x, x.request);
            break;
        case ResumeAnswer::OtherRange:
            return Fail(HttpFailure::ResumeOtherRange);
        case ResumeAnswer::OtherVersion:
            return Fail(HttpFailure::ResumeOtherVersion);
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
    HttpFailureInfo decoded = coded.reason != HttpFailure::None ? coded : DecodeBody(x, coding);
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
    gzipped = false;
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
    gzipped = x->gzipped;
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

bool WriteBody(HANDLE file, const void* http) {
    return static_cast<const azHTTP*>(http)->WriteTo(file);
}

} // namespace

bool azHTTP::SaveToFile(const wchar_t* path) {
    if (!body.response || body.responseLength == 0)
        return false;
    // Written whole, through handles on folders proven on the way: a half-written file never takes
    // the name, and a link planted under it is replaced, never written through.
    return path && WriteWholeFile(path, WriteBody, this, ShellAnchors()) == ERROR_SUCCESS;
}
