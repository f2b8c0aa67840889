/*
 * Registers the Ribbons node's ports once and binds the expression's variables to fields. Each
 * update then sizes the trail set from NumRibbons and NumPoints and reparses a changed expression.
 * Once enough frame time has gathered for one evaluation interval, it evaluates the expression
 * once per ribbon and appends that ribbon's head point to its trail. Init must run before Update,
 * since Update reads the ports and variables Init binds. After each evaluation pass the trails are
 * rebuilt against the frame's camera; they are queued with the Effect port's data, and device
 * calls go straight to the trail set.
 */
#include "nodes/object/ribbonsnode.h"

#include "nodes/nodeinfo.h"
#include "nodes/object/objectcomposition.h"
#include "ports/portdata.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"
#include "ports/types/portstring.h"
#include "scene/frameinfo.h"
#include "util/random.h"

#include <algorithm>

const char* const CRibbonsNode::kDefaultExpression =
    "pos.x = sin(time+ribbonnr*1.12);\r\npos.y = cos(time+ribbonnr*1.12);\r\npos.z = 0;\r\n";

CNodeInfo* CRibbonsNode::GetNodeInfo()
{
    // Built on the first call by a function-local static; later calls return the same info.
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(2, "Ribbons", []() -> CNode* { return new CRibbonsNode; });
        i->m_Desc = "Ribbons";
        i->AddInPort(new CPortInt("NumRibbons", "Number of ribbons", 3, 1, 10000));
        i->AddInPort(new CPortInt("NumPoints", "Number of points in each ribbon.", 20, 2, 10000));
        i->AddInPort(new CPortFloat(
            "EvaluationsPerSec",
            "Number of expression evaluations that should be done per second. For each "
            "evaluation we calculate one new point in the ribbon",
            30.0f, 1.0f, 0.0f, 10000.0f));
        // Ports In1 to In5; Init finds them by the same generated names, so both loops must stay
        // in step.
        for (int k = 1; k <= 5; ++k)
            i->AddInPort(new CPortFloat(QString("In%1").arg(k), QString("Input value %1").arg(k),
                                        0.0f, 0.01f, -10000.0f, 10000.0f));
        i->AddInPort(new CPortInt("RandomSeed",
                                  "Random seed to be used by the rand() and srand() functions", 1,
                                  1, 100000));
        i->AddInPort(new CPortString(
            "Expression",
            "Expression to be evaluated for each cloned object.\nribbonnr=The index of the "
            "current ribbon. 1 is the first\nnumribbons=Numer of ribbons to draw\ntime=Local or "
            "scene in seconds\nin1-5=Values from the input ports\nwidth=Width of "
            "ribbon\naspect=Window aspect\nscenetime=Always scene runtime\ndeltatime=not correct "
            "when connected to local port\nperm=Not reset for the life of the node. Initial "
            "value 0\npermrand=Not reset for the life of the node\nOutput values are pos.x, "
            "pos.y, pos.z, width, col.r, col.g, col.b, col.a.\nPlease see the website for "
            "detailed description of this port.",
            kDefaultExpression));
        i->AddInPort(new CPortEffect("Effect", "Effect to apply to each ribbon"));
        i->AddOutPort(MakeObjectPort());
        return i;
    }();
    return info;
}

bool CRibbonsNode::Init()
{
    m_pNumRibbons = static_cast<CPortInt*>(FindInPort("NumRibbons"));
    m_pNumPoints = static_cast<CPortInt*>(FindInPort("NumPoints"));
    m_pEvaluationsPerSec = static_cast<CPortFloat*>(FindInPort("EvaluationsPerSec"));
    for (int k = 0; k < 5; ++k)
        m_pIn[k] = static_cast<CPortFloat*>(FindInPort(QString("In%1").arg(k + 1)));
    m_pRandomSeed = static_cast<CPortInt*>(FindInPort("RandomSeed"));
    m_pExpression = static_cast<CPortString*>(FindInPort("Expression"));
    m_pEffect = static_cast<CPortEffect*>(FindInPort("Effect"));
    m_pObject = static_cast<CPortObject*>(FindOutPort("Object"));

    ExprEval::ValueList& values = m_Evaluator.GetValueList();
    // These are registered with initial values. perm starts at 0 and permrand at one random draw
    // taken here; Update never resets either, so the expression can carry them from pass to pass.
    values.AddAddress("deltatime", &m_DeltaTime, 1.0);
    values.AddAddress("scenetime", &m_SceneTime, 1.0);
    values.AddAddress("perm", &m_Perm, 0.0);
    values.AddAddress("permrand", &m_PermRand, double(RandomFloat()));
    // The remaining variables are bound by address to fields that Update fills before each
    // evaluation and reads after it; the evaluator is initialised only once all are added.
    m_Evaluator.AddVariable("ribbonnr", &m_RibbonNr);
    m_Evaluator.AddVariable("numribbons", &m_NumRibbons);
    const char* inNames[5] = {"in1", "in2", "in3", "in4", "in5"};
    for (int k = 0; k < 5; ++k)
        m_Evaluator.AddVariable(inNames[k], &m_In[k]);
    m_Evaluator.AddVariable("time", &m_Time);
    m_Evaluator.AddVariable("aspect", &m_Aspect);
    m_Evaluator.AddVariable("pos.x", &m_Pos[0]);
    m_Evaluator.AddVariable("pos.y", &m_Pos[1]);
    m_Evaluator.AddVariable("pos.z", &m_Pos[2]);
    m_Evaluator.AddVariable("width", &m_Width);
    m_Evaluator.AddVariable("col.r", &m_Col[0]);
    m_Evaluator.AddVariable("col.g", &m_Col[1]);
    m_Evaluator.AddVariable("col.b", &m_Col[2]);
    m_Evaluator.AddVariable("col.a", &m_Col[3]);
    m_Evaluator.Init();
    m_Evaluator.SetOwnerName(&m_Name);
    m_Accumulator = 0.0f;
    return true;
}

void CRibbonsNode::Update(float time, CFrameInfo* frame)
{
    m_pObject->m_pData = this;
    // Inputs are pulled at scene time when a frame is given, otherwise at the local time.
    UpdateInputs(frame ? frame->m_Time : time);

    const int n = m_pNumRibbons->m_Value;
    const int p = m_pNumPoints->m_Value;
    // The trails are resized when the clamped ribbon count differs from the trail count or
    // NumPoints changed. A size the budget refuses leaves the old trails, which is why the loop
    // below uses the smaller count.
    if (std::max(n, 0) != m_Trails.m_TrailCount || m_pNumPoints->m_Changed)
        m_Trails.SetNumTrails(n, p);

    if (m_pExpression->m_Changed)
        m_Evaluator.Parse(m_pExpression->GetValue());
    // Nothing more happens while the expression does not parse: the trails keep their points and
    // are not rebuilt.
    if (!m_Evaluator.m_Valid)
        return;

    const float dt = frame ? frame->m_Dt : 0.0f;
    m_Accumulator += dt;
    // A NaN rate through a connection must not leave the accumulator NaN for good.
    if (!(m_Accumulator == m_Accumulator))
        m_Accumulator = 0.0f;
    // At the minimum rate of 0 the interval is infinite and no pass runs. Only one interval is
    // taken off per pass, so at most one pass runs per update. Example at 30 per second: the
    // interval is about 0.0333; updates of 0.02 s give 0.02 (no pass), then 0.04 (a pass, leaving
    // about 0.0067).
    const float interval = 1.0f / m_pEvaluationsPerSec->m_Value;
    if (interval > m_Accumulator || !(interval == interval))
        return;
    m_Accumulator -= interval;

    m_Aspect = frame ? frame->m_AspectRatio : 1.0f;
    for (int k = 0; k < 5; ++k)
        m_In[k] = m_pIn[k]->m_Value;
    m_Time = time;
    m_SceneTime = frame ? frame->m_Time : 0.0f;
    m_DeltaTime = dt;
    m_NumRibbons = n;
    // The seed is set again before every pass.
    m_Evaluator.SetRandomSeed(uint32_t(m_pRandomSeed->m_Value));

    // The trails as sized (a refused size keeps the old ones).
    const int ribbons = std::min(n, m_Trails.m_TrailCount);
    // An evaluation stopped by its budget or by the step's expression work ends the
    // loop: the ribbons not reached get no point this step.
    for (int k = 1; k <= ribbons; ++k) {
        // Ribbon numbers are 1-based for the expression; trail k - 1 receives the point.
        m_RibbonNr = k;
        // The outputs are reset per ribbon, so any the expression leaves unassigned give position
        // 0, width 0.1 and opaque white.
        m_Pos[0] = m_Pos[1] = m_Pos[2] = 0.0;
        m_Width = 0.1;
        m_Col[0] = m_Col[1] = m_Col[2] = m_Col[3] = 1.0;
        m_Evaluator.Evaluate();
        if (m_Evaluator.IsStopped())
            break;
        STrailPoint* point = m_Trails.GetTrail(k - 1)->AddPoint();
        point->x = float(m_Pos[0]);
        point->y = float(m_Pos[1]);
        point->z = float(m_Pos[2]);
        point->r = float(m_Col[0]);
        point->g = float(m_Col[1]);
        point->b = float(m_Col[2]);
        point->a = float(m_Col[3]);
        point->width = float(m_Width);
    }
    // Camera-facing geometry needs the camera the Screen node set.
    if (frame && frame->m_pCamera)
        m_Trails.BuildTrails(frame->m_pCamera);
}

bool CRibbonsNode::RestoreDevice(CRender* render)
{
    return m_Trails.RestoreDevice(render);
}

void CRibbonsNode::InvalidateDevice(CRender* render)
{
    m_Trails.InvalidateDevice(render);
}

void CRibbonsNode::AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                                    CCamera* camera)
{
    // Nothing is queued while there are no trails or their ring size is 0.
    if (m_Trails.m_TrailCount != 0 && m_Trails.m_RingSize != 0)
        m_Trails.AddToRenderQueue(queue, instances, camera, m_pEffect->m_pData);
}
