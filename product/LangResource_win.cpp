#include "product/LangResource.h"

bool LoadLangTable(HMODULE module, LangIndex language, LangTable& table) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(30 + language), RT_RCDATA);
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes)
        return false;
    // Read in place: a resource is mapped with its module and never moves or goes away before it.
    table.bytes = static_cast<const unsigned char*>(bytes);
    table.size = SizeofResource(module, found);
    return IsLangTable(table);
}

void LookUpLangText(const LangTable& table, LangIndex language, int32_t id, wchar_t (&text)[kLangTextCapacity]) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 on Windows");
    const LangBytes bytes = FindLangBytes(table, id);
    DecodeLangBytes(bytes.bytes, bytes.length, language, reinterpret_cast<char16_t*>(text), kLangTextCapacity);
}
