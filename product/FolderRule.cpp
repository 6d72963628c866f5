// The folder rule both programs share.
#include "product/FolderRule.h"

#include <type_traits>

namespace {

template <typename Char> bool IsPlain(std::basic_string_view<Char> path) {
    if (path.size() > 3 && path.back() == '\\')
        path.remove_suffix(1);
    if (path.size() < 4 || !((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) ||
        path[1] != ':' || path[2] != '\\')
        return false;
    const std::basic_string_view<Char> rest = path.substr(3);
    const std::string_view refused = "/:*?\"<>|";
    size_t start = 0;
    for (size_t i = 0; i <= rest.size(); ++i) {
        if (i < rest.size() && rest[i] != '\\') {
            const auto c = static_cast<std::make_unsigned_t<Char>>(rest[i]);
            if (c < 0x20 || c == 0x7F || (c < 0x80 && refused.find(static_cast<char>(c)) != std::string_view::npos))
                return false;
            continue;
        }
        const std::basic_string_view<Char> name = rest.substr(start, i - start);
        // "." and ".." end in a dot too. Windows drops a name's trailing dots and blanks, so
        // "Windows." would name the Windows folder while comparing unlike it.
        if (name.empty() || name.back() == '.' || name.back() == ' ')
            return false;
        start = i + 1;
    }
    return true;
}

} // namespace

bool IsPlainDrivePath(std::string_view path) {
    return IsPlain(path);
}

bool IsPlainDrivePath(std::wstring_view path) {
    return IsPlain(path);
}
