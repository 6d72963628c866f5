// The log line of a failed download.
#include "download/HttpFailure.h"

#include <cstdarg>
#include <string>

#include "platform/DecimalText.h"

namespace {

// Turns a failure's reason and code into one line of text. DescribeFailure picks the sentence by
// reason: most reasons are written at once through Put, some with a number from the limits or an
// HTTP status, while those that carry a Windows or WinINet code leave the switch and have the code
// and its name from ErrorCodeName added at the end. IsCertificateError works apart from this, on
// its own list of codes. The tables are constant and nothing is kept between calls.
struct NamedCode {
    uint32_t code;
    const wchar_t* name;
};

// WinINet's codes (12000 and up) a download meets, the Windows codes its calls pass on, and those
// a start of the downloaded program meets.
const NamedCode kNames[] = {
    {2, L"ERROR_FILE_NOT_FOUND"},
    {3, L"ERROR_PATH_NOT_FOUND"},
    {5, L"ERROR_ACCESS_DENIED"},
    {8, L"ERROR_NOT_ENOUGH_MEMORY"},
    {32, L"ERROR_SHARING_VIOLATION"},
    {87, L"ERROR_INVALID_PARAMETER"},
    {122, L"ERROR_INSUFFICIENT_BUFFER"},
    {193, L"ERROR_BAD_EXE_FORMAT"},
    {216, L"ERROR_EXE_MACHINE_TYPE_MISMATCH"},
    {225, L"ERROR_VIRUS_INFECTED"},
    {740, L"ERROR_ELEVATION_REQUIRED"},
    {1260, L"ERROR_ACCESS_DISABLED_BY_POLICY"},
    {4551, L"ERROR_SYSTEM_INTEGRITY_POLICY_VIOLATION"},
    {12002, L"ERROR_INTERNET_TIMEOUT"},
    {12004, L"ERROR_INTERNET_INTERNAL_ERROR"},
    {12005, L"ERROR_INTERNET_INVALID_URL"},
    {12006, L"ERROR_INTERNET_UNRECOGNIZED_SCHEME"},
    {12007, L"ERROR_INTERNET_NAME_NOT_RESOLVED"},
    {12017, L"ERROR_INTERNET_OPERATION_CANCELLED"},
    {12029, L"ERROR_INTERNET_CANNOT_CONNECT"},
    {12030, L"ERROR_INTERNET_CONNECTION_ABORTED"},
    {12031, L"ERROR_INTERNET_CONNECTION_RESET"},
    {12037, L"ERROR_INTERNET_SEC_CERT_DATE_INVALID"},
    {12038, L"ERROR_INTERNET_SEC_CERT_CN_INVALID"},
    {12044, L"ERROR_INTERNET_CLIENT_AUTH_CERT_NEEDED"},
    {12045, L"ERROR_INTERNET_INVALID_CA"},
    {12055, L"ERROR_INTERNET_SEC_CERT_ERRORS"},
    {12056, L"ERROR_INTERNET_SEC_CERT_NO_REV"},
    {12057, L"ERROR_INTERNET_SEC_CERT_REV_FAILED"},
    {12150, L"ERROR_HTTP_HEADER_NOT_FOUND"},
    {12152, L"ERROR_HTTP_INVALID_SERVER_RESPONSE"},
    {12157, L"ERROR_INTERNET_SECURITY_CHANNEL_ERROR"},
    {12163, L"ERROR_INTERNET_DISCONNECTED"},
    {12164, L"ERROR_INTERNET_SERVER_UNREACHABLE"},
    {12165, L"ERROR_INTERNET_PROXY_SERVER_UNREACHABLE"},
    {12169, L"ERROR_INTERNET_SEC_INVALID_CERT"},
    {12170, L"ERROR_INTERNET_SEC_CERT_REVOKED"},
    {12175, L"ERROR_INTERNET_DECODING_FAILED"},
    {12179, L"ERROR_INTERNET_SEC_CERT_WEAK_SIGNATURE"},
};

// This list decides how a code is classed, kNames how it is printed, so a new certificate code
// needs an entry in both to be refused as such and shown by name. 12157 belongs here although it
// reports the secure channel and not a certificate.
const uint32_t kCertificateCodes[] = {12037, 12038, 12044, 12045, 12055, 12056, 12057, 12157, 12169, 12170, 12179};

// Writes format into out, cut to capacity with its terminator, taking %ls, %lu, %ld, %d and %u from
// the arguments: the C library's vswprintf would bring its whole formatting engine into the installer.
void Put(wchar_t* out, size_t capacity, const wchar_t* format, ...) {
    // Without this, capacity - 1 below would wrap round to a huge length and the terminator would
    // land outside the buffer.
    if (capacity == 0)
        return;
    // The text is built whole first and cut at the end, so no step in the loop has to watch the
    // capacity.
    std::wstring text;
    va_list args;
    va_start(args, format);
    for (const wchar_t* at = format; *at; ++at) {
        if (*at != L'%') {
            text += *at;
            continue;
        }
        // Reading ahead stays inside the format: at[2] is looked at only when at[1] is an l, and
        // so not the terminator. A lone % at the end gives kind zero and falls to the last branch.
        const bool isLong = at[1] == L'l';
        const wchar_t kind = at[isLong ? 2 : 1];
        if (kind == L's' && isLong) {
            // A null string argument is printed as "(null)" instead of being read.
            const wchar_t* part = va_arg(args, const wchar_t*);
            text += part ? part : L"(null)";
        } else if (kind == L'u') {
            // The type named in va_arg must be the one the caller passed, as nothing converts
            // variable arguments; hence the casts to long and unsigned long at the calls. Just the
            // chosen side of the conditional runs, so one argument is taken.
            AppendDecimal(text, isLong ? va_arg(args, unsigned long) : va_arg(args, unsigned));
        } else if (kind == L'd') {
            AppendDecimal(text, isLong ? va_arg(args, long) : va_arg(args, int));
        } else {
            // An unlisted conversion is kept as plain text and takes no argument: %x comes out as
            // %x. An argument passed for it would be taken by the next conversion instead.
            text += L'%';
            continue;
        }
        // Moves to the conversion's last letter, and the loop's own step then passes it: for %lu
        // two here and one there.
        at += isLong ? 2 : 1;
    }
    va_end(args);
    // One place is kept for the terminator, which copy does not write. With a capacity of 8, a
    // text of 7 characters fits whole and one of 8 is cut to 7.
    const size_t length = text.size() < capacity ? text.size() : capacity - 1;
    text.copy(out, length);
    out[length] = L'\0';
}

} // namespace

bool IsCertificateError(uint32_t code) {
    for (uint32_t certificate : kCertificateCodes) {
        if (certificate == code)
            return true;
    }
    return false;
}

// The result points to a string literal, so it stays valid and is not to be freed. Codes match
// exactly; 0 is not in the table and gives null.
const wchar_t* ErrorCodeName(uint32_t code) {
    for (const NamedCode& named : kNames) {
        if (named.code == code)
            return named.name;
    }
    return nullptr;
}

void DescribeFailure(const HttpFailureInfo& failure, const HttpFailureLimits& limits, wchar_t* out, size_t capacity) {
    if (capacity == 0)
        return;
    // Set before the switch, so that None, or a value without a case, leaves an empty text and not
    // what the buffer held before.
    out[0] = L'\0';
    const wchar_t* what = nullptr;
    // There is no default: a reason added to the enum without a case here would be logged as an
    // empty line. Cases that set what and break get the error code appended below; the others
    // return a finished sentence.
    switch (failure.reason) {
    case HttpFailure::None:
        return;
    case HttpFailure::Network:
        what = L"The download failed on the network";
        break;
    case HttpFailure::Certificate:
        what = L"The server's certificate or secure connection was refused";
        break;
    case HttpFailure::CutOff:
        what = L"The connection ended before the whole download arrived";
        break;
    case HttpFailure::EmptyBody:
        return Put(out, capacity, L"The server sent an empty body");
    case HttpFailure::TooLarge:
        return Put(out, capacity, L"The download is larger than its limit of %ld bytes",
                   static_cast<long>(limits.bodyLimit));
    // The seven is part of the text, so a change of kDecodeRatio has to be made here as well.
    case HttpFailure::Bomb:
        return Put(out, capacity,
                   L"The download decodes to more than seven times its size; it was refused as a "
                   L"compression bomb");
    case HttpFailure::CorruptEncoding:
        return Put(out, capacity, L"The download's gzip or deflate encoding is corrupt");
    case HttpFailure::NoMemory:
        return Put(out, capacity, L"There was not enough memory to hold the download");
    case HttpFailure::Stopped:
        return Put(out, capacity, L"The download was canceled");
    // The deadline is given in seconds here, but the progress window of TooSlow in milliseconds;
    // the caller fills HttpFailureLimits accordingly.
    case HttpFailure::DeadlinePassed:
        return Put(out, capacity, L"The download did not finish within its deadline of %lu s",
                   static_cast<unsigned long>(limits.deadlineSeconds));
    case HttpFailure::TooSlow:
        return Put(out, capacity,
                   L"The download received fewer than %lu bytes in %lu ms, less than the least progress allowed",
                   static_cast<unsigned long>(limits.progressBytes),
                   static_cast<unsigned long>(limits.progressWindowMs));
    case HttpFailure::RedirectWithoutLocation:
        return Put(out, capacity, L"The server answered with redirect status %lu but no Location to follow",
                   static_cast<unsigned long>(failure.code));
    case HttpFailure::RedirectUnusable:
        return Put(out, capacity,
                   L"The server redirected the download to a Location that is too long, holds control "
                   L"characters or blanks, or is no URL; it was not followed");
    case HttpFailure::RedirectToOtherScheme:
        return Put(out, capacity,
                   L"The server redirected the download to a scheme other than http or https, or from "
                   L"https to http; it was not followed");
    case HttpFailure::RedirectToOtherPort:
        return Put(out, capacity,
                   L"The server redirected the download to a port other than the standard one of its "
                   L"scheme; it was not followed");
    case HttpFailure::RedirectToPrivateAddress:
        return Put(out, capacity,
                   L"The server redirected the download to a loopback, link-local or private address; "
                   L"it was not followed");
    case HttpFailure::TooManyRedirects:
        return Put(out, capacity, L"The server redirected the download more than %d times", limits.maxRedirects);
    // The code is an HTTP status here and is printed bare. Looking it up in kNames would mix two
    // number ranges, as the table also holds Windows codes of three digits.
    case HttpFailure::HttpStatus:
        return Put(out, capacity, L"The server answered with HTTP status %lu",
                   static_cast<unsigned long>(failure.code));
    case HttpFailure::ResumeRefused:
        return Put(out, capacity,
                   L"The connection ended before the whole download arrived, and the server answered the "
                   L"request for the rest with HTTP status %lu",
                   static_cast<unsigned long>(failure.code));
    case HttpFailure::ResumeOtherRange:
        return Put(out, capacity,
                   L"The connection ended before the whole download arrived, and the server answered the "
                   L"request for the rest with a range other than the one asked for");
    case HttpFailure::UnknownEncoding:
        return Put(out, capacity, L"The server sent the download in a content encoding other than gzip or deflate");
    case HttpFailure::StackedEncoding:
        return Put(out, capacity, L"The server sent the download in several content encodings at once");
    case HttpFailure::Unframed:
        return Put(out, capacity,
                   L"The server sent the download without a length and closed the connection, so its end "
                   L"cannot be told from a cut-off");
    case HttpFailure::UnframedGzip:
        return Put(out, capacity,
                   L"The server sent the download gzip-encoded without a length and closed the connection; gzip "
                   L"may go on in another member, so its end cannot be told from a cut-off");
    case HttpFailure::ResumeOtherVersion:
        return Put(out, capacity,
                   L"The connection ended before the whole download arrived, and the server answered the "
                   L"request for the rest with the rest of another version of the file");
    case HttpFailure::ResumeShortRest:
        return Put(out, capacity,
                   L"The connection ended before the whole download arrived, and the rest the server sent "
                   L"ended before the end its range promised");
    case HttpFailure::ResumeOtherEncoding:
        return Put(out, capacity,
                   L"The connection ended before the whole download arrived, and the server sent the rest in a "
                   L"content encoding other than the first part's");
    case HttpFailure::EncodingTooLong:
        return Put(out, capacity,
                   L"The server sent a Content-Encoding of 260 characters or more, which names no encoding "
                   L"that can be undone");
    }
    // Reached with null only for a reason that no case handled; out is already empty then.
    if (!what)
        return;
    const wchar_t* name = ErrorCodeName(failure.code);
    // A code of 0 means no call reported an error, so the sentence stands alone. For Network,
    // 12007 adds ": error 12007 (ERROR_INTERNET_NAME_NOT_RESOLVED)", while a code missing from
    // kNames adds its number only.
    if (failure.code == 0)
        Put(out, capacity, L"%ls", what);
    else if (name)
        Put(out, capacity, L"%ls: error %lu (%ls)", what, static_cast<unsigned long>(failure.code), name);
    else
        Put(out, capacity, L"%ls: error %lu", what, static_cast<unsigned long>(failure.code));
}
