// azHTTP over WinINet: connection, request, reading and decoding of the body, saving it.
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

#include "download/ContentDecoding.h"
#include "download/HttpRequestHeaders.h"
#include "download/HttpUrl.h"
#include "platform/AutoWin.h"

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
// WinINet's blocking calls end early when another thread closes their handle on Windows, but not
// under Wine, where they run on to their step time-out: the exchange therefore owns everything the
// performing thread touches (copies of the texts, the body and its memory), and whichever side
// lets go of it last frees it. A Get given up on leaves nothing the caller sees.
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
    std::wstring host, path;
    HttpLimits limits{};

    HttpBody body;
    BodyRegion region;
    BodyMemory memory{ReservedResize, ReservedRelease, &region};
    std::atomic<int64_t> received{0}; // body bytes read so far, as they came over the wire
    HttpFailure failure = HttpFailure::Failed;

    // The handles of the hop in progress. The performing thread stores each under the lock; the
    // waiting side, giving up, marks the exchange abandoned and closes what is stored.
    CRITICAL_SECTION lock;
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
    EnterCriticalSection(&x.lock);
    bool abandoned = x.abandoned;
    if (!abandoned)
        slot = handle;
    LeaveCriticalSection(&x.lock);
    if (abandoned)
        InternetCloseHandle(handle);
    return !abandoned;
}

// Closes a stored handle, unless the waiting side has already closed it.
void Drop(HttpExchange& x, HINTERNET& slot) {
    EnterCriticalSection(&x.lock);
    HINTERNET handle = slot;
    slot = nullptr;
    LeaveCriticalSection(&x.lock);
    if (handle)
        InternetCloseHandle(handle);
}

// Closing the handles ends a blocked call on Windows at once. The performing thread uses a handle
// only after seeing the exchange not abandoned; in this program no other thread opens WinINet
// handles, so a closed handle's value cannot come back as another request's in between.
void Abandon(HttpExchange& x) {
    EnterCriticalSection(&x.lock);
    x.abandoned = true;
    HINTERNET handles[] = {x.request, x.connection, x.root};
    x.request = x.connection = x.root = nullptr;
    LeaveCriticalSection(&x.lock);
    for (HINTERNET handle : handles) {
        if (handle)
            InternetCloseHandle(handle);
    }
}

void AddRequestHeaders(HINTERNET request) {
    for (const wchar_t* line : kRequestHeaderLines)
        HttpAddRequestHeadersW(request, line, static_cast<DWORD>(wcslen(line)), HTTP_ADDREQ_FLAG_ADD);
}

// Reads and decodes the body into the exchange's buffer; the number of bytes it holds, 0 on
// failure (body then empty).
int32_t ReadResponse(HttpExchange& x, HINTERNET request) {
    HttpBody& body = x.body;
    const int32_t limit = x.limits.bodyLimit;
    if (BodyPrepare(body, x.memory) != BodyStatus::Ok)
        return 0;
    const int32_t start = body.responseLength;
    // A declared length past the limit is refused before a byte is read.
    int64_t declared = DeclaredLength(request);
    if (declared > limit - start) {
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
        if (Abandoned(x) || !InternetReadFile(request, block.get(), kNetworkBlock, &read)) { // broken: failed
            BodyClear(body);
            return 0;
        }
        if (read == 0)
            break;
        x.received += read;
        for (DWORD offset = 0; offset < read;) {
            DWORD piece = read - offset < static_cast<DWORD>(kBodyReadSize) ? read - offset : kBodyReadSize;
            memcpy(BodyReadTarget(body), block.get() + offset, piece);
            if (BodyCommitRead(body, piece, limit, x.memory) != BodyStatus::Ok)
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
        size_t capacity = DecodeOutputCapacity(body, start, limit);
        std::unique_ptr<unsigned char[]> decoded(new (std::nothrow) unsigned char[capacity ? capacity : 1]);
        size_t written = 0;
        DecodeResult result =
            decoded ? DecodeContent(coding, body.response + start, static_cast<size_t>(body.responseLength - start),
                                    decoded.get(), capacity, &written)
                    : DecodeResult::OutputFull;
        // A bomb, a body over the limit or a corrupt encoding: nothing of it is kept.
        if (result != DecodeResult::Ok ||
            BodyReplace(body, start, decoded.get(), written, limit, x.memory) != BodyStatus::Ok) {
            BodyClear(body);
            return 0;
        }
    }
    body.response[body.responseLength] = 0;
    return body.responseLength - start;
}

struct Target {
    std::wstring host;
    INTERNET_PORT port = INTERNET_DEFAULT_HTTP_PORT;
    std::wstring path;
};

std::wstring UrlOf(const Target& target) {
    std::wstring url = kHttpScheme + target.host;
    if (target.port != INTERNET_DEFAULT_HTTP_PORT)
        url += L":" + std::to_wstring(target.port);
    return url + target.path;
}

enum class Redirect { None, Follow, OtherScheme };

// Whether the response is a redirect with a place to go; next is then where it leads.
Redirect RedirectOf(HINTERNET request, const Target& current, Target& next) {
    DWORD status = 0, size = sizeof status;
    if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
        return Redirect::None;
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
        return Redirect::None;
    // A redirect without a Location is taken as the response, as WinINet itself would.
    wchar_t location[INTERNET_MAX_URL_LENGTH + 1] = L"";
    size = sizeof location - sizeof(wchar_t);
    if (!HttpQueryInfoW(request, HTTP_QUERY_LOCATION, location, &size, nullptr) || !location[0])
        return Redirect::None;
    wchar_t combined[INTERNET_MAX_URL_LENGTH + 1] = L"";
    DWORD length = INTERNET_MAX_URL_LENGTH;
    if (!InternetCombineUrlW(UrlOf(current).c_str(), location, combined, &length, ICU_NO_ENCODE))
        return Redirect::OtherScheme; // nothing we can tell is plain http is followed
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = 1;
    if (!InternetCrackUrlW(combined, 0, 0, &parts) || parts.nScheme != INTERNET_SCHEME_HTTP ||
        parts.dwHostNameLength == 0)
        return Redirect::OtherScheme;
    next.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    next.port = parts.nPort;
    next.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    std::wstring extra(parts.lpszExtraInfo ? parts.lpszExtraInfo : L"", parts.dwExtraInfoLength);
    next.path += extra.substr(0, extra.find(L'#'));
    if (next.path.empty() || next.path[0] != L'/')
        next.path.insert(0, L"/");
    return Redirect::Follow;
}

// The performing thread: the request, its redirects, the reading and decoding of the body.
DWORD WINAPI Perform(void* parameter) {
    HttpExchange& x = *static_cast<HttpExchange*>(parameter);
    HINTERNET root =
        InternetOpenW(x.agent.c_str(), x.hasProxy ? INTERNET_OPEN_TYPE_PROXY : INTERNET_OPEN_TYPE_PRECONFIG,
                      OrNull(x.proxy, x.hasProxy), nullptr, 0);
    int32_t count = 0;
    if (Keep(x, x.root, root)) {
        // The body is read as it came over the wire and decoded here: the library's own decoding
        // hides how many bytes arrived, which the seven-times bound needs.
        DWORD decoding = FALSE;
        InternetSetOptionW(root, INTERNET_OPTION_HTTP_DECODING, &decoding, sizeof decoding);
        Target target{x.host, INTERNET_DEFAULT_HTTP_PORT, x.path};
        for (int hop = 0;; ++hop) {
            // The user name and password are the caller's for the host it named, never for one a
            // redirect names.
            HINTERNET connection = InternetConnectW(
                root, target.host.c_str(), target.port, hop ? nullptr : OrNull(x.userName, x.hasUserName),
                hop ? nullptr : OrNull(x.password, x.hasPassword), INTERNET_SERVICE_HTTP, 0, 0);
            if (!Keep(x, x.connection, connection))
                break;
            HINTERNET request =
                HttpOpenRequestW(connection, L"GET", target.path.c_str(), nullptr, nullptr, nullptr, kRequestFlags, 0);
            if (!Keep(x, x.request, request))
                break;
            // Time-outs act on the request handle (Wine ignores them on the root).
            for (DWORD option :
                 {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT})
                InternetSetOptionW(request, option, &x.limits.stepTimeoutMs, sizeof x.limits.stepTimeoutMs);
            AddRequestHeaders(request);
            if (Abandoned(x) || !HttpSendRequestW(request, nullptr, 0, nullptr, 0) || Abandoned(x))
                break;
            Target next;
            Redirect redirect = RedirectOf(request, target, next);
            if (redirect == Redirect::None) {
                count = ReadResponse(x, request);
                break;
            }
            if (redirect == Redirect::OtherScheme) {
                x.failure = HttpFailure::RedirectToOtherScheme;
                break;
            }
            if (hop == kMaxRedirects) {
                x.failure = HttpFailure::TooManyRedirects;
                break;
            }
            Drop(x, x.request);
            Drop(x, x.connection);
            target = next;
        }
    }
    Drop(x, x.request);
    Drop(x, x.connection);
    Drop(x, x.root);
    if (count > 0)
        x.failure = HttpFailure::None;
    else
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

// No COM here: the body is decoded by our own bounded decoder, so there is nothing to uninitialise.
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
        if (now - windowStart >= limits.progressWindowMs) {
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
    failure = HttpFailure::Failed;
    auto* x = new (std::nothrow) HttpExchange;
    if (!x)
        return false;
    x->agent = userAgent ? userAgent : L"";
    x->hasProxy = proxy != nullptr;
    x->proxy = proxy ? proxy : L"";
    x->hasUserName = userName != nullptr;
    x->userName = userName ? userName : L"";
    x->hasPassword = password != nullptr;
    x->password = password ? password : L"";
    SplitUrl(url, wcslen(url), x->host, x->path);
    if (x->path.empty())
        x->path = L"/";
    x->limits = limits;
    // The buffer goes with the exchange and comes back when it ends: it survives from one request
    // to the next, except one given up on, whose thread may still write into it.
    std::swap(x->body, body);
    std::swap(x->region, region);

    HANDLE thread = CreateThread(nullptr, 0, Perform, x, 0, nullptr);
    if (!thread) {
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
        Release(x);
        failure = early;
        return false;
    }
    CloseHandle(thread);
    std::swap(x->body, body);
    std::swap(x->region, region);
    failure = x->failure;
    Release(x);
    return failure == HttpFailure::None;
}

bool azHTTP::WriteTo(HANDLE file) const {
    if (!body.response || body.responseLength == 0)
        return false;
    DWORD written = 0;
    return WriteFile(file, body.response, static_cast<DWORD>(body.responseLength), &written, nullptr) &&
           written == static_cast<DWORD>(body.responseLength);
}

bool azHTTP::SaveToFile(const wchar_t* path) {
    if (!body.response || body.responseLength == 0)
        return false;
    UniqueHandle file(
        CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return false;
    bool complete = WriteTo(file.get());
    complete = CloseHandle(file.release()) && complete;
    if (!complete)
        DeleteFileW(path);
    return complete;
}
