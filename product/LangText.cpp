// Language texts: lookup in the table the build made and decoding of the file's own bytes.
#include "product/LangText.h"

#include <cstring>

namespace {

// Windows-1251 bytes 0x80 to 0xFF as UTF-16; 0 marks 0x98, the one byte the code page leaves
// undefined.
const char16_t kCp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// The table's first four bytes.
const unsigned char kSignature[4] = {'G', 'L', 'T', '1'};

// Walks the whole table, so a damaged one is known before any of its items is trusted.
bool WalkTable(LangTable table, int32_t id, LangBytes* found) {
    const unsigned char* p = table.bytes;
    if (!p || table.size < sizeof kSignature || std::memcmp(p, kSignature, sizeof kSignature) != 0)
        return false;
    size_t at = sizeof kSignature;
    bool matched = false;
    // A table of the signature alone passes with no items. Past it, at never exceeds table.size,
    // so the subtractions below cannot wrap, and the loop ends well only when the last item stops
    // exactly at the end.
    while (at < table.size) {
        if (table.size - at < 4)
            return false;
        // The bytes widen to int before the shift, so an id is never negative: 0x2C 0x01 reads as
        // 300.
        const int32_t itemId = p[at] | p[at + 1] << 8;
        const size_t length = static_cast<size_t>(p[at + 2] | p[at + 3] << 8);
        at += 4;
        if (table.size - at < length)
            return false;
        // The first match is kept, but the walk goes on, since damage in a later item must still
        // fail the whole table.
        if (!matched && itemId == id && found) {
            *found = LangBytes{reinterpret_cast<const char*>(p + at), length};
            matched = true;
        }
        at += length;
    }
    return true;
}

} // namespace

bool IsLangTable(LangTable table) {
    // No stored id can be -1, and without found nothing is matched: only the structure is checked.
    return WalkTable(table, -1, nullptr);
}

LangBytes FindLangBytes(LangTable table, int32_t id) {
    LangBytes found{"", 0};
    // found may already point at an item when damage turns up behind it, so a failed walk returns
    // a fresh empty result.
    if (!WalkTable(table, id, &found))
        return LangBytes{"", 0};
    return found;
}

bool DecodeLangBytes(const char* bytes, size_t length, LangIndex language, char16_t* out, int capacity) {
    if (!out || capacity <= 0)
        return false;
    if (!bytes)
        length = 0;
    // Equality fails too, as the terminator needs a unit: a capacity of 1500 takes 1499 bytes at
    // most.
    if (length >= static_cast<size_t>(capacity)) {
        out[0] = u'\0';
        return false;
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < length; ++i) {
        char16_t unit = p[i];
        // Each byte gives one unit: Russian 0xC0 takes entry 0x40, which is 0x0410. In any other
        // language a high byte becomes 0 and is refused below.
        if (p[i] >= 0x80)
            unit = language == kLangRussian ? kCp1251High[p[i] - 0x80] : 0;
        if (unit == 0) {
            // Units already written are cut off here, so no partly decoded text is left to show.
            out[0] = u'\0';
            return false;
        }
        out[i] = unit;
    }
    out[length] = u'\0';
    return true;
}
