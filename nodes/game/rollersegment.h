#pragma once
// CRollerSegment: one piece of the rolling-ball node's endless corridor. A segment is a
// path of ten points in the x-y plane, 7 units long, that turns by a random angle and
// changes its width at random; from it the segment builds a static triangle-mesh
// collision body (Bullet), plants grass straws on its floor and writes the quads of its
// walls.
//
// Segments live in the node's pool (CFreeListPool): constructed once with their index
// table, rebuilt in place by Build, freed (with their physics objects) only with the
// pool. The straw cluster belongs to the node's grass renderer. Main thread only.
#include "render/render.h"
#include "util/freelistpool.h"
#include "util/vector.h"

#include <cstdint>

class btBvhTriangleMeshShape;
class btRigidBody;
class btTriangleIndexVertexArray;
class CGrassCluster;

// The grass values that Build reads from the node's ports.
struct SRollerGrassParams {
    float width = 0.02f, widthVar = 0.04f;
    float height = 0.25f, heightVar = 0.75f;
    float color[4] = {0.4f, 0.9f, 0.6f, 1.0f};
    float colorVar[4] = {0.1f, 0.1f, 0.1f, 1.0f};
};

class CRollerSegment : public CFreeListItem<CRollerSegment> {
public:
    static constexpr int kPoints = 10;
    static constexpr int kVertices = 40;
    static constexpr int kTriangles = 36;
    static constexpr int kWallQuads = 45;
    static constexpr int kStrawRoom = 63;

    struct SPathPoint {
        CVector3 pos;
        CVector3 dir; // unit length, z = 0
        float width;
    };

    // Links cleared, no physics objects, the index table written.
    CRollerSegment();
    // Deletes the rigid body, the mesh interface and the collision shape, in that order.
    ~CRollerSegment();
    CRollerSegment(const CRollerSegment&) = delete;
    CRollerSegment& operator=(const CRollerSegment&) = delete;

    // Generates the segment from the track end (position, direction, width), which it
    // advances to the segment's last point; rebuilds the straws (into m_pCluster, when
    // set), the collision vertices and a new rigid body. Draws from the process-wide
    // generator. The caller adds the body to its world.
    void Build(CVector3& position, CVector3& direction, float& width,
               const SRollerGrassParams& grass);

    // Writes the 45 wall quads (180 vertices); returns the pointer past them.
    SVertexPNTBTC* WriteWalls(SVertexPNTBTC* out) const;

    // The side vector (-d.y, d.x, 0) normalised with one refinement of the fast inverse
    // square root.
    static CVector3 Side(const CVector3& d);

    SPathPoint m_Points[kPoints];
    float m_Vertices[kVertices * 3];
    int32_t m_Indices[kTriangles * 3];
    btTriangleIndexVertexArray* m_pMesh = nullptr; // owned
    btRigidBody* m_pBody = nullptr;                // owned
    btBvhTriangleMeshShape* m_pShape = nullptr;    // owned
    CGrassCluster* m_pCluster = nullptr;           // the grass renderer's

private:
    void ReleasePhysics();
};
