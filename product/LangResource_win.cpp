#include "product/LangResource.h"

bool LoadLangDocument(HMODULE module, LangIndex language, pugi::xml_document& document) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(30 + language), RT_RCDATA);
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    // The parser takes its own copy: the resource section is read-only.
    return bytes && document.load_buffer(bytes, SizeofResource(module, found)).status == pugi::status_ok;
}

void LookUpLangText(const pugi::xml_document& document, LangIndex language, int32_t id,
                    wchar_t (&text)[kLangTextCapacity]) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 on Windows");
    DecodeLangBytes(FindLangBytes(document, id), language, reinterpret_cast<char16_t*>(text), kLangTextCapacity);
}
