// The rule for the folders an installation may use, which the wizard applies to the folder the user
// chooses and the uninstaller to every path the journal names: a folder one program accepts, the
// other can always remove. Pure text work.
#pragma once
#include <string_view>

// A full drive path "X:\a\b" with at least one component: no empty, "." or ".." component, none
// that ends in a dot or a blank, no "/", control character or character a Windows name cannot
// hold. One trailing backslash is allowed. Only ASCII is judged: every other unit (UTF-8 bytes,
// UTF-16 units) is taken as part of a name.
bool IsPlainDrivePath(std::string_view path);
bool IsPlainDrivePath(std::wstring_view path);
