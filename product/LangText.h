// The language documents' texts: lookup by numeric id and decoding of their bytes, apart from
// the windows that show them.
#pragma once
#include <cstdint>

#include <pugixml.hpp>

// Language index as chosen in the language chooser; also the offset of its RCDATA id from 30.
enum LangIndex : int32_t { kLangRussian = 0, kLangEnglish = 1 };

// Capacity of a looked-up text, in UTF-16 units with the terminator.
const int kLangTextCapacity = 1500;

// The bytes of the first `item` of the document's `language` element whose id attribute is the
// decimal form of id, exactly ("010" never matches 10); "" when there is none or it is empty.
const char* FindLangBytes(const pugi::xml_document& document, int32_t id);

// Decodes the bytes of a language file into UTF-16: the Russian file is Windows-1251 and the
// English one 7-bit ASCII, whatever code page the system uses. A text that has a byte its
// encoding does not define, or that does not fit capacity units with its terminator, becomes
// the empty string; false then.
bool DecodeLangBytes(const char* bytes, LangIndex language, char16_t* out, int capacity);
