// The composing object nodes (Transform, Clone, DelayedTransform) and the mesh leaves
// (MeshObject, MeshInstancer): the render-queue trees they build, their matrices and
// colours, and the state of the delayed copies step by step.
#include "nodes/object/clonenode.h"
#include "nodes/object/delayedtransformnode.h"
#include "nodes/object/meshinstancernode.h"
#include "nodes/object/meshobjectnode.h"
#include "nodes/object/objectcomposition.h"
#include "nodes/object/transformnode.h"
#include "tests/nodes/object/objecttestsupport.h"
#include "tests/support/fakerender.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

using namespace objtest;

namespace {

// Parent records with distinct matrices and colours, in one instance list.
struct SParents {
    explicit SParents(int n)
    {
        queue.Reset();
        for (int i = 0; i < n; ++i) {
            CRenderItem* item = queue.AllocItem();
            item->m_Matrix[12] = 10.0f * float(i + 1);
            for (int c = 0; c < 4; ++c)
                item->m_Color[c] = 1.0f;
            item->m_Color[0] = 0.5f;
            list.Append(item);
        }
    }
    CRenderQueue queue;
    CRenderItemList list;
};

void ExpectPoint(const float* m, float x, float y, float z, float ex, float ey, float ez)
{
    float p[3];
    TransformPoint(m, x, y, z, p);
    EXPECT_NEAR(p[0], ex, 1e-5f);
    EXPECT_NEAR(p[1], ey, 1e-5f);
    EXPECT_NEAR(p[2], ez, 1e-5f);
}

void SetVector(CNode* node, const char* name, float x, float y, float z)
{
    auto* port = In<CPortVector>(node, name);
    port->m_Value[0] = x;
    port->m_Value[1] = y;
    port->m_Value[2] = z;
}

void SetColor(CNode* node, const char* name, float r, float g, float b, float a)
{
    auto* port = In<CPortColor>(node, name);
    port->m_Value[0] = r;
    port->m_Value[1] = g;
    port->m_Value[2] = b;
    port->m_Value[3] = a;
}

} // namespace

TEST(TransformNode, RotationScaleAndMoveOfTheLocalMatrix)
{
    struct Case {
        float rot[3], scale[3], pos[3];
        float in[3], out[3];
    };
    const Case cases[] = {
        {{90, 0, 0}, {1, 1, 1}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 90, 0}, {1, 1, 1}, {0, 0, 0}, {1, 0, 0}, {0, 0, -1}},
        {{0, 0, 90}, {1, 1, 1}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        {{90, 90, 0}, {1, 1, 1}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, // X first, then Y
        {{0, 0, 90}, {2, 1, 1}, {0, 0, 0}, {1, 0, 0}, {0, 2, 0}},  // scale on own axes
        {{0, 0, 0}, {-1, 0, 3}, {1, 2, 3}, {1, 1, 1}, {0, 2, 6}},  // negative and zero scale
        {{0, 0, 0}, {1, 1, 1}, {5, -6, 7}, {0, 0, 0}, {5, -6, 7}},
    };
    auto node = Make<CTransformNode>(CTransformNode::GetNodeInfo());
    CStepper stepper;
    for (const Case& c : cases) {
        SetVector(node.get(), "Rot", c.rot[0], c.rot[1], c.rot[2]);
        SetVector(node.get(), "Scale", c.scale[0], c.scale[1], c.scale[2]);
        SetVector(node.get(), "Pos", c.pos[0], c.pos[1], c.pos[2]);
        stepper.Run(node.get(), 1);
        ExpectPoint(node->m_Matrix, c.in[0], c.in[1], c.in[2], c.out[0], c.out[1], c.out[2]);
    }
    EXPECT_EQ(Out<CPortObject>(node.get(), "Object")->m_pData, static_cast<CPDObject*>(node.get()));
}

TEST(TransformNode, NParentsTimesKInputsInInputOrder)
{
    auto node = Make<CTransformNode>(CTransformNode::GetNodeInfo());
    auto a = Make<CLeafNode>(LeafInfo());
    auto b = Make<CLeafNode>(LeafInfo());
    auto c = Make<CLeafNode>(LeafInfo());
    // Connected out of order and with gaps: visited Object1, Object3, Object5.
    ASSERT_TRUE(node->Connect("Object5", c.get(), "Object"));
    ASSERT_TRUE(node->Connect("Object1", a.get(), "Object"));
    ASSERT_TRUE(node->Connect("Object3", b.get(), "Object"));
    SetColor(node.get(), "Color", 1, 0, 1, 1);
    SetVector(node.get(), "Pos", 1, 0, 0);
    CStepper stepper;
    stepper.Run(node.get(), 1);

    SParents parents(2);
    CCamera camera;
    node->AddToRenderQueue(&parents.queue, &parents.list, &camera);
    const CPDObject* order[3] = {a.get(), b.get(), c.get()};
    int p = 0;
    for (CRenderItem* parent : parents.list) {
        ASSERT_EQ(parent->m_Children.Count(), 3);
        int k = 0;
        for (CRenderItem* item : parent->m_Children) {
            // The composing record: no object, effect or camera; one leaf below it.
            EXPECT_EQ(item->m_pObject, nullptr);
            EXPECT_EQ(item->m_pEffect, nullptr);
            EXPECT_EQ(item->m_pCamera, nullptr);
            ASSERT_EQ(item->m_Children.Count(), 1);
            const CRenderItem* leaf = item->m_Children.First();
            EXPECT_EQ(leaf->m_pObject, order[k]);
            EXPECT_EQ(leaf->m_pCamera, &camera);
            // local × parent: x moves by 1 then by the parent's 10 (p + 1).
            EXPECT_FLOAT_EQ(item->m_Matrix[12], 1.0f + 10.0f * float(p + 1));
            // parent (0.5, 1, 1, 1) × Color (1, 0, 1, 1)
            EXPECT_FLOAT_EQ(item->m_Color[0], 0.5f);
            EXPECT_FLOAT_EQ(item->m_Color[1], 0.0f);
            EXPECT_FLOAT_EQ(item->m_Color[2], 1.0f);
            EXPECT_FLOAT_EQ(item->m_Color[3], 1.0f);
            ++k;
        }
        ++p;
    }
    EXPECT_EQ(a->m_Calls, 2);
    EXPECT_EQ(a->m_LastListSize, 1);

    // Nothing connected: nothing queued.
    auto lonely = Make<CTransformNode>(CTransformNode::GetNodeInfo());
    CStepper lonelyStepper;
    lonelyStepper.Run(lonely.get(), 1);
    SParents other(2);
    lonely->AddToRenderQueue(&other.queue, &other.list, &camera);
    for (CRenderItem* parent : other.list)
        EXPECT_TRUE(parent->m_Children.IsEmpty());
}

TEST(TransformNode, ChainedTransformsComposeInnerTimesOuter)
{
    auto inner = Make<CTransformNode>(CTransformNode::GetNodeInfo());
    auto outer = Make<CTransformNode>(CTransformNode::GetNodeInfo());
    auto leaf = Make<CLeafNode>(LeafInfo());
    ASSERT_TRUE(inner->Connect("Object1", leaf.get(), "Object"));
    ASSERT_TRUE(outer->Connect("Object2", inner.get(), "Object"));
    SetVector(inner.get(), "Pos", 1, 0, 0);
    SetColor(inner.get(), "Color", 0.5f, 1, 1, 0.5f);
    SetVector(outer.get(), "Rot", 0, 0, 90);
    SetColor(outer.get(), "Color", 1, 0.25f, 1, 1);
    CStepper stepper;
    stepper.Run(outer.get(), 1);

    SParents parents(1);
    outer->AddToRenderQueue(&parents.queue, &parents.list, nullptr);
    const std::vector<const CRenderItem*> leaves = Leaves(parents.list.First());
    ASSERT_EQ(leaves.size(), 1u);
    const CRenderItem* item = leaves[0];
    // The inner move comes first, then the outer turn, then the parent's move by 10:
    // the origin goes to (1, 0, 0), turns to (0, 1, 0) and moves to (10, 1, 0).
    ExpectPoint(item->m_Matrix, 0, 0, 0, 10, 1, 0);
    EXPECT_FLOAT_EQ(item->m_Color[0], 0.5f * 1.0f * 0.5f);
    EXPECT_FLOAT_EQ(item->m_Color[1], 1.0f * 0.25f * 1.0f);
    EXPECT_FLOAT_EQ(item->m_Color[3], 0.5f);
    // Alpha 0 reaches the children.
    SetColor(inner.get(), "Color", 1, 1, 1, 0);
    stepper.Run(outer.get(), 1);
    SParents again(1);
    outer->AddToRenderQueue(&again.queue, &again.list, nullptr);
    EXPECT_EQ(Leaves(again.list.First())[0]->m_Color[3], 0.0f);
}

TEST(MeshObjectNode, OneRecordPerInstanceWithMeshAndEffectOnly)
{
    auto node = Make<CMeshObjectNode>(CMeshObjectNode::GetNodeInfo());
    auto effect = Make<CEffectNode>(EffectInfo());
    auto mesh = Make<CQuadMeshNode>(MeshInfo());
    CStepper stepper;
    stepper.nodes = {effect.get(), mesh.get()};
    CCamera camera;

    // Missing effect, missing mesh: nothing.
    for (int k = 0; k < 2; ++k) {
        node->DisconnectAll();
        if (k == 0)
            ASSERT_TRUE(node->Connect("Mesh", mesh.get(), "Mesh"));
        else
            ASSERT_TRUE(node->Connect("Effect", effect.get(), "Effect"));
        stepper.Run(node.get(), 1);
        SParents parents(2);
        node->AddToRenderQueue(&parents.queue, &parents.list, &camera);
        for (CRenderItem* parent : parents.list)
            EXPECT_TRUE(parent->m_Children.IsEmpty());
    }

    ASSERT_TRUE(node->Connect("Mesh", mesh.get(), "Mesh"));
    stepper.Step(node.get());
    // A newly connected (changed) mesh is rebuilt in this step.
    EXPECT_TRUE(mesh->m_Rebuild);
    stepper.EndStep(node.get());
    mesh->m_Rebuild = false;
    stepper.Step(node.get());
    EXPECT_FALSE(mesh->m_Rebuild) << "an unchanged mesh is not rebuilt";
    stepper.EndStep(node.get());

    SParents parents(2);
    parents.list.First()->m_Color[1] = 0.0f;
    parents.list.First()->m_Color[3] = 0.5f;
    node->AddToRenderQueue(&parents.queue, &parents.list, &camera);
    for (CRenderItem* parent : parents.list) {
        ASSERT_EQ(parent->m_Children.Count(), 1);
        const CRenderItem* item = parent->m_Children.First();
        EXPECT_EQ(item->m_pMesh, static_cast<CPDMesh*>(mesh.get()));
        EXPECT_EQ(item->m_pEffect, static_cast<CPDEffect*>(effect.get()));
        EXPECT_EQ(item->m_pObject, nullptr);
        EXPECT_EQ(item->m_pCamera, &camera);
        EXPECT_EQ(std::memcmp(item->m_Matrix, parent->m_Matrix, sizeof(item->m_Matrix)), 0);
        EXPECT_EQ(std::memcmp(item->m_Color, parent->m_Color, sizeof(item->m_Color)), 0);
    }
}

TEST(MeshInstancerNode, DrawsTheMeshWithTheInstanceCount)
{
    auto node = Make<CMeshInstancerNode>(CMeshInstancerNode::GetNodeInfo());
    auto effect = Make<CEffectNode>(EffectInfo());
    auto mesh = Make<CQuadMeshNode>(MeshInfo());
    auto count = std::unique_ptr<CSourceNode>(NewSource());
    testnodes::CFakeRender render;
    CStepper stepper;
    stepper.nodes = {effect.get(), mesh.get(), count.get()};
    stepper.frame.m_pRender = &render;

    // No effect: nothing queued even with a mesh.
    ASSERT_TRUE(node->Connect("Mesh", mesh.get(), "Mesh"));
    stepper.Run(node.get(), 1);
    SParents none(1);
    node->AddToRenderQueue(&none.queue, &none.list, nullptr);
    EXPECT_TRUE(none.list.First()->m_Children.IsEmpty());

    // Without device buffers the mesh is asked for a rebuild in every step.
    for (int s = 0; s < 2; ++s) {
        stepper.Step(node.get());
        EXPECT_TRUE(mesh->m_Rebuild) << s;
        mesh->m_Rebuild = false;
        stepper.EndStep(node.get());
    }
    mesh->RebuildMesh();
    mesh->MeshRestoreDevice(&render);
    stepper.Step(node.get());
    EXPECT_FALSE(mesh->m_Rebuild);
    stepper.EndStep(node.get());

    ASSERT_TRUE(node->Connect("Effect", effect.get(), "Effect"));
    stepper.Run(node.get(), 1);
    SParents parents(2);
    node->AddToRenderQueue(&parents.queue, &parents.list, nullptr);
    for (CRenderItem* parent : parents.list) {
        ASSERT_EQ(parent->m_Children.Count(), 1);
        EXPECT_EQ(parent->m_Children.First()->m_pObject, static_cast<CPDObject*>(node.get()));
        EXPECT_EQ(parent->m_Children.First()->m_pMesh, nullptr);
    }

    struct Case {
        bool connected;
        int value;
        const char* draw; // "" for none
    };
    const Case cases[] = {
        {false, 1000, "4 4 2 1000"}, {false, 1, "4 4 2 1"},      {true, 7, "4 4 2 7"},
        {true, 0, "4 4 2 1"}, // below the port's minimum: once, not instanced
        {true, -3, "4 4 2 1"},       {true, INT_MIN, "4 4 2 1"}, {true, 1 << 25, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        if (c.connected) {
            ASSERT_TRUE(node->Connect("NumInstances", count.get(), "I"));
            count->m_pI->m_Value = c.value;
        } else {
            In<CPort>(node.get(), "NumInstances")->DisconnectAll();
            In<CPortInt>(node.get(), "NumInstances")->m_Value = c.value;
        }
        stepper.Run(node.get(), 1);
        render.m_Log.m_Draws.clear();
        node->Draw(&render);
        if (*c.draw) {
            ASSERT_EQ(render.m_Log.m_Draws.size(), 1u);
            EXPECT_EQ(render.m_Log.m_Draws[0], c.draw);
        } else {
            EXPECT_TRUE(render.m_Log.m_Draws.empty());
        }
    }
    // No mesh: the item is there, Draw draws nothing.
    In<CPort>(node.get(), "Mesh")->DisconnectAll();
    stepper.Run(node.get(), 1);
    render.m_Log.m_Draws.clear();
    node->Draw(&render);
    EXPECT_TRUE(render.m_Log.m_Draws.empty());
    mesh->MeshInvalidateDevice(&render);
}

TEST(CloneNode, RowsOfCopies)
{
    auto node = Make<CCloneNode>(CCloneNode::GetNodeInfo());
    CStepper stepper;
    // Defaults: 5 copies around Pos at y = -2 .. 2.
    stepper.Run(node.get(), 1);
    ASSERT_EQ(node->m_Records.m_Count, 5);
    for (int i = 0; i < 5; ++i)
        ExpectPoint(node->m_Records[i].m_Matrix, 0, 0, 0, 0, float(i - 2), 0);

    // Center off: the row starts at Pos.
    In<CPortBool>(node.get(), "Center")->m_Value = false;
    SetVector(node.get(), "Pos", 1, 2, 3);
    stepper.Run(node.get(), 1);
    ExpectPoint(node->m_Records[0].m_Matrix, 0, 0, 0, 1, 2, 3);
    ExpectPoint(node->m_Records[4].m_Matrix, 0, 0, 0, 1, 6, 3);

    // One copy with Center: exactly at Pos with the base rotation and scale.
    In<CPortBool>(node.get(), "Center")->m_Value = true;
    In<CPortInt>(node.get(), "NumClones")->m_Value = 1;
    SetVector(node.get(), "Rot", 0, 0, 90);
    SetVector(node.get(), "Scale", 2, 1, 1);
    stepper.Run(node.get(), 1);
    ASSERT_EQ(node->m_Records.m_Count, 1);
    ExpectPoint(node->m_Records[0].m_Matrix, 1, 0, 0, 1, 4, 3);

    // The copy's own step comes before the base transform: moved along x, then turned.
    SetVector(node.get(), "Scale", 1, 1, 1);
    SetVector(node.get(), "Pos", 0, 0, 0);
    SetVector(node.get(), "PosChange", 1, 0, 0);
    In<CPortBool>(node.get(), "Center")->m_Value = false;
    In<CPortInt>(node.get(), "NumClones")->m_Value = 2;
    stepper.Run(node.get(), 1);
    ExpectPoint(node->m_Records[1].m_Matrix, 0, 0, 0, 0, 1, 0);
    In<CPortBool>(node.get(), "Center")->m_Value = true;

    // RotChange turns copy i by 90 i about z before the base rotation.
    SetVector(node.get(), "Rot", 0, 0, 0);
    SetVector(node.get(), "Scale", 1, 1, 1);
    SetVector(node.get(), "Pos", 0, 0, 0);
    SetVector(node.get(), "PosChange", 0, 0, 0);
    SetVector(node.get(), "RotChange", 0, 0, 90);
    In<CPortInt>(node.get(), "NumClones")->m_Value = 3;
    stepper.Run(node.get(), 1);
    ExpectPoint(node->m_Records[1].m_Matrix, 1, 0, 0, 0, 1, 0);
    ExpectPoint(node->m_Records[2].m_Matrix, 1, 0, 0, -1, 0, 0);

    // ScaleChange (-1, -1, -1): the second copy collapses to a point.
    SetVector(node.get(), "RotChange", 0, 0, 0);
    SetVector(node.get(), "ScaleChange", -1, -1, -1);
    In<CPortInt>(node.get(), "NumClones")->m_Value = 2;
    stepper.Run(node.get(), 1);
    ExpectPoint(node->m_Records[1].m_Matrix, 5, -3, 2, 0, 0, 0);
}

TEST(CloneNode, QueuesCopiesUnderEveryInstanceWithTheColourProduct)
{
    auto node = Make<CCloneNode>(CCloneNode::GetNodeInfo());
    auto leaf = Make<CLeafNode>(LeafInfo());
    auto count = std::unique_ptr<CSourceNode>(NewSource());
    CStepper stepper;
    stepper.nodes = {leaf.get(), count.get()};
    SetColor(node.get(), "Color", 1, 0, 0, 1);

    // No object: nothing queued.
    stepper.Run(node.get(), 1);
    SParents empty(1);
    node->AddToRenderQueue(&empty.queue, &empty.list, nullptr);
    EXPECT_TRUE(empty.list.First()->m_Children.IsEmpty());

    ASSERT_TRUE(node->Connect("Object", leaf.get(), "Object"));
    stepper.Run(node.get(), 1);
    SParents parents(2);
    for (CRenderItem* parent : parents.list)
        parent->m_Color[0] = parent->m_Color[1] = parent->m_Color[2] = 0.5f;
    node->AddToRenderQueue(&parents.queue, &parents.list, nullptr);
    EXPECT_EQ(leaf->m_Calls, 2);
    EXPECT_EQ(leaf->m_LastListSize, 5);
    int p = 0;
    for (CRenderItem* parent : parents.list) {
        ASSERT_EQ(parent->m_Children.Count(), 5);
        int i = 0;
        for (CRenderItem* item : parent->m_Children) {
            EXPECT_FLOAT_EQ(item->m_Color[0], 0.5f);
            EXPECT_FLOAT_EQ(item->m_Color[1], 0.0f);
            EXPECT_FLOAT_EQ(item->m_Color[2], 0.0f);
            EXPECT_FLOAT_EQ(item->m_Color[3], 1.0f);
            ExpectPoint(item->m_Matrix, 0, 0, 0, 10.0f * float(p + 1), float(i - 2), 0);
            ASSERT_EQ(item->m_Children.Count(), 1);
            ++i;
        }
        ++p;
    }

    // Counts of 0 or below through a connection place nothing.
    ASSERT_TRUE(node->Connect("NumClones", count.get(), "I"));
    for (int n : {0, -7}) {
        count->m_pI->m_Value = n;
        stepper.Run(node.get(), 1);
        EXPECT_EQ(node->m_Records.m_Count, 0);
        SParents again(1);
        node->AddToRenderQueue(&again.queue, &again.list, nullptr);
        EXPECT_TRUE(again.list.First()->m_Children.IsEmpty());
    }
}

TEST(DelayedTransformNode, DefaultsStackScaledCopies)
{
    auto node = Make<CDelayedTransformNode>(CDelayedTransformNode::GetNodeInfo());
    auto leaf = Make<CLeafNode>(LeafInfo());
    ASSERT_TRUE(node->Connect("Object", leaf.get(), "Object"));
    CStepper stepper;
    stepper.nodes = {leaf.get()};
    stepper.Run(node.get(), 1);
    ASSERT_EQ(node->GetCopyCount(), 5);
    for (int i = 0; i < 5; ++i) {
        ExpectPoint(node->m_Copies[i].m_Matrix, 1, 1, 1, 1.0f + 0.1f * float(i),
                    1.0f + 0.1f * float(i), 1.0f + 0.1f * float(i));
        EXPECT_FLOAT_EQ(node->m_Copies[i].m_Color[0][0], 1.0f);
    }
    SParents parents(1);
    node->AddToRenderQueue(&parents.queue, &parents.list, nullptr);
    EXPECT_EQ(parents.list.First()->m_Children.Count(), 5);
    EXPECT_EQ(leaf->m_LastListSize, 5);

    // RotDelta (0, 0, 30): copy i turned by 30 i about z.
    SetVector(node.get(), "ScaleDelta", 0, 0, 0);
    SetVector(node.get(), "RotDelta", 0, 0, 30);
    stepper.Run(node.get(), 1);
    const float a = 90.0f * kDegreesToRadians;
    ExpectPoint(node->m_Copies[3].m_Matrix, 1, 0, 0, std::cos(a), std::sin(a), 0);

    // Counts of 0 or below through a connection: nothing queued.
    auto count = std::unique_ptr<CSourceNode>(NewSource());
    stepper.nodes.push_back(count.get());
    ASSERT_TRUE(node->Connect("NumObjects", count.get(), "I"));
    count->m_pI->m_Value = -4;
    stepper.Run(node.get(), 1);
    EXPECT_EQ(node->GetCopyCount(), 0);
    SParents none(1);
    node->AddToRenderQueue(&none.queue, &none.list, nullptr);
    EXPECT_TRUE(none.list.First()->m_Children.IsEmpty());
}

TEST(DelayedTransformNode, CopiesReplayTheMotionOneDelayApart)
{
    auto node = Make<CDelayedTransformNode>(CDelayedTransformNode::GetNodeInfo());
    CStepper stepper;
    stepper.frame.m_Dt = 0.25f;
    In<CPortFloat>(node.get(), "Delay")->m_Value = 0.5f;
    In<CPortInt>(node.get(), "NumObjects")->m_Value = 3;
    SetVector(node.get(), "ScaleDelta", 0, 0, 0);
    stepper.Run(node.get(), 1); // accumulator 0.25, all copies at the origin
    EXPECT_FLOAT_EQ(node->m_Accumulator, 0.25f);

    // Copy 0 jumps to x = 4 at once.
    SetVector(node.get(), "DelayedPosDelta", 4, 0, 0);
    stepper.Run(node.get(), 1); // accumulator 0.5: not above the delay yet
    EXPECT_FLOAT_EQ(node->m_Copies[0].m_Matrix[12], 4.0f);
    EXPECT_FLOAT_EQ(node->m_Copies[1].m_Matrix[12], 0.0f);

    // Expected x of copies 1 and 2 at the following steps: hand-over at 0.75 (accumulator
    // back to 0.25, so f = 0.5), then f = 1, then the next hand-over.
    const float expected[][2] = {{2.0f, 0.0f}, {4.0f, 0.0f}, {4.0f, 2.0f}, {4.0f, 4.0f}};
    for (const auto& e : expected) {
        stepper.Run(node.get(), 1);
        EXPECT_FLOAT_EQ(node->m_Copies[1].m_Matrix[12], e[0]);
        EXPECT_FLOAT_EQ(node->m_Copies[2].m_Matrix[12], e[1]);
    }

    // A new count collapses every copy onto copy 0.
    SetVector(node.get(), "DelayedPosDelta", -1, 0, 0);
    In<CPortInt>(node.get(), "NumObjects")->m_Changed = true;
    stepper.Step(node.get());
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(node->m_Copies[i].m_Matrix[12], -1.0f) << i;
    stepper.EndStep(node.get());
}

TEST(DelayedTransformNode, RotationTakesTheShorterWayAndDelayZeroHoldsTheCopies)
{
    auto node = Make<CDelayedTransformNode>(CDelayedTransformNode::GetNodeInfo());
    CStepper stepper;
    stepper.frame.m_Dt = 0.25f;
    In<CPortFloat>(node.get(), "Delay")->m_Value = 0.5f;
    In<CPortInt>(node.get(), "NumObjects")->m_Value = 2;
    SetVector(node.get(), "ScaleDelta", 0, 0, 0);
    stepper.Run(node.get(), 2); // accumulator 0.5
    SetVector(node.get(), "DelayedRotDelta", 0, 0, 270);
    // The hand-over of this step passes on copy 0's old target (it takes the new input
    // after); the next one, two steps later, sends copy 1 towards 270 degrees, f = 0.5.
    stepper.Run(node.get(), 3);
    // Half way the short way round (-90 degrees) is -45 degrees: x turns to (c, -s).
    const float h = std::sqrt(0.5f);
    float p[3];
    TransformPoint(node->m_Copies[1].m_Matrix, 1, 0, 0, p);
    const float length = std::sqrt(p[0] * p[0] + p[1] * p[1]);
    EXPECT_NEAR(p[0] / length, h, 1e-4f);
    EXPECT_NEAR(p[1] / length, -h, 1e-4f);

    // Delay 0: a hand-over every step and f = 0, so copy 1 stays where it was put.
    In<CPortFloat>(node.get(), "Delay")->m_Value = 0.0f;
    SetVector(node.get(), "DelayedRotDelta", 0, 0, 0);
    SetVector(node.get(), "DelayedPosDelta", 3, 0, 0);
    In<CPortInt>(node.get(), "NumObjects")->m_Changed = true;
    stepper.Run(node.get(), 1);
    SetVector(node.get(), "DelayedPosDelta", 7, 0, 0);
    stepper.Run(node.get(), 3);
    EXPECT_FLOAT_EQ(node->m_Copies[0].m_Matrix[12], 7.0f);
    EXPECT_FLOAT_EQ(node->m_Copies[1].m_Matrix[12], 3.0f);
    EXPECT_EQ(node->m_Accumulator, 0.0f);

    // A stall: more than a second past the delay resets the accumulator.
    In<CPortFloat>(node.get(), "Delay")->m_Value = 0.5f;
    stepper.frame.m_Dt = 3.0f;
    stepper.Run(node.get(), 1);
    EXPECT_EQ(node->m_Accumulator, 0.0f);
}
