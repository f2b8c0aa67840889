#pragma once
// CParticlesNode ("Particles", group 2): a particle system. Every simulated step emits
// particles from an emitter shape spread along the emitter's path, ages and moves the
// living ones (gravity, drag, an optional curl-noise flow field and floor), recolours and
// resizes them over their life (Color and SizeLocal are pulled per particle at its life
// fraction) and writes one point record per living particle into its point renderer;
// optional trails follow the particles through the volume-line renderer.
//
// The simulation runs at most once per shown frame: FrameFinished allows the next
// Update to simulate. The pool only grows and is capped by the size budget (kMaxParticles);
// with its point records it counts against the memory budget across the scene's nodes
// (util/memorybudget.h). A refused growth emits fewer particles. Main thread only.
#include "nodes/node.h"
#include "nodes/pdobject.h"
#include "render/renderpoints.h"
#include "render/rendervolumelines.h"
#include "util/podarray.h"
#include "util/vector.h"

class CNodeInfo;
class CPortBool;
class CPortColor;
class CPortEffect;
class CPortFloat;
class CPortInt;
class CPortObject;
class CPortVector;

struct CParticle {
    // Flag 0, zero motion, base colour (0, 0, 0, 1), colours (1, 1, 1, 1), ages and sizes 0.
    void Init();

    bool m_InUse;
    float m_Vel[3];
    float m_Pos[3];
    float m_PrevPos[3];
    float m_BaseColor[4];
    float m_Color[4];
    float m_PrevColor[4];
    float m_Age;
    float m_LifeTime;
    float m_Size;
    float m_BaseSize;
};

class CParticlesNode : public CNode, public CPDObject {
public:
    // Pool slots at most: 256 MiB of particles.
    static constexpr int kMaxParticles = int((256u << 20) / sizeof(CParticle));

    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    void FrameFinished() override { m_FrameFlag = true; }
    bool RestoreDevice(CRender* render) override;
    void InvalidateDevice(CRender* render) override;
    void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                          CCamera* camera) override;

    // The emitter: position and rotation (degrees) now and at the step before, and the
    // scaled time the system has run.
    struct SEmitterState {
        float pos[3];
        float rot[3];
        float prevPos[3];
        float prevRot[3];
        float localTime;
    };

    // Emits up to n particles for a step of scaled length d (stops at a full pool).
    void Emit(float d, const SEmitterState& state, int type, int n);
    // A free slot (searched from the cursor, then from the start) marked in use, or null.
    CParticle* AllocParticle();
    // The cone's frame (columns e1, e2, e3; e3 the cone axis) and the cosines of the two
    // spread angles.
    void GetConeFrame(float frame[3][3], float& cosMin, float& cosMax) const;

    int GetAliveCount() const { return m_AliveCount; }
    int GetFreeCount() const { return m_FreeCount; }
    const CPodArray<CParticle>& GetPool() const { return m_Pool; }
    const CRenderPoints& GetPoints() const { return m_Points; }
    const CVolumeLineTrails& GetTrails() const { return m_Trails; }
    const SEmitterState& GetEmitterState() const { return m_Emitter; }

    int m_PoolLimit = kMaxParticles; // tests lower it

private:
    void GrowPool(int n);
    void Simulate(float d);
    void WriteRecords();
    void UpdateTrails(float d, CFrameInfo* frame);

    CPortEffect* m_pEffect = nullptr;
    CPortEffect* m_pTrailEffect = nullptr;
    CPortObject* m_pObject = nullptr;
    CPortInt* m_pParticlesPerSec = nullptr;
    CPortInt* m_pTrailsSegments = nullptr;
    CPortFloat* m_pTrailsSegmentsPerSec = nullptr;
    CPortFloat* m_pVelocityFromMotion = nullptr;
    CPortFloat* m_pSpeed = nullptr;
    CPortFloat* m_pSpeedVar = nullptr;
    CPortInt* m_pDirectionMode = nullptr;
    CPortVector* m_pDirection = nullptr;
    CPortFloat* m_pSpeedDamping = nullptr;
    CPortFloat* m_pSpreadMin = nullptr;
    CPortFloat* m_pSpreadMax = nullptr;
    CPortFloat* m_pTimeToLive = nullptr;
    CPortFloat* m_pTimeToLiveVar = nullptr;
    CPortColor* m_pColorBase = nullptr;
    CPortColor* m_pColorBaseVar = nullptr;
    CPortColor* m_pColor = nullptr;
    CPortBool* m_pAlphaAsLife = nullptr;
    CPortFloat* m_pSize = nullptr;
    CPortFloat* m_pSizeVar = nullptr;
    CPortFloat* m_pSizeLocal = nullptr;
    CPortInt* m_pEmitterType = nullptr;
    CPortVector* m_pEmitterPos = nullptr;
    CPortVector* m_pEmitterRot = nullptr;
    CPortFloat* m_pEmitterWidth = nullptr;
    CPortFloat* m_pEmitterHeight = nullptr;
    CPortFloat* m_pEmitterDepth = nullptr;
    CPortFloat* m_pEmitterRadius = nullptr;
    CPortBool* m_pScaleByAspect = nullptr;
    CPortBool* m_pFloor = nullptr;
    CPortBool* m_pFlowField = nullptr;
    CPortFloat* m_pFlowFieldScale = nullptr;
    CPortFloat* m_pFlowFieldVelStrength = nullptr;
    CPortFloat* m_pFlowFieldSizeStrength = nullptr;
    CPortVector* m_pFlowFieldOffset = nullptr;
    CPortInt* m_pPrimType = nullptr;
    CPortVector* m_pGravity = nullptr;
    CPortFloat* m_pNormalDir = nullptr;
    CPortFloat* m_pTimeScale = nullptr;
    CPortObject* m_pObjectOut = nullptr;

    CPodArray<CParticle> m_Pool; // m_Count slots; never shrinks
    CRenderPoints m_Points;
    CVolumeLineTrails m_Trails;
    int m_AliveCount = 0;
    float m_WidthFactor = 1.0f;
    float m_HeightFactor = 1.0f;
    float m_EmissionAccumulator = 0.0f;
    float m_TrailAccumulator = 0.0f;
    int m_FreeCount = 0;
    int m_Cursor = 0;
    bool m_FrameFlag = true;
    SEmitterState m_Emitter = {};
    bool m_BudgetLogged = false;
    bool m_MemoryLogged = false; // a growth past the memory budget was logged (once)
};
