// Path texts for the walk by handle; no system calls.
#include "platform/PathWalk.h"

#include "platform/AsciiCase.h"

namespace {

// prefix holds the whole of folder's text, compared without ASCII case, and path continues with a
// separator there (or ends, or folder ends in one).
bool StartsWithFolder(std::wstring_view path, std::wstring_view folder) {
    // Trailing backslashes don't count, so "C:\Data\" matches the same paths as "C:\Data". The
    // size limit keeps the backslash of a drive root such as "C:\".
    while (!folder.empty() && folder.back() == L'\\' && folder.size() > 3)
        folder.remove_suffix(1);
    // An empty folder holds nothing, and the length test keeps path[i] in range below.
    if (folder.empty() || path.size() < folder.size())
        return false;
    for (size_t i = 0; i < folder.size(); ++i) {
        if (FoldAscii(path[i]) != FoldAscii(folder[i]))
            return false;
    }
    // The match must end at a component boundary: with folder "C:\Data", "C:\Data\a" passes but
    // "C:\Database" fails, its unit 7 being "b".
    return path.size() == folder.size() || folder.back() == L'\\' || path[folder.size()] == L'\\';
}

bool IsDrivePath(std::wstring_view path) {
    return path.size() >= 3 && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
           path[1] == L':' && path[2] == L'\\';
}

} // namespace

std::wstring DosFormOfFinalPath(std::wstring_view final) {
    const std::wstring_view unc = L"\\\\?\\UNC\\", plain = L"\\\\?\\";
    // Tested before the plain prefix, which also matches these paths and would leave
    // "UNC\server\share".
    if (final.substr(0, unc.size()) == unc)
        return L"\\\\" + std::wstring(final.substr(unc.size()));
    if (final.substr(0, plain.size()) == plain)
        return std::wstring(final.substr(plain.size()));
    return std::wstring(final);
}

std::wstring WalkAnchor(std::wstring_view path, const std::vector<std::wstring>& anchors) {
    if (!IsDrivePath(path))
        return {};
    std::wstring best(path.substr(0, 3));
    for (const std::wstring& anchor : anchors) {
        std::wstring_view trimmed = anchor;
        while (trimmed.size() > 3 && trimmed.back() == L'\\')
            trimmed.remove_suffix(1);
        // Strictly longer, so the first of two equally long anchors wins and an anchor equal to
        // the drive root changes nothing.
        if (IsDrivePath(trimmed) && trimmed.size() > best.size() && StartsWithFolder(path, trimmed))
            best = std::wstring(trimmed);
    }
    return best;
}

bool ComponentsBelow(std::wstring_view path, std::wstring_view anchor, std::vector<std::wstring>& components) {
    components.clear();
    if (!StartsWithFolder(path, anchor))
        return false;
    // For anchor "C:\Data" and path "C:\Data\a\\b" the rest is "\a\\b"; its empty parts are
    // skipped, leaving "a" and "b".
    std::wstring_view rest = path.substr(anchor.size());
    while (!rest.empty()) {
        size_t slash = rest.find(L'\\');
        std::wstring_view part = rest.substr(0, slash);
        // The last part has no backslash after it. npos + 1 would wrap to 0 and repeat that part
        // forever, so rest is emptied instead.
        rest = slash == std::wstring_view::npos ? std::wstring_view() : rest.substr(slash + 1);
        if (part.empty())
            continue;
        // A ".." could climb back out of anchor although the prefix matched. Components found
        // before it stay in the vector, so callers must not use them after false.
        if (part == L"." || part == L"..")
            return false;
        components.emplace_back(part);
    }
    return true;
}

std::wstring JoinPath(std::wstring_view folder, std::wstring_view name) {
    std::wstring joined(folder);
    if (!joined.empty() && joined.back() != L'\\')
        joined += L'\\';
    joined += name;
    return joined;
}

std::vector<std::wstring> PendingOperationsWithout(const std::vector<std::wstring>& pairs, std::wstring_view folder) {
    std::vector<std::wstring> kept;
    for (size_t i = 0; i < pairs.size(); i += 2) {
        std::wstring_view source = pairs[i];
        const std::wstring_view prefix = L"\\??\\";
        // Stripped only for the comparison; a kept entry goes back with its prefix.
        if (source.substr(0, prefix.size()) == prefix)
            source.remove_prefix(prefix.size());
        // Source and target are dropped together, which keeps the later pairs aligned.
        if (i + 1 < pairs.size() && StartsWithFolder(source, folder))
            continue;
        kept.push_back(pairs[i]);
        if (i + 1 < pairs.size())
            kept.push_back(pairs[i + 1]);
    }
    return kept;
}
