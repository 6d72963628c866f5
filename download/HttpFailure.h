// Why a download ended without a body, and the log line that says so.
#pragma once
#include <cstddef>
#include <cstdint>

enum class HttpFailure {
    None,                     // it did not: a body is held
    Network,                  // a WinINet or Windows call failed: name lookup, connection, send, receive
    Certificate,              // the server's certificate or the TLS handshake was refused
    CutOff,                   // the connection ended before the declared length arrived
    EmptyBody,                // the server sent no body
    TooLarge,                 // the body, as declared, received or decoded, passes the size limit
    Bomb,                     // the body decodes to more than seven times its received size
    CorruptEncoding,          // the gzip or deflate encoding is broken
    NoMemory,                 // no memory for the body
    Stopped,                  // the stop request was set
    DeadlinePassed,           // the whole Get took longer than its deadline
    TooSlow,                  // too few bytes arrived in one progress window
    RedirectWithoutLocation,  // a 3xx without a Location
    RedirectUnusable,         // a Location too long, with control characters or blanks, or no URL at all
    RedirectToOtherScheme,    // a redirect to neither http nor https, or from https down to http
    RedirectToOtherPort,      // a redirect to a port that is not its scheme's standard one
    RedirectToPrivateAddress, // a redirect to a loopback, link-local or private address
    TooManyRedirects,         // more redirects in a row than allowed
    HttpStatus,               // the server answered with a status other than success
    ResumeRefused,            // cut off, and the request for the rest was answered with another status
    ResumeOtherRange,         // cut off, and the request for the rest got a range other than the one asked for
    UnknownEncoding,          // a Content-Encoding that is not gzip, x-gzip, deflate or identity
    StackedEncoding,          // several content encodings on one another
    Unframed,                 // neither a length nor chunks: the end of the body cannot be told from a cut
    UnframedGzip,             // gzip without a length or chunks: another member may have been cut off whole
    ResumeOtherVersion,       // cut off, and the rest came from a version other than the one If-Range named
    ResumeShortRest,          // cut off, and the rest ended before the end its Content-Range promised
    ResumeOtherEncoding,      // cut off, and the rest came in a content encoding other than the first part's
    EncodingTooLong,          // a Content-Encoding too long to name any coding that can be undone
};

// What ended the download: the reason, and with it the WinINet or Windows error code (Network,
// Certificate, CutOff), the HTTP status (HttpStatus, RedirectWithoutLocation, ResumeRefused) or
// nothing.
struct HttpFailureInfo {
    HttpFailure reason = HttpFailure::None;
    uint32_t code = 0;
};

// Whether a WinINet error code is a refusal of the server's certificate or of the TLS handshake.
bool IsCertificateError(uint32_t code);
// The symbolic name of a WinINet or Windows error code a download can meet; null when unknown.
const wchar_t* ErrorCodeName(uint32_t code);

// Numbers the reasons' texts mention.
struct HttpFailureLimits {
    uint32_t deadlineSeconds;
    uint32_t progressBytes;
    uint32_t progressWindowMs;
    int32_t bodyLimit;
    int maxRedirects;
};
// Writes one log line (zero-terminated, cut to capacity) that says why: the reason in words, then
// the code with its name or the status. Nothing is written for None.
void DescribeFailure(const HttpFailureInfo& failure, const HttpFailureLimits& limits, wchar_t* out, size_t capacity);
