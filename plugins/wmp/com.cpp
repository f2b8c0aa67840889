/*
 * Implements GUID comparison and text form, and the BSTR string. Each BSTR is one malloc'd block
 * holding a 32-bit byte count, then the UTF-16 characters and a zero, and callers hold a pointer
 * to the first character. SysFreeString and SysStringLen step back four bytes from that pointer,
 * so they take only pointers SysAllocString returned, or null.
 */
#include "plugins/wmp/com.h"

#include <cstdlib>
#include <cstring>

bool operator==(const GUID& a, const GUID& b)
{
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof(a.Data4)) == 0;
}

QString GuidToString(const GUID& g)
{
    char text[40];
    // The 38 characters of the braced form plus the terminating zero fit in text.
    std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  unsigned(g.Data1), unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return QString::fromLatin1(text);
}

BSTR SysAllocString(const QString& text)
{
    const uint32_t chars = uint32_t(text.size());
    // For "abc": 4 + (3 + 1) × 2 = 12 bytes, with the prefix holding the byte count 6.
    auto* block =
        static_cast<char*>(std::malloc(sizeof(uint32_t) + (chars + 1) * sizeof(char16_t)));
    if (!block)
        return nullptr;
    const uint32_t bytes = chars * uint32_t(sizeof(char16_t));
    std::memcpy(block, &bytes, sizeof(bytes));
    auto* string = reinterpret_cast<char16_t*>(block + sizeof(uint32_t));
    std::memcpy(string, text.utf16(), chars * sizeof(char16_t));
    string[chars] = 0;
    return string;
}

void SysFreeString(BSTR text)
{
    if (text)
        std::free(reinterpret_cast<char*>(text) - sizeof(uint32_t));
}

uint32_t SysStringLen(BSTR text)
{
    if (!text)
        return 0;
    uint32_t bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<char*>(text) - sizeof(uint32_t), sizeof(bytes));
    return bytes / uint32_t(sizeof(char16_t));
}

QString BstrToQString(BSTR text)
{
    if (!text)
        return QString();
    return QString::fromUtf16(text, int(SysStringLen(text)));
}
