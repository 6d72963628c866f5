// Undoing a response's content encoding with zlib's inflate, into a buffer of fixed size.
#include "download/ContentDecoding.h"

#include <zlib.h>

#include <climits>
#include <cstring>
#include <cwctype>
#include <string>

namespace {

// The test zlib's own header check makes: compression method 8, a window it knows, no preset
// dictionary and the check bits. Servers that say "deflate" send either a zlib stream or a bare
// deflate stream; this tells them apart.
bool LooksLikeZlib(const unsigned char* in, size_t length) {
    return length >= 2 && (in[0] & 0x0F) == 8 && (in[0] >> 4) <= 7 && !(in[1] & 0x20) &&
           ((in[0] << 8) | in[1]) % 31 == 0;
}

// Feeds zlib in pieces its 32-bit counters can take.
uInt Piece(size_t left) {
    return left > UINT_MAX ? UINT_MAX : static_cast<uInt>(left);
}

} // namespace

ContentCoding ParseContentCoding(const wchar_t* value) {
    std::wstring text = value ? value : L"";
    size_t first = text.find_first_not_of(L" \t");
    size_t last = text.find_last_not_of(L" \t");
    text = first == std::wstring::npos ? L"" : text.substr(first, last - first + 1);
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    if (text.find(L',') != std::wstring::npos)
        return ContentCoding::Stacked;
    if (text.empty() || text == L"identity")
        return ContentCoding::Identity;
    if (text == L"gzip" || text == L"x-gzip")
        return ContentCoding::Gzip;
    if (text == L"deflate")
        return ContentCoding::Deflate;
    return ContentCoding::Unknown;
}

DecodeResult DecodeContent(ContentCoding coding, const unsigned char* in, size_t inLength, unsigned char* out,
                           size_t outCapacity, size_t* written) {
    *written = 0;
    if (coding != ContentCoding::Gzip && coding != ContentCoding::Deflate)
        return DecodeResult::Corrupt;
    const int windowBits = coding == ContentCoding::Gzip ? 16 + MAX_WBITS
                           : LooksLikeZlib(in, inLength) ? MAX_WBITS
                                                         : -MAX_WBITS;
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (inflateInit2(&z, windowBits) != Z_OK)
        return DecodeResult::Corrupt;
    // avail_out never goes past outCapacity: that is the bound on the decoded size. zlib writes
    // nothing outside next_out .. next_out + avail_out. Once the buffer is full, decoding goes on
    // into a probe of one byte: a byte there tells a body that goes on (a bomb, or over the
    // limit) from one that ends right at the buffer's end.
    size_t inLeft = inLength, outLeft = outCapacity;
    unsigned char probe;
    z.next_in = const_cast<unsigned char*>(in);
    z.next_out = out;
    DecodeResult result = DecodeResult::Corrupt;
    for (;;) {
        const bool probing = outLeft == 0;
        if (probing)
            z.next_out = &probe;
        z.avail_in = Piece(inLeft);
        z.avail_out = probing ? 1 : Piece(outLeft);
        const uInt inGiven = z.avail_in, outGiven = z.avail_out;
        int status = inflate(&z, Z_NO_FLUSH);
        inLeft -= inGiven - z.avail_in;
        if (probing && z.avail_out == 0) {
            result = DecodeResult::OutputFull;
            break;
        }
        if (!probing)
            outLeft -= outGiven - z.avail_out;
        if (status == Z_STREAM_END) {
            if (inLeft == 0) {
                result = DecodeResult::Ok;
                break;
            }
            // A gzip body may be several members one after the other (RFC 1952), each with its
            // own header and check; anything else after the end of the stream is not part of any
            // body we accept.
            if (coding != ContentCoding::Gzip || inLeft < 2 || z.next_in[0] != 0x1F || z.next_in[1] != 0x8B ||
                inflateReset(&z) != Z_OK)
                break;
            continue;
        }
        if (status != Z_OK && status != Z_BUF_ERROR)
            break; // broken data, a dictionary we do not have, no memory
        // No progress: out of input, a cut stream.
        if (inGiven == z.avail_in && outGiven == z.avail_out)
            break;
    }
    *written = outCapacity - outLeft;
    inflateEnd(&z);
    return result;
}
