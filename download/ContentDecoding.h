// Undoing a response's content encoding (gzip, x-gzip, deflate) into a buffer of fixed size, so a
// body that would decode to more than the buffer holds (a compression bomb) is stopped, never
// followed into exhausted memory.
#pragma once
#include <cstddef>

enum class ContentCoding { Identity, Gzip, Deflate, Unknown, Stacked };

// The coding named by a Content-Encoding value (case-insensitive; blanks around it ignored).
// "identity" and an empty value name none; a list of several codings is Stacked, whatever they are.
ContentCoding ParseContentCoding(const wchar_t* value);

enum class DecodeResult { Ok, Corrupt, OutputFull };

// Decodes in[0..inLength) encoded with coding into out, at most outCapacity bytes, and sets
// *written, with zlib's inflate. Gzip is checked against its CRC-32 and length, a zlib stream
// against its Adler-32; "deflate" also accepts a bare deflate stream, which some servers send.
// Gzip members one after the other decode to their bytes one after the other. Bytes after the end
// of the stream (of the last member) make it Corrupt. OutputFull: the decoded body does not fit
// (nothing past outCapacity is written; *written is outCapacity). Identity, Unknown and Stacked give Corrupt.
DecodeResult DecodeContent(ContentCoding coding, const unsigned char* in, size_t inLength, unsigned char* out,
                           size_t outCapacity, size_t* written);
