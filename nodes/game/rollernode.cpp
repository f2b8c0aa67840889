/*
 * Drives the endless roller. Init caches ports, aims the camera and builds the Bullet world once.
 * Each Update drops segments the ball has left far behind and builds new CRollerSegments ahead by
 * advancing m_TrackPos, m_TrackDir and m_TrackWidth. It then steps the physics, feeds the grass
 * its parameters and the ball's sphere, re-aims the camera, and rewrites the walls of every active
 * segment into m_Walls. Segments come from m_Pool and are linked oldest to newest through m_pFirst
 * and m_pLast, with m_ActiveCount kept in step. AddToRenderQueue refills m_Queue, which Render
 * draws after the upstream pass.
 */
#include "nodes/game/rollernode.h"

#include "nodes/nodeinfo.h"
#include "nodes/simulation/portmakers.h"
#include "ports/portdata.h"
#include "ports/types/portbool.h"
#include "ports/types/portfloat.h"
#include "scene/frameinfo.h"
#include "util/matrix.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>

namespace {

float Distance(const CVector3& a, const CVector3& b)
{
    const CVector3 d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// Segments one update may build at most: the track end moves several units per segment,
// so 55 units need fewer than 20; the limit only keeps a broken world from spinning.
constexpr int kMaxSegmentsPerUpdate = 64;

} // namespace

CNodeInfo* CRollerNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(8, "Roller", []() -> CNode* { return new CRollerNode; });
        i->m_Desc = "A ball that keeps on falling";
        i->AddInPort(new CPortRender("Render", "Render"));
        i->AddOutPort(new CPortRender("Render", "Render"));
        i->AddInPort(new CPortFloat("Width", "Width of the path", 3.0f, 0.1f, 2.5f, 100.0f));
        i->AddInPort(new CPortBool(
            "AdjustForAspect", "Adjust the number of cells according to the screen aspect", true));
        i->AddInPort(
            new CPortFloat("GrassWidth", "Straws base width", 0.02f, 0.001f, -10000.0f, 10000.0f));
        i->AddInPort(new CPortFloat("GrassWidthVar", "Straws base width variance", 0.04f, 0.001f,
                                    -10000.0f, 10000.0f));
        i->AddInPort(MakeVectorPort("GrassGravity", "Gravity", 0.0f, -4.0f, 0.0f, -10000.0f,
                                    10000.0f, 0.001f));
        i->AddInPort(MakeVectorPort("GrassWindDir", "Global wind direction", 0.0f, 0.0f, 0.0f,
                                    -10000.0f, 10000.0f, 0.001f));
        i->AddInPort(MakeVectorPort("GrassLWindDirVar", "Local wind direction variance", 5.0f, 2.5f,
                                    5.0f, -10000.0f, 10000.0f, 0.001f));
        i->AddInPort(new CPortFloat("GrassStrength", "Strength of 1st constraint", 1.0f, 0.001f,
                                    0.0f, 10.0f));
        i->AddInPort(new CPortFloat("GrassStrength2", "Strength of 2nd constraint", 0.5f, 0.001f,
                                    0.0f, 10.0f));
        i->AddInPort(new CPortFloat("GrassHeight", "Base height of each straw", 0.25f, 0.001f,
                                    -10000.0f, 10000.0f));
        i->AddInPort(new CPortFloat("GrassHeightVar", "Height variance of each straw", 0.75f,
                                    0.001f, -10000.0f, 10000.0f));
        i->AddInPort(new CPortInt("GrassSegments", "Number of segments", 3, 2, 100));
        i->AddInPort(MakeColorPort("GrassColor", "Color of the grass", 0.4f, 0.9f, 0.6f, 1.0f));
        i->AddInPort(
            MakeColorPort("GrassColorVar", "Color variance of the grass", 0.1f, 0.1f, 0.1f, 1.0f));
        i->AddInPort(new CPortFloat("TimeScale", "Adjust the time.", 1.0f, 0.001f, 0.0f, 100.0f));
        i->AddInPort(new CPortEffect("WallEffect", "The effect applied to the walls"));
        i->AddInPort(new CPortEffect("GrassEffect", "The effect applied to the grass"));
        i->AddInPort(new CPortObject("Ball", "Object"));
        return i;
    }();
    return info;
}

CRollerNode::CRollerNode() : m_Pool(50) {}

CRollerNode::~CRollerNode()
{
    // DestroyWorld runs first, so the bodies leave the world before anything is deleted.
    DestroyWorld();
    // The buffers go with the node (the render context is current on the main thread).
    m_Walls.m_DeviceObjects[0].Release();
    m_Grass.m_DeviceObjects[0].Release();
}

bool CRollerNode::Init()
{
    // The names must match those registered in GetNodeInfo, because Update and AddToRenderQueue
    // dereference these pointers without checking them.
    m_pRenderIn = static_cast<CPortRender*>(FindInPort("Render"));
    m_pRenderOut = static_cast<CPortRender*>(FindOutPort("Render"));
    m_pWidth = static_cast<CPortFloat*>(FindInPort("Width"));
    m_pAdjustForAspect = static_cast<CPortBool*>(FindInPort("AdjustForAspect"));
    m_pGrassWidth = static_cast<CPortFloat*>(FindInPort("GrassWidth"));
    m_pGrassWidthVar = static_cast<CPortFloat*>(FindInPort("GrassWidthVar"));
    m_pGrassGravity = static_cast<CPortVector*>(FindInPort("GrassGravity"));
    m_pGrassWindDir = static_cast<CPortVector*>(FindInPort("GrassWindDir"));
    m_pGrassLWindDirVar = static_cast<CPortVector*>(FindInPort("GrassLWindDirVar"));
    m_pGrassStrength = static_cast<CPortFloat*>(FindInPort("GrassStrength"));
    m_pGrassStrength2 = static_cast<CPortFloat*>(FindInPort("GrassStrength2"));
    m_pGrassHeight = static_cast<CPortFloat*>(FindInPort("GrassHeight"));
    m_pGrassHeightVar = static_cast<CPortFloat*>(FindInPort("GrassHeightVar"));
    m_pGrassSegments = static_cast<CPortInt*>(FindInPort("GrassSegments"));
    m_pGrassColor = static_cast<CPortColor*>(FindInPort("GrassColor"));
    m_pGrassColorVar = static_cast<CPortColor*>(FindInPort("GrassColorVar"));
    m_pTimeScale = static_cast<CPortFloat*>(FindInPort("TimeScale"));
    m_pWallEffect = static_cast<CPortEffect*>(FindInPort("WallEffect"));
    m_pGrassEffect = static_cast<CPortEffect*>(FindInPort("GrassEffect"));
    m_pBallIn = static_cast<CPortObject*>(FindInPort("Ball"));

    m_Camera.SetProjection(60.0f, 0.0001f, 100.0f, CAMERA_Perspective);
    // This is only the starting pose; Update re-aims the camera at the ball on every step.
    m_Camera.LookAt({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f});
    // Starts with room for one quad; Update grows the batch as segments become active.
    m_Walls.m_RenderBufferQuads = 1;
    m_Walls.m_Vertices.SetCapacity(4);
    // The world is built only once, so a repeated Init keeps the existing world and its segments.
    if (!m_pWorld)
        BuildWorld();
    // The track starts where the ball is dropped, (0, 5, 0), heading straight down, so the first
    // segments form under the ball.
    m_TrackPos = {0.0f, 5.0f, 0.0f};
    m_TrackDir = {0.0f, -1.0f, 0.0f};
    m_TrackWidth = 3.0f;
    return true;
}

void CRollerNode::BuildWorld()
{
    m_pBroadphase = new btDbvtBroadphase();
    btDefaultCollisionConstructionInfo info;
    // With null pools the configuration allocates its own pools, sized here at 4096 entries each.
    info.m_persistentManifoldPool = nullptr;
    info.m_collisionAlgorithmPool = nullptr;
    info.m_defaultMaxPersistentManifoldPoolSize = 4096;
    info.m_defaultMaxCollisionAlgorithmPoolSize = 4096;
    info.m_customCollisionAlgorithmMaxElementSize = 0;
    info.m_useEpaPenetrationAlgorithm = true;
    m_pConfiguration = new btDefaultCollisionConfiguration(info);
    m_pDispatcher = new btCollisionDispatcher(m_pConfiguration);
    m_pSolver = new btSequentialImpulseConstraintSolver();
    m_pWorld =
        new btDiscreteDynamicsWorld(m_pDispatcher, m_pBroadphase, m_pSolver, m_pConfiguration);
    m_pWorld->setGravity(btVector3(0.0f, -10.0f, 0.0f));

    // Two planes keep the unit ball's centre at z = 0.
    const float normals[2] = {-1.0f, 1.0f};
    for (int p = 0; p < 2; ++p) {
        // Each plane is n·x = -1. Normal (0,0,-1) gives the plane z = 1 facing -z, and normal
        // (0,0,1) gives z = -1 facing +z, so the gap of 2 is exactly the ball's diameter.
        m_pPlaneShapes[p] = new btStaticPlaneShape(btVector3(0.0f, 0.0f, normals[p]), -1.0f);
        // Mass 0 and no motion state make both planes static.
        btRigidBody::btRigidBodyConstructionInfo plane(0.0f, nullptr, m_pPlaneShapes[p],
                                                       btVector3(0.0f, 0.0f, 0.0f));
        m_pPlanes[p] = new btRigidBody(plane);
        m_pWorld->addRigidBody(m_pPlanes[p]);
    }

    m_pBallShape = new btSphereShape(1.0f);
    btTransform start;
    start.setIdentity();
    start.setOrigin(btVector3(0.0f, 5.0f, 0.0f));
    m_pBallMotion = new btDefaultMotionState(start);
    btVector3 inertia(0.0f, 0.0f, 0.0f);
    // The ball has radius 1 and mass 10, with its inertia computed from the sphere at that mass.
    m_pBallShape->calculateLocalInertia(10.0f, inertia);
    btRigidBody::btRigidBodyConstructionInfo ball(10.0f, m_pBallMotion, m_pBallShape, inertia);
    m_pBall = new btRigidBody(ball);
    m_pBall->setRestitution(0.25f);
    m_pWorld->addRigidBody(m_pBall);
}

void CRollerNode::DestroyWorld()
{
    // Bodies must leave the world before they are deleted. The world is null here only if it was
    // never built or has already been destroyed.
    if (m_pWorld) {
        for (CRollerSegment* s = m_pFirst; s; s = s->m_pNext)
            if (s->m_pBody)
                m_pWorld->removeRigidBody(s->m_pBody);
        if (m_pBall)
            m_pWorld->removeRigidBody(m_pBall);
        for (btRigidBody* plane : m_pPlanes)
            if (plane)
                m_pWorld->removeRigidBody(plane);
    }
    // Deleting null does nothing and every pointer is reset afterwards, so a second call is
    // harmless.
    delete m_pBallMotion;
    delete m_pBall;
    delete m_pBallShape;
    m_pBallMotion = nullptr;
    m_pBall = nullptr;
    m_pBallShape = nullptr;
    for (int p = 0; p < 2; ++p) {
        delete m_pPlanes[p];
        delete m_pPlaneShapes[p];
        m_pPlanes[p] = nullptr;
        m_pPlaneShapes[p] = nullptr;
    }
    // The segments (and their bodies) are freed with the pool's blocks.
    m_pFirst = m_pLast = nullptr;
    m_ActiveCount = 0;
    m_Pool.Reset();
    // The world is deleted before the solver, dispatcher, broadphase and configuration it was
    // built on.
    delete m_pWorld;
    delete m_pSolver;
    delete m_pConfiguration;
    delete m_pDispatcher;
    delete m_pBroadphase;
    m_pWorld = nullptr;
    m_pSolver = nullptr;
    m_pConfiguration = nullptr;
    m_pDispatcher = nullptr;
    m_pBroadphase = nullptr;
}

bool CRollerNode::RestoreDevice(CRender* render)
{
    if (!render)
        return false;
    // The grass buffers are sized by the segment count, so the current port value is taken before
    // they are created; before Init the previous count stands.
    m_Grass.m_Segments = m_pGrassSegments ? m_pGrassSegments->m_Value : m_Grass.m_Segments;
    // The grass is restored only if the walls were restored.
    return m_Walls.RestoreDevice(render) && m_Grass.RestoreDevice(render);
}

void CRollerNode::InvalidateDevice(CRender* render)
{
    if (!render)
        return;
    m_Grass.InvalidateDevice(render);
    m_Walls.InvalidateDevice(render);
}

CVector3 CRollerNode::GetBallPosition() const
{
    // Before BuildWorld or after DestroyWorld there is no motion state, and the origin is
    // returned.
    if (!m_pBallMotion)
        return {0.0f, 0.0f, 0.0f};
    btTransform transform;
    m_pBallMotion->getWorldTransform(transform);
    const btVector3& o = transform.getOrigin();
    return {float(o.x()), float(o.y()), float(o.z())};
}

void CRollerNode::Unlink(CRollerSegment* segment)
{
    // Relinks the neighbours, or moves the head or tail when the segment is at an end. The segment
    // must be in this node's list.
    if (segment->m_pPrev)
        segment->m_pPrev->m_pNext = segment->m_pNext;
    else
        m_pFirst = segment->m_pNext;
    if (segment->m_pNext)
        segment->m_pNext->m_pPrev = segment->m_pPrev;
    else
        m_pLast = segment->m_pPrev;
    segment->m_pNext = segment->m_pPrev = nullptr;
    --m_ActiveCount;
}

void CRollerNode::Update(float time, CFrameInfo* frame)
{
    // This is set before the early return, so the output points at this node even while time is
    // stopped.
    m_pRenderOut->m_pData = static_cast<CPDRender*>(this);
    UpdateInputs(time);
    // A TimeScale of 0 or a missing frame gives dts 0, and the update ends below with no track
    // change, physics or grass.
    const float dts = m_pTimeScale->m_Value * (frame ? frame->m_Dt : 0.0f);
    // Also stops at a step that is not a finite number, which the world cannot take.
    if (!(dts > 0.00001f) || !std::isfinite(dts))
        return;

    // p0 is the position before the step. Dropping, building and the camera target all use it.
    const CVector3 p0 = GetBallPosition();

    // Drop the track the ball has left 65 units behind.
    while (m_pFirst && Distance(m_pFirst->m_Points[0].pos, p0) >= 65.0f) {
        // Only the head is tested. Segments are kept oldest first, so dropping stops at the first
        // segment whose first point is still within 65 units of p0.
        CRollerSegment* old = m_pFirst;
        // The body leaves the world before the pool can reuse or free the segment.
        m_pWorld->removeRigidBody(old->m_pBody);
        Unlink(old);
        m_Pool.Free(old);
    }

    // Build ahead until the track end is 55 units away.
    SRollerGrassParams grass;
    grass.width = m_pGrassWidth->m_Value;
    grass.widthVar = m_pGrassWidthVar->m_Value;
    grass.height = m_pGrassHeight->m_Value;
    grass.heightVar = m_pGrassHeightVar->m_Value;
    std::copy(m_pGrassColor->m_Value, m_pGrassColor->m_Value + 4, grass.color);
    std::copy(m_pGrassColorVar->m_Value, m_pGrassColorVar->m_Value + 4, grass.colorVar);
    // Each segment advances the track end by nine steps of 7/9, which is 7 units along its curve.
    // Starting at the ball, at least 8 segments are therefore needed to reach 55 units.
    for (int built = 0; Distance(p0, m_TrackPos) < 55.0f && built < kMaxSegmentsPerUpdate;
         ++built) {
        CRollerSegment* segment = m_Pool.Alloc();
        // A cluster is added only when the segment does not already have one, so a segment that
        // still holds its cluster keeps it.
        if (!segment->m_pCluster)
            segment->m_pCluster = m_Grass.AddCluster();
        // Build moves m_TrackPos, m_TrackDir and m_TrackWidth on to its own last point, where the
        // next segment starts.
        segment->Build(m_TrackPos, m_TrackDir, m_TrackWidth, grass);
        m_pWorld->addRigidBody(segment->m_pBody);
        // Appending at the tail keeps the list oldest first, which the dropping loop relies on.
        segment->m_pPrev = m_pLast;
        segment->m_pNext = nullptr;
        if (m_pLast)
            m_pLast->m_pNext = segment;
        else
            m_pFirst = segment;
        m_pLast = segment;
        ++m_ActiveCount;
    }

    // Bullet advances in fixed 1/60 s substeps, at most 5 of them, so an update longer than 5/60 s
    // simulates only that much.
    m_pWorld->stepSimulation(dts, 5, 1.0f / 60.0f);
    const CVector3 p1 = GetBallPosition();

    const float* g = m_pGrassGravity->m_Value;
    const float* w = m_pGrassWindDir->m_Value;
    const float* l = m_pGrassLWindDirVar->m_Value;
    const float* c = m_pGrassColor->m_Value;
    m_Grass.m_Gravity = {g[0], g[1], g[2]};
    m_Grass.m_Wind = {w[0], w[1], w[2]};
    m_Grass.m_GustScale = {l[0], l[1], l[2]};
    m_Grass.m_Strength1 = m_pGrassStrength->m_Value;
    m_Grass.m_Strength2 = m_pGrassStrength2->m_Value;
    m_Grass.m_TipWidth = 0.0f;
    m_Grass.m_StrawColor = {c[0], c[1], c[2], c[3]};
    // The comparison happens before the assignment below, because after it the change would no
    // longer show.
    if (m_Grass.m_Segments != m_pGrassSegments->m_Value)
        SetAllDevicesDirty(); // the grass buffers are sized by the segment count
    m_Grass.m_Segments = m_pGrassSegments->m_Value;
    // The grass is pushed by a sphere a little larger than the ball's radius of 1, centred where
    // the ball is after the step.
    m_Grass.m_SphereCentre = p1;
    m_Grass.m_SphereRadius = 1.1f;
    m_Grass.Update(dts);

    // The eye sits 30 units towards -z from the ball after the step and looks at the position
    // before it, so the view trails the ball slightly.
    m_Camera.LookAt(p1 + CVector3{0.0f, 0.0f, -30.0f}, p0, {0.0f, 1.0f, 0.0f});

    // The walls of every active segment, rewritten into one growing batch.
    const int quadRoom = 50 * m_ActiveCount;
    // The room only grows, at 50 quads per active segment, and the buffers are rebuilt only when
    // it rises; going from 9 to 10 segments raises it from 450 to 500.
    if (quadRoom > m_Walls.m_RenderBufferQuads) {
        m_Walls.m_RenderBufferQuads = quadRoom;
        SetAllDevicesDirty(); // the vertex buffers hold one batch: make them again
    }
    // 200 vertices per segment is four for each quad of that room, and each segment writes 180 of
    // them (9 intervals of 20).
    m_Walls.m_Vertices.SetCapacity(200 * m_ActiveCount);
    m_Walls.m_QuadCount = 0;
    SVertexPNTBTC* out = m_Walls.m_Vertices.GetData();
    // The walls are rewritten from scratch each update in list order, so dropped and new segments
    // need no buffer bookkeeping.
    for (CRollerSegment* s = m_pFirst; s; s = s->m_pNext) {
        out = s->WriteWalls(out);
        m_Walls.m_QuadCount += CRollerSegment::kWallQuads;
    }
}

void CRollerNode::AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances, CCamera* camera)
{
    // For each incoming instance, a new item that renders through this node becomes the parent of
    // whatever the source queues, and then joins that instance's children. A full queue ends the
    // loop.
    if (m_pRenderIn->IsConnected() && m_pRenderIn->GetSourceNode()) {
        CNode* source = m_pRenderIn->GetSourceNode();
        for (CRenderItem* parent : *instances) {
            if (queue->CheckFull())
                break;
            CRenderItem* item = queue->AllocItem();
            item->m_pRender = static_cast<CPDRender*>(this);
            CRenderItemList one;
            one.Append(item);
            CNode::AddToRenderQueueGuarded(source, queue, &one, camera);
            parent->m_Children.MoveAllFrom(one);
        }
    }
    // Without an object on the Ball input, the node's own queue is not refilled.
    if (!m_pBallIn->IsConnected())
        return;

    // The node's scene goes into its own queue, rebuilt on each call and laid out with m_Camera
    // rather than the camera passed in.
    m_Queue.Reset();
    CRenderItem* root = m_Queue.GetRootItem();

    // The walls under an identity record.
    CRenderItemList wallList;
    CRenderItem* wallParent = m_Queue.AllocItem();
    std::fill(wallParent->m_Color, wallParent->m_Color + 4, 1.0f);
    wallList.Append(wallParent);
    // Only m_QuadCount quads are queued, which is the part of the grown buffer written this
    // update.
    m_Walls.AddToRenderQueue(&m_Queue, &wallList, &m_Camera, m_pWallEffect->m_pData,
                             m_Walls.m_QuadCount);
    root->m_Children.MoveAllFrom(wallList);

    // The ball at its place and orientation (row vectors: the transposed rotation).
    btTransform transform;
    m_pBallMotion->getWorldTransform(transform);
    const btMatrix3x3& basis = transform.getBasis();
    const btVector3& origin = transform.getOrigin();
    CRenderItem* ball = m_Queue.AllocItem();
    float* m = ball->m_Matrix;
    // btMatrix3x3 indexes by row, and this matrix puts vectors in rows, so element (r, c) takes
    // basis[c][r] and the translation goes in the last row.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[4 * r + c] = float(basis[c][r]);
    m[3] = m[7] = m[11] = 0.0f;
    m[12] = float(origin.x());
    m[13] = float(origin.y());
    m[14] = float(origin.z());
    m[15] = 1.0f;
    std::fill(ball->m_Color, ball->m_Color + 4, 1.0f);
    CRenderItemList ballList;
    ballList.Append(ball);
    // The Ball source queues its object under this positioned item, using the node's camera.
    if (CNode* source = m_pBallIn->GetSourceNode())
        CNode::AddToRenderQueueGuarded(source, &m_Queue, &ballList, &m_Camera);
    root->m_Children.MoveAllFrom(ballList);

    // The grass, queued only with an effect (it is simulated either way).
    if (m_pGrassEffect->IsConnected()) {
        CRenderItemList grassList;
        CRenderItem* grassParent = m_Queue.AllocItem();
        std::fill(grassParent->m_Color, grassParent->m_Color + 4, 1.0f);
        grassList.Append(grassParent);
        m_Grass.AddToRenderQueue(&m_Queue, &grassList, &m_Camera, m_pGrassEffect->m_pData);
        root->m_Children.MoveAllFrom(grassList);
    }
}

void CRollerNode::Render(CRender* render)
{
    if (m_pRenderIn->m_pData)
        m_pRenderIn->m_pData->RenderGuarded(render);
    m_Queue.Draw(render);
}
