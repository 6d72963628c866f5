// Arbitrary bytes read as a language file, the way the installer parses its language resource,
// then texts looked up by id and decoded as either language into buffers of any size: a decoded
// text is terminated inside its buffer, has one unit per byte, and is empty whenever it failed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>
#include <pugixml.hpp>

#include "product/LangText.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

void CheckDecode(const char* bytes, LangIndex language, int capacity) {
    // One spare unit past the capacity, to catch a write beyond it.
    std::vector<char16_t> out(static_cast<size_t>(capacity) + 1, u'#');
    bool ok = DecodeLangBytes(bytes, language, out.data(), capacity);
    Check(out[static_cast<size_t>(capacity)] == u'#', "nothing written past the capacity");
    size_t length = 0;
    while (length < static_cast<size_t>(capacity) && out[length] != 0)
        ++length;
    Check(length < static_cast<size_t>(capacity), "terminated inside the buffer");
    if (!ok) {
        Check(length == 0, "a failed text is empty");
        return;
    }
    Check(length == std::strlen(bytes), "one unit per byte");
    for (size_t i = 0; i < length; ++i) {
        unsigned char byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80)
            Check(out[i] == byte, "ASCII stays ASCII");
        else
            Check(language == kLangRussian && out[i] >= 0x80, "only Windows-1251 has high bytes");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const int capacity = input.ConsumeIntegralInRange<int>(1, kLangTextCapacity);
    const int lookups = input.ConsumeIntegralInRange<int>(0, 8);
    std::vector<int32_t> ids;
    for (int i = 0; i < lookups; ++i)
        ids.push_back(input.ConsumeIntegral<int32_t>());
    std::vector<uint8_t> bytes = input.ConsumeRemainingBytes<uint8_t>();

    // Parsed like the resource: a private copy, default options, the encoding detected.
    pugi::xml_document document;
    std::unique_ptr<char[]> copy(new char[bytes.size() + 1]);
    if (!bytes.empty())
        std::memcpy(copy.get(), bytes.data(), bytes.size());
    document.load_buffer(copy.get(), bytes.size(), pugi::parse_default, pugi::encoding_auto);

    // The ids the wizard asks for, and the fuzzer's own.
    const int32_t shipped[] = {1, 10, 101, 260, 352, 362, 401, 553};
    for (int32_t id : shipped)
        ids.push_back(id);
    for (int32_t id : ids) {
        const char* text = FindLangBytes(document, id);
        Check(text != nullptr, "a lookup always gives a text");
        CheckDecode(text, kLangRussian, capacity);
        CheckDecode(text, kLangEnglish, capacity);
        CheckDecode(text, kLangRussian, kLangTextCapacity);
    }
    return 0;
}
