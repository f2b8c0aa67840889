/*
 * Evaluates a user expression over the node's inputs and frame values. Init binds double fields
 * into the evaluator's value list by name and caches the ports, so it must run before any Update.
 * Each Update reparses the text when the Expression port changed. It then copies port and frame
 * values into the bound fields, evaluates, and writes out1..out3 to the three output ports.
 */
#include "nodes/value/expressionnode.h"

#include "nodes/nodeinfo.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"
#include "ports/types/portstring.h"
#include "scene/frameinfo.h"
#include "util/random.h"

CNodeInfo* CExpressionNode::GetNodeInfo()
{
    // The record is created once, on the first call, as node group 7 with a factory for new nodes.
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(7, "Expression", []() -> CNode* { return new CExpressionNode; });
        i->m_Desc = "Math expression evaluator. Please see the website for a detailed description "
                    "of this node";
        for (int k = 1; k <= 5; ++k)
            i->AddInPort(new CPortFloat(QString("In%1").arg(k), QString("Input value %1").arg(k),
                                        0.0f, 0.01f, -10000.0f, 10000.0f));
        i->AddInPort(new CPortInt("RandomSeed",
                                  "Random seed to be used by the rand() and srand() functions", 1,
                                  1, 100000));
        i->AddInPort(new CPortString(
            "Expression",
            "Expression to be evaluated.\nInputs are in1,in2,in3,in4,in5\ntime(local or scene)\n"
            "scenetime (always scene runtime)\ndeltatime (not correct when connected to local "
            "port)\nperm (Not reset for the life of the node. Initial value 0)\npermrand (Not "
            "reset for the life of the node. Initial value 0.0-1.0)\naspect Current render "
            "aspect.\n\nOutputs are named out1,out2 and out3.\n\nPlease see the website for "
            "detailed description of this port.\nSome of the allowed values are abs, mod, min, "
            "max, sqrt, sin, cos, tan, atan, log, lb, exp, ceil, floor, deg, rad, if, select, "
            "equal, above, below, clip, clamp, and, or, not.",
            "out1=sin(time)/2"));
        for (int k = 1; k <= 3; ++k)
            i->AddOutPort(
                new CPortFloat(QString("Out%1").arg(k), "Computed value", 0.0f, 0.01f, 0.0f, 1.0f));
        return i;
    }();
    return info;
}

bool CExpressionNode::Init()
{
    ExprEval::ValueList& values = m_Evaluator.GetValueList();
    const char* inNames[5] = {"in1", "in2", "in3", "in4", "in5"};
    for (int k = 0; k < 5; ++k)
        values.AddAddress(inNames[k], &m_In[k], 1.0);
    values.AddAddress("time", &m_Time, 1.0);
    values.AddAddress("deltatime", &m_DeltaTime, 1.0);
    values.AddAddress("scenetime", &m_SceneTime, 1.0);
    values.AddAddress("perm", &m_Perm, 0.0);
    values.AddAddress("aspect", &m_Aspect, 1.0);
    // permrand is drawn only here. Every reparse resets m_PermRand to this same value, while perm
    // is never reset.
    m_PermRandValue = double(RandomFloat());
    values.AddAddress("permrand", &m_PermRand, m_PermRandValue);
    const char* outNames[3] = {"out1", "out2", "out3"};
    for (int k = 0; k < 3; ++k)
        values.AddAddress(outNames[k], &m_Out[k], 0.0);
    m_Evaluator.Init();
    m_Evaluator.SetOwnerName(&m_Name);

    const char* inPorts[5] = {"In1", "In2", "In3", "In4", "In5"};
    for (int k = 0; k < 5; ++k)
        m_pIn[k] = static_cast<CPortFloat*>(FindInPort(inPorts[k]));
    m_pRandomSeed = static_cast<CPortInt*>(FindInPort("RandomSeed"));
    m_pExpression = static_cast<CPortString*>(FindInPort("Expression"));
    const char* outPorts[3] = {"Out1", "Out2", "Out3"};
    for (int k = 0; k < 3; ++k)
        m_pOut[k] = static_cast<CPortFloat*>(FindOutPort(outPorts[k]));
    // Turning this off makes the node update on every pull instead of once per step.
    m_OncePerStep = false;
    return true;
}

void CExpressionNode::Update(float time, CFrameInfo* frame)
{
    UpdateInputs(time);
    // Parsing happens only when the text changes, not on every update.
    if (m_pExpression->m_Changed) {
        m_Evaluator.Parse(m_pExpression->GetValue());
        m_PermRand = m_PermRandValue;
    }
    // While the text is invalid, all three outputs are forced to 0 and marked changed on every
    // update.
    if (!m_Evaluator.m_Valid) {
        for (CPortFloat* out : m_pOut) {
            out->m_Value = 0.0f;
            out->m_Changed = true;
        }
        return;
    }
    for (int k = 0; k < 5; ++k)
        m_In[k] = m_pIn[k]->m_Value;
    m_Time = time;
    // Without a frame, scenetime and deltatime read 0 and aspect reads 1.
    m_SceneTime = frame ? frame->m_Time : 0.0f;
    m_DeltaTime = frame ? frame->m_Dt : 0.0f;
    m_Aspect = frame ? frame->m_AspectRatio : 1.0f;
    // The seed is a port value; a connection may bring any integer, used as its bits.
    m_Evaluator.SetRandomSeed(uint32_t(m_pRandomSeed->m_Value));
    // The outputs are cleared first, so any output the expression does not assign reads 0. For
    // example, "out1=sin(time)/2" leaves out2 and out3 at 0.
    m_Out[0] = m_Out[1] = m_Out[2] = 0.0;
    m_Evaluator.Evaluate();
    // Stopped by its budget or by the step's expression work: the outputs keep the
    // values of the last evaluation that ran to its end.
    if (m_Evaluator.IsStopped())
        return;
    // The double results are narrowed to float and marked changed on each completed evaluation,
    // even when the value is the same.
    for (int k = 0; k < 3; ++k) {
        m_pOut[k]->m_Value = float(m_Out[k]);
        m_pOut[k]->m_Changed = true;
    }
}
