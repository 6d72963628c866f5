// The text side of walking a path by handle: where a walk starts, the folders it passes, and the
// final path the system reports for a handle in the form the walk compares.
#pragma once
#include <string>
#include <string_view>
#include <vector>

// "\\?\C:\a" -> "C:\a", "\\?\UNC\server\share" -> "\\server\share"; other texts unchanged.
std::wstring DosFormOfFinalPath(std::wstring_view final);

// The folder a walk to path starts from: the longest of anchors that holds path (or is path),
// else path's drive root ("C:\"). Empty when path is not a full drive path. Anchors are folders
// the system names (the shell's Desktop, for one), taken as they are even where they are links.
std::wstring WalkAnchor(std::wstring_view path, const std::vector<std::wstring>& anchors);

// The components of path below anchor, in order; empty components (a trailing or doubled
// backslash) are dropped. False when path does not lie in anchor or a component is "." or "..".
bool ComponentsBelow(std::wstring_view path, std::wstring_view anchor, std::vector<std::wstring>& components);

// folder, a backslash unless it ends with one, then name.
std::wstring JoinPath(std::wstring_view folder, std::wstring_view name);

// The system's list of renames and deletes at the next restart (pairs of source and target, the
// target empty for a delete; "\??\" before each path) without the pairs whose source is folder
// or lies in it. An odd last entry is kept as it is.
std::vector<std::wstring> PendingOperationsWithout(const std::vector<std::wstring>& pairs, std::wstring_view folder);
