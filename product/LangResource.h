// The language tables as both programs carry them: RCDATA 30 + the language's index.
#pragma once
#include <windows.h>

#include "product/LangText.h"

// Points table at the language's table in module's resources, where it stays for the module's
// life; false when it is missing or damaged.
bool LoadLangTable(HMODULE module, LangIndex language, LangTable& table);
// The text id of table, which is in language, decoded; "" when there is none or it does not fit.
void LookUpLangText(const LangTable& table, LangIndex language, int32_t id, wchar_t (&text)[kLangTextCapacity]);
