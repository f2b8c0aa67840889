// Every value input of every object node type driven to its extremes through a
// connection (where values are not clamped): limits, 0, -1, ±10^9, ±infinity and NaN,
// with the node's effect, mesh and object inputs connected. Run under the sanitizers:
// nothing may crash or write out of bounds, and what is queued stays bounded.
#include "nodes/nodefactory.h"
#include "tests/nodes/object/objecttestsupport.h"
#include "tests/render/logcapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace objtest;

namespace {

const char* const kTypes[] = {
    "Brightfold",      "MeshObject", "MatrixTrails", "LineBounce", "DelayedTransform",
    "Clone",           "Transform",  "Oscilloscope", "Bars",       "Lines",
    "CloneExpression", "Ribbons",    "MeshInstancer"};

std::vector<float> Extremes(const CPort* port)
{
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> values = {
        0.0f, -1.0f, 1e9f, -1e9f, inf, -inf, std::numeric_limits<float>::quiet_NaN()};
    switch (port->m_Type) {
    case EPT_Int: {
        auto* p = static_cast<const CPortInt*>(port);
        values.push_back(float(p->m_Min));
        values.push_back(float(p->m_Max));
        break;
    }
    case EPT_Float: {
        auto* p = static_cast<const CPortFloat*>(port);
        values.push_back(p->m_Min);
        values.push_back(p->m_Max);
        break;
    }
    case EPT_Vector:
        values.push_back(-10000.0f);
        values.push_back(10000.0f);
        break;
    default:
        values.push_back(1.0f);
        break;
    }
    return values;
}

const char* SourceOutput(int type)
{
    switch (type) {
    case EPT_Int:
        return "I";
    case EPT_Float:
        return "F";
    case EPT_Bool:
        return "B";
    case EPT_Vector:
        return "V";
    case EPT_Color:
        return "C";
    case EPT_String:
        return "S";
    default:
        return nullptr;
    }
}

class ObjectNodeExtremes : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        m_pFactory = CNodeFactory::GetInstance();
        m_pFactory->Init();
    }
    void TearDown() override { m_pFactory->Release(); }

    // A node of the type with every object input fed, `port` fed by the source (or by
    // nothing), run for a few steps, queued and drawn.
    void Drive(const QString& portName, float value, const QString& text)
    {
        std::unique_ptr<CNode> node(m_pFactory->CreateNode(GetParam()));
        ASSERT_TRUE(node);
        auto effect = Make<CEffectNode>(EffectInfo());
        auto mesh = Make<CQuadMeshNode>(MeshInfo());
        auto leaf = Make<CLeafNode>(LeafInfo());
        std::unique_ptr<CSourceNode> source(NewSource());
        for (CPort* input : node->m_InPorts) {
            if (input->m_Type == EPT_Effect)
                node->Connect(input->m_Name, effect.get(), "Effect");
            else if (input->m_Type == EPT_Mesh)
                node->Connect(input->m_Name, mesh.get(), "Mesh");
            else if (input->m_Type == EPT_Object && input->m_Name != "Object")
                node->Connect(input->m_Name, leaf.get(), "Object");
        }
        // The input "Object" decides between composing and drawing: both are driven.
        if (m_WithObject && node->FindInPort("Object"))
            node->Connect("Object", leaf.get(), "Object");
        CPort* port = node->FindInPort(portName);
        ASSERT_NE(port, nullptr);
        // An axis of a CloneExpression grid driven to its limit of 10^4 takes the other
        // axes at 1 instead of their 3 each: the grid is built (an evaluation of the
        // expression per clone), queued and drawn through the same paths, with 10^4
        // clones and more instead of 10^5 (seconds a step under the sanitizers). Larger
        // values keep the other axes, so that the grids refused have products past 2^31.
        if (std::strcmp(GetParam(), "CloneExpression") == 0 && portName.startsWith("NumObjects") &&
            value == float(static_cast<CPortInt*>(port)->m_Max)) {
            for (const char* axis : {"NumObjectsX", "NumObjectsY", "NumObjectsZ"})
                if (portName != axis)
                    static_cast<CPortInt*>(node->FindInPort(axis))->m_Value = 1;
        }
        source->SetAll(value);
        source->m_pS->m_Value = text;
        node->Connect(portName, source.get(), SourceOutput(port->m_Type));

        CStepper stepper;
        stepper.frame.m_AspectRatio = stepper.frame.m_PrevAspectRatio = 1.5f;
        stepper.nodes = {effect.get(), mesh.get(), leaf.get(), source.get()};
        for (int s = 0; s < 3; ++s) {
            if (s == 2)
                stepper.frame.m_AspectRatio = 0.75f; // a resize on the way
            stepper.Step(node.get());
            if (mesh->m_Rebuild) {
                mesh->m_Rebuild = false;
                mesh->RebuildMesh();
                mesh->MeshResetDevice(&stepper.render);
            }
            source->m_pF->m_Changed = source->m_pI->m_Changed = true; // keep it flowing
            stepper.EndStep(node.get());
        }
        CRenderQueue queue;
        queue.Reset();
        node->AddToRenderQueue(&queue, queue.GetRootList(), &stepper.camera);
        std::vector<const CRenderItem*> all;
        Collect(queue.GetRootItem(), all);
        EXPECT_LT(all.size(), size_t(1) << 20);
        queue.Draw(&stepper.render);
        mesh->MeshInvalidateDevice(&stepper.render);
    }

    CNodeFactory* m_pFactory = nullptr;
    bool m_WithObject = false;
};

} // namespace

TEST_P(ObjectNodeExtremes, EveryValueInputThroughAConnection)
{
    CLogCapture log; // refusals and expression errors go to the log
    std::unique_ptr<CNode> prototype(m_pFactory->CreateNode(GetParam()));
    ASSERT_TRUE(prototype);
    for (int withObject = 0; withObject < 2; ++withObject) {
        m_WithObject = withObject == 1;
        if (m_WithObject && !prototype->FindInPort("Object"))
            continue;
        for (CPort* port : prototype->m_InPorts) {
            if (!SourceOutput(port->m_Type))
                continue;
            if (port->m_Type == EPT_String) {
                for (const char* text : {"", "((",
                                         "pos.x = 1/0; pos.y = 0/0; width = -1e30; "
                                         "col.r = 1e300; scale.x = 0/0; rot.z = 1e30;"}) {
                    SCOPED_TRACE(text);
                    Drive(port->m_Name, 0.0f, text);
                }
                continue;
            }
            for (float value : Extremes(port)) {
                SCOPED_TRACE(testing::Message() << port->m_Name.toStdString() << " = " << value
                                                << (m_WithObject ? " with object" : ""));
                Drive(port->m_Name, value,
                      static_cast<CPortString*>(prototype->FindInPort("Expression"))
                          ? static_cast<CPortString*>(prototype->FindInPort("Expression"))->m_Value
                          : QString());
                if (HasFatalFailure())
                    return;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllTypes, ObjectNodeExtremes, ::testing::ValuesIn(kTypes),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });
