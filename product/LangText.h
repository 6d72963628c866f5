// The language tables' texts: lookup by numeric id and decoding of their bytes, apart from the
// windows that show them.
#pragma once
#include <cstddef>
#include <cstdint>

// Language index as chosen in the language chooser; also the offset of its RCDATA id from 30.
enum LangIndex : int32_t { kLangRussian = 0, kLangEnglish = 1 };

// Capacity of a looked-up text, in UTF-16 units with the terminator.
const int kLangTextCapacity = 1500;

// A language table as the build makes it from a language file (resources/lang/make_lang_table.py),
// so that neither program carries an XML parser for its texts. All integers are little-endian:
//   4 bytes  "GLT1"
//   then per item, sorted by id, each id once:
//     2 bytes  the id (0 to 65535)
//     2 bytes  the text's length in bytes
//     the text's bytes as the parsed XML gives them (references resolved, CR LF read as LF), in
//     the file's own code page and without terminator
// The last item ends the table: a table whose items run past its end or stop short of it is damaged.
struct LangTable {
    const unsigned char* bytes = nullptr;
    size_t size = 0;
};

// A text's bytes inside its table; never null.
struct LangBytes {
    const char* bytes;
    size_t length;
};

// Whether the bytes are a whole, undamaged table.
bool IsLangTable(LangTable table);

// The bytes of the first item whose id is id; empty when there is none, and for every id when the
// table is damaged: any bytes may be handed in, none is read outside them.
LangBytes FindLangBytes(LangTable table, int32_t id);

// Decodes the bytes of a language file into UTF-16: the Russian file is Windows-1251 and the
// English one 7-bit ASCII, whatever code page the system uses. A text that has a byte its
// encoding does not define (a zero byte too), or that does not fit capacity units with its
// terminator, becomes the empty string; false then.
bool DecodeLangBytes(const char* bytes, size_t length, LangIndex language, char16_t* out, int capacity);
