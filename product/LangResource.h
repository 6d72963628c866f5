// The language documents as both programs carry them: RCDATA 30 + the language's index.
#pragma once
#include <windows.h>

#include <pugixml.hpp>

#include "product/LangText.h"

// Parses the document of language from module's resources; false when it is missing or not XML.
bool LoadLangDocument(HMODULE module, LangIndex language, pugi::xml_document& document);
// The text id of document, which is in language, decoded; "" when there is none or it does not fit.
void LookUpLangText(const pugi::xml_document& document, LangIndex language, int32_t id,
                    wchar_t (&text)[kLangTextCapacity]);
