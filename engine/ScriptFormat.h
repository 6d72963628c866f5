// The install-script vocabulary and its reading rules, over parsed pugixml documents.
#pragma once
#include <cstdint>

#include <pugixml.hpp>

#include "engine/XmlText.h"

// "copy_file" is CopyPayload: <windows.h> makes CopyFile a macro, which would rename the enumerator in
// the files that include it and not in the others.
enum class Operation { None, CreateDir, BackDir, CopyPayload, DeleteReg, WriteReg, CreateLink };
enum class BaseFolder { Other, ProgramFiles, ApplicationData, WindowsDir, InstallPath };

// Whole-value comparison, ignoring the case of ASCII letters only. A null value matches nothing.
bool KeywordEquals(const char* value, const char* keyword);

// Decimal numbers read like strtol/strtoul base 10 on a 32-bit system: leading white space,
// optional sign, digits up to the first non-digit, clamped on overflow; no digits reads as 0.
int32_t ReadSigned(const char* text);
uint32_t ReadUnsigned(const char* text);


// The item's operation keyword ("create_dir", ...); None when missing or unknown.
Operation ItemOperation(pugi::xml_node item);

// The RCDATA id of a copy_file item: the low 16 bits of resource_id, 0 when absent.
uint16_t ItemPayloadId(pugi::xml_node item);

// List/operations/total, 0 when absent.
int32_t DeclaredTotal(const pugi::xml_document& script);

// List/install_path, or an empty node.
pugi::xml_node InstallPathNode(const pugi::xml_document& script);
BaseFolder InstallPathType(pugi::xml_node installPath);
bool InstallPathChanged(pugi::xml_node installPath);

// List/Items, or an empty node. Every child the parser kept is an item.
pugi::xml_node ScriptItems(const pugi::xml_document& script);

// True when a REG_TEXT value is the placeholder for the current folder.
bool IsInstallPathPlaceholder(const char* value);

// Visits the items a run executes: the first `total` children of Items in document order, none
// when total is 0 or negative; later items are passed over, neither run nor counted. The walk
// ends early when visit returns false (a failed item or a stop request), and then returns false.
template <class Visit> bool ForEachExecutedItem(pugi::xml_node items, int32_t total, Visit visit) {
    int32_t index = 0;
    for (pugi::xml_node item = items.first_child(); item && index < total; item = item.next_sibling(), ++index) {
        if (!visit(item))
            return false;
    }
    return true;
}
