// Brightfold: the delay line of object parameters, the stack's matrices, the quads,
// outlines and corner points it writes, composing an input object, and the quad storage
// when the Object input comes and goes.
#include "nodes/object/brightfoldnode.h"
#include "tests/nodes/object/objecttestsupport.h"
#include "util/colour.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace objtest;

namespace {

class BrightfoldTest : public ::testing::Test {
protected:
    void SetUp() override { m_Node = Make<CBrightfoldNode>(CBrightfoldNode::GetNodeInfo()); }
    void SetCount(int n)
    {
        auto* port = In<CPortInt>(m_Node.get(), "NumObjects");
        port->m_Value = n;
        port->m_Changed = true;
    }
    void SetVector(const char* name, float x, float y, float z)
    {
        auto* port = In<CPortVector>(m_Node.get(), name);
        port->m_Value[0] = x;
        port->m_Value[1] = y;
        port->m_Value[2] = z;
    }
    void SetColor(const char* name, float r, float g, float b, float a)
    {
        auto* port = In<CPortColor>(m_Node.get(), name);
        port->m_Value[0] = r;
        port->m_Value[1] = g;
        port->m_Value[2] = b;
        port->m_Value[3] = a;
    }
    const CBrightfoldItem& Item(int i)
    {
        auto it = m_Node->m_Items.begin();
        std::advance(it, i);
        return *it;
    }
    // Position of the item's local point (x, y, 0).
    CVector3 At(int i, float x, float y)
    {
        float p[3];
        TransformPoint(Item(i).m_Matrix, x, y, 0, p);
        return {p[0], p[1], p[2]};
    }

    std::unique_ptr<CBrightfoldNode> m_Node;
    CStepper m_Stepper;
};

} // namespace

TEST_F(BrightfoldTest, TheStackIsCentredOnMinusHalfTheDelta)
{
    SetCount(4);
    m_Stepper.Run(m_Node.get(), 1);
    ASSERT_EQ(m_Node->m_Items.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(At(i, 0, 0).y, float(i) - 2.0f) << i;

    // One object: recycled every update, at -delta / 2, turned once by ObjectCAxisRot.
    SetCount(1);
    In<CPortFloat>(m_Node.get(), "ObjectYDelta")->m_Value = 3.0f;
    SetVector("ObjectCAxisRot", 0, 0, 90);
    SetVector("CenterAxisDist", 1, 0, 0);
    m_Stepper.Run(m_Node.get(), 1);
    ASSERT_EQ(m_Node->m_Items.size(), 1u);
    const CVector3 p = At(0, 0, 0);
    // (1, -1.5, 0) turned by 90 degrees about z.
    EXPECT_NEAR(p.x, 1.5f, 1e-5f);
    EXPECT_NEAR(p.y, 1.0f, 1e-5f);
}

TEST_F(BrightfoldTest, AChangeTravelsAlongTheStackOneObjectPerUpdate)
{
    SetCount(3);
    m_Stepper.Run(m_Node.get(), 2);
    SetVector("ObjectRot", 0, 0, 90);
    for (int u = 1; u <= 3; ++u) {
        m_Stepper.Run(m_Node.get(), 1);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Item(i).m_Rot[2], i < u ? 90.0f : 0.0f) << u << " " << i;
    }
    // More objects: default items at the back, next in line for the current values.
    SetCount(5);
    m_Stepper.Step(m_Node.get());
    EXPECT_EQ(Item(0).m_Rot[2], 90.0f); // the recycled back item
    EXPECT_EQ(Item(4).m_Rot[2], 0.0f);
    EXPECT_EQ(Item(4).m_Scale[0], 1.0f);
    EXPECT_EQ(Item(4).m_OutlineColor[3], 0.0f);
    m_Stepper.EndStep(m_Node.get());
    // Fewer: the oldest go.
    SetVector("ObjectRot", 0, 0, 45);
    SetCount(2);
    m_Stepper.Run(m_Node.get(), 1);
    ASSERT_EQ(m_Node->m_Items.size(), 2u);
    EXPECT_EQ(Item(0).m_Rot[2], 45.0f);
    EXPECT_EQ(Item(1).m_Rot[2], 90.0f);
}

TEST_F(BrightfoldTest, QuadsOutlinesAndPointsAtTheCorners)
{
    auto effect = Make<CEffectNode>(EffectInfo());
    m_Stepper.nodes = {effect.get()};
    SetCount(2);
    SetColor("ObjectCol", 1, 0.5f, 0, 1);
    m_Stepper.Run(m_Node.get(), 1);
    ASSERT_EQ(m_Node->m_Quads.m_QuadCount, 2);
    // Item 0 at y = -1: corners (-0.5, -0.5), (-0.5, -1.5), (0.5, -0.5), (0.5, -1.5).
    const SVertexPNTBTC* v = m_Node->m_Quads.m_Vertices.m_pItems;
    const float expected[4][4] = {
        {-0.5f, -0.5f, 0, 0}, {-0.5f, -1.5f, 1, 0}, {0.5f, -0.5f, 0, 1}, {0.5f, -1.5f, 1, 1}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(v[k].x, expected[k][0]) << k;
        EXPECT_FLOAT_EQ(v[k].y, expected[k][1]) << k;
        EXPECT_EQ(v[k].u, expected[k][2]);
        EXPECT_EQ(v[k].v, expected[k][3]);
        uint32_t c;
        std::memcpy(&c, &v[k].r, 4);
        EXPECT_EQ(c, ColorToPacked(1, 0.5f, 0, 1));
        EXPECT_EQ(v[k].nx + v[k].ny + v[k].nz + v[k].tx + v[k].by, 0.0f);
    }
    // Nothing of outlines or points while their colours were never set.
    EXPECT_FALSE(m_Node->m_OutlinesEnabled);
    EXPECT_FALSE(m_Node->m_PointsEnabled);

    ASSERT_TRUE(m_Node->Connect("OutlineEffect", effect.get(), "Effect"));
    ASSERT_TRUE(m_Node->Connect("PointEffect", effect.get(), "Effect"));
    SetColor("OutlineCol", 0, 0, 1, 1);
    SetColor("PointCol", 1, 0, 0, 1);
    SetVector("PointSize", 2, 4, 6);
    In<CPortInt>(m_Node.get(), "PrimType")->m_Value = 2;
    m_Stepper.Run(m_Node.get(), 1);
    EXPECT_TRUE(m_Node->m_OutlinesEnabled);
    ASSERT_EQ(m_Node->m_Lines.m_LineCount, 8);
    // A-B, B-C, C-D, D-A of item 0 (now recycled to the front with the new colours).
    const SLinePoint* line = m_Node->m_Lines.m_Points.m_pItems;
    EXPECT_FLOAT_EQ(line[0].y, -0.5f);
    EXPECT_FLOAT_EQ(line[1].y, -1.5f);
    EXPECT_FLOAT_EQ(line[3].x, 0.5f);
    EXPECT_EQ(line[0].color, ColorToPacked(0, 0, 1, 1));
    const SSizedPoint* points = m_Node->m_Points.SizedPoints();
    EXPECT_FLOAT_EQ(points[2].x, 0.5f);
    EXPECT_FLOAT_EQ(points[2].y, -1.5f);
    EXPECT_EQ(points[0].color, ColorToPacked(1, 0, 0, 1));
    EXPECT_EQ(points[0].sx, 1.0f);
    EXPECT_EQ(points[0].sy, 2.0f);
    EXPECT_EQ(points[0].sz, 3.0f);

    // Mode 0: 16-byte records without size.
    In<CPortInt>(m_Node.get(), "PrimType")->m_Value = 0;
    In<CPortInt>(m_Node.get(), "PrimType")->m_Changed = true;
    m_Stepper.Run(m_Node.get(), 1);
    SLinePoint record;
    std::memcpy(&record, m_Node->m_Points.m_PointData.m_pItems + 16 * 3, 16);
    EXPECT_FLOAT_EQ(record.x, 0.5f);
    EXPECT_FLOAT_EQ(record.y, -0.5f);

    // Queued: quads with Effect? not connected, so only lines and points.
    CRenderQueue queue;
    queue.Reset();
    m_Node->AddToRenderQueue(&queue, queue.GetRootList(), nullptr);
    EXPECT_EQ(queue.GetRootItem()->m_Children.Count(), 2);
    // Outlines stay on once set: back to zero fades the items' outline colours.
    SetColor("OutlineCol", 0, 0, 0, 0);
    m_Stepper.Run(m_Node.get(), 1);
    EXPECT_TRUE(m_Node->m_OutlinesEnabled);
}

TEST_F(BrightfoldTest, AnInputObjectIsPlacedAtEveryItemAndTheQuadsAreSizedWhenItGoes)
{
    auto leaf = Make<CLeafNode>(LeafInfo());
    m_Stepper.nodes = {leaf.get()};
    ASSERT_TRUE(m_Node->Connect("Object", leaf.get(), "Object"));
    SetCount(50);
    SetColor("ObjectCol", 0.5f, 1, 1, 1);
    m_Stepper.Run(m_Node.get(), 1);
    EXPECT_EQ(m_Node->m_Quads.m_QuadCount, 0); // not sized while an object is connected

    CRenderQueue queue;
    queue.Reset();
    CRenderItem* root = queue.GetRootItem();
    for (float& c : root->m_Color)
        c = 0.5f;
    m_Node->AddToRenderQueue(&queue, queue.GetRootList(), nullptr);
    EXPECT_EQ(leaf->m_Calls, 1);
    ASSERT_EQ(root->m_Children.Count(), 50);
    const CRenderItem* first = root->m_Children.First();
    EXPECT_FLOAT_EQ(first->m_Color[0], 0.25f);
    EXPECT_FLOAT_EQ(first->m_Color[1], 0.5f);
    EXPECT_FLOAT_EQ(first->m_Matrix[13], Item(0).m_Matrix[13]);

    // The object goes: the quads are sized before any is written (the sanitizers watch
    // the storage), with buffers made for them.
    In<CPort>(m_Node.get(), "Object")->DisconnectAll();
    m_Stepper.Run(m_Node.get(), 2);
    EXPECT_EQ(m_Node->m_Quads.m_QuadCount, 50);
    EXPECT_TRUE(m_Node->m_QuadBuffers);
    EXPECT_FLOAT_EQ(m_Node->m_Quads.m_Vertices[4 * 49].y, Item(49).m_Matrix[13] + 0.5f);
}

TEST_F(BrightfoldTest, APointObjectIsPlacedAtEveryCornerInTheObjectModes)
{
    auto leaf = Make<CLeafNode>(LeafInfo());
    auto effect = Make<CEffectNode>(EffectInfo());
    m_Stepper.nodes = {leaf.get(), effect.get()};
    ASSERT_TRUE(m_Node->Connect("PointObject", leaf.get(), "Object"));
    ASSERT_TRUE(m_Node->Connect("PointEffect", effect.get(), "Effect")); // ignored here
    SetCount(2);
    SetColor("PointCol", 0, 1, 0, 1);
    SetVector("PointSize", 2, 2, 2);
    struct Case {
        int mode;
        int placed; // records below the root
    };
    for (const Case& c : {Case{4, 8}, Case{2, 8}, Case{0, 0}, Case{1, 0}}) {
        SCOPED_TRACE(c.mode);
        auto* prim = In<CPortInt>(m_Node.get(), "PrimType");
        prim->m_Value = c.mode;
        prim->m_Changed = true;
        m_Stepper.Run(m_Node.get(), 1);
        CRenderQueue queue;
        queue.Reset();
        for (float& v : queue.GetRootItem()->m_Color)
            v = 1.0f;
        m_Node->AddToRenderQueue(&queue, queue.GetRootList(), nullptr);
        int placed = 0;
        for (CRenderItem* item : queue.GetRootItem()->m_Children) {
            if (item->m_pObject)
                continue; // a drawing record of another batch
            ++placed;
            ASSERT_EQ(item->m_Children.Count(), 1);
            EXPECT_EQ(item->m_Children.First()->m_pObject, static_cast<CPDObject*>(leaf.get()));
            EXPECT_FLOAT_EQ(item->m_Matrix[0], 1.0f); // half the point size
            EXPECT_FLOAT_EQ(item->m_Color[1], 1.0f);
            EXPECT_FLOAT_EQ(item->m_Color[0], 0.0f);
        }
        EXPECT_EQ(placed, c.placed);
    }
}
