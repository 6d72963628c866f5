// azHTTP: the installer's small HTTP client. One GET of a URL into memory, then a save to a file.
#pragma once
#include <windows.h>
#include <wininet.h>

#include <cstdint>

#include "download/HttpBody.h"

// Connect, send and receive time-out of a request: a server that stops answering ends the request
// as failed instead of holding the installation's worker thread for ever.
const DWORD kHttpTimeoutMs = 30000;

// The body's address range: reserved for the largest body, committed as far as it is used.
struct BodyRegion {
    size_t reserved = 0;
    size_t committed = 0;
};

class azHTTP {
public:
    // Stores the pointers, which the caller keeps alive; proxy null: the system's settings.
    azHTTP(const wchar_t* userAgent, const wchar_t* proxy, const wchar_t* userName, const wchar_t* password);
    ~azHTTP();
    azHTTP(const azHTTP&) = delete;
    azHTTP& operator=(const azHTTP&) = delete;

    // Fetches url ("http://host/path"; port 80, plain HTTP) and holds its body, decoded when it came
    // gzip- or deflate-encoded. True when a complete body of at least one byte arrived, whatever
    // the status. False (and no body held) on any failure: no connection, a time-out, a transfer
    // cut short, a body over the size limit or decoding to more than seven times its size, a
    // corrupt encoding.
    bool Get(const wchar_t* url);
    // Writes the held body to path, replacing a file of that name. False when no body is held, the
    // file cannot be created, or not every byte was written (the partial file is then deleted).
    bool SaveToFile(const wchar_t* path);

    // Bounds of later requests: the largest body held, in bytes (at most kMaxBodyLimit), and the
    // time-out of each network step.
    void SetLimits(int32_t responseLimit, DWORD timeoutMs);

    const unsigned char* Body() const { return body.response; }
    int32_t BodyLength() const { return body.responseLength; }
    int32_t BodyCapacity() const { return body.responseCapacity; }

private:
    void AddRequestHeaders(HINTERNET request);
    // Reads and decodes the body; the number of bytes it added, 0 on failure (body then empty).
    int32_t ReadResponse(HINTERNET request);

    const wchar_t* userAgent;
    HttpBody body; // response, responseCapacity, responseLength
    const wchar_t* proxy;
    const wchar_t* userName;
    const wchar_t* password;
    int32_t responseLimit;
    DWORD timeoutMs;
    // Address room reserved once for the largest body, committed as the buffer grows: a growth
    // never moves or copies the body.
    BodyRegion region;
    BodyMemory memory;
};
