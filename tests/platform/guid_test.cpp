/*
 * Checks sGuid from both sources: GuidFromBytes must read the first eight bytes big-endian into
 * Data1, Data2 and Data3 and copy the last eight into Data4 unchanged, and CreateGuid must give
 * version-4, standard-variant values that differ from each other.
 */
#include "platform/guid.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(GuidTest, BytesMapToTheFieldsInTextOrder)
{
    const uint8_t bytes[16] = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0,
                               0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    const sGuid guid = GuidFromBytes(bytes);
    EXPECT_EQ(guid.Data1, 0x12345678u);
    EXPECT_EQ(guid.Data2, 0x9abc);
    EXPECT_EQ(guid.Data3, 0xdef0);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(guid.Data4[i], bytes[8 + i]) << i;
}

TEST(GuidTest, NewGuidsAreRandomAndDistinct)
{
    const sGuid a = CreateGuid();
    const sGuid b = CreateGuid();
    for (const sGuid& guid : {a, b}) {
        EXPECT_EQ(guid.Data3 >> 12, 4);        // version 4: random
        // The top two bits of Data4[0] must be binary 10, so masking with 0xC0 leaves 0x80.
        EXPECT_EQ(guid.Data4[0] & 0xC0, 0x80); // the standard variant
    }
    EXPECT_NE(std::memcmp(&a, &b, sizeof(sGuid)), 0);
}

} // namespace
