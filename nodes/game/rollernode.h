#pragma once
// CRollerNode ("Roller", group 8): a ball that rolls and falls forever down an endless,
// randomly generated corridor, simulated with Bullet and seen from the side by a camera
// that follows it. The corridor is built segment by segment (CRollerSegment) ahead of
// the ball and dropped behind it; grass on its floor bends under gravity and wind and
// is pushed aside by the ball. Drawing the Render output draws the pass on the Render
// input first, then the node's own queue: the walls (WallEffect), the object on the
// Ball input at the ball's place, and the grass (GrassEffect), through its own camera.
//
// The world is 2D in effect: the path runs in the x-y plane with gravity along -y and
// two planes keep the ball's centre at z = 0. Every Bullet object (world, solver,
// shapes, bodies, motion state) and every segment belongs to the node and is deleted
// with it. Width and AdjustForAspect are stored but not read. Main thread only.
#include "nodes/game/rollersegment.h"
#include "nodes/node.h"
#include "nodes/pdrender.h"
#include "render/camera.h"
#include "render/rendergrass.h"
#include "render/renderquads.h"
#include "render/renderqueue.h"
#include "util/freelistpool.h"

class btBroadphaseInterface;
class btCollisionDispatcher;
class btDefaultCollisionConfiguration;
class btDefaultMotionState;
class btDiscreteDynamicsWorld;
class btRigidBody;
class btSequentialImpulseConstraintSolver;
class btSphereShape;
class btStaticPlaneShape;
class CNodeInfo;
class CPortBool;
class CPortColor;
class CPortEffect;
class CPortFloat;
class CPortInt;
class CPortObject;
class CPortRender;
class CPortVector;

class CRollerNode : public CNode, public CPDRender {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    CRollerNode();
    ~CRollerNode() override;
    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    bool RestoreDevice(CRender* render) override;
    void InvalidateDevice(CRender* render) override;
    void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                          CCamera* camera) override;
    void Render(CRender* render) override;

    // The ball's centre as its motion state gives it.
    CVector3 GetBallPosition() const;
    int GetActiveCount() const { return m_ActiveCount; }
    CRollerSegment* GetFirstSegment() const { return m_pFirst; }

    CCamera m_Camera;
    CRenderQuads m_Walls;
    CRenderGrass m_Grass;
    CRenderQueue m_Queue;
    CVector3 m_TrackPos = {0.0f, 5.0f, 0.0f};
    CVector3 m_TrackDir = {0.0f, -1.0f, 0.0f};
    float m_TrackWidth = 3.0f;
    btDiscreteDynamicsWorld* m_pWorld = nullptr;
    btRigidBody* m_pBall = nullptr;

private:
    void BuildWorld();
    void DestroyWorld();
    void Unlink(CRollerSegment* segment);

    CFreeListPool<CRollerSegment> m_Pool;
    CRollerSegment* m_pFirst = nullptr; // oldest active segment
    CRollerSegment* m_pLast = nullptr;
    int m_ActiveCount = 0;

    btBroadphaseInterface* m_pBroadphase = nullptr;
    btDefaultCollisionConfiguration* m_pConfiguration = nullptr;
    btCollisionDispatcher* m_pDispatcher = nullptr;
    btSequentialImpulseConstraintSolver* m_pSolver = nullptr;
    btSphereShape* m_pBallShape = nullptr;
    btDefaultMotionState* m_pBallMotion = nullptr;
    btStaticPlaneShape* m_pPlaneShapes[2] = {};
    btRigidBody* m_pPlanes[2] = {};

    CPortRender* m_pRenderIn = nullptr;
    CPortRender* m_pRenderOut = nullptr;
    CPortFloat* m_pWidth = nullptr;
    CPortBool* m_pAdjustForAspect = nullptr;
    CPortFloat* m_pGrassWidth = nullptr;
    CPortFloat* m_pGrassWidthVar = nullptr;
    CPortVector* m_pGrassGravity = nullptr;
    CPortVector* m_pGrassWindDir = nullptr;
    CPortVector* m_pGrassLWindDirVar = nullptr;
    CPortFloat* m_pGrassStrength = nullptr;
    CPortFloat* m_pGrassStrength2 = nullptr;
    CPortFloat* m_pGrassHeight = nullptr;
    CPortFloat* m_pGrassHeightVar = nullptr;
    CPortInt* m_pGrassSegments = nullptr;
    CPortColor* m_pGrassColor = nullptr;
    CPortColor* m_pGrassColorVar = nullptr;
    CPortFloat* m_pTimeScale = nullptr;
    CPortEffect* m_pWallEffect = nullptr;
    CPortEffect* m_pGrassEffect = nullptr;
    CPortObject* m_pBallIn = nullptr;
};
