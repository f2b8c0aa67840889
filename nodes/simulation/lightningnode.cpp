/*
 * Builds NumBolts lightning bolts on each update from a per-bolt expression and draws them as
 * volume lines. Update evaluates the expression once per bolt into members bound in Init. It adds
 * a straight two-point bolt with AddBolt, then Refine subdivides that bolt and the branches it
 * spawns Detail times, all inside m_Points and m_Bolts. Their capacity is reserved beforehand from
 * WorstCasePoints and WorstCaseBolts. The finished point chains are copied into m_Lines, one line
 * per bolt, and meshed against the frame's camera, and AddToRenderQueue hands m_Lines the Effect
 * port's data.
 */
#include "nodes/simulation/lightningnode.h"

#include "app/log.h"
#include "nodes/nodeinfo.h"
#include "nodes/sizebudgetlog.h"
#include "ports/portdata.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"
#include "ports/types/portstring.h"
#include "render/camera.h"
#include "scene/frameinfo.h"
#include "util/colour.h"
#include "util/maths.h"
#include "util/memorybudget.h"
#include "util/randomvector.h"
#include "util/safeint.h"

#include <algorithm>
#include <cmath>

CNodeInfo* CLightningNode::GetNodeInfo()
{
    // The lambda runs once, on the first call. Init looks ports up by these names, so renaming one
    // means changing both places.
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(11, "Lightning", []() -> CNode* { return new CLightningNode; });
        i->m_Desc = "Create bolts of lightning";
        i->AddInPort(new CPortInt("NumBolts", "Number of bolts", 1, 1, 10000));
        // Detail allows 15, but the size budget is lower: one bolt at detail 15 needs trunc(3^16 /
        // 2 + 1) = 21523361 points, above 2^24, so Update refuses it; detail 14 needs 7174454
        // points and passes the size budget.
        i->AddInPort(new CPortInt("Detail", "Amount of detail in the bolts", 5, 0, 15));
        i->AddInPort(new CPortFloat("Width", "Width of the bolt", 0.01f, 0.01f, 0.0f, 10000.0f));
        i->AddInPort(new CPortFloat("WidthReduction", "Change in width per detail step", 0.6f,
                                    0.01f, 0.0f, 10000.0f));
        i->AddInPort(new CPortFloat("Jitter", "Amount to randomly jitter the bolts each frame",
                                    0.001f, 0.001f, 0.0f, 10000.0f));
        i->AddInPort(new CPortFloat("BranchChance",
                                    "Chance that a branch should be created.\n0.0=No branches "
                                    "will be created\n1.0=A branch will always be created at "
                                    "each generation",
                                    0.8f, 0.01f, 0.0f, 1.0f));
        i->AddInPort(new CPortFloat("BranchLengthScale",
                                    "Scale of each branch compared to the branch full length. "
                                    "1.0 will create a branch that is equal to the main path of "
                                    "the bolt",
                                    0.75f, 0.01f, 0.0f, 1000.0f));
        for (int k = 1; k <= 5; ++k)
            i->AddInPort(new CPortFloat(QString("In%1").arg(k), QString("Input value %1").arg(k),
                                        0.0f, 0.01f, -10000.0f, 10000.0f));
        i->AddInPort(
            new CPortInt("RandomSeed", "Random seed used to generate the bolts", 1, 1, 100000));
        i->AddInPort(new CPortString(
            "Expression",
            "Expression to be evaluated for each bolt.\nboltnr=the index of the current "
            "bolt.\ntime=runtime in seconds\naspect=window aspect\nOutput values are "
            "startpos.x/y/z, endpos.x/y/z, boltrandseed, color.r, color.g, color.b, color.a.",
            "startpos.x = 0;\r\nstartpos.y = 1;\r\nstartpos.z = 0;\r\nendpos.x = 0;\r\n"
            "endpos.y = -1;\r\nendpos.z = 0;\r\ncolor.r = color.g = color.b = color.a = "
            "1;\r\nboltrandseed = floor(time*10);\r\n"));
        i->AddInPort(new CPortEffect("Effect", "The effect to apply on the bolts"));
        i->AddOutPort(new CPortObject("Object", "Object"));
        return i;
    }();
    return info;
}

bool CLightningNode::Init()
{
    m_pNumBolts = static_cast<CPortInt*>(FindInPort("NumBolts"));
    m_pDetail = static_cast<CPortInt*>(FindInPort("Detail"));
    m_pWidth = static_cast<CPortFloat*>(FindInPort("Width"));
    m_pWidthReduction = static_cast<CPortFloat*>(FindInPort("WidthReduction"));
    m_pJitter = static_cast<CPortFloat*>(FindInPort("Jitter"));
    m_pBranchChance = static_cast<CPortFloat*>(FindInPort("BranchChance"));
    m_pBranchLengthScale = static_cast<CPortFloat*>(FindInPort("BranchLengthScale"));
    const char* inPorts[5] = {"In1", "In2", "In3", "In4", "In5"};
    for (int k = 0; k < 5; ++k)
        m_pIn[k] = static_cast<CPortFloat*>(FindInPort(inPorts[k]));
    m_pRandomSeed = static_cast<CPortInt*>(FindInPort("RandomSeed"));
    m_pExpression = static_cast<CPortString*>(FindInPort("Expression"));
    m_pEffect = static_cast<CPortEffect*>(FindInPort("Effect"));
    m_pOut = static_cast<CPortObject*>(FindOutPort("Object"));

    // The variables are bound by address: Update writes boltnr, in1..in5 and time into these
    // members before each Evaluate and reads startpos, endpos, color and boltrandseed back from
    // them afterwards.
    m_Evaluator.AddVariable("boltnr", &m_BoltNr);
    const char* inNames[5] = {"in1", "in2", "in3", "in4", "in5"};
    for (int k = 0; k < 5; ++k)
        m_Evaluator.AddVariable(inNames[k], &m_InValues[k]);
    m_Evaluator.AddVariable("time", &m_Time);
    m_Evaluator.AddVariable("startpos.x", &m_Start[0]);
    m_Evaluator.AddVariable("startpos.y", &m_Start[1]);
    m_Evaluator.AddVariable("startpos.z", &m_Start[2]);
    m_Evaluator.AddVariable("endpos.x", &m_End[0]);
    m_Evaluator.AddVariable("endpos.y", &m_End[1]);
    m_Evaluator.AddVariable("endpos.z", &m_End[2]);
    m_Evaluator.AddVariable("color.r", &m_Color[0]);
    m_Evaluator.AddVariable("color.g", &m_Color[1]);
    m_Evaluator.AddVariable("color.b", &m_Color[2]);
    m_Evaluator.AddVariable("color.a", &m_Color[3]);
    m_Evaluator.AddVariable("boltrandseed", &m_BoltRandSeed);
    m_Evaluator.Init();
    m_Evaluator.SetOwnerName(&m_Name);
    return true;
}

bool CLightningNode::RestoreDevice(CRender* render)
{
    if (!render)
        return false;
    return m_Lines.RestoreDevice(render);
}

CLightningNode::~CLightningNode()
{
    // The buffers go with the node (the render context is current on the main thread).
    m_Lines.m_DeviceObjects.Release();
}

void CLightningNode::InvalidateDevice(CRender* render)
{
    if (!render)
        return;
    m_Lines.InvalidateDevice(render);
}

// Each refinement splits every segment in two and may add a two-point branch, so one bolt's points
// go 2, 5, 14, and so on; detail 1 gives trunc(1 × (9 / 2 + 1)) = 5.
double CLightningNode::WorstCasePoints(double bolts, double detail)
{
    return std::trunc(bolts * (std::pow(3.0, detail + 1.0) * 0.5 + 1.0));
}

// One bolt's records go 1, 2, 5, and so on; detail 1 gives trunc(3 / 2 + 1) = 2, the bolt and one
// branch.
double CLightningNode::WorstCaseBolts(double bolts, double detail)
{
    return std::trunc(bolts * (std::pow(3.0, detail) * 0.5 + 1.0));
}

void CLightningNode::Reseed(double seed)
{
    // The seed is the expression's: any double, used through the safe conversion.
    m_Random.Seed(uint32_t(SafeFloatToInt(std::trunc(seed))));
    m_LastSeed = seed;
}

// Appends one two-point chain and its record and returns the record's index. It writes without
// growing, so the caller must have room for two more points and one more bolt.
int CLightningNode::AddBolt(const float* from, const float* to, float r, float g, float b, float a,
                            float width)
{
    const int first = m_Points.m_Count;
    m_Points[first] = {from[0], from[1], from[2], width, first + 1};
    m_Points[first + 1] = {to[0], to[1], to[2], width, -1};
    m_Points.m_Count += 2;
    const int index = m_Bolts.m_Count++;
    m_Bolts[index] = {first, 2, r, g, b, a};
    return index;
}

// Works in generations. Bolts are counted at boltsAtStart, so a branch made in one generation is
// first refined in the next. Within a bolt each segment P→Q gets a new point N, and p then jumps
// to Q, past N, so only the older segments split. The scale s starts at 0.25 and halves each
// generation, shrinking both the displacement and the branch length.
void CLightningNode::Refine(int firstBolt, int detail)
{
    const double branchChance = m_pBranchChance->m_Value;
    const float branchScale = m_pBranchLengthScale->m_Value;
    const float widthReduction = m_pWidthReduction->m_Value;
    const float jitter = m_pJitter->m_Value;
    double s = 0.25;
    for (int generation = 0; generation < detail; ++generation) {
        const int boltsAtStart = m_Bolts.m_Count;
        for (int b = firstBolt; b < boltsAtStart; ++b) {
            int p = m_Bolts[b].first;
            while (m_Points[p].next >= 0) {
                const int q = m_Points[p].next;
                // The reservation covers the worst case; this only guards the arithmetic.
                if (m_Points.m_Count + 3 > m_Points.m_Capacity ||
                    m_Bolts.m_Count + 1 > m_Bolts.m_Capacity)
                    return;
                const SPoint P = m_Points[p];
                const SPoint Q = m_Points[q];
                // A uint32 draw read as signed and scaled by 2^-31 lies in [-1, 1), so k lies
                // within 0.5 ± 0.1·s, which is 0.475..0.525 in the first generation.
                const double d1 = double(int32_t(m_Random.Next())) * 0x1p-31;
                const double k = 0.5 + 0.1 * (d1 * s);
                CVector3 J;
                // The jitter is not drawn from m_Random, so it leaves the seeded shape sequence
                // unchanged.
                RandomSignedVector3(J);
                J = J * jitter;
                const double d2 = double(int32_t(m_Random.Next())) * 0x1p-31;
                // Coincident points have no direction: the midpoint is not pushed sideways.
                const CVector3 u = Vector3Normalize({Q.x - P.x, Q.y - P.y, Q.z - P.z});
                // The sideways push (u.y, -u.x, 0) is perpendicular to the segment in the xy plane
                // only; z gets none.
                const float side = float(d2 * s);
                SPoint N;
                N.x = float((P.x + Q.x) * k) + J.x + side * u.y;
                N.y = float((P.y + Q.y) * k) + J.y - side * u.x;
                N.z = float((P.z + Q.z) * k) + J.z;
                N.width = P.width;
                N.next = q;
                const int n = m_Points.m_Count++;
                m_Points[n] = N;
                m_Points[p].next = n;
                ++m_Bolts[b].count;

                // r lies in [0, 1): a BranchChance of 1.0 always branches, and 0.0 branches only
                // on a draw of exactly 0.
                const double r = double(m_Random.Next()) * 0x1p-32;
                if (branchChance >= r) {
                    const float e1 = float(double(int32_t(m_Random.Next())) * 0x1p-31);
                    const float e2 = float(double(int32_t(m_Random.Next())) * 0x1p-31);
                    const float e3 = float(double(int32_t(m_Random.Next())) * 0x1p-31);
                    // The branch runs on from N in the direction P→N, scaled by BranchLengthScale,
                    // plus a random offset of up to s/2 per axis. It takes the parent's colour and
                    // WidthReduction times the width at P.
                    const float h = float(s * 0.5);
                    const float from[3] = {N.x, N.y, N.z};
                    const float to[3] = {N.x + e3 * h + (N.x - P.x) * branchScale,
                                         N.y + e2 * h + (N.y - P.y) * branchScale,
                                         N.z + e1 * h + (N.z - P.z) * branchScale};
                    const SBolt& parent = m_Bolts[b];
                    AddBolt(from, to, parent.r, parent.g, parent.b, parent.a,
                            widthReduction * P.width);
                }
                p = q;
            }
        }
        s *= 0.5;
    }
}

void CLightningNode::Update(float time, CFrameInfo* frame)
{
    UpdateInputs(time);
    // Parsing happens only when the text changes; an invalid expression leaves the output and the
    // lines as they were last built.
    if (m_pExpression->m_Changed)
        m_Evaluator.Parse(m_pExpression->GetValue());
    if (!m_Evaluator.m_Valid)
        return;

    for (int k = 0; k < 5; ++k)
        m_InValues[k] = m_pIn[k]->m_Value;
    m_Time = time;
    m_Evaluator.SetRandomSeed(uint32_t(m_pRandomSeed->m_Value));
    // The port's seed starts the generator, and the expression's boltrandseed reseeds it at each
    // bolt where the value changes.
    m_BoltRandSeed = m_pRandomSeed->m_Value;

    // Counts from connections may be anything: negative ones build nothing; the
    // worst-case reservation is computed in double and checked before any conversion.
    const int numBolts = std::max(0, m_pNumBolts->m_Value);
    const int detail = std::max(0, m_pDetail->m_Value);
    const double points = WorstCasePoints(numBolts, detail);
    const double bolts = WorstCaseBolts(numBolts, detail);
    if (!WithinSizeBudget(points, double(sizeof(SPoint)), "Lightning points", m_RefusalLogged) ||
        !WithinSizeBudget(bolts, double(sizeof(SBolt)), "Lightning bolts", m_RefusalLogged))
        return;
    // The reservation and the lines built from it count against the memory budget across
    // the scene's nodes: a growth that would cross it is refused (one line) and the last
    // bolts stay, asked for again at the next update.
    if (!MemoryBudget::Admits(BudgetAdd(
            BudgetMul(std::max<int64_t>(0, int64_t(points) - m_Points.m_Capacity), sizeof(SPoint)),
            BudgetMul(std::max<int64_t>(0, int64_t(bolts) - m_Bolts.m_Capacity), sizeof(SBolt))))) {
        LogMemoryRefusal(numBolts, detail);
        return;
    }
    m_Points.SetCapacity(int(points));
    m_Bolts.SetCapacity(int(bolts));
    m_Points.m_Count = 0;
    m_Bolts.m_Count = 0;

    Reseed(m_BoltRandSeed);
    const float width = m_pWidth->m_Value;
    // Bolts are numbered from 1. The colour resets to opaque white before each evaluation, so an
    // expression that sets no colour draws white bolts.
    for (int b = 1; b <= numBolts; ++b) {
        m_BoltNr = b;
        m_Color[0] = m_Color[1] = m_Color[2] = m_Color[3] = 1.0;
        m_Evaluator.Evaluate();
        // Stopped by its budget or by the step's expression work: the lines of the last
        // whole step stay.
        if (m_Evaluator.IsStopped()) {
            m_pOut->m_pData = static_cast<CPDObject*>(this);
            return;
        }
        // With the default boltrandseed = floor(time*10), at time 2.35 the first bolt gives 23,
        // unlike the port seed 1, so Reseed(23) runs once. Later bolts keep drawing from that
        // sequence, so they differ from each other while their shapes repeat within the same tenth
        // of a second.
        if (m_BoltRandSeed != m_LastSeed)
            Reseed(m_BoltRandSeed);
        const int firstBolt = m_Bolts.m_Count;
        const float from[3] = {float(m_Start[0]), float(m_Start[1]), float(m_Start[2])};
        const float to[3] = {float(m_End[0]), float(m_End[1]), float(m_End[2])};
        AddBolt(from, to, float(m_Color[0]), float(m_Color[1]), float(m_Color[2]),
                float(m_Color[3]), width);
        // Starting at firstBolt limits Refine to this bolt and its branches, since the earlier
        // bolts are already refined.
        Refine(firstBolt, detail);
    }

    // The volume lines: one line per bolt, its points from start to end with their
    // fraction along the bolt.
    const int lines = m_Bolts.m_Count;
    // A line of count points has count - 1 segments, so the bolts hold total - lines segments,
    // meshed at 4 vertices each. One bolt at detail 1 gives 5 points in 2 lines: 3 segments, 12
    // vertices.
    const int total = m_Points.m_Count;
    if (WithinSizeBudget(4.0 * double(total - lines), double(sizeof(SVertexPNTBTC)),
                         "Lightning geometry", m_RefusalLogged)) {
        // Counts vary from shape to shape: grow by half again, so that the storage stops
        // moving once it has met the largest shapes.
        if (total > m_Lines.m_Points.m_Capacity || lines > m_Lines.m_Lines.m_Capacity) {
            if (!MemoryBudget::Admits(m_Lines.GrowthBytes(lines, total))) {
                LogMemoryRefusal(numBolts, detail);
                m_pOut->m_pData = static_cast<CPDObject*>(this);
                return;
            }
            const double grownVertices = 4.0 * 1.5 * double(total - lines);
            const bool grow =
                grownVertices * sizeof(SVertexPNTBTC) <= kSizeBudgetBytes &&
                grownVertices <= kSizeBudgetElements &&
                MemoryBudget::Admits(m_Lines.GrowthBytes(lines + lines / 2, total + total / 2));
            m_Lines.Reserve(grow ? lines + lines / 2 : lines, grow ? total + total / 2 : total);
        }
        m_Lines.Clear();
        for (int b = 0; b < lines; ++b) {
            const SBolt& bolt = m_Bolts[b];
            const uint32_t packed = ColorToPacked(bolt.r, bolt.g, bolt.b, bolt.a);
            SVolumeLinePoint* out = m_Lines.AddLine(bolt.count, 1.0f);
            // Every chain keeps at least the two points AddBolt gave it, so count - 1 is never 0.
            // v runs from 0 to 1, for example 0, 0.5, 1 for three points.
            const float step = 1.0f / float(bolt.count - 1);
            float v = 0.0f;
            for (int p = bolt.first; p >= 0; p = m_Points[p].next) {
                const SPoint& point = m_Points[p];
                *out++ = {point.x, point.y, point.z, packed, point.width, v};
                v += step;
            }
        }
        static const CCamera s_DefaultCamera;
        const CCamera* camera = frame && frame->m_pCamera ? frame->m_pCamera : &s_DefaultCamera;
        m_Lines.BuildGeometry(camera);
    }
    m_pOut->m_pData = static_cast<CPDObject*>(this);
}

void CLightningNode::LogMemoryRefusal(int bolts, int detail)
{
    // Nothing here clears m_MemoryLogged, so the node logs this refusal once.
    if (!m_MemoryLogged)
        CLog::Log("Lightning: %d bolts of detail %d refused: above the memory budget of the scene",
                  bolts, detail);
    m_MemoryLogged = true;
}

void CLightningNode::AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                                      CCamera* camera)
{
    m_Lines.AddToRenderQueue(queue, instances, camera, m_pEffect->m_pData);
}
