/*
 * Builds a GUID from 16 bytes read most significant first, so bytes 01 02 03 04 give Data1
 * 0x01020304, and CreateGuid fills those bytes from libuuid's random generator before converting
 * them.
 */
#include "platform/guid.h"

#include <uuid/uuid.h>

sGuid GuidFromBytes(const uint8_t bytes[16])
{
    sGuid guid;
    guid.Data1 = (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
                 (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
    guid.Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    guid.Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i)
        guid.Data4[i] = bytes[8 + i];
    return guid;
}

sGuid CreateGuid()
{
    uuid_t bytes;
    // Random, never time-and-MAC based: the identifier must not reveal the machine.
    uuid_generate_random(bytes);
    return GuidFromBytes(bytes);
}
