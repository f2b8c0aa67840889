#pragma once
// CLightningNode ("Lightning", group 11): NumBolts bolts of lightning drawn as
// camera-facing thick lines. For every bolt a user expression gives the start and end
// points, the colour and a seed; the straight segment between them is refined Detail
// times by midpoint displacement, each refinement inserting a displaced midpoint into
// every segment and, by chance, starting a thinner side branch there.
//
// The shape comes from the node's own generator, seeded from the expression's
// boltrandseed, so it repeats for a seed; a small jitter from the process-wide
// generator keeps it flickering. The bolts are rebuilt on every update whose
// expression is valid. Storage for the worst case (every segment branching at every
// generation) is reserved before building and kept between updates; a request beyond
// the size budget, or storage that would cross the memory budget across the scene's nodes
// (util/memorybudget.h), is refused (one line for each budget) and the last bolts stay, as
// they do when an evaluation is stopped (CExpressionEvaluator::Evaluate). Main thread only.
#include "expr/expressionevaluator.h"
#include "nodes/node.h"
#include "nodes/pdobject.h"
#include "render/rendervolumelines.h"
#include "util/podarray.h"
#include "util/random.h"

class CNodeInfo;
class CPortEffect;
class CPortFloat;
class CPortInt;
class CPortObject;
class CPortString;

class CLightningNode : public CNode, public CPDObject {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    // A bolt point; points of one bolt are chained from its start to its end.
    struct SPoint {
        float x, y, z;
        float width;
        int next; // the following point of the bolt, -1 at its end
    };
    struct SBolt {
        int first; // the start point
        int count; // points in the chain
        float r, g, b, a;
    };

    ~CLightningNode() override;
    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    bool RestoreDevice(CRender* render) override;
    void InvalidateDevice(CRender* render) override;
    void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                          CCamera* camera) override;

    // Worst-case storage for `bolts` bolts refined `detail` times, computed in double:
    // points for bolts x (3^(detail+1) / 2 + 1), bolt records for bolts x (3^detail / 2 + 1).
    static double WorstCasePoints(double bolts, double detail);
    static double WorstCaseBolts(double bolts, double detail);

    CPodArray<SBolt> m_Bolts;   // m_Count bolts built in the last update
    CPodArray<SPoint> m_Points; // m_Count points built in the last update
    CRenderVolumeLines m_Lines;
    CRandom m_Random; // shapes; seeded from boltrandseed

private:
    int AddBolt(const float* from, const float* to, float r, float g, float b, float a,
                float width);
    void Refine(int firstBolt, int detail);
    void Reseed(double seed);
    void LogMemoryRefusal(int bolts, int detail);

    CPortInt* m_pNumBolts = nullptr;
    CPortInt* m_pDetail = nullptr;
    CPortFloat* m_pWidth = nullptr;
    CPortFloat* m_pWidthReduction = nullptr;
    CPortFloat* m_pJitter = nullptr;
    CPortFloat* m_pBranchChance = nullptr;
    CPortFloat* m_pBranchLengthScale = nullptr;
    CPortFloat* m_pIn[5] = {};
    CPortInt* m_pRandomSeed = nullptr;
    CPortString* m_pExpression = nullptr;
    CPortEffect* m_pEffect = nullptr;
    CPortObject* m_pOut = nullptr;

    CExpressionEvaluator m_Evaluator;
    double m_BoltNr = 0.0;
    double m_InValues[5] = {};
    double m_Time = 0.0;
    double m_Start[3] = {};
    double m_End[3] = {};
    double m_Color[4] = {};
    double m_BoltRandSeed = 0.0;
    double m_LastSeed = 0.0;
    bool m_RefusalLogged = false;
    bool m_MemoryLogged = false;
};
