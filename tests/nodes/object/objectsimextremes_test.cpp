// Every Int, Float and Vector input of the simulating object node types set to extreme
// values the way a connection brings them (unclamped): limits, 0, -1, +-10^9, +-infinity
// and NaN. Under the sanitizers nothing may crash, hang or touch memory it does not own;
// the node steps, queues and draws as usual.
#include "nodes/object/clocknode.h"
#include "nodes/object/metaballsnode.h"
#include "nodes/object/particlesnode.h"
#include "nodes/object/shatternode.h"
#include "nodes/object/textwriternode.h"
#include "nodes/object/voronoinode.h"

#include "objectsimfixture.h"
#include "render/renderqueue.h"
#include "util/safeint.h"

#include <QDir>

#include <cmath>
#include <limits>
#include <string>

namespace {

struct STypeCase {
    CNodeInfo* (*info)();
    // Counts whose work (not memory) grows without bound within the budget: a million
    // metaballs or sites is a slow scene, not a fault; their budgets are tested apart.
    const char* skip;
};

std::vector<float> Extremes(const CPort* port)
{
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> values = {
        0.0f, -1.0f, 1e9f, -1e9f, inf, -inf, std::numeric_limits<float>::quiet_NaN()};
    if (port->m_Type == EPT_Int) {
        values.push_back(float(static_cast<const CPortInt*>(port)->m_Min));
        values.push_back(float(static_cast<const CPortInt*>(port)->m_Max));
    } else if (port->m_Type == EPT_Float) {
        values.push_back(static_cast<const CPortFloat*>(port)->m_Min);
        values.push_back(static_cast<const CPortFloat*>(port)->m_Max);
    }
    return values;
}

void SetTo(CPort* port, float v)
{
    switch (port->m_Type) {
    case EPT_Int:
        static_cast<CPortInt*>(port)->m_Value = SafeFloatToInt(v);
        break;
    case EPT_Float:
        static_cast<CPortFloat*>(port)->m_Value = v;
        break;
    case EPT_Vector:
        for (float& c : static_cast<CPortVector*>(port)->m_Value)
            c = v;
        break;
    default:
        break;
    }
    port->m_Changed = true;
}

TEST(ObjectSimExtremes, EveryValueInputSurvivesItsExtremes)
{
    const QString previous = QDir::currentPath();
    QDir::setCurrent(GLIMRA_SOURCE_DIR);
    const STypeCase types[] = {
        {&CParticlesNode::GetNodeInfo, ""},        {&CMetaballsNode::GetNodeInfo, "NumBalls"},
        {&CVoronoiNode::GetNodeInfo, "NumPoints"}, {&CShatterNode::GetNodeInfo, ""},
        {&CTextWriterNode::GetNodeInfo, ""},       {&CClockNode::GetNodeInfo, ""},
    };
    testnodes::CFakeRender render;
    CCamera camera;
    for (const STypeCase& type : types) {
        CNodeInfo* info = type.info();
        for (size_t p = 0; p < info->m_InPorts.size(); ++p) {
            const CPort* prototype = info->m_InPorts[p];
            if (prototype->m_Type != EPT_Int && prototype->m_Type != EPT_Float &&
                prototype->m_Type != EPT_Vector)
                continue;
            if (prototype->m_Name == type.skip)
                continue;
            for (float v : Extremes(prototype)) {
                SCOPED_TRACE(info->m_Type.toStdString() + "." + prototype->m_Name.toStdString() +
                             " = " + std::to_string(v));
                SeedRandom(5);
                std::unique_ptr<CNode> node = testnodes::MakeNodeOf(info);
                if (auto* particles = dynamic_cast<CParticlesNode*>(node.get()))
                    particles->m_PoolLimit = 5000; // the full budget is tested apart
                if (auto* metaballs = dynamic_cast<CMetaballsNode*>(node.get())) {
                    testnodes::In<CPortInt>(node.get(), "GridSize")->m_Value = 12;
                    testnodes::In<CPortInt>(node.get(), "NumBalls")->m_Value = 3;
                    (void)metaballs;
                }
                if (dynamic_cast<CShatterNode*>(node.get()))
                    testnodes::In<CPortInt>(node.get(), "NumPoints")->m_Value = 50;
                SetTo(node->m_InPorts[p], v);
                CFrameInfo frame;
                frame.m_pRender = &render;
                frame.m_pCamera = &camera;
                for (int step = 0; step < 3; ++step) {
                    frame.m_Dt = 1.0f / 30;
                    frame.m_Time += frame.m_Dt;
                    testnodes::RunPass(node.get(), frame.m_Time, &frame);
                    node->FrameFinished();
                }
                CRenderQueue queue;
                queue.Reset();
                node->AddToRenderQueue(&queue, queue.GetRootList(), &camera);
                if (auto* object = dynamic_cast<CPDObject*>(node.get()))
                    object->Draw(&render);
                node->InvalidateDevice(&render);
            }
        }
    }
    QDir::setCurrent(previous);
}

} // namespace
