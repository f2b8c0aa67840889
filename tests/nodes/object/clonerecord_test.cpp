// The clone record itself as its arrays hold it: 80 bytes, and growth gives only the new
// records the colour (0, 0, 0, 1), leaving every record copied from the old block as it was.
#include "nodes/object/clonerecord.h"
#include "util/podarray.h"

#include <gtest/gtest.h>

TEST(CloneRecord, GrowthColoursOnlyTheNewRecords)
{
    EXPECT_EQ(sizeof(CCloneRecord), 80u);
    EXPECT_EQ(CCloneRecord().m_Color[3], 1.0f);

    CPodArray<CCloneRecord> records;
    records.SetCapacity(2);
    for (int i = 0; i < 2; ++i) {
        for (int k = 0; k < 16; ++k)
            records[i].m_Matrix[k] = float(i * 16 + k);
        for (int c = 0; c < 4; ++c)
            records[i].m_Color[c] = 0.25f * float(c + i);
    }
    records.m_Count = 1; // the second record is allocated but not in use: it is kept too
    records.SetCapacity(5);
    ASSERT_EQ(records.m_Capacity, 5);
    EXPECT_EQ(records.m_Count, 1);
    for (int i = 0; i < 2; ++i) {
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(records[i].m_Matrix[k], float(i * 16 + k)) << i << " " << k;
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(records[i].m_Color[c], 0.25f * float(c + i)) << i << " " << c;
    }
    for (int i = 2; i < 5; ++i) {
        EXPECT_EQ(records[i].m_Color[0], 0.0f) << i;
        EXPECT_EQ(records[i].m_Color[1], 0.0f) << i;
        EXPECT_EQ(records[i].m_Color[2], 0.0f) << i;
        EXPECT_EQ(records[i].m_Color[3], 1.0f) << i;
    }
}
