// Reading install scripts: keywords, numbers and texts as the scripts write them, over a parsed document.
#include "engine/ScriptFormat.h"

namespace {

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The C locale's isspace; the library one would depend on the process locale and on sign extension.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The shared front end of strtol and strtoul: skips white space and a sign, then accumulates the
// magnitude, saturating at limit so that any longer run of digits still reads as "too big".
struct Magnitude {
    bool negative = false;
    bool overflow = false;
    uint32_t value = 0;
};

Magnitude ReadMagnitude(const char* text, uint32_t limit) {
    Magnitude m;
    if (!text)
        return m;
    while (IsSpace(*text))
        ++text;
    if (*text == '+' || *text == '-') {
        m.negative = *text == '-';
        ++text;
    }
    for (; *text >= '0' && *text <= '9'; ++text) {
        const uint32_t digit = static_cast<uint32_t>(*text - '0');
        if (m.overflow || m.value > (limit - digit) / 10) {
            m.overflow = true;
            continue;
        }
        m.value = m.value * 10 + digit;
    }
    return m;
}

const char* Attribute(pugi::xml_node node, const char* name) {
    return node.attribute(name).value();
}

} // namespace

bool KeywordEquals(const char* value, const char* keyword) {
    if (!value || !keyword)
        return false;
    for (; *value && *keyword; ++value, ++keyword) {
        if (AsciiLower(*value) != AsciiLower(*keyword))
            return false;
    }
    return *value == '\0' && *keyword == '\0';
}

int32_t ReadSigned(const char* text) {
    // The magnitude of INT32_MIN is one more than INT32_MAX, so the limit depends on the sign.
    const Magnitude m = ReadMagnitude(text, 2147483648u);
    if (m.negative) {
        if (m.overflow || m.value == 2147483648u)
            return INT32_MIN;
        return -static_cast<int32_t>(m.value);
    }
    if (m.overflow || m.value > 2147483647u)
        return INT32_MAX;
    return static_cast<int32_t>(m.value);
}

uint32_t ReadUnsigned(const char* text) {
    const Magnitude m = ReadMagnitude(text, UINT32_MAX);
    if (m.overflow)
        return UINT32_MAX;
    // strtoul negates in the unsigned type, so "-1" reads as the largest value.
    return m.negative ? 0u - m.value : m.value;
}

Operation ItemOperation(pugi::xml_node item) {
    static const struct {
        const char* keyword;
        Operation operation;
    } kOperations[] = {
        {"create_dir", Operation::CreateDir},  {"back_dir", Operation::BackDir},
        {"copy_file", Operation::CopyPayload}, {"delete_reg", Operation::DeleteReg},
        {"write_reg", Operation::WriteReg},    {"create_link", Operation::CreateLink},
    };
    const char* value = Attribute(item, "operation");
    for (const auto& entry : kOperations) {
        if (KeywordEquals(value, entry.keyword))
            return entry.operation;
    }
    return Operation::None;
}

uint16_t ItemPayloadId(pugi::xml_node item) {
    return static_cast<uint16_t>(ReadUnsigned(Attribute(item, "resource_id")) & 0xFFFFu);
}

int32_t DeclaredTotal(const pugi::xml_document& script) {
    return ReadSigned(Attribute(script.child("List").child("operations"), "total"));
}

pugi::xml_node InstallPathNode(const pugi::xml_document& script) {
    return script.child("List").child("install_path");
}

BaseFolder InstallPathType(pugi::xml_node installPath) {
    const char* type = Attribute(installPath, "type");
    if (KeywordEquals(type, "PROGRAM_FILES"))
        return BaseFolder::ProgramFiles;
    if (KeywordEquals(type, "APPLICATION_DATA"))
        return BaseFolder::ApplicationData;
    if (KeywordEquals(type, "WINDOWS_DIR"))
        return BaseFolder::WindowsDir;
    if (KeywordEquals(type, "INSTALL_PATH"))
        return BaseFolder::InstallPath;
    return BaseFolder::Other;
}

bool InstallPathChanged(pugi::xml_node installPath) {
    return KeywordEquals(Attribute(installPath, "changed"), "yes");
}

pugi::xml_node ScriptItems(const pugi::xml_document& script) {
    return script.child("List").child("Items");
}

bool IsInstallPathPlaceholder(const char* value) {
    return KeywordEquals(value, "$INSTALL_PATH$");
}
