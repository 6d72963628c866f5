// The owner and access-list rule over SDDL text; no system calls.
#include "platform/AdminOnlyRule.h"

#include <cstdint>
#include <cwchar>
#include <string>

namespace {

// The rights that change an object or what lies in it (write, append, extended attributes,
// delete a child, attributes, delete, list, owner, and the generic and maximum rights that hold
// them); reading and running are not among them.
const uint32_t kChangeRights = 0x00000002 | 0x00000004 | 0x00000010 | 0x00000040 | 0x00000100 | 0x00010000 |
                               0x00040000 | 0x00080000 | 0x02000000 | 0x10000000 | 0x40000000;
const uint32_t kAllRights = 0xFFFFFFFF;

const wchar_t kTrustedInstaller[] = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

bool Same(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        wchar_t x = a[i] >= L'a' && a[i] <= L'z' ? a[i] - 32 : a[i];
        wchar_t y = b[i] >= L'a' && b[i] <= L'z' ? b[i] - 32 : b[i];
        if (x != y)
            return false;
    }
    return true;
}

bool IsTrusted(std::wstring_view sid) {
    return Same(sid, L"BA") || Same(sid, L"S-1-5-32-544") || Same(sid, L"SY") || Same(sid, L"S-1-5-18") ||
           Same(sid, kTrustedInstaller);
}

bool IsCreatorOwner(std::wstring_view sid) {
    return Same(sid, L"CO") || Same(sid, L"S-1-3-0");
}

// The rights of an entry: a number ("0x1200a9"), or two-letter names one after another
// ("GRGX"). A name this rule does not know counts as every right.
uint32_t Rights(std::wstring_view text) {
    if (text.empty())
        return 0;
    if (text[0] >= L'0' && text[0] <= L'9') {
        std::wstring copy(text);
        wchar_t* end = nullptr;
        unsigned long value = std::wcstoul(copy.c_str(), &end, 0);
        return end && *end == L'\0' ? static_cast<uint32_t>(value) : kAllRights;
    }
    static const struct {
        const wchar_t* name;
        uint32_t rights;
    } kNames[] = {
        {L"GA", 0x10000000}, {L"GR", 0x80000000}, {L"GW", 0x40000000}, {L"GX", 0x20000000}, {L"RC", 0x00020000},
        {L"SD", 0x00010000}, {L"WD", 0x00040000}, {L"WO", 0x00080000}, {L"FA", 0x001F01FF}, {L"FR", 0x00120089},
        {L"FW", 0x00120116}, {L"FX", 0x001200A0}, {L"CC", 0x00000001}, {L"DC", 0x00000002}, {L"LC", 0x00000004},
        {L"SW", 0x00000008}, {L"RP", 0x00000010}, {L"WP", 0x00000020}, {L"DT", 0x00000040}, {L"LO", 0x00000080},
        {L"CR", 0x00000100},
    };
    if (text.size() % 2 != 0)
        return kAllRights;
    uint32_t rights = 0;
    for (size_t i = 0; i < text.size(); i += 2) {
        bool known = false;
        for (const auto& name : kNames) {
            if (Same(text.substr(i, 2), name.name)) {
                rights |= name.rights;
                known = true;
                break;
            }
        }
        if (!known)
            return kAllRights;
    }
    return rights;
}

// One entry's text between its parentheses: type;flags;rights;object;inherited object;trustee.
bool EntryLetsOthersChange(std::wstring_view entry) {
    std::wstring_view fields[6];
    for (int i = 0; i < 6; ++i) {
        size_t semicolon = entry.find(L';');
        if (i < 5 && semicolon == std::wstring_view::npos)
            return true;
        fields[i] = entry.substr(0, semicolon);
        entry = semicolon == std::wstring_view::npos ? std::wstring_view() : entry.substr(semicolon + 1);
    }
    const std::wstring_view type = fields[0], flags = fields[1], sid = fields[5];
    if (Same(type, L"D") || Same(type, L"OD") || Same(type, L"XD"))
        return false;
    if (!Same(type, L"A"))
        return true;
    if (!(Rights(fields[2]) & kChangeRights) || IsTrusted(sid))
        return false;
    bool inheritOnly = false;
    for (size_t i = 0; i + 1 < flags.size(); i += 2)
        inheritOnly = inheritOnly || Same(flags.substr(i, 2), L"IO");
    return !(inheritOnly && IsCreatorOwner(sid));
}

// The text of section tag ("O:", "D:", ...) up to the next section; empty when absent.
std::wstring_view Section(std::wstring_view sddl, wchar_t tag) {
    size_t start = std::wstring_view::npos;
    int depth = 0;
    for (size_t i = 0; i + 1 < sddl.size(); ++i) {
        if (sddl[i] == L'(')
            ++depth;
        else if (sddl[i] == L')')
            --depth;
        else if (depth == 0 && sddl[i + 1] == L':' &&
                 (sddl[i] == L'O' || sddl[i] == L'G' || sddl[i] == L'D' || sddl[i] == L'S')) {
            if (start != std::wstring_view::npos)
                return sddl.substr(start, i - start);
            if (sddl[i] == tag)
                start = i + 2;
        }
    }
    return start == std::wstring_view::npos ? std::wstring_view() : sddl.substr(start);
}

} // namespace

bool SddlLetsOthersChange(std::wstring_view sddl) {
    const std::wstring_view owner = Section(sddl, L'O'), dacl = Section(sddl, L'D');
    if (!IsTrusted(owner) || dacl.empty())
        return true;
    size_t open = dacl.find(L'(');
    // Before the entries: the list's flags (P, AI, AR), or NO_ACCESS_CONTROL for a missing list.
    if (dacl.substr(0, open).find(L"NO_ACCESS_CONTROL") != std::wstring_view::npos)
        return true;
    while (open != std::wstring_view::npos) {
        size_t close = dacl.find(L')', open);
        if (close == std::wstring_view::npos)
            return true;
        if (EntryLetsOthersChange(dacl.substr(open + 1, close - open - 1)))
            return true;
        open = dacl.find(L'(', close);
        if (open != std::wstring_view::npos &&
            dacl.substr(close + 1, open - close - 1).find_first_not_of(L' ') != std::wstring_view::npos)
            return true;
    }
    return false;
}
