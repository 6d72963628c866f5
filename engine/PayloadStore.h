// The payload store: numbered RCDATA resources written out as files or parsed as XML.
#pragma once
#include <windows.h>

#include <pugixml.hpp>

// Writes RCDATA id of module as file name in folder (with or without a trailing backslash),
// replacing an existing file only once every byte is written: on failure (full disk, a target
// that cannot be replaced) the old file is left as it was and no partial file remains.
// Never creates folders.
bool ExtractResource(HMODULE module, UINT id, const wchar_t* folder, const wchar_t* name);

// Parses RCDATA id into document; true only when the parse succeeded.
bool LoadXmlResource(HMODULE module, UINT id, pugi::xml_document& document);

// Decodes text through the ANSI code page into buffer (capacity in UTF-16 units); a text that
// does not fit, or cannot be converted, becomes the empty string. Always returns true.
bool ToWide(const char* text, wchar_t* buffer, int capacity);

// The fixed capacity of every name, path and value buffer of the engine, in UTF-16 units.
const int kTextCapacity = 260;

// PathAddBackslashW on a buffer of kTextCapacity units; false, and path unchanged, when the
// backslash would not fit (PathAddBackslashW itself writes past a buffer holding 259 units).
bool AddBackslash(wchar_t* path);
