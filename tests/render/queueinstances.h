#pragma once
// Two instance records with distinct matrices and colours, and the check that an
// object queued below them hung exactly one drawing record under each.
#include "nodes/pdeffect.h"
#include "render/renderqueue.h"

#include <gtest/gtest.h>

#include <cstring>

// An effect that is only a grouping key here.
class CKeyEffect : public CPDEffect {
public:
    uintptr_t Begin() override { return 0; }
    void BeginPass(uintptr_t) override {}
    uintptr_t NextPass(uintptr_t) override { return 0; }
    void EndPass(uintptr_t) override {}
    void End() override {}
    void SetColor(const float*) override {}
    void SetTransform(int, const float*) override {}
    void Commit(CRender*) override {}
};

struct SQueueInstances {
    SQueueInstances()
    {
        queue.Reset();
        for (int i = 0; i < 2; ++i) {
            CRenderItem* item = queue.AllocItem();
            item->m_Matrix[12] = 3.0f + float(i); // translation x
            item->m_Matrix[5] = 2.0f * float(i + 1);
            for (int c = 0; c < 4; ++c)
                item->m_Color[c] = 0.1f * float(c + 1) + float(i);
            instances.Append(item);
        }
    }

    // One record below every instance: the instance's matrix and colour, the object,
    // effect and camera, nothing else; the instance list itself is untouched.
    void ExpectOneRecordEach(const CPDObject* object, const CPDEffect* effect,
                             const CCamera* camera) const
    {
        ASSERT_EQ(instances.Count(), 2);
        for (CRenderItem* instance : instances) {
            ASSERT_EQ(instance->m_Children.Count(), 1);
            const CRenderItem* item = instance->m_Children.First();
            EXPECT_EQ(std::memcmp(item->m_Matrix, instance->m_Matrix, sizeof(item->m_Matrix)), 0);
            EXPECT_EQ(std::memcmp(item->m_Color, instance->m_Color, sizeof(item->m_Color)), 0);
            EXPECT_EQ(item->m_pObject, object);
            EXPECT_EQ(item->m_pEffect, effect);
            EXPECT_EQ(item->m_pCamera, camera);
            EXPECT_EQ(item->m_pRender, nullptr);
            EXPECT_EQ(item->m_pMesh, nullptr);
            EXPECT_TRUE(item->m_Children.IsEmpty());
        }
    }

    int RecordsQueued() const
    {
        int n = 0;
        for (CRenderItem* instance : instances)
            n += instance->m_Children.Count();
        return n;
    }

    CRenderQueue queue;
    CRenderItemList instances;
};
