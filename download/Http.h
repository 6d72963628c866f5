// azHTTP: the installer's small HTTP client. One GET of a URL into memory, then a save to a file.
#pragma once
#include <windows.h>
#include <wininet.h>

#include <cstdint>

#include "download/HttpBody.h"
#include "download/HttpFailure.h"

// Connect, send and receive time-out of each network step: a server that stops answering ends the
// request as failed instead of holding the installation's worker thread for ever.
const DWORD kHttpTimeoutMs = 30000;
// Redirects followed for one Get before it gives up.
const int kMaxRedirects = 10;

// The bounds of one Get. A step time-out alone does not bound a request: a server that sends one
// byte every 29 s never trips it, so a Get also has a deadline for the whole exchange and a least
// progress, checked in consecutive windows from its start.
struct HttpLimits {
    int32_t bodyLimit;      // largest body held, in bytes (at most kMaxBodyLimit)
    DWORD stepTimeoutMs;    // each connect, send and receive
    DWORD deadlineMs;       // the whole Get, redirects and decoding included
    DWORD progressWindowMs; // in every window of this length ...
    uint32_t progressBytes; // ... at least this many body bytes arrive, or the Get ends
};
// The build's limits (GLOWDEX_DOWNLOAD_SIZE_LIMIT, GLOWDEX_DOWNLOAD_DEADLINE_SECONDS) with a step
// time-out of kHttpTimeoutMs and a least progress of 64 KiB in every 30 s.
HttpLimits DefaultHttpLimits();

// Resumption: a body cut off after at least this many bytes is asked for once more from where it
// ended, when the server gave its whole length and named the version it sent with a strong ETag.
const int32_t kResumeAfterBytes = 1 << 20;

// The body's address range: reserved for the largest body, committed as far as it is used.
struct BodyRegion {
    size_t reserved = 0;
    size_t committed = 0;
};

struct HttpExchange;

// What a redirect's host name resolves to, in place of the system's answer: an address as text,
// or null to ask the system. Tests stand in for a name whose answer changes between the check
// and the connection. Null in the product.
extern const wchar_t* (*g_resolveHook)(const wchar_t* name);

class azHTTP {
public:
    // Stores the pointers, which the caller keeps alive; proxy null: the system's settings.
    azHTTP(const wchar_t* userAgent, const wchar_t* proxy, const wchar_t* userName, const wchar_t* password);
    ~azHTTP();
    azHTTP(const azHTTP&) = delete;
    azHTTP& operator=(const azHTTP&) = delete;

    // Fetches url ("http://host/path" or "https://host/path", a port after the host when it is not
    // the scheme's standard one) and holds its body, decoded when it came gzip- or deflate-encoded.
    // True when a complete body of at least one byte arrived, whatever the status (Status() tells).
    // False (no body held, Failure() says why) on any failure, also when a limit or the stop
    // request ended it; a failure of an answer other than 2xx is HttpStatus with that status,
    // whatever went wrong with its body. A content encoding other than gzip and deflate, or
    // several stacked, is a failure of its own. Requests carry no cookies and no automatic logon; https refuses every
    // certificate error. Redirects are followed only within the scheme or from http up to https,
    // to the scheme's standard port and, for a loopback, link-local or private address, only to
    // the URL's own host (user name and password go to that host only). A body cut off after
    // kResumeAfterBytes is asked for once more with a Range request; an answer that is neither
    // the rest of the same file nor the whole file ends the Get with its own failure.
    bool Get(const wchar_t* url);
    HttpFailure Failure() const { return failure.reason; }
    const HttpFailureInfo& FailureInfo() const { return failure; }
    // The status of the response the body came from (200 also for a body completed by a 206).
    DWORD Status() const { return status; }
    // Whether the end of the held body was told by the server (a Content-Length, a last chunk, or
    // an encoding that ends by itself), rather than by the connection closing: without that, a
    // body cut off by the network looks whole.
    bool BodyFramed() const { return framed; }
    // Why a body that is not framed cannot be told from a cut-off: Unframed, or UnframedGzip when
    // it came gzip-encoded (its end may lie between two members). None for a framed body.
    HttpFailure UnframedReason() const {
        return framed ? HttpFailure::None : gzipped ? HttpFailure::UnframedGzip : HttpFailure::Unframed;
    }
    // Writes the held body to path, replacing a file of that name. False when no body is held, the
    // file cannot be created, or not every byte was written (the partial file is then deleted).
    bool SaveToFile(const wchar_t* path);
    // Writes the held body to an open file at its current position; false when no body is held or
    // not every byte was written.
    bool WriteTo(HANDLE file) const;

    // Bounds of later requests.
    void SetLimits(const HttpLimits& limits);
    const HttpLimits& Limits() const { return limits; }
    // A byte another thread sets to stop a Get in progress: the Get then ends within about a
    // tenth of a second, false. Null: none. The byte must outlive every later Get.
    void SetStopRequest(const char* stopRequest) { this->stopRequest = stopRequest; }
    // Called on the exchange's own thread once the last byte of the body has arrived, before it is
    // decoded; tests use it to stand in for a decoding that takes its time.
    void SetBodyArrivedHook(void (*hook)()) { bodyArrived = hook; }

    const unsigned char* Body() const { return body.response; }
    int32_t BodyLength() const { return body.responseLength; }
    int32_t BodyCapacity() const { return body.responseCapacity; }

private:
    // Waits for the exchange's thread, watching the stop request, the deadline and the progress;
    // the failure that ended it early, or None once the thread has finished.
    HttpFailure Watch(HttpExchange& exchange, HANDLE thread) const;

    const wchar_t* userAgent;
    HttpBody body; // response, responseCapacity, responseLength
    const wchar_t* proxy;
    const wchar_t* userName;
    const wchar_t* password;
    HttpLimits limits;
    const char* stopRequest = nullptr;
    void (*bodyArrived)() = nullptr;
    HttpFailureInfo failure;
    DWORD status = 0;
    bool framed = false;
    bool gzipped = false;
    // Address room for the largest body, reserved once and committed as the buffer grows: a growth
    // never moves or copies the body.
    BodyRegion region;
};
