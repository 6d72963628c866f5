// The rules of resuming a cut-off download: which validator may go into If-Range, and how the
// answer to a request for the rest is taken, so two versions of a file are never spliced.
#pragma once
#include <cstdint>
#include <string>

// Whether value is a strong entity tag (RFC 9110): a quoted tag without "W/". A weak tag or a
// Last-Modified date may name a file that changed since, so neither may stand in If-Range. Tags
// with characters beyond printable ASCII are not sent back either.
bool IsStrongEntityTag(const std::wstring& value);

struct ContentRange {
    int64_t first = 0, last = 0, total = 0;
};
// Reads a Content-Range value "bytes first-last/total" (the unit in any case); false for any other
// form, an unknown total ("*") among them, and for last before first or not below total.
bool ParseContentRange(const std::wstring& value, ContentRange& range);

enum class ResumeAnswer {
    Rest,  // a 206 of exactly the bytes asked for, from have to the end of the same total, of the version asked for
    Whole, // a 200: the file whole again, as If-Range asks for when it changed
    OtherRange,   // a 206 of any other range, or without a readable Content-Range
    OtherVersion, // a 206 of the right range whose ETag is not the one If-Range named, or that names none
    Refused,      // any other status
};
// Judges the answer (status, Content-Range and ETag values, "" when missing) to a request for the
// bytes from have on of a body of total bytes, sent with If-Range: sentTag. A server or proxy that
// ignores If-Range answers with the rest of whatever version it has now; a 206 must carry the
// ETag a 200 would have, so a missing one is no proof of the same version either.
ResumeAnswer JudgeResumeAnswer(uint32_t status, const std::wstring& contentRange, const std::wstring& tag,
                               const std::wstring& sentTag, int64_t have, int64_t total);
