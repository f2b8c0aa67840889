#pragma once
// Drives every input port of a node type to its extremes, one port at a time, and
// brings NaN (and numbers far past the limits) through a connection: the node must
// keep updating and queueing without a crash, a leak (the sanitizers watch) or an
// allocation beyond the size budget.
#include "nodes/nodeinfo.h"
#include "render/camera.h"
#include "tests/nodes/simulation/simtestsupport.h"
#include "tests/support/testnodes.h"

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace simtest {

// One way to set a port: a name for the trace and what it does to the port (given
// the port and a value node that can feed it through a connection).
struct SPortSetting {
    QString name;
    std::function<void(CNode* node, CPort* port, testnodes::CValueNode* feed)> apply;
};

inline std::vector<SPortSetting> SettingsFor(const CPort* port)
{
    std::vector<SPortSetting> out;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto feed = [](float value) {
        return [value](CNode* node, CPort* port, testnodes::CValueNode* source) {
            source->m_pA->m_Value = value;
            source->m_Add = 0.0f;
            node->Connect(port->m_Name, source, "Out");
        };
    };
    switch (port->m_Type) {
    case EPT_Int: {
        const CPortInt* p = static_cast<const CPortInt*>(port);
        const int lo = p->m_Min, hi = p->m_Max;
        out.push_back({"min", [lo](CNode*, CPort* q, testnodes::CValueNode*) {
                           static_cast<CPortInt*>(q)->m_Value = lo;
                       }});
        out.push_back({"max", [hi](CNode*, CPort* q, testnodes::CValueNode*) {
                           static_cast<CPortInt*>(q)->m_Value = hi;
                       }});
        out.push_back({"NaN fed", feed(nan)});
        out.push_back({"huge fed", feed(3e9f)});
        out.push_back({"negative fed", feed(-3e9f)});
        out.push_back({"-1 fed", feed(-1.0f)});
        break;
    }
    case EPT_Float: {
        const CPortFloat* p = static_cast<const CPortFloat*>(port);
        const float lo = p->m_Min, hi = p->m_Max;
        out.push_back({"min", [lo](CNode*, CPort* q, testnodes::CValueNode*) {
                           static_cast<CPortFloat*>(q)->m_Value = lo;
                       }});
        out.push_back({"max", [hi](CNode*, CPort* q, testnodes::CValueNode*) {
                           static_cast<CPortFloat*>(q)->m_Value = hi;
                       }});
        out.push_back({"NaN fed", feed(nan)});
        out.push_back({"inf fed", feed(inf)});
        out.push_back({"-inf fed", feed(-inf)});
        out.push_back({"0 fed", feed(0.0f)});
        break;
    }
    case EPT_Bool:
        out.push_back({"false", [](CNode*, CPort* q, testnodes::CValueNode*) {
                           static_cast<CPortBool*>(q)->m_Value = false;
                       }});
        out.push_back({"true", [](CNode*, CPort* q, testnodes::CValueNode*) {
                           static_cast<CPortBool*>(q)->m_Value = true;
                       }});
        break;
    case EPT_Vector:
    case EPT_Color: {
        // A Vector or Color source copies its components unchecked, as these writes do.
        const bool vector = port->m_Type == EPT_Vector;
        const int n = vector ? 3 : 4;
        const float* mins = vector ? static_cast<const CPortVector*>(port)->m_Min
                                   : static_cast<const CPortColor*>(port)->m_Min;
        const float* maxs = vector ? static_cast<const CPortVector*>(port)->m_Max
                                   : static_cast<const CPortColor*>(port)->m_Max;
        for (int which = 0; which < 4; ++which) {
            std::vector<float> values(n);
            for (int c = 0; c < n; ++c)
                values[c] = which == 0 ? mins[c] : which == 1 ? maxs[c] : which == 2 ? nan : inf;
            const char* names[4] = {"min", "max", "NaN", "inf"};
            out.push_back(
                {names[which], [values, vector, n](CNode*, CPort* q, testnodes::CValueNode*) {
                     float* v = vector ? static_cast<CPortVector*>(q)->m_Value
                                       : static_cast<CPortColor*>(q)->m_Value;
                     for (int c = 0; c < n; ++c)
                         v[c] = values[c];
                 }});
        }
        break;
    }
    default:
        break;
    }
    return out;
}

// For every input port and setting: a new node of the type, the setting, `steps`
// updates of 1/30 s (then one of 2 s and one of 0) with an effect connected, and a
// queue fill after each; `prepare` may connect more inputs first and `check` looks
// at the node afterwards.
inline void DriveEveryPortToItsExtremes(const char* type, int steps,
                                        const std::function<void(CNode*)>& prepare,
                                        const std::function<void(CNode*)>& check)
{
    std::unique_ptr<CNodeInfo> feedInfo = testnodes::MakeValueInfo("ExtremeFeed");
    std::unique_ptr<CNode> probe = Make(type);
    ASSERT_NE(probe, nullptr) << type;
    for (CPort* prototype : probe->m_InPorts) {
        for (const SPortSetting& setting : SettingsFor(prototype)) {
            SCOPED_TRACE(testing::Message() << type << "." << prototype->m_Name.toStdString() << " "
                                            << setting.name.toStdString());
            std::unique_ptr<testnodes::CValueNode> feed(
                testnodes::MakeValueNode(feedInfo.get(), "feed"));
            CEffectSource effect;
            std::unique_ptr<CNode> node = Make(type);
            for (CPort* port : node->m_InPorts)
                if (port->m_Type == EPT_Effect)
                    effect.ConnectTo(node.get(), port->m_Name.toUtf8().constData());
            if (prepare)
                prepare(node.get());
            setting.apply(node.get(), node->FindInPort(prototype->m_Name), feed.get());
            CStepper stepper;
            CCamera camera;
            CRenderQueue queue;
            for (int s = 0; s < steps + 2; ++s) {
                stepper.m_Frame.m_Dt = s == steps ? 2.0f : s == steps + 1 ? 0.0f : 1.0f / 30;
                feed->m_Updated = false;
                stepper.Step(node.get());
                QueuedRecords(node.get(), queue, &camera);
            }
            if (check)
                check(node.get());
            node.reset();
        }
    }
}

} // namespace simtest
