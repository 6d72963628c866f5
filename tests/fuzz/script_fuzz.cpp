// Arbitrary bytes read as an install script, the way the payload store parses a script resource,
// then walked the way the run and the wizard read it: the executed items, every keyword, number
// and text an item carries, and the base-folder rules. The numbers are checked against the
// standard strtol/strtoul semantics of a 32-bit system, which is how the scripts write them.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>

#include <pugixml.hpp>

#include "engine/ScriptFormat.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// strtol on a system whose long has 32 bits: the 64-bit result clamped to the 32-bit range.
int32_t ExpectedSigned(const char* text) {
    errno = 0;
    long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// strtoul on a system whose long has 32 bits: the magnitude clamps to the 32-bit maximum on
// overflow, whatever the sign; otherwise a minus sign negates in the unsigned type.
uint32_t ExpectedUnsigned(const char* text) {
    errno = 0;
    unsigned long long value = std::strtoull(text, nullptr, 10);
    if (errno == ERANGE)
        return UINT32_MAX;
    const char* p = text;
    while (IsSpace(*p))
        ++p;
    const bool negative = *p == '-';
    const unsigned long long magnitude = negative ? 0ull - value : value;
    if (magnitude > UINT32_MAX)
        return UINT32_MAX;
    const uint32_t low = static_cast<uint32_t>(magnitude);
    return negative ? 0u - low : low;
}

void CheckNumbers(const char* text) {
    Check(ReadSigned(text) == ExpectedSigned(text), "ReadSigned differs from a 32-bit strtol");
    Check(ReadUnsigned(text) == ExpectedUnsigned(text), "ReadUnsigned differs from a 32-bit strtoul");
}

void CheckKeyword(const char* value, const char* keyword) {
    Check(KeywordEquals(value, keyword) == (strcasecmp(value, keyword) == 0), "KeywordEquals differs from ASCII");
}

// Everything the executor reads from one item, and the reading rules it relies on.
void ReadItem(pugi::xml_node item) {
    const Operation operation = ItemOperation(item);
    const char* keyword = item.attribute("operation").value();
    Check((operation == Operation::CopyPayload) == (strcasecmp(keyword, "copy_file") == 0), "copy_file keyword");
    Check((operation == Operation::None) ==
              (strcasecmp(keyword, "create_dir") != 0 && strcasecmp(keyword, "back_dir") != 0 &&
               strcasecmp(keyword, "copy_file") != 0 && strcasecmp(keyword, "delete_reg") != 0 &&
               strcasecmp(keyword, "write_reg") != 0 && strcasecmp(keyword, "create_link") != 0),
          "unknown operation");

    const char* resourceId = item.attribute("resource_id").value();
    Check(ItemPayloadId(item) == static_cast<uint16_t>(ExpectedUnsigned(resourceId) & 0xFFFF), "payload id");
    CheckNumbers(resourceId);
    CheckNumbers(item.attribute("icon_id").value());
    const char* value = item.attribute("value").value();
    CheckNumbers(value);
    Check(IsInstallPathPlaceholder(value) == (strcasecmp(value, "$INSTALL_PATH$") == 0), "placeholder");

    CheckKeyword(item.attribute("key").value(), "HKEY_CURRENT_USER");
    const char* type = item.attribute("type").value();
    for (const char* known : {"REG_NAME", "REG_DWORD", "REG_TEXT", "REG_SUBKEY"})
        CheckKeyword(type, known);
    CheckKeyword(item.attribute("replace").value(), "yes");
    CheckKeyword(item.attribute("path").value(), "STARTMENU_USER");
    CheckKeyword(item.attribute("path").value(), "DESKTOP");

    const char* text = ElementText(item);
    Check(text != nullptr, "element text");
    (void)std::strlen(text);
    (void)std::strlen(item.attribute("subkey").value());
    (void)std::strlen(item.attribute("link_name").value());
}

void ReadInstallPath(const pugi::xml_document& script) {
    pugi::xml_node installPath = InstallPathNode(script);
    const BaseFolder type = InstallPathType(installPath);
    const char* typeText = installPath.attribute("type").value();
    const bool known = strcasecmp(typeText, "PROGRAM_FILES") == 0 || strcasecmp(typeText, "APPLICATION_DATA") == 0 ||
                       strcasecmp(typeText, "WINDOWS_DIR") == 0 || strcasecmp(typeText, "INSTALL_PATH") == 0;
    Check((type != BaseFolder::Other) == known, "base-folder type");
    Check(InstallPathChanged(installPath) == (strcasecmp(installPath.attribute("changed").value(), "yes") == 0),
          "changed");
    (void)std::strlen(ElementText(installPath));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An empty resource is never parsed.
    if (size == 0)
        return 0;
    // A private copy of exactly the resource's size, so a read past its end is caught.
    std::unique_ptr<char[]> copy(new char[size]);
    std::memcpy(copy.get(), data, size);
    pugi::xml_document script;
    const pugi::xml_parse_result parsed =
        script.load_buffer(copy.get(), size, pugi::parse_default, pugi::encoding_auto);
    copy.reset();
    // The wizard reads the declared count and the base folder even from a document that failed
    // to parse; the run walks only complete ones, but both must be safe.
    (void)parsed;
    const int32_t total = DeclaredTotal(script);
    CheckNumbers(script.child("List").child("operations").attribute("total").value());
    ReadInstallPath(script);

    pugi::xml_node items = ScriptItems(script);
    size_t children = 0;
    for (pugi::xml_node child = items.first_child(); child; child = child.next_sibling())
        ++children;
    const size_t expected = total <= 0 ? 0 : (static_cast<size_t>(total) < children ? total : children);

    size_t visited = 0;
    Check(ForEachExecutedItem(items, total,
                              [&](pugi::xml_node item) {
                                  ReadItem(item);
                                  ++visited;
                                  return true;
                              }),
          "a walk without failures completes");
    Check(visited == expected, "the walk executes exactly the first total items");

    // A failing item ends the walk at once: nothing after it runs.
    if (expected > 0) {
        const size_t failAt = static_cast<size_t>(data[0]) % expected;
        size_t seen = 0;
        Check(!ForEachExecutedItem(items, total, [&](pugi::xml_node) { return seen++ != failAt; }),
              "a failed item fails the walk");
        Check(seen == failAt + 1, "nothing runs after a failed item");
    }
    return 0;
}
