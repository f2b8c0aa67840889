#pragma once
// Globally unique identifiers: random (version 4) 128-bit values from the system's
// generator. Any thread may call.
#include <cstdint>

// The four fields of a GUID as they are written in text: a 32-bit, two 16-bit and
// eight single bytes.
struct sGuid {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};
};

// A new random GUID. Never fails.
sGuid CreateGuid();

// The 16 bytes in text order (Data1 and the 16-bit fields most significant byte
// first, then Data4), the form the system's generator produces.
sGuid GuidFromBytes(const uint8_t bytes[16]);
