// Arbitrary bytes read as a language table, the way both programs read their language resource in
// place, then texts looked up by id and decoded as either language into buffers of any size: a found
// text lies inside the table, a damaged table finds nothing, and a decoded text is terminated inside
// its buffer, has one unit per byte, and is empty whenever it failed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "product/LangText.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

void CheckDecode(LangBytes text, LangIndex language, int capacity) {
    // One spare unit past the capacity, to catch a write beyond it.
    std::vector<char16_t> out(static_cast<size_t>(capacity) + 1, u'#');
    bool ok = DecodeLangBytes(text.bytes, text.length, language, out.data(), capacity);
    Check(out[static_cast<size_t>(capacity)] == u'#', "nothing written past the capacity");
    size_t length = 0;
    while (length < static_cast<size_t>(capacity) && out[length] != 0)
        ++length;
    Check(length < static_cast<size_t>(capacity), "terminated inside the buffer");
    if (!ok) {
        Check(length == 0, "a failed text is empty");
        return;
    }
    Check(length == text.length, "one unit per byte");
    for (size_t i = 0; i < length; ++i) {
        unsigned char byte = static_cast<unsigned char>(text.bytes[i]);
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
    // A buffer of its own size exactly, so that AddressSanitizer sees a read past the table's end.
    const std::vector<uint8_t> bytes = input.ConsumeRemainingBytes<uint8_t>();
    const LangTable table{bytes.data(), bytes.size()};
    const bool whole = IsLangTable(table);

    // The ids the wizard and the uninstaller ask for, and the fuzzer's own.
    const int32_t shipped[] = {1, 10, 101, 260, 352, 362, 401, 553, 600, 601, 630, 662};
    for (int32_t id : shipped)
        ids.push_back(id);
    for (int32_t id : ids) {
        const LangBytes text = FindLangBytes(table, id);
        Check(text.bytes != nullptr, "a lookup always gives a text");
        if (text.length > 0) {
            Check(whole, "a damaged table finds nothing");
            const uint8_t* start = reinterpret_cast<const uint8_t*>(text.bytes);
            Check(start >= bytes.data() && text.length <= static_cast<size_t>(bytes.data() + bytes.size() - start),
                  "a found text lies inside the table");
        }
        CheckDecode(text, kLangRussian, capacity);
        CheckDecode(text, kLangEnglish, capacity);
        CheckDecode(text, kLangRussian, kLangTextCapacity);
    }
    return 0;
}
